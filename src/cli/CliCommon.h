#pragma once

#include <atomic>
#include <string>

#include "RadarDevice.h"

// Exit codes of kestro-cli.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Set by SIGINT / SIGTERM.
extern std::atomic<bool> gInterrupted;
void InstallInterruptHandlers();
// Sleeps up to ms, returning early (false) when interrupted.
bool SleepUnlessInterrupted(int ms);

// An open connection to a module; closed and destroyed with the object.
class CModuleConnection {
public:
    CModuleConnection() = default;
    ~CModuleConnection();
    CModuleConnection(const CModuleConnection&) = delete;
    CModuleConnection& operator=(const CModuleConnection&) = delete;

    // Opens and probes the port; on failure error holds a sentence for the user.
    bool Open(const std::string& port, int baud, std::string& error);
    // Open, or print why not to standard error.
    bool OpenOrReport(const std::string& port, int baud);
    OLVEK_RADAR_HANDLE Handle() const { return H; }

private:
    OLVEK_RADAR_HANDLE H = nullptr;
};

int RunPorts();
int RunDecode(const std::string& file, const std::string& format, bool stats);
int RunRecord(const std::string& port, int baud, bool engineering, double seconds,
              const std::string& out, const std::string& format);
int RunVersion(const std::string& port, int baud);
