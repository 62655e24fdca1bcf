// SPDX-License-Identifier: MIT
#include <unistd.h>

#include "cli/CliCommon.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <regex>

#include "platform/common/BaseString.h"
#include "platform/common/DisplayText.h"
#include "platform/common/FileUtil.h"
#include "platform/common/SerialPortNames.h"
#include "platform/common/TimeUtil.h"
#include "session/AcquisitionSession.h"

// Turns SIGINT and SIGTERM into a stop flag plus a byte in a pipe, so waits and reads that poll
// the pipe's read end wake at once. COutput ties into the same mechanism: a failed write records
// its errno and requests a stop, which ends the command's loop, and Finish() later turns the error
// into an exit status. The rest checks time spans and small input files, opens the module and
// words its failures for the user. Waits started before InstallInterruptHandlers() has made the
// pipe look at the flag every 20 ms instead.
std::atomic<bool> gInterrupted{false};

namespace {

// The self-pipe: its write end is written by the signal handler, its read end is never drained,
// so it stays readable from the first stop request on.
int gStopPipe[2] = {-1, -1};
// Stays 0 when the stop came from RequestStop(), which is how a caller tells a signal from a
// failed output.
std::atomic<int> gStopSignal{0};

// Called from the signal handler, so it does nothing beyond write(), which is async-signal-safe.
// The result can be ignored: the pipe is non-blocking, and if it is full it is already readable,
// which is all the waiters need.
void WakeStopPipe() {
    if (gStopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(gStopPipe[1], &byte, 1);
    }
}

// errno is saved and restored because the handler can run between a failed call and the code that
// examines its errno, and write() may change it.
void OnStopSignal(int sig) {
    const int savedErrno = errno;
    int none = 0;
    // Only the first signal is kept: SIGINT followed by SIGTERM leaves SIGINT. The number is
    // stored before the flag, so code that sees the stop can already read which signal caused it.
    gStopSignal.compare_exchange_strong(none, sig);
    gInterrupted.store(true);
    WakeStopPipe();
    errno = savedErrno;
}

}  // namespace

void InstallInterruptHandlers() {
    // A repeated call keeps the existing pipe. O_NONBLOCK stops the handler from ever hanging in
    // write(), and O_CLOEXEC keeps both ends out of programs this process starts.
    if (gStopPipe[0] < 0 && pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gStopPipe[0] = gStopPipe[1] = -1;  // waits then fall back to polling the flag
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call returns EINTR and its loop sees the stop. SA_RESETHAND: the
    // second signal of a kind takes its default action.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() {
    return gInterrupted.load();
}

void RequestStop() {
    gInterrupted.store(true);
    WakeStopPipe();
}

int StopSignal() {
    return gStopSignal.load();
}

int StopFd() {
    return gStopPipe[0];
}

// The deadline is fixed once on the steady clock, so an early wake-up only recomputes what is left
// and a change of the system time does not matter. A span of 0 returns true at once, unless a stop
// is already pending.
bool WaitUnlessStopped(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (!StopRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        // Without the pipe, look at the flag every 20 ms.
        const int slice = gStopPipe[0] >= 0
                              ? static_cast<int>(std::min<int64_t>(left.count(), 1 << 30))
                              : static_cast<int>(std::min<int64_t>(left.count(), 20));
        // poll() ignores an entry whose descriptor is -1, so without the pipe this is a plain
        // sleep of one slice. With it, the cap of 1 << 30 ms (about 12 days) keeps the timeout
        // within an int; a longer wait goes round the loop again.
        pollfd p{gStopPipe[0], POLLIN, 0};
        poll(&p, 1, slice);
    }
    return false;
}

bool SleepUnlessInterrupted(int ms) {
    return WaitUnlessStopped(std::chrono::milliseconds(ms > 0 ? ms : 0));
}

// The stop is checked before blocking and again before read(), so a stop that arrives together
// with input wins and that input is left unread.
ssize_t ReadUnlessStopped(int fd, void* buffer, size_t size) {
    for (;;) {
        if (StopRequested()) {
            errno = EINTR;
            return -1;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {gStopPipe[0], POLLIN, 0}};
        const int ready = poll(fds, 2, gStopPipe[0] >= 0 ? -1 : 20);
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
        // Any event counts, not just POLLIN: a hang-up or error without data must reach read()
        // too, which then returns end of file or the errno. Waiting for POLLIN alone would spin on
        // such a descriptor.
        if (ready > 0 && fds[0].revents != 0 && !StopRequested()) {
            const ssize_t n = read(fd, buffer, size);
            if (n >= 0 || errno != EINTR) {
                return n;
            }
        }
    }
}

// Flushes stdio first, because death by a signal skips the normal exit work. The signal is then
// given its default action and unblocked, since raise() on a blocked signal would leave it
// pending.
void EndAsStopped() {
    const int sig = StopSignal();
    if (sig != 0) {
        std::fflush(nullptr);
        std::signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(sig);
    }
    // Reached when no signal asked for the stop, giving status 128, or if raise() came back.
    _exit(128 + sig);
}

// ---- COutput ----

namespace {
constexpr size_t kOutputBufferSize = 1 << 16;

// SIGPIPE is ignored while commands run, so its default action has to be restored before raise()
// can end the process.
[[noreturn]] void EndByClosedPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}
}  // namespace

// The descriptor is borrowed: neither the destructor nor Finish() closes it.
COutput::COutput(int fd, ClosedPipe closedPipe, std::string name)
    : Fd(fd), OnClosedPipe(closedPipe), Name(std::move(name)) {
    Buffer.reserve(kOutputBufferSize);
}

COutput::~COutput() {
    if (!Finished) {
        Flush();
    }
}

bool COutput::Write(std::string_view text) {
    if (Failed()) {
        return false;
    }
    // Large pieces go straight through; small ones gather into one write.
    if (Buffer.size() + text.size() > kOutputBufferSize) {
        // What is buffered goes out first, which keeps the order of the text. With 60000 bytes
        // waiting, a piece of 10000 passes the 65536 limit: the 60000 are written and the 10000
        // start the next buffer. A piece of 70000 would bypass the buffer.
        if (!Flush()) {
            return false;
        }
        if (text.size() >= kOutputBufferSize) {
            return WriteAll(text.data(), text.size());
        }
    }
    Buffer.append(text);
    return true;
}

bool COutput::Printf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length needed even when it cuts the text. 511 characters still
    // fit with the terminator; from 512 on, the text is formatted again below.
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        return false;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        return Write(std::string_view(small, static_cast<size_t>(n)));
    }
    // One byte more for the terminator vsnprintf writes, removed again before the text goes out.
    // The argument list must be restarted because the first pass consumed it.
    std::string large(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    large.pop_back();
    return Write(large);
}

bool COutput::Flush() {
    if (Failed()) {
        return false;
    }
    const bool ok = WriteAll(Buffer.data(), Buffer.size());
    // Cleared after a failure as well: part of it may already be out, and nothing is written once
    // Failed() is true.
    Buffer.clear();
    return ok;
}

// write() may take only part of the data, so the loop advances until nothing is left. A stop does
// not prevent the last buffer from going out, provided a single write accepts all of it.
bool COutput::WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(Fd, data, size);
        if (n < 0) {
            // An interrupted write is retried, unless the stop was asked for while the reader
            // does not read: then the output is given up rather than the stop.
            if (errno == EINTR && !StopRequested()) {
                continue;
            }
            Fail(errno);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        // A write cut short by the stop's signal: the reader has stalled, and waiting for it
        // would make the stop wait too.
        if (size > 0 && StopRequested()) {
            Fail(EINTR);
            return false;
        }
    }
    return true;
}

// Error doubles as the failed flag, so an errno of 0 is replaced by EIO. The stop requested here
// carries no signal number, so StopSignal() still returns 0 for it.
void COutput::Fail(int error) {
    Error = error != 0 ? error : EIO;
    if (Error == EPIPE && OnClosedPipe == ClosedPipe::EndAtOnce) {
        EndByClosedPipe();
    }
    RequestStop();
}

int COutput::Finish(int status) {
    Flush();
    // Keeps the destructor from flushing again.
    Finished = true;
    if (!Failed()) {
        return status;
    }
    // Arrives here with ClosedPipe::StopFirst, once the command has done its clean-up; EndAtOnce
    // has already ended the process in Fail().
    if (Error == EPIPE) {
        EndByClosedPipe();
    }
    if (Error == EINTR) {
        // Given up for a stop: the stop is the reason, not the output.
        return status;
    }
    std::fprintf(stderr, "kestro-cli: cannot write to %s: %s\n", Name.c_str(),
                 std::strerror(Error));
    return kExitFailure;
}

// ---- Options ----

bool ParseSpanSeconds(const std::string& text, double& seconds, std::string& error) {
    // Only a plain decimal number: strtod alone would take "nan", "inf" and hexadecimal.
    static const std::regex kDecimal(R"([+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    // The whole text must match: "1e3", ".5" and "5." pass, while "-1", "5s" and an empty text do
    // not.
    if (!std::regex_match(text, kDecimal)) {
        error = "'" + text + "' is not a number of seconds";
        return false;
    }
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    // The pattern still admits values such as "0" or "1e999", so the range is checked on the
    // converted number. seconds is left untouched on a refusal.
    if (!std::isfinite(v) || v <= 0 || v > kMaxSpanSeconds || errno == ERANGE) {
        error = "'" + text + "' must be above 0 and at most " +
                std::to_string(static_cast<long long>(kMaxSpanSeconds)) + " seconds (100 years)";
        return false;
    }
    seconds = v;
    return true;
}

std::string CheckSpanSeconds(const std::string& text) {
    double seconds = 0;
    std::string error;
    return ParseSpanSeconds(text, seconds, error) ? std::string() : error;
}

std::chrono::milliseconds SpanToMilliseconds(double seconds) {
    // Rounding up makes 0.0001 s, which is 0.1 ms, wait 1 ms instead of 0. The cap keeps the
    // product far inside int64_t; a negative span becomes 0.
    const double ms = std::ceil(std::min(seconds, kMaxSpanSeconds) * 1000.0);
    return std::chrono::milliseconds(static_cast<int64_t>(ms > 0 ? ms : 0));
}

bool ReadSmallInputFile(const std::string& path, size_t limit, std::string& text,
                        std::string& error, bool& refused) {
    const SmallFileRead read = ReadSmallRegularFile(PathFromUtf8(path), limit, text);
    // Set on every path, false included, so the caller need not initialise it.
    refused =
        read.What == SmallFileRead::Kind::NotRegular || read.What == SmallFileRead::Kind::TooLarge;
    switch (read.What) {
        case SmallFileRead::Kind::Read:
            return true;
        case SmallFileRead::Kind::OpenFailed:
            error = "cannot open " + path + ": " + std::strerror(read.Errno);
            break;
        case SmallFileRead::Kind::NotRegular:
            error = path + ": not a regular file";
            break;
        case SmallFileRead::Kind::ReadFailed:
            error = "cannot read " + path + ": " + std::strerror(read.Errno);
            break;
        case SmallFileRead::Kind::TooLarge:
            error = path + ": larger than " + std::to_string(limit / 1024) + " kB";
            break;
    }
    return false;
}

CModuleConnection::~CModuleConnection() {
    if (M) {
        M->Close();
    }
}

void CModuleConnection::CreateModule() {
    if (!M) {
        M = std::make_unique<CRadarModule>();
    }
}

bool CModuleConnection::Open(const std::string& port, int baud, std::string& error) {
    // Does nothing when CreateModule() was called earlier, so the module keeps the thread it was
    // made on.
    CreateModule();
    RadarOpenOptions options;
    options.Baud = baud;
    if (M->Open(port, options)) {
        return true;
    }
    error = "cannot connect to " + port + ": " +
            DescribeOpenFailure(M->LastFailure(), M->LastError(), port, baud);
    return false;
}

// Takes osWords by value because it trims its own copy. The kind of failure selects the sentence;
// the library's words are used for kinds without one.
std::string DescribeOpenFailure(const RadarOpenFailure& failure, std::string osWords,
                                const std::string& port, int baud) {
    // Matches at the start only: for port "/dev/ttyUSB0", "/dev/ttyUSB0: Input/output error"
    // becomes "Input/output error", as the callers' message already names the port.
    if (osWords.rfind(port + ": ", 0) == 0) {
        osWords.erase(0, port.size() + 2);  // the library names the port itself
    }
    switch (failure.Kind) {
        case RADAR_OPEN_FAILURE_BUSY:
            // One device can have several names, such as a by-id link, so the holder may be this
            // very process; "another program" would then mislead.
            if (failure.HolderPid == ::getpid()) {
                return std::string(
                    "the port is already open in this program (the same device "
                    "under another name)");
            }
            return "the port is in use by another program" +
                   (failure.HolderPid > 0 ? " (process " + std::to_string(failure.HolderPid) + ")"
                                          : std::string());
        case RADAR_OPEN_FAILURE_PERMISSION:
            if (!failure.OwnerGroup.empty()) {
                return "permission denied; the device belongs to the group \"" +
                       failure.OwnerGroup + "\": join it (sudo usermod -aG " + failure.OwnerGroup +
                       " $USER) and log in again";
            }
            return "permission denied; only root may open the device: a udev rule can give you "
                   "access (see the README, \"Serial port access\")";
        case RADAR_OPEN_FAILURE_MISSING:
            return "there is no such device";
        case RADAR_OPEN_FAILURE_NO_ANSWER:
            return "the module did not answer at " + std::to_string(baud) + " baud";
        case RADAR_OPEN_FAILURE_NONE:
        case RADAR_OPEN_FAILURE_OTHER:
            break;
    }
    return osWords.empty() ? std::string("the port could not be opened") : osWords;
}

bool CModuleConnection::OpenOrReport(const std::string& port, int baud) {
    std::string error;
    if (Open(port, baud, error)) {
        return true;
    }
    std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
    return false;
}

// The session reports failure as text alone, without a failure kind, so only the repeated port
// name is trimmed and an empty text gets a general reason.
bool OpenSessionOrReport(CAcquisitionSession& session, const std::string& port, int baud) {
    std::string error;
    if (session.Open(port, baud, error)) {
        return true;
    }
    if (error.rfind(port + ": ", 0) == 0) {
        error.erase(0, port.size() + 2);  // the library names the port itself
    }
    std::fprintf(stderr, "kestro-cli: cannot connect to %s: %s\n", port.c_str(),
                 error.empty() ? "the module did not answer" : error.c_str());
    return false;
}

int RunPorts() {
    COutput out;
    for (const auto& port : EnumSerialPorts()) {
        // Names and descriptions come from devices and other processes: no raw control bytes
        // reach the terminal, and one port stays one line. The stable name, where there is one,
        // is a third column: the first two stay as they were.
        const std::string name = EscapeControlCharacters(port.Name);
        const std::string description = EscapeControlCharacters(port.Description);
        if (port.StableName.empty()) {
            out.Printf("%s\t%s\n", name.c_str(), description.c_str());
        } else {
            out.Printf("%s\t%s\t%s\n", name.c_str(), description.c_str(),
                       EscapeControlCharacters(port.StableName).c_str());
        }
    }
    // Returns failure if any of the lines could not be written, since Printf's results are not
    // checked in the loop.
    return out.Finish();
}

int RunVersion(const std::string& port, int baud) {
    CModuleConnection module;
    if (!module.OpenOrReport(port, baud)) {
        return kExitFailure;
    }
    const std::optional<std::string> text = module.Module().FirmwareVersion();
    if (!text) {
        std::fprintf(stderr, "kestro-cli: %s did not report its firmware version\n", port.c_str());
        return kExitFailure;
    }
    // Created only once there is a version to print, so failures leave standard output empty.
    COutput out;
    out.Printf("%s\n", text->c_str());
    return out.Finish();
}

std::string EngineeringRefusedText(uint16_t status, bool goingOn) {
    // Room for "0x", four hex digits and the terminator: a 16-bit status of 1 gives "0x0001". The
    // returned line has no newline.
    char code[8];
    std::snprintf(code, sizeof code, "0x%04X", status);
    return goingOn ? std::string(
                         "kestro-cli: warning: the module refused engineering reports "
                         "(status ") +
                         code + "); going on with basic reports"
                   : std::string("kestro-cli: the module refused engineering reports (status ") +
                         code + "); --basic-if-refused goes on with basic reports instead";
}
