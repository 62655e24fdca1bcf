// SPDX-License-Identifier: MIT
#include "platform/common/FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/common/BaseString.h"

#ifndef KESTRO_VERSION_TEXT
// Turns wide or UTF-8 path text into native paths, finds the running program's own file, makes
// dated file names and opens, reads or creates files. Wide paths pass through PathToNative before
// they reach the system. Dated names draw on one process-wide stamp, kept under a mutex, so
// threads asking at the same moment get different stamps. The guarded readers all go through
// OpenRegularFile, which fills in a SmallFileRead when it refuses a path, while the functions that
// create files hand back an empty COwnedFile and leave the reason in errno.
#define KESTRO_VERSION_TEXT "0.0.0"
#endif

// A null path becomes an empty one, which the system calls then refuse as they would a missing
// file.
std::string PathToNative(const wchar_t* path) {
    return path ? WideToAnsi(path) : std::string();
}

std::filesystem::path PathFromUtf8(std::string_view text) {
    // The native encoding is the bytes themselves.
    return std::filesystem::path(std::string(text));
}

std::filesystem::path PathFromWide(std::wstring_view text) {
    return std::filesystem::path(WideToAnsi(text));
}

int GetProgramFileW(std::wstring& out) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return 0;
    }
    out = AnsiToWide(exe.string());
    return 1;
}

std::filesystem::path GetProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// The kernel's link is read, so process 42 is looked up as /proc/42/exe. When that link cannot be
// read, because the process is gone or belongs to someone else, the result is 0 and out keeps its
// old value.
int GetProgramPathW(unsigned processId, std::wstring& out) {
    const std::string link = processId == 0 ? std::string("/proc/self/exe")
                                            : "/proc/" + std::to_string(processId) + "/exe";
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(link, ec);
    if (ec) {
        return 0;
    }
    out = AnsiToWide(exe.parent_path().string());
    return 1;
}

// "/a/" with "//b" gives "/a/b". Slashes at the front of name are dropped, so it cannot replace
// folder as an absolute path; with an empty folder, "/b" becomes the relative "b". An empty name
// returns folder as it stands.
int CombinePathNameW(std::wstring& out, const wchar_t* folder, const wchar_t* name) {
    std::wstring result = folder ? folder : L"";
    std::wstring_view tail = name ? name : L"";
    while (!tail.empty() && tail.front() == L'/') {
        tail.remove_prefix(1);
    }
    if (!result.empty() && result.back() != L'/' && !tail.empty()) {
        result.push_back(L'/');
    }
    result.append(tail);
    // The text is built in a local first, so folder or name may point into out itself.
    out = std::move(result);
    return 1;
}

int RecursiveCreateDirectoryW(const wchar_t* path) {
    if (path == nullptr || path[0] == L'\0') {
        return 0;
    }
    std::error_code ec;
    const std::filesystem::path p(PathToNative(path));
    std::filesystem::create_directories(p, ec);
    // create_directories returns false for a folder that was already there, so its result says
    // nothing about success. Asking what stands at the path now accepts an existing folder and
    // rejects a plain file of that name.
    return std::filesystem::is_directory(p, ec) ? 1 : 0;
}

namespace {

// Guards gLastStampMs, which NextStampMs both reads and writes.
std::mutex gNameMutex;
long long gLastStampMs = 0;

std::wstring StampText(long long ms, int withTime) {
    // The stamp splits into whole seconds for the calendar and a rest below 1000 for the last
    // field, so 5 ms is printed as 005.
    const time_t secs = static_cast<time_t>(ms / 1000);
    tm local{};
    localtime_r(&secs, &local);
    char text[64];
    if (withTime == 0) {
        std::snprintf(text, sizeof text, "%04d%02d%02d_%03d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, static_cast<int>(ms % 1000));
    } else {
        std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d_%03d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(ms % 1000));
    }
    return AnsiToWide(text);
}

// A time stamp in milliseconds later than every one handed out before in this process.
long long NextStampMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    long long ms = static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    // The clock was read before the lock, so a thread may arrive here with an older time than the
    // last one stored.
    std::lock_guard<std::mutex> lock(gNameMutex);
    // Also covers several calls within one millisecond and a clock set back: with 5000 handed out
    // and the clock at 4998, the result is 5001. Stamps can therefore run a little ahead of the
    // real time.
    if (ms <= gLastStampMs) {
        ms = gLastStampMs + 1;
    }
    gLastStampMs = ms;
    return ms;
}

// Null parts count as empty. No dot is added, so extension has to bring its own.
std::wstring BuildName(long long ms, const wchar_t* extension, const wchar_t* prefix,
                       const wchar_t* suffix, int withTime) {
    std::wstring name = prefix ? prefix : L"";
    name += StampText(ms, withTime);
    name += suffix ? suffix : L"";
    name += extension ? extension : L"";
    return name;
}

}  // namespace

// Only picks a name and creates nothing; out receives the name without the folder.
// CreateFileByDate is the one that also claims the name on disk.
int GetFileNameByDateW(std::wstring& out, const wchar_t* extension, const wchar_t* prefix,
                       const wchar_t* suffix, int /*reserved*/, int withTime, int /*flags*/,
                       const wchar_t* folder) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
        std::wstring name = BuildName(NextStampMs(), extension, prefix, suffix, withTime);
        if (folder != nullptr) {
            std::wstring full;
            CombinePathNameW(full, folder, name.c_str());
            struct stat st {};
            // lstat looks at the entry itself, so a link whose target is missing still counts as a
            // taken name. The next round gets a later stamp and so tries another name.
            if (::lstat(PathToNative(full.c_str()).c_str(), &st) == 0) {
                continue;
            }
        }
        out = std::move(name);
        return 1;
    }
    return 0;
}

COwnedFile CreateFileByDate(const std::filesystem::path& folder, std::string_view prefix,
                            std::string_view extension, std::filesystem::path& path) {
    const std::wstring widePrefix = AnsiToWide(prefix);
    const std::wstring wideExtension = AnsiToWide(extension);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path full =
            folder /
            WideToAnsi(BuildName(NextStampMs(), wideExtension.c_str(), widePrefix.c_str(), L"", 1));
        // O_EXCL makes the check and the creation one step: of two processes trying the same name,
        // one gets the file and the other sees EEXIST and moves on to a new stamp. Other errors,
        // such as a missing folder, would not go away with another name and end the search at
        // once.
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;  // another process took the name between the check and the create
            }
            return COwnedFile();
        }
        FILE* file = ::fdopen(fd, "wb");
        if (file == nullptr) {
            // close may overwrite errno, and the caller needs the reason fdopen failed.
            const int error = errno;
            ::close(fd);
            errno = error;
            return COwnedFile();
        }
        // Set only on success, so path keeps its old value after a failure.
        path = full;
        return COwnedFile(file);
    }
    errno = EEXIST;
    return COwnedFile();
}

int GetFileVersionW(const wchar_t* path, wchar_t* out, int size) {
    if (path == nullptr || out == nullptr || size <= 0) {
        return 0;
    }
    std::wstring self;
    std::error_code ec;
    // equivalent compares the files themselves and not their spelling, so a link or a relative
    // path to the program matches too. A path that does not exist counts as another file.
    if (!GetProgramFileW(self) ||
        !std::filesystem::equivalent(PathToNative(path), PathToNative(self.c_str()), ec)) {
        return 0;
    }
    const std::wstring version = AnsiToWide(KESTRO_VERSION_TEXT);
    // One place is kept for the closing zero. With "0.0.0" and a size of 4 the caller gets "0.0";
    // with a size of 1, an empty text.
    const size_t n = std::min(version.size(), static_cast<size_t>(size - 1));
    std::wmemcpy(out, version.data(), n);
    out[n] = L'\0';
    return 1;
}

// The caller owns the returned memory and gives it back through ReleaseFileData, since it comes
// from malloc.
int64_t ReadFileDataW(const wchar_t* path, unsigned char** data) {
    if (data == nullptr) {
        return 0;
    }
    *data = nullptr;
    if (path == nullptr) {
        return 0;
    }
    const int fd = ::open(PathToNative(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    const auto size = static_cast<size_t>(st.st_size);
    // The extra byte holds a closing zero, which is not counted in the returned size, and keeps
    // the request above zero so that an empty file also gets a buffer.
    auto* buffer = static_cast<unsigned char*>(std::malloc(size + 1));
    if (buffer == nullptr) {
        ::close(fd);
        return 0;
    }
    size_t done = 0;
    // read may deliver less than asked for, so it is repeated from where the last one stopped.
    // Bytes added to the file after fstat are left out.
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            std::free(buffer);
            ::close(fd);
            return 0;
        }
        if (n == 0) {
            break;  // a file that shrank while being read gives what was there
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    buffer[done] = 0;
    *data = buffer;
    return static_cast<int64_t>(done);
}

void ReleaseFileData(unsigned char* data) {
    std::free(data);
}

namespace {

// Opens path for reading if it is a regular file; -1 with result saying why otherwise.
// O_NONBLOCK: opening a FIFO must not wait for a writer.
int OpenRegularFile(const std::filesystem::path& path, SmallFileRead& result) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.What = SmallFileRead::Kind::OpenFailed;
        result.Errno = errno;
        return -1;
    }
    struct stat st {};
    // The type is asked of the open descriptor and not of the path, so the answer holds for the
    // very file that will be read, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.What = SmallFileRead::Kind::NotRegular;
        return -1;
    }
    return fd;
}

}  // namespace

SmallFileRead ReadSmallRegularFile(const std::filesystem::path& path, size_t limit,
                                   std::string& text) {
    text.clear();
    // Starts as Read, and OpenRegularFile changes it only on failure.
    SmallFileRead result;
    const int fd = OpenRegularFile(path, result);
    if (fd < 0) {
        return result;
    }
    char chunk[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.What = SmallFileRead::Kind::ReadFailed;
            result.Errno = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        // Tested before appending, so text never grows past limit; a file of exactly limit bytes
        // is accepted. Counting the bytes that arrive, not the size reported beforehand, also
        // catches a file that grows while being read.
        if (text.size() + static_cast<size_t>(n) > limit) {
            result.What = SmallFileRead::Kind::TooLarge;
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    // A failure part of the way through leaves no partial text for the caller to mistake for the
    // whole file.
    if (!result) {
        text.clear();
    }
    return result;
}

// limit has to be the one given to the read, as the result does not carry it. A successful read
// gives an empty text.
std::string SmallFileReadText(const SmallFileRead& result, size_t limit) {
    switch (result.What) {
        case SmallFileRead::Kind::Read:
            break;
        case SmallFileRead::Kind::OpenFailed:
            return std::string("cannot open: ") + std::strerror(result.Errno);
        case SmallFileRead::Kind::NotRegular:
            return "not a regular file";
        case SmallFileRead::Kind::ReadFailed:
            return std::string("cannot read: ") + std::strerror(result.Errno);
        case SmallFileRead::Kind::TooLarge:
            return "larger than " + std::to_string(limit) + " bytes";
    }
    return {};
}

SmallFileRead CheckReadableRegularFile(const std::filesystem::path& path) {
    SmallFileRead result;
    const int fd = OpenRegularFile(path, result);
    if (fd >= 0) {
        ::close(fd);
    }
    return result;
}

COwnedFile OpenRegularFileForReading(const std::filesystem::path& path, SmallFileRead& result) {
    // A result used for an earlier file would otherwise keep its old failure, as success writes
    // nothing to it.
    result = {};
    const int fd = OpenRegularFile(path, result);
    if (fd < 0) {
        return COwnedFile();
    }
    // Reads of a regular file never block; the flag only kept the open from waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        result.What = SmallFileRead::Kind::OpenFailed;
        result.Errno = errno;
        ::close(fd);
    }
    return COwnedFile(file);
}

COwnedFile CreateFreshFile(const std::filesystem::path& path) {
    // A folder at the name is not removed: the create then fails with EEXIST.
    ::unlink(path.c_str());
    // O_EXCL refuses the name if anything, even a link, appeared there after the unlink.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        return COwnedFile();
    }
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return COwnedFile(file);
}
