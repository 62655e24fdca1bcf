// SPDX-License-Identifier: MIT
#include "main/HistoryReport.h"

// Replays stored samples through the report collector as if they were a recording starting at
// zero, then stamps the result with clock times. An empty history starts at nowMs.
ReportData HistoryReportData(const std::vector<PresenceSample>& samples,
                             std::optional<TriggerThresholds> thresholds, int64_t nowMs,
                             int64_t nowEpochMs) {
    CReportCollector collector(std::move(thresholds));
    GateEnergies gates;
    const int64_t first = samples.empty() ? nowMs : samples.front().Ms;
    for (const PresenceSample& s : samples) {
        AnalysedReport r;
        r.State = s.State;
        r.MovingDistance = s.MovingDistance;
        r.MovingEnergy = s.MovingEnergy;
        r.MotionlessDistance = s.MotionlessDistance;
        r.MotionlessEnergy = s.MotionlessEnergy;
        r.Ms = s.Ms - first;
        if (s.Gates > 0) {
            gates.Moving.assign(s.MovingGates.begin(), s.MovingGates.begin() + s.Gates);
            gates.Motionless.assign(s.MotionlessGates.begin(), s.MotionlessGates.begin() + s.Gates);
            // Points at the one shared buffer, which the next sample with gates overwrites.
            r.Gates = &gates;
        }
        collector.Add(r);
    }
    ReportData& d = collector.Finish();
    d.Timed = true;
    // With first 1000, nowMs 61000 and nowEpochMs 500000, the start is 500000 - 60000 = 440000.
    d.StartEpochMs = nowEpochMs - (nowMs - first);
    // Finish() gives a reference, so a plain return would copy.
    return std::move(d);
}
