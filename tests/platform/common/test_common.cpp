// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

#include "platform/common/Common.h"

namespace fs = std::filesystem;

// Checks the shared platform helpers group by group: byte buffer, number parsing, dated names,
// file reads, paths, debug output, worker thread, text conversion and stable port names. The cases
// hand no data to one another, and the files they create sit under temporary names holding the
// process id, so parallel runs stay apart. The debug output listeners and time type are
// process-wide, so that case puts the time type back to 0 and removes its callback. The thread
// case shares an atomic stop flag with its body, which must be set before the thread is stopped.
TEST(BaseBuffer, SetBufferAndAppendMayAliasTheirOwnContent) {
    CBaseBuffer b;
    const char text[] = "0123456789";
    ASSERT_TRUE(b.AppendBuffer(text, 10));
    // Keep the tail, as the scanner does after consuming a prefix.
    ASSERT_TRUE(b.SetBuffer(b.GetBuffer() + 6, 4));
    ASSERT_EQ(b.GetAvailSize(), 4);
    EXPECT_EQ(std::memcmp(b.GetBuffer(), "6789", 4), 0);
    // Appending its own content forces growth past the first capacity and must not read freed
    // memory.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(b.AppendBuffer(b.GetBuffer(), b.GetAvailSize()));
    }
    // Each turn doubles the content, so ten turns make 4 * 2^10 = 4096 bytes.
    ASSERT_EQ(b.GetAvailSize(), 4 << 10);
    for (int i = 0; i < b.GetAvailSize(); i += 4) {
        ASSERT_EQ(std::memcmp(b.GetBuffer() + i, "6789", 4), 0) << i;
    }
    // A length of 0 empties the buffer even though the pointer is valid. A null source with a
    // non-zero length is refused instead.
    ASSERT_TRUE(b.SetBuffer(b.GetBuffer(), 0));
    EXPECT_EQ(b.GetAvailSize(), 0);
    EXPECT_FALSE(b.AppendBuffer(nullptr, 3));
    b.Delete();
    EXPECT_EQ(b.GetBuffer(), nullptr);
}

TEST(DigitalParse, TextToValue) {
    // Ok is the expected return value and Value what the output must hold afterwards. A failed
    // parse leaves 0: "2147483648" is one past the int32 maximum, so its row expects 0 and 0.
    struct Case {
        const char* Text;
        eDIGITAL_VALUE_TYPE Type;
        int Ok;
        double Value;
    } cases[] = {
        {"42", DIGITAL_TYPE_INT32, 1, 42},
        {"  -17 ", DIGITAL_TYPE_INT32, 1, -17},
        {"2147483648", DIGITAL_TYPE_INT32, 0, 0},
        {"abc", DIGITAL_TYPE_INT32, 0, 0},
        {"12abc", DIGITAL_TYPE_INT32, 0, 0},
        {"", DIGITAL_TYPE_INT32, 0, 0},
        {"-1", DIGITAL_TYPE_UINT32, 0, 0},
        {"4294967295", DIGITAL_TYPE_UINT32, 1, 4294967295.0},
        {"2.5", DIGITAL_TYPE_DOUBLE, 1, 2.5},
        {"0x10", DIGITAL_TYPE_DOUBLE, 0, 0},
        {"nan", DIGITAL_TYPE_DOUBLE, 0, 0},
        {"-9000000000", DIGITAL_TYPE_INT64, 1, -9000000000.0},
    };
    for (const auto& c : cases) {
        double got = -1;
        // The type tag has to match the variable behind the pointer, hence one branch per type.
        // Each variable starts at 99, a value no row expects, so an output left untouched on
        // failure would show up.
        switch (c.Type) {
            case DIGITAL_TYPE_INT32: {
                int32_t v = 99;
                EXPECT_EQ(DigtalStringToValue(c.Text, -1, &v, c.Type), c.Ok) << c.Text;
                got = v;
                break;
            }
            case DIGITAL_TYPE_UINT32: {
                uint32_t v = 99;
                EXPECT_EQ(DigtalStringToValue(c.Text, -1, &v, c.Type), c.Ok) << c.Text;
                got = v;
                break;
            }
            case DIGITAL_TYPE_INT64: {
                int64_t v = 99;
                EXPECT_EQ(DigtalStringToValue(c.Text, -1, &v, c.Type), c.Ok) << c.Text;
                got = static_cast<double>(v);
                break;
            }
            default: {
                double v = 99;
                EXPECT_EQ(DigtalStringToValue(c.Text, -1, &v, DIGITAL_TYPE_DOUBLE), c.Ok) << c.Text;
                got = v;
            }
        }
        EXPECT_EQ(got, c.Value) << c.Text;
    }
    int32_t v = 0;
    // A length of 2 stops the parse after "12"; -1 elsewhere means the text runs to its
    // terminator.
    EXPECT_EQ(DigtalStringToValue("1234", 2, &v, DIGITAL_TYPE_INT32), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(DigtalStringToValue(L"-5", -1, &v, DIGITAL_TYPE_INT32), 1);
    EXPECT_EQ(v, -5);
}

TEST(DigitalParse, ArrayLeavesEntriesItDoesNotSet) {
    uint16_t a[8];
    // 7 does not occur in the input, so an entry still holding 7 was not written.
    for (auto& x : a) {
        x = 7;
    }
    // Separators ',' and ';', an empty field, a bad field and an out-of-range field.
    EXPECT_EQ(ParseDigitalArrayValue("1, 2;3,, x, 70000, 6, ", -1, ",;", 2, 0, 4, a, 8), 4);
    // Fields keep their positions even when they set nothing: the empty field, "x" and 70000
    // (above the uint16_t maximum of 65535) use up indexes 3 to 5, so 6 lands at index 6. The
    // result of 4 counts the entries set, not the fields.
    const uint16_t expected[8] = {1, 2, 3, 7, 7, 7, 6, 7};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i], expected[i]) << i;
    }
    // At most count entries are taken from the front.
    uint16_t b[2] = {0, 0};
    // Four numbers are offered, but the array holds two: the last argument bounds the writes and
    // the result is 2.
    EXPECT_EQ(ParseDigitalArrayValue("5, 6, 7, 8, ", -1, ",;", 2, 0, 4, b, 2), 2);
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(b[1], 6);
    EXPECT_EQ(ParseDigitalArrayValue(nullptr, -1, ",;", 2, 0, 4, b, 2), 0);
}

TEST(FileNames, DatedNamesNeverCollide) {
    const fs::path dir = fs::temp_directory_path() / ("kestro-names-" + std::to_string(getpid()));
    fs::remove_all(dir);
    // The root was just removed, so one call has to create all three missing levels.
    ASSERT_TRUE(RecursiveCreateDirectoryW((dir / "a" / "b").wstring().c_str()));

    // Many names in the same millisecond from several threads: all distinct.
    std::set<std::wstring> names;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                std::wstring name;
                ASSERT_TRUE(GetFileNameByDateW(name, L".dat", L"KestroProTool_", L"", 0, 1, 0));
                // The lock covers only the set. Names are generated outside it, so the four
                // threads really do overlap in the generator.
                std::lock_guard<std::mutex> lock(m);
                EXPECT_TRUE(names.insert(name).second);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // 4 threads times 200 names. This also catches a thread that ended early, since a failed
    // ASSERT leaves only its own lambda.
    EXPECT_EQ(names.size(), 800u);
    const std::wstring& one = *names.begin();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(one.rfind(L"KestroProTool_", 0), 0u);
    EXPECT_EQ(one.substr(one.size() - 4), L".dat");

    // A file that already exists under the next name is never reused or truncated.
    fs::path path;
    COwnedFile f = CreateFileByDate(dir / "a" / "b", "KestroProTool_", ".log", path);
    ASSERT_TRUE(f);
    std::fputs("keep", f.Get());
    f.Close();
    fs::path second;
    ASSERT_TRUE(CreateFileByDate(dir / "a" / "b", "KestroProTool_", ".log", second));
    EXPECT_NE(path, second);
    EXPECT_EQ(path.parent_path(), dir / "a" / "b");
    // Still the four bytes of "keep": had the second call reopened the first file for writing from
    // scratch, the size would be 0. The Close above matters too, as buffered text is not in the
    // file before it.
    EXPECT_EQ(fs::file_size(path), 4u);
    fs::remove_all(dir);
}

TEST(FileData, ReadWholeFileOrNull) {
    const fs::path file = fs::temp_directory_path() / ("kestro-data-" + std::to_string(getpid()));
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        // The zero in the middle shows that the length comes from the file and not from a string
        // scan, which would stop at 3.
        std::fwrite("abc\0def", 1, 7, f);
        std::fclose(f);
    }
    unsigned char* data = nullptr;
    EXPECT_EQ(ReadFileDataW(file.wstring().c_str(), &data), 7);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, "abc\0def", 7), 0);
    ReleaseFileData(data);
    fs::remove(file);
    // data still holds the released pointer here, so a failed read has to overwrite it with null,
    // or a caller could release it twice.
    EXPECT_EQ(ReadFileDataW(file.wstring().c_str(), &data), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(ReadFileDataW(L"/", &data), 0);  // a folder is not a file
    EXPECT_EQ(data, nullptr);
}

TEST(Paths, CombineAndProgramFolder) {
    std::wstring out;
    // Exactly one separator joins the parts, whichever side brings it. With an empty folder none
    // is added, since "/Log" would point at the file system root.
    CombinePathNameW(out, L"/opt/x/", L"Log");
    EXPECT_EQ(out, L"/opt/x/Log");
    CombinePathNameW(out, L"/opt/x", L"/Log");
    EXPECT_EQ(out, L"/opt/x/Log");
    CombinePathNameW(out, L"", L"Log");
    EXPECT_EQ(out, L"Log");
    ASSERT_TRUE(GetProgramPathW(0, out));
    EXPECT_TRUE(fs::is_directory(PathToNative(out.c_str())));
    wchar_t version[260];
    std::wstring self;
    ASSERT_TRUE(GetProgramFileW(self));
    EXPECT_EQ(GetFileVersionW(self.c_str(), version, 260), 1);
    // An existing program without version data gives 0, unlike the test binary itself.
    EXPECT_EQ(GetFileVersionW(L"/bin/sh", version, 260), 0);
}

namespace {
struct Counter {
    // Static, so that it fits a plain function pointer; the object comes back through user. The
    // text is copied by its length and replaces the previous line.
    static int Callback(void* user, int, const char* line, int length) {
        auto* c = static_cast<Counter*>(user);
        c->Last.assign(line, static_cast<size_t>(length));
        ++c->Calls;
        return length;
    }
    std::atomic<int> Calls{0};
    // Not guarded by a lock: the checks read it straight after DbgOutputA, relying on the callback
    // having run by then.
    std::string Last;
};

int Formats = 0;
const char* CountedFormat() {
    ++Formats;
    return "%s";
}
}  // namespace

TEST(DbgOutput, LinesReachCallbacksOnlyWhileRegistered) {
    Formats = 0;
    // A function call would evaluate CountedFormat() first, so Formats staying 0 means that
    // DbgOutputA tests for a listener before touching its arguments.
    DbgOutputA(2, CountedFormat(), "dropped");
    EXPECT_EQ(Formats, 0) << "arguments are not even evaluated without a listener";

    Counter c;
    ASSERT_TRUE(DbgOutputAddCallback(&Counter::Callback, &c));
    DbgOutputSetTimeType(0);
    DbgOutputA(2, "State=%d\r\n", 3);
    EXPECT_EQ(c.Last, "State=3\r\n");
    DbgOutputSetTimeType(1);
    DbgOutputA(2, "x=%d\r\n", 1);
    // "YYYY-MM-DD HH:MM:SS.mmm " in front of the line.
    ASSERT_EQ(c.Last.size(), 24u + 5u);
    EXPECT_EQ(c.Last.substr(24), "x=1\r\n");
    EXPECT_EQ(c.Last[4], '-');
    // The date takes 10 characters, the space 1 and the time 8, which puts the dot before the
    // milliseconds at index 19.
    EXPECT_EQ(c.Last[19], '.');
    // The line must arrive whole in one call. Last keeps only the latest piece, so a line cut into
    // parts would fail the comparison.
    std::string longLine(5000, 'z');
    DbgOutputA(2, "%s", longLine.c_str());
    EXPECT_EQ(c.Last.substr(24), longLine);
    DbgOutputSetTimeType(0);
    EXPECT_TRUE(DbgOutputDelCallback(&Counter::Callback));
    const int calls = c.Calls;
    DbgOutputA(2, "after\r\n");
    EXPECT_EQ(c.Calls, calls);
    EXPECT_FALSE(DbgOutputDelCallback(&Counter::Callback));
}

namespace {
struct Body : IThreadFuncInterface {
    // Borrowed, not owned: the flag has to outlive the running thread.
    std::atomic<bool>* Stop;
    std::atomic<int> Turns{0};
    explicit Body(std::atomic<bool>* s) : Stop(s) {}
    int ThreadFunc() override {
        while (!Stop->load()) {
            ++Turns;
            MS_Sleep(1);
        }
        // Becomes the thread's exit code, which the test reads after StopThread.
        return 5;
    }
};
}  // namespace

TEST(BaseThread, StartStopAndRestart) {
    std::atomic<bool> stop{false};
    Body body(&stop);
    CBaseThread thread;
    ASSERT_TRUE(thread.StartThread("ABDData", &body, 0, 0, 0x400000, 0));
    EXPECT_FALSE(thread.StartThread("ABDData", &body, 0, 0, 0x400000, 0)) << "already running";
    // Waits until the body has really run; otherwise the flag could be set before its first turn.
    while (body.Turns == 0) {
        MS_Sleep(1);
    }
    stop = true;
    EXPECT_TRUE(thread.StopThread());
    EXPECT_EQ(thread.GetExitCode(), 5);
    EXPECT_FALSE(thread.StopThread());
    // The same object runs the body again, as the stress cycle does.
    stop = false;
    // Without this reset the wait below would pass at once on the count of the first run.
    body.Turns = 0;
    ASSERT_TRUE(thread.StartThread("ABDData", &body, 0, 0, 0x400000, 0));
    while (body.Turns == 0) {
        MS_Sleep(1);
    }
    stop = true;
    EXPECT_TRUE(thread.StopThread());
}

TEST(Strings, FormatAndUtf8) {
    CBaseStringA s;
    s.Set("Unknown", -1);
    EXPECT_STREQ(s.GetString(), "Unknown");
    s.Set("abcdef", 3);
    EXPECT_STREQ(s.GetString(), "abc");
    s.AppendFormat("%d-%s", 7, std::string(300, 'y').c_str());
    // "abc", then "7-", then 300 characters: the formatted text is appended whole and not cut to a
    // small buffer.
    EXPECT_EQ(s.GetLength(), 3 + 2 + 300);
    std::wstring w;
    EXPECT_TRUE(AnsiToWide("黑体", w));
    EXPECT_EQ(w.size(), 2u);
    EXPECT_EQ(WideToAnsi(w), "黑体");
    // C3 opens a two-byte sequence, but 28 is no continuation byte. The failure also empties w,
    // which held two characters before.
    EXPECT_FALSE(AnsiToWide("\xC3\x28", w));
    EXPECT_TRUE(w.empty());
    EXPECT_FALSE(AnsiToWide("\xE9\xBB", w)) << "truncated sequence";
}

TEST(SerialPortNames, StableNameIsTheByIdLinkToTheSameDevice) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("kestro-byid-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "by-id");
    // Removes the folder on every way out of the scope, including an exception from a file system
    // call.
    struct Cleanup {
        fs::path P;
        ~Cleanup() { fs::remove_all(P); }
    } cleanup{root};
    // Two "devices", a by-id link for one of them, and a link of the user's own to it.
    std::ofstream(root / "ttyUSB0").put('x');
    std::ofstream(root / "ttyUSB1").put('x');
    fs::create_symlink(root / "ttyUSB0", root / "by-id" / "usb-Radar_Module_42-if00-port0");
    fs::create_symlink(root / "ttyUSB0", root / "radar");
    const std::string byId = (root / "by-id").string();
    const std::string expected = (root / "by-id" / "usb-Radar_Module_42-if00-port0").string();

    EXPECT_EQ(StableSerialPortName((root / "ttyUSB0").string(), byId), expected);
    // The match is by the device a name resolves to, not by its spelling, so the user's own link
    // finds the by-id name and that name maps to itself.
    EXPECT_EQ(StableSerialPortName((root / "radar").string(), byId), expected);
    EXPECT_EQ(StableSerialPortName(expected, byId), expected);
    EXPECT_EQ(StableSerialPortName((root / "ttyUSB1").string(), byId), "");
    // A missing device or a missing by-id folder gives an empty name, just like a device without a
    // link.
    EXPECT_EQ(StableSerialPortName((root / "gone").string(), byId), "");
    EXPECT_EQ(StableSerialPortName((root / "ttyUSB0").string(), (root / "none").string()), "");
}
