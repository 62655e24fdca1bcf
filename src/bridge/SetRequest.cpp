// SPDX-License-Identifier: MIT
#include "bridge/SetRequest.h"

#include <nlohmann/json.hpp>

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        unsigned lo = 0x80;
        unsigned hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - i <= more) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

}  // namespace

bool ParseSetRequest(std::string_view payload, ParamChanges& changes, std::string& error) {
    if (payload.size() > kMaxSetRequestBytes) {
        error = "the parameter document is larger than " + std::to_string(kMaxSetRequestBytes) +
                " bytes";
        return false;
    }
    if (!IsUtf8(payload)) {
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
