// SPDX-License-Identifier: MIT
// A configuration request as anyone on the broker may publish it: any bytes. It is read or
// refused, never thrown over, and its answer is always a JSON document that says which.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/SetRequest.h"
#include "config/RadarParameterCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    ParamChanges changes;
    std::string error;
    const bool parsed = ParseSetRequest(payload, changes, error);
    if (!parsed && error.empty()) {
        std::abort();
    }
    std::string answer;
    bool ok = false;
    if (parsed) {
        // The changes meet a module's set: they fit or are refused with a reason.
        RadarParameterSet set;
        ok = ApplyParamChanges(changes, set, error);
        if (!ok && error.empty()) {
            std::abort();
        }
        answer = SetResultDocument(ok, ok ? ParamsToJsonText(set) : error);
    } else {
        answer = SetResultDocument(false, error);
    }
    const auto doc = nlohmann::json::parse(answer, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.value("ok", !ok) != ok) {
        std::abort();
    }
    if (ok ? !doc["parameters"].is_object() : !doc["error"].is_string()) {
        std::abort();
    }
    return 0;
}
