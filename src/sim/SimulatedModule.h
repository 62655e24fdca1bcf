// SPDX-License-Identifier: MIT
#pragma once

// A software radar module behind a pseudo-terminal, speaking the module's command protocol and
// streaming report frames, for tests, kestro-cli simulate and kestro-tool --demo.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/SimFrames.h"
#include "sim/SimPlayback.h"
#include "sim/SimScene.h"

struct SimOptions {
    int ReportRateHz = 10;       // report frames per second; 0 = as fast as the line takes
    int GateCount = 9;           // gates the module evaluates (highest gate index + 1), 1..24
    int ProtocolVersion = 1;     // 0: acks carry no status word
    uint32_t Seed = 1;           // scene noise
    std::string LinkPath;        // when set, a symlink to the pseudo-terminal made here
    bool Announce = false;       // announce the port for port lists (SerialPortNames.h)
    double TimeScale = 1.0;      // scene seconds per real second (the no-one delay included)
    int RestartSilenceMs = 300;  // quiet time after an MCU reset before reports resume
    uint16_t FirmwareType = 0x0000;
    uint16_t FirmwareMajor = 0x0102;      // "V1.02..."
    uint32_t FirmwareMinor = 0x22062416;  // "...22062416"
    uint16_t BufferSize = 0x0040;         // announced when configuration mode is entered
    SimRoomProfile Room;                  // the room's own per-gate energies, and whether empty
    // What the module keeps for observers (tests), so that its memory stays bounded however
    // long it runs: the last KeepReportBytes report bytes sent since the stream started and the
    // last KeepCommands commands received. kestro-cli simulate and the demo keep nothing.
    size_t KeepReportBytes = size_t{16} << 20;
    size_t KeepCommands = 65536;
    // Faults
    std::set<uint16_t> RefuseCommands;  // acked with status 1
    int RefuseGate = -1;                // 0x0064 for this gate acked with status 1
    bool Mute = false;                  // never answers anything, sends nothing
    bool DropAcks = false;              // receives commands but never acks
    int AckDelayMs = 0;                 // delay before each ack
    double GarbleRate = 0.0;            // fraction of report bytes replaced by random bytes
    int VanishAfterMs = -1;             // close the line this long after Start
    // kestro-cli simulate: this long after vanishing, a fresh module comes back on the same port
    // name (the --link), and vanishes again after VanishAfterMs, and so on.
    int ReturnAfterMs = -1;
    // The ack of a key command goes out under the value's command word, body unchanged.
    std::map<uint16_t, uint16_t> WrongAckWord;
    // The ack of a key command carries the value's bytes after its body: a wrong length.
    std::map<uint16_t, std::vector<uint8_t>> AckExtraBytes;
    // Sent before every ack: line noise or a false frame header.
    std::vector<uint8_t> BeforeAck;
    // Serve a recording: its report frames, as recorded, at the pace of its timing companion
    // (divided by PlaySpeed; 0 = as fast as the line takes) or at ReportRateHz without one.
    std::string PlayFile;
    bool PlayLoop = false;  // start again at the end; otherwise the module goes quiet
    double PlaySpeed = 1.0;
};

class CSimulatedModule {
public:
    explicit CSimulatedModule(SimOptions options = {});
    ~CSimulatedModule();
    CSimulatedModule(const CSimulatedModule&) = delete;
    CSimulatedModule& operator=(const CSimulatedModule&) = delete;

    bool Start();                    // opens the pseudo-terminal and starts the module's thread
    void Stop();                     // ends the thread and closes the line
    std::string PortName() const;    // path of the pseudo-terminal's device (or LinkPath)
    std::string DevicePath() const;  // path of the pseudo-terminal's device itself
    std::string LastError() const;
    // Playing a recording without a usable timing companion: why (empty otherwise).
    std::string PlayNote() const;
    void Vanish();  // closes the line now, as if unplugged
    // False once the line was closed (Stop, Vanish, VanishAfterMs) or before Start.
    bool IsAlive() const;
    // The report bytes written to the line since the stream last started, for comparisons: all
    // of them, or the last KeepReportBytes when more were sent; dropped (when given) receives how
    // many came before the ones returned.
    std::vector<uint8_t> SentReportBytes(uint64_t* dropped = nullptr) const;
    // Report frames written whole since the stream last started.
    uint64_t FramesSent() const;
    // The same count and when the last of those frames was handed to the line (for timing what
    // the other end does with it).
    uint64_t FramesSent(std::chrono::steady_clock::time_point& lastAt) const;

    // Changes the room while the module runs (the next report has it).
    void SetRoom(SimRoomProfile room);
    // Stops sending reports (still plugged in and answering commands), or sends them again.
    void SetQuiet(bool quiet);

    // Observations for tests.
    // Every well-formed command frame, in order (the last KeepCommands of them).
    std::vector<SimCommand> ReceivedCommands() const;
    SimParameterSet Parameters() const;
    bool InConfigMode() const;
    bool EngineeringMode() const;
    uint64_t RestartCount() const;      // MCU resets carried out
    uint64_t StreamStartCount() const;  // times the report stream (re)started

private:
    struct Impl;
    std::unique_ptr<Impl> P;
};
