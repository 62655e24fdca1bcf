// SPDX-License-Identifier: MIT
#include "platform/device/PortLock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A lock file we cannot read may be one its owner is still writing; after this long it is junk.
constexpr time_t kUnreadableLockGraceSeconds = 10;
constexpr int kCreateAttempts = 4;

bool ProcessAlive(int pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string ErrnoText(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

PortLockFailure::Kind KindOfOpenErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return PortLockFailure::Kind::Permission;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return PortLockFailure::Kind::Missing;
        case EBUSY:
            return PortLockFailure::Kind::Busy;
        default:
            return PortLockFailure::Kind::Other;
    }
}

// The process holding a flock() on the device, from the kernel's table of locks.
int FlockHolder(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        return 0;
    }
    char key[64];
    std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) {
            words.push_back(w);
        }
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:88 0 EOF"; waiters carry "->" after the number.
        size_t i = 1;
        if (i < words.size() && words[i] == "->") {
            continue;
        }
        if (words.size() >= i + 5 && words[i] == "FLOCK" && words[i + 4] == key) {
            return std::atoi(words[i + 3].c_str());
        }
    }
    return 0;
}

// The pid in a lock file: ASCII (usually ten columns and a newline), or the four binary bytes
// that old programs wrote. 0 when the file holds neither.
int LockFilePid(const std::string& content) {
    if (content.size() == 4 && content.find_first_not_of(" 0123456789\n") != std::string::npos) {
        int pid = 0;
        std::memcpy(&pid, content.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    const char* p = content.c_str();
    char* end = nullptr;
    const long pid = std::strtol(p, &end, 10);
    return end != p && pid > 0 && pid <= INT_MAX ? static_cast<int>(pid) : 0;
}

// A lock file's content. Anyone may create files in the lock folder, so the open neither
// follows a link nor waits on a FIFO, and only a regular file counts (error EINVAL otherwise).
bool ReadSmallFile(const std::string& path, std::string& content, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = EINVAL;
        return false;
    }
    char buffer[128];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    error = n < 0 ? errno : 0;
    ::close(fd);
    if (n < 0) {
        return false;
    }
    content.assign(buffer, static_cast<size_t>(n));
    return true;
}

}  // namespace

std::string CPortLock::LockFolder() {
    // A private folder for programs that must not meet the system's locks: test suites running
    // side by side, whose pseudo-terminal numbers are reused by one another.
    if (const char* own = std::getenv("KESTRO_LOCK_DIR"); own != nullptr && *own != '\0') {
        struct stat st {};
        return ::stat(own, &st) == 0 && S_ISDIR(st.st_mode) ? std::string(own) : std::string();
    }
    for (const char* folder : {"/var/lock", "/run/lock"}) {
        struct stat st {};
        if (::stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) {
            return folder;
        }
    }
    return {};
}

std::string CPortLock::LockFileName(const std::string& devicePath) {
    std::string name = devicePath;
    if (name.rfind("/dev/", 0) == 0) {
        name.erase(0, 5);
    }
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return "LCK.." + name;
}

std::string CPortLock::OpenablePath() const {
    // Qt Serial Port keeps a lock file of its own, named after the path it opens, and takes any
    // such file whose owner runs under another program name for stale and replaces it. Opened
    // through our own descriptor its file gets a name that no other program looks at, while the
    // lock that other programs do look at is held here.
    return Fd >= 0 ? "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(Fd)
                   : std::string();
}

bool CPortLock::Acquire(const std::string& path, PortLockFailure& failure) {
    Release();
    Device.clear();
    failure = {};
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        failure.Errno = errno;
        failure.What = KindOfOpenErrno(failure.Errno);
        failure.Text = ErrnoText(path, failure.Errno);
        return false;
    }
    Device = resolved;
    const int fd = ::open(resolved, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure.Errno = errno;
        failure.What = KindOfOpenErrno(failure.Errno);
        failure.Text = ErrnoText(path, failure.Errno);
        if (failure.What == PortLockFailure::Kind::Busy) {
            failure.Text += " (another program has the port open for itself)";
        }
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        failure.Errno = errno;
        ::close(fd);
        if (failure.Errno == EWOULDBLOCK) {
            failure.What = PortLockFailure::Kind::Busy;
            failure.HolderPid = FlockHolder(Device);
            failure.Text = path + ": in use by another program (it holds a lock on the device)";
        } else {
            failure.What = PortLockFailure::Kind::Other;
            failure.Text = path + ": cannot lock the device: " + std::strerror(failure.Errno);
        }
        return false;
    }
    Fd = fd;
    if (!TakeLockFile(failure)) {
        failure.Text = path + ": " + failure.Text;
        Release();
        return false;
    }
    return true;
}

bool CPortLock::TakeLockFile(PortLockFailure& failure) {
    const std::string folder = LockFolder();
    if (folder.empty()) {
        return true;  // a system without a lock folder: the flock alone holds the port
    }
    const std::string file = folder + "/" + LockFileName(Device);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string content;
        int error = 0;
        if (ReadSmallFile(file, content, error)) {
            const int pid = LockFilePid(content);
            // Our own process id: no lock of ours holds this device (the flock above would
            // have failed), so the file is left from an earlier process that had our number.
            if (pid != ::getpid() && ProcessAlive(pid)) {
                failure.What = PortLockFailure::Kind::Busy;
                failure.HolderPid = pid;
                failure.Text = "in use by another program (lock file " + file + " of process " +
                               std::to_string(pid) + ")";
                return false;
            }
            struct stat st {};
            const bool young = pid == 0 && ::stat(file.c_str(), &st) == 0 &&
                               std::time(nullptr) - st.st_mtime < kUnreadableLockGraceSeconds;
            if (young) {
                failure.What = PortLockFailure::Kind::Busy;
                failure.Text = "in use by another program (lock file " + file + ")";
                return false;
            }
            // The owner has ended: the lock is stale.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                return true;  // not ours to remove; the flock still holds the port
            }
            continue;
        }
        if (error != ENOENT) {
            return true;  // unreadable for us; nothing more we can honour
        }
        // Written under a private name, then linked into place: the lock appears whole or not at
        // all, and two programs racing for it cannot both win.
        char temp[PATH_MAX];
        std::snprintf(temp, sizeof temp, "%s/LTMP.%d.%d", folder.c_str(),
                      static_cast<int>(getpid()), Fd);
        const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            return true;  // a lock folder we may not write to
        }
        char text[16];
        const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
        const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
        ::fchmod(fd, 0644);  // readable by every program, whatever the umask
        ::close(fd);
        const int linked = written ? ::link(temp, file.c_str()) : -1;
        const int linkError = errno;
        ::unlink(temp);
        if (linked == 0) {
            LockFile = file;
            return true;
        }
        if (!written || linkError != EEXIST) {
            return true;
        }
    }
    failure.What = PortLockFailure::Kind::Busy;
    failure.Text = "in use by another program (lock file " + file + " keeps coming back)";
    return false;
}

void CPortLock::Release() {
    if (!LockFile.empty()) {
        // Only while it is still ours: someone may have taken it for stale and locked the port.
        std::string content;
        int error = 0;
        if (ReadSmallFile(LockFile, content, error) && LockFilePid(content) == ::getpid()) {
            ::unlink(LockFile.c_str());
        }
        LockFile.clear();
    }
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}
