// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/DiagnosticLog.h"
#include "platform/common/DbgOutput.h"
#include "settings/TempFolder.h"

namespace {

// "YYYY-MM-DD HH:MM:SS.mmm " in front of every line.
constexpr size_t kStampLength = 24;

// Sends lines through DbgOutputA and then reads the log file back byte by byte. While a
// CDiagnosticLog is open, those lines land in its file, each behind a time stamp of fixed length;
// IsStamp checks the length before the pattern, so a cut-off log is refused rather than read past
// its end. ExpectLog walks a log whose lines are known in advance, alternating stamp and line.
// Later tests put threads, signals and a forked child around the same path, or set a small
// LogRetention to force new files and removals.
bool IsStamp(const std::string& text, size_t at) {
    static const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
    return at + kStampLength <= text.size() &&
           std::regex_match(text.substr(at, kStampLength), stamp);
}

// Splits the log into the lines handed over, each behind its time stamp; every expected line
// must follow its stamp byte for byte and nothing may be left over.
void ExpectLog(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        ASSERT_TRUE(IsStamp(log, at)) << "no time stamp at byte " << at;
        at += kStampLength;
        // IsStamp has already proved that at lies within the log, so substr cannot throw here.
        // Comparing std::string values by length keeps embedded zero bytes in the check.
        ASSERT_EQ(log.substr(at, line.size()), line);
        at += line.size();
    }
    EXPECT_EQ(at, log.size()) << "unexpected bytes: " << log.substr(at);
}

TEST(DiagnosticLog, WritesLinesExactlyBetweenOpenAndClose) {
    TempFolder dir;
    const auto folder = dir / "deep" / "Log";
    // Lines given before Open and after Close have no file to go to. ExpectLog would stumble over
    // either, as it starts at byte 0 and accepts no leftover.
    DbgOutputA(2, "before open\r\n");

    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(folder));
    ASSERT_TRUE(log.IsOpen());
    const std::filesystem::path file = log.GetFilePath();
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex(R"(KestroProTool_\d{8}_\d{6}_\d{3}\.log)")));

    static const char kRaw[] = "raw \0\xFF\xE6\x95\xB0 no newline";
    const std::string longLine = std::string(3000, 'L') + "\r\n";
    DbgOutputA(2, "Tailer TAG Invalid!\r\n");
    DbgOutputA(2,
               "State=%d, MotionDistance=%d, MotionSensing=%d, MotionlessDistance=%d, "
               "MotionlessSensing=%d\r\n",
               3, 120, 45, -1, 0);
    // The %c prints a zero byte into the middle of the line, so the length has to come from the
    // formatter; counting up to the first zero would drop the rest.
    DbgOutputA(2, "raw %c\xFF\xE6\x95\xB0 no newline", 0);
    DbgOutputA(2, "%s", longLine.c_str());
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    DbgOutputA(2, "after close\r\n");

    ExpectLog(ReadBytes(file),
              {"Tailer TAG Invalid!\r\n",
               "State=3, MotionDistance=120, MotionSensing=45, MotionlessDistance=-1, "
               "MotionlessSensing=0\r\n",
               std::string(kRaw, sizeof kRaw - 1), longLine});
}

TEST(DiagnosticLog, EveryRunGetsItsOwnFile) {
    TempFolder dir;
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(dir.Path()));
    const std::filesystem::path first = log.GetFilePath();
    DbgOutputA(2, "one\r\n");
    ASSERT_TRUE(log.Open(dir.Path()));  // reopening closes the first file
    DbgOutputA(2, "two\r\n");
    const std::filesystem::path second = log.GetFilePath();
    log.Close();
    EXPECT_NE(first, second);
    ExpectLog(ReadBytes(first), {"one\r\n"});
    ExpectLog(ReadBytes(second), {"two\r\n"});
}

TEST(DiagnosticLog, FolderThatCannotBeMadeDropsLinesQuietly) {
    TempFolder dir;
    WriteBytes(dir / "plain", "a file, not a folder");
    CDiagnosticLog log;
    // A folder cannot be created below a plain file, so Open has to fail here whatever rights the
    // process has, and the log stays closed.
    EXPECT_FALSE(log.Open(dir / "plain" / "Log"));
    EXPECT_FALSE(log.IsOpen());
    DbgOutputA(2, "dropped\r\n");
    log.Close();
    EXPECT_EQ(ReadBytes(dir / "plain"), "a file, not a folder");
    EXPECT_FALSE(CDiagnosticLog().Open({}));
}

TEST(DiagnosticLog, CallbackReportsWhatItWrote) {
    EXPECT_EQ(CDiagnosticLog::WriteLine(nullptr, 0, "x\r\n", 3), 0);

    TempFolder dir;
    FILE* file = std::fopen((dir / "direct.log").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Called directly, WriteLine adds no time stamp: the file holds just the five bytes passed in.
    // The return value counts the bytes written, 0 for a null file or an empty line.
    EXPECT_EQ(CDiagnosticLog::WriteLine(file, 0, "abc\r\n", 5), 5);
    EXPECT_EQ(CDiagnosticLog::WriteLine(file, 0, "abc", 0), 0);
    std::fclose(file);
    EXPECT_EQ(ReadBytes(dir / "direct.log"), "abc\r\n");

    // A device that refuses every write: the line is dropped, the call returns, and the next
    // line is tried again.
    FILE* full = std::fopen("/dev/full", "wb");
    if (full != nullptr) {
        EXPECT_EQ(CDiagnosticLog::WriteLine(full, 0, "lost\r\n", 6), 0);
        EXPECT_EQ(CDiagnosticLog::WriteLine(full, 0, "lost\r\n", 6), 0);
        std::fclose(full);
    }
}

// A signal may cut a write to a pipe short; the rest of the line still follows.
TEST(DiagnosticLog, LineCutShortBySignalIsWrittenWhole) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The kernel may round the requested size up, so the test works with the capacity it returns.
    // A line eight times that long cannot fit, which forces the writer to block.
    const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};  // no SA_RESTART: the blocked write returns what it wrote
    struct sigaction former {};
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &former), 0);

    const std::string line(static_cast<size_t>(capacity) * 8, 'x');
    int written = -1;
    std::thread writer([&] {
        // The stream takes over the pipe's write end, and fclose closes it. That is what gives the
        // read loop below its end of file; with the end left open it would wait forever.
        FILE* file = fdopen(fds[1], "wb");
        written = CDiagnosticLog::WriteLine(file, 0, line.data(), static_cast<int>(line.size()));
        std::fclose(file);
    });
    // A full pipe means the writer sits in write(2), the pipe's worth already taken.
    int queued = 0;
    while (ioctl(fds[0], FIONREAD, &queued) == 0 && queued < capacity) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The signal goes to the writer thread alone; sent to the whole process it could be taken by
    // this thread and leave the write undisturbed. Reading starts afterwards, so nothing has freed
    // the full pipe when the signal is sent.
    pthread_kill(writer.native_handle(), SIGUSR1);
    std::string received;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<size_t>(n));
    }
    writer.join();
    close(fds[0]);
    sigaction(SIGUSR1, &former, nullptr);
    EXPECT_EQ(written, static_cast<int>(line.size()));
    EXPECT_EQ(received.size(), line.size());
}

TEST(DiagnosticLog, LinesFromSeveralThreadsStayWhole) {
    TempFolder dir;
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(dir.Path()));
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // The digit and the letter both name the thread, so a line with bytes of another
            // thread mixed in fails the comparison below. The order of lines between threads is
            // not checked, but the counts at the end show that none was lost.
            const std::string body(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                DbgOutputA(2, "%d:%s\r\n", t, body.c_str());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::filesystem::path path = log.GetFilePath();
    log.Close();

    const std::string text = ReadBytes(path);
    std::vector<int> counts(kThreads, 0);
    size_t at = 0;
    while (at < text.size()) {
        ASSERT_TRUE(IsStamp(text, at));
        at += kStampLength;
        const int t = text[at] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads);
        const std::string expected =
            std::to_string(t) + ":" + std::string(200, static_cast<char>('a' + t)) + "\r\n";
        ASSERT_EQ(text.compare(at, expected.size(), expected), 0) << "mixed line at " << at;
        at += expected.size();
        ++counts[static_cast<size_t>(t)];
    }
    EXPECT_EQ(counts, std::vector<int>(kThreads, kLines));
}

// Lines wait in memory only briefly: a reader of the open file sees them without a Close.
TEST(DiagnosticLog, LinesReachTheOpenFileSoon) {
    TempFolder dir;
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(dir.Path()));
    const std::filesystem::path path = log.GetFilePath();
    DbgOutputA(2, "first\r\n");
    DbgOutputA(2, "second\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    // The size waited for is two stamps of 24 bytes plus 7 and 8 bytes of text, 63 in all. The
    // deadline ends the wait in a failing run; the file is read before Close, which would write
    // the lines anyway.
    while ((text = ReadBytes(path)).size() < 2 * kStampLength + 15 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ExpectLog(text, {"first\r\n", "second\r\n"});
    log.Close();
}

// A process that crashes or is told to end right after a line still leaves the line in the file,
// and ends by the same signal as it would without the log.
TEST(DiagnosticLog, LinesSurviveACrashOrATermination) {
    std::vector<int> signals = {SIGABRT, SIGTERM};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under a sanitizer a fault is the sanitizer's own to report (and exit on).
    signals.push_back(SIGSEGV);
#endif
    for (const int sig : signals) {
        SCOPED_TRACE(sig);
        TempFolder dir;
        // fork copies unwritten stdio buffers too; emptying them first keeps the child from
        // writing the parent's text a second time.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            CDiagnosticLog log;
            if (!log.Open(dir.Path())) {
                // _exit leaves the child without returning into the test runner or running the
                // log's destructor. Codes 3 and 4 mark a failed Open and a survived signal; the
                // WIFSIGNALED check in the parent rejects both and prints the status.
                _exit(3);
            }
            DbgOutputA(2, "before the end\r\n");
            DbgOutputA(2, "last words %d\r\n", sig);
            if (sig == SIGSEGV) {
                // volatile keeps the compiler from dropping the write, so the process gets a real
                // fault rather than a raised signal.
                volatile int* nowhere = nullptr;
                *nowhere = 1;
            }
            raise(sig);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            files.push_back(entry.path());
        }
        ASSERT_EQ(files.size(), 1u) << sig;
        ExpectLog(ReadBytes(files.front()),
                  {"before the end\r\n", "last words " + std::to_string(sig) + "\r\n"});
    }
}

// The log files of a folder in the order they were made (their names carry the time).
std::vector<std::filesystem::path> LogFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Only the prefix is tested and only links are left out, so a folder under a log's name is
        // listed as well. The fixed-width digits after the prefix make name order the order in
        // time.
        if (name.rfind("KestroProTool_", 0) == 0 && !entry.is_symlink()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void WriteFile(const std::filesystem::path& path, size_t size,
               std::chrono::hours age = std::chrono::hours(0)) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes(size, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // Set after fclose, because writing the data moves the time to now.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

TEST(DiagnosticLog, StartRemovesWhatTheRetentionDoesNotKeep) {
    TempFolder dir;
    const auto folder = dir / "Log";
    std::filesystem::create_directories(folder);
    using std::chrono::hours;
    WriteFile(folder / "KestroProTool_20260101_000000_000.log", 100, hours(24 * 40));  // too old
    WriteFile(folder / "KestroProTool_20261201_000000_000.log", 300 << 10, hours(3));  // past total
    WriteFile(folder / "KestroProTool_20261130_000000_000.log", 100, hours(4));        // behind it
    WriteFile(folder / "KestroProTool_20261203_000000_000.log", 300 << 10, hours(1));  // kept
    // Not the log's: another name, a link to a file elsewhere, a folder under a log's name.
    WriteFile(folder / "notes.txt", 10, hours(24 * 400));
    WriteFile(dir / "elsewhere.log", 10, hours(24 * 400));
    std::filesystem::create_symlink(dir / "elsewhere.log",
                                    folder / "KestroProTool_19990101_000000_000.log");
    std::filesystem::create_directory(folder / "KestroProTool_19990102_000000_000.log");

    CDiagnosticLog log;
    // Counting from the newest, 300 KiB fit into the 512 KiB total and the next 300 KiB do not.
    // The 100-byte file behind them would fit by itself but goes too, so what is kept has no gap.
    // The 40-day file exceeds the limit of 30 days.
    ASSERT_TRUE(log.Open(folder, LogRetention{30, 512 << 10, 64 << 10}));
    const std::filesystem::path current = log.GetFilePath();
    log.Close();

    EXPECT_EQ(LogFiles(folder), (std::vector<std::filesystem::path>{
                                    folder / "KestroProTool_19990102_000000_000.log",
                                    folder / "KestroProTool_20261203_000000_000.log", current}));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "elsewhere.log"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "KestroProTool_19990101_000000_000.log"));
}

TEST(DiagnosticLog, ALongRunMovesToNewFilesAndStaysWithinItsTotal) {
    const std::string line = std::string(1000, 'r') + "\r\n";
    struct Case {
        const char* name;
        uint64_t total;
        bool keepsEverything;
    };
    const Case cases[] = {{"roomy", 8 << 20, true}, {"tight", 256 << 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const auto folder = dir / "Log";
        const LogRetention retention{30, c.total, 64 << 10};
        CDiagnosticLog log;
        ASSERT_TRUE(log.Open(folder, retention));
        constexpr int kLines = 1000;  // about 1 MB
        // Stamp and line make 24 + 1002 = 1026 bytes, so the run writes 1,026,000 bytes, or some
        // sixteen files of 64 KiB. That fits into 8 MiB without loss but is about four times 256
        // KiB.
        for (int i = 0; i < kLines; ++i) {
            DbgOutputA(2, "%s", line.c_str());
        }
        log.Close();

        const auto files = LogFiles(folder);
        uint64_t total = 0;
        std::string all;
        for (const auto& f : files) {
            const std::string text = ReadBytes(f);
            // A file is followed by the next once it is full: at most one batch past the size.
            EXPECT_LE(text.size(), retention.FileBytes + CDiagnosticLog::kBufferBytes);
            total += text.size();
            all += text;
        }
        EXPECT_GT(files.size(), 2u);
        // The file being written may come on top of the total, so the bound allows for one more
        // file and its last batch.
        EXPECT_LE(total, c.total + retention.FileBytes + CDiagnosticLog::kBufferBytes);
        const size_t perLine = kStampLength + line.size();
        if (c.keepsEverything) {
            EXPECT_EQ(all.size(), kLines * perLine) << "lines were lost between files";
            ExpectLog(all, std::vector<std::string>(kLines, line));
        } else {
            EXPECT_LT(all.size(), kLines * perLine);
            // A size that is a multiple of 1026 means that old files went as wholes and new ones
            // began between lines.
            EXPECT_EQ(all.size() % perLine, 0u) << "a file was cut inside a line";
        }
    }
}

TEST(DiagnosticLog, CloseLeavesNoEmptyFileBehindAFullOne) {
    TempFolder dir;
    const auto folder = dir / "Log";
    CDiagnosticLog log;
    // Every write fills a file; the line still waits in memory when Close writes it.
    ASSERT_TRUE(log.Open(folder, LogRetention{30, 1 << 20, 1}));
    DbgOutputA(2, "the last line\r\n");
    log.Close();
    const auto files = LogFiles(folder);
    // A file size of 1 makes the write done by Close fill the file, yet no second one may follow,
    // since nothing is left to put in it.
    ASSERT_EQ(files.size(), 1u);
    ExpectLog(ReadBytes(files.front()), {"the last line\r\n"});
}

}  // namespace
