// SPDX-License-Identifier: MIT
// Endurance run: a live acquisition with recording from the simulated module at the fastest rate
// a pseudo-terminal carries, with the stress cycle running throughout. At the end it checks that
// the record file holds exactly the bytes the module sent while the reader was reading, that every
// frame sent was decoded, that resident memory stopped growing after the first minute and that the
// cycles kept coming. Prints one summary line; exit status 0 only when every check passed.
//
// The module runs in a child process, so the memory measured here is the tool's alone; the child
// also keeps the witness of what was sent and compares each recorded window against it.

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/RadarParameterCommands.h"
#include "config/StressTest.h"
#include "device/ReportScanner.h"
#include "platform/common/FileUtil.h"
#include "session/AcquisitionSession.h"
#include "session/SessionStressReader.h"
#include "sim/SimulatedModule.h"
#include "support/ReferenceDecoder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 256000;
// The reader's chunk: a stop request may leave the end of the last chunk unscanned.
constexpr size_t kReadChunk = 4096;
constexpr size_t kFrameOverhead = 10;  // header, length, trailer

// Order-sensitive digest of decoded reports, computed the same way on both sides.
class CReportDigest {
public:
    void Add(int64_t v) {
        for (int i = 0; i < 8; ++i) {
            Hash ^= static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
            Hash *= 0x100000001B3ull;
        }
    }
    void AddReport(int32_t state, int32_t md, int32_t me, int32_t sd, int32_t se) {
        Add(1);
        for (int32_t v : {state, md, me, sd, se}) {
            Add(v);
        }
    }
    template <class Seq>
    void AddEnergies(const Seq& moving, const Seq& motionless) {
        Add(2);
        Add(static_cast<int64_t>(moving.size()));
        for (auto v : moving) {
            Add(v);
        }
        Add(static_cast<int64_t>(motionless.size()));
        for (auto v : motionless) {
            Add(v);
        }
    }
    uint64_t Value() const { return Hash; }

private:
    uint64_t Hash = 0xCBF29CE484222325ull;
};

// ---- line protocol over the socket pair ----

bool WriteLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line.push_back(c);
    }
}

// ---- the module's side ----

struct WindowCheck {
    uint64_t Windows = 0;
    uint64_t Matched = 0;
    uint64_t Frames = 0;         // frames sent whole inside the recorded windows
    uint64_t ScannerFrames = 0;  // of those, what the scanner decodes from the recording
    uint64_t LiveReports = 0;    // reports the live reader decoded
    uint64_t Unscanned = 0;      // frames the live reader left in its last chunk at a stop
    uint64_t SentBytes = 0;      // sent in the streams up to the ends of their windows
    std::string FirstFailure;

    void Fail(uint64_t window, const std::string& why) {
        if (FirstFailure.empty()) {
            FirstFailure = "window " + std::to_string(window) + ": " + why;
        }
    }
};

class CCountingHandler final : public CReportFrameHandler {
public:
    CCountingHandler(TargetReport& report) : CReportFrameHandler(report, nullptr) {}
};

// Compares one recorded window with the bytes the module sent during that stream. anywhere: the
// window may start inside the stream (after an MCU reset the first reports are taken by the
// command bracket); otherwise it must start at the stream's first byte.
void CheckWindow(WindowCheck& check, const std::vector<uint8_t>& sent, const fs::path& file,
                 uint64_t offset, uint64_t length, bool anywhere, uint64_t liveReports,
                 uint64_t liveDigest) {
    const uint64_t index = check.Windows++;
    check.LiveReports += liveReports;
    std::vector<uint8_t> window(length);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(window.data()), static_cast<std::streamsize>(length));
    if (static_cast<uint64_t>(in.gcount()) != length) {
        check.Fail(index, "record file shorter than the bytes counted as recorded");
        return;
    }
    if (length == 0) {
        check.Fail(index, "nothing recorded between two cycles");
        return;
    }
    // Where the window sits in the stream.
    size_t start = std::string::npos;
    if (!anywhere) {
        if (window.size() <= sent.size() &&
            std::equal(window.begin(), window.end(), sent.begin())) {
            start = 0;
        }
    } else {
        const size_t probe = std::min<size_t>(window.size(), 64);
        auto from = sent.begin();
        while (start == std::string::npos) {
            const auto hit = std::search(from, sent.end(), window.begin(), window.begin() + probe);
            if (hit == sent.end()) {
                break;
            }
            const auto at = static_cast<size_t>(hit - sent.begin());
            if (sent.size() - at >= window.size() &&
                std::equal(window.begin(), window.end(), hit)) {
                start = at;
            }
            from = hit + 1;
        }
    }
    if (start == std::string::npos) {
        check.Fail(index, "recorded bytes differ from the bytes sent (" + std::to_string(length) +
                              " recorded, " + std::to_string(sent.size()) +
                              " sent in that stream)");
        return;
    }
    ++check.Matched;

    // Frames sent whole inside the window, walking the stream's own framing.
    const size_t end = start + window.size();
    uint64_t inside = 0;
    uint64_t nearEnd = 0;  // those ending in the last chunk, which a stop may leave unscanned
    for (size_t pos = 0; pos + 6 <= sent.size();) {
        const size_t frame = kFrameOverhead + (sent[pos + 4] | sent[pos + 5] << 8);
        if (pos >= start && pos + frame <= end) {
            ++inside;
            if (pos + frame + kReadChunk > end) {
                ++nearEnd;
            }
        }
        if (pos >= end) {
            break;
        }
        pos += frame;
    }
    check.Frames += inside;

    // The recording decoded by the real scanner: every frame sent.
    TargetReport report;
    CCountingHandler handler(report);
    CReportScanner scanner(handler);
    scanner.Feed(window.data(), static_cast<int>(window.size()));
    const uint64_t scanned = handler.Basic() + handler.Engineering();
    check.ScannerFrames += scanned;
    if (scanned != inside) {
        check.Fail(index, "the scanner decoded " + std::to_string(scanned) + " of " +
                              std::to_string(inside) + " frames in the recording");
    }

    // The live reader: the first frames of the window, in order, unchanged; only the end of its
    // last chunk may be left unscanned by the stop request.
    const reference::Result ref = reference::Decode(window);
    if (ref.Reports.size() != inside) {
        check.Fail(index, "reference decode found " + std::to_string(ref.Reports.size()) +
                              " reports, framing " + std::to_string(inside));
    }
    if (liveReports > ref.Reports.size()) {
        check.Fail(index, "more live reports than frames sent");
        return;
    }
    CReportDigest digest;
    for (size_t i = 0; i < liveReports; ++i) {
        const reference::Report& r = ref.Reports[i];
        digest.AddReport(r.State, r.MovingDistance, r.MovingEnergy, r.MotionlessDistance,
                         r.MotionlessEnergy);
        if (r.Engineering) {
            digest.AddEnergies(r.Moving, r.Motionless);
        }
    }
    if (digest.Value() != liveDigest) {
        check.Fail(index, "live reports differ from the frames sent");
    }
    const uint64_t missing = inside - liveReports;
    check.Unscanned += missing;
    if (missing > nearEnd) {
        check.Fail(index, std::to_string(missing) + " frames not decoded live, only " +
                              std::to_string(nearEnd) + " were in the last chunk");
    }
}

// Compares windows on a thread of its own, so that taking a snapshot never waits for the
// comparison before it and the reader's pause stays as short as the tool makes it.
class CWindowChecker {
public:
    explicit CWindowChecker(fs::path file) : File(std::move(file)), Worker([this] { Run(); }) {}
    ~CWindowChecker() {
        {
            std::lock_guard lock(M);
            Quit = true;
        }
        Cv.notify_all();
        Worker.join();
    }
    void Add(std::vector<uint8_t> sent, uint64_t offset, uint64_t length, bool anywhere,
             uint64_t live, uint64_t digest) {
        {
            std::lock_guard lock(M);
            Jobs.push_back({std::move(sent), offset, length, anywhere, live, digest});
        }
        Cv.notify_all();
    }
    // Every window added so far, checked.
    WindowCheck Result() {
        std::unique_lock lock(M);
        Cv.wait(lock, [this] { return Jobs.empty() && !Busy; });
        return Check;
    }

private:
    struct Job {
        std::vector<uint8_t> Sent;
        uint64_t Offset, Length;
        bool Anywhere;
        uint64_t Live, Digest;
    };
    void Run() {
        std::unique_lock lock(M);
        for (;;) {
            Cv.wait(lock, [this] { return Quit || !Jobs.empty(); });
            if (Jobs.empty()) {
                return;
            }
            Job job = std::move(Jobs.front());
            Jobs.pop_front();
            Busy = true;
            WindowCheck check = Check;
            lock.unlock();
            check.SentBytes += job.Sent.size();
            CheckWindow(check, job.Sent, File, job.Offset, job.Length, job.Anywhere, job.Live,
                        job.Digest);
            lock.lock();
            Check = check;
            Busy = false;
            Cv.notify_all();
        }
    }

    const fs::path File;
    std::mutex M;
    std::condition_variable Cv;
    std::deque<Job> Jobs;
    bool Busy = false;
    bool Quit = false;
    WindowCheck Check;
    std::thread Worker;
};

int RunModule(int fd) {
    SimOptions options;
    options.ReportRateHz = 0;  // as fast as the line takes
    options.Seed = 7;
    // The witness holds the whole of every stream: a window is compared from the stream's first
    // byte, and one window at this rate is larger than the module keeps by default. The stream
    // restarts at every cycle, so this is one window's bytes at the most.
    options.KeepReportBytes = std::numeric_limits<size_t>::max() / 2;
    CSimulatedModule sim(options);
    if (!sim.Start()) {
        WriteLine(fd, "error " + sim.LastError());
        return 1;
    }
    WriteLine(fd, "port " + sim.PortName());
    std::string line;
    if (!ReadLine(fd, line) || line.rfind("file ", 0) != 0) {
        return 1;
    }
    CWindowChecker checker(PathFromUtf8(line.substr(5)));
    while (ReadLine(fd, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "window") {
            // Taken while the reader is stopped and before the module is told to enter
            // configuration mode: the stream holds every byte the window can contain.
            std::vector<uint8_t> sent = sim.SentReportBytes();
            WriteLine(fd, "taken");
            uint64_t offset = 0, length = 0, live = 0, digest = 0;
            int anywhere = 0;
            in >> offset >> length >> anywhere >> live >> digest;
            checker.Add(std::move(sent), offset, length, anywhere != 0, live, digest);
        } else if (verb == "report") {
            const WindowCheck check = checker.Result();
            std::ostringstream out;
            out << "report " << check.Windows << ' ' << check.Matched << ' ' << check.Frames << ' '
                << check.ScannerFrames << ' ' << check.LiveReports << ' ' << check.Unscanned << ' '
                << check.SentBytes << ' ' << sim.RestartCount() << ' ' << sim.StreamStartCount()
                << ' ' << (check.FirstFailure.empty() ? "-" : check.FirstFailure);
            WriteLine(fd, out.str());
        } else if (verb == "quit") {
            break;
        }
    }
    sim.Stop();
    return 0;
}

// ---- the tool's side ----

// Counts and digests what the session's reader decodes, window by window (its report tap).
class CDigestTap final : public IReportTap {
public:
    void OnReport(const TargetReport& report, const GateEnergies* gates) override {
        std::lock_guard lock(M);
        ++Count;
        Digest.AddReport(report.State.load(), report.MovingDistance.load(),
                         report.MovingEnergy.load(), report.MotionlessDistance.load(),
                         report.MotionlessEnergy.load());
        if (gates != nullptr) {
            Digest.AddEnergies(gates->Moving, gates->Motionless);
        }
    }
    // The window's count and digest; starts the next window.
    std::pair<uint64_t, uint64_t> TakeWindow() {
        std::lock_guard lock(M);
        const std::pair<uint64_t, uint64_t> out{Count, Digest.Value()};
        Total += Count;
        Count = 0;
        Digest = CReportDigest();
        return out;
    }
    uint64_t Total = 0;

private:
    std::mutex M;
    uint64_t Count = 0;
    CReportDigest Digest;
};

// The stress cycle's reader control, the session's own: at every pause, hands the window just
// recorded to the module's side for comparison.
class CWindowReader final : public IStressReaderControl {
public:
    CWindowReader(CAcquisitionSession& session, CDigestTap& sink, int fd)
        : Session(session), Pause(session), Sink(sink), Fd(fd) {}
    void StopReader() override {
        Pause.StopReader();
        const uint64_t recorded = Session.BytesRecorded();
        const auto [live, digest] = Sink.TakeWindow();
        std::ostringstream out;
        out << "window " << Start << ' ' << (recorded - Start) << ' ' << (Anywhere ? 1 : 0) << ' '
            << live << ' ' << digest;
        std::string reply;
        Ok = Ok && WriteLine(Fd, out.str()) && ReadLine(Fd, reply) && reply == "taken";
        Start = recorded;
    }
    void RestartReader() override { Pause.RestartReader(); }

    // The next window follows an MCU reset.
    bool Anywhere = false;
    bool Ok = true;
    uint64_t Start = 0;

private:
    CAcquisitionSession& Session;
    CSessionStressReader Pause;
    CDigestTap& Sink;
    int Fd;
};

double ResidentMB() {
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    in >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Args {
    double Minutes = 1.0;
    int IntervalMs = 5000;
    fs::path Folder;
    bool Keep = false;
};

bool ParseArgs(int argc, char** argv, Args& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--minutes" || a == "--interval-ms" || a == "--dir") {
            const char* v = value();
            if (v == nullptr) {
                return false;
            }
            if (a == "--minutes") {
                args.Minutes = std::atof(v);
            } else if (a == "--interval-ms") {
                args.IntervalMs = std::atoi(v);
            } else {
                args.Folder = PathFromUtf8(v);
            }
        } else if (a == "--keep") {
            args.Keep = true;
        } else {
            return false;
        }
    }
    return args.Minutes > 0 && args.IntervalMs > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(
            stderr, "usage: kestro_soak [--minutes M] [--interval-ms N] [--dir FOLDER] [--keep]\n");
        return 2;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::perror("socketpair");
        return 1;
    }
    // Fork before any thread exists.
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(pair[0]);
        ::_exit(RunModule(pair[1]));
    }
    ::close(pair[1]);
    const int fd = pair[0];

    std::string line;
    if (!ReadLine(fd, line) || line.rfind("port ", 0) != 0) {
        std::fprintf(stderr, "soak: the simulated module did not start: %s\n", line.c_str());
        return 1;
    }
    const std::string port = line.substr(5);

    const fs::path folder = args.Folder.empty() ? fs::temp_directory_path() : args.Folder;
    fs::create_directories(folder);
    const fs::path record = folder / ("kestro_soak_" + std::to_string(::getpid()) + ".dat");
    WriteLine(fd, "file " + record.string());

    CDigestTap sink;
    CAcquisitionSession session;  // after the tap: ends its reader before the tap goes
    session.SetReportTap(&sink);
    std::string error;
    if (!session.Open(port, kBaud, error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 1;
    }
    CWindowReader reader(session, sink, fd);
    RadarParameterSet set;
    set.GateCount = 9;  // the simulated module's gates
    StressTestContext context{&session.Module(), 1, 1, 0, {8, 8, 5}, &set};

    LiveOptions run;
    run.EngineeringMode = true;
    run.RecordFile = record;
    const auto begin = Clock::now();
    const auto finish = begin + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(args.Minutes * 60.0));
    const LiveStartResult started = session.StartLive(run);
    if (!started.RecordError.empty()) {
        std::fprintf(stderr, "soak: cannot record into %s: %s\n", record.c_str(),
                     started.RecordError.c_str());
        return 1;
    }

    struct Cycle {
        double Start, End;
        eSTRESS_STEP_RESULT Result;
        bool Reset;
    };
    std::vector<Cycle> cycles;
    std::vector<std::pair<double, double>> memory;  // (seconds, MB)
    const auto interval = std::chrono::milliseconds(args.IntervalMs);
    auto nextCycle = Clock::now() + interval;
    auto nextSample = Clock::now();
    while (Clock::now() < finish) {
        const auto now = Clock::now();
        if (now >= nextSample) {
            memory.emplace_back(Seconds(now - begin), ResidentMB());
            nextSample += std::chrono::seconds(1);
        }
        if (now >= nextCycle) {
            // Every other cycle ends with an MCU reset, so both ways back to reading are run.
            context.MCUResetEnable = cycles.size() % 2 == 1 ? 1 : 0;
            Cycle c{Seconds(now - begin), 0, STRESS_STEP_SKIPPED, context.MCUResetEnable != 0};
            c.Result = RunStressTestStep(context, reader);
            c.End = Seconds(Clock::now() - begin);
            reader.Anywhere = c.Reset && c.Result == STRESS_STEP_DONE;
            cycles.push_back(c);
            // As the window's timer: the interval counts from the end of a cycle.
            nextCycle = Clock::now() + interval;
            continue;
        }
        std::this_thread::sleep_for(
            std::min<Clock::duration>({nextCycle - now, nextSample - now, finish - now}));
    }
    const double elapsed = Seconds(Clock::now() - begin);
    reader.StopReader();  // the last window; the stop ends the pause
    session.Stop();
    const uint64_t recorded = session.BytesRecorded();
    session.Close();

    WriteLine(fd, "report");
    std::string result;
    ReadLine(fd, result);
    WriteLine(fd, "quit");
    int status = 0;
    ::waitpid(child, &status, 0);

    std::istringstream in(result);
    std::string verb, failure;
    uint64_t windows = 0, matched = 0, frames = 0, scannerFrames = 0, live = 0, unscanned = 0,
             sentBytes = 0, restarts = 0, streams = 0;
    in >> verb >> windows >> matched >> frames >> scannerFrames >> live >> unscanned >> sentBytes >>
        restarts >> streams;
    std::getline(in >> std::ws, failure);

    std::vector<std::string> problems;
    if (verb != "report" || !reader.Ok) {
        problems.push_back("lost contact with the module's side");
    }
    if (failure != "-") {
        problems.push_back(failure);
    }
    std::error_code ec;
    const uint64_t fileSize = fs::file_size(record, ec);
    if (ec || fileSize != recorded) {
        problems.push_back("record file holds " + std::to_string(fileSize) + " bytes, " +
                           std::to_string(recorded) + " counted");
    }
    if (live != sink.Total) {
        problems.push_back("report counts disagree between the two sides");
    }

    // The cycle kept coming: no gap longer than an interval plus the longest cycle, and none
    // failed.
    double longest = 0, widestGap = 0, previousEnd = 0;
    uint64_t resets = 0, failed = 0;
    for (const Cycle& c : cycles) {
        longest = std::max(longest, c.End - c.Start);
        widestGap = std::max(widestGap, c.Start - previousEnd);
        previousEnd = c.End;
        resets += c.Reset && c.Result == STRESS_STEP_DONE ? 1 : 0;
        failed += c.Result != STRESS_STEP_DONE ? 1 : 0;
    }
    widestGap = std::max(widestGap, elapsed - previousEnd);
    const double allowedGap = args.IntervalMs / 1000.0 + 1.0;
    if (cycles.empty() || widestGap > allowedGap) {
        problems.push_back("stress cycle stalled: " + std::to_string(widestGap) + " s without one");
    }
    if (failed > 0) {
        problems.push_back(std::to_string(failed) + " stress cycles failed");
    }
    if (resets != restarts) {
        problems.push_back("module restarted " + std::to_string(restarts) + " times for " +
                           std::to_string(resets) + " resets sent");
    }

    // Memory after the first minute, against the largest sample of that minute.
    double firstMinute = 0, after = 0;
    bool measured = false;
    for (const auto& [t, mb] : memory) {
        if (t <= 60.0) {
            firstMinute = std::max(firstMinute, mb);
        } else {
            after = std::max(after, mb);
            measured = true;
        }
    }
    // One megabyte of slack for allocator rounding; a leak over minutes exceeds it.
    if (measured && after > firstMinute + 1.0) {
        problems.push_back("resident memory grew after the first minute");
    }

    const double mb = static_cast<double>(recorded) / (1024.0 * 1024.0);
    char afterText[32] = "n/a";
    if (measured) {
        std::snprintf(afterText, sizeof afterText, "%.1f MB", after);
    }
    char summary[1024];
    std::snprintf(
        summary, sizeof summary,
        "soak %s: %.1f min, %.1f MB/s recorded (%.0f frames/s) of %.1f MB sent; .dat %.1f MB = "
        "bytes sent in %llu/%llu windows; %llu frames sent in them, %llu decoded from the "
        "recording, %llu live (+%llu left unscanned at stops); %zu stress cycles (%llu with MCU "
        "reset, %llu failed, longest %.2f s, widest gap %.2f s); RSS %.1f MB in minute 1, max %s "
        "after%s%s",
        problems.empty() ? "PASS" : "FAIL", elapsed / 60.0, mb / elapsed,
        static_cast<double>(frames) / elapsed, static_cast<double>(sentBytes) / (1024.0 * 1024.0),
        mb, static_cast<unsigned long long>(matched), static_cast<unsigned long long>(windows),
        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(scannerFrames),
        static_cast<unsigned long long>(live), static_cast<unsigned long long>(unscanned),
        cycles.size(), static_cast<unsigned long long>(resets),
        static_cast<unsigned long long>(failed), longest, widestGap, firstMinute, afterText,
        problems.empty() ? "" : " -- ", problems.empty() ? "" : problems.front().c_str());
    std::printf("%s\n", summary);
    if (!args.Keep) {
        fs::remove(record, ec);
    }
    return problems.empty() ? 0 : 1;
}
