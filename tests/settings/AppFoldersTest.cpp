// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "AppFolders.h"
#include "settings/TempFolder.h"

namespace {

TEST(AppFolders, WritableProgramFolderHoldsEverything) {
    TempFolder dir;
    const AppFolders f = ResolveAppFolders(Wide(dir.Path()), FolderEnvironment{"/c", "/d", "/h"});
    EXPECT_EQ(f.ConfigFolder, Wide(dir.Path()));
    EXPECT_EQ(f.DataFolder, Wide(dir.Path()));
    EXPECT_EQ(SettingsFilePath(f), Wide(dir / "appConfig.xml"));
    EXPECT_EQ(LogFolderPath(f), Wide(dir / "Log"));
    EXPECT_EQ(SaveDataFolderPath(f), Wide(dir / "SaveData"));
    EXPECT_TRUE(IsFolderWritable(Wide(dir.Path())));
}

TEST(AppFolders, UnwritableProgramFolderFallsBackToXdgFolders) {
    TempFolder dir;
    // A folder that does not exist cannot take a file, whoever runs the test.
    const std::wstring program = Wide(dir / "installed" / "bin");
    EXPECT_FALSE(IsFolderWritable(program));

    struct Case {
        FolderEnvironment env;
        const wchar_t* config;
        const wchar_t* data;
    };
    const Case cases[] = {
        {{"/x/config", "/x/data", "/home/u"}, L"/x/config/KestroProTool", L"/x/data/KestroProTool"},
        {{"", "", "/home/u"},
         L"/home/u/.config/KestroProTool",
         L"/home/u/.local/share/KestroProTool"},
        // Relative values are not valid XDG folders.
        {{"rel/config", "rel/data", "/home/u"},
         L"/home/u/.config/KestroProTool",
         L"/home/u/.local/share/KestroProTool"},
        {{"", "", ""}, program.c_str(), program.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.XdgConfigHome + "|" + c.env.Home);
        const AppFolders f = ResolveAppFolders(program, c.env);
        EXPECT_EQ(f.ConfigFolder, c.config);
        EXPECT_EQ(f.DataFolder, c.data);
    }
    const AppFolders f = ResolveAppFolders(program, {"/x/config", "/x/data", "/home/u"});
    EXPECT_EQ(SettingsFilePath(f), L"/x/config/KestroProTool/appConfig.xml");
    EXPECT_EQ(LogFolderPath(f), L"/x/data/KestroProTool/Log");
    EXPECT_EQ(SaveDataFolderPath(f), L"/x/data/KestroProTool/SaveData");
}

TEST(AppFolders, AFolderOthersMayWriteOrThatIsNotTheUsersIsNotTheProgramsOwn) {
    TempFolder dir;
    const FolderEnvironment env{"/x/config", "/x/data", "/home/u"};
    const std::wstring program = Wide(dir.Path());
    struct Case {
        const char* name;
        mode_t mode;
        bool own;
    };
    const Case cases[] = {
        {"private", 0700, true},
        {"readable by all", 0755, true},
        {"writable by all", 0777, false},
        {"writable by all, sticky like /tmp", 01777, false},
        {"writable by the group", 0775, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(dir.Path().c_str(), c.mode), 0);
        const AppFolders f = ResolveAppFolders(program, env);
        EXPECT_EQ(f.ConfigFolder, c.own ? program : L"/x/config/KestroProTool");
        EXPECT_EQ(f.DataFolder, c.own ? program : L"/x/data/KestroProTool");
    }
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

    // Owned by someone else (only root can hand a folder over).
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    ASSERT_EQ(::chown(dir.Path().c_str(), 4321, 4321), 0);
    EXPECT_FALSE(IsFolderPrivateToUser(program));
    EXPECT_EQ(ResolveAppFolders(program, env).ConfigFolder, L"/x/config/KestroProTool");
}

TEST(AppFolders, SystemProgramFoldersAreInstalledEvenWhenWritable) {
    // Root can write to /usr/bin; the settings must still go to the user's folders.
    for (const wchar_t* folder : {L"/usr/bin", L"/usr/local/bin/", L"/bin"}) {
        EXPECT_TRUE(IsSystemProgramFolder(folder)) << folder;
        const AppFolders f = ResolveAppFolders(folder, {"", "", "/home/u"});
        EXPECT_EQ(f.ConfigFolder, L"/home/u/.config/KestroProTool") << folder;
        EXPECT_EQ(f.DataFolder, L"/home/u/.local/share/KestroProTool") << folder;
    }
    for (const wchar_t* folder : {L"/usrx/bin", L"/opt/kestro", L"/home/u/kestro"}) {
        EXPECT_FALSE(IsSystemProgramFolder(folder)) << folder;
    }
}

}  // namespace
