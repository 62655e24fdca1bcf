// SPDX-License-Identifier: MIT
#include "platform/common/SerialPortNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSerialPortInfo>

#include "platform/common/BaseString.h"

namespace {

// An announcement holds a path, a process id and a short description.
constexpr size_t kMaxAnnouncementBytes = 4096;

std::string RuntimeBase(bool& fallback) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fallback = !(runtime && runtime[0] == '/');
    return fallback ? "/tmp/kestro-runtime-" + std::to_string(::geteuid()) : std::string(runtime);
}

// The folder exists (made 0700 when create and it is missing), is a folder and not a link to one,
// belongs to the user, and nobody else may write it. tighten: a folder of ours that others may
// read or enter is made 0700 (the shared fallback is to be private).
bool PrivateFolder(const std::string& path, bool create, bool tighten, std::string& why) {
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = path + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        why = path + " belongs to another user";
        return false;
    }
    if (tighten && (st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) == 0) {
        st.st_mode &= ~static_cast<mode_t>(077);
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = path + " may be written by other users";
        return false;
    }
    return true;
}

// The announcement folder when it can be trusted (created when create), else empty with why.
std::string TrustedAnnounceFolder(bool create, std::string& why) {
    bool fallback = false;
    const std::string base = RuntimeBase(fallback);
    const std::string app = base + "/KestroProTool";
    const std::string ports = app + "/ports";
    // XDG_RUNTIME_DIR is the system's, only checked; the fallback in /tmp is ours to make private.
    if (!PrivateFolder(base, create, fallback, why) || !PrivateFolder(app, create, false, why) ||
        !PrivateFolder(ports, create, false, why)) {
        return {};
    }
    return ports;
}

bool ProcessAlive(long pid) {
    if (pid <= 0) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The file's bytes when it is a regular file (not a link) of at most limit bytes.
bool ReadSmallFile(int dirFd, const char* name, size_t limit, std::string& bytes) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
    bytes.clear();
    char buffer[1024];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        ok = bytes.size() <= limit;  // it may grow after fstat
    }
    ::close(fd);
    return ok;
}

// A port an announcement may name: an absolute path of printable characters.
bool PlausiblePortPath(const std::string& name) {
    if (name.empty() || name.front() != '/' || name.size() > 4095) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// Announcement file: the port path, the process id and the description, one per line.
std::vector<SerialPortInfo> AnnouncedPorts() {
    std::vector<SerialPortInfo> ports;
    std::string why;
    const std::string folder = TrustedAnnounceFolder(false, why);
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr) {
        return ports;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".port") == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string bytes;
        if (!ReadSmallFile(::dirfd(dir), name.c_str(), kMaxAnnouncementBytes, bytes)) {
            continue;
        }
        std::istringstream in(bytes);
        SerialPortInfo info;
        std::string pidText;
        if (!std::getline(in, info.Name) || !std::getline(in, pidText)) {
            continue;
        }
        std::getline(in, info.Description);
        char* end = nullptr;
        const long pid = std::strtol(pidText.c_str(), &end, 10);
        if (end == pidText.c_str() || !PlausiblePortPath(info.Name) || !ProcessAlive(pid) ||
            ::access(info.Name.c_str(), F_OK) != 0) {
            continue;
        }
        info.Announced = true;
        ports.push_back(std::move(info));
    }
    ::closedir(dir);
    return ports;
}

}  // namespace

std::string SerialPortAnnounceFolder() {
    bool fallback = false;
    return RuntimeBase(fallback) + "/KestroProTool/ports";
}

bool PrepareSerialPortAnnounceFolder(std::string& why) {
    return !TrustedAnnounceFolder(true, why).empty();
}

std::string StableSerialPortName(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path device = fs::canonical(path, ec);
    if (ec) {
        return {};
    }
    std::vector<std::string> links;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code linkError;
        if (entry.is_symlink(linkError) && fs::canonical(entry.path(), linkError) == device &&
            !linkError) {
            links.push_back(entry.path().string());
        }
    }
    // Several links to one device (rare): the same one every time.
    std::sort(links.begin(), links.end());
    return links.empty() ? std::string() : links.front();
}

namespace {

// The names and inode numbers of the terminal nodes in /dev and of the links in /dev/serial/by-id:
// they change whenever a serial device comes, goes or is replaced, and reading them costs a small
// fraction of asking the device manager, which opens several files of every device.
std::string SerialNodeSignature() {
    std::string signature;
    for (const char* folder : {"/dev", "/dev/serial/by-id"}) {
        DIR* dir = ::opendir(folder);
        if (dir == nullptr) {
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(folder, "/dev") == 0 && std::strncmp(entry->d_name, "tty", 3) != 0) {
                continue;
            }
            signature += entry->d_name;
            signature += ':';
            signature += std::to_string(entry->d_ino);
            signature += '\n';
        }
        ::closedir(dir);
        signature += '/';
    }
    return signature;
}

std::vector<SerialPortInfo> SystemSerialPorts() {
    std::vector<SerialPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortInfo port;
        port.Name = info.systemLocation().toStdString();
        QString description = info.description();
        if (!info.manufacturer().isEmpty() && !description.contains(info.manufacturer())) {
            description = description.isEmpty() ? info.manufacturer()
                                                : info.manufacturer() + " " + description;
        }
        port.Description = description.toStdString();
        port.SerialNumber = info.serialNumber().toStdString();
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.Name < b.Name; });
    return ports;
}

}  // namespace

std::vector<SerialPortInfo> EnumSerialPorts() {
    // The window looks at the list every second; the system's part is asked for again only when
    // the device nodes changed (node order in readdir is stable while nothing changes).
    static std::mutex lock;
    static std::string cachedSignature;
    static std::vector<SerialPortInfo> cachedPorts;
    std::vector<SerialPortInfo> ports;
    {
        const std::string signature = SerialNodeSignature();
        std::lock_guard guard(lock);
        if (signature.empty() || signature != cachedSignature) {
            cachedPorts = SystemSerialPorts();
            cachedSignature = signature;
        }
        ports = cachedPorts;
    }
    for (auto& announced : AnnouncedPorts()) {
        const bool listed = std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& p) {
            return p.Name == announced.Name;
        });
        if (!listed) {
            ports.push_back(std::move(announced));
        }
    }
    for (auto& port : ports) {
        port.StableName = StableSerialPortName(port.Name);
    }
    return ports;
}

int EnumSerialPortNameW(CPtrListCtrl& list) {
    for (const auto& port : EnumSerialPorts()) {
        const std::wstring name = AnsiToWide(port.Name);
        auto* copy = new wchar_t[name.size() + 1];
        std::wmemcpy(copy, name.c_str(), name.size() + 1);
        list.AddTail(copy);
    }
    return list.GetCount();
}

void FreeSerialPortNameA(CPtrListCtrl& list) {
    for (int i = 0; i < list.GetCount(); ++i) {
        delete[] static_cast<wchar_t*>(list.GetAt(i));
    }
    list.RemoveAll();
}

std::string AnnounceSerialPort(const std::string& portPath, const std::string& description) {
    std::string why;
    const std::string folder = TrustedAnnounceFolder(true, why);
    if (folder.empty()) {
        return {};
    }
    std::string leaf = portPath;
    std::replace(leaf.begin(), leaf.end(), '/', '_');
    const std::string file = folder + "/" + std::to_string(getpid()) + leaf + ".port";
    const std::string temp = file + ".tmp";
    // A fresh file in a folder nobody else can write; O_EXCL | O_NOFOLLOW all the same.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return {};
    }
    const std::string text = portPath + "\n" + std::to_string(getpid()) + "\n" + description + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return {};
    }
    return file;
}

void WithdrawSerialPort(const std::string& announcementFile) {
    if (!announcementFile.empty()) {
        ::unlink(announcementFile.c_str());
    }
}
