// SPDX-License-Identifier: MIT
#include "log/DiagnosticLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <system_error>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "platform/common/DbgOutput.h"

namespace {

constexpr char kLogPrefix[] = "KestroProTool_";
constexpr char kLogExtension[] = ".log";

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
                                 SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// What a signal handler needs to write the waiting lines without any lock: the descriptor, the
// buffer and how much of it is filled. Set while a log is open.
std::atomic<int> gCrashFd{-1};
std::atomic<const char*> gCrashBuffer{nullptr};
std::atomic<size_t> gCrashUsed{0};
struct sigaction gFormer[std::size(kFatalSignals)];

}  // namespace

CDiagnosticLog::CDiagnosticLog() : Pending(std::make_unique<char[]>(kBufferBytes)) {}

bool CDiagnosticLog::Open(const std::filesystem::path& logFolder, const LogRetention& retention) {
    Close();
    std::error_code ec;
    if (!logFolder.empty()) {
        std::filesystem::create_directories(logFolder, ec);
    }
    if (!logFolder.empty() && std::filesystem::is_directory(logFolder, ec)) {
        std::filesystem::path path;
        File = CreateFileByDate(logFolder, kLogPrefix, kLogExtension, path);
        if (File) {
            FilePath = std::move(path);
            Folder = logFolder;
            Retention = retention;
            Prune(Folder, Retention, FilePath);
        }
    }
    if (File) {
        Stopping = false;
        Used = 0;
        FileWritten = 0;
        gCrashUsed.store(0);
        gCrashBuffer.store(Pending.get());
        gCrashFd.store(::fileno(File.Get()));
        struct sigaction action {};
        action.sa_sigaction = &CDiagnosticLog::OnFatalSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
            sigaction(kFatalSignals[i], &action, &gFormer[i]);
        }
        Flusher = std::thread([this] { FlusherLoop(); });
    }
    Registered = DbgOutputAddCallback(&CDiagnosticLog::TakeLine, File ? this : nullptr) != 0;
    DbgOutputSetTimeType(1);
    return static_cast<bool>(File);
}

void CDiagnosticLog::Close() {
    // The callback goes first, so that no line is taken after the last write.
    if (Registered) {
        DbgOutputDelCallback(&CDiagnosticLog::TakeLine);
        Registered = false;
    }
    if (Flusher.joinable()) {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Stopping = true;
        }
        Wake.notify_one();
        Flusher.join();
    }
    if (File) {
        {
            std::lock_guard<std::mutex> lock(Lock);
            FlushLocked();
        }
        gCrashFd.store(-1);
        for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
            sigaction(kFatalSignals[i], &gFormer[i], nullptr);
        }
        gCrashBuffer.store(nullptr);
    }
    File.Close();
    FilePath.clear();
    Folder.clear();
}

void CDiagnosticLog::Flush() {
    std::lock_guard<std::mutex> lock(Lock);
    FlushLocked();
}

void CDiagnosticLog::FlushLocked() {
    // Taken from a crash's reach first: a signal during the write must not write the lines twice.
    gCrashUsed.store(0);
    if (Used > 0 && File) {
        WriteLocked(Pending.get(), Used);
    }
    Used = 0;
}

void CDiagnosticLog::WriteLocked(const char* bytes, size_t length) {
    FileWritten += static_cast<uint64_t>(WriteLine(File.Get(), 0, bytes, static_cast<int>(length)));
    // Not at Close: the last lines stay in the file they went to, with no empty one after it.
    if (!Stopping && Retention.FileBytes > 0 && FileWritten >= Retention.FileBytes) {
        StartNextFileLocked();
    }
}

void CDiagnosticLog::StartNextFileLocked() {
    std::filesystem::path path;
    COwnedFile next = CreateFileByDate(Folder, kLogPrefix, kLogExtension, path);
    if (!next) {
        return;
    }
    // The crash handler moves to the new descriptor before the old one is closed.
    gCrashFd.store(::fileno(next.Get()));
    File = std::move(next);
    FilePath = std::move(path);
    FileWritten = 0;
    Prune(Folder, Retention, FilePath);
}

void CDiagnosticLog::Prune(const std::filesystem::path& logFolder, const LogRetention& retention,
                           const std::filesystem::path& keep) {
    struct Found {
        std::filesystem::file_time_type Time;
        uint64_t Size;
        std::filesystem::path Path;
    };
    std::vector<Found> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(logFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().native();
        const bool named = name.size() > sizeof kLogPrefix + sizeof kLogExtension - 2 &&
                           name.rfind(kLogPrefix, 0) == 0 &&
                           name.compare(name.size() - (sizeof kLogExtension - 1),
                                        sizeof kLogExtension - 1, kLogExtension) == 0;
        std::error_code statError;
        if (!named || !it->is_regular_file(statError) || it->is_symlink(statError)) {
            continue;
        }
        const auto time = it->last_write_time(statError);
        const auto size = it->file_size(statError);
        if (!statError) {
            files.push_back({time, static_cast<uint64_t>(size), it->path()});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const Found& a, const Found& b) { return a.Time > b.Time; });
    const auto oldest = std::filesystem::file_time_type::clock::now() -
                        std::chrono::hours(24) * retention.MaxAgeDays;
    uint64_t total = 0;
    for (const Found& f : files) {
        if (f.Path == keep) {
            total += f.Size;
        }
    }
    // Newest first: once the total is reached, every older file goes too.
    bool full = false;
    for (const Found& f : files) {
        if (f.Path == keep) {
            continue;
        }
        full = full || total + f.Size > retention.MaxTotalBytes;
        if (full || f.Time < oldest) {
            std::error_code removeError;
            std::filesystem::remove(f.Path, removeError);
            continue;
        }
        total += f.Size;
    }
}

int CDiagnosticLog::TakeLine(void* user, int /*reserved*/, const char* line, int length) {
    if (user == nullptr || line == nullptr || length <= 0) {
        return 0;
    }
    static_cast<CDiagnosticLog*>(user)->Take(line, length);
    return length;
}

void CDiagnosticLog::Take(const char* line, int length) {
    const auto n = static_cast<size_t>(length);
    std::lock_guard<std::mutex> lock(Lock);
    if (Used + n > kBufferBytes) {
        FlushLocked();
    }
    if (n > kBufferBytes) {
        WriteLocked(line, n);
        return;
    }
    const bool first = Used == 0;
    std::memcpy(Pending.get() + Used, line, n);
    Used += n;
    // Published after the bytes, so a signal handler never writes bytes not yet copied.
    gCrashUsed.store(Used);
    if (first) {
        Wake.notify_one();
    }
}

// Sleeps until a line waits, gives the lines after it kFlushMs to gather, and writes them; it
// does not wake while nothing waits.
void CDiagnosticLog::FlusherLoop() {
    std::unique_lock<std::mutex> lock(Lock);
    while (!Stopping) {
        Wake.wait(lock, [this] { return Stopping || Used > 0; });
        Wake.wait_for(lock, std::chrono::milliseconds(kFlushMs), [this] { return Stopping; });
        FlushLocked();
    }
}

// Async-signal-safe: write(2), sigaction(2) and raise(3) only.
void CDiagnosticLog::OnFatalSignal(int sig, siginfo_t* info, void* /*context*/) {
    const int saved = errno;
    const int fd = gCrashFd.exchange(-1);
    const char* buffer = gCrashBuffer.load();
    if (fd >= 0 && buffer != nullptr) {
        const size_t used = gCrashUsed.exchange(0);
        size_t written = 0;
        while (written < used) {
            const ssize_t n = ::write(fd, buffer + written, used - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            written += static_cast<size_t>(n);
        }
    }
    // The signal takes its former course: a fault happens again when the handler returns, and a
    // signal that was sent is sent again, to be delivered once this handler has returned.
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] == sig) {
            sigaction(sig, &gFormer[i], nullptr);
        }
    }
    if (info == nullptr || info->si_code <= 0) {
        raise(sig);
    }
    errno = saved;
}

int CDiagnosticLog::WriteLine(void* user, int /*reserved*/, const char* line, int length) {
    auto* file = static_cast<FILE*>(user);
    if (file == nullptr || line == nullptr || length <= 0) {
        return 0;
    }
    // Straight to the descriptor, past the stream's own buffer; the stream lock keeps the partial
    // writes of one call together if callers ever run side by side.
    const int fd = ::fileno(file);
    int written = 0;
    ::flockfile(file);
    while (written < length) {
        const ssize_t n = ::write(fd, line + written, static_cast<size_t>(length - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<int>(n);
    }
    ::funlockfile(file);
    return written;
}
