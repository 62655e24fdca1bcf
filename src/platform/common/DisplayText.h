// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// Text that came from outside the program (a port name or description announced by another
// process, a device's own product string) made safe to show on a terminal or in a widget: control
// characters (C0, DEL and the UTF-8 encoded C1 range) and bytes that are not valid UTF-8 become
// \xNN, a backslash becomes "\\". Valid printable UTF-8 passes unchanged, so ordinary names look
// as they are; escape sequences can no longer move a terminal's cursor, retitle its window or
// split one list entry into several lines.
std::string EscapeControlCharacters(std::string_view text);
// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
