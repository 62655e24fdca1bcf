// SPDX-License-Identifier: MIT
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

// Narrow text. On Linux the "ANSI" code page is UTF-8.
class CBaseStringA {
public:
    CBaseStringA() = default;
    explicit CBaseStringA(const char* text) { Set(text, -1); }

    // length -1 takes the text up to its terminating zero. A null text empties the string.
    int Set(const char* text, int length);
    const char* GetString() const { return Text.c_str(); }
    int GetLength() const { return static_cast<int>(Text.size()); }
    int AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int AppendFormatV(const char* format, va_list args);
    void Empty() { Text.clear(); }
    const std::string& Str() const { return Text; }

private:
    std::string Text;
};

// UTF-8 to wide text. Returns false (and an empty result) when the bytes are not valid UTF-8.
bool AnsiToWide(std::string_view text, std::wstring& out);
// Lenient form: invalid sequences become U+FFFD.
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);
