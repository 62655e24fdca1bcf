// SPDX-License-Identifier: MIT
#include "sim/SimulatedModule.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/common/SerialPortNames.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kCmdEnableConfig = 0x00FF;
constexpr uint16_t kCmdEndConfig = 0x00FE;
constexpr uint16_t kCmdSetGatesAndDelay = 0x0060;
constexpr uint16_t kCmdReadParameters = 0x0061;
constexpr uint16_t kCmdEngineeringOn = 0x0062;
constexpr uint16_t kCmdEngineeringOff = 0x0063;
constexpr uint16_t kCmdSetGateSensitivity = 0x0064;
constexpr uint16_t kCmdMcuReset = 0x0065;
constexpr uint16_t kCmdReadFirmware = 0x00A0;

constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusRefused = 1;
// A frame left incomplete this long is given up, as a module's receiver would.
constexpr auto kStaleInput = std::chrono::milliseconds(200);

// Call it straight after the failing call, before another one can overwrite errno.
std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// (word, value) pairs of a parameter command; false when the value is malformed.
bool ParsePairs(const std::vector<uint8_t>& value,
                std::vector<std::pair<uint16_t, uint32_t>>& out) {
    // A pair takes 6 bytes, a 2-byte word and a 4-byte value, so 18 bytes give three pairs
    // starting at 0, 6 and 12.
    if (value.empty() || value.size() % 6 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < value.size(); i += 6) {
        out.emplace_back(GetU16(value.data() + i), GetU32(value.data() + i + 2));
    }
    return true;
}

// A real module's buffers are small: a peer that floods it with commands and never reads gets
// its answers dropped, and its commands beyond these, instead of a module that grows.
constexpr size_t kMaxQueuedSegments = 256;
constexpr size_t kMaxPendingCommands = 256;

// One piece of output. Written lets a partial write resume where it stopped; Report marks the
// bytes that enter the observers' window and the frame count, which acks do not.
struct OutSegment {
    std::vector<uint8_t> Bytes;
    size_t Written = 0;
    bool Report = false;
};

// Due is the arrival time plus a fixed delay, so the queue is ordered by Due and Run needs to look
// only at its front.
struct PendingCommand {
    Clock::time_point Due;
    SimCommand Command;
};

}  // namespace

// Run works on one thread while the public methods are called from others. M is not recursive:
// Handle holds it while calling Ack, StartStream and the two setters, so none of these may lock
// it.
struct CSimulatedModule::Impl {
    explicit Impl(SimOptions options)
        : Opt(std::move(options)), Scene(Opt.Seed), GarbleRng(Opt.Seed ^ 0x9E3779B9u) {
        // The farthest gates start at the last gate, 8 for a count of 9. The max only matters for
        // a count that Start will refuse.
        Params.GateCount = Opt.GateCount;
        Params.FarthestMovingGate = std::max(Opt.GateCount - 1, 0);
        Params.FarthestMotionlessGate = std::max(Opt.GateCount - 1, 0);
        Scene.SetRoom(Opt.Room);
    }

    SimOptions Opt;

    // Line
    int Master = -1;
    int Slave = -1;  // held open so the line never hangs up between clients
    // A pipe watched by poll together with the line, so another thread can end the module thread's
    // sleep early.
    int WakeRead = -1;
    int WakeWrite = -1;
    std::string SlavePath;
    // Set only after the link exists, so CloseLine removes no path that Open did not create.
    std::string LinkMade;
    std::string Announcement;
    std::thread Thread;
    std::atomic<bool> StopFlag{false};
    // Set by the first successful start and never cleared, so a stopped module cannot be started
    // again.
    bool Started = false;

    // Module state, shared with the observers; guarded by M.
    mutable std::mutex M;
    std::string Error;
    bool Alive = false;
    SimParameterSet Params;
    bool ConfigMode = false;
    bool Engineering = false;
    // Windows for observers: SentReport holds at most twice KeepReportBytes, so that trimming
    // its front is rare; the observer sees the last KeepReportBytes.
    std::vector<uint8_t> SentReport;
    // Stream position of SentReport's first byte, counted from the latest StartStream.
    uint64_t SentReportDropped = 0;
    // Whole report frames since the latest StartStream; a partly written frame does not count yet.
    uint64_t Frames = 0;
    std::chrono::steady_clock::time_point LastFrameAt{};
    std::deque<SimCommand> Received;
    uint64_t Restarts = 0;
    uint64_t StreamStarts = 0;

    // Owned by the module thread.
    CSimScene Scene;
    // A generator of its own, so turning garbling on does not shift the scene's random draws.
    std::mt19937 GarbleRng;
    CSimCommandParser Parser;
    std::deque<PendingCommand> Pending;
    std::deque<OutSegment> Out;
    SimReport Report;
    std::vector<uint8_t> FrameBytes;
    Clock::time_point SceneStart;
    Clock::time_point NextReport;
    Clock::time_point LastInput;
    // Has a meaning only while Restarting is set.
    Clock::time_point SilentUntil;
    bool Restarting = false;
    SimPlayback Play;  // loaded before the thread starts, then read by it only
    // Index of the next frame to send. StartStream leaves it alone, which is how a recording
    // resumes after configuration mode.
    size_t PlayNext = 0;
    Clock::duration PlayGap{};  // before the next frame of the recording

    bool Open();
    void CloseLine();
    void Run();
    void Wake() const;

    void StartStream(Clock::time_point now);
    void ReadInput(Clock::time_point now);
    void TakeCommands(Clock::time_point now);
    void Handle(const SimCommand& command, Clock::time_point now);
    void Ack(uint16_t command, uint16_t status, const std::vector<uint8_t>& rest = {});
    uint16_t SetGatesAndDelay(const std::vector<uint8_t>& value);
    uint16_t SetGateSensitivity(const std::vector<uint8_t>& value);
    void MakeReport(Clock::time_point now);
    void PlayReport(Clock::time_point now, Clock::duration period);
    void Garble(std::vector<uint8_t>& bytes);
    bool Flush();
    void KeepSent(const uint8_t* data, size_t size);
    bool Reporting(Clock::time_point now) const;
    bool Quiet = false;  // under M: plugged in and answering, but sending no reports
};

// Returns at the first failure with Error set and whatever is already open left as it is; Start
// then calls CloseLine to undo the line, and Stop closes the wake pipe.
bool CSimulatedModule::Impl::Open() {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of this process.
    Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0) {
        Error = ErrnoText("posix_openpt");
        return false;
    }
    ::fcntl(Master, F_SETFD, FD_CLOEXEC);
    // The slave side cannot be opened until it has been granted and unlocked, so this comes before
    // the open below.
    if (::grantpt(Master) != 0 || ::unlockpt(Master) != 0) {
        Error = ErrnoText("grantpt/unlockpt");
        return false;
    }
    std::array<char, 128> name{};
    if (::ptsname_r(Master, name.data(), name.size()) != 0) {
        Error = ErrnoText("ptsname_r");
        return false;
    }
    SlavePath = name.data();
    Slave = ::open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Slave < 0) {
        Error = ErrnoText(("open " + SlavePath).c_str());
        return false;
    }
    // Raw before the first byte: no echo, no CR/LF translation, no line buffering.
    termios tio{};
    if (::tcgetattr(Slave, &tio) != 0) {
        Error = ErrnoText("tcgetattr");
        return false;
    }
    ::cfmakeraw(&tio);
    // CLOCAL makes the line ignore modem control signals, and CREAD enables receiving.
    tio.c_cflag |= CLOCAL | CREAD;
    // A blocking read by a client returns as soon as one byte is there, with no timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(Slave, TCSANOW, &tio) != 0) {
        Error = ErrnoText("tcsetattr");
        return false;
    }
    // ReadInput reads until nothing is left and Flush writes with M held; on a blocking descriptor
    // the first would hang and the second would lock out the observers.
    const int flags = ::fcntl(Master, F_GETFL);
    if (flags < 0 || ::fcntl(Master, F_SETFL, flags | O_NONBLOCK) != 0) {
        Error = ErrnoText("fcntl");
        return false;
    }
    // Both ends are non-blocking: Wake must not stall on a full pipe, and the drain loop in Run
    // must end once the pipe is empty.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        Error = ErrnoText("pipe2");
        return false;
    }
    WakeRead = wake[0];
    WakeWrite = wake[1];

    if (!Opt.LinkPath.empty()) {
        std::error_code ec;
        const fs::path link = Opt.LinkPath;
        // Replace a stale link of an earlier run, never a real file.
        if (fs::is_symlink(fs::symlink_status(link, ec))) {
            fs::remove(link, ec);
        }
        fs::create_symlink(SlavePath, link, ec);
        // The code tells only of the link creation, since that call overwrites the earlier result.
        // A real file at the path makes it fail, and the start with it.
        if (ec) {
            Error = "cannot create link " + Opt.LinkPath + ": " + ec.message();
            return false;
        }
        LinkMade = Opt.LinkPath;
    }
    if (Opt.Announce) {
        // Announces the link when there is one, so the announced name matches PortName.
        Announcement =
            AnnounceSerialPort(LinkMade.empty() ? SlavePath : LinkMade, "Simulated radar module");
        if (Announcement.empty()) {
            std::string why;
            // An empty announcement carries no reason, so the folder is prepared here to obtain
            // one for the message.
            Error = "cannot announce the port in " + SerialPortAnnounceFolder() +
                    (PrepareSerialPortAnnounceFolder(why) ? std::string() : ": " + why);
            return false;
        }
    }
    return true;
}

// Runs on the module thread when the line vanishes or fails, and again from Stop. The link name
// and descriptors are reset after use, so a second call does not remove or close them twice. It
// takes M, so the caller must not hold it.
void CSimulatedModule::Impl::CloseLine() {
    {
        std::lock_guard lock(M);
        Alive = false;
    }
    WithdrawSerialPort(Announcement);
    Announcement.clear();
    if (!LinkMade.empty()) {
        std::error_code ec;
        fs::remove(LinkMade, ec);
        LinkMade.clear();
    }
    // The wake pipe stays open here, because Stop may still write to it after the module thread
    // has closed the line.
    for (int* fd : {&Master, &Slave}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// The value of the byte has no meaning. A write that fails because the pipe is full can be
// ignored, as a wake-up is then already waiting.
void CSimulatedModule::Impl::Wake() const {
    if (WakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(WakeWrite, &byte, 1);
    }
}

// Call with M held. Commands are still read while this is false; it only decides whether new
// reports are made.
bool CSimulatedModule::Impl::Reporting(Clock::time_point now) const {
    return !Opt.Mute && !Quiet && !ConfigMode && !(Restarting && now < SilentUntil);
}

// Call with M held. It runs at the start, when configuration mode ends and when a restart's
// silence is over, so observers count bytes and frames from that moment. LastFrameAt is kept.
void CSimulatedModule::Impl::StartStream(Clock::time_point now) {
    SentReport.clear();
    SentReportDropped = 0;
    Frames = 0;
    ++StreamStarts;
    // A recording goes on where it stopped, keeping the gap before its next frame.
    NextReport = Opt.PlayFile.empty() ? now : now + PlayGap;
}

// Reads until the non-blocking line has nothing more. An error ends the loop the same way as an
// empty line.
void CSimulatedModule::Impl::ReadInput(Clock::time_point now) {
    std::array<uint8_t, 4096> chunk;
    for (;;) {
        const ssize_t n = ::read(Master, chunk.data(), chunk.size());
        if (n <= 0) {
            return;
        }
        // A rebooting module hears nothing.
        if (Restarting) {
            // The bytes are still read and thrown away; left in the line, they would be heard as
            // commands after the restart.
            continue;
        }
        // Restarts the wait after which an incomplete frame is given up.
        LastInput = now;
        Parser.Feed(chunk.data(), static_cast<size_t>(n));
        TakeCommands(now);
    }
}

// Commands are recorded before the mute and queue checks, so observers also see those that will
// not be answered.
void CSimulatedModule::Impl::TakeCommands(Clock::time_point now) {
    SimCommand command;
    while (Parser.Next(command)) {
        {
            std::lock_guard lock(M);
            if (Opt.KeepCommands > 0) {
                // The record is a sliding window: at the limit the oldest command makes room.
                if (Received.size() >= Opt.KeepCommands) {
                    Received.pop_front();
                }
                Received.push_back(command);
            }
        }
        if (!Opt.Mute && Pending.size() < kMaxPendingCommands) {
            // The delay holds back the command's effect as well as its ack, because Handle runs
            // only when it is due.
            Pending.push_back({now + std::chrono::milliseconds(Opt.AckDelayMs), command});
        }
    }
}

// Called by Handle with M held. With a status word, a refusal has the body 01 00; the payload
// follows only an accepted command.
void CSimulatedModule::Impl::Ack(uint16_t command, uint16_t status,
                                 const std::vector<uint8_t>& rest) {
    if (Opt.DropAcks || Out.size() >= kMaxQueuedSegments) {
        // Only the answer is lost here: the command still takes effect in Handle.
        return;
    }
    // Without a status word (protocol version 0) a refusal is an ack with an empty body.
    std::vector<uint8_t> body;
    body.reserve(2 + rest.size());
    if (Opt.ProtocolVersion != 0) {
        PutU16(body, status);
    }
    if (status == kStatusOk) {
        body.insert(body.end(), rest.begin(), rest.end());
    }
    // The extra bytes are keyed by the command received and are appended to refusals as well.
    if (const auto extra = Opt.AckExtraBytes.find(command); extra != Opt.AckExtraBytes.end()) {
        body.insert(body.end(), extra->second.begin(), extra->second.end());
    }
    const auto wrong = Opt.WrongAckWord.find(command);
    const uint16_t word = wrong != Opt.WrongAckWord.end() ? wrong->second : command;
    OutSegment segment;
    // These bytes share the ack's segment, so no other output can come between them and the frame
    // header.
    segment.Bytes = Opt.BeforeAck;
    AppendSimAckFrame(segment.Bytes, word, body.data(), body.size());
    Out.push_back(std::move(segment));
}

// Works on a copy, so a bad pair late in the list leaves all parameters as they were. Words that
// are absent keep their values, and of a repeated word the last one counts. M is held by Handle.
uint16_t CSimulatedModule::Impl::SetGatesAndDelay(const std::vector<uint8_t>& value) {
    std::vector<std::pair<uint16_t, uint32_t>> pairs;
    if (!ParsePairs(value, pairs)) {
        return kStatusRefused;
    }
    SimParameterSet next = Params;
    for (const auto& [word, v] : pairs) {
        switch (word) {
            case 0x0000:
            case 0x0001:
                // A careful module refuses a farthest gate beyond its own last gate.
                if (v >= static_cast<uint32_t>(Params.GateCount)) {
                    return kStatusRefused;
                }
                (word == 0 ? next.FarthestMovingGate : next.FarthestMotionlessGate) =
                    static_cast<int>(v);
                break;
            case 0x0002:
                // The delay is read back as 16 bits, so a larger value could not be reported.
                if (v > 0xFFFF) {
                    return kStatusRefused;
                }
                next.NoOneDelay = static_cast<int>(v);
                break;
            default:
                return kStatusRefused;
        }
    }
    Params = next;
    return kStatusOk;
}

// Collects the pairs before using them, so their order does not matter: (0, 3), (1, 40), (2, 30)
// sets gate 3 to 40 moving and 30 motionless. -1 marks a word that was absent; a sensitivity may
// be absent, the gate may not.
uint16_t CSimulatedModule::Impl::SetGateSensitivity(const std::vector<uint8_t>& value) {
    std::vector<std::pair<uint16_t, uint32_t>> pairs;
    if (!ParsePairs(value, pairs)) {
        return kStatusRefused;
    }
    int gate = -1;
    int moving = -1;
    int motionless = -1;
    for (const auto& [word, v] : pairs) {
        if (word > 0x0002 || v > 0xFF) {
            return kStatusRefused;
        }
        (word == 0 ? gate : word == 1 ? moving : motionless) = static_cast<int>(v);
    }
    // This check must come before the writes below, which use gate as an array index.
    if (gate < 0 || gate >= Params.GateCount || gate == Opt.RefuseGate) {
        return kStatusRefused;
    }
    if (moving >= 0) {
        Params.MovingSensitivity[gate] = static_cast<uint8_t>(moving);
    }
    if (motionless >= 0) {
        Params.MotionlessSensitivity[gate] = static_cast<uint8_t>(motionless);
    }
    return kStatusOk;
}

// The whole command runs under M, so an observer sees its effect complete or not at all.
void CSimulatedModule::Impl::Handle(const SimCommand& command, Clock::time_point now) {
    std::lock_guard lock(M);
    const uint16_t word = command.Word;
    if (word != kCmdEnableConfig && !ConfigMode) {
        return;  // outside configuration mode only 0x00FF is heard
    }
    // A refusal comes before any effect: refusing kCmdEnableConfig keeps the module out of
    // configuration mode, and with it from all other commands.
    if (Opt.RefuseCommands.count(word) != 0) {
        Ack(word, kStatusRefused);
        return;
    }
    std::vector<uint8_t> rest;
    switch (word) {
        case kCmdEnableConfig:
            // The value must be the two bytes 01 00, low byte first.
            if (command.Value.size() != 2 || GetU16(command.Value.data()) != 0x0001) {
                Ack(word, kStatusRefused);
                return;
            }
            // Sending it again in configuration mode changes nothing and is acknowledged again.
            ConfigMode = true;
            PutU16(rest, static_cast<uint32_t>(Opt.ProtocolVersion));
            PutU16(rest, Opt.BufferSize);
            Ack(word, kStatusOk, rest);
            return;
        case kCmdEndConfig:
            // The ack is queued before the stream restarts, so it leaves ahead of the first new
            // report.
            Ack(word, kStatusOk);
            ConfigMode = false;
            StartStream(now);
            return;
        case kCmdSetGatesAndDelay:
            Ack(word, SetGatesAndDelay(command.Value));
            return;
        case kCmdReadParameters: {
            // The answer holds a marker, the last gate's index, both farthest gates, n moving and
            // n motionless sensitivities and the delay: 4 + 9 + 9 + 2 = 24 bytes for 9 gates.
            const int n = Params.GateCount;
            rest.push_back(0xAA);
            rest.push_back(static_cast<uint8_t>(n - 1));
            rest.push_back(static_cast<uint8_t>(Params.FarthestMovingGate));
            rest.push_back(static_cast<uint8_t>(Params.FarthestMotionlessGate));
            rest.insert(rest.end(), Params.MovingSensitivity.begin(),
                        Params.MovingSensitivity.begin() + n);
            rest.insert(rest.end(), Params.MotionlessSensitivity.begin(),
                        Params.MotionlessSensitivity.begin() + n);
            PutU16(rest, static_cast<uint32_t>(Params.NoOneDelay));
            Ack(word, kStatusOk, rest);
            return;
        }
        case kCmdEngineeringOn:
        case kCmdEngineeringOff:
            Engineering = word == kCmdEngineeringOn;
            Ack(word, kStatusOk);
            return;
        case kCmdSetGateSensitivity:
            Ack(word, SetGateSensitivity(command.Value));
            return;
        case kCmdMcuReset:
            // No ack: the module reboots, forgets its receive buffer and its modes, and keeps
            // its parameters.
            ConfigMode = false;
            Engineering = false;
            Restarting = true;
            // Run clears Restarting and starts a new stream once this time has passed.
            SilentUntil = now + std::chrono::milliseconds(Opt.RestartSilenceMs);
            Parser.Clear();
            // Commands that wait for their delay are lost with the restart, while answers already
            // in Out are still sent.
            Pending.clear();
            Scene.ForgetTarget();
            ++Restarts;
            return;
        case kCmdReadFirmware:
            PutU16(rest, Opt.FirmwareType);
            PutU16(rest, Opt.FirmwareMajor);
            PutU32(rest, Opt.FirmwareMinor);
            Ack(word, kStatusOk, rest);
            return;
        default:
            Ack(word, kStatusRefused);
            return;
    }
}

// Scene time is real time multiplied by TimeScale: 10 s after the start at scale 2 gives scene
// second 20. The first report therefore need not be at second 0.
void CSimulatedModule::Impl::MakeReport(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - SceneStart).count() * Opt.TimeScale;
    bool engineering = false;
    {
        // The lock covers the sampling because SetRoom may replace the room from another thread.
        // Framing works on the module thread's own report and needs no lock.
        std::lock_guard lock(M);
        Scene.Sample(seconds, Params, Report);
        engineering = Engineering;
    }
    OutSegment segment;
    segment.Report = true;
    AppendSimReportFrame(segment.Bytes, Report, engineering);
    // Garbling follows framing, so it can hit headers, lengths and trailers as well as energies.
    Garble(segment.Bytes);
    Out.push_back(std::move(segment));
}

void CSimulatedModule::Impl::Garble(std::vector<uint8_t>& bytes) {
    if (Opt.GarbleRate > 0) {
        // The distribution requires a probability from 0 to 1, which Start has checked.
        std::bernoulli_distribution garble(Opt.GarbleRate);
        std::uniform_int_distribution<int> any(0, 255);
        for (uint8_t& byte : bytes) {
            if (garble(GarbleRng)) {
                byte = static_cast<uint8_t>(any(GarbleRng));
            }
        }
    }
}

// Sends the recording's next frame and schedules the one after it by the recorded gap.
void CSimulatedModule::Impl::PlayReport(Clock::time_point now, Clock::duration period) {
    // Runs only when Out is empty, so a stalled reader delays the recording and no frames pile up.
    const auto& frames = Play.Frames;
    if (PlayNext >= frames.size()) {
        // The empty test also guards the loop case: without it, a recording with no frames would
        // be indexed at 0.
        if (!Opt.PlayLoop || frames.empty()) {
            NextReport = Clock::time_point::max();  // played to the end: the module goes quiet
            return;
        }
        PlayNext = 0;
    }
    // The index moves on at once, so below it already names the frame whose time gives the gap.
    const SimPlayFrame& frame = frames[PlayNext++];
    OutSegment segment;
    segment.Report = true;
    segment.Bytes.assign(Play.Bytes.begin() + static_cast<std::ptrdiff_t>(frame.Begin),
                         Play.Bytes.begin() + static_cast<std::ptrdiff_t>(frame.End));
    Garble(segment.Bytes);
    Out.push_back(std::move(segment));

    // After the last frame a loop waits one period of the rate before it starts again.
    double seconds = std::chrono::duration<double>(period).count();
    // Frames due at 1000 and 1100 ms are 0.1 s apart, which a PlaySpeed of 2 shortens to 0.05 s.
    if (PlayNext < frames.size()) {
        seconds = (static_cast<double>(frames[PlayNext].Ms) - static_cast<double>(frame.Ms)) / 1e3;
    }
    // Reckoned in floating point and held to a day: a companion's huge gap or a tiny speed must
    // not overflow the clock's integer ticks.
    constexpr double kLongestGapSeconds = 86400.0;
    // A speed of 0 means no gaps, so a frame goes out once the line has taken the one before.
    // Times that run backwards also give a gap of 0.
    seconds =
        Opt.PlaySpeed > 0 ? std::clamp(seconds / Opt.PlaySpeed, 0.0, kLongestGapSeconds) : 0.0;
    const Clock::duration gap =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Keep to the recording's schedule through small delays of this loop; after a long hold
    // (configuration mode) go on from now.
    PlayGap = gap;
    // Adding to the planned time instead of the current one keeps small delays from summing up.
    NextReport += gap;
    if (NextReport + std::chrono::milliseconds(500) < now) {
        NextReport = now + gap;
    }
}

// Writes what the line takes. False when the line failed.
bool CSimulatedModule::Impl::Flush() {
    while (!Out.empty()) {
        OutSegment& segment = Out.front();
        const size_t left = segment.Bytes.size() - segment.Written;
        // Report bytes are written with the observers' lock held, so that no byte reaches the
        // other end before it is in the window of sent bytes (the write never blocks).
        std::unique_lock<std::mutex> observers(M, std::defer_lock);
        if (segment.Report) {
            observers.lock();
        }
        const ssize_t n = ::write(Master, segment.Bytes.data() + segment.Written, left);
        if (n < 0) {
            // A full line or an interrupted call leaves the segment queued for a later pass; any
            // other error means the line has failed.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        if (segment.Report) {
            // Must come before Written moves on, since it finds the new bytes by the old offset.
            // Only the part the line accepted is recorded.
            KeepSent(segment.Bytes.data() + segment.Written, static_cast<size_t>(n));
            if (static_cast<size_t>(n) == left) {
                ++Frames;
                LastFrameAt = std::chrono::steady_clock::now();
            }
        }
        segment.Written += static_cast<size_t>(n);
        // The line took only part, so stop here; Run then waits until it can be written again.
        if (segment.Written < segment.Bytes.size()) {
            return true;
        }
        Out.pop_front();
    }
    return true;
}

// Each pass sleeps until something is due, then reads input, carries out due commands, makes at
// most one report and writes. Commands come before the report, so a mode change applies to it at
// once.
void CSimulatedModule::Impl::Run() {
    const auto start = Clock::now();
    SceneStart = start;
    LastInput = start;
    // A negative value means the module stays; 0 makes it vanish on the first pass.
    const bool vanishes = Opt.VanishAfterMs >= 0;
    const auto vanishAt = start + std::chrono::milliseconds(std::max(Opt.VanishAfterMs, 0));
    // 10 Hz gives 100 ms. A rate of 0 gives a zero period, which means a new report as soon as the
    // line has taken the last one.
    const auto period = Opt.ReportRateHz > 0
                            ? std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(1.0 / Opt.ReportRateHz))
                            : Clock::duration::zero();
    {
        std::lock_guard lock(M);
        StartStream(start);
    }

    while (!StopFlag.load()) {
        auto now = Clock::now();
        if (vanishes && now >= vanishAt) {
            CloseLine();
            return;
        }
        // The new stream begins only after the silence, so observers do not see it while the
        // module is still down.
        if (Restarting && now >= SilentUntil) {
            Restarting = false;
            std::lock_guard lock(M);
            StartStream(now);
        }

        // Sleep until the earliest thing that is due.
        auto until = now + std::chrono::milliseconds(100);
        if (vanishes) {
            until = std::min(until, vanishAt);
        }
        if (!Pending.empty()) {
            until = std::min(until, Pending.front().Due);
        }
        if (Restarting) {
            until = std::min(until, SilentUntil);
        }
        // Without this the loop could sleep past the moment when an incomplete frame should be
        // given up.
        if (Parser.Pending() > 0) {
            until = std::min(until, LastInput + kStaleInput);
        }
        bool reporting = false;
        {
            std::lock_guard lock(M);
            reporting = Reporting(now);
        }
        const bool playing = !Opt.PlayFile.empty();
        // While output is still queued the next report time is left out, as no report can be made
        // before the line drains; POLLOUT wakes the loop instead.
        if (reporting && Out.empty() && (playing || period > Clock::duration::zero())) {
            until = std::min(until, NextReport);
        }
        const bool wantWrite =
            !Out.empty() || (reporting && !playing && period == Clock::duration::zero());
        pollfd fds[2] = {{Master, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                         {WakeRead, POLLIN, 0}};
        // Rounded up, because a remaining 0.4 ms cut to 0 would make the loop spin until the time
        // came.
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(until - now, Clock::duration::zero()));
        const int ready = ::poll(fds, 2, static_cast<int>(waitMs.count()));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // An unread byte would make each following poll return at once.
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(WakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (StopFlag.load()) {
            break;
        }
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            break;
        }
        // The sleep may have lasted up to the whole wait, so the due times below are compared with
        // a fresh clock.
        now = Clock::now();
        if (fds[0].revents & POLLIN) {
            ReadInput(now);
        }
        // Dropping the dead bytes may uncover complete commands behind them, so the parser is
        // asked again.
        if (Parser.Pending() > 0 && now - LastInput >= kStaleInput) {
            Parser.DropStale();
            TakeCommands(now);
            // Whatever is still incomplete gets another full wait.
            LastInput = now;
        }
        while (!Pending.empty() && Pending.front().Due <= now) {
            // Taken out of the queue before Handle runs, because a reset command clears Pending
            // and would destroy a command still stored there.
            const SimCommand command = std::move(Pending.front().Command);
            Pending.pop_front();
            Handle(command, now);
        }
        {
            // Asked again because the input and commands above may have changed the mode.
            std::lock_guard lock(M);
            reporting = Reporting(now);
        }
        // A new frame only when the line has taken the last one, so a reader that stalls
        // never makes the queue grow.
        if (reporting && Out.empty() && now >= NextReport && playing) {
            PlayReport(now, period);
        } else if (reporting && Out.empty() && now >= NextReport) {
            MakeReport(now);
            // With a zero period NextReport stays in the past, so the next report is due whenever
            // Out is empty.
            if (period > Clock::duration::zero()) {
                NextReport += period;
                if (NextReport < now) {
                    NextReport = now + period;  // fell behind: keep the rate, skip the backlog
                }
            }
        }
        if (!Flush()) {
            break;
        }
    }
    // A failed line ends the module as if it had been unplugged.
    if (!StopFlag.load()) {
        CloseLine();
    }
}

CSimulatedModule::CSimulatedModule(SimOptions options)
    : P(std::make_unique<Impl>(std::move(options))) {}

// The thread uses the Impl through a plain pointer, so it must be joined before P is destroyed.
CSimulatedModule::~CSimulatedModule() {
    Stop();
}

// Checks the options, loads the recording, opens the line and only then starts the thread. A
// failure leaves Started unset and its reason in LastError.
bool CSimulatedModule::Start() {
    if (P->Started) {
        std::lock_guard lock(P->M);
        P->Error = "already started";
        return false;
    }
    // The checks written as a negated comparison also refuse NaN, for which a plain "less than"
    // test would be false.
    const SimOptions& o = P->Opt;
    std::string problem;
    if (o.GateCount < 1 || o.GateCount > kSimMaxGates) {
        problem = "gate count must be 1..24";
    } else if (o.ReportRateHz < 0) {
        problem = "report rate must not be negative";
    } else if (!(o.GarbleRate >= 0.0 && o.GarbleRate <= 1.0)) {
        problem = "garble rate must be between 0 and 1";
    } else if (!(o.TimeScale > 0.0)) {
        problem = "time scale must be positive";
    } else if (o.AckDelayMs < 0 || o.RestartSilenceMs < 0) {
        problem = "delays must not be negative";
    } else if (!(o.PlaySpeed >= 0.0)) {
        problem = "play speed must not be negative";
    } else if (!o.PlayFile.empty()) {
        // Whole milliseconds: 3 Hz gives 333, and a rate above 1000 Hz gives 0.
        const int64_t periodMs = o.ReportRateHz > 0 ? 1000 / o.ReportRateHz : 0;
        // The result can be ignored because Load fills problem whenever it fails, and the test
        // below looks at that.
        P->Play.Load(o.PlayFile, periodMs, problem);
    }
    if (!problem.empty()) {
        std::lock_guard lock(P->M);
        P->Error = problem;
        return false;
    }
    if (!P->Open()) {
        P->CloseLine();
        return false;
    }
    P->Started = true;
    {
        std::lock_guard lock(P->M);
        // Set before the thread exists, so that a line closing at once has the last word on Alive.
        P->Alive = true;
    }
    P->StopFlag = false;
    P->Thread = std::thread([impl = P.get()] { impl->Run(); });
    return true;
}

// The flag is set before the wake-up so the woken thread sees it. The line is closed after the
// join, when nothing else uses it, and the pipe last, since Wake needs it.
void CSimulatedModule::Stop() {
    P->StopFlag = true;
    P->Wake();
    if (P->Thread.joinable()) {
        P->Thread.join();
    }
    P->CloseLine();
    for (int* fd : {&P->WakeRead, &P->WakeWrite}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void CSimulatedModule::Vanish() {
    // Same as unplugging: the thread ends and the device node goes away.
    P->StopFlag = true;
    // Must be called from outside the module thread, which cannot join itself. Counters,
    // parameters and received commands stay readable afterwards, and the wake pipe is left to
    // Stop.
    P->Wake();
    if (P->Thread.joinable()) {
        P->Thread.join();
    }
    P->CloseLine();
}

// Needs no lock, as Open writes SlavePath before the thread starts and nothing changes it later.
// The name stays after the port has gone.
std::string CSimulatedModule::PortName() const {
    return P->Opt.LinkPath.empty() ? P->SlavePath : P->Opt.LinkPath;
}

std::string CSimulatedModule::DevicePath() const {
    return P->SlavePath;
}

std::string CSimulatedModule::LastError() const {
    std::lock_guard lock(P->M);
    return P->Error;
}

bool CSimulatedModule::IsAlive() const {
    std::lock_guard lock(P->M);
    return P->Alive;
}

// Written while Start loads the recording, before the thread exists, so it is read without the
// lock.
std::string CSimulatedModule::PlayNote() const {
    return P->Play.Note;
}

// Appends to the observers' window of sent report bytes; called with M held.
void CSimulatedModule::Impl::KeepSent(const uint8_t* data, size_t size) {
    const size_t keep = Opt.KeepReportBytes;
    // Without a window the bytes are still counted, so the stream position stays right.
    if (keep == 0) {
        SentReportDropped += size;
        return;
    }
    SentReport.insert(SentReport.end(), data, data + size);
    // With keep at 1000, the window grows to 2000 bytes; at 2001 it loses 1001 from the front and
    // is back at 1000.
    if (SentReport.size() > 2 * keep) {
        const size_t drop = SentReport.size() - keep;
        SentReport.erase(SentReport.begin(),
                         SentReport.begin() + static_cast<std::ptrdiff_t>(drop));
        SentReportDropped += drop;
    }
}

// Returns the last KeepReportBytes and, in dropped, the stream position of the first one. With
// keep at 1000, 1500 bytes held and 1001 trimmed before, that position is 1501.
std::vector<uint8_t> CSimulatedModule::SentReportBytes(uint64_t* dropped) const {
    std::lock_guard lock(P->M);
    const auto& all = P->SentReport;
    const size_t keep = std::min(all.size(), P->Opt.KeepReportBytes);
    if (dropped != nullptr) {
        *dropped = P->SentReportDropped + (all.size() - keep);
    }
    return std::vector<uint8_t>(all.end() - static_cast<std::ptrdiff_t>(keep), all.end());
}

uint64_t CSimulatedModule::FramesSent() const {
    std::lock_guard lock(P->M);
    return P->Frames;
}

// Both values are read under one lock, so the time belongs to the counted frame. After a stream
// restart the count may be 0 while the time is still that of an earlier frame.
uint64_t CSimulatedModule::FramesSent(std::chrono::steady_clock::time_point& lastAt) const {
    std::lock_guard lock(P->M);
    lastAt = P->LastFrameAt;
    return P->Frames;
}

// A copy, oldest first, of at most KeepCommands commands, including those the module ignored or
// refused.
std::vector<SimCommand> CSimulatedModule::ReceivedCommands() const {
    std::lock_guard lock(P->M);
    return std::vector<SimCommand>(P->Received.begin(), P->Received.end());
}

SimParameterSet CSimulatedModule::Parameters() const {
    std::lock_guard lock(P->M);
    return P->Params;
}

bool CSimulatedModule::InConfigMode() const {
    std::lock_guard lock(P->M);
    return P->ConfigMode;
}

bool CSimulatedModule::EngineeringMode() const {
    std::lock_guard lock(P->M);
    return P->Engineering;
}

// Counted when the reset command is carried out, at the start of the silence.
uint64_t CSimulatedModule::RestartCount() const {
    std::lock_guard lock(P->M);
    return P->Restarts;
}

// The start itself counts, so the value is 1 once the thread runs and grows with each end of
// configuration mode and each completed restart.
uint64_t CSimulatedModule::StreamStartCount() const {
    std::lock_guard lock(P->M);
    return P->StreamStarts;
}

// The lock is released before the wake-up, so the module thread does not run straight into it.
// Without the wake-up the change could wait for the end of the current sleep, up to 100 ms.
void CSimulatedModule::SetQuiet(bool quiet) {
    {
        std::lock_guard lock(P->M);
        P->Quiet = quiet;
    }
    P->Wake();
}

void CSimulatedModule::SetRoom(SimRoomProfile room) {
    // The scene is sampled under the lock, so the next report sees the whole new room.
    std::lock_guard lock(P->M);
    // A target already held is not forgotten, so one seen in the old room can still be reported
    // until the no-one delay runs out.
    P->Scene.SetRoom(std::move(room));
}
