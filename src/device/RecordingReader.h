// SPDX-License-Identifier: MIT
#pragma once

// Reading a record file back report by report, each with the time its bytes arrived when the
// file's timing companion is sound.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "device/TargetReport.h"

// Receives the reports of a recording in stream order (one call per decoded report).
class IRecordedReportSink {
public:
    virtual ~IRecordedReportSink() = default;
    // gates is set for a complete engineering report; ms is milliseconds since the recording
    // began, when the companion gives it.
    virtual void OnRecordedReport(const TargetReport& report, const GateEnergies* gates,
                                  std::optional<int64_t> ms) = 0;
};

struct RecordingReadResult {
    bool Timed = false;   // the companion was sound and gave the times
    std::string Timing;   // why there are no times, when Timed is false
    uint64_t Bytes = 0;   // bytes read from the .dat
    uint64_t Frames = 0;  // report frames the scanner accepted
};

// Feeds every report of the record file at path to sink. False with a reason when the file
// cannot be opened or read; a set stop ends the read early (still true).
bool ReadRecording(const std::filesystem::path& path, IRecordedReportSink& sink,
                   RecordingReadResult& result, std::string& error,
                   const std::atomic<bool>* stop = nullptr);
