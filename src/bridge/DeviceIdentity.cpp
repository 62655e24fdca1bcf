// SPDX-License-Identifier: MIT
#include "bridge/DeviceIdentity.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace {

// U+00C0..U+017F without their accents; "_" where the character is not a letter.
// clang-format off
constexpr std::array<const char*, 192> kLatin1 = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O", "_", "O", "U", "U", "U", "U", "Y", "TH", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "_", "o", "u", "u", "u", "u", "y", "th", "y",
    // U+0100..U+017F
    "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",
    "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",
    "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",
    "l", "L", "l", "N", "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",
    "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",
    "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",
};
// clang-format on

// The code point starting at text[i] and its length; 0 bytes for invalid UTF-8.
char32_t DecodeUtf8(const std::string& text, size_t i, size_t& length) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length. A stray continuation byte (10xxxxxx)
    // matches no case and gets 0.
    const size_t n = b < 0x80           ? 1
                     : (b >> 5) == 0x6  ? 2
                     : (b >> 4) == 0xE  ? 3
                     : (b >> 3) == 0x1E ? 4
                                        : 0;
    // Stays 0 on every early return, which is how the caller tells a failure from a decoded
    // U+0000.
    length = 0;
    if (n == 0 || i + n > text.size()) {
        return 0;
    }
    // The mask strips the length bits from the lead byte. For "ü" (C3 BC) n is 2, so C3 & 1F = 3,
    // and the loop makes (3 << 6) | 3C = FC.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are not characters.
    static constexpr char32_t kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLowest is indexed by length: C0 AF would decode to 2F, below the 0x80 a two-byte form must
    // reach, and is refused.
    if (c < kLowest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    length = n;
    return c;
}

}  // namespace

std::string DiscoverySlug(const std::string& text) {
    std::string slug;
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const char32_t c = DecodeUtf8(text, i, length);
        // Only one byte is skipped, so decoding resumes at the next one; a cut-off E2 82 therefore
        // gives two underscores.
        if (length == 0) {
            slug.push_back('_');
            ++i;
            continue;
        }
        i += length;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (plain) {
            slug.push_back(static_cast<char>(c));
        } else if (c >= 0xC0 && c <= 0x17F) {
            // The range check above keeps the index within the table's 192 entries: "ü" is FC - C0
            // = 60, which holds "u".
            slug += kLatin1[c - 0xC0];
        } else if (c >= 0x80) {
            // The longest result is "u10ffff", seven characters and the terminator, so 16 bytes
            // are enough.
            char hex[16];
            std::snprintf(hex, sizeof hex, "u%x", static_cast<unsigned>(c));
            slug += hex;
        } else {
            // Remaining ASCII, such as spaces, dots and slashes, all becomes '_', so different
            // texts can share a slug: "a b" and "a.b" both give "a_b".
            slug.push_back('_');
        }
    }
    return slug;
}

DeviceIdentity DeviceIdentityFor(const std::string& stableName, const std::string& name) {
    if (!stableName.empty()) {
        // A path ending in a slash has an empty filename and falls through to the bridge's name.
        const std::string last = std::filesystem::path(stableName).filename().string();
        if (!last.empty()) {
            return {"kestro_" + DiscoverySlug(last), "the adapter " + last};
        }
    }
    // Here the id follows the name, so renaming the bridge gives a different id.
    return {"kestro_" + DiscoverySlug(name), "the name " + name};
}
