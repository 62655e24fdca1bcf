// SPDX-License-Identifier: MIT
#pragma once

// The parameter JSON shared by kestro-cli and the window's profiles: one object with the keys
// gate_count, farthest_moving_gate, farthest_motionless_gate, no_one_delay, moving_sensitivity and
// motionless_sensitivity (one value per gate).

#include <optional>
#include <string>
#include <vector>

#include "platform/device/RadarParameterRanges.h"

struct RadarParameterSet;
struct RadarWriteResult;

// What each key takes, from the module's table; kestro-cli's field options check the same ranges.
using radar_protocol::ParamRange;
using radar_protocol::RadarParam;
inline constexpr ParamRange kGateCountRange = radar_protocol::RangeOf(RadarParam::GateCount);
inline constexpr ParamRange kFarthestGateRange =
    radar_protocol::RangeOf(RadarParam::FarthestMovingGate);
inline constexpr ParamRange kNoOneDelayRange = radar_protocol::RangeOf(RadarParam::NoOneDelay);
inline constexpr ParamRange kSensitivityRange =
    radar_protocol::RangeOf(RadarParam::MovingSensitivity);

// Parameter values a user asked to change; the others keep the module's values.
struct ParamChanges {
    std::optional<int> GateCount;
    std::optional<int> FarthestMovingGate;
    std::optional<int> FarthestMotionlessGate;
    std::optional<int> NoOneDelay;
    std::optional<std::vector<int>> MovingSensitivity;
    std::optional<std::vector<int>> MotionlessSensitivity;
};

// Why a parameter text was refused, as data for a window that words it in its own language, and
// in English (Text) as kestro-cli prints it.
struct ParamJsonError {
    enum class Kind {
        None,
        NotJson,
        NotObject,
        UnknownKey,        // Key: as the file spells it
        MissingKey,        // Key
        NotInRange,        // Key must be an integer from Low to High
        NotAList,          // Key must be a list of integers
        EntryNotInRange,   // Key's entries must be integers from Low to High
        WrongEntryCount,   // Key must have Count entries
        FarthestGateHigh,  // the farthest gates must be below the gate count (Count); Key: its key
    };
    Kind What = Kind::None;
    std::string Key;
    int Low = 0;
    int High = 0;
    int Count = 0;
    std::string Text;
};

// Reads the keys of the parameter JSON into changes (given keys override). Any text gives true or
// false with the reason; nothing is thrown.
bool ParamsFromJsonText(const std::string& text, ParamChanges& changes, ParamJsonError& error);
bool ParamsFromJsonText(const std::string& text, ParamChanges& changes, std::string& error);
// Applies changes to set, checking that they fit together; set is untouched on failure.
bool ApplyParamChanges(const ParamChanges& changes, RadarParameterSet& set, ParamJsonError& error);
bool ApplyParamChanges(const ParamChanges& changes, RadarParameterSet& set, std::string& error);
std::string ParamsToJsonText(const RadarParameterSet& set);
// How far a parameter write got, as one JSON object for machines (the bridge publishes it):
// {"ok":false,"failed_step":"gate_sensitivity","failed_gate":5,"status":1,"reason":"…",
//  "reached":{"farthest_gates_and_delay":true,"gates":5},"gate_count":9}; a refused value adds
// "refused":{"key":…,"gate":…,"value":…,"low":…,"high":…}.
std::string WriteResultToJsonText(const RadarWriteResult& result);

// A parameter profile: a parameter JSON object with every key, read into a whole set (both arrays
// at least 24 entries, as the window keeps them). False with the reason for a file that is not
// JSON, not one of ours (an unknown or a missing key), or whose values do not fit together.
bool ProfileFromJsonText(const std::string& text, RadarParameterSet& profile,
                         ParamJsonError& error);
bool ProfileFromJsonText(const std::string& text, RadarParameterSet& profile, std::string& error);
