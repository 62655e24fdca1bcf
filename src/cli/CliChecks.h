// SPDX-License-Identifier: MIT
#pragma once

// Option checks whose refusals read as plain words ("-5 is not a whole number greater than 0")
// instead of a range whose upper end is the largest double, printed in full.

#include <cmath>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

namespace cli_checks {

// The option text as a number; whole asks for an integer.
inline bool ParseNumber(const std::string& text, bool whole, double& value) {
    if (text.empty()) {
        return false;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    if (whole) {
        const long long v = std::strtoll(begin, &end, 10);
        value = static_cast<double>(v);
    } else {
        value = std::strtod(begin, &end);
    }
    return errno == 0 && end == begin + text.size() && std::isfinite(value);
}

inline std::string NumberText(double v) {
    std::string text = std::to_string(v);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

// A number from low to high (either end may be open: -inf / +inf); strictLow refuses low itself.
inline CLI::Validator Number(bool whole, double low, double high, bool strictLow = false) {
    std::string kind = whole ? "a whole number" : "a number";
    std::string wanted;
    std::string brief;  // shown beside the option in --help
    if (std::isinf(high)) {
        wanted = strictLow ? kind + " greater than " + NumberText(low)
                           : kind + ", " + NumberText(low) + " or more";
        brief = low == 0 ? (strictLow ? "POSITIVE" : "NONNEGATIVE")
                         : (strictLow ? "> " : ">= ") + NumberText(low);
    } else {
        wanted = kind + " from " + NumberText(low) + " to " + NumberText(high);
        brief = "in [" + NumberText(low) + " - " + NumberText(high) + "]";
    }
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double v = 0;
            if (!ParseNumber(text, whole, v)) {
                return "\"" + text + "\" is not " + kind;
            }
            if (v < low || (strictLow && v == low) || v > high) {
                return text + " is not " + wanted;
            }
            return {};
        },
        brief);
}

inline CLI::Validator PositiveWhole() {
    return Number(true, 0, INFINITY, true);
}
inline CLI::Validator NonNegativeWhole() {
    return Number(true, 0, INFINITY);
}
inline CLI::Validator Positive() {
    return Number(false, 0, INFINITY, true);
}
inline CLI::Validator NonNegative() {
    return Number(false, 0, INFINITY);
}
inline CLI::Validator WholeBetween(int low, int high) {
    return Number(true, low, high);
}
inline CLI::Validator Between(double low, double high) {
    return Number(false, low, high);
}

}  // namespace cli_checks
