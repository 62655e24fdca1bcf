// SPDX-License-Identifier: MIT
#pragma once

// The "current target sensibility": the highest moving and motionless energy of the last 50
// reports, kept from every report's own values on the thread that decodes them, so the figures
// stay exact however many reports the display skips.

#include <array>
#include <cstdint>

inline constexpr int kSensibilityHistoryLength = 50;

class CEnergyHistory {
public:
    // Adds one report's energies (compared as unsigned 16-bit values, as the fields show them).
    void Add(int32_t movingEnergy, int32_t motionlessEnergy);
    void Clear();

    // Reports added since the last Clear.
    uint64_t Count() const { return Total; }
    // The maxima are the sensibility once 50 reports have been seen.
    bool Ready() const { return Total >= kSensibilityHistoryLength; }
    // Over the last min(Count, 50) reports; 0 before the first.
    uint16_t MaxMoving() const;
    uint16_t MaxMotionless() const;

private:
    std::array<uint16_t, kSensibilityHistoryLength> Moving{};
    std::array<uint16_t, kSensibilityHistoryLength> Motionless{};
    uint64_t Total = 0;
};
