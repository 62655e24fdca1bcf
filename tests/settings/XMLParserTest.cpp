// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "settings/AtomicFile.h"
#include "settings/TempFolder.h"
#include "settings/XMLParser.h"

namespace {

// Checks reading, searching, changing and saving XML documents, and the atomic file writer beneath
// the save. Most tests build a document from inline text here, work on its nodes, and compare the
// serialized text or the folder's content with exact expectations. The load result is dropped, so
// refused text would yield an empty document; the test about refusals calls LoadFromBuffer itself.
// Tests that save use a folder of their own and often count its entries, which reveals a temporary
// file left behind.
XMLParser Parse(const std::string& xml) {
    XMLParser parser;
    parser.LoadFromBuffer(xml.data(), xml.size());
    return parser;
}

// The search goes in document order: "other" is passed over, then "appconfig" wins over the later
// "AppConfig". In the same way baudrate "1" hides BaudRate "2", and the first child hides the
// second.
TEST(XMLNode, NamesMatchWithoutCaseAndFirstMatchCounts) {
    XMLParser parser = Parse(
        "<other/><appconfig baudrate=\"1\" BaudRate=\"2\"><Child n=\"a\"/><CHILD n=\"b\"/>"
        "</appconfig><AppConfig BaudRate=\"3\"/>");
    XMLNode config = parser.FindElement("AppConfig");
    ASSERT_TRUE(config);
    // The name comes back as spelled in the document, not as asked for.
    EXPECT_STREQ(config.GetName(), "appconfig");
    EXPECT_STREQ(config.GetAttribute("BAUDRATE"), "1");
    EXPECT_STREQ(config.FindChild("child").GetAttribute("N"), "a");
    EXPECT_EQ(config.GetAttribute("Missing"), nullptr);
    EXPECT_FALSE(config.FindChild("nothing"));
}

TEST(XMLNode, SetAttributeUpdatesInPlaceAppendsAndKeepsOnNull) {
    XMLParser parser = Parse("<AppConfig gatecount=\"8\" Keep=\"old\" Unknown=\"u\"/>");
    XMLNode config = parser.FindElement("AppConfig");
    ASSERT_TRUE(config);

    // Matches "gatecount" regardless of case, so the value changes while the old spelling and
    // position stay.
    EXPECT_TRUE(config.SetAttribute("GateCount", int64_t{12}));
    // Null keeps the value of an existing attribute, but on a missing one, as in the next line, it
    // creates an empty attribute.
    EXPECT_TRUE(config.SetAttribute("Keep", static_cast<const char*>(nullptr)));
    EXPECT_TRUE(config.SetAttribute("Fresh", static_cast<const char*>(nullptr)));
    // The lowest 64-bit value has no positive counterpart, so formatting that negates first would
    // overflow.
    EXPECT_TRUE(config.SetAttribute("Big", int64_t{LLONG_MIN}));
    EXPECT_TRUE(config.SetAttribute("Text", "a<&\"b"));

    // Comparing the whole text also fixes the order: existing attributes stay in place and new
    // ones follow in the order they were set.
    EXPECT_EQ(parser.SaveToString(),
              "<?xml version=\"1.0\"?>\n"
              "<AppConfig gatecount=\"12\" Keep=\"old\" Unknown=\"u\" Fresh=\"\" "
              "Big=\"-9223372036854775808\" Text=\"a&lt;&amp;&quot;b\" />\n");
}

TEST(XMLNode, NullNodeAndBadNamesDoNothing) {
    XMLParser parser;
    // The document is still empty, so the search yields a null node. Calls on it must report
    // failure or return null, which lets callers chain lookups without a check at each step.
    XMLNode none = parser.FindElement("AppConfig");
    EXPECT_TRUE(none.IsNull());
    EXPECT_FALSE(none.SetAttribute("A", "1"));
    EXPECT_FALSE(none.SetAttribute("A", int64_t{1}));
    EXPECT_EQ(none.GetAttribute("A"), nullptr);
    EXPECT_TRUE(none.AppendChild("X").IsNull());
    EXPECT_TRUE(none.FindChild("X").IsNull());

    XMLNode config = parser.AppendElement("AppConfig");
    ASSERT_TRUE(config);
    EXPECT_FALSE(config.SetAttribute(nullptr, "1"));
    EXPECT_FALSE(config.SetAttribute("", "1"));
    EXPECT_EQ(config.GetAttribute(nullptr), nullptr);
    EXPECT_TRUE(parser.AppendElement(nullptr).IsNull());
}

TEST(XMLParser, DetectsEncodingFromTheBytes) {
    // UTF-16 LE with a byte-order mark: the document reads as UTF-8 inside the program.
    const std::u16string text = u"\uFEFF<AppConfig SaveDataPath=\"/d/\u6570\u636E\"/>";
    std::string bytes;
    // Low byte first gives little endian on any host: U+FEFF becomes FF FE and U+6570 becomes 70
    // 65, which must read back as the UTF-8 bytes E6 95 B0.
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    XMLParser parser = Parse(bytes);
    EXPECT_STREQ(parser.FindElement("appconfig").GetAttribute("savedatapath"),
                 "/d/\xE6\x95\xB0\xE6\x8D\xAE");
}

TEST(XMLParser, SaveReplacesTheFileAndKeepsItsMode) {
    TempFolder dir;
    const auto path = dir / "appConfig.xml";
    WriteBytes(path, "old");
    // Under the common umask of 022 a new file would get 0644, so 0640 afterwards has to come from
    // the replaced file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    XMLParser parser = Parse("<AppConfig A=\"1\"/>");
    ASSERT_TRUE(parser.SaveFile(path));
    EXPECT_EQ(ReadBytes(path), "<?xml version=\"1.0\"?>\n<AppConfig A=\"1\" />\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(XMLParser, SaveReplacesALinkAndNeverWritesWhereItPoints) {
    // The linked files stand for system files a save as root would have replaced.
    TempFolder dir;
    std::filesystem::create_directory(dir / "system");
    WriteBytes(dir / "system" / "passwd", "root:x:0:0\n");
    struct Case {
        const char* name;
        std::filesystem::path target;
    };
    const Case cases[] = {
        {"link to a file", dir / "system" / "passwd"},
        {"link to nothing yet", dir / "system" / "new-file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "appConfig.xml";
        // Takes away the file saved in the round before, as a link cannot be created over an
        // existing name.
        std::filesystem::remove(path);
        std::filesystem::create_symlink(c.target, path);
        XMLParser parser = Parse("<AppConfig/>");
        ASSERT_TRUE(parser.SaveFile(path));
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_EQ(ReadBytes(path), "<?xml version=\"1.0\"?>\n<AppConfig />\n");
        EXPECT_EQ(ReadBytes(dir / "system" / "passwd"), "root:x:0:0\n");
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(std::filesystem::exists(dir / "system" / "new-file"));
    }
    // A hard link is replaced too, not written through.
    std::filesystem::remove(dir / "appConfig.xml");
    // Both names now share one inode, so writing in place would change passwd too. Replacing the
    // name gives it a new inode and leaves the other alone.
    std::filesystem::create_hard_link(dir / "system" / "passwd", dir / "appConfig.xml");
    ASSERT_TRUE(Parse("<AppConfig/>").SaveFile(dir / "appConfig.xml"));
    EXPECT_EQ(ReadBytes(dir / "system" / "passwd"), "root:x:0:0\n");
}

TEST(XMLParser, OnlyAWholeDocumentOfModestDepthLoads) {
    // Depth counts the elements inside each other: nested(2) is "<a><a></a></a>".
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) {
            s += "<a>";
        }
        for (int i = 0; i < depth; ++i) {
            s += "</a>";
        }
        return s;
    };
    struct Case {
        std::string xml;
        bool loads;
    };
    // The first two rows pin the limit from both sides. The last two are broken only after a
    // readable BaudRate, which a partial load could otherwise hand on.
    const Case cases[] = {
        {nested(kXMLMaxDepth), true},
        {nested(kXMLMaxDepth + 1), false},
        {nested(10000), false},
        {"<AppConfig BaudRate=\"9600\"><a></AppConfig>", false},
        {"<AppConfig BaudRate=\"9600\"", false},
    };
    for (const Case& c : cases) {
        // Cut short because the text with 10000 levels is 70,000 characters long.
        SCOPED_TRACE(c.xml.substr(0, 60));
        XMLParser parser;
        EXPECT_EQ(parser.LoadFromBuffer(c.xml.data(), c.xml.size()), c.loads);
        // Nothing of a refused document stays behind to be used or saved.
        EXPECT_EQ(static_cast<bool>(parser.Document().first_child()), c.loads);
    }
}

TEST(XMLParser, FailedSaveReportsFailureAndLeavesNoTrace) {
    TempFolder dir;
    XMLParser parser = Parse("<AppConfig/>");
    // Folder missing: the temporary file cannot be created.
    EXPECT_FALSE(parser.SaveFile(dir / "missing" / "appConfig.xml"));
    // A folder in the way: the final rename fails after everything was written.
    std::filesystem::create_directory(dir / "appConfig.xml");
    EXPECT_FALSE(parser.SaveFile(dir / "appConfig.xml"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "appConfig.xml"));
    // The one entry is the blocking folder itself, so the temporary file was removed after the
    // failed rename.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_FALSE(parser.SaveFile({}));
}

TEST(AtomicFile, ProducerFailureKeepsTheOldFile) {
    TempFolder dir;
    const auto path = dir / "data.bin";
    WriteBytes(path, "previous");
    EXPECT_FALSE(WriteFileAtomically(path.string(), [](const AtomicByteSink& sink) {
        // Seven bytes reach the sink before the producer gives up, so the writer has to discard
        // data it already received.
        sink("partial", 7);
        return false;
    }));
    EXPECT_EQ(ReadBytes(path), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);

    // A write that failed (a full disk, here a file size limit) keeps the old file even when the
    // producer goes on and says it succeeded.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignored, it lets the write fail with an error
    // instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops; the hard one stays, so the process may raise it again without
    // privileges.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteFileAtomically(path.string(), [](const AtomicByteSink& sink) {
        // 20 bytes against a limit of 4. The sink's result is ignored, so the writer itself must
        // remember the failure.
        sink("more than four bytes", 20);
        return true;
    });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler hold for the whole process, so both are restored before the checks can
    // print. The limit goes first, so that no write in between meets it with the default handler
    // back.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(path), "previous");
}

}  // namespace
