// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Default curve colours as GDI values 0x00BBGGRR: five hue families of ten shades each. A chart
// gives wave i the entry [i % 5][(i / 5) % 10], so the first five waves get the five families'
// strongest colours (wave 0 red, wave 1 green, wave 2 blue, wave 3 yellow, wave 4 magenta).
inline constexpr int kColorTableRows = 5;
inline constexpr int kColorTableColumns = 10;

extern const uint32_t gCommonColorTable[kColorTableRows][kColorTableColumns];
