#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "TargetReport.h"

enum class ReportFormat { Jsonl, Csv, None };

bool ParseReportFormat(const std::string& text, ReportFormat& format);

// Prints one line per report notification, in stream order, from the shared TargetReport.
// Lines are buffered; with flushEachLine every line is written at once (live streaming).
class CReportPrinter : public ITargetReportSink {
public:
    CReportPrinter(const TargetReport& report, ReportFormat format, FILE* out, bool flushEachLine);
    ~CReportPrinter() override;

    void OnTargetReport() override;
    void OnGateEnergies(const GateEnergies& energies) override;
    // The frame that notified is fully handled: its line is complete.
    void EndFrame();
    // Writes the pending line and everything buffered.
    void Flush();
    bool Failed() const { return WriteFailed; }

private:
    void FinishLine();
    void WriteOut();

    const TargetReport& Report;
    ReportFormat Format;
    FILE* Out;
    bool FlushEachLine;
    bool LinePending = false;
    bool GatesPending = false;
    int32_t Fields[5] = {};
    std::vector<uint16_t> Moving, Motionless;
    bool WriteFailed = false;
    std::string Buffer;
};
