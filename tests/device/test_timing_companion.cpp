// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "device/TimingCompanion.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteFile;

namespace {

// Checks the companion file that stands beside a .dat recording and gives times to its bytes.
// RecordThree writes a recording and its companion through the writer; the tests then load the
// pair, after replacing, cutting or removing one of the files where a failure is wanted. The text
// helpers work in binary mode, so a companion can be cut and put back byte for byte. The loader
// finds the companion by the .dat path with ".times" added, so both must stay in the same folder.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& p, const std::string& text) {
    // Opening replaces the old content, and the temporary stream closes at the end of the
    // statement, so the text is in the file before the loader reads it.
    std::ofstream(p, std::ios::binary) << text;
}

// Records three stretches the way a recording does: bytes to the .dat, then their time.
std::vector<uint8_t> RecordThree(const fs::path& dat) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    WriteFile(dat, bytes);
    CTimingCompanionWriter writer;
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(writer.Open(dat.string()));
    // The stretches hold 3, 4 and 3 bytes and follow each other without a gap: offsets 0 to 2 at 0
    // ms, 3 to 6 at 100 ms and 7 to 9 at 250 ms.
    EXPECT_TRUE(writer.Append(bytes.data(), 3, 0));
    EXPECT_TRUE(writer.Append(bytes.data() + 3, 4, 100));
    EXPECT_TRUE(writer.Append(bytes.data() + 7, 3, 250));
    writer.Close();
    return bytes;
}

}  // namespace

TEST(TimingCompanion, WrittenCompanionReadsBackAndMapsBytesToTimes) {
    TempDir dir;
    const fs::path dat = dir.Path / "a.dat";
    RecordThree(dat);
    EXPECT_TRUE(fs::exists(dir.Path / "a.dat.times"));

    TimingCompanion c;
    std::string reason;
    ASSERT_EQ(LoadTimingCompanion(dat.string(), c, reason), eCOMPANION_STATUS::COMPANION_OK)
        << reason;
    ASSERT_EQ(c.Stretches.size(), 3u);
    // All ten bytes are covered, 3 + 4 + 3.
    EXPECT_EQ(c.Covered(), 10u);
    EXPECT_EQ(c.LastMs(), 250);
    // Byte offset -> time of the stretch that carried it.
    const std::pair<uint64_t, int64_t> cases[] = {{0, 0},   {2, 0},   {3, 100}, {6, 100},
                                                  {7, 250}, {9, 250}, {10, -1}};
    // The offsets sit on both sides of the stretch borders, 2 and 3, then 6 and 7. Offset 10 is
    // one past the last byte and has no time.
    for (const auto& [offset, ms] : cases) {
        EXPECT_EQ(c.TimeOfByte(offset), ms) << "offset " << offset;
    }
}

TEST(TimingCompanion, CompanionThatDoesNotDescribeItsDatIsSetAside) {
    TempDir dir;
    const fs::path dat = dir.Path / "a.dat";
    const auto bytes = RecordThree(dat);
    const std::string good = ReadText(dir.Path / "a.dat.times");

    struct Case {
        const char* what;
        std::vector<uint8_t> dat;  // empty: the recorded bytes
        std::string companion;     // empty: the recorded companion
        eCOMPANION_STATUS expected;
    };
    auto damaged = bytes;
    // Byte 8 lies in the third stretch. Flipping all its bits surely changes it while the size
    // stays 10, so only a check of the content can notice.
    damaged[8] ^= 0xFF;
    // As long as the recording, so the size alone does not give it away.
    const std::vector<uint8_t> other = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    const std::vector<uint8_t> shortDat(bytes.begin(), bytes.begin() + 8);
    // The recorded header line is kept, so the loader gets as far as the entry, whose last field
    // is not a hexadecimal number.
    const std::string badLine = good.substr(0, good.find('\n') + 1) + "3 0 zzzzzzzz\n";
    // The first field falls from 5 to 4 while the time still rises from 10 to 20, so only the
    // offsets are out of order.
    const std::string backwards = "kestro-times 1\n5 10 00000000\n4 20 00000000\n";
    const Case cases[] = {
        {"another file", other, "", eCOMPANION_STATUS::COMPANION_MISMATCH},
        {"damaged .dat", damaged, "", eCOMPANION_STATUS::COMPANION_MISMATCH},
        {"truncated .dat", shortDat, "", eCOMPANION_STATUS::COMPANION_MISMATCH},
        {"not a companion", {}, "hello\n", eCOMPANION_STATUS::COMPANION_DAMAGED},
        {"newer version", {}, "kestro-times 2\n", eCOMPANION_STATUS::COMPANION_DAMAGED},
        {"garbled line", {}, badLine, eCOMPANION_STATUS::COMPANION_DAMAGED},
        {"offsets going back", {}, backwards, eCOMPANION_STATUS::COMPANION_DAMAGED},
    };
    for (const Case& c : cases) {
        // Both files are written anew for each case, so nothing of the previous case remains.
        WriteFile(dat, c.dat.empty() ? bytes : c.dat);
        WriteText(dir.Path / "a.dat.times", c.companion.empty() ? good : c.companion);
        TimingCompanion loaded;
        std::string reason;
        EXPECT_EQ(LoadTimingCompanion(dat.string(), loaded, reason), c.expected) << c.what;
        // A refused companion must leave no stretches behind, and the reason must be a single line
        // of text.
        EXPECT_TRUE(loaded.Empty()) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << c.what;
    }
    // The .dat is still there, so a companion that does not exist is told apart from one that is
    // damaged.
    fs::remove(dir.Path / "a.dat.times");
    TimingCompanion loaded;
    std::string reason;
    EXPECT_EQ(LoadTimingCompanion(dat.string(), loaded, reason),
              eCOMPANION_STATUS::COMPANION_MISSING);
}

TEST(TimingCompanion, CompanionCutShortByACrashCoversWhatItSays) {
    TempDir dir;
    const fs::path dat = dir.Path / "a.dat";
    RecordThree(dat);
    const std::string good = ReadText(dir.Path / "a.dat.times");
    // Cut inside the last line: the torn line is ignored, the first two stretches stand.
    WriteText(dir.Path / "a.dat.times", good.substr(0, good.size() - 4));
    TimingCompanion c;
    std::string reason;
    ASSERT_EQ(LoadTimingCompanion(dat.string(), c, reason), eCOMPANION_STATUS::COMPANION_OK)
        << reason;
    // The two whole lines cover 3 + 4 = 7 bytes, while DatSize still gives the full 10 bytes of
    // the recording.
    EXPECT_EQ(c.Covered(), 7u);
    EXPECT_EQ(c.DatSize, 10u);
    EXPECT_EQ(c.TimeOfByte(6), 100);
    EXPECT_EQ(c.TimeOfByte(8), -1);  // the tail the companion never saw has no time
}

TEST(TimingCompanion, WriterFailureStopsTheCompanionAndReportsIt) {
    TempDir dir;
    CTimingCompanionWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open((dir.Path / "no-such-folder" / "a.dat").string(), &error));
    EXPECT_NE(error.find("a.dat.times"), std::string::npos) << error;
    EXPECT_TRUE(writer.Failed());
    const unsigned char byte = 1;
    EXPECT_FALSE(writer.Append(&byte, 1, 0));

    // A full disk (a file size limit stands in for it): the header's flushed write fails and the
    // writer gives up.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit tiny{4, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    CTimingCompanionWriter full;
    const bool opened = full.Open((dir.Path / "b.dat").string());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(full.Failed());
}

// Whatever stands at the companion's name that is not a small regular file is set aside at once
// with one line: it used to be read without end (a device), abort the read (a folder), hold the
// open (a FIFO) or be taken into memory whole (a sparse file of a gigabyte).
TEST(TimingCompanion, SomethingOtherThanACompanionFileIsSetAsideAtOnce) {
    TempDir dir;
    const fs::path dat = dir.Path / "a.dat";
    RecordThree(dat);
    const fs::path times = dir.Path / "a.dat.times";
    struct Case {
        const char* Name;
        std::function<void()> Plant;
        const char* ReasonHas;
    };
    const Case cases[] = {
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", times); },
         "not a regular file"},
        {"folder", [&] { fs::create_directory(times); }, "not a regular file"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(times.c_str(), 0600), 0); }, "not a regular file"},
        {"sparse gigabyte",
         [&] {
             WriteText(times, "kestro-times 1\n");
             fs::resize_file(times, 1ull << 30);
         },
         "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(times);
        c.Plant();
        TimingCompanion companion;
        std::string reason;
        EXPECT_EQ(LoadTimingCompanion(dat, companion, reason),
                  eCOMPANION_STATUS::COMPANION_DAMAGED);
        EXPECT_NE(reason.find(c.ReasonHas), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_TRUE(companion.Empty());
    }
}

// A recording writes its companion afresh: a link planted at the name (in a shared folder) is
// replaced, never written through, and a "recording" that is not a regular file (/dev/null) gets
// no companion beside it.
TEST(TimingCompanion, WriterNeverWritesThroughALinkNorBesideADevice) {
    TempDir dir;
    const fs::path victim = dir.Path / "victim";
    WriteText(victim, "precious");
    const fs::path dat = dir.Path / "a.dat";
    fs::create_symlink(victim, dir.Path / "a.dat.times");
    RecordThree(dat);
    EXPECT_EQ(ReadText(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(dir.Path / "a.dat.times"));
    TimingCompanion companion;
    std::string reason;
    EXPECT_EQ(LoadTimingCompanion(dat, companion, reason), eCOMPANION_STATUS::COMPANION_OK)
        << reason;

    // A FIFO stands in for /dev/null here: a side file beside it would be made in the folder.
    const fs::path fifo = dir.Path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CTimingCompanionWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(fifo, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.Path / "pipe.times"));
}
