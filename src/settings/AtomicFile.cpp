// SPDX-License-Identifier: MIT
#include "settings/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary file untouched for this long, and unlocked, belongs to a save that died.
constexpr time_t kStaleAfterSeconds = 10;
// mkstemp's six replaced characters.
constexpr size_t kTempSuffixChars = 6;

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be synced does not undo the save.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string AtomicTempPrefix(const std::string& path) {
    return path + ".tmp.";
}

bool WriteFileAtomically(const std::string& path,
                         const std::function<bool(const AtomicByteSink& sink)>& produce, int mode) {
    if (path.empty() || !produce) {
        return false;
    }
    std::string pattern = AtomicTempPrefix(path) + std::string(kTempSuffixChars, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // O_EXCL inside: a fresh file, never an existing one or a link's target.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::string temp(name.data());
    // Held until the end, so a clean-up at another start leaves a live save alone.
    ::flock(fd, LOCK_EX | LOCK_NB);

    // mkstemp creates 0600; keep the mode of the file being replaced (lstat: a link's target is
    // not the file being replaced), else the usual 0644.
    mode_t newMode = 0644;
    struct stat old {};
    if (mode >= 0) {
        newMode = static_cast<mode_t>(mode) & 0777;
    } else if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        newMode = old.st_mode & 0777;
    }
    // The first failure's errno, given back after the clean-up.
    int error = 0;
    auto check = [&error](bool done) {
        if (!done && error == 0) {
            error = errno != 0 ? errno : EIO;
        }
        return done;
    };
    bool ok = check(::fchmod(fd, newMode) == 0);

    bool writeFailed = false;
    const AtomicByteSink sink = [fd, &writeFailed, &check](const void* data, size_t size) {
        if (!writeFailed && !check(WriteAll(fd, data, size))) {
            writeFailed = true;
        }
        return !writeFailed;
    };
    ok = produce(sink) && ok && !writeFailed;
    // fsync has reported any failure of the data; the descriptor (and its lock) is let go only
    // after the rename.
    ok = ok && check(::fsync(fd) == 0);
    ok = ok && check(::rename(temp.c_str(), path.c_str()) == 0);
    if (!ok) {
        ::unlink(temp.c_str());
    }
    ::close(fd);
    if (ok) {
        SyncFolder(FolderOf(path));
    } else if (error != 0) {
        errno = error;
    }
    return ok;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, int mode) {
    return WriteFileAtomically(
        path, [data, size](const AtomicByteSink& sink) { return size == 0 || sink(data, size); },
        mode);
}

int RemoveStaleAtomicTemps(const std::string& path) {
    const std::string folder = FolderOf(path);
    const std::string prefix = NameOf(AtomicTempPrefix(path));
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTempSuffixChars || name.rfind(prefix, 0) != 0) {
            continue;
        }
        const int fd =
            ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                          st.st_uid == ::geteuid() && now - st.st_mtime >= kStaleAfterSeconds;
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The name must still be this file, not one swapped in since it was opened.
            struct stat again {};
            if (::fstatat(dirFd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
                again.st_dev == st.st_dev && again.st_ino == st.st_ino &&
                ::unlinkat(dirFd, name.c_str(), 0) == 0) {
                ++removed;
            }
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}
