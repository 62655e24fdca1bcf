// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <unistd.h>

#include "cli/ReportPrinter.h"
#include "platform/device/RadarModule.h"

// Exit codes of kestro-cli.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// ---- Stopping a long command ---------------------------------------------------------------
//
// InstallInterruptHandlers() (once, before a long command starts) turns SIGINT and SIGTERM into a
// stop request. main() ignores SIGPIPE for every command, so a write to a closed pipe fails with
// EPIPE and COutput decides what that means. A second SIGINT or SIGTERM ends the process at once,
// for a clean-up that hangs. main() calls it for every command but the short ones (ports, version,
// params): they have nothing to save, and the default action ends them at once.
//
// A long command then:
//   - polls StopRequested() between steps of its loop;
//   - blocks only where a stop can wake it: WaitUnlessStopped() instead of sleeping,
//     ReadUnlessStopped() instead of read(), or StopFd() in its own poll() set — that descriptor
//     becomes readable, and stays so, once a stop is requested;
//   - cleans up, and ends with its output's Finish(), and, when a signal asked for the stop and
//     nothing else failed, with EndAsStopped() if being interrupted means the work is incomplete
//     (decode), or with success if Ctrl-C is the normal end (record, bridge):
//
//       COutput out;                                     // standard output
//       while (!StopRequested()) {
//           const ssize_t n = ReadUnlessStopped(fd, buffer, size);
//           if (n <= 0) break;                           // end, error, or stop (errno EINTR)
//           out.Write(...);
//       }
//       const int status = out.Finish();                 // reports a failed write, exit 1
//       if (status == kExitOk && StopSignal() != 0) EndAsStopped();
//       return status;

void InstallInterruptHandlers();
bool StopRequested();
// Asks the running command to stop, as a signal would (used when the output is gone).
void RequestStop();
// The signal that asked for the stop, 0 when none did.
int StopSignal();
// Readable once a stop is requested; -1 before InstallInterruptHandlers().
int StopFd();
// Waits up to span; false when a stop was requested first.
bool WaitUnlessStopped(std::chrono::milliseconds span);
// The same in milliseconds, for short waits.
bool SleepUnlessInterrupted(int ms);
// read(2) that a stop interrupts: -1 with errno EINTR once a stop is requested.
ssize_t ReadUnlessStopped(int fd, void* buffer, size_t size);
// Ends the process by the signal that asked for the stop (status 128 + signal to the shell), so
// that a script or a shell loop sees the interruption.
[[noreturn]] void EndAsStopped();

// Set with every stop request; StopRequested() reads it.
extern std::atomic<bool> gInterrupted;

// ---- Writing the output --------------------------------------------------------------------
//
// A command's standard output, buffered, with every write checked, the final flush included.
// A closed pipe (EPIPE: the reader went away, as in `kestro-cli decode x.dat | head`) ends the
// process quietly by SIGPIPE, like any filter: at once by default, or, with
// ClosedPipe::StopFirst, after the command has cleaned up (a recording to close) — the failure
// requests a stop and Finish() ends the process. Any other failure (a full disk, /dev/full, an
// I/O error) requests a stop too, and Finish() prints the reason and returns kExitFailure.
// Not thread-safe: one thread writes at a time (the reader thread while it runs, then the main
// thread's Finish()).
class COutput : public IReportWriter {
public:
    enum class ClosedPipe { EndAtOnce, StopFirst };

    explicit COutput(int fd = STDOUT_FILENO, ClosedPipe closedPipe = ClosedPipe::EndAtOnce,
                     std::string name = "standard output");
    // Writes what is still buffered; its failure is lost, so commands end with Finish().
    ~COutput() override;
    COutput(const COutput&) = delete;
    COutput& operator=(const COutput&) = delete;

    // False once the output has failed; later writes are dropped.
    bool Write(std::string_view text);
    bool Write(const char* data, size_t size) override {
        return Write(std::string_view(data, size));
    }
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes everything buffered now.
    bool Flush() override;
    bool Failed() const { return Error != 0; }
    // errno of the first failure, 0 when none.
    int ErrorNumber() const { return Error; }
    // The last call: flushes, and returns status when everything was written; otherwise prints
    // the reason to standard error and returns kExitFailure (a closed pipe ends the process).
    int Finish(int status = kExitOk);

private:
    bool WriteAll(const char* data, size_t size);
    void Fail(int error);

    int Fd;
    ClosedPipe OnClosedPipe;
    std::string Name;
    std::string Buffer;
    int Error = 0;
    bool Finished = false;
};

// ---- Options -------------------------------------------------------------------------------

// Longest span a --seconds option takes: years of unattended logging, and far from any overflow
// of a millisecond count.
constexpr double kMaxSpanSeconds = 100.0 * 366 * 24 * 3600;
// A span in seconds: a plain decimal number (fraction and exponent allowed), finite, above 0 and
// at most kMaxSpanSeconds. "nan", "inf", hexadecimal and anything past the number are refused.
bool ParseSpanSeconds(const std::string& text, double& seconds, std::string& error);
// The same as a check for CLI11's add_option(...)->check(CheckSpanSeconds): the reason, or empty
// when the text is a valid span. A refusal is then a usage error, exit 2.
std::string CheckSpanSeconds(const std::string& text);
// A span in seconds as milliseconds (rounded up, so a tiny span still waits).
std::chrono::milliseconds SpanToMilliseconds(double seconds);

// ---- Input files ---------------------------------------------------------------------------

// Largest parameter (or other small input) file a command reads.
constexpr size_t kMaxInputFileBytes = 1024 * 1024;
// Reads a small input file whole. False with the reason when it cannot be opened or read, and,
// with refused set, when it is not acceptable: not a regular file (a folder, /dev/zero, a FIFO)
// or larger than limit — a usage error, not a failure of the machine.
bool ReadSmallInputFile(const std::string& path, size_t limit, std::string& text,
                        std::string& error, bool& refused);

// ---- The module ----------------------------------------------------------------------------

// An open connection to a module; closed and destroyed with the object.
class CModuleConnection {
public:
    CModuleConnection() = default;
    ~CModuleConnection();
    CModuleConnection(const CModuleConnection&) = delete;
    CModuleConnection& operator=(const CModuleConnection&) = delete;

    // Makes the module now rather than at Open: its I/O thread's object then belongs to the
    // calling thread (Qt keeps books per creating thread), not to a short-lived worker.
    void CreateModule();
    // Opens and probes the port; on failure error holds a sentence for the user.
    bool Open(const std::string& port, int baud, std::string& error);
    // Open, or print why not to standard error.
    bool OpenOrReport(const std::string& port, int baud);
    // The module, once made (by CreateModule or Open).
    CRadarModule& Module() const { return *M; }

private:
    std::unique_ptr<CRadarModule> M;
};

class CAcquisitionSession;
struct SessionEvent;
// What a recording command (record, watch) says about a session event on standard error; true
// when the recording ends with it (status then says how).
bool HandleRecordingEvent(const SessionEvent& e, const std::string& port, bool reconnect,
                          int& status);
// Opens the session on port, or prints why not to standard error.
bool OpenSessionOrReport(CAcquisitionSession& session, const std::string& port, int baud);

// The user's words for a failed open: the kind of failure and what to do about it, the
// library's own words where there is nothing better to say.
std::string DescribeOpenFailure(const RadarOpenFailure& failure, std::string osWords,
                                const std::string& port, int baud);

int RunPorts();
int RunDecode(const std::string& file, const std::string& format, bool stats, bool times);
// The line for a module that refused engineering reports: an error naming the option that
// accepts basic reports instead, or (goingOn) the warning that basic reports follow.
std::string EngineeringRefusedText(uint16_t status, bool goingOn);
int RunRecord(const std::string& port, int baud, bool engineering, double seconds,
              const std::string& out, const std::string& format, bool reconnect,
              bool basicIfRefused = false);
int RunVersion(const std::string& port, int baud);
// watch: records and explains every presence onset into outDir; hours 0 = until interrupted.
int RunWatch(const std::string& port, int baud, const std::string& outDir, double hours, bool empty,
             int margin);
// report: a recording's report as HTML, PNG or SVG, with a "what if" count for paramsFile.
int RunReport(const std::string& file, const std::string& paramsFile, const std::string& out);
