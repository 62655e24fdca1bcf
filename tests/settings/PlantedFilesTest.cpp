// SPDX-License-Identifier: MIT
// Files planted where the settings live, standing in for files of the system or of other
// programs: whatever they are, the start and the saves must leave them as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/AppSettings.h"
#include "settings/AtomicFile.h"
#include "settings/TempFolder.h"
#include "settings/XMLParser.h"

namespace fs = std::filesystem;

namespace {

// Plants files in a temporary folder, runs one start followed by one save, and then checks what is
// left on disk: the settings file, its .bad copy and the files under the system folder. The tests
// run on the real file system, so links, modes, file times and locks are genuine. Each test gets a
// new fixture and with it a new folder, but the cases looped over inside a test share one, so
// every round first clears or overwrites what the round before left.
class PlantedFiles : public ::testing::Test {
protected:
    // Members are built before this body runs, so Dir already exists although it is declared last.
    PlantedFiles() { fs::create_directory(System()); }
    fs::path Config() const { return Dir / "appConfig.xml"; }
    fs::path Bad() const { return Dir / "appConfig.xml.bad"; }
    fs::path System() const { return Dir / "system"; }
    // Starts, then saves as the window does at its close.
    SettingsOpenResult StartAndSave() {
        // One document goes through open, load and save, so whatever the open left in it would be
        // written back to the settings file.
        XMLParser doc;
        const SettingsOpenResult opened = OpenSettingsDocument(doc, Config());
        AppSettings s = DefaultAppSettings(Dir / "SaveData");
        LoadSettings(doc, s);
        SaveSettings(s, doc, Config());
        // These flags describe the open, while the files on disk already show the state after the
        // save.
        return opened;
    }
    TempFolder Dir;
};

// lstat reads a link itself, not its target. The mask drops the file type, so 0100640 gives 0640.
// A missing file gives 0, which matches none of the modes compared here.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The document elements of the saved settings file.
int TopElements(const fs::path& p) {
    XMLParser doc;
    const std::string bytes = ReadBytes(p);
    doc.LoadFromBuffer(bytes.data(), bytes.size());
    int n = 0;
    // Comments and similar nodes can stand beside the root, so only elements count. A refused load
    // leaves no children and gives 0, so an expected 1 also shows that the saved file loads again.
    for (pugi::xml_node c = doc.Document().first_child(); c; c = c.next_sibling()) {
        n += c.type() == pugi::node_element ? 1 : 0;
    }
    return n;
}

TEST_F(PlantedFiles, AnotherProgramsDocumentIsKeptWholeAndNeverGivenASecondRoot) {
    const std::string fonts =
        "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts</dir></fontconfig>\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool linked;
    };
    const Case cases[] = {
        {"linked system file", fonts, true},
        {"foreign file in place", "<Other a=\"1\"/>", false},
        {"settings with a second root", "<AppConfig BaudRate=\"9600\"/><Other/>", false},
        {"foreign root first", "<Other/><AppConfig BaudRate=\"9600\"/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a link removes the link alone, not its target. The name must be free, because
        // both create_symlink and copy_file fail on an existing one.
        fs::remove(Config());
        fs::remove(Bad());
        const fs::path foreign = System() / "fonts.conf";
        WriteBytes(foreign, c.bytes);
        if (c.linked) {
            fs::create_symlink(foreign, Config());
        } else {
            fs::copy_file(foreign, Config());
        }
        const SettingsOpenResult opened = StartAndSave();
        EXPECT_TRUE(opened.Foreign);
        EXPECT_TRUE(opened.KeptBadCopy);
        EXPECT_EQ(ReadBytes(foreign), c.bytes);
        EXPECT_EQ(ReadBytes(Bad()), c.bytes);
        // In its place a settings file of one root, with the defaults.
        EXPECT_FALSE(fs::is_symlink(Config()));
        EXPECT_EQ(TopElements(Config()), 1);
        // Two cases carry a BaudRate of 9600, so finding 256000 shows that nothing was taken over
        // from the planted document.
        EXPECT_NE(ReadBytes(Config()).find("<AppConfig BaudRate=\"256000\""), std::string::npos);
    }
}

TEST_F(PlantedFiles, ABadCopyIsFreshPrivateAsTheOriginalAndNeverWrittenThroughALink) {
    const fs::path precious = System() / "shadow";
    WriteBytes(precious, "precious");
    struct Case {
        const char* name;
        mode_t mode;
        bool plantLink;
    };
    const Case cases[] = {
        {"private file", 0600, false},
        {"group-readable file", 0640, false},
        {"ordinary file", 0644, false},
        {"link planted as .bad", 0600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Bad());
        if (c.plantLink) {
            fs::create_symlink(precious, Bad());
        } else {
            // An older copy with other bytes has to give way completely, since the check below
            // compares the whole content.
            WriteBytes(Bad(), "left from an earlier start");
        }
        WriteBytes(Config(), "not xml");
        // Set in each round, because the settings file still has the mode from the round before.
        // The .bad copy must end with exactly this mode, whatever the old one had.
        ASSERT_EQ(::chmod(Config().c_str(), c.mode), 0);
        const SettingsOpenResult opened = StartAndSave();
        EXPECT_TRUE(opened.KeptBadCopy);
        EXPECT_FALSE(fs::is_symlink(Bad()));
        EXPECT_EQ(ReadBytes(Bad()), "not xml");
        EXPECT_EQ(ModeOf(Bad()), c.mode);
        EXPECT_EQ(ReadBytes(precious), "precious");
    }
}

TEST_F(PlantedFiles, DeepNestingIsRefusedSoTheSaveStaysSmall) {
    // 10 000 levels in 70 kB: saved with indentation, the square of the depth (about 100 MB).
    std::string bytes = "<AppConfig BaudRate=\"9600\">";
    for (int i = 0; i < 10000; ++i) {
        bytes += "<a>";
    }
    for (int i = 0; i < 10000; ++i) {
        bytes += "</a>";
    }
    bytes += "</AppConfig>";
    WriteBytes(Config(), bytes);
    const SettingsOpenResult opened = StartAndSave();
    // The text is well formed, so its depth alone gets it refused.
    EXPECT_FALSE(opened.Parsed);
    EXPECT_TRUE(opened.KeptBadCopy);
    EXPECT_EQ(ReadBytes(Bad()), bytes);
    // The input is over 70,000 bytes, so a file this small cannot hold the nested elements.
    EXPECT_LT(fs::file_size(Config()), 2048u);
    EXPECT_NE(ReadBytes(Config()).find("BaudRate=\"256000\""), std::string::npos);
}

TEST_F(PlantedFiles, StartRemovesWhatKilledSavesLeftAndNothingElse) {
    const fs::path precious = System() / "passwd";
    WriteBytes(precious, "precious");
    auto plant = [&](const std::string& name, bool old) {
        const fs::path p = Dir / name;
        WriteBytes(p, "half a save");
        // The times are set after the write, which would otherwise renew them. One hour back makes
        // a file stale; the others keep the present time.
        if (old) {
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        }
        return p;
    };
    const fs::path stale = plant("appConfig.xml.tmp.a1B2c3", true);
    const fs::path staleBad = plant("appConfig.xml.bad.tmp.Zz9yY8", true);
    const fs::path fresh = plant("appConfig.xml.tmp.q1w2e3", false);
    // Old and rightly named, so the lock taken below is all that keeps it.
    const fs::path locked = plant("appConfig.xml.tmp.r4t5y6", true);
    const fs::path otherName = plant("appConfig.xml.tmp.not-ours", true);
    const fs::path link = Dir / "appConfig.xml.tmp.u7i8o9";
    fs::create_symlink(precious, link);
    // A save still running in another process holds its lock.
    const int holder = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file description, so it blocks a separate open even within this
    // process. The descriptor must stay open until the checks are done.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    StartAndSave();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(staleBad));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(otherName));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(precious), "precious");
    ::close(holder);
}

}  // namespace
