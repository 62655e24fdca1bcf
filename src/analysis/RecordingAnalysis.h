// SPDX-License-Identifier: MIT
#pragma once

// The analysis of one recording (or of a live stream as it comes) with everything its report
// shows: the onsets and their gates, the per-gate energies over time, and the "what if" counts.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/EnergyTimeline.h"
#include "analysis/TriggerAnalysis.h"

struct RadarParameterSet;

struct WhatIfResult {
    std::string Label;  // where the thresholds came from
    TriggerThresholds Thresholds;
    uint64_t Triggers = 0;
    uint64_t Suppressed = 0;  // onsets of the stream at which these thresholds saw nobody
};

struct ReportData {
    std::string Source;                   // the recording's file name
    std::optional<int64_t> StartEpochMs;  // clock time of the recording's ms 0, when known
    bool Timed = false;                   // reports carry times since the recording began
    std::string TimingNote;               // why not, when not
    TriggerSummary Summary;
    CEnergyTimeline Timeline;
    std::optional<TriggerThresholds> Thresholds;
    std::string ThresholdsFrom;  // "--params FILE", "summary.json", ...
    std::vector<WhatIfResult> WhatIfs;
};

// Collects a ReportData from reports as they come (a watch, a recording being read).
class CReportCollector {
public:
    CReportCollector(std::optional<TriggerThresholds> thresholds,
                     std::vector<WhatIfResult> whatIfs = {});
    // Returns the onset's event, when the report is one.
    const TriggerEvent* Add(const AnalysedReport& report);
    // The data with the what-if counts filled in.
    ReportData& Finish();
    const CTriggerAnalysis& Analysis() const { return A; }
    ReportData& Data() { return D; }

private:
    CTriggerAnalysis A;
    ReportData D;
    std::vector<int> MovingScratch, StillScratch;
};

// Reads the recording at path through a collector. False with a reason when it cannot be read.
bool AnalyseRecording(const std::filesystem::path& path, CReportCollector& collector,
                      std::string& error);

TriggerThresholds ThresholdsFromParameters(const RadarParameterSet& set);
// Thresholds from parameter JSON (every key optional but at least one sensitivity list); false
// with the reason when the text is not parameter JSON.
bool ThresholdsFromJsonText(const std::string& text, TriggerThresholds& thresholds,
                            std::string& error);

// Clock text of an epoch time in the local zone, "YYYY-MM-DD HH:MM:SS.mmm".
std::string ClockText(int64_t epochMs);
// Milliseconds since the epoch now.
int64_t EpochMsNow();

// One events.jsonl line (no line end).
std::string EventToJson(const TriggerEvent& event, std::optional<int64_t> startEpochMs);
// summary.json's text; parameters and proposal, when given, are parameter JSON texts.
std::string SummaryToJson(const ReportData& data, const std::string& parametersJson = {},
                          const std::string& proposalJson = {},
                          std::optional<uint64_t> suppressed = std::nullopt);
// Reads the start time and the parameters (as parameter JSON) a summary.json holds.
bool ReadSummaryJson(const std::string& text, std::optional<int64_t>& startEpochMs,
                     std::string& parametersJson, std::string& error);
