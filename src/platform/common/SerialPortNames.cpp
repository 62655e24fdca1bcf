#include "SerialPortNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <signal.h>
#include <unistd.h>

#include <QSerialPortInfo>

#include "BaseString.h"

namespace fs = std::filesystem;

std::string SerialPortAnnounceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base =
        runtime && runtime[0] ? runtime : "/tmp/kestro-runtime-" + std::to_string(getuid());
    return base + "/KestroProTool/ports";
}

namespace {

bool ProcessAlive(long pid) {
    if (pid <= 0) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Announcement file: the port path, the process id and the description, one per line.
std::vector<SerialPortInfo> AnnouncedPorts() {
    std::vector<SerialPortInfo> ports;
    std::error_code ec;
    const fs::path folder = SerialPortAnnounceFolder();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".port") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file);
        SerialPortInfo info;
        std::string pidText;
        if (!std::getline(in, info.Name) || !std::getline(in, pidText)) {
            continue;
        }
        std::getline(in, info.Description);
        char* end = nullptr;
        const long pid = std::strtol(pidText.c_str(), &end, 10);
        if (end == pidText.c_str() || !ProcessAlive(pid) ||
            ::access(info.Name.c_str(), F_OK) != 0) {
            continue;
        }
        info.Announced = true;
        ports.push_back(std::move(info));
    }
    return ports;
}

}  // namespace

std::vector<SerialPortInfo> EnumSerialPorts() {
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
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.Name < b.Name; });
    for (auto& announced : AnnouncedPorts()) {
        const bool listed = std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& p) {
            return p.Name == announced.Name;
        });
        if (!listed) {
            ports.push_back(std::move(announced));
        }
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
    std::error_code ec;
    const fs::path folder = SerialPortAnnounceFolder();
    fs::create_directories(folder, ec);
    std::string leaf = portPath;
    std::replace(leaf.begin(), leaf.end(), '/', '_');
    const fs::path file = folder / (std::to_string(getpid()) + leaf + ".port");
    const fs::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << portPath << '\n' << getpid() << '\n' << description << '\n';
        if (!out) {
            return {};
        }
    }
    fs::rename(temp, file, ec);
    return ec ? std::string() : file.string();
}

void WithdrawSerialPort(const std::string& announcementFile) {
    if (!announcementFile.empty()) {
        std::error_code ec;
        fs::remove(announcementFile, ec);
    }
}
