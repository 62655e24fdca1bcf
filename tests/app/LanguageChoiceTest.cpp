// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/AppStartup.h"
#include "settings/TempFolder.h"

namespace {

// The command line's --language wins over the settings' Language, which wins over the system's.
TEST(LanguageChoice, TheCommandLineOverridesTheSettings) {
    struct Case {
        const char* settings;
        // An empty string, not null, stands for no override: the trace in the loop dereferences
        // the pointer to tell the two apart.
        const wchar_t* override;
        eUI_LANGUAGE expected;
    };
    const Case cases[] = {
        {"CHS", L"", UI_LANGUAGE_CHINESE_SIMPLIFIED},
        {"CHS", L"ENG", UI_LANGUAGE_ENGLISH},
        {"ENG", L"CHS", UI_LANGUAGE_CHINESE_SIMPLIFIED},
        {"ENG", L"", UI_LANGUAGE_ENGLISH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " / " + (*c.override ? "override" : "none"));
        TempFolder dir;
        // The stream is a temporary, destroyed at the end of this statement, so the settings are
        // flushed and closed on disk before PrepareStartup runs.
        std::ofstream(dir / "appConfig.xml") << "<AppConfig Language=\"" << c.settings << "\" />";
        StartupState state;
        PrepareStartup(state, AppFolders{dir.Path(), dir.Path(), dir.Path()}, c.override);
        EXPECT_EQ(state.Language, c.expected);
    }
}

}  // namespace
