// SPDX-License-Identifier: MIT
#include "ParameterJson.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "RadarParameterCommands.h"

using ordered_json = nlohmann::ordered_json;

static_assert(kGateCountRange.High == RadarMaxGateCount &&
              kFarthestGateRange.High == RadarMaxGateIndex);

namespace {

ordered_json ToJson(const RadarParameterSet& set) {
    const auto n = static_cast<size_t>(set.GateCount);
    ordered_json j;
    j["gate_count"] = set.GateCount;
    j["farthest_moving_gate"] = set.FarthestMovingGate;
    j["farthest_motionless_gate"] = set.FarthestMotionlessGate;
    j["no_one_delay"] = set.NoOneDelay;
    j["moving_sensitivity"] =
        std::vector<int>(set.MovingSensitivity.begin(), set.MovingSensitivity.begin() + n);
    j["motionless_sensitivity"] =
        std::vector<int>(set.MotionlessSensitivity.begin(), set.MotionlessSensitivity.begin() + n);
    return j;
}

// An integer value from lo to hi; an unsigned value above the signed range is out of it too.
bool IntegerIn(const ordered_json& v, int lo, int hi) {
    if (v.is_number_unsigned()) {
        return v.get<uint64_t>() <= static_cast<uint64_t>(std::max(hi, 0)) &&
               static_cast<int64_t>(v.get<uint64_t>()) >= lo;
    }
    return v.is_number_integer() && v.get<int64_t>() >= lo && v.get<int64_t>() <= hi;
}

bool ReadInt(const ordered_json& j, const char* key, ParamRange range, std::optional<int>& out,
             std::string& error) {
    if (!j.contains(key)) {
        return true;
    }
    const auto& v = j[key];
    if (!IntegerIn(v, range.Low, range.High)) {
        error = std::string("\"") + key + "\" must be an integer from " +
                std::to_string(range.Low) + " to " + std::to_string(range.High);
        return false;
    }
    out = v.get<int>();
    return true;
}

bool ReadList(const ordered_json& j, const char* key, std::optional<std::vector<int>>& out,
              std::string& error) {
    if (!j.contains(key)) {
        return true;
    }
    const auto& v = j[key];
    if (!v.is_array()) {
        error = std::string("\"") + key + "\" must be a list of integers";
        return false;
    }
    std::vector<int> list;
    for (const auto& e : v) {
        if (!IntegerIn(e, kSensitivityRange.Low, kSensitivityRange.High)) {
            error = std::string("\"") + key + "\" entries must be integers from " +
                    std::to_string(kSensitivityRange.Low) + " to " +
                    std::to_string(kSensitivityRange.High);
            return false;
        }
        list.push_back(e.get<int>());
    }
    out = std::move(list);
    return true;
}

}  // namespace

bool ParamsFromJsonText(const std::string& text, ParamChanges& changes, std::string& error) {
    ordered_json j;
    try {
        j = ordered_json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // parse_error, and out_of_range for a number beyond a double (1e400).
        error = std::string("not valid JSON: ") + e.what();
        return false;
    }
    if (!j.is_object()) {
        error = "the parameter file must hold one JSON object";
        return false;
    }
    for (const auto& item : j.items()) {
        static const char* known[] = {
            "gate_count",   "farthest_moving_gate", "farthest_motionless_gate",
            "no_one_delay", "moving_sensitivity",   "motionless_sensitivity"};
        if (std::find_if(std::begin(known), std::end(known),
                         [&](const char* k) { return item.key() == k; }) == std::end(known)) {
            error = "unknown key \"" + item.key() + "\"";
            return false;
        }
    }
    return ReadInt(j, "gate_count", kGateCountRange, changes.GateCount, error) &&
           ReadInt(j, "farthest_moving_gate", kFarthestGateRange, changes.FarthestMovingGate,
                   error) &&
           ReadInt(j, "farthest_motionless_gate", kFarthestGateRange,
                   changes.FarthestMotionlessGate, error) &&
           ReadInt(j, "no_one_delay", kNoOneDelayRange, changes.NoOneDelay, error) &&
           ReadList(j, "moving_sensitivity", changes.MovingSensitivity, error) &&
           ReadList(j, "motionless_sensitivity", changes.MotionlessSensitivity, error);
}

bool ApplyParamChanges(const ParamChanges& c, RadarParameterSet& set, std::string& error) {
    RadarParameterSet next = set;
    if (c.GateCount) {
        next.GateCount = *c.GateCount;
    }
    const auto n = static_cast<size_t>(next.GateCount);
    // A new gate count takes fresh arrays, filled from what the module had and the defaults.
    auto resize = [&](std::vector<uint16_t>& v, const auto& defaults) {
        std::vector<uint16_t> fresh(std::max(n, static_cast<size_t>(RadarMaxGateCount)));
        for (size_t i = 0; i < fresh.size(); ++i) {
            fresh[i] = i < v.size() ? v[i] : defaults[std::min(i, defaults.size() - 1)];
        }
        v = std::move(fresh);
    };
    resize(next.MovingSensitivity, DefaultMovingSensitivity);
    resize(next.MotionlessSensitivity, DefaultMotionlessSensitivity);
    auto install = [&](const std::optional<std::vector<int>>& list, std::vector<uint16_t>& v,
                       const char* key) {
        if (!list) {
            return true;
        }
        if (list->size() != n) {
            error = std::string("\"") + key + "\" must have " + std::to_string(n) +
                    " entries, one per gate";
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            v[i] = static_cast<uint16_t>((*list)[i]);
        }
        return true;
    };
    if (!install(c.MovingSensitivity, next.MovingSensitivity, "moving_sensitivity") ||
        !install(c.MotionlessSensitivity, next.MotionlessSensitivity, "motionless_sensitivity")) {
        return false;
    }
    if (c.FarthestMovingGate) {
        next.FarthestMovingGate = *c.FarthestMovingGate;
    }
    if (c.FarthestMotionlessGate) {
        next.FarthestMotionlessGate = *c.FarthestMotionlessGate;
    }
    if (c.NoOneDelay) {
        next.NoOneDelay = *c.NoOneDelay;
    }
    if (next.FarthestMovingGate >= next.GateCount ||
        next.FarthestMotionlessGate >= next.GateCount) {
        error =
            "the farthest gates must be below gate_count (" + std::to_string(next.GateCount) + ")";
        return false;
    }
    set = std::move(next);
    return true;
}

std::string ParamsToJsonText(const RadarParameterSet& set) {
    return ToJson(set).dump();
}

bool ProfileFromJsonText(const std::string& text, RadarParameterSet& profile, std::string& error) {
    ParamChanges changes;
    if (!ParamsFromJsonText(text, changes, error)) {
        return false;
    }
    const std::pair<bool, const char*> keys[] = {
        {changes.GateCount.has_value(), "gate_count"},
        {changes.FarthestMovingGate.has_value(), "farthest_moving_gate"},
        {changes.FarthestMotionlessGate.has_value(), "farthest_motionless_gate"},
        {changes.NoOneDelay.has_value(), "no_one_delay"},
        {changes.MovingSensitivity.has_value(), "moving_sensitivity"},
        {changes.MotionlessSensitivity.has_value(), "motionless_sensitivity"}};
    for (const auto& [present, key] : keys) {
        if (!present) {
            error = std::string("not a parameter profile: \"") + key + "\" is missing";
            return false;
        }
    }
    RadarParameterSet set;
    if (!ApplyParamChanges(changes, set, error)) {
        return false;
    }
    profile = std::move(set);
    return true;
}
