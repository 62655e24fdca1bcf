// SPDX-License-Identifier: MIT
#pragma once

// Why the module reported a presence: for every onset (a report whose state leaves 0) the gates
// whose energy was at or above its threshold, and by how much. Also what other thresholds would
// have reported on the same stream. Fed from a live stream or a recording, one report at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/TargetReport.h"

// The thresholds of a module (its sensitivities) and how far it looks.
struct TriggerThresholds {
    std::vector<int> Moving;  // per gate, 0..100
    std::vector<int> Motionless;
    int FarthestMovingGate = -1;  // -1: every gate the list has
    int FarthestMotionlessGate = -1;
    int NoOneDelay = 0;  // seconds a presence is held after the last crossing
};

// A gate at or above its threshold in one report.
struct GateCrossing {
    int Gate = 0;
    bool Motionless = false;
    int Energy = 0;
    int Threshold = 0;
    int Margin() const { return Energy - Threshold; }
};

// The gates of one kind at or above their thresholds, up to the farthest gate.
void FindCrossings(const std::vector<uint16_t>& energies, const std::vector<int>& thresholds,
                   int farthest, bool motionless, std::vector<GateCrossing>& out);

// One report, as the analysis takes it.
struct AnalysedReport {
    int State = 0;
    int MovingDistance = 0;
    int MovingEnergy = 0;
    int MotionlessDistance = 0;
    int MotionlessEnergy = 0;
    const GateEnergies* Gates = nullptr;  // set for an engineering report
    std::optional<int64_t> Ms;            // since the recording began, when known
};
AnalysedReport ToAnalysedReport(const TargetReport& report, const GateEnergies* gates,
                                std::optional<int64_t> ms);

struct TriggerEvent {
    uint64_t Report = 0;        // 0-based index of the report in the stream
    std::optional<int64_t> Ms;  // since the recording began, when known
    int State = 0;
    int MovingDistance = 0;
    int MotionlessDistance = 0;
    bool HaveEnergies = false;  // an engineering report: the gates below are known
    std::vector<GateCrossing> Gates;
};

// Presence as given thresholds would have reported it, with the module's no-one delay: a
// presence starts at a crossing and lasts until the delay has passed without one.
class CPresenceModel {
public:
    explicit CPresenceModel(TriggerThresholds thresholds) : T(std::move(thresholds)) {}
    // True when this report starts a presence. Reports without energies change nothing.
    bool Add(const GateEnergies* gates, int64_t ms);
    bool Present() const { return Held; }
    uint64_t Onsets() const { return OnsetCount; }
    const TriggerThresholds& Thresholds() const { return T; }

private:
    TriggerThresholds T;
    std::vector<GateCrossing> Scratch;
    bool Held = false;
    int64_t LastCrossingMs = 0;
    uint64_t OnsetCount = 0;
};

// Milliseconds assumed between reports whose times are not known: the module's usual rate.
inline constexpr int64_t kAssumedReportMs = 100;
// Events kept in memory; later ones are counted (and written as they come by a watch).
inline constexpr size_t kMaxKeptEvents = 20000;

struct GateTally {
    int Highest = 0;        // highest energy seen
    uint64_t Triggers = 0;  // onsets at which this gate crossed
};

struct TriggerSummary {
    uint64_t Reports = 0;
    uint64_t EngineeringReports = 0;
    uint64_t Triggers = 0;
    std::optional<int64_t> FirstMs, LastMs;
    std::vector<GateTally> Moving, Motionless;  // one per gate seen
    std::vector<uint64_t> TriggersPerHour;      // onsets in each hour from the start (timed only)
    std::vector<TriggerEvent> Events;           // the first kMaxKeptEvents onsets
    bool HaveThresholds = false;
};

class CTriggerAnalysis {
public:
    explicit CTriggerAnalysis(std::optional<TriggerThresholds> thresholds = std::nullopt);

    // Adds "what if" thresholds; their onsets are counted over the same reports.
    size_t AddWhatIf(TriggerThresholds thresholds);
    // Takes the next report; returns the event when it is a presence onset.
    const TriggerEvent* Add(const AnalysedReport& report);

    const TriggerSummary& Summary() const { return S; }
    uint64_t WhatIfTriggers(size_t index) const { return WhatIfs[index].Model.Onsets(); }
    // Onsets of the stream at which the what-if thresholds saw no presence.
    uint64_t WhatIfSuppressed(size_t index) const { return WhatIfs[index].Suppressed; }
    const std::optional<TriggerThresholds>& Thresholds() const { return T; }

private:
    struct WhatIf {
        CPresenceModel Model;
        uint64_t Suppressed = 0;
    };
    std::optional<TriggerThresholds> T;
    std::vector<WhatIf> WhatIfs;
    TriggerSummary S;
    TriggerEvent Last;
    int PreviousState = 0;
};

// The onset's gates in one line, e.g. "moving gate 3 energy 90 >= 50 (+40)".
std::string DescribeCrossings(const std::vector<GateCrossing>& gates);
