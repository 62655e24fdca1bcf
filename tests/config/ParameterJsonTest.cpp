// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "config/ParameterJson.h"
#include "config/RadarParameterCommands.h"

// Checks the JSON form of a radar parameter set and of a write result. Parameter sets go out
// through one function and come back through another, which either fills the given set or refuses
// the text with a reason, as a plain string or as a structured error. The first test proves the
// two directions agree, the second feeds in damaged texts one at a time, and the last compares
// whole result texts, so key order and wording are part of what is fixed. Each test builds its own
// data and shares none with the others.
TEST(ParameterProfile, RoundTripKeepsEveryValue) {
    RadarParameterSet set;
    set.GateCount = 9;
    set.FarthestMovingGate = 6;
    set.FarthestMotionlessGate = 4;
    set.NoOneDelay = 17;
    // The two lists get different values, so mixing them up would show: gate 8 has 25 for moving
    // and 92 for motionless.
    for (size_t g = 0; g < set.MovingSensitivity.size(); ++g) {
        set.MovingSensitivity[g] = static_cast<uint16_t>(g * 3 + 1);
        set.MotionlessSensitivity[g] = static_cast<uint16_t>(100 - g);
    }
    const std::string text = ParamsToJsonText(set);
    RadarParameterSet back;
    std::string error;
    ASSERT_TRUE(ProfileFromJsonText(text, back, error)) << error;
    EXPECT_EQ(back.GateCount, 9);
    EXPECT_EQ(back.FarthestMovingGate, 6);
    EXPECT_EQ(back.FarthestMotionlessGate, 4);
    EXPECT_EQ(back.NoOneDelay, 17);
    // The lists in the text must have gate_count entries, so the comparison ends at gate 8
    // although the source set holds 24.
    for (size_t g = 0; g < 9; ++g) {
        EXPECT_EQ(back.MovingSensitivity[g], set.MovingSensitivity[g]) << g;
        EXPECT_EQ(back.MotionlessSensitivity[g], set.MotionlessSensitivity[g]) << g;
    }
    // Reading nine entries must not shrink the list to nine; at least 24 stay available.
    EXPECT_GE(back.MovingSensitivity.size(), 24u);
    // Writing the set again also catches a difference in any written field that the checks above
    // do not name.
    EXPECT_EQ(ParamsToJsonText(back), text);
}

TEST(ParameterProfile, ForeignAndBrokenFilesAreRefusedWithTheirReason) {
    // The members of a valid profile without the outer braces, so a case can leave the object
    // open, add a key before closing it, or close it properly.
    const std::string whole =
        R"("gate_count":2,"farthest_moving_gate":1,"farthest_motionless_gate":1,"no_one_delay":5,)"
        R"("moving_sensitivity":[1,2],"motionless_sensitivity":[3,4])";
    using Kind = ParamJsonError::Kind;
    // Key is empty when the refusal concerns the text as a whole. A farthest gate of 7 with two
    // gates is reported under gate_count, not under the farthest gate's own key.
    struct Case {
        std::string Text, Reason;
        Kind What;
        std::string Key;
    } cases[] = {
        {"{" + whole, "not valid JSON", Kind::NotJson, ""},
        {"", "not valid JSON", Kind::NotJson, ""},
        {"[1,2,3]", "one JSON object", Kind::NotObject, ""},
        {R"({"name":"living room","theme":"dark"})", "unknown key \"name\"", Kind::UnknownKey,
         "name"},
        {R"({"moving_sensitivity":[1,2],"motionless_sensitivity":[3,4]})",
         "\"gate_count\" is missing", Kind::MissingKey, "gate_count"},
        {"{" + whole + R"(,"comment":"x"})", "unknown key \"comment\"", Kind::UnknownKey,
         "comment"},
        {R"({"gate_count":3,"farthest_moving_gate":1,"farthest_motionless_gate":1,)"
         R"("no_one_delay":5,"moving_sensitivity":[1,2],"motionless_sensitivity":[3,4,5]})",
         "\"moving_sensitivity\" must have 3 entries", Kind::WrongEntryCount, "moving_sensitivity"},
        {R"({"gate_count":2,"farthest_moving_gate":1,"farthest_motionless_gate":1,)"
         R"("no_one_delay":5,"moving_sensitivity":[1,2],"motionless_sensitivity":[3,4,5]})",
         "\"motionless_sensitivity\" must have 2 entries", Kind::WrongEntryCount,
         "motionless_sensitivity"},
        {R"({"gate_count":2,"farthest_moving_gate":1,"farthest_motionless_gate":1,)"
         R"("no_one_delay":"five","moving_sensitivity":[1,2],"motionless_sensitivity":[3,4]})",
         "\"no_one_delay\" must be an integer", Kind::NotInRange, "no_one_delay"},
        {R"({"gate_count":2,"farthest_moving_gate":1,"farthest_motionless_gate":1,)"
         R"("no_one_delay":5,"moving_sensitivity":[1,256],"motionless_sensitivity":[3,4]})",
         "\"moving_sensitivity\" entries must be integers from 0 to 255", Kind::EntryNotInRange,
         "moving_sensitivity"},
        {R"({"gate_count":2,"farthest_moving_gate":1,"farthest_motionless_gate":1,)"
         R"("no_one_delay":5,"moving_sensitivity":7,"motionless_sensitivity":[3,4]})",
         "\"moving_sensitivity\" must be a list of integers", Kind::NotAList, "moving_sensitivity"},
        {R"({"gate_count":2,"farthest_moving_gate":7,"farthest_motionless_gate":1,)"
         R"("no_one_delay":5,"moving_sensitivity":[1,2],"motionless_sensitivity":[3,4]})",
         "farthest gates must be below gate_count", Kind::FarthestGateHigh, "gate_count"},
    };
    for (const Case& c : cases) {
        RadarParameterSet profile;
        // 99 stands in none of the texts, so finding it afterwards shows that nothing was copied
        // before the refusal.
        profile.NoOneDelay = 99;
        std::string error;
        EXPECT_FALSE(ProfileFromJsonText(c.Text, profile, error)) << c.Text;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Text << " -> " << error;
        EXPECT_EQ(profile.NoOneDelay, 99) << "a refused profile leaves the set alone";
        // The same refusal as data, for a window that words it in its own language.
        ParamJsonError why;
        EXPECT_FALSE(ProfileFromJsonText(c.Text, profile, why)) << c.Text;
        EXPECT_EQ(why.What, c.What) << c.Text;
        EXPECT_EQ(why.Key, c.Key) << c.Text;
        EXPECT_EQ(why.Text, error) << c.Text;
    }
    // The counter-check: the same members with both braces are accepted, so the cases built from
    // them above fail because of their one change.
    RadarParameterSet profile;
    std::string error;
    EXPECT_TRUE(ProfileFromJsonText("{" + whole + "}", profile, error)) << error;
}

TEST(WriteResultJson, SaysWhereAWriteStoppedAndWhatReachedTheModule) {
    RadarWriteResult partial;
    // The write stopped at gate 5 after five gates were accepted, which the reason words as gates
    // 0 to 4. The failed index and the count of written gates are both 5 because gates count from
    // 0.
    partial.FailedStep = eRADAR_WRITE_STEP::GateSensitivity;
    partial.FailedGate = 5;
    // The status appears in the JSON as the decimal number 40961, while the reason puts it into
    // words.
    partial.Status = RADAR_ERR_TIMEOUT;
    partial.ScalarsWritten = true;
    partial.GatesWritten = 5;
    partial.GateCount = 9;
    EXPECT_EQ(WriteResultToJsonText(partial),
              R"({"ok":false,"failed_step":"gate_sensitivity","failed_gate":5,"status":40961,)"
              R"("reason":"the sensitivities of gate 5 (of 9 gates) were not accepted: no answer )"
              R"(within the time-out; the module holds the new farthest gates and no-one delay )"
              R"(and the new sensitivities of gates 0 to 4",)"
              R"("reached":{"farthest_gates_and_delay":true,"gates":5},"gate_count":9})");

    // A set refused by the check before sending has no status and no failed gate in its JSON. It
    // has a "refused" object instead, with the key, gate, value and permitted range, and "reached"
    // reports false and 0.
    RadarWriteResult refused;
    refused.FailedStep = eRADAR_WRITE_STEP::Check;
    refused.Refusal = RadarParamRefusal{RadarParam::MotionlessSensitivity, 2, 256, {0, 255}};
    refused.GateCount = 9;
    EXPECT_EQ(WriteResultToJsonText(refused),
              R"({"ok":false,"failed_step":"check","reason":"motionless_sensitivity of gate 2 )"
              R"(256 is not from 0 to 255; nothing was sent","refused":{"key":)"
              R"("motionless_sensitivity","gate":2,"value":256,"low":0,"high":255},)"
              R"("reached":{"farthest_gates_and_delay":false,"gates":0},"gate_count":9})");
}
