// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/RadarParameterCommands.h"

// Checks the in-memory parameter set and the readers that turn typed text into numbers. A new set
// and a reset one must carry the same default sensitivities, whatever the set held before. The two
// text readers differ in how they treat bad input: one falls back to 0, the other returns no
// value, so a caller can tell a typed 0 from an error.
TEST(RadarParameterSet, StartsWithTheDefaultTables) {
    const RadarParameterSet set;
    EXPECT_EQ(set.GateCount, 24);
    EXPECT_EQ(set.MovingSensitivity, std::vector<uint16_t>(24, 20));
    EXPECT_EQ(set.MotionlessSensitivity, std::vector<uint16_t>(24, 40));
}

TEST(RadarParameterSet, ResetReplacesArraysOfAnyLength) {
    RadarParameterSet set;
    set.GateCount = 9;
    // One list longer than 24 and one shorter, so the reset has to both cut and extend.
    set.MovingSensitivity.assign(31, 1);
    set.MotionlessSensitivity.assign(9, 2);
    set.FarthestMovingGate = 3;
    set.NoOneDelay = 100;

    const RadarScalarFields fields = ResetRadarParameters(set);

    // With 24 gates the last index is 23, which becomes both farthest gates; the delay returns to
    // 5.
    EXPECT_EQ(fields, (RadarScalarFields{23, 23, 5}));
    EXPECT_EQ(GetScalarFields(set), fields);
    EXPECT_EQ(set.GateCount, 24);
    EXPECT_EQ(set.MovingSensitivity, std::vector<uint16_t>(24, 20));
    EXPECT_EQ(set.MotionlessSensitivity, std::vector<uint16_t>(24, 40));

    // For a module of fewer gates, its own last gate; the arrays stay 24 long as the window
    // keeps them.
    EXPECT_EQ(ResetRadarParameters(set, 9), (RadarScalarFields{8, 8, 5}));
    EXPECT_EQ(set.GateCount, 9);
    EXPECT_EQ(set.MovingSensitivity, std::vector<uint16_t>(24, 20));
    // The smallest module: its last gate is gate 0.
    EXPECT_EQ(ResetRadarParameters(set, 1), (RadarScalarFields{0, 0, 5}));
}

// Spaces around the number and a leading plus are accepted, but trailing letters or a fraction
// make the whole text 0. So does 2147483648, one above the largest int. The lowest int is written
// as a subtraction because its digits without the sign do not fit an int literal.
TEST(ScalarFieldFromText, ReadsSignedIntegersAndZeroOtherwise) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"23", 23},        {" -7 ", -7},
        {"+5", 5},         {"abc", 0},
        {"12abc", 0},      {"", 0},
        {"3.5", 0},        {"2147483647", 2147483647},
        {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ScalarFieldFromText(std::string_view(c.text)), c.expected);
        // Widening character by character is enough here, as the texts are plain ASCII.
        const std::wstring wide(c.text, c.text + std::string(c.text).size());
        EXPECT_EQ(ScalarFieldFromText(std::wstring_view(wide)), c.expected);
    }
    // A view into a longer text reads only its own characters.
    EXPECT_EQ(ScalarFieldFromText(std::string_view("42x").substr(0, 2)), 42);
}

TEST(ParameterFromText, TakesOnlyWholeNumbersWithinTheRange) {
    const radar_protocol::ParamRange byte{0, 255};
    const struct {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        {"0", 0},      {"255", 255},
        {" 7 ", 7},    {"+12", 12},
        {"256", {}},   {"-1", {}},
        {"99999", {}}, {"abc", {}},
        {"", {}},      {"  ", {}},
        {"12abc", {}}, {"3.5", {}},
        {"1 2", {}},   {"99999999999999999999", {}},
        {"+-1", {}},
    };
    // Both ends of the range, 0 and 255, are accepted; 256 and -1 are the nearest values outside
    // it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParameterFromText(c.text, byte), c.expected);
    }
    EXPECT_EQ(ParameterFromText("65535", {0, 65535}), 65535);
    // Nine gates have the indices 0 to 8, so 9 is refused as a farthest gate.
    EXPECT_EQ(ParameterFromText("9", radar_protocol::FarthestGateRange(9)), std::nullopt);
}
