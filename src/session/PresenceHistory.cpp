// SPDX-License-Identifier: MIT
#include "session/PresenceHistory.h"

#include <algorithm>

// Keeps a time-ordered queue of report samples: Add merges a report into the newest sample or
// appends it, then trims the front, and Snapshot copies out what its caller's clock still covers.
// Each method holds Lock throughout, so a reader never sees a half-merged sample. Changes moves
// under that same lock, which keeps Version in step with the queue.
void CPresenceHistory::Add(const PresenceSample& sample) {
    std::lock_guard guard(Lock);
    ++Changes;
    // A merge leaves the stored Ms alone, so the window counts from the group's first report: 100,
    // 105 and 109 become one sample, 110 starts the next.
    if (!Samples.empty() && sample.Ms >= Samples.back().Ms &&
        sample.Ms - Samples.back().Ms < kMergeMs) {
        PresenceSample& last = Samples.back();
        last.State = static_cast<uint8_t>(last.State | sample.State);
        last.MovingDistance = sample.MovingDistance;
        last.MotionlessDistance = sample.MotionlessDistance;
        last.MovingEnergy = std::max(last.MovingEnergy, sample.MovingEnergy);
        last.MotionlessEnergy = std::max(last.MotionlessEnergy, sample.MotionlessEnergy);
        // Needs sample.Gates within kMaxGates. A basic report has 0 and leaves the gate maxima as
        // they are.
        for (int g = 0; g < sample.Gates; ++g) {
            last.MovingGates[g] = std::max(last.MovingGates[g], sample.MovingGates[g]);
            last.MotionlessGates[g] = std::max(last.MotionlessGates[g], sample.MotionlessGates[g]);
        }
        last.Gates = std::max(last.Gates, sample.Gates);
    } else {
        Samples.push_back(sample);
    }
    // Age is measured from the newest sample, not from a clock, so nothing expires while reports
    // pause; Snapshot makes its own cut at nowMs.
    while (!Samples.empty() && Samples.front().Ms < Samples.back().Ms - SpanMs) {
        Samples.pop_front();
    }
}

void CPresenceHistory::Clear() {
    std::lock_guard guard(Lock);
    Samples.clear();
    ++Changes;
}

uint64_t CPresenceHistory::Version() const {
    std::lock_guard guard(Lock);
    return Changes;
}

size_t CPresenceHistory::Size() const {
    std::lock_guard guard(Lock);
    return Samples.size();
}

std::vector<PresenceSample> CPresenceHistory::Snapshot(int64_t nowMs) const {
    std::lock_guard guard(Lock);
    const auto first = std::find_if(Samples.begin(), Samples.end(), [&](const PresenceSample& s) {
        return s.Ms >= nowMs - SpanMs;
    });
    return {first, Samples.end()};
}
