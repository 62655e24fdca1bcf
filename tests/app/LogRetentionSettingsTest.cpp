// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "app/AppStartup.h"
#include "settings/XMLParser.h"

namespace {

LogRetention FromSettings(const std::string& attributes) {
    const std::string text = "<AppConfig " + attributes + " />";
    XMLParser document;
    EXPECT_TRUE(document.LoadFromBuffer(text.data(), text.size()));
    return LogRetentionFromSettings(document);
}

TEST(LogRetentionSettings, WholeNumbersInRangeAreTakenAnythingElseIsTheDefault) {
    const LogRetention defaults;
    struct Case {
        const char* attributes;
        int days;
        uint64_t megabytes;
    };
    const Case cases[] = {
        {"", 30, 100},
        {R"(LogKeepDays="7" LogKeepMB="20")", 7, 20},
        {R"(LogKeepDays="3650" LogKeepMB="1")", 3650, 1},
        // Out of range, not a number, signs, spaces and trailing junk: the default, never 0.
        {R"(LogKeepDays="0" LogKeepMB="0")", 30, 100},
        {R"(LogKeepDays="3651" LogKeepMB="99999999999999999999")", 30, 100},
        {R"(LogKeepDays="-5" LogKeepMB="+20")", 30, 100},
        {R"(LogKeepDays=" 7" LogKeepMB="20MB")", 30, 100},
        {R"(LogKeepDays="abc" LogKeepMB="")", 30, 100},
    };
    ASSERT_EQ(defaults.MaxAgeDays, 30);
    ASSERT_EQ(defaults.MaxTotalBytes, 100ull << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const LogRetention r = FromSettings(c.attributes);
        EXPECT_EQ(r.MaxAgeDays, c.days);
        EXPECT_EQ(r.MaxTotalBytes, c.megabytes << 20);
        // A new file at a tenth of the total, so that pruning takes a tenth at a time.
        EXPECT_EQ(r.FileBytes, std::max<uint64_t>((c.megabytes << 20) / 10, 64 * 1024));
    }
}

}  // namespace
