#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CliCommon.h"
#include "ReportPrinter.h"
#include "ReportScanner.h"

namespace {

class PrintingHandler : public CReportFrameHandler {
public:
    PrintingHandler(TargetReport& report, CReportPrinter& printer)
        : CReportFrameHandler(report, &printer), Printer(printer) {}
    void AfterFrame() override { Printer.EndFrame(); }

private:
    CReportPrinter& Printer;
};

}  // namespace

int RunDecode(const std::string& file, const std::string& formatText, bool stats) {
    ReportFormat format;
    if (!ParseReportFormat(formatText, format)) {
        std::fprintf(stderr, "kestro-cli: unknown format '%s' (jsonl, csv or none)\n",
                     formatText.c_str());
        return kExitUsage;
    }
    FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "kestro-cli: cannot open %s: %s\n", file.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }
    TargetReport report;
    CReportPrinter printer(report, format, stdout, false);
    PrintingHandler handler(report, printer);
    CReportScanner scanner(handler);
    std::vector<unsigned char> chunk(1 << 20);
    bool readError = false;
    for (;;) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n > 0) {
            scanner.Feed(chunk.data(), static_cast<int>(n));
        }
        if (n < chunk.size()) {
            readError = std::ferror(in) != 0;
            break;
        }
    }
    if (in != stdin) {
        std::fclose(in);
    }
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
    if (readError) {
        std::fprintf(stderr, "kestro-cli: error reading %s\n", file.c_str());
        return kExitFailure;
    }
    if (printer.Failed()) {
        std::fprintf(stderr, "kestro-cli: cannot write the decoded reports\n");
        return kExitFailure;
    }
    return kExitOk;
}
