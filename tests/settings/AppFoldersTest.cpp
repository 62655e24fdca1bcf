// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "settings/AppFolders.h"
#include "settings/TempFolder.h"

namespace {

// Checks where settings, saved data and logs go, given the folder the program runs from and a set
// of environment values. A program folder that is writable, private to the user and not a system
// folder takes everything; otherwise the XDG values decide, then the home folder. The environment
// is passed in as a value, so the outcome does not hang on the variables of the machine running
// the tests. The temporary folders are real because the checks look at actual permissions and
// ownership.
TEST(AppFolders, WritableProgramFolderHoldsEverything) {
    TempFolder dir;
    const AppFolders f = ResolveAppFolders(dir.Path(), FolderEnvironment{"/c", "/d", "/h", ""});
    EXPECT_EQ(f.ConfigFolder, dir.Path());
    EXPECT_EQ(f.DataFolder, dir.Path());
    EXPECT_EQ(SettingsFilePath(f), dir / "appConfig.xml");
    EXPECT_EQ(LogFolderPath(f), dir / "Log");
    EXPECT_EQ(SaveDataFolderPath(f), dir / "SaveData");
    EXPECT_TRUE(IsFolderWritable(dir.Path()));
}

TEST(AppFolders, UnwritableProgramFolderFallsBackToXdgFolders) {
    TempFolder dir;
    // A folder that does not exist cannot take a file, whoever runs the test.
    const std::filesystem::path program = dir / "installed" / "bin";
    EXPECT_FALSE(IsFolderWritable(program));

    struct Case {
        FolderEnvironment env;
        std::filesystem::path config;
        std::filesystem::path data;
        std::filesystem::path log;
    };
    // The rows step down the fallbacks: XDG values that are set, none set but a home folder,
    // relative values treated as if unset, and nothing at all. The last row returns to the program
    // folder even though it cannot be written.
    const Case cases[] = {
        {{"/x/config", "/x/data", "/home/u", "/x/state"},
         "/x/config/KestroProTool",
         "/x/data/KestroProTool",
         "/x/state/KestroProTool/Log"},
        {{"", "", "/home/u", ""},
         "/home/u/.config/KestroProTool",
         "/home/u/.local/share/KestroProTool",
         "/home/u/.local/state/KestroProTool/Log"},
        // Relative values are not valid XDG folders.
        {{"rel/config", "rel/data", "/home/u", "rel/state"},
         "/home/u/.config/KestroProTool",
         "/home/u/.local/share/KestroProTool",
         "/home/u/.local/state/KestroProTool/Log"},
        {{"", "", "", ""}, program, program, program / "Log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.XdgConfigHome + "|" + c.env.Home);
        const AppFolders f = ResolveAppFolders(program, c.env);
        EXPECT_EQ(f.ConfigFolder, c.config);
        EXPECT_EQ(f.DataFolder, c.data);
        EXPECT_EQ(LogFolderPath(f), c.log);
    }
    const AppFolders f = ResolveAppFolders(program, {"/x/config", "/x/data", "/home/u", ""});
    EXPECT_EQ(SettingsFilePath(f), "/x/config/KestroProTool/appConfig.xml");
    EXPECT_EQ(SaveDataFolderPath(f), "/x/data/KestroProTool/SaveData");
}

TEST(AppFolders, AFolderOthersMayWriteOrThatIsNotTheUsersIsNotTheProgramsOwn) {
    TempFolder dir;
    const FolderEnvironment env{"/x/config", "/x/data", "/home/u", ""};
    const std::filesystem::path program = dir.Path();
    struct Case {
        const char* name;
        mode_t mode;
        bool own;
    };
    // What counts is write permission for group or others: 0755 & 0022 is 0, so the folder is the
    // program's own, while 0775 & 0022 leaves 0020 and sends everything to the XDG folders. The
    // sticky bit does not change that.
    const Case cases[] = {
        {"private", 0700, true},
        {"readable by all", 0755, true},
        {"writable by all", 0777, false},
        {"writable by all, sticky like /tmp", 01777, false},
        {"writable by the group", 0775, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // chmod sets the mode exactly, whereas a mode given at creation would be narrowed by the
        // umask.
        ASSERT_EQ(::chmod(dir.Path().c_str(), c.mode), 0);
        const AppFolders f = ResolveAppFolders(program, env);
        EXPECT_EQ(f.ConfigFolder,
                  c.own ? program : std::filesystem::path("/x/config/KestroProTool"));
        EXPECT_EQ(f.DataFolder, c.own ? program : std::filesystem::path("/x/data/KestroProTool"));
    }
    // Back to an accepted mode, so that the refusal below can come from the owner alone. Root
    // could still write to the folder, so a writability check would not notice the change.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

    // Owned by someone else (only root can hand a folder over).
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    ASSERT_EQ(::chown(dir.Path().c_str(), 4321, 4321), 0);
    EXPECT_FALSE(IsFolderPrivateToUser(program));
    EXPECT_EQ(ResolveAppFolders(program, env).ConfigFolder, "/x/config/KestroProTool");
}

TEST(AppFolders, SystemProgramFoldersAreInstalledEvenWhenWritable) {
    // Root can write to /usr/bin; the settings must still go to the user's folders.
    for (const char* folder : {"/usr/bin", "/usr/local/bin/", "/bin"}) {
        EXPECT_TRUE(IsSystemProgramFolder(folder)) << folder;
        const AppFolders f = ResolveAppFolders(folder, {"", "", "/home/u", ""});
        EXPECT_EQ(f.ConfigFolder, "/home/u/.config/KestroProTool") << folder;
        EXPECT_EQ(f.DataFolder, "/home/u/.local/share/KestroProTool") << folder;
    }
    // The match is on whole folder names: /usrx/bin merely begins with the same letters as /usr.
    for (const char* folder : {"/usrx/bin", "/opt/kestro", "/home/u/kestro"}) {
        EXPECT_FALSE(IsSystemProgramFolder(folder)) << folder;
    }
}

}  // namespace
