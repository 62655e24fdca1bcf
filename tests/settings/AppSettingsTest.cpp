// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "settings/AppSettings.h"
#include "settings/TempFolder.h"
#include "settings/XMLParser.h"

namespace {

// Runs the settings file through its whole life: opened or created, loaded over defaults, edited,
// saved, and set aside when it cannot be used. OpenSettingsDocument fills an XMLParser and repairs
// or creates the file, LoadSettings copies usable attributes into an AppSettings that must already
// hold defaults, and SaveSettings writes the record back through the same document, which is how
// attributes it does not know survive. Many checks compare exact bytes on disk, so a change in
// attribute order, spacing or list format shows up here. The later tests feed in damaged,
// oversized and unreadable files.
const char kDeclaration[] = "<?xml version=\"1.0\"?>\n";

std::string Repeat(const std::string& item, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += item;
    }
    return out;
}

// gtest builds a new fixture for each test, so every test begins with its own folder and an empty
// document. Tests that open several files in a row use a local XMLParser instead of Document, to
// keep one case's content out of the next.
class SettingsFile : public ::testing::Test {
protected:
    std::filesystem::path ConfigPath() const { return Dir / "appConfig.xml"; }
    std::filesystem::path SaveDataDir() const { return Dir / "SaveData"; }
    AppSettings Defaults() const { return DefaultAppSettings(SaveDataDir()); }

    // Starts as the program does: opens the file, then loads the record from the document.
    AppSettings Start(XMLParser& doc) {
        // The order matters: opening makes sure there is an AppConfig element to read, and loading
        // replaces just those fields whose attributes are usable, so the record has to hold the
        // defaults first.
        OpenSettingsDocument(doc, ConfigPath());
        AppSettings settings = Defaults();
        LoadSettings(doc, settings);
        return settings;
    }

    // Goes through a real file, so the open step with its repairs is covered too. Document keeps
    // what was loaded last; a SaveSettings that follows must be given this same Document to keep
    // the file's other attributes.
    AppSettings LoadFrom(const std::string& xml) {
        WriteBytes(ConfigPath(), xml);
        return Start(Document);
    }

    TempFolder Dir;
    XMLParser Document;
};

// The exact bytes of a save with untouched defaults: eleven attributes in the order they are added
// to an empty element. The farthest gates are 23 in the record and 24 here because they are stored
// plus one, and each sensitivity list ends with a separator after its last entry.
std::string DefaultSavedFile(const std::string& saveData) {
    return std::string(kDeclaration) +
           "<AppConfig BaudRate=\"256000\" DebugMode=\"1\" LastReplayFile=\"" + saveData +
           "/ABDData.dat\" SaveData=\"0\" SaveDataPath=\"" + saveData +
           "\" MotionGateMax=\"24\" MotionlessGateMax=\"24\" OffTime=\"3\" GateCount=\"24\" "
           "MotionSensing=\"" +
           Repeat("20, ", 24) + "\" MotionlessSensing=\"" + Repeat("40, ", 24) + "\" />\n";
}

TEST_F(SettingsFile, FirstStartCreatesEmptyAppConfigThenCloseSavesElevenAttributes) {
    const SettingsOpenResult opened = OpenSettingsDocument(Document, ConfigPath());
    EXPECT_FALSE(opened.FileRead);
    EXPECT_TRUE(opened.Created);
    EXPECT_TRUE(opened.Saved);
    // The first start writes just the bare element. The defaults reach the file at the first save,
    // further down.
    EXPECT_EQ(ReadBytes(ConfigPath()), std::string(kDeclaration) + "<AppConfig />\n");

    AppSettings settings = Defaults();
    LoadSettings(Document, settings);
    EXPECT_EQ(settings.BaudRate, 256000);
    EXPECT_EQ(settings.FarthestMovingGate, 23);
    EXPECT_EQ(settings.MovingSensitivity, std::vector<uint16_t>(24, 20));
    EXPECT_EQ(settings.MotionlessSensitivity, std::vector<uint16_t>(24, 40));
    EXPECT_EQ(settings.StressTestInterval, 5000);
    EXPECT_EQ(settings.ReplayInterval, 100);
    EXPECT_TRUE(settings.Language.empty());
    // The folder for saved data already exists at this point, before any settings were saved.
    EXPECT_TRUE(std::filesystem::is_directory(SaveDataDir()));

    ASSERT_TRUE(SaveSettings(settings, Document, ConfigPath()));
    EXPECT_EQ(ReadBytes(ConfigPath()), DefaultSavedFile(SaveDataDir().string()));
}

// Both parent folders are missing here, and opening creates them. SaveSettings does not do so:
// given a path with missing folders it returns false.
TEST_F(SettingsFile, FirstStartCreatesTheSettingsFolder) {
    const auto nested = Dir / "config" / "KestroProTool" / "appConfig.xml";
    EXPECT_TRUE(OpenSettingsDocument(Document, nested).Saved);
    EXPECT_EQ(ReadBytes(nested), std::string(kDeclaration) + "<AppConfig />\n");
}

// The element is found whatever its case. If the match were exact, a second AppConfig would be
// created beside it and the file rewritten, which the byte comparison would catch.
TEST_F(SettingsFile, LowerCaseTopElementIsTheSettingsElement) {
    const std::string file = "<appconfig BaudRate=\"9600\"/>";
    EXPECT_EQ(LoadFrom(file).BaudRate, 9600);
    EXPECT_EQ(ReadBytes(ConfigPath()), file);  // nothing to create, so nothing written
}

// One row of attributes and the values expected from them. The gate fields are zero-based, one
// less than the number in the file.
struct LimitCase {
    const char* attributes;
    int32_t moving;      // FarthestMovingGate (edit 1154)
    int32_t motionless;  // FarthestMotionlessGate (edit 1155)
    int32_t gateCount;
    int32_t offTime;
    int32_t baudRate;
};

TEST_F(SettingsFile, LoadLimitsAndFallbacks) {
    // Gates are stored plus one and then held to 0..23: 12 loads as 11, 99 as 23, and both 0 and
    // -7 as 0. GateCount is held to 1..24, so 30 gives 24 and -3 gives 1. The farthest gates are
    // not lowered to fit it: the third row has one gate and still 11 and 23. OffTime and BaudRate
    // have no such limits, so -5 and -1 pass through.
    const LimitCase cases[] = {
        {"MotionGateMax=\"0\" MotionlessGateMax=\"99\"", 0, 23, 24, 3, 256000},
        {"MotionGateMax=\"-7\" MotionlessGateMax=\"1\" GateCount=\"30\"", 0, 0, 24, 3, 256000},
        {"MotionGateMax=\"12\" GateCount=\"0\" OffTime=\"-5\"", 11, 23, 1, -5, 256000},
        {"GateCount=\"-3\" OffTime=\"100000\" BaudRate=\"9600\"", 23, 23, 1, 100000, 9600},
        // Unusable values keep their defaults.
        {"MotionGateMax=\"abc\" GateCount=\"\" OffTime=\"3x\" BaudRate=\"99999999999\"", 23, 23, 24,
         3, 256000},
        {"MotionGateMax=\"0x10\" GateCount=\"1.5\" OffTime=\" 7 \" BaudRate=\"-1\"", 23, 23, 24, 7,
         -1},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        const AppSettings s = LoadFrom(std::string("<AppConfig ") + c.attributes + "/>");
        EXPECT_EQ(s.FarthestMovingGate, c.moving);
        EXPECT_EQ(s.FarthestMotionlessGate, c.motionless);
        EXPECT_EQ(s.GateCount, c.gateCount);
        EXPECT_EQ(s.NoOneDelay, c.offTime);
        EXPECT_EQ(s.BaudRate, c.baudRate);
        // Both lists must have one entry per gate after the limits are applied, even when the file
        // has no list at all.
        EXPECT_EQ(s.MovingSensitivity.size(), static_cast<size_t>(c.gateCount));
        EXPECT_EQ(s.MotionlessSensitivity.size(), static_cast<size_t>(c.gateCount));
    }
}

TEST_F(SettingsFile, SensitivityListsFillFromTheFrontOverDefaults) {
    std::string list24;
    for (int i = 1; i <= 24; ++i) {
        list24 += std::to_string(i) + ", ";
    }
    // Twenty-four entries for eight gates: the first eight are taken and the rest ignored.
    AppSettings s = LoadFrom("<AppConfig GateCount=\"8\" MotionSensing=\"" + list24 + "\"/>");
    EXPECT_EQ(s.MovingSensitivity, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(s.MotionlessSensitivity, std::vector<uint16_t>(8, 40));

    // Commas, semicolons and blanks all separate entries, in any mix. Five values fill gates 0 to
    // 4 and the other nineteen keep 20; an empty list leaves every gate at its default of 40.
    s = LoadFrom("<AppConfig MotionSensing=\"5,6;7, 8 ;9\" MotionlessSensing=\"\"/>");
    std::vector<uint16_t> expected(24, 20);
    for (uint16_t i = 0; i < 5; ++i) {
        expected[i] = static_cast<uint16_t>(5 + i);
    }
    EXPECT_EQ(s.MovingSensitivity, expected);
    EXPECT_EQ(s.MotionlessSensitivity, std::vector<uint16_t>(24, 40));

    // Unusable entries keep the default of their gate.
    s = LoadFrom("<AppConfig GateCount=\"5\" MotionSensing=\"1, x, 70000, -2, 65535\"/>");
    // A bad entry still uses up its position, so 65535 lands on the fifth gate and does not slide
    // forward. 70000 is refused because an entry has 16 bits; 65535 is the largest that fits.
    EXPECT_EQ(s.MovingSensitivity, (std::vector<uint16_t>{1, 20, 20, 20, 65535}));

    // The saved form of a shorter gate count.
    ASSERT_TRUE(SaveSettings(s, Document, ConfigPath()));
    // Parsed afresh from the bytes on disk, so the check covers what was written and not just the
    // document in memory.
    XMLParser reread;
    const std::string bytes = ReadBytes(ConfigPath());
    reread.LoadFromBuffer(bytes.data(), bytes.size());
    EXPECT_STREQ(FindAppConfig(reread).GetAttribute("MotionSensing"), "1, 20, 20, 20, 65535, ");
    EXPECT_STREQ(FindAppConfig(reread).GetAttribute("MotionlessSensing"), "40, 40, 40, 40, 40, ");
}

TEST_F(SettingsFile, GateEditValuesAreSavedPlusOne) {
    AppSettings s = LoadFrom("<AppConfig/>");
    // These go from edit text to the record and then to the file: 23 is saved as 24, and the 0
    // from unreadable text as 1. Delay and baud rate are saved as they are.
    s.FarthestMovingGate = EditTextToInt32(L"23");
    s.FarthestMotionlessGate = EditTextToInt32(L"abc");  // not a number: 0
    s.NoOneDelay = EditTextToInt32(L"-4");
    s.BaudRate = EditTextToInt32(L"115200");
    ASSERT_TRUE(SaveSettings(s, Document, ConfigPath()));
    const XMLNode config = FindAppConfig(Document);
    EXPECT_STREQ(config.GetAttribute("MotionGateMax"), "24");
    EXPECT_STREQ(config.GetAttribute("MotionlessGateMax"), "1");
    EXPECT_STREQ(config.GetAttribute("OffTime"), "-4");
    EXPECT_STREQ(config.GetAttribute("BaudRate"), "115200");

    // An edit at the top of the 32-bit range does not wrap when one is added.
    s.FarthestMovingGate = INT32_MAX;
    ASSERT_TRUE(SaveSettings(s, Document, ConfigPath()));
    // config was taken before this second save and shows the new value, because saving updates the
    // element in place and does not build a new one.
    EXPECT_STREQ(config.GetAttribute("MotionGateMax"), "2147483648");
    AppSettings back = Defaults();
    LoadSettings(Document, back);
    EXPECT_EQ(back.FarthestMovingGate, 23);  // out of 32-bit range reads as the default
}

TEST_F(SettingsFile, OtherCaseNamesUpdatedInPlaceAndUnknownAttributesSurvive) {
    const std::string file =
        "<AppConfig Mine=\"keep me\" gatecount=\"8\" BAUDRATE=\"9600\"><Note x=\"1\"/>"
        "</AppConfig>";
    AppSettings s = LoadFrom(file);
    EXPECT_EQ(s.GateCount, 8);
    EXPECT_EQ(s.BaudRate, 9600);
    s.GateCount = 4;
    // Saving three times shows that a repeated save updates the attributes it finds and adds no
    // duplicates.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(SaveSettings(s, Document, ConfigPath()));
    }
    XMLParser reread;
    const std::string bytes = ReadBytes(ConfigPath());
    ASSERT_TRUE(reread.LoadFromBuffer(bytes.data(), bytes.size()));
    // The raw pugixml node is used because its names are compared exactly, which shows the
    // spelling kept in the file; GetAttribute on XMLNode ignores case.
    const pugi::xml_node config = FindAppConfig(reread).Raw();
    std::vector<std::string> names;
    for (pugi::xml_attribute a = config.first_attribute(); a; a = a.next_attribute()) {
        names.emplace_back(a.name());
    }
    // Existing attributes keep their place and spelling, and the nine that were missing follow in
    // save order. GateCount is not among those nine, since gatecount already stands for it.
    EXPECT_EQ(names, (std::vector<std::string>{"Mine", "gatecount", "BAUDRATE", "DebugMode",
                                               "LastReplayFile", "SaveData", "SaveDataPath",
                                               "MotionGateMax", "MotionlessGateMax", "OffTime",
                                               "MotionSensing", "MotionlessSensing"}));
    EXPECT_STREQ(config.attribute("Mine").value(), "keep me");
    EXPECT_STREQ(config.attribute("gatecount").value(), "4");
    EXPECT_STREQ(config.child("Note").attribute("x").value(), "1");
}

TEST_F(SettingsFile, ReadOnlyKeysAreReadButNeverWritten) {
    const std::string file =
        "<AppConfig language=\"chs\" StressTest=\"1\" stresstestinterval=\"250\" "
        "MCUResetEnable=\"yes\" ReplayInterval=\"0\"/>";
    AppSettings s = LoadFrom(file);
    EXPECT_EQ(s.Language, L"chs");
    EXPECT_EQ(s.StressTest, 1);
    EXPECT_EQ(s.StressTestInterval, 250);
    EXPECT_EQ(s.MCUResetEnable, 0);  // not a number: default
    EXPECT_EQ(s.ReplayInterval, 0);

    // Every read-only field is changed before the save, so the old values found afterwards prove
    // that the save left them alone. Even the unusable "yes" stays in the file, although it loaded
    // as 0.
    s.StressTest = 0;
    s.StressTestInterval = 1;
    s.MCUResetEnable = 1;
    s.ReplayInterval = 7;
    s.Language = L"ENG";
    ASSERT_TRUE(SaveSettings(s, Document, ConfigPath()));
    const XMLNode config = FindAppConfig(Document);
    EXPECT_STREQ(config.GetAttribute("Language"), "chs");
    EXPECT_STREQ(config.GetAttribute("StressTest"), "1");
    EXPECT_STREQ(config.GetAttribute("StressTestInterval"), "250");
    EXPECT_STREQ(config.GetAttribute("MCUResetEnable"), "yes");
    EXPECT_STREQ(config.GetAttribute("ReplayInterval"), "0");
}

TEST_F(SettingsFile, TextValuesRoundTripAsUtf8) {
    const std::string chinese = "/\xE6\x95\xB0\xE6\x8D\xAE/\xE8\xAE\xB0\xE5\xBD\x95";
    AppSettings s = LoadFrom("<AppConfig/>");
    s.SaveDataPath = (Dir / "x").string() + chinese;
    s.LastReplayFile = chinese + "/ABDData.dat";
    ASSERT_TRUE(SaveSettings(s, Document, ConfigPath()));
    // The text must be in the file as plain UTF-8 bytes, not as numeric character references.
    EXPECT_NE(ReadBytes(ConfigPath()).find("\xE6\x95\xB0\xE6\x8D\xAE/\xE8\xAE\xB0\xE5\xBD\x95"),
              std::string::npos);

    // A second parser reads the file from disk, so the comparison does not rest on the document
    // that was just saved.
    XMLParser again;
    const AppSettings back = Start(again);
    EXPECT_EQ(back.SaveDataPath, s.SaveDataPath);
    EXPECT_EQ(back.LastReplayFile, s.LastReplayFile);
    EXPECT_TRUE(std::filesystem::is_directory(Dir / ("x" + chinese)));
}

TEST_F(SettingsFile, TextValuesThatCannotBeUsedGiveAnEmptyOrCutPath) {
    // Bytes that are not UTF-8, an empty value, and one longer than a path may be.
    AppSettings s =
        LoadFrom("<AppConfig LastReplayFile=\"/data/\xC4\xE3\xBA\xC3.dat\" SaveDataPath=\"\"/>");
    // A value that is present but unusable gives an empty path here, unlike the numbers, which
    // return to their defaults. Only a missing attribute keeps the default path, as the last check
    // of this test shows.
    EXPECT_TRUE(s.LastReplayFile.empty());
    EXPECT_TRUE(s.SaveDataPath.empty());

    // 401 characters in all, of which the first 259 are kept, the leading slash included.
    const std::string longPath = "/" + std::string(400, 'p');
    s = LoadFrom("<AppConfig LastReplayFile=\"" + longPath + "\"/>");
    EXPECT_EQ(s.LastReplayFile, std::filesystem::path(longPath.substr(0, 259)));
    EXPECT_EQ(s.SaveDataPath, SaveDataDir());  // absent: the default stays
}

TEST(SettingsPath, CutsByCharactersAndKeepsAShorterPathByteForByte) {
    std::string chinese;
    for (size_t i = 0; i < kSettingsMaxPathChars + 40; ++i) {
        chinese += "\xE6\x95\xB0";  // three bytes, one character
    }
    // The limit counts characters while the string counts bytes: at three bytes each, the kept
    // part is three times the limit long. A cut by bytes would keep a third of it and could split
    // a character.
    EXPECT_EQ(CutSettingsPath(chinese).native(), chinese.substr(0, 3 * kSettingsMaxPathChars));
    const std::string notUtf8 = "/data/\xC4\xE3.dat";
    // A path within the limit comes back unchanged even when it is not UTF-8, so cutting must not
    // convert and rebuild the text.
    EXPECT_EQ(CutSettingsPath(notUtf8).native(), notUtf8);
}

// SaveSettings does not add the element itself; that is the open step's task. With no AppConfig to
// fill, it writes the document as it stands and still reports success.
TEST_F(SettingsFile, SaveWithoutAppConfigWritesTheDocumentUnchanged) {
    XMLParser doc;
    const std::string xml = "<Other a=\"1\"/>";
    doc.LoadFromBuffer(xml.data(), xml.size());
    ASSERT_TRUE(SaveSettings(Defaults(), doc, ConfigPath()));
    EXPECT_EQ(ReadBytes(ConfigPath()), std::string(kDeclaration) + "<Other a=\"1\" />\n");
    EXPECT_FALSE(SaveSettings(Defaults(), doc, Dir / "no" / "such" / "appConfig.xml"));
}

// ---- bad input ---------------------------------------------------------------------------

void ExpectDefaults(const AppSettings& s, const AppSettings& d) {
    EXPECT_EQ(s.BaudRate, d.BaudRate);
    EXPECT_EQ(s.GateCount, d.GateCount);
    EXPECT_EQ(s.FarthestMovingGate, d.FarthestMovingGate);
    EXPECT_EQ(s.NoOneDelay, d.NoOneDelay);
    EXPECT_EQ(s.MovingSensitivity, d.MovingSensitivity);
    EXPECT_EQ(s.SaveDataPath, d.SaveDataPath);
    EXPECT_EQ(s.LastReplayFile, d.LastReplayFile);
}

// The fixed seed makes a failure repeatable: the standard defines the generator's sequence, so the
// bytes are the same on every platform.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return out;
}

TEST_F(SettingsFile, FileThatDoesNotParseIsKeptAsBadCopyAndDefaultsLoad) {
    const std::string cases[] = {
        "this is not XML at all",
        "<?xml version=\"1.0\"?><",
        std::string("\0\0\0\xFF\xFE<", 7),
        RandomBytes(64 * 1024, 7),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        // Clears the copy left by the previous case, so that the one found below was made by this
        // case.
        std::filesystem::remove(Dir / "appConfig.xml.bad");
        WriteBytes(ConfigPath(), bytes);
        XMLParser doc;
        const SettingsOpenResult opened = OpenSettingsDocument(doc, ConfigPath());
        EXPECT_FALSE(opened.Parsed);
        EXPECT_TRUE(opened.KeptBadCopy);
        EXPECT_EQ(ReadBytes(Dir / "appConfig.xml.bad"), bytes);
        AppSettings s = Defaults();
        LoadSettings(doc, s);
        ExpectDefaults(s, Defaults());
        ASSERT_TRUE(SaveSettings(s, doc, ConfigPath()));
        // The later save replaces the settings file but must leave the copy alone, since that is
        // now the sole place with the user's original bytes.
        EXPECT_EQ(ReadBytes(Dir / "appConfig.xml.bad"), bytes);
    }
}

TEST_F(SettingsFile, FileThatParsesOnlyInPartIsNotUsed) {
    // Cut off or damaged part-way: nothing of it is taken, the original is set aside whole.
    for (const std::string& bytes :
         {std::string("<AppConfig BaudRate=\"9600\" Mine=\"m\"><broken></AppConfig>"),
          std::string("<AppConfig BaudRate=\"9600\">") + Repeat("<a>", 5000)}) {
        WriteBytes(ConfigPath(), bytes);
        XMLParser doc;
        const SettingsOpenResult opened = OpenSettingsDocument(doc, ConfigPath());
        EXPECT_FALSE(opened.Parsed);
        EXPECT_TRUE(opened.KeptBadCopy);
        AppSettings s = Defaults();
        LoadSettings(doc, s);
        ExpectDefaults(s, Defaults());
        ASSERT_TRUE(SaveSettings(s, doc, ConfigPath()));
        EXPECT_EQ(FindAppConfig(doc).GetAttribute("Mine"), nullptr);
        EXPECT_EQ(ReadBytes(ConfigPath()), DefaultSavedFile((Dir / "SaveData").string()));
        // The copy from the first round is still there in the second, so this also shows that an
        // older copy is replaced by the newest bad file.
        EXPECT_EQ(ReadBytes(Dir / "appConfig.xml.bad"), bytes);
    }
}

TEST_F(SettingsFile, EmptyFileLoadsDefaultsAndIsReplaced) {
    WriteBytes(ConfigPath(), "");
    XMLParser doc;
    const SettingsOpenResult opened = OpenSettingsDocument(doc, ConfigPath());
    // An empty file counts as read, which separates it from a missing one; like a missing one, it
    // gets a bare AppConfig element.
    EXPECT_TRUE(opened.FileRead);
    EXPECT_FALSE(opened.KeptBadCopy);  // nothing in it to keep
    EXPECT_TRUE(opened.Saved);
    EXPECT_EQ(ReadBytes(ConfigPath()), std::string(kDeclaration) + "<AppConfig />\n");
    AppSettings s = Defaults();
    LoadSettings(doc, s);
    ExpectDefaults(s, Defaults());
}

TEST_F(SettingsFile, HugeFiles) {
    // Large but valid: read whole, and its big unknown attribute survives a save.
    const std::string big(kSettingsMaxFileBytes - 100, 'z');
    AppSettings s = LoadFrom("<AppConfig GateCount=\"3\" Huge=\"" + big + "\"/>");
    EXPECT_EQ(s.GateCount, 3);
    ASSERT_TRUE(SaveSettings(s, Document, ConfigPath()));
    EXPECT_EQ(std::string(FindAppConfig(Document).GetAttribute("Huge")), big);
    EXPECT_NE(ReadBytes(ConfigPath()).find(big), std::string::npos);

    // Above the size limit: not read, set aside whole, defaults used.
    const std::string tooBig =
        "<AppConfig BaudRate=\"9600\" Pad=\"" + std::string(4096, 'y') + "\"/>";
    WriteBytes(ConfigPath(), tooBig);
    XMLParser doc;
    // The third argument lowers the size limit to 1024 bytes, so a file of a little over 4096 is
    // enough to exceed it. The file itself is valid XML, so its size is the one reason to refuse
    // it.
    const SettingsOpenResult opened = OpenSettingsDocument(doc, ConfigPath(), 1024);
    EXPECT_TRUE(opened.KeptBadCopy);
    EXPECT_TRUE(opened.Saved);
    EXPECT_EQ(ReadBytes(Dir / "appConfig.xml.bad"), tooBig);
    AppSettings d = Defaults();
    LoadSettings(doc, d);
    ExpectDefaults(d, Defaults());

    // A sparse gigabyte is moved aside as it is: a copy used to write a gigabyte of zeros.
    WriteBytes(ConfigPath(), "<AppConfig/>");
    // Extending the file this way leaves a hole: its length is 1 GiB, but almost no disk blocks
    // are used.
    std::filesystem::resize_file(ConfigPath(), 1ull << 30);
    XMLParser sparseDoc;
    EXPECT_TRUE(OpenSettingsDocument(sparseDoc, ConfigPath()).KeptBadCopy);
    struct stat st {};
    ASSERT_EQ(::stat((Dir / "appConfig.xml.bad").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1ll << 30);
    // st_blocks counts units of 512 bytes. Under 1 MiB in use for a length of 1 GiB means the hole
    // is still there, so the file was moved and not written out again.
    EXPECT_LT(st.st_blocks * 512, 1ll << 20);
}

TEST_F(SettingsFile, UnparsableFileIsNotOverwrittenWhenItCannotBeSetAside) {
    const std::string bytes = "not xml";
    WriteBytes(ConfigPath(), bytes);
    // A folder where the copy should go makes setting the file aside fail.
    std::filesystem::create_directory(Dir / "appConfig.xml.bad");
    XMLParser doc;
    const SettingsOpenResult opened = OpenSettingsDocument(doc, ConfigPath());
    EXPECT_FALSE(opened.KeptBadCopy);
    // Created and Saved differ here: the element exists in memory, so the program can run on
    // defaults, but the file is left alone because writing would destroy its sole copy.
    EXPECT_TRUE(opened.Created);
    EXPECT_FALSE(opened.Saved);
    EXPECT_EQ(ReadBytes(ConfigPath()), bytes);
}

TEST_F(SettingsFile, SomethingUnreadableAtThePathIsNotReplacedAtStart) {
    // A plain open of a FIFO for reading blocks until someone opens it for writing, and nobody
    // does here. Opening the settings must therefore return without waiting, or the test would
    // hang.
    ASSERT_EQ(::mkfifo(ConfigPath().c_str(), 0600), 0);
    XMLParser doc;
    const SettingsOpenResult opened = OpenSettingsDocument(doc, ConfigPath());
    EXPECT_FALSE(opened.FileRead);
    EXPECT_TRUE(opened.Created);
    EXPECT_FALSE(opened.Saved);
    EXPECT_TRUE(std::filesystem::is_fifo(ConfigPath()));
    AppSettings s = Defaults();
    LoadSettings(doc, s);
    ExpectDefaults(s, Defaults());
    // Nor by any later save of the run (the window saves before every start and at close).
    EXPECT_FALSE(SaveSettings(s, doc, ConfigPath()));
    // Checked again after the save: writing a new file and renaming it over the path would have
    // removed the FIFO.
    EXPECT_TRUE(std::filesystem::is_fifo(ConfigPath()));
}

}  // namespace
