// SPDX-License-Identifier: MIT
#include "analysis/EnergyTimeline.h"

#include <algorithm>

namespace {

// Takes the maximum gate by gate. A longer from first widens into with zeros, and a shorter one
// leaves the gates beyond it as they were, so reports with different gate counts can share a
// column.
void MaxInto(std::vector<uint8_t>& into, const std::vector<uint8_t>& from) {
    if (into.size() < from.size()) {
        into.resize(from.size());
    }
    for (size_t g = 0; g < from.size(); ++g) {
        into[g] = std::max(into[g], from[g]);
    }
}

void MaxInto(std::vector<uint8_t>& into, const std::vector<uint16_t>& from) {
    if (into.size() < from.size()) {
        into.resize(from.size());
    }
    for (size_t g = 0; g < from.size(); ++g) {
        // Clamped before narrowing: 300 becomes 255, where a plain cast would wrap it to 44.
        into[g] = std::max<uint8_t>(into[g], static_cast<uint8_t>(std::min<int>(from[g], 255)));
    }
}

void AddGates(std::vector<int>& into, const std::vector<int>& gates) {
    for (int g : gates) {
        if (std::find(into.begin(), into.end(), g) == into.end()) {
            into.push_back(g);
        }
    }
}

}  // namespace

CEnergyTimeline::CEnergyTimeline(size_t maxColumns) : MaxColumns(std::max<size_t>(maxColumns, 2)) {
    Cols.reserve(MaxColumns);
}

void CEnergyTimeline::Add(int state, const GateEnergies* gates, std::optional<int64_t> ms) {
    if (Cols.empty() || Cols.back().Reports >= PerColumn) {
        if (Cols.size() == MaxColumns) {
            Halve();
        }
        // Checked again because Halve may leave room in the last column. With three columns of one
        // report each, the fourth report finds them merged into two and one with PerColumn 2, and
        // joins the last. With four columns both merged ones are full, so a new column starts.
        if (Cols.empty() || Cols.back().Reports >= PerColumn) {
            TimelineColumn c;
            c.FirstReport = Total;
            Cols.push_back(std::move(c));
        }
    }
    TimelineColumn& c = Cols.back();
    ++c.Reports;
    ++Total;
    c.State |= state;
    if (ms) {
        if (!c.FirstMs) {
            c.FirstMs = ms;
        }
        c.LastMs = ms;
    }
    if (gates != nullptr) {
        MaxInto(c.Moving, gates->Moving);
        MaxInto(c.Motionless, gates->Motionless);
        GateCount = std::max({GateCount, static_cast<int>(gates->Moving.size()),
                              static_cast<int>(gates->Motionless.size())});
    }
}

// Marks the newest column, so call it straight after the Add of the report in question: a later
// Add may have opened another column. The onset counts even when both lists are empty.
void CEnergyTimeline::MarkOnset(const std::vector<int>& movingGates,
                                const std::vector<int>& motionlessGates) {
    if (Cols.empty()) {
        return;
    }
    TimelineColumn& c = Cols.back();
    ++c.Onsets;
    AddGates(c.OnsetGates, movingGates);
    AddGates(c.OnsetMotionlessGates, motionlessGates);
}

void CEnergyTimeline::Halve() {
    std::vector<TimelineColumn> merged;
    merged.reserve(MaxColumns);
    for (size_t i = 0; i < Cols.size(); i += 2) {
        TimelineColumn c = std::move(Cols[i]);
        // An odd column at the end has no partner and moves over alone, still below the new
        // PerColumn.
        if (i + 1 < Cols.size()) {
            TimelineColumn& d = Cols[i + 1];
            c.Reports += d.Reports;
            c.State |= d.State;
            if (!c.FirstMs) {
                c.FirstMs = d.FirstMs;
            }
            if (d.LastMs) {
                c.LastMs = d.LastMs;
            }
            MaxInto(c.Moving, d.Moving);
            MaxInto(c.Motionless, d.Motionless);
            c.Onsets += d.Onsets;
            AddGates(c.OnsetGates, d.OnsetGates);
            AddGates(c.OnsetMotionlessGates, d.OnsetMotionlessGates);
        }
        merged.push_back(std::move(c));
    }
    Cols = std::move(merged);
    PerColumn *= 2;
}
