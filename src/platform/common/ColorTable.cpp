// SPDX-License-Identifier: MIT
#include "platform/common/ColorTable.h"

namespace {

// Builds a constant table of chart colours, packing each entry at compile time with red in the low
// byte, then green, then blue. Rgb(255, 128, 0) gives 0x000080FF. Components must stay within
// 0..255, because nothing masks them.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r | (g << 8) | (b << 16);
}

}  // namespace

// Row and column order decide which wave gets which colour: wave 7 reads [7 % 5][7 / 5], that is
// [2][1], Rgb(0, 128, 255).
const uint32_t gCommonColorTable[kColorTableRows][kColorTableColumns] = {
    // reds and oranges
    {Rgb(255, 0, 0), Rgb(255, 128, 0), Rgb(255, 128, 128), Rgb(160, 0, 0), Rgb(255, 64, 64),
     Rgb(192, 64, 0), Rgb(255, 160, 0), Rgb(128, 0, 0), Rgb(255, 96, 160), Rgb(224, 32, 96)},
    // greens
    {Rgb(0, 255, 0), Rgb(128, 255, 0), Rgb(128, 255, 128), Rgb(0, 160, 0), Rgb(64, 255, 64),
     Rgb(0, 192, 64), Rgb(160, 255, 0), Rgb(0, 128, 0), Rgb(96, 255, 160), Rgb(32, 224, 96)},
    // blues
    {Rgb(0, 0, 255), Rgb(0, 128, 255), Rgb(128, 128, 255), Rgb(0, 0, 160), Rgb(64, 64, 255),
     Rgb(0, 64, 192), Rgb(0, 160, 255), Rgb(0, 0, 128), Rgb(160, 96, 255), Rgb(96, 32, 224)},
    // yellows
    {Rgb(255, 255, 0), Rgb(255, 224, 128), Rgb(192, 192, 0), Rgb(255, 255, 128), Rgb(224, 192, 64),
     Rgb(128, 128, 0), Rgb(255, 240, 64), Rgb(160, 160, 32), Rgb(255, 200, 0), Rgb(200, 200, 120)},
    // magentas and cyans
    {Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 128, 255), Rgb(128, 255, 255), Rgb(160, 0, 160),
     Rgb(0, 160, 160), Rgb(255, 64, 192), Rgb(64, 192, 255), Rgb(192, 128, 192),
     Rgb(128, 192, 192)},
};
