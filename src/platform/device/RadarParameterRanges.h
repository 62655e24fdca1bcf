// SPDX-License-Identifier: MIT
#pragma once

// What the module can hold, per parameter: the one table every sender checks against before a
// value goes out (the window, kestro-cli, the bridge), so that nothing is wrapped or clamped on
// the way. The farthest gates are further limited by the module's own gate count once it is known.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/device/RadarProtocol.h"

namespace radar_protocol {

struct ParamRange {
    int Low;
    int High;
    constexpr bool Contains(int64_t value) const { return value >= Low && value <= High; }
    friend constexpr bool operator==(const ParamRange&, const ParamRange&) = default;
};

enum class RadarParam {
    GateCount,
    FarthestMovingGate,
    FarthestMotionlessGate,
    NoOneDelay,
    MovingSensitivity,
    MotionlessSensitivity,
};

struct RadarParamLimits {
    RadarParam Param;
    std::string_view Key;   // the parameter JSON's key
    std::string_view Unit;  // empty when the value has none
    ParamRange Range;
    bool PerGate;  // one value per gate (the sensitivities)
};

// The module stores a farthest gate and a sensitivity in one byte each and the no-one delay in
// 16 bits; a gate index beyond its last gate is refused.
inline constexpr std::array<RadarParamLimits, 6> ParameterTable{{
    {RadarParam::GateCount, "gate_count", "", {1, MaxGateCount}, false},
    {RadarParam::FarthestMovingGate, "farthest_moving_gate", "", {0, MaxGateIndex}, false},
    {RadarParam::FarthestMotionlessGate, "farthest_motionless_gate", "", {0, MaxGateIndex}, false},
    {RadarParam::NoOneDelay, "no_one_delay", "s", {0, 0xFFFF}, false},
    {RadarParam::MovingSensitivity, "moving_sensitivity", "", {0, 0xFF}, true},
    {RadarParam::MotionlessSensitivity, "motionless_sensitivity", "", {0, 0xFF}, true},
}};

constexpr const RadarParamLimits& LimitsOf(RadarParam param) {
    return ParameterTable[static_cast<size_t>(param)];
}
constexpr ParamRange RangeOf(RadarParam param) {
    return LimitsOf(param).Range;
}
constexpr std::optional<RadarParam> ParamByKey(std::string_view key) {
    for (const auto& row : ParameterTable) {
        if (row.Key == key) {
            return row.Param;
        }
    }
    return std::nullopt;
}

// The farthest gates a module of gateCount gates accepts: its gate indices. Without a known
// count (0), the protocol's limit.
constexpr ParamRange FarthestGateRange(int gateCount) {
    const ParamRange all = RangeOf(RadarParam::FarthestMovingGate);
    if (gateCount <= 0) {
        return all;
    }
    return {all.Low, std::clamp(gateCount - 1, all.Low, all.High)};
}

// The range of param for a module of gateCount gates (0: not known yet).
constexpr ParamRange RangeFor(RadarParam param, int gateCount) {
    if (param == RadarParam::FarthestMovingGate || param == RadarParam::FarthestMotionlessGate) {
        return FarthestGateRange(gateCount);
    }
    return RangeOf(param);
}

// The sensitivity list's editor keeps a lower limit of 1, as it always had.
inline constexpr ParamRange ListSensitivityRange{1, RangeOf(RadarParam::MovingSensitivity).High};

static_assert(
    [] {
        for (size_t i = 0; i < ParameterTable.size(); ++i) {
            if (static_cast<size_t>(ParameterTable[i].Param) != i) {
                return false;
            }
        }
        return true;
    }(),
    "the table is indexed by RadarParam");

}  // namespace radar_protocol
