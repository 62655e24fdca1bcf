// SPDX-License-Identifier: MIT
#pragma once

// The device library's typed face: one object per module connection, with plain results (bool,
// a status word, optional text) instead of integer flags and opaque handles. The
// Olvek_Interface_RadarDevice_* calls of RadarDevice.h are thin shims over it. Every call is safe
// from any thread; reads and commands are never run at the same time on one module.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/device/RadarDevice.h"
#include "platform/device/RadarLink.h"
#include "platform/device/RadarProtocol.h"

// How a port is opened and the module probed.
struct RadarOpenOptions {
    int Baud = radar_protocol::DefaultBaudRate;
    int StopBits = radar_protocol::OpenStopBits;  // 1 or 2
    bool Probe = true;  // enter and leave configuration mode to see that a module answers
    int ProbeTries = radar_protocol::ProbeTries;  // tries of ProbeTimeoutMs each
    int ProbeTimeoutMs = radar_protocol::ProbeTryTimeoutMs;
};

enum class eRADAR_LINK_STATE { Closed, Open, Gone };

class CRadarModule {
public:
    // Checks an ack body (status word first when version != 0); 0 = accepted.
    using AckChecker =
        std::function<uint16_t(eRADAR_PROTOCOL_VERSION version, std::span<const uint8_t> ack)>;

    // The usual check: the ack's status word; a version-0 ack has none and is accepted.
    static uint16_t StatusWord(eRADAR_PROTOCOL_VERSION version, std::span<const uint8_t> ack);

    CRadarModule() = default;
    CRadarModule(const CRadarModule&) = delete;
    CRadarModule& operator=(const CRadarModule&) = delete;

    // Opens path (a device path such as /dev/ttyUSB0) and, with Probe, checks that a module
    // answers. On failure LastError and LastFailure say why.
    bool Open(const std::string& path, const RadarOpenOptions& options);
    // Closes the port and records a failed open that the caller found itself (a port number that
    // names no port, say).
    void FailOpen(std::string why, eRADAR_OPEN_FAILURE kind, int error);
    void Close();
    bool IsOpen() const;
    // Why the last open failed, in words and as data.
    std::string LastError() const;
    RadarOpenFailure LastFailure() const;
    // Closed, open, or gone (unplugged; reason, when given, says why).
    eRADAR_LINK_STATE LinkState(std::string* reason = nullptr) const;
    // Why the port went away, as data (Kind::None while it has not).
    RadarLinkLoss Loss() const { return Link.Loss(); }

    // The firmware revision text ("V1.02.22062416"), read in a command bracket of its own.
    std::optional<std::string> FirmwareVersion();

    bool StartCmdMode(int tries, int timeoutPerTryMs);
    bool StopCmdMode();
    // Drops every byte received so far, waiting at most waitMs for a line still delivering.
    bool CleanCmdBuffer(int waitMs);
    eRADAR_PROTOCOL_VERSION ProtocolVersion() const;
    int ModuleBufferSize() const;

    // Sends a command and hands its ack body to checker (none: any ack is accepted); the
    // checker's result, or a library error code (eRADAR_LIBRARY_ERROR).
    uint16_t SendCommand(uint16_t cmd, std::span<const uint8_t> value, const AckChecker& checker,
                         int timeoutMs);
    // Sends without waiting for an answer; true when written.
    bool SendCommandNoAck(uint16_t cmd, std::span<const uint8_t> value);
    // (word, value) pairs as the command's value; true when the module accepted them.
    bool SetParameter(uint16_t cmd, std::span<const uint16_t> words,
                      std::span<const int32_t> values, int timeoutMs);
    // The same, with the module's status word or the library's error (0 = accepted).
    uint16_t SetParameterStatus(uint16_t cmd, std::span<const uint16_t> words,
                                std::span<const int32_t> values, int timeoutMs);

    // Report stream on or off, and its bytes as they came: > 0 bytes read, 0 none within
    // timeoutMs, -1 the port is gone or the stream is not on (after waiting out timeoutMs).
    bool StartStream();
    void StopStream();
    int Read(std::span<uint8_t> buffer, int timeoutMs);

private:
    uint16_t Exchange(uint16_t cmd, std::span<const uint8_t> value, const AckChecker& checker,
                      int timeoutMs);
    CRadarLink::Status Send(uint16_t cmd, std::span<const uint8_t> value);
    bool StartCmdModeLocked(int tries, int timeoutPerTryMs);
    bool StopCmdModeLocked(int timeoutMs);
    void SetLastError(std::string text, RadarOpenFailure failure);

    CRadarLink Link;
    // One command exchange at a time; Close never takes it, so it can always wake one.
    std::mutex CmdMutex;
    mutable std::mutex InfoMutex;
    std::string Error;
    RadarOpenFailure Failure;
    eRADAR_PROTOCOL_VERSION Version = RADAR_PROTOCOL_VERSION_1;
    int BufferSize = 0;
};
