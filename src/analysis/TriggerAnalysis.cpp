// SPDX-License-Identifier: MIT
#include "analysis/TriggerAnalysis.h"

#include <algorithm>

// Finds the gates whose energy reaches their threshold and uses them to explain presence onsets in
// a stream of reports. ToAnalysedReport turns a device report into the form that
// CTriggerAnalysis::Add takes. Add updates the running summary, feeds the what-if models, and
// records an event when the state leaves 0. Both the onset details and CPresenceModel rely on
// FindCrossings, so they judge a crossing alike. Reports must arrive in stream order, because the
// previous state and the last crossing time carry over between calls.
void FindCrossings(const std::vector<uint16_t>& energies, const std::vector<int>& thresholds,
                   int farthest, bool motionless, std::vector<GateCrossing>& out) {
    size_t end = std::min(energies.size(), thresholds.size());
    if (farthest >= 0) {
        // The farthest gate is included: 3 checks gates 0 to 3, while a negative value leaves the
        // list lengths as the only limit.
        end = std::min(end, static_cast<size_t>(farthest) + 1);
    }
    for (size_t g = 0; g < end; ++g) {
        if (energies[g] >= thresholds[g]) {
            out.push_back({static_cast<int>(g), motionless, energies[g], thresholds[g]});
        }
    }
}

AnalysedReport ToAnalysedReport(const TargetReport& report, const GateEnergies* gates,
                                std::optional<int64_t> ms) {
    AnalysedReport r;
    r.State = report.State.load(std::memory_order_relaxed);
    r.MovingDistance = report.MovingDistance.load(std::memory_order_relaxed);
    r.MovingEnergy = report.MovingEnergy.load(std::memory_order_relaxed);
    r.MotionlessDistance = report.MotionlessDistance.load(std::memory_order_relaxed);
    r.MotionlessEnergy = report.MotionlessEnergy.load(std::memory_order_relaxed);
    // Only the pointer is kept, so the energies must outlive the use of the result.
    r.Gates = gates;
    r.Ms = ms;
    return r;
}

bool CPresenceModel::Add(const GateEnergies* gates, int64_t ms) {
    if (gates == nullptr) {
        return false;
    }
    Scratch.clear();
    FindCrossings(gates->Moving, T.Moving, T.FarthestMovingGate, false, Scratch);
    FindCrossings(gates->Motionless, T.Motionless, T.FarthestMotionlessGate, true, Scratch);
    if (Scratch.empty()) {
        // A delay of 5 releases the presence at the first report with energies and no crossing
        // that comes 5000 ms or more after the last crossing. Time alone releases nothing.
        if (Held && ms - LastCrossingMs >= static_cast<int64_t>(T.NoOneDelay) * 1000) {
            Held = false;
        }
        return false;
    }
    LastCrossingMs = ms;
    if (Held) {
        return false;
    }
    Held = true;
    ++OnsetCount;
    return true;
}

CTriggerAnalysis::CTriggerAnalysis(std::optional<TriggerThresholds> thresholds)
    : T(std::move(thresholds)) {
    S.HaveThresholds = T.has_value();
}

// The returned index is the one WhatIfTriggers and WhatIfSuppressed take. Thresholds added midway
// see only the reports that follow.
size_t CTriggerAnalysis::AddWhatIf(TriggerThresholds thresholds) {
    WhatIfs.push_back({CPresenceModel(std::move(thresholds)), 0});
    return WhatIfs.size() - 1;
}

namespace {

void Tally(std::vector<GateTally>& tallies, const std::vector<uint16_t>& energies) {
    if (tallies.size() < energies.size()) {
        tallies.resize(energies.size());
    }
    for (size_t g = 0; g < energies.size(); ++g) {
        tallies[g].Highest = std::max<int>(tallies[g].Highest, energies[g]);
    }
}

}  // namespace

const TriggerEvent* CTriggerAnalysis::Add(const AnalysedReport& r) {
    const uint64_t index = S.Reports++;
    // Without a time, the position stands in: report 7 counts as 700 ms.
    const int64_t ms = r.Ms.value_or(static_cast<int64_t>(index) * kAssumedReportMs);
    if (r.Ms) {
        if (!S.FirstMs) {
            S.FirstMs = r.Ms;
        }
        S.LastMs = r.Ms;
    }
    if (r.Gates != nullptr) {
        ++S.EngineeringReports;
        // Tallying comes before the onset step, which indexes these lists by gate and needs them
        // to be long enough.
        Tally(S.Moving, r.Gates->Moving);
        Tally(S.Motionless, r.Gates->Motionless);
    }
    // The models take this report before the onset check below, so a crossing in the onset report
    // itself counts as presence.
    for (WhatIf& w : WhatIfs) {
        w.Model.Add(r.Gates, ms);
    }
    // The previous state starts at 0, so a first report with a nonzero state is an onset.
    const bool onset = r.State != 0 && PreviousState == 0;
    PreviousState = r.State;
    if (!onset) {
        return nullptr;
    }
    ++S.Triggers;
    for (WhatIf& w : WhatIfs) {
        if (!w.Model.Present()) {
            ++w.Suppressed;
        }
    }
    Last = {};
    Last.Report = index;
    Last.Ms = r.Ms;
    Last.State = r.State;
    Last.MovingDistance = r.MovingDistance;
    Last.MotionlessDistance = r.MotionlessDistance;
    Last.HaveEnergies = r.Gates != nullptr;
    if (T && r.Gates != nullptr) {
        FindCrossings(r.Gates->Moving, T->Moving, T->FarthestMovingGate, false, Last.Gates);
        FindCrossings(r.Gates->Motionless, T->Motionless, T->FarthestMotionlessGate, true,
                      Last.Gates);
        for (const GateCrossing& c : Last.Gates) {
            auto& tallies = c.Motionless ? S.Motionless : S.Moving;
            ++tallies[static_cast<size_t>(c.Gate)].Triggers;
        }
    }
    if (r.Ms && S.FirstMs) {
        const auto hour = static_cast<size_t>((*r.Ms - *S.FirstMs) / 3'600'000);
        // Hours without onsets are filled with zeros.
        if (S.TriggersPerHour.size() <= hour) {
            S.TriggersPerHour.resize(hour + 1);
        }
        ++S.TriggersPerHour[hour];
    }
    if (S.Events.size() < kMaxKeptEvents) {
        S.Events.push_back(Last);
    }
    // Points at a member that the next onset overwrites.
    return &Last;
}

std::string DescribeCrossings(const std::vector<GateCrossing>& gates) {
    std::string text;
    for (const GateCrossing& c : gates) {
        const int m = c.Margin();
        // The plus sign can be fixed because a crossing's margin is never below 0.
        text += (text.empty() ? "" : ", ") + std::string(c.Motionless ? "motionless" : "moving") +
                " gate " + std::to_string(c.Gate) + " energy " + std::to_string(c.Energy) +
                " >= " + std::to_string(c.Threshold) + " (+" + std::to_string(m) + ")";
    }
    return text;
}
