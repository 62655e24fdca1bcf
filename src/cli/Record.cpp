// SPDX-License-Identifier: MIT
// kestro-cli record: the module's stream into a record file, and one printed line per report.
//
// The recording runs on the session's reader thread; the lines are printed by a thread of their
// own from a bounded queue, so a slow or stalled consumer of standard output never holds up the
// file. Lines the queue could not take, or that were still waiting when the recording ended, are
// counted and make the exit status 1.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "cli/CliCommon.h"
#include "cli/ReportPrinter.h"
#include "platform/common/FileUtil.h"
#include "platform/common/TimeUtil.h"
#include "session/AcquisitionSession.h"

namespace {

// Most printed output held for a slow consumer; beyond it, lines are dropped and counted.
constexpr size_t kMaxQueuedBytes = 4 << 20;
// How long the end of a recording waits for a slow consumer to take the lines still queued.
constexpr int kDrainMs = 2000;
constexpr int kInterruptedDrainMs = 200;

size_t CountLines(const char* data, size_t size) {
    return static_cast<size_t>(std::count(data, data + size, '\n'));
}

// Standard output fed from a queue by its own thread. Writes go out only when the descriptor
// takes them (at most PIPE_BUF bytes once poll says it is writable), so the thread can always be
// told to stop, even facing a consumer that reads nothing.
class CPrintQueue : public IReportWriter {
public:
    explicit CPrintQueue(int fd) : Fd(fd), MaxWrite(WriteSizeFor(fd)) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
            WakeRead = pipeFds[0];
            WakeWrite = pipeFds[1];
        }
        Thread = std::thread([this] { Run(); });
    }
    ~CPrintQueue() override {
        Stop();
        for (int fd : {WakeRead, WakeWrite}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // The printer's block of whole lines (reader thread).
    bool Write(const char* data, size_t size) override {
        {
            std::lock_guard lock(M);
            if (Closed || Error != 0 || Queued + size > kMaxQueuedBytes) {
                Dropped += CountLines(data, size);
                return true;  // the recording goes on; the count tells
            }
            Blocks.emplace_back(data, size);
            Queued += size;
        }
        Wake();
        return true;
    }

    // Waits up to ms for the queue to empty, then ends the thread; what is left counts as not
    // printed.
    void Drain(int ms) {
        std::unique_lock lock(M);
        Idle.wait_for(lock, std::chrono::milliseconds(ms),
                      [this] { return (Blocks.empty() && !Writing) || Closed || Error != 0; });
    }
    void Stop() {
        {
            std::lock_guard lock(M);
            if (Stopping) {
                return;
            }
            Stopping = true;
        }
        Wake();
        if (Thread.joinable()) {
            Thread.join();
        }
        std::lock_guard lock(M);
        for (const std::string& block : Blocks) {
            Dropped += CountLines(block.data(), block.size());
        }
        if (!Pending.empty()) {
            Dropped += CountLines(Pending.data(), Pending.size());
        }
        Blocks.clear();
        Pending.clear();
    }

    bool OutputClosed() const {
        std::lock_guard lock(M);
        return Closed;
    }
    int ErrorNumber() const {
        std::lock_guard lock(M);
        return Error;
    }
    uint64_t NotPrinted() const {
        std::lock_guard lock(M);
        return Dropped;
    }

private:
    // A pipe, socket or terminal takes PIPE_BUF bytes once poll says it is writable; a file or the
    // null device takes any amount without waiting, so a block goes in one write.
    static size_t WriteSizeFor(int fd) {
        struct stat out {
        }, null{};
        if (::fstat(fd, &out) == 0 &&
            (S_ISREG(out.st_mode) || (S_ISCHR(out.st_mode) && ::stat("/dev/null", &null) == 0 &&
                                      out.st_rdev == null.st_rdev))) {
            return size_t{1} << 20;
        }
        return PIPE_BUF;
    }

    void Wake() {
        if (WakeWrite >= 0) {
            const char one = 1;
            [[maybe_unused]] const ssize_t n = ::write(WakeWrite, &one, 1);
        }
    }

    // Waits until the output can take bytes or the queue is told to stop; false on stop.
    bool WaitWritable() {
        for (;;) {
            {
                std::lock_guard lock(M);
                if (Stopping) {
                    return false;
                }
            }
            pollfd fds[2] = {{Fd, POLLOUT, 0}, {WakeRead, POLLIN, 0}};
            if (::poll(fds, WakeRead >= 0 ? 2 : 1, 200) < 0 && errno != EINTR) {
                return false;
            }
            if (fds[1].revents & POLLIN) {
                char sink[64];
                while (::read(WakeRead, sink, sizeof sink) > 0) {
                }
            }
            if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
                return true;
            }
        }
    }

    void Run() {
        for (;;) {
            {
                std::unique_lock lock(M);
                if (Pending.empty()) {
                    if (Blocks.empty()) {
                        Writing = false;
                        Idle.notify_all();
                        if (Stopping) {
                            return;
                        }
                        lock.unlock();
                        WaitForWork();
                        continue;
                    }
                    Pending = std::move(Blocks.front());
                    Blocks.pop_front();
                    Queued -= Pending.size();
                    Done = 0;
                    Writing = true;
                }
            }
            if (!WaitWritable()) {
                return;
            }
            const size_t chunk = std::min<size_t>(Pending.size() - Done, MaxWrite);
            const ssize_t n = ::write(Fd, Pending.data() + Done, chunk);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                const int error = errno;
                std::lock_guard lock(M);
                (error == EPIPE ? Closed : Failed) = true;
                Error = error;
                Dropped += CountLines(Pending.data() + Done, Pending.size() - Done);
                Pending.clear();
                Idle.notify_all();
                return;
            }
            Done += static_cast<size_t>(n);
            if (Done == Pending.size()) {
                std::lock_guard lock(M);
                Pending.clear();
            }
        }
    }

    void WaitForWork() {
        pollfd wake{WakeRead, POLLIN, 0};
        ::poll(&wake, WakeRead >= 0 ? 1 : 0, 200);
        char sink[64];
        while (WakeRead >= 0 && ::read(WakeRead, sink, sizeof sink) > 0) {
        }
    }

    const int Fd;
    const size_t MaxWrite;
    int WakeRead = -1;
    int WakeWrite = -1;
    mutable std::mutex M;
    std::condition_variable Idle;
    std::deque<std::string> Blocks;
    size_t Queued = 0;
    std::string Pending;  // the block being written (printing thread)
    size_t Done = 0;
    bool Writing = false;
    bool Stopping = false;
    bool Closed = false;  // the reader of the pipe went away
    bool Failed = false;
    int Error = 0;
    uint64_t Dropped = 0;
    std::thread Thread;
};

// Formats every report the session decodes (reader thread); the lines of one read go to the
// printing thread as one block.
class CPrintingTap : public IReportTap {
public:
    CPrintingTap(ReportFormat format, IReportWriter& writer)
        : Printer(Report, format, writer, false) {}
    void OnReport(const TargetReport& report, const GateEnergies* gates) override {
        Report.State.store(report.State.load(std::memory_order_relaxed));
        Report.MovingDistance.store(report.MovingDistance.load(std::memory_order_relaxed));
        Report.MovingEnergy.store(report.MovingEnergy.load(std::memory_order_relaxed));
        Report.MotionlessDistance.store(report.MotionlessDistance.load(std::memory_order_relaxed));
        Report.MotionlessEnergy.store(report.MotionlessEnergy.load(std::memory_order_relaxed));
        Printer.OnTargetReport();
        if (gates != nullptr) {
            Printer.OnGateEnergies(*gates);
        }
        Printer.EndFrame();
    }
    void OnChunkEnd() override { Printer.Flush(); }
    void Flush() { Printer.Flush(); }

private:
    TargetReport Report;
    CReportPrinter Printer;
};

}  // namespace

bool HandleRecordingEvent(const SessionEvent& e, const std::string& port, bool reconnect,
                          int& status) {
    switch (e.What) {
        case SessionEvent::Kind::LinkLost:
            if (reconnect && !e.WillReturn) {
                std::fprintf(stderr,
                             "kestro-cli: the module on %s went away: %s; a "
                             "pseudo-terminal does not come back under its number\n",
                             port.c_str(), e.Text.c_str());
                status = kExitFailure;
                return true;
            }
            if (reconnect) {
                std::fprintf(stderr, "kestro-cli: lost %s (%s); waiting for the module\n",
                             port.c_str(), e.Text.c_str());
                return false;
            }
            std::fprintf(stderr, "kestro-cli: the module on %s went away: %s\n", port.c_str(),
                         e.Text.c_str());
            status = kExitFailure;
            return true;
        case SessionEvent::Kind::LinkBack:
            std::fprintf(stderr, "kestro-cli: %s is back; recording goes on\n", e.Text.c_str());
            return false;
        case SessionEvent::Kind::RecordWriteFailed:
            std::fprintf(stderr, "kestro-cli: cannot write the record file %s: %s\n",
                         e.Path.c_str(), e.Text.c_str());
            status = kExitFailure;
            return true;
        default:
            return false;
    }
}

int RunRecord(const std::string& port, int baud, bool engineering, double seconds,
              const std::string& out, const std::string& formatText, bool reconnect,
              bool basicIfRefused) {
    struct {
        std::string Port, Out, Format;
        int Baud;
        bool Engineering, Reconnect;
        double Seconds;
    } const request{port, out, formatText, baud, engineering, reconnect, seconds};
    ReportFormat format;
    if (!ParseReportFormat(request.Format, format)) {
        std::fprintf(stderr, "kestro-cli: unknown format '%s' (jsonl, csv or none)\n",
                     request.Format.c_str());
        return kExitUsage;
    }
    CAcquisitionSession session;
    if (!OpenSessionOrReport(session, request.Port, request.Baud)) {
        return kExitFailure;
    }

    CPrintQueue output(STDOUT_FILENO);
    CPrintingTap tap(format, output);
    session.SetReportTap(&tap);

    LiveOptions options;
    options.EngineeringMode = request.Engineering;
    options.Reconnect = request.Reconnect;
    if (!request.Out.empty()) {
        options.RecordFile = PathFromUtf8(request.Out);
    } else {
        options.Record = true;
        std::error_code ec;
        options.RecordFolder = std::filesystem::current_path(ec);
        if (ec) {
            options.RecordFolder = ".";
        }
    }
    const LiveStartResult started = session.StartLive(options);
    if (!started.RecordError.empty()) {
        session.Stop();
        std::fprintf(stderr, "kestro-cli: cannot create the record file %s: %s\n",
                     request.Out.empty() ? "in the current folder" : request.Out.c_str(),
                     started.RecordError.c_str());
        return kExitFailure;
    }
    if (started.EngineeringRefused) {
        if (!basicIfRefused) {
            session.Stop();
            std::fprintf(stderr, "%s\n", EngineeringRefusedText(started.ModeStatus, false).c_str());
            return kExitFailure;
        }
        std::fprintf(stderr, "%s\n", EngineeringRefusedText(started.ModeStatus, true).c_str());
    }
    std::fprintf(stderr, "kestro-cli: recording to %s\n", session.RecordPath().c_str());

    int status = kExitOk;
    const uint64_t end =
        request.Seconds > 0
            ? MS_GetTime() + static_cast<uint64_t>(SpanToMilliseconds(request.Seconds).count())
            : UINT64_MAX;
    bool done = false;
    while (!done && !StopRequested() && MS_GetTime() < end) {
        session.WaitForEvents(50);
        for (const SessionEvent& e : session.TakeEvents()) {
            done = HandleRecordingEvent(e, request.Port, request.Reconnect, status) || done;
        }
        if (output.OutputClosed() || output.ErrorNumber() != 0) {
            done = true;
        }
    }
    session.Stop();
    tap.Flush();
    if (!output.OutputClosed()) {
        // After Ctrl-C only a moment: the user asked to end now.
        output.Drain(StopRequested() ? kInterruptedDrainMs : kDrainMs);
    }
    output.Stop();

    const ReportScanStats stats = session.ScanStats();
    if (output.OutputClosed()) {
        // The reader of the pipe went away (record | head): a filter ends quietly then.
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        std::raise(SIGPIPE);
        _exit(128 + SIGPIPE);
    }
    std::fprintf(stderr, "kestro-cli: %llu bytes recorded, %llu reports, %llu frames\n",
                 static_cast<unsigned long long>(session.BytesRecorded()),
                 static_cast<unsigned long long>(session.Reports()),
                 static_cast<unsigned long long>(stats.Frames));
    if (output.ErrorNumber() != 0) {
        std::fprintf(stderr, "kestro-cli: cannot write to standard output: %s\n",
                     std::strerror(output.ErrorNumber()));
        status = kExitFailure;
    }
    if (const uint64_t lost = output.NotPrinted(); lost > 0 && format != ReportFormat::None) {
        std::fprintf(stderr, "kestro-cli: %llu report lines could not be printed\n",
                     static_cast<unsigned long long>(lost));
        status = kExitFailure;
    }
    return status;
}
