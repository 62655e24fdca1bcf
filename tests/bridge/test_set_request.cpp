// SPDX-License-Identifier: MIT
// Configuration requests from the broker: any bytes are read or refused with a reason, and the
// answer is JSON that parses, whatever the request held.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/SetRequest.h"

using namespace std::string_literals;

TEST(SetRequest, AnyBytesAreReadOrRefusedWithAnAnswerThatParses) {
    struct Case {
        std::string Payload;
        bool Ok;
        const char* ErrorHas;  // for a refusal
    };
    const Case cases[] = {
        {R"({"no_one_delay":6})", true, ""},
        {"\xff", false, "not UTF-8"},
        {"{\"\xc3\":1}", false, "not UTF-8"},
        {"{\"no_one_delay\":\"\xff\"}", false, "not UTF-8"},
        // Bytes after a NUL used to be ignored, so the request was taken.
        {"{\"no_one_delay\":6}\0junk"s, false, "NUL byte at offset 18"},
        {"{\"no_one_delay\":6}junk", false, "not valid JSON"},
        {R"({"no_one_delay":6,"bogus":1})", false, "unknown key \"bogus\""},
        {R"({"\u0000\u0001":1})", false, "unknown key"},
        {R"({"no_one_delay":"6"})", false, "must be an integer"},
        {"", false, "not valid JSON"},
        {R"({"no_one_delay":7,"pad":")" + std::string(5000, 'x') + R"("})", false,
         "larger than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Payload.substr(0, 40)));
        ParamChanges changes;
        std::string error;
        EXPECT_EQ(ParseSetRequest(c.Payload, changes, error), c.Ok) << error;
        if (c.Ok) {
            EXPECT_EQ(changes.NoOneDelay, 6);
            continue;
        }
        EXPECT_NE(error.find(c.ErrorHas), std::string::npos) << error;
        const std::string answer = SetResultDocument(false, error);
        const auto doc = nlohmann::json::parse(answer, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << answer;
        EXPECT_EQ(doc["ok"], false);
        EXPECT_FALSE(doc["error"].get<std::string>().empty());
    }
}

// An error that quotes bytes which are not UTF-8 (a key, a parser's "last read") used to throw
// out of the JSON writer and end the bridge.
TEST(SetRequest, AnswerReplacesBytesThatAreNotUtf8) {
    const std::string answer = SetResultDocument(false, "unknown key \"\xc3\x28\xff\"");
    const auto doc = nlohmann::json::parse(answer);
    EXPECT_EQ(doc["error"], "unknown key \"\xEF\xBF\xBD(\xEF\xBF\xBD\"");
    const auto ok = nlohmann::json::parse(SetResultDocument(true, R"({"no_one_delay":5})"));
    EXPECT_EQ(ok["ok"], true);
    EXPECT_EQ(ok["parameters"]["no_one_delay"], 5);
}
