#include "CliCommon.h"

#include <csignal>
#include <cstdio>

#include "BaseString.h"
#include "SerialPortNames.h"
#include "TimeUtil.h"

std::atomic<bool> gInterrupted{false};

namespace {
void OnSignal(int) {
    gInterrupted.store(true);
}
}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool SleepUnlessInterrupted(int ms) {
    const uint64_t end = MS_GetTime() + static_cast<uint64_t>(ms > 0 ? ms : 0);
    while (!gInterrupted.load()) {
        const uint64_t now = MS_GetTime();
        if (now >= end) {
            return true;
        }
        MS_Sleep(static_cast<unsigned>(std::min<uint64_t>(end - now, 20)));
    }
    return false;
}

CModuleConnection::~CModuleConnection() {
    if (H != nullptr) {
        Olvek_Interface_RadarDevice_Serial_Close(H);
        Olvek_Interface_RadarDevice_Serial_Destroy(H);
    }
}

bool CModuleConnection::Open(const std::string& port, int baud, std::string& error) {
    if (H == nullptr) {
        H = Olvek_Interface_RadarDevice_Serial_Create();
    }
    if (H == nullptr) {
        error = "cannot create a device handle";
        return false;
    }
    const std::wstring name = AnsiToWide(port);
    if (Olvek_Interface_RadarDevice_Serial_OpenByPortName(H, name.c_str(), baud, 2, 1, 1, 150)) {
        return true;
    }
    std::string reason = Olvek_Interface_RadarDevice_Serial_GetLastError(H);
    if (reason.rfind(port + ": ", 0) == 0) {
        reason.erase(0, port.size() + 2);  // the library names the port itself
    }
    error = "cannot connect to " + port + ": " +
            (reason.empty() ? std::string("the module did not answer") : reason);
    return false;
}

bool CModuleConnection::OpenOrReport(const std::string& port, int baud) {
    std::string error;
    if (Open(port, baud, error)) {
        return true;
    }
    std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
    return false;
}

int RunPorts() {
    for (const auto& port : EnumSerialPorts()) {
        std::printf("%s\t%s\n", port.Name.c_str(), port.Description.c_str());
    }
    return kExitOk;
}

int RunVersion(const std::string& port, int baud) {
    CModuleConnection module;
    if (!module.OpenOrReport(port, baud)) {
        return kExitFailure;
    }
    CBaseStringA text;
    if (!Olvek_Interface_RadarDevice_GetVersion(module.Handle(), text)) {
        std::fprintf(stderr, "kestro-cli: %s did not report its firmware version\n", port.c_str());
        return kExitFailure;
    }
    std::printf("%s\n", text.GetString());
    return kExitOk;
}
