// SPDX-License-Identifier: MIT
#include "bridge/SetRequest.h"

#include <nlohmann/json.hpp>

#include "platform/common/DisplayText.h"

// Turns a request payload into parameter changes and a result into its JSON answer. The size is
// tested first, so the UTF-8 check and the parser only see input of bounded length; the first
// failing step sets the error.
bool ParseSetRequest(std::string_view payload, ParamChanges& changes, std::string& error) {
    if (payload.size() > kMaxSetRequestBytes) {
        error = "the parameter document is larger than " + std::to_string(kMaxSetRequestBytes) +
                " bytes";
        return false;
    }
    if (!IsValidUtf8(payload)) {
        error = "the parameter document is not UTF-8 text";
        return false;
    }
    return ParamsFromJsonText(std::string(payload), changes, error);
}

std::string SetResultDocument(bool ok, const std::string& errorOrParameters,
                              const RadarWriteResult* written) {
    nlohmann::ordered_json j;
    j["ok"] = ok;
    if (ok) {
        // A discarded value has no JSON form, so parameter text that does not parse is answered as
        // null.
        auto parameters = nlohmann::ordered_json::parse(errorOrParameters, nullptr, false);
        j["parameters"] = parameters.is_discarded() ? nlohmann::ordered_json() : parameters;
    } else {
        j["error"] = errorOrParameters;
    }
    if (written != nullptr) {
        j["write"] = nlohmann::ordered_json::parse(WriteResultToJsonText(*written));
    }
    // Bytes that are not UTF-8 become U+FFFD instead of an exception.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
