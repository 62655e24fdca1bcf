// SPDX-License-Identifier: MIT
#include "platform/device/RadarModule.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/common/DbgOutput.h"
#include "platform/device/RadarFrames.h"
#include "platform/device/RadarProtocol.h"

namespace {

using namespace radar_protocol;

// Carries commands and stream reads between callers and one CRadarLink. A command goes through
// Exchange, which writes a frame, waits for the ack with the same command word and lets a checker
// turn its body into a status, 0 meaning accepted. The enable-configuration ack sets the protocol
// version that later checks use to decide whether a status word is present. CmdMutex is held
// around each exchange and InfoMutex only briefly, inside it or alone, for the stored error,
// version and buffer size. Closing takes neither, so it can end an exchange that is still waiting.
uint16_t ToError(CRadarLink::Status status) {
    switch (status) {
        case CRadarLink::Status::Ok:
            return 0;
        case CRadarLink::Status::NotOpen:
            return RADAR_ERR_NOT_OPEN;
        case CRadarLink::Status::Gone:
            return RADAR_ERR_PORT_GONE;
        case CRadarLink::Status::Failed:
            return RADAR_ERR_WRITE;
        case CRadarLink::Status::Timeout:
            return RADAR_ERR_TIMEOUT;
    }
    return RADAR_ERR_TIMEOUT;
}

RadarOpenFailure MakeFailure(eRADAR_OPEN_FAILURE kind, int error) {
    RadarOpenFailure failure;
    failure.Kind = kind;
    failure.Errno = error;
    return failure;
}

// The standard check: the ack's status word (version != 0), 0 for a version-0 ack.
uint16_t StatusOf(eRADAR_PROTOCOL_VERSION version, std::span<const uint8_t> ack) {
    if (version == RADAR_PROTOCOL_VERSION_0) {
        return 0;
    }
    // A body shorter than the status word is reported as malformed, so ReadU16 never reads past
    // its end.
    if (ack.size() < 2) {
        return RADAR_ACK_FORMAT_ERROR;
    }
    return radar_frames::ReadU16(ack.data());
}

struct EnableConfigAnswer {
    int Version = 0;
    int BufferSize = 0;
};

// The enable-configuration ack announces the protocol version, so its layout cannot depend on a
// version known beforehand: with a status word it is status, version, buffer size (6 bytes);
// version 0 sends version and buffer size only (4 bytes) and refuses with an empty body.
uint16_t ParseEnableConfigAck(std::span<const uint8_t> ack, EnableConfigAnswer& answer) {
    const uint8_t* p = ack.data();
    if (ack.size() >= 6) {
        const uint16_t status = radar_frames::ReadU16(p);
        if (status != 0) {
            return status;
        }
        answer.Version = radar_frames::ReadU16(p + 2);
        answer.BufferSize = radar_frames::ReadU16(p + 4);
        return 0;
    }
    if (ack.size() == 4) {
        answer.Version = radar_frames::ReadU16(p);
        answer.BufferSize = radar_frames::ReadU16(p + 2);
        // This short layout is valid for version 0 only: a four-byte body that announces version 1
        // is a format error, even though answer is already filled in.
        return answer.Version == 0 ? 0 : RADAR_ACK_FORMAT_ERROR;
    }
    // Two bytes holding 0 fall through to the format error, because an acceptance has to bring the
    // version and buffer size. An empty body ends there too.
    if (ack.size() == 2 && radar_frames::ReadU16(p) != 0) {
        return radar_frames::ReadU16(p);  // a refusal carries its status only
    }
    return RADAR_ACK_FORMAT_ERROR;
}

}  // namespace

uint16_t CRadarModule::StatusWord(eRADAR_PROTOCOL_VERSION version, std::span<const uint8_t> ack) {
    return StatusOf(version, ack);
}

void CRadarModule::SetLastError(std::string text, RadarOpenFailure failure) {
    std::lock_guard lock(InfoMutex);
    Error = std::move(text);
    Failure = std::move(failure);
}

// Every send empties the receive queue, so the late ack of a timed-out try cannot pass for the
// next one's. Unread report bytes are lost with it.
CRadarLink::Status CRadarModule::Send(uint16_t cmd, std::span<const uint8_t> value) {
    const std::vector<uint8_t> frame =
        radar_frames::BuildCommandFrame(cmd, value.data(), value.size());
    return Link.Write(frame, true);
}

// Writes one command and waits for its own ack. The caller holds CmdMutex.
uint16_t CRadarModule::Exchange(uint16_t cmd, std::span<const uint8_t> value,
                                const AckChecker& checker, int timeoutMs) {
    // The longest value accepted is 65533 bytes; a longer one is refused before the receive queue
    // is touched.
    if (value.size() > 0xFFFF - 2) {
        return RADAR_ERR_BAD_ARGUMENT;
    }
    // The deadline is set before the write, so the time spent writing counts against the time-out.
    // A negative time-out acts as 0.
    const auto deadline =
        CRadarLink::Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    CRadarLink::Status status = Send(cmd, value);
    std::vector<uint8_t> body;
    if (status == CRadarLink::Status::Ok) {
        status = Link.TakeAck(cmd, deadline, body);
    }
    if (status != CRadarLink::Status::Ok) {
        return ToError(status);
    }
    // The checker gets the version stored before this ack. For the enable-configuration command
    // that may be out of date, so its checker ignores the argument.
    return checker ? checker(ProtocolVersion(), body) : 0;
}

// The caller holds CmdMutex. A refusal, a malformed ack and a time-out all lead to another try; 2
// tries of 150 ms therefore fail after about 300 ms on a silent module. A count of 0 or less still
// makes one try.
bool CRadarModule::StartCmdModeLocked(int tries, int timeoutPerTryMs) {
    const int count = tries > 0 ? tries : 1;
    uint16_t status = RADAR_ERR_TIMEOUT;
    for (int i = 0; i < count; ++i) {
        // Fresh for each try, since a rejected four-byte ack can leave values behind.
        EnableConfigAnswer answer;
        const uint8_t value[2] = {0x01, 0x00};
        status = Exchange(
            CmdEnableConfig, value,
            [&answer](eRADAR_PROTOCOL_VERSION, std::span<const uint8_t> ack) {
                return ParseEnableConfigAck(ack, answer);
            },
            timeoutPerTryMs);
        if (status == 0) {
            std::lock_guard lock(InfoMutex);
            // Any version other than 0 is stored as version 1: an announced 2 becomes 1, as the
            // checks here only ask whether the ack has a status word.
            Version = answer.Version == 0 ? RADAR_PROTOCOL_VERSION_0 : RADAR_PROTOCOL_VERSION_1;
            BufferSize = answer.BufferSize;
            return true;
        }
        // Without a port the remaining tries would fail the same way.
        if (status == RADAR_ERR_NOT_OPEN || status == RADAR_ERR_PORT_GONE) {
            break;
        }
    }
    DbgOutputA(2, "RadarDevice: configuration mode not entered (0x%04X)\r\n", status);
    return false;
}

bool CRadarModule::StopCmdModeLocked(int timeoutMs) {
    return Exchange(CmdEndConfig, {}, StatusOf, timeoutMs) == 0;
}

// Holds CmdMutex through the probe, so no other command reaches the port before its result is
// known. Each path that returns false leaves the port closed and the reason stored for LastError
// and LastFailure.
bool CRadarModule::Open(const std::string& path, const RadarOpenOptions& options) {
    std::lock_guard cmd(CmdMutex);
    if (path.empty() || options.Baud <= 0 || (options.StopBits != 1 && options.StopBits != 2)) {
        // Bad arguments also close a port that was open before, so a failed open has the same
        // outcome whatever its cause.
        Link.Close();
        SetLastError(
            path.empty() ? "no port name given"
                         : "invalid line settings: baud " + std::to_string(options.Baud) +
                               ", stop bits " + std::to_string(options.StopBits),
            MakeFailure(path.empty() ? RADAR_OPEN_FAILURE_MISSING : RADAR_OPEN_FAILURE_OTHER,
                        EINVAL));
        return false;
    }
    std::string error;
    RadarOpenFailure failure;
    if (!Link.Open(path, options.Baud, options.StopBits, failure, error)) {
        DbgOutputA(2, "RadarDevice: open failed: %s\r\n", error.c_str());
        SetLastError(std::move(error), std::move(failure));
        return false;
    }
    {
        // Forgets what an earlier module announced. Without a probe, version 1 and buffer size 0
        // stand until StartCmdMode succeeds.
        std::lock_guard lock(InfoMutex);
        Error.clear();
        Failure = {};
        Version = RADAR_PROTOCOL_VERSION_1;
        BufferSize = 0;
    }
    if (options.Probe) {
        if (!StartCmdModeLocked(options.ProbeTries, options.ProbeTimeoutMs)) {
            Link.Close();
            SetLastError(path + ": the radar module did not answer at " +
                             std::to_string(options.Baud) + " baud",
                         MakeFailure(RADAR_OPEN_FAILURE_NO_ANSWER, 0));
            DbgOutputA(2, "RadarDevice: no module answered on %s\r\n", path.c_str());
            return false;
        }
        // Only leaving is repeated here. The module has already answered, so failing to leave is
        // logged and the open still succeeds.
        const int tries = options.ProbeTries > 0 ? options.ProbeTries : 1;
        bool left = false;
        for (int i = 0; i < tries && !left; ++i) {
            left = StopCmdModeLocked(options.ProbeTimeoutMs);
        }
        if (!left) {
            DbgOutputA(2, "RadarDevice: %s did not leave configuration mode\r\n", path.c_str());
        }
    }
    DbgOutputA(2, "RadarDevice: opened %s at %d baud\r\n", path.c_str(), options.Baud);
    return true;
}

void CRadarModule::FailOpen(std::string why, eRADAR_OPEN_FAILURE kind, int error) {
    Link.Close();
    SetLastError(std::move(why), MakeFailure(kind, error));
}

void CRadarModule::Close() {
    Link.Close();
}

bool CRadarModule::IsOpen() const {
    return Link.IsOpen();
}

std::string CRadarModule::LastError() const {
    std::lock_guard lock(InfoMutex);
    return Error;
}

RadarOpenFailure CRadarModule::LastFailure() const {
    std::lock_guard lock(InfoMutex);
    return Failure;
}

// Writes to reason only when the link is gone; for an open or closed link the caller's string
// keeps its old content.
eRADAR_LINK_STATE CRadarModule::LinkState(std::string* reason) const {
    if (Link.IsOpen()) {
        return eRADAR_LINK_STATE::Open;
    }
    if (!Link.IsGone()) {
        return eRADAR_LINK_STATE::Closed;
    }
    if (reason != nullptr) {
        *reason = Link.Loss().Text;
    }
    return eRADAR_LINK_STATE::Gone;
}

// One hold of CmdMutex spans entering, reading and leaving, so no other thread's command can fall
// inside the bracket.
std::optional<std::string> CRadarModule::FirmwareVersion() {
    std::lock_guard cmd(CmdMutex);
    if (!StartCmdModeLocked(VersionTries, VersionTryTimeoutMs)) {
        return std::nullopt;
    }
    uint16_t major = 0;
    uint32_t minor = 0;
    const uint16_t status = Exchange(
        CmdReadFirmware, {},
        [&](eRADAR_PROTOCOL_VERSION version, std::span<const uint8_t> ack) -> uint16_t {
            if (const uint16_t refused = StatusOf(version, ack); refused != 0) {
                return refused;
            }
            // Eight bytes follow the optional status word, so the ack needs 10 bytes with one and
            // 8 without. The first two of the eight are skipped.
            const size_t offset = version != RADAR_PROTOCOL_VERSION_0 ? 2 : 0;
            if (ack.size() < offset + 8) {
                return RADAR_ACK_FORMAT_ERROR;
            }
            major = radar_frames::ReadU16(ack.data() + offset + 2);
            minor = radar_frames::ReadU32(ack.data() + offset + 4);
            return 0;
        },
        VersionTimeoutMs);
    // Sent even when the read failed, so that the module is not left in configuration mode.
    StopCmdModeLocked(EndConfigTimeoutMs);
    if (status != 0) {
        DbgOutputA(2, "RadarDevice: firmware version not read (0x%04X)\r\n", status);
        return std::nullopt;
    }
    char text[32];
    // The high byte of major is printed in decimal, the rest in hex: major 0x0102 and minor
    // 0x22062416 give "V1.02.22062416".
    std::snprintf(text, sizeof text, "V%u.%02X.%08X", static_cast<unsigned>(major >> 8),
                  static_cast<unsigned>(major & 0xFF), static_cast<unsigned>(minor));
    return std::string(text);
}

// The mutex is released on return, so other threads' commands can still run between this call and
// StopCmdMode.
bool CRadarModule::StartCmdMode(int tries, int timeoutPerTryMs) {
    std::lock_guard cmd(CmdMutex);
    return StartCmdModeLocked(tries, timeoutPerTryMs);
}

bool CRadarModule::StopCmdMode() {
    std::lock_guard cmd(CmdMutex);
    return StopCmdModeLocked(EndConfigTimeoutMs);
}

bool CRadarModule::CleanCmdBuffer(int waitMs) {
    // Checked before taking the mutex, so a closed port is reported without waiting behind a
    // running command.
    if (!Link.IsOpen()) {
        return false;
    }
    std::lock_guard cmd(CmdMutex);
    // Quiet means no byte for the time of a few dozen characters, and at least the latency
    // of a USB serial adapter.
    const int baud = Link.Baud();
    // At 256000 baud this is 20 + 2 = 22 ms, at 9600 baud 20 + 66 = 86 ms. The test for 0 avoids a
    // division by zero when no rate is known.
    const int quietMs = 20 + (baud > 0 ? 640000 / baud : 0);
    Link.DropUntilQuiet(waitMs, quietMs);
    return true;
}

eRADAR_PROTOCOL_VERSION CRadarModule::ProtocolVersion() const {
    std::lock_guard lock(InfoMutex);
    return Version;
}

int CRadarModule::ModuleBufferSize() const {
    std::lock_guard lock(InfoMutex);
    return BufferSize;
}

// The checker runs with CmdMutex held and must not call a command method of the same module, which
// would deadlock on the non-recursive mutex. ProtocolVersion may be called, as it takes only
// InfoMutex.
uint16_t CRadarModule::SendCommand(uint16_t cmd, std::span<const uint8_t> value,
                                   const AckChecker& checker, int timeoutMs) {
    std::lock_guard lock(CmdMutex);
    return Exchange(cmd, value, checker, timeoutMs);
}

bool CRadarModule::SendCommandNoAck(uint16_t cmd, std::span<const uint8_t> value) {
    if (value.size() > 0xFFFF - 2) {
        return false;
    }
    std::lock_guard lock(CmdMutex);
    return Send(cmd, value) == CRadarLink::Status::Ok;
}

bool CRadarModule::SetParameter(uint16_t cmd, std::span<const uint16_t> words,
                                std::span<const int32_t> values, int timeoutMs) {
    return SetParameterStatus(cmd, words, values, timeoutMs) == 0;
}

uint16_t CRadarModule::SetParameterStatus(uint16_t cmd, std::span<const uint16_t> words,
                                          std::span<const int32_t> values, int timeoutMs) {
    // Each pair takes 6 bytes, a 2-byte word and a 4-byte value, so at most 10922 pairs (65532
    // bytes) fit. Equal lengths matter because only one count is passed on for both arrays.
    if (words.size() != values.size() || words.size() > (0xFFFF - 2) / 6) {
        return RADAR_ERR_BAD_ARGUMENT;
    }
    const std::vector<uint8_t> value = radar_frames::BuildParameterValue(
        static_cast<int>(words.size()), words.data(), values.data());
    return SendCommand(cmd, value, StatusOf, timeoutMs);
}

bool CRadarModule::StartStream() {
    if (!Link.IsOpen()) {
        return false;
    }
    Link.SetStreaming(true);
    return true;
}

void CRadarModule::StopStream() {
    Link.SetStreaming(false);
}

int CRadarModule::Read(std::span<uint8_t> buffer, int timeoutMs) {
    // Returns at once instead of waiting out timeoutMs, so a loop paced by the time-out must not
    // pass an empty buffer.
    if (buffer.empty()) {
        return -1;
    }
    return Link.Read(buffer.data(), static_cast<int>(buffer.size()), timeoutMs);
}
