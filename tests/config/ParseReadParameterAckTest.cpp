// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "config/RadarParameterCommands.h"

namespace {

// A read answer's body after the status word: 0xAA, highest gate index, the two farthest gates,
// the sensitivities, the delay.
std::vector<unsigned char> AnswerBody(int highestGate, int farMoving, int farMotionless,
                                      int delay) {
    // The count byte holds the highest index, not the number of gates, so the loops below include
    // it. A body for highest gate h is 8 + 2h bytes long: 24 bytes for h = 8.
    std::vector<unsigned char> body{0xAA, static_cast<unsigned char>(highestGate),
                                    static_cast<unsigned char>(farMoving),
                                    static_cast<unsigned char>(farMotionless)};
    // The values rise by one per gate, so a shifted or shortened list shows at its ends. Above
    // gate 245 the cast wraps round: gate 246 gets 0.
    for (int i = 0; i <= highestGate; ++i) {
        body.push_back(static_cast<unsigned char>(10 + i));  // moving
    }
    // The remainder keeps the values between 200 and 249, within one byte and apart from the
    // moving values of a small module.
    for (int i = 0; i <= highestGate; ++i) {
        body.push_back(static_cast<unsigned char>(200 + i % 50));  // motionless
    }
    // Low byte first: a delay of 0x0105 is sent as 05 01.
    body.push_back(static_cast<unsigned char>(delay & 0xFF));
    body.push_back(static_cast<unsigned char>(delay >> 8));
    return body;
}

// The body is taken by value, so the status word can be put in front without changing the caller's
// bytes. It is low byte first too: 0x1234 becomes 34 12.
std::vector<unsigned char> WithStatus(uint16_t status, std::vector<unsigned char> body) {
    body.insert(body.begin(), {static_cast<unsigned char>(status & 0xFF),
                               static_cast<unsigned char>(status >> 8)});
    return body;
}

// The parser takes its target as an integer context, so the address of the result is passed in
// that form. The result must outlive the call.
uint16_t Parse(eRADAR_PROTOCOL_VERSION version, const std::vector<unsigned char>& bytes,
               RadarReadParameterResult& result) {
    return ParseReadParameterAck(version, bytes.data(), static_cast<int>(bytes.size()),
                                 reinterpret_cast<uintptr_t>(&result));
}

}  // namespace

TEST(ParseReadParameterAck, ParsesBothLayouts) {
    struct Case {
        const char* name;
        eRADAR_PROTOCOL_VERSION version;
        std::vector<unsigned char> bytes;
    };
    // Both rows use the same body and expect the same result; the two status bytes in front are
    // the sole difference between the layouts.
    const Case cases[] = {
        {"version 0, no status word", RADAR_PROTOCOL_VERSION_0, AnswerBody(8, 7, 6, 0x0105)},
        {"version 1, status 0", RADAR_PROTOCOL_VERSION_1,
         WithStatus(0, AnswerBody(8, 7, 6, 0x0105))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RadarReadParameterResult result{};
        ASSERT_EQ(Parse(c.version, c.bytes, result), 0);
        EXPECT_EQ(result.GateCount, 9);
        EXPECT_EQ(result.FarthestMovingGate, 7);
        EXPECT_EQ(result.FarthestMotionlessGate, 6);
        // The two delay bytes differ, so reading them in the wrong order would give 0x0501.
        EXPECT_EQ(result.NoOneDelay, 0x0105);
        ASSERT_EQ(result.MovingSensitivity.size(), 9u);
        ASSERT_EQ(result.MotionlessSensitivity.size(), 9u);
        EXPECT_EQ(result.MovingSensitivity.front(), 10);
        EXPECT_EQ(result.MovingSensitivity.back(), 18);
        // The motionless list must start right after the ninth moving entry; starting one entry
        // early would give 18 here.
        EXPECT_EQ(result.MotionlessSensitivity.front(), 200);
        EXPECT_EQ(result.MotionlessSensitivity.back(), 208);
    }
}

TEST(ParseReadParameterAck, RejectsMalformedAndPassesStatusThrough) {
    // The highest gate index fixes the exact length. With the status word, nine gates need 2 + 24
    // = 26 bytes, so these two answers have 27 and 25.
    std::vector<unsigned char> longer = WithStatus(0, AnswerBody(8, 7, 6, 5));
    longer.push_back(0);
    std::vector<unsigned char> shorter = WithStatus(0, AnswerBody(8, 7, 6, 5));
    shorter.pop_back();
    // Four gates without a status word need 14 bytes; this answer has 15.
    std::vector<unsigned char> v0Longer = AnswerBody(3, 2, 2, 5);
    v0Longer.push_back(0);

    struct Case {
        const char* name;
        eRADAR_PROTOCOL_VERSION version;
        std::vector<unsigned char> bytes;
        uint16_t expected;
    };
    const Case cases[] = {
        {"empty", RADAR_PROTOCOL_VERSION_1, {}, RADAR_ACK_FORMAT_ERROR},
        {"one byte", RADAR_PROTOCOL_VERSION_0, {0xAA}, RADAR_ACK_FORMAT_ERROR},
        {"status only", RADAR_PROTOCOL_VERSION_1, {0, 0}, RADAR_ACK_FORMAT_ERROR},
        {"shorter than off + 6",
         RADAR_PROTOCOL_VERSION_1,
         {0, 0, 0xAA, 0, 0, 0, 0},
         RADAR_ACK_FORMAT_ERROR},
        {"version 0 shorter than 6",
         RADAR_PROTOCOL_VERSION_0,
         {0xAA, 0, 0, 0, 0},
         RADAR_ACK_FORMAT_ERROR},
        {"one byte too long", RADAR_PROTOCOL_VERSION_1, longer, RADAR_ACK_FORMAT_ERROR},
        {"one byte too short", RADAR_PROTOCOL_VERSION_1, shorter, RADAR_ACK_FORMAT_ERROR},
        {"version 0 one byte too long", RADAR_PROTOCOL_VERSION_0, v0Longer, RADAR_ACK_FORMAT_ERROR},
        // Read under version 0, a status-word answer is two bytes too long.
        {"status word under version 0", RADAR_PROTOCOL_VERSION_0,
         WithStatus(0, AnswerBody(8, 7, 6, 5)), RADAR_ACK_FORMAT_ERROR},
        {"refused, status 1", RADAR_PROTOCOL_VERSION_1, WithStatus(1, AnswerBody(8, 7, 6, 5)), 1},
        // A refusal is returned before any length check.
        {"refused, status only", RADAR_PROTOCOL_VERSION_1, {0x34, 0x12}, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts zeroed, so the checks for a count of 0 and empty lists below show that the parser
        // left the record untouched. This includes the row with status 1, whose body is otherwise
        // well formed.
        RadarReadParameterResult result{};
        EXPECT_EQ(Parse(c.version, c.bytes, result), c.expected);
        // Nothing is filled in unless the parse succeeded.
        EXPECT_EQ(result.GateCount, 0);
        EXPECT_TRUE(result.MovingSensitivity.empty());
        EXPECT_TRUE(result.MotionlessSensitivity.empty());
    }
}

// A highest index of 255 is the most one byte can hold and gives 256 gates, a count that no longer
// fits a byte itself. The whole answer is then 2 + 8 + 510 = 520 bytes.
TEST(ParseReadParameterAck, AcceptsTheLargestAnswerAndNoContext) {
    RadarReadParameterResult result{};
    const auto bytes = WithStatus(0, AnswerBody(255, 200, 255, 0xFFFF));
    ASSERT_EQ(Parse(RADAR_PROTOCOL_VERSION_1, bytes, result), 0);
    EXPECT_EQ(result.GateCount, 256);
    EXPECT_EQ(result.MovingSensitivity.size(), 256u);
    // Gate 255 leaves a remainder of 5, so its value is 205.
    EXPECT_EQ(result.MotionlessSensitivity.back(), 200 + 255 % 50);
    EXPECT_EQ(result.NoOneDelay, 0xFFFF);

    // Context 0 validates only.
    EXPECT_EQ(ParseReadParameterAck(RADAR_PROTOCOL_VERSION_1, bytes.data(),
                                    static_cast<int>(bytes.size()), 0),
              0);
    // A null buffer is a format error even with a length that would pass the minimum.
    EXPECT_EQ(ParseReadParameterAck(RADAR_PROTOCOL_VERSION_1, nullptr, 40, 0),
              RADAR_ACK_FORMAT_ERROR);
}

// The parser hands on what the module reported; the limits are applied when the record is taken
// into the set. With highest index 30 the 31 gates are cut to 24, and the farthest byte 200 then
// becomes 23, the last of those. Values already in range pass unchanged.
TEST(ApplyReadParameterResult, LimitsGateCountAndFarthestGatesButKeepsWholeArrays) {
    const struct {
        const char* name;
        int highestGate, farMoving, farMotionless;
        int gateCount, setMoving, setMotionless;
    } cases[] = {
        {"highest index 30, farthest byte 200", 30, 200, 24, 24, 23, 23},
        {"in range", 8, 7, 0, 9, 7, 0},
        {"single gate", 0, 0, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RadarReadParameterResult result{};
        ASSERT_EQ(Parse(RADAR_PROTOCOL_VERSION_1,
                        WithStatus(0, AnswerBody(c.highestGate, c.farMoving, c.farMotionless, 7)),
                        result),
                  0);
        RadarParameterSet set;
        // The record is moved in and not used again; the checks below read the set and the
        // expected numbers of the row.
        ASSERT_TRUE(ApplyReadParameterResult(set, std::move(result)));
        EXPECT_EQ(set.GateCount, c.gateCount);
        EXPECT_EQ(set.FarthestMovingGate, c.setMoving);
        EXPECT_EQ(set.FarthestMotionlessGate, c.setMotionless);
        EXPECT_EQ(set.NoOneDelay, 7);
        // The arrays are taken over whole: N entries even when N is above 24.
        ASSERT_EQ(set.MovingSensitivity.size(), static_cast<size_t>(c.highestGate + 1));
        ASSERT_EQ(set.MotionlessSensitivity.size(), static_cast<size_t>(c.highestGate + 1));
        // For highest index 30 the last entry is 40, which shows that the entries beyond gate 23
        // kept their own values too.
        EXPECT_EQ(set.MovingSensitivity.back(), 10 + c.highestGate);
    }
}

// A zeroed record has a gate count of 0 and empty lists. Applying it returns false, and the gate
// count, the delay and the default 24 entries stay as they were.
TEST(ApplyReadParameterResult, AnEmptyRecordLeavesTheSetAlone) {
    RadarParameterSet set;
    set.GateCount = 5;
    set.NoOneDelay = 77;
    EXPECT_FALSE(ApplyReadParameterResult(set, RadarReadParameterResult{}));
    EXPECT_EQ(set.GateCount, 5);
    EXPECT_EQ(set.NoOneDelay, 77);
    EXPECT_EQ(set.MovingSensitivity.size(), 24u);
}
