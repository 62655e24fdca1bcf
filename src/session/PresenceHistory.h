// SPDX-License-Identifier: MIT
#pragma once

// The last minutes of reports for the history strip chart: time, state, both distances and
// energies. Bounded in time and in memory whatever the report rate.

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct PresenceSample {
    int64_t Ms = 0;     // arrival, on a steady millisecond clock
    uint8_t State = 0;  // 0 none, 1 moving, 2 motionless, 3 both; others kept as they came
    uint16_t MovingDistance = 0;  // centimetres
    uint16_t MovingEnergy = 0;
    uint16_t MotionlessDistance = 0;
    uint16_t MotionlessEnergy = 0;
    // Per-gate energies of an engineering report (the highest of merged ones); Gates is 0 for
    // a basic report. Fixed arrays, so a flood of reports does not allocate.
    static constexpr int kMaxGates = 24;
    uint8_t Gates = 0;
    std::array<uint8_t, kMaxGates> MovingGates{};
    std::array<uint8_t, kMaxGates> MotionlessGates{};
};

// A report that starts a presence: its state leaves 0.
inline bool IsOnset(const PresenceSample& sample, const PresenceSample* previous) {
    return sample.State != 0 && (previous == nullptr || previous->State == 0);
}

// Written by the session's reader thread, read by the GUI thread as snapshots; the version tells a
// reader whether anything changed since its last look.
class CPresenceHistory {
public:
    static constexpr int64_t kDefaultSpanMs = 5 * 60 * 1000;
    // Reports closer than this to the previous sample are merged into it, so a flood of reports
    // holds at most span / merge samples (30 000 for five minutes).
    static constexpr int64_t kMergeMs = 10;

    explicit CPresenceHistory(int64_t spanMs = kDefaultSpanMs) : SpanMs(spanMs) {}

    // A merged sample keeps the newest distances, the highest energies and every state bit seen.
    void Add(const PresenceSample& sample);
    void Clear();
    // The samples of the span that ends at nowMs, oldest first.
    std::vector<PresenceSample> Snapshot(int64_t nowMs) const;
    int64_t Span() const { return SpanMs; }
    size_t Size() const;
    // Goes up with every Add and Clear.
    uint64_t Version() const;

private:
    const int64_t SpanMs;
    mutable std::mutex Lock;
    std::deque<PresenceSample> Samples;
    uint64_t Changes = 0;
};
