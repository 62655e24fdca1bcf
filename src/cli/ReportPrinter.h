// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/TargetReport.h"

enum class ReportFormat { Jsonl, Csv, None };

bool ParseReportFormat(const std::string& text, ReportFormat& format);

// Where printed lines go. The printer hands over whole lines only, in large blocks.
class IReportWriter {
public:
    virtual ~IReportWriter() = default;
    // Writes all size bytes; false when they could not all be written.
    virtual bool Write(const char* data, size_t size) = 0;
    // Pushes out whatever the writer holds itself; false when that failed.
    virtual bool Flush() { return true; }
};

// Writes to a stdio stream (stdout, usually).
class CFileReportWriter : public IReportWriter {
public:
    explicit CFileReportWriter(FILE* out) : Out(out) {}
    bool Write(const char* data, size_t size) override;
    bool Flush() override;

private:
    FILE* Out;
};

// Prints one line per report notification, in stream order, from the shared TargetReport.
// Lines are gathered in one buffer and handed to the writer in blocks; with flushEachLine every
// line is written at once (live streaming).
class CReportPrinter : public ITargetReportSink {
public:
    // out may be null: lines are then formatted and dropped. withTimes adds the frame's time
    // (SetFrameTime) to every line: "t_ms" last in JSON, a last column t_ms in CSV.
    CReportPrinter(const TargetReport& report, ReportFormat format, FILE* out, bool flushEachLine,
                   bool withTimes = false);
    // writer must outlive the printer.
    CReportPrinter(const TargetReport& report, ReportFormat format, IReportWriter& writer,
                   bool flushEachLine, bool withTimes = false);
    ~CReportPrinter() override;

    void OnTargetReport() override;
    void OnGateEnergies(const GateEnergies& energies) override;
    // The time of the frame about to notify, in milliseconds; negative when it is not known
    // (null in JSON, an empty CSV field).
    void SetFrameTime(int64_t ms) { FrameMs = ms; }
    // The frame that notified is fully handled: its line is complete.
    void EndFrame();
    // Writes the pending line and everything buffered.
    void Flush();
    bool Failed() const { return WriteFailed; }

private:
    void FinishBasicLine();
    // Room for size more bytes at the end of the buffer, writing out what is there if need be.
    char* Reserve(size_t size);
    void LineDone(char* end);
    void WriteOut();

    const TargetReport& Report;
    ReportFormat Format;
    std::unique_ptr<CFileReportWriter> OwnWriter;
    IReportWriter* Writer;
    bool FlushEachLine;
    bool LinePending = false;
    int32_t Fields[5] = {};
    bool WithTimes = false;
    int64_t FrameMs = -1;
    int64_t LineMs = -1;
    bool WriteFailed = false;
    std::vector<char> Buffer;
    size_t Used = 0;
};
