// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/ReportPrinter.h"
#include "device/ReportScanner.h"
#include "device/TimingCompanion.h"

namespace {

// Turns a recorded byte stream, from a file or standard input, into printed report lines.
// RunDecode feeds each chunk it reads to the scanner, which calls the handler back for the frames
// it finds. The handler first hands the printer the frame's time, when a timing companion is in
// use, then lets the base class process the payload, and closes the printed frame in AfterFrame.
// Handler and printer share one TargetReport, so both must refer to the same object. Scanner must
// be set before the first byte is fed if there is a companion.
class PrintingHandler : public CReportFrameHandler {
public:
    PrintingHandler(TargetReport& report, CReportPrinter& printer, const TimingCompanion* companion)
        : CReportFrameHandler(report, &printer), Printer(printer), Companion(companion) {}
    void OnReportFrame(bool engineering, const unsigned char* payload, int n) override {
        // FrameEndOffset is one past the frame: if it is 23, byte 22 is looked up. Without a
        // companion, Scanner is not touched here.
        if (Companion != nullptr) {
            // The time of the stretch in which the frame's last byte arrived.
            Printer.SetFrameTime(Companion->TimeOfByte(Scanner->FrameEndOffset() - 1));
        }
        // Comes after SetFrameTime because this call drives the printer, which needs the time by
        // then.
        CReportFrameHandler::OnReportFrame(engineering, payload, n);
    }
    void AfterFrame() override { Printer.EndFrame(); }
    const CReportScanner* Scanner = nullptr;

private:
    CReportPrinter& Printer;
    const TimingCompanion* Companion;
};

}  // namespace

// The format is checked before anything is opened, so a mistyped one ends as a usage error with
// the input untouched.
int RunDecode(const std::string& file, const std::string& formatText, bool stats, bool times) {
    ReportFormat format;
    if (!ParseReportFormat(formatText, format)) {
        std::fprintf(stderr, "kestro-cli: unknown format '%s' (jsonl, csv or none)\n",
                     formatText.c_str());
        return kExitUsage;
    }
    const int in = file == "-" ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // Ctrl-C while a FIFO waits for its writer: an interruption, not a failure to open.
        if (errno == EINTR && StopSignal() != 0) {
            EndAsStopped();
        }
        std::fprintf(stderr, "kestro-cli: cannot open %s: %s\n", file.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }
    // Declared outside the branch because the handler keeps a pointer to it for the whole read
    // loop.
    TimingCompanion companion;
    if (times) {
        if (file == "-") {
            std::fprintf(stderr,
                         "kestro-cli: --times needs a file: standard input has no "
                         "timing companion\n");
            return kExitFailure;
        }
        std::string reason;
        if (LoadTimingCompanion(file, companion, reason) != eCOMPANION_STATUS::COMPANION_OK) {
            std::fprintf(stderr, "kestro-cli: no times for %s: %s\n", file.c_str(), reason.c_str());
            close(in);
            return kExitFailure;
        }
        // Partial cover is only a warning: with 900 of 1000 bytes covered, decoding still runs to
        // the end.
        if (companion.Covered() < companion.DatSize) {
            std::fprintf(stderr,
                         "kestro-cli: the timing companion covers %llu of %llu bytes; reports "
                         "after that have no time\n",
                         static_cast<unsigned long long>(companion.Covered()),
                         static_cast<unsigned long long>(companion.DatSize));
        }
    }
    TargetReport report;
    COutput out;
    CReportPrinter printer(report, format, out, false, times);
    PrintingHandler handler(report, printer, times ? &companion : nullptr);
    CReportScanner scanner(handler);
    // Handler and scanner need each other; the scanner takes the handler when built, so the link
    // back can only be made now, before Feed.
    handler.Scanner = &scanner;
    std::vector<unsigned char> chunk(1 << 20);
    int readError = 0;
    // An endless input (a device, a pipe that is never closed) ends with a stop request; so does
    // an output that can no longer be written.
    while (!StopRequested()) {
        const ssize_t n = ReadUnlessStopped(in, chunk.data(), chunk.size());
        if (n < 0) {
            // An interrupted read is not recorded as an error; the stop signal decides the ending
            // further down. Other errors are saved at once, since later calls may change errno.
            if (errno != EINTR) {
                readError = errno;
            }
            break;
        }
        if (n == 0) {
            break;
        }
        scanner.Feed(chunk.data(), static_cast<int>(n));
    }
    if (in != STDIN_FILENO) {
        close(in);
    }
    // Must precede Finish, so that lines still held by the printer count towards the output's
    // final status.
    printer.Flush();
    if (stats) {
        const auto& s = scanner.Stats();
        std::fprintf(stderr,
                     "frames=%llu basic=%llu engineering=%llu incomplete=%llu dropped=%llu "
                     "bad_trailers=%llu\n",
                     static_cast<unsigned long long>(s.Frames),
                     static_cast<unsigned long long>(handler.Basic()),
                     static_cast<unsigned long long>(handler.Engineering()),
                     static_cast<unsigned long long>(handler.Incomplete()),
                     static_cast<unsigned long long>(s.Dropped),
                     static_cast<unsigned long long>(s.BadTrailers));
    }
    if (readError != 0) {
        std::fprintf(stderr, "kestro-cli: cannot read %s: %s\n", file.c_str(),
                     std::strerror(readError));
    }
    // Reports decoded before a read error are still printed, but the exit status is a failure, and
    // a failure is kept even if a stop signal came too.
    const int status = out.Finish(readError != 0 ? kExitFailure : kExitOk);
    // An interrupted decode is incomplete: the shell hears of it as of any interrupted filter.
    if (status == kExitOk && StopSignal() != 0) {
        EndAsStopped();
    }
    return status;
}
