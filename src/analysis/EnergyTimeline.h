// SPDX-License-Identifier: MIT
#pragma once

// A recording's per-gate energies over time in a bounded number of columns, for a heat map: each
// column keeps the highest energy of every gate over its reports, whether anyone was present and
// the onsets it holds. When the columns run out, neighbours merge and each column covers twice as
// many reports, so a day's recording takes no more memory than a minute's.

#include <cstdint>
#include <optional>
#include <vector>

#include "device/TargetReport.h"

struct TimelineColumn {
    uint64_t FirstReport = 0;
    uint64_t Reports = 0;
    std::optional<int64_t> FirstMs, LastMs;
    int State = 0;  // the states of its reports or-ed together
    std::vector<uint8_t> Moving, Motionless;
    std::vector<int> OnsetGates;  // gates that crossed at the onsets in the column (moving)
    std::vector<int> OnsetMotionlessGates;
    int Onsets = 0;
};

class CEnergyTimeline {
public:
    explicit CEnergyTimeline(size_t maxColumns = 1024);

    void Add(int state, const GateEnergies* gates, std::optional<int64_t> ms);
    // Marks the onset of the last report added, with the gates that crossed.
    void MarkOnset(const std::vector<int>& movingGates, const std::vector<int>& motionlessGates);

    const std::vector<TimelineColumn>& Columns() const { return Cols; }
    uint64_t Reports() const { return Total; }
    uint64_t ReportsPerColumn() const { return PerColumn; }
    int Gates() const { return GateCount; }

private:
    void Halve();

    size_t MaxColumns;
    uint64_t PerColumn = 1;
    uint64_t Total = 0;
    int GateCount = 0;
    std::vector<TimelineColumn> Cols;
};
