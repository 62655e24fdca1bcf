// SPDX-License-Identifier: MIT
#include "session/ReportHistory.h"

#include <algorithm>

void CEnergyHistory::Add(int32_t movingEnergy, int32_t motionlessEnergy) {
    const size_t slot = static_cast<size_t>(Total % kSensibilityHistoryLength);
    Moving[slot] = static_cast<uint16_t>(movingEnergy);
    Motionless[slot] = static_cast<uint16_t>(motionlessEnergy);
    ++Total;
}

void CEnergyHistory::Clear() {
    Moving.fill(0);
    Motionless.fill(0);
    Total = 0;
}

// A scan of 50 values per report costs nothing next to decoding the frame. Unfilled slots hold 0,
// which never raises a maximum of unsigned values.
uint16_t CEnergyHistory::MaxMoving() const {
    return *std::max_element(Moving.begin(), Moving.end());
}

uint16_t CEnergyHistory::MaxMotionless() const {
    return *std::max_element(Motionless.begin(), Motionless.end());
}
