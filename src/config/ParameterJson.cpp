// SPDX-License-Identifier: MIT
#include "config/ParameterJson.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "config/RadarParameterCommands.h"

using ordered_json = nlohmann::ordered_json;

// Turns JSON text into parameter changes or a whole parameter set, and turns sets and write
// results back into JSON text. Parsing yields optional values, each held to its own range;
// ApplyParamChanges then merges them into a copy of a set and checks that they agree with each
// other. A profile runs both steps on a default set once no key is missing. The first refusal ends
// the work and fills a ParamJsonError, from which the string overloads take just the text. The
// assertion ties the accepted ranges to the gate limits that size the default arrays.
static_assert(kGateCountRange.High == RadarMaxGateCount &&
              kFarthestGateRange.High == RadarMaxGateIndex);

namespace {

// Writes only the first GateCount entries of each array, so both must hold at least that many;
// spare entries beyond the count stay out of the text. ordered_json keeps the keys in the order
// they are added here.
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
    // The parser stores non-negative integers as unsigned. The upper bound is compared unsigned
    // first, because a cast of 18446744073709551615 to int64_t would give -1 and could pass as
    // small.
    if (v.is_number_unsigned()) {
        return v.get<uint64_t>() <= static_cast<uint64_t>(std::max(hi, 0)) &&
               static_cast<int64_t>(v.get<uint64_t>()) >= lo;
    }
    // Negative integers end up here. A fraction, a string or a boolean is no integer to the
    // library, so 5.0 is refused as well.
    return v.is_number_integer() && v.get<int64_t>() >= lo && v.get<int64_t>() <= hi;
}

using Kind = ParamJsonError::Kind;

// Returns false so that a caller can record the reason and fail in one statement. Low, High and
// Count are not touched; callers that need them set them first.
bool Refuse(ParamJsonError& error, Kind kind, std::string text, std::string key = {}) {
    error.What = kind;
    error.Key = std::move(key);
    error.Text = std::move(text);
    return false;
}

bool RefuseRange(ParamJsonError& error, Kind kind, const char* key, ParamRange range,
                 const char* what) {
    error.Low = range.Low;
    error.High = range.High;
    return Refuse(error, kind,
                  std::string("\"") + key + "\" " + what + std::to_string(range.Low) + " to " +
                      std::to_string(range.High),
                  key);
}

// A missing key is no error and leaves out as it was, which is how a partial change is expressed.
// The presence test must come first, since operator[] on a const object requires the key to exist.
bool ReadInt(const ordered_json& j, const char* key, ParamRange range, std::optional<int>& out,
             ParamJsonError& error) {
    if (!j.contains(key)) {
        return true;
    }
    const auto& v = j[key];
    if (!IntegerIn(v, range.Low, range.High)) {
        return RefuseRange(error, Kind::NotInRange, key, range, "must be an integer from ");
    }
    out = v.get<int>();
    return true;
}

// Checks the entries but not their number: the gate count may come from the set being changed, so
// ApplyParamChanges compares the length.
bool ReadList(const ordered_json& j, const char* key, std::optional<std::vector<int>>& out,
              ParamJsonError& error) {
    if (!j.contains(key)) {
        return true;
    }
    const auto& v = j[key];
    if (!v.is_array()) {
        return Refuse(error, Kind::NotAList,
                      std::string("\"") + key + "\" must be a list of integers", key);
    }
    // Collected in a local list so that a bad entry leaves out without half a list.
    std::vector<int> list;
    for (const auto& e : v) {
        if (!IntegerIn(e, kSensitivityRange.Low, kSensitivityRange.High)) {
            return RefuseRange(error, Kind::EntryNotInRange, key, kSensitivityRange,
                               "entries must be integers from ");
        }
        list.push_back(e.get<int>());
    }
    out = std::move(list);
    return true;
}

}  // namespace

bool ParamsFromJsonText(const std::string& text, ParamChanges& changes, ParamJsonError& error) {
    // The parser takes a NUL for the end of the text and would accept what stands before it.
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        return Refuse(error, Kind::NotJson,
                      "not valid JSON: a NUL byte at offset " + std::to_string(nul));
    }
    ordered_json j;
    try {
        j = ordered_json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // parse_error, and out_of_range for a number beyond a double (1e400).
        return Refuse(error, Kind::NotJson, std::string("not valid JSON: ") + e.what());
    }
    // Without this test a bare [] would pass as a change of nothing, since it has no keys to
    // object to. An empty object does pass.
    if (!j.is_object()) {
        return Refuse(error, Kind::NotObject, "the parameter file must hold one JSON object");
    }
    for (const auto& item : j.items()) {
        static const char* known[] = {
            "gate_count",   "farthest_moving_gate", "farthest_motionless_gate",
            "no_one_delay", "moving_sensitivity",   "motionless_sensitivity"};
        // The readers below skip what they do not find, so a misspelt key would be silently
        // ignored if it were not refused here.
        if (std::find_if(std::begin(known), std::end(known),
                         [&](const char* k) { return item.key() == k; }) == std::end(known)) {
            return Refuse(error, Kind::UnknownKey, "unknown key \"" + item.key() + "\"",
                          item.key());
        }
    }
    // Stops at the first refusal. Keys read before it stay in changes, so after false the caller
    // should not use changes.
    return ReadInt(j, "gate_count", kGateCountRange, changes.GateCount, error) &&
           ReadInt(j, "farthest_moving_gate", kFarthestGateRange, changes.FarthestMovingGate,
                   error) &&
           ReadInt(j, "farthest_motionless_gate", kFarthestGateRange,
                   changes.FarthestMotionlessGate, error) &&
           ReadInt(j, "no_one_delay", kNoOneDelayRange, changes.NoOneDelay, error) &&
           ReadList(j, "moving_sensitivity", changes.MovingSensitivity, error) &&
           ReadList(j, "motionless_sensitivity", changes.MotionlessSensitivity, error);
}

bool ParamsFromJsonText(const std::string& text, ParamChanges& changes, std::string& error) {
    ParamJsonError why;
    const bool ok = ParamsFromJsonText(text, changes, why);
    if (!ok) {
        error = why.Text;
    }
    return ok;
}

// Expects values already held to their ranges by ParamsFromJsonText; only the fit between them is
// checked here. The gate count goes first because the list lengths and the farthest gates are
// measured against it.
bool ApplyParamChanges(const ParamChanges& c, RadarParameterSet& set, ParamJsonError& error) {
    RadarParameterSet next = set;
    if (c.GateCount) {
        next.GateCount = *c.GateCount;
    }
    const auto n = static_cast<size_t>(next.GateCount);
    // A new gate count takes fresh arrays, filled from what the module had and the defaults.
    auto resize = [&](std::vector<uint16_t>& v, const auto& defaults) {
        // At least 24 entries even for fewer gates. With 9 gates and 9 old entries, 0 to 8 are
        // copied and 9 to 23 come from the defaults; the index is capped at the last default for a
        // longer array.
        std::vector<uint16_t> fresh(std::max(n, static_cast<size_t>(RadarMaxGateCount)));
        for (size_t i = 0; i < fresh.size(); ++i) {
            fresh[i] = i < v.size() ? v[i] : defaults[std::min(i, defaults.size() - 1)];
        }
        v = std::move(fresh);
    };
    resize(next.MovingSensitivity, DefaultMovingSensitivity);
    resize(next.MotionlessSensitivity, DefaultMotionlessSensitivity);
    // Runs after resize, so v has room for n entries. Those from n on keep what resize put there.
    auto install = [&](const std::optional<std::vector<int>>& list, std::vector<uint16_t>& v,
                       const char* key) {
        if (!list) {
            return true;
        }
        if (list->size() != n) {
            error.Count = static_cast<int>(n);
            return Refuse(error, Kind::WrongEntryCount,
                          std::string("\"") + key + "\" must have " + std::to_string(n) +
                              " entries, one per gate",
                          key);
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
    // Tests the merged values, so lowering gate_count alone can fail: a set with farthest gate 23
    // refuses a count of 9, whose highest index is 8.
    if (next.FarthestMovingGate >= next.GateCount ||
        next.FarthestMotionlessGate >= next.GateCount) {
        error.Count = next.GateCount;
        return Refuse(
            error, Kind::FarthestGateHigh,
            "the farthest gates must be below gate_count (" + std::to_string(next.GateCount) + ")",
            "gate_count");
    }
    // The only write to the caller's set, reached after all checks have passed.
    set = std::move(next);
    return true;
}

bool ApplyParamChanges(const ParamChanges& changes, RadarParameterSet& set, std::string& error) {
    ParamJsonError why;
    const bool ok = ApplyParamChanges(changes, set, why);
    if (!ok) {
        error = why.Text;
    }
    return ok;
}

std::string ParamsToJsonText(const RadarParameterSet& set) {
    return ToJson(set).dump();
}

std::string WriteResultToJsonText(const RadarWriteResult& r) {
    // Indexed by the value of eRADAR_WRITE_STEP, so the names must follow the enum's order and a
    // new step needs its entry here.
    static const char* const steps[] = {"none", "check", "farthest_gates_and_delay",
                                        "gate_sensitivity"};
    ordered_json j;
    j["ok"] = r.Ok();
    j["failed_step"] = steps[static_cast<size_t>(r.FailedStep)];
    if (r.FailedStep == eRADAR_WRITE_STEP::GateSensitivity) {
        j["failed_gate"] = r.FailedGate;
    }
    if (r.Status != 0) {
        j["status"] = r.Status;
    }
    if (!r.Ok()) {
        j["reason"] = DescribeWriteResult(r);
    }
    if (r.Refusal) {
        ordered_json why;
        why["key"] = std::string(radar_protocol::LimitsOf(r.Refusal->Param).Key);
        // A gate of -1 marks a refused value that belongs to no single gate, and the key is left
        // out.
        if (r.Refusal->Gate >= 0) {
            why["gate"] = r.Refusal->Gate;
        }
        why["value"] = r.Refusal->Value;
        why["low"] = r.Refusal->Range.Low;
        why["high"] = r.Refusal->Range.High;
        j["refused"] = std::move(why);
    }
    // gates is a count, not an index: if gate 5 was not accepted, 5 gates (0 to 4) were written.
    j["reached"] = {{"farthest_gates_and_delay", r.ScalarsWritten}, {"gates", r.GatesWritten}};
    j["gate_count"] = r.GateCount;
    return j.dump();
}

bool ProfileFromJsonText(const std::string& text, RadarParameterSet& profile,
                         ParamJsonError& error) {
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
    // Reports the first absent key in the order of the table, even if several are missing.
    for (const auto& [present, key] : keys) {
        if (!present) {
            return Refuse(error, Kind::MissingKey,
                          std::string("not a parameter profile: \"") + key + "\" is missing", key);
        }
    }
    // Starts from the defaults, not from the caller's profile. As all keys are present, defaults
    // survive only in the array entries past the gate count, and profile is replaced only on
    // success.
    RadarParameterSet set;
    if (!ApplyParamChanges(changes, set, error)) {
        return false;
    }
    profile = std::move(set);
    return true;
}

bool ProfileFromJsonText(const std::string& text, RadarParameterSet& profile, std::string& error) {
    ParamJsonError why;
    const bool ok = ProfileFromJsonText(text, profile, why);
    if (!ok) {
        error = why.Text;
    }
    return ok;
}
