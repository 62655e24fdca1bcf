// SPDX-License-Identifier: MIT
#include "platform/common/DigitalParse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/common/BaseString.h"

namespace {

// Turns decimal text into numbers, either one value of a chosen type or a separated list written
// into an integer array. The public functions make a bounded view of the text, trim it and hand it
// to one of three strict parsers for signed, unsigned and real numbers. Those parsers accept a
// text only when the C library conversion consumes it completely and the result lies in range.
// They hold no state of their own, but they clear and read errno.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Parses with strtoll and writes out only on success. The copy into a string supplies the
// terminating zero that a string_view lacks.
bool ParseSigned(std::string_view s, long long lo, long long hi, long long& out) {
    const std::string text(s);
    // strtoll would skip leading white space by itself; requiring a sign or digit first keeps that
    // decision with Trim.
    if (text.empty() || !(text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9'))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The end check refuses "12x", a lone "-" and text with an embedded zero byte; errno catches
    // values beyond long long, which strtoll would otherwise return clamped.
    if (errno != 0 || end != text.c_str() + text.size() || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

bool ParseUnsigned(std::string_view s, unsigned long long hi, unsigned long long& out) {
    const std::string text(s);
    if (text.empty() || !(text[0] == '+' || (text[0] >= '0' && text[0] <= '9'))) {
        return false;  // strtoull would silently wrap a negative number
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v > hi) {
        return false;
    }
    out = v;
    return true;
}

bool ParseReal(std::string_view s, bool single, double& out) {
    const std::string text(s);
    if (text.empty()) {
        return false;
    }
    // Decimal only: no hexadecimal, infinity or NaN spellings.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            return false;
        }
    }
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) {
        return false;
    }
    // A double holds values that a float cannot: 1e39 passes the checks above but is refused here
    // when the target is a float.
    if (single && std::fabs(v) > std::numeric_limits<float>::max()) {
        return false;
    }
    out = v;
    return true;
}

// Trims, parses into the widest type of the same kind, then narrows. The range check comes before
// the cast, so "2147483648" as INT32 stores 0 and fails instead of wrapping to a negative number.
bool ParseAs(std::string_view s, void* value, eDIGITAL_VALUE_TYPE type) {
    s = Trim(s);
    switch (type) {
        case DIGITAL_TYPE_INT32: {
            long long v = 0;
            const bool ok = ParseSigned(s, INT32_MIN, INT32_MAX, v);
            *static_cast<int32_t*>(value) = ok ? static_cast<int32_t>(v) : 0;
            return ok;
        }
        case DIGITAL_TYPE_UINT32: {
            unsigned long long v = 0;
            const bool ok = ParseUnsigned(s, UINT32_MAX, v);
            *static_cast<uint32_t*>(value) = ok ? static_cast<uint32_t>(v) : 0;
            return ok;
        }
        case DIGITAL_TYPE_INT64: {
            long long v = 0;
            const bool ok = ParseSigned(s, INT64_MIN, INT64_MAX, v);
            *static_cast<int64_t*>(value) = ok ? v : 0;
            return ok;
        }
        case DIGITAL_TYPE_UINT64: {
            unsigned long long v = 0;
            const bool ok = ParseUnsigned(s, UINT64_MAX, v);
            *static_cast<uint64_t*>(value) = ok ? v : 0;
            return ok;
        }
        case DIGITAL_TYPE_FLOAT: {
            double v = 0;
            const bool ok = ParseReal(s, true, v);
            *static_cast<float*>(value) = ok ? static_cast<float>(v) : 0.0f;
            return ok;
        }
        case DIGITAL_TYPE_DOUBLE: {
            double v = 0;
            const bool ok = ParseReal(s, false, v);
            *static_cast<double*>(value) = ok ? v : 0.0;
            return ok;
        }
    }
    // A type outside the enum leaves value untouched, because its width is unknown.
    return false;
}

// strnlen stops at an earlier terminating zero, so length is an upper limit and not a promise.
// Null text becomes an empty view, which the parsers refuse.
std::string_view View(const char* text, int length) {
    if (text == nullptr) {
        return {};
    }
    return length < 0 ? std::string_view(text)
                      : std::string_view(text, strnlen(text, static_cast<size_t>(length)));
}

}  // namespace

int DigtalStringToValue(const char* text, int length, void* value, eDIGITAL_VALUE_TYPE type) {
    if (value == nullptr) {
        return 0;
    }
    return ParseAs(View(text, length), value, type) ? 1 : 0;
}

int DigtalStringToValue(const wchar_t* text, int length, void* value, eDIGITAL_VALUE_TYPE type) {
    if (value == nullptr) {
        return 0;
    }
    std::wstring_view w;
    if (text != nullptr) {
        w = length < 0 ? std::wstring_view(text)
                       : std::wstring_view(text, wcsnlen(text, static_cast<size_t>(length)));
    }
    // Wide text is narrowed first so that both overloads follow the same parsing rules.
    const std::string narrow = WideToAnsi(w);
    return ParseAs(narrow, value, type) ? 1 : 0;
}

int ParseDigitalArrayValue(const char* text, int length, const char* separators, int elementSize,
                           int isSigned, int /*reserved*/, void* array, int count) {
    if (array == nullptr || count <= 0 || text == nullptr) {
        return 0;
    }
    if (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8) {
        return 0;
    }
    const std::string_view all = View(text, length);
    const std::string_view seps = separators && separators[0] ? separators : ",;";
    const int bits = elementSize * 8;
    int set = 0;
    size_t start = 0;
    // The index advances for skipped fields too, which keeps positions aligned: "1,,3" sets
    // entries 0 and 2, leaves entry 1 alone and returns 2. After the last field start is one past
    // the size, which ends the loop.
    for (int index = 0; index < count && start <= all.size(); ++index) {
        size_t end = all.find_first_of(seps, start);
        if (end == std::string_view::npos) {
            end = all.size();
        }
        const std::string_view field = Trim(all.substr(start, end - start));
        start = end + 1;
        if (field.empty()) {
            continue;
        }
        auto* bytes = static_cast<unsigned char*>(array) + static_cast<size_t>(index) * elementSize;
        if (isSigned) {
            // 64 bits are handled apart because the shifts would overflow. For one byte the signed
            // range works out as -128..127 and the unsigned one below as 0..255.
            const long long hi = bits == 64 ? INT64_MAX : (1LL << (bits - 1)) - 1;
            const long long lo = bits == 64 ? INT64_MIN : -(1LL << (bits - 1));
            long long v = 0;
            if (!ParseSigned(field, lo, hi, v)) {
                continue;
            }
            std::memcpy(bytes, &v, static_cast<size_t>(elementSize));  // little-endian low bytes
        } else {
            const unsigned long long hi = bits == 64 ? UINT64_MAX : (1ULL << bits) - 1;
            unsigned long long v = 0;
            if (!ParseUnsigned(field, hi, v)) {
                continue;
            }
            // Copying bytes puts no alignment demand on the array. It takes the low bytes only on
            // a little-endian machine, as in the signed branch.
            std::memcpy(bytes, &v, static_cast<size_t>(elementSize));
        }
        ++set;
    }
    return set;
}
