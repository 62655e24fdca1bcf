// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/common/FileUtil.h"

// The run's log file: every debug line handed to the debug output is appended to a new dated
// file "KestroProTool_<date>_<time>.log" in the given folder, exactly as it was handed over.
// One instance per process (the debug output knows one such callback).
//
// Lines are gathered in memory and written together, at most kFlushMs after the first of them
// (or at once when kBufferBytes are waiting): a report line every 50 ms cost one write each. What
// waits is written at Close, and also when the process is ended by a crash or a termination signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT), before the signal
// takes its former course. Only a process killed outright (SIGKILL) loses the lines of its last
// kFlushMs.
//
// The folder is kept bounded: a file that grows past FileBytes is followed by a new one, and at
// the start and at every new file the log files older than MaxAgeDays, or beyond MaxTotalBytes
// counted from the newest, are removed. The lines themselves are not cut.
struct LogRetention {
    int MaxAgeDays = 30;
    uint64_t MaxTotalBytes = 100ull << 20;
    uint64_t FileBytes = 10ull << 20;
};

class CDiagnosticLog {
public:
    static constexpr int kFlushMs = 200;
    static constexpr size_t kBufferBytes = 64 * 1024;

    CDiagnosticLog();
    ~CDiagnosticLog() { Close(); }
    CDiagnosticLog(const CDiagnosticLog&) = delete;
    CDiagnosticLog& operator=(const CDiagnosticLog&) = delete;

    // Creates the folder (with its parents), creates the file and starts taking lines with time
    // stamps. When the folder or the file cannot be made, the callback is registered all the
    // same and drops every line; the result then is false.
    bool Open(const std::filesystem::path& logFolder, const LogRetention& retention = {});
    // Stops taking lines, writes what waits, then closes the file. Lines after this do not reach
    // the file.
    void Close();
    // Writes the lines that wait now.
    void Flush();

    bool IsOpen() const { return static_cast<bool>(File); }
    // Path of the open file (empty when none).
    const std::filesystem::path& GetFilePath() const { return FilePath; }

    // Writes bytes straight to a stream's descriptor, repeating partial writes; an error drops
    // the rest. Returns the bytes written (0 for a null file).
    static int WriteLine(void* user, int reserved, const char* line, int length);

    // Removes the log files of the folder that the retention does not keep; keep is never removed
    // (the file being written). Only regular files named as the log names them are touched.
    static void Prune(const std::filesystem::path& logFolder, const LogRetention& retention,
                      const std::filesystem::path& keep);

private:
    // The debug output's callback: user is the log.
    static int TakeLine(void* user, int reserved, const char* line, int length);
    static void OnFatalSignal(int sig, siginfo_t* info, void* context);
    void Take(const char* line, int length);
    void FlushLocked();
    void FlusherLoop();
    void WriteLocked(const char* bytes, size_t length);
    // A new file once this one is full; on failure the lines go on into the full one.
    void StartNextFileLocked();

    COwnedFile File;
    bool Registered = false;
    std::filesystem::path FilePath;
    std::filesystem::path Folder;
    LogRetention Retention;

    std::mutex Lock;  // guards what follows
    std::condition_variable Wake;
    std::unique_ptr<char[]> Pending;
    size_t Used = 0;
    uint64_t FileWritten = 0;
    bool Stopping = false;
    std::thread Flusher;
};
