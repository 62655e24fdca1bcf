#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Acquisition.h"
#include "BaseString.h"
#include "CliCommon.h"
#include "FileUtil.h"
#include "ReportPrinter.h"
#include "TimeUtil.h"

namespace {

class PrintingOwner : public IAcquisitionOwner {
public:
    explicit PrintingOwner(CReportPrinter& printer) : Printer(printer) {}
    void OnReplayEnd() override {}
    void OnFrameHandled() override { Printer.EndFrame(); }

private:
    CReportPrinter& Printer;
};

}  // namespace

int RunRecord(const std::string& port, int baud, bool engineering, double seconds,
              const std::string& out, const std::string& formatText) {
    ReportFormat format;
    if (!ParseReportFormat(formatText, format)) {
        std::fprintf(stderr, "kestro-cli: unknown format '%s' (jsonl, csv or none)\n",
                     formatText.c_str());
        return kExitUsage;
    }
    CModuleConnection module;
    if (!module.OpenOrReport(port, baud)) {
        return kExitFailure;
    }

    AcquisitionOptions options;
    options.EngineeringMode = engineering;
    std::wstring recordPath;
    if (!out.empty()) {
        options.RecordFile = AnsiToWide(out);
        recordPath = options.RecordFile;
    } else {
        options.SaveData = true;
        options.SaveDataPath = AnsiToWide(std::filesystem::current_path().string());
    }

    TargetReport report;
    COutput output(STDOUT_FILENO, COutput::ClosedPipe::StopFirst);
    CReportPrinter printer(report, format, output, true);
    PrintingOwner owner(printer);
    CAcquisitionEngine engine(module.Handle(), report, &printer, &owner);
    engine.StartAcquisition(options);
    if (engine.DataFilePath().empty()) {
        engine.StopAcquisition();
        std::fprintf(stderr, "kestro-cli: cannot create the record file %s: %s\n",
                     out.empty() ? "in the current folder" : out.c_str(), std::strerror(errno));
        return kExitFailure;
    }
    recordPath = engine.DataFilePath();
    std::fprintf(stderr, "kestro-cli: recording to %s\n", WideToAnsi(recordPath).c_str());

    if (seconds > 0) {
        WaitUnlessStopped(SpanToMilliseconds(seconds));
    } else {
        while (WaitUnlessStopped(std::chrono::hours(1))) {
        }
    }
    engine.StopAcquisition();
    printer.Flush();
    const auto stats = engine.ScanStats();
    std::fprintf(stderr, "kestro-cli: %llu bytes recorded, %llu reports, %llu frames\n",
                 static_cast<unsigned long long>(engine.BytesRecorded()),
                 static_cast<unsigned long long>(engine.Reports()),
                 static_cast<unsigned long long>(stats.Frames));
    return output.Finish();
}
