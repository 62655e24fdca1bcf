// SPDX-License-Identifier: MIT
#include "platform/common/BaseString.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Holds narrow text and converts between UTF-8 and wide text. AppendFormat passes its arguments on
// to AppendFormatV, which does the formatting. Both AnsiToWide forms loop over DecodeUtf8, which
// moves the index forward even on an error, so the loops end; the strict form gives up at the
// first error, the lenient one puts in U+FFFD. WideToAnsi goes the other way through EncodeUtf8.
// One wchar_t holds one whole code point.
int CBaseStringA::Set(const char* text, int length) {
    if (text == nullptr) {
        Text.clear();
        return 1;
    }
    if (length < 0) {
        Text.assign(text);
    } else {
        // Stops at a zero byte or at length, whichever comes first: "abc" gives "ab" for 2 and
        // "abc" for 10.
        Text.assign(text, strnlen(text, static_cast<size_t>(length)));
    }
    return 1;
}

int CBaseStringA::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int rc = AppendFormatV(format, args);
    va_end(args);
    return rc;
}

int CBaseStringA::AppendFormatV(const char* format, va_list args) {
    if (format == nullptr) {
        return 0;
    }
    char small[256];
    va_list copy;
    // Formatting uses up a va_list, so the first try works on a copy and args stays fresh for the
    // second.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        return 0;
    }
    // The returned length leaves out the terminating zero: 255 characters fit in small, 256 need
    // the second pass with 257 bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        Text.append(small, static_cast<size_t>(n));
        return 1;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    Text.append(big.data(), static_cast<size_t>(n));
    return 1;
}

namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point or -1 for an invalid sequence.
long DecodeUtf8(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    unsigned long cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++i;
        return -1;
    }
    // The last byte needed sits at i + extra: a three-byte lead at 0 in a two-byte text gives 2 >=
    // 2 and is invalid.
    if (i + static_cast<size_t>(extra) >= text.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: C3
        // 41 gives one error and then "A".
        if ((c & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point for each count of extra bytes. A longer form than needed is refused:
    // C0 80 decodes to 0, below 0x80.
    static const unsigned long kMin[] = {0, 0x80, 0x800, 0x10000};
    i += static_cast<size_t>(extra) + 1;
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return -1;
    }
    return static_cast<long>(cp);
}

// Expects a code point already checked by the caller, as no range or surrogate test is made here.
// U+20AC gives E2 82 AC.
void EncodeUtf8(unsigned long cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

bool AnsiToWide(std::string_view text, std::wstring& out) {
    out.clear();
    // A code point takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const long cp = DecodeUtf8(text, i);
        if (cp < 0) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<wchar_t>(cp));
    }
    return true;
}

std::wstring AnsiToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const long cp = DecodeUtf8(text, i);
        out.push_back(cp < 0 ? L'\uFFFD' : static_cast<wchar_t>(cp));
    }
    return out;
}

std::string WideToAnsi(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto cp = static_cast<unsigned long>(wc);
        // Surrogates and values past the Unicode range have no valid UTF-8 form; replacing them
        // keeps the result readable by the strict AnsiToWide.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
        }
        EncodeUtf8(cp, out);
    }
    return out;
}
