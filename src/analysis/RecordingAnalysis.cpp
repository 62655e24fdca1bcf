// SPDX-License-Identifier: MIT
#include "analysis/RecordingAnalysis.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "config/ParameterJson.h"
#include "config/RadarParameterCommands.h"
#include "device/RecordingReader.h"

// A is initialised from thresholds before the body moves them into D. The what-ifs are registered
// with A in list order, because Finish matches the counts to D.WhatIfs by index alone.
CReportCollector::CReportCollector(std::optional<TriggerThresholds> thresholds,
                                   std::vector<WhatIfResult> whatIfs)
    : A(thresholds) {
    D.Thresholds = std::move(thresholds);
    for (WhatIfResult& w : whatIfs) {
        A.AddWhatIf(w.Thresholds);
    }
    D.WhatIfs = std::move(whatIfs);
}

const TriggerEvent* CReportCollector::Add(const AnalysedReport& report) {
    // The timeline takes the report first, since MarkOnset below marks its last column, which must
    // be the one that holds this report.
    D.Timeline.Add(report.State, report.Gates, report.Ms);
    const TriggerEvent* event = A.Add(report);
    if (event != nullptr) {
        MovingScratch.clear();
        StillScratch.clear();
        for (const GateCrossing& c : event->Gates) {
            (c.Motionless ? StillScratch : MovingScratch).push_back(c.Gate);
        }
        D.Timeline.MarkOnset(MovingScratch, StillScratch);
    }
    return event;
}

// Overwrites the summary and the counts rather than adding to them, so it can be called again
// after further reports.
ReportData& CReportCollector::Finish() {
    D.Summary = A.Summary();
    for (size_t i = 0; i < D.WhatIfs.size(); ++i) {
        D.WhatIfs[i].Triggers = A.WhatIfTriggers(i);
        D.WhatIfs[i].Suppressed = A.WhatIfSuppressed(i);
    }
    return D;
}

namespace {

// Turns each report the reader delivers into an AnalysedReport for the collector. It keeps only a
// reference, so the collector must outlive it.
class CollectingSink : public IRecordedReportSink {
public:
    explicit CollectingSink(CReportCollector& collector) : Collector(collector) {}
    void OnRecordedReport(const TargetReport& report, const GateEnergies* gates,
                          std::optional<int64_t> ms) override {
        Collector.Add(ToAnalysedReport(report, gates, ms));
    }

private:
    CReportCollector& Collector;
};

// Copies the first n values, or the whole list when it is shorter, so n may exceed the size.
std::vector<int> Widen(const std::vector<uint16_t>& values, size_t n) {
    return std::vector<int>(
        values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min(n, values.size())));
}

}  // namespace

// On failure the collector keeps whatever reports had already reached it, and the source and
// timing fields stay unset. StartEpochMs and ThresholdsFrom are not filled in here; they are left
// to the caller.
bool AnalyseRecording(const std::filesystem::path& path, CReportCollector& collector,
                      std::string& error) {
    CollectingSink sink(collector);
    RecordingReadResult read;
    if (!ReadRecording(path, sink, read, error)) {
        return false;
    }
    ReportData& d = collector.Data();
    d.Source = path.filename().string();
    d.Timed = read.Timed;
    d.TimingNote = read.Timing;
    collector.Finish();
    return true;
}

TriggerThresholds ThresholdsFromParameters(const RadarParameterSet& set) {
    TriggerThresholds t;
    // A negative gate count becomes zero and gives empty lists. Cast directly, -1 would turn into
    // a huge size and Widen would take the whole list.
    const auto n = static_cast<size_t>(std::max(set.GateCount, 0));
    t.Moving = Widen(set.MovingSensitivity, n);
    t.Motionless = Widen(set.MotionlessSensitivity, n);
    t.FarthestMovingGate = set.FarthestMovingGate;
    t.FarthestMotionlessGate = set.FarthestMotionlessGate;
    t.NoOneDelay = set.NoOneDelay;
    return t;
}

// The caller's thresholds are replaced only on success; every failing return leaves them as they
// were.
bool ThresholdsFromJsonText(const std::string& text, TriggerThresholds& thresholds,
                            std::string& error) {
    ParamChanges changes;
    if (!ParamsFromJsonText(text, changes, error)) {
        return false;
    }
    if (!changes.MovingSensitivity && !changes.MotionlessSensitivity) {
        error = "no moving_sensitivity or motionless_sensitivity to take thresholds from";
        return false;
    }
    TriggerThresholds t;
    // A list left out keeps the default sensitivities, as a module reset would have them.
    const RadarParameterSet defaults;
    // A default list is cut to the length of the list that was given: nine moving values and no
    // motionless ones make n 9, so the first nine default motionless values are used. When both
    // are given, each keeps its own length.
    const size_t n =
        std::max(changes.MovingSensitivity ? changes.MovingSensitivity->size() : 0,
                 changes.MotionlessSensitivity ? changes.MotionlessSensitivity->size() : 0);
    t.Moving = changes.MovingSensitivity.value_or(Widen(defaults.MovingSensitivity, n));
    t.Motionless = changes.MotionlessSensitivity.value_or(Widen(defaults.MotionlessSensitivity, n));
    // -1 stands for no farthest gate given; the heat map then compares each gate that has a
    // threshold.
    t.FarthestMovingGate = changes.FarthestMovingGate.value_or(-1);
    t.FarthestMotionlessGate = changes.FarthestMotionlessGate.value_or(-1);
    t.NoOneDelay = changes.NoOneDelay.value_or(defaults.NoOneDelay);
    thresholds = std::move(t);
    return true;
}

// The date and time fields are padded to fixed widths, and callers rely on that: the report
// picture cuts the time out by position, with the hour starting at character 11 and the
// milliseconds after character 19.
std::string ClockText(int64_t epochMs) {
    const auto seconds = static_cast<time_t>(epochMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(epochMs % 1000));
    return text;
}

// Wall clock time, which can jump when the system clock is set, so the difference between two
// calls is not a dependable duration.
int64_t EpochMsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

nlohmann::ordered_json GatesJson(const std::vector<GateCrossing>& gates) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const GateCrossing& c : gates) {
        // The list of key and value pairs makes one JSON object per gate, and ordered_json writes
        // the keys in the order given here.
        list.push_back({{"gate", c.Gate},
                        {"kind", c.Motionless ? "motionless" : "moving"},
                        {"energy", c.Energy},
                        {"threshold", c.Threshold},
                        {"margin", c.Margin()}});
    }
    return list;
}

}  // namespace

// Keys are left out when their value is unknown: an untimed report has no t_ms, and time needs the
// start as well. A missing gates key means the report had no energies, while an empty array means
// that no crossing was recorded. The dump without an indent stays on one line, as a line-based
// file needs.
std::string EventToJson(const TriggerEvent& e, std::optional<int64_t> startEpochMs) {
    nlohmann::ordered_json j;
    j["report"] = e.Report;
    if (e.Ms) {
        j["t_ms"] = *e.Ms;
        if (startEpochMs) {
            j["time"] = ClockText(*startEpochMs + *e.Ms);
        }
    }
    j["state"] = e.State;
    j["moving_distance"] = e.MovingDistance;
    j["motionless_distance"] = e.MotionlessDistance;
    if (e.HaveEnergies) {
        j["gates"] = GatesJson(e.Gates);
    }
    return j.dump();
}

std::string SummaryToJson(const ReportData& d, const std::string& parametersJson,
                          const std::string& proposalJson, std::optional<uint64_t> suppressed) {
    const TriggerSummary& s = d.Summary;
    nlohmann::ordered_json j;
    j["source"] = d.Source;
    if (d.StartEpochMs) {
        j["start_epoch_ms"] = *d.StartEpochMs;
        j["start"] = ClockText(*d.StartEpochMs);
    }
    j["reports"] = s.Reports;
    j["engineering_reports"] = s.EngineeringReports;
    if (s.FirstMs && s.LastMs) {
        // Times count from the recording's start, so the last one alone gives the length:
        // 5,400,000 ms is 1.5 hours, and 12 triggers then make 8 an hour. A length of zero skips
        // the division.
        const double hours = static_cast<double>(*s.LastMs) / 3'600'000.0;
        j["hours"] = hours;
        if (hours > 0) {
            j["triggers_an_hour"] = static_cast<double>(s.Triggers) / hours;
        }
        j["triggers_per_hour"] = s.TriggersPerHour;
    }
    j["triggers"] = s.Triggers;
    nlohmann::ordered_json causes = nlohmann::ordered_json::array();
    // Moving gates come first, then motionless ones. Gates that never took part in a trigger are
    // left out, so the gate number is written with each entry instead of following from its
    // position.
    for (const bool still : {false, true}) {
        const auto& tallies = still ? s.Motionless : s.Moving;
        for (size_t g = 0; g < tallies.size(); ++g) {
            if (tallies[g].Triggers > 0) {
                causes.push_back({{"gate", g},
                                  {"kind", still ? "motionless" : "moving"},
                                  {"triggers", tallies[g].Triggers}});
            }
        }
    }
    j["trigger_gates"] = causes;
    // Here the position in the array is the gate number, so gates without triggers stay in.
    auto highest = [](const std::vector<GateTally>& tallies) {
        std::vector<int> out;
        for (const GateTally& t : tallies) {
            out.push_back(t.Highest);
        }
        return out;
    };
    j["highest_moving"] = highest(s.Moving);
    j["highest_motionless"] = highest(s.Motionless);
    if (!parametersJson.empty()) {
        // Parsed first so that the parameters nest as JSON instead of becoming a quoted string;
        // ReadSummaryJson accepts them only as an object.
        j["parameters"] = nlohmann::ordered_json::parse(parametersJson, nullptr, false);
    }
    if (!proposalJson.empty()) {
        j["proposal"] = nlohmann::ordered_json::parse(proposalJson, nullptr, false);
    }
    if (suppressed) {
        j["suppressed_by_proposal"] = *suppressed;
    }
    return j.dump(2) + "\n";
}

// Text that is not a JSON object fails and leaves both outputs untouched. Otherwise both are
// cleared first, and a key that is absent or of the wrong type simply leaves its output empty,
// with true returned.
bool ReadSummaryJson(const std::string& text, std::optional<int64_t>& startEpochMs,
                     std::string& parametersJson, std::string& error) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "not a watch summary (JSON object)";
        return false;
    }
    startEpochMs.reset();
    parametersJson.clear();
    if (const auto it = j.find("start_epoch_ms"); it != j.end() && it->is_number_integer()) {
        startEpochMs = it->get<int64_t>();
    }
    if (const auto it = j.find("parameters"); it != j.end() && it->is_object()) {
        parametersJson = it->dump();
    }
    return true;
}
