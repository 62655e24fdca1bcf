#include "RadarDevice.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "BaseString.h"
#include "DbgOutput.h"
#include "PtrList.h"
#include "RadarFrames.h"
#include "RadarLink.h"
#include "RadarProtocol.h"
#include "SerialPortNames.h"
#include "TimeUtil.h"

namespace {

using namespace radar_protocol;

struct CRadarDevice {
    CRadarLink Link;
    // One command exchange at a time; Close never takes it, so it can always wake one.
    std::mutex CmdMutex;
    mutable std::mutex InfoMutex;
    std::string LastError;
    RadarOpenFailure LastFailure;
    eRADAR_PROTOCOL_VERSION Version = RADAR_PROTOCOL_VERSION_1;
    int BufferSize = 0;

    eRADAR_PROTOCOL_VERSION GetVersion() const {
        std::lock_guard lock(InfoMutex);
        return Version;
    }
    void SetLastError(std::string text, RadarOpenFailure failure) {
        std::lock_guard lock(InfoMutex);
        LastError = std::move(text);
        LastFailure = std::move(failure);
    }
    static RadarOpenFailure Failure(eRADAR_OPEN_FAILURE kind, int error) {
        RadarOpenFailure failure;
        failure.Kind = kind;
        failure.Errno = error;
        return failure;
    }
};

std::mutex RegistryMutex;
// Never destroyed: a handle still open at exit must not join its thread during static teardown.
std::unordered_map<void*, std::shared_ptr<CRadarDevice>>& Registry() {
    static auto* handles = new std::unordered_map<void*, std::shared_ptr<CRadarDevice>>();
    return *handles;
}

// A handle the library made and has not destroyed, kept alive for the call that looked it up.
std::shared_ptr<CRadarDevice> Find(OLVEK_RADAR_HANDLE h) {
    std::lock_guard lock(RegistryMutex);
    const auto it = Registry().find(h);
    return it == Registry().end() ? nullptr : it->second;
}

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

CRadarLink::Status Send(CRadarDevice& d, uint16_t cmd, const unsigned char* data, int len) {
    const std::vector<uint8_t> frame =
        radar_frames::BuildCommandFrame(cmd, data, static_cast<size_t>(len));
    return d.Link.Write(frame, true);
}

// Writes one command and waits for its own ack. The caller holds CmdMutex.
uint16_t Exchange(CRadarDevice& d, uint16_t cmd, const unsigned char* data, int len,
                  RadarAckChecker checker, uint64_t context, int timeoutMs) {
    if (len < 0 || len > 0xFFFF - 2 || (len > 0 && data == nullptr)) {
        return RADAR_ERR_BAD_ARGUMENT;
    }
    const auto deadline =
        CRadarLink::Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    CRadarLink::Status status = Send(d, cmd, data, len);
    std::vector<uint8_t> body;
    if (status == CRadarLink::Status::Ok) {
        status = d.Link.TakeAck(cmd, deadline, body);
    }
    if (status != CRadarLink::Status::Ok) {
        return ToError(status);
    }
    if (checker == nullptr) {
        return 0;
    }
    static const unsigned char kEmpty[1] = {0};
    return checker(d.GetVersion(), body.empty() ? kEmpty : body.data(),
                   static_cast<int>(body.size()), context);
}

struct EnableConfigAnswer {
    int Version = 0;
    int BufferSize = 0;
};

// The enable-configuration ack announces the protocol version, so its layout cannot depend on a
// version known beforehand: with a status word it is status, version, buffer size (6 bytes);
// version 0 sends version and buffer size only (4 bytes) and refuses with an empty body.
uint16_t ParseEnableConfigAck(eRADAR_PROTOCOL_VERSION, const unsigned char* ack, int length,
                              uint64_t context) {
    auto* answer = reinterpret_cast<EnableConfigAnswer*>(context);
    if (length >= 6) {
        const uint16_t status = radar_frames::ReadU16(ack);
        if (status != 0) {
            return status;
        }
        answer->Version = radar_frames::ReadU16(ack + 2);
        answer->BufferSize = radar_frames::ReadU16(ack + 4);
        return 0;
    }
    if (length == 4) {
        answer->Version = radar_frames::ReadU16(ack);
        answer->BufferSize = radar_frames::ReadU16(ack + 2);
        return answer->Version == 0 ? 0 : RADAR_ACK_FORMAT_ERROR;
    }
    if (length == 2 && radar_frames::ReadU16(ack) != 0) {
        return radar_frames::ReadU16(ack);  // a refusal carries its status only
    }
    return RADAR_ACK_FORMAT_ERROR;
}

int StartCmdModeLocked(CRadarDevice& d, int tries, int timeoutPerTryMs) {
    const int count = tries > 0 ? tries : 1;
    uint16_t status = RADAR_ERR_TIMEOUT;
    for (int i = 0; i < count; ++i) {
        EnableConfigAnswer answer;
        const unsigned char value[2] = {0x01, 0x00};
        status = Exchange(d, CmdEnableConfig, value, 2, ParseEnableConfigAck,
                          reinterpret_cast<uint64_t>(&answer), timeoutPerTryMs);
        if (status == 0) {
            std::lock_guard lock(d.InfoMutex);
            d.Version = answer.Version == 0 ? RADAR_PROTOCOL_VERSION_0 : RADAR_PROTOCOL_VERSION_1;
            d.BufferSize = answer.BufferSize;
            return 1;
        }
        if (status == RADAR_ERR_NOT_OPEN || status == RADAR_ERR_PORT_GONE) {
            break;
        }
    }
    DbgOutputA(2, "RadarDevice: configuration mode not entered (0x%04X)\r\n", status);
    return 0;
}

int StopCmdModeLocked(CRadarDevice& d, int timeoutMs) {
    return Exchange(d, CmdEndConfig, nullptr, 0, CheckCmdAckData_RetCode, 0, timeoutMs) == 0 ? 1
                                                                                             : 0;
}

struct FirmwareAnswer {
    uint16_t Major = 0;
    uint32_t Minor = 0;
};

uint16_t ParseFirmwareAck(eRADAR_PROTOCOL_VERSION version, const unsigned char* ack, int length,
                          uint64_t context) {
    const uint16_t status = CheckCmdAckData_RetCode(version, ack, length, 0);
    if (status != 0) {
        return status;
    }
    const int offset = version != RADAR_PROTOCOL_VERSION_0 ? 2 : 0;
    if (length < offset + 8) {
        return RADAR_ACK_FORMAT_ERROR;
    }
    auto* answer = reinterpret_cast<FirmwareAnswer*>(context);
    answer->Major = radar_frames::ReadU16(ack + offset + 2);
    answer->Minor = radar_frames::ReadU32(ack + offset + 4);
    return 0;
}

}  // namespace

OLVEK_RADAR_HANDLE Olvek_Interface_RadarDevice_Serial_Create() {
    try {
        auto device = std::make_shared<CRadarDevice>();
        std::lock_guard lock(RegistryMutex);
        Registry().emplace(device.get(), device);
        return device.get();
    } catch (...) {
        return nullptr;
    }
}

void Olvek_Interface_RadarDevice_Serial_Destroy(OLVEK_RADAR_HANDLE h) {
    std::shared_ptr<CRadarDevice> device;
    {
        std::lock_guard lock(RegistryMutex);
        const auto it = Registry().find(h);
        if (it == Registry().end()) {
            return;
        }
        device = std::move(it->second);
        Registry().erase(it);
    }
    // Wakes calls still waiting on other threads; the last of them frees the handle.
    device->Link.Close();
}

int Olvek_Interface_RadarDevice_Serial_OpenByPortName(OLVEK_RADAR_HANDLE h, const wchar_t* name,
                                                      int baud, int probeTries, int stopBits,
                                                      int probe, int probeTimeoutMs) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    std::lock_guard cmd(d->CmdMutex);
    const std::string path = name != nullptr ? WideToAnsi(name) : std::string();
    if (path.empty() || baud <= 0 || (stopBits != 1 && stopBits != 2)) {
        d->Link.Close();
        d->SetLastError(
            path.empty() ? "no port name given"
                         : "invalid line settings: baud " + std::to_string(baud) + ", stop bits " +
                               std::to_string(stopBits),
            CRadarDevice::Failure(
                path.empty() ? RADAR_OPEN_FAILURE_MISSING : RADAR_OPEN_FAILURE_OTHER, EINVAL));
        return 0;
    }
    std::string error;
    RadarOpenFailure failure;
    if (!d->Link.Open(path, baud, stopBits, failure, error)) {
        DbgOutputA(2, "RadarDevice: open failed: %s\r\n", error.c_str());
        d->SetLastError(std::move(error), std::move(failure));
        return 0;
    }
    {
        std::lock_guard lock(d->InfoMutex);
        d->LastError.clear();
        d->LastFailure = {};
        d->Version = RADAR_PROTOCOL_VERSION_1;
        d->BufferSize = 0;
    }
    if (probe != 0) {
        if (!StartCmdModeLocked(*d, probeTries, probeTimeoutMs)) {
            d->Link.Close();
            d->SetLastError(
                path + ": the radar module did not answer at " + std::to_string(baud) + " baud",
                CRadarDevice::Failure(RADAR_OPEN_FAILURE_NO_ANSWER, 0));
            DbgOutputA(2, "RadarDevice: no module answered on %s\r\n", path.c_str());
            return 0;
        }
        const int tries = probeTries > 0 ? probeTries : 1;
        bool left = false;
        for (int i = 0; i < tries && !left; ++i) {
            left = StopCmdModeLocked(*d, probeTimeoutMs) != 0;
        }
        if (!left) {
            DbgOutputA(2, "RadarDevice: %s did not leave configuration mode\r\n", path.c_str());
        }
    }
    DbgOutputA(2, "RadarDevice: opened %s at %d baud\r\n", path.c_str(), baud);
    return 1;
}

int Olvek_Interface_RadarDevice_Serial_OpenByPortNum(OLVEK_RADAR_HANDLE h, int port, int baud,
                                                     int probeTries, int stopBits, int probe,
                                                     int probeTimeoutMs) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    CPtrListCtrl names;
    EnumSerialPortNameW(names);
    std::wstring name;
    if (port >= 0 && port < names.GetCount()) {
        name = static_cast<const wchar_t*>(names.GetAt(port));
    }
    FreeSerialPortNameA(names);
    if (name.empty()) {
        d->Link.Close();
        d->SetLastError("there is no serial port number " + std::to_string(port),
                        CRadarDevice::Failure(RADAR_OPEN_FAILURE_MISSING, ENOENT));
        return 0;
    }
    return Olvek_Interface_RadarDevice_Serial_OpenByPortName(h, name.c_str(), baud, probeTries,
                                                             stopBits, probe, probeTimeoutMs);
}

int Olvek_Interface_RadarDevice_Serial_Close(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    d->Link.Close();
    return 1;
}

std::string Olvek_Interface_RadarDevice_Serial_GetLastError(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d) {
        return "invalid device handle";
    }
    std::lock_guard lock(d->InfoMutex);
    return d->LastError;
}

RadarOpenFailure Olvek_Interface_RadarDevice_Serial_GetLastFailure(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d) {
        return CRadarDevice::Failure(RADAR_OPEN_FAILURE_OTHER, EINVAL);
    }
    std::lock_guard lock(d->InfoMutex);
    return d->LastFailure;
}

int Olvek_Interface_RadarDevice_Serial_IsOpen(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    return d && d->Link.IsOpen() ? 1 : 0;
}

int Olvek_Interface_RadarDevice_Serial_GetLinkState(OLVEK_RADAR_HANDLE h, std::string* reason) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    if (d->Link.IsOpen()) {
        return 1;
    }
    if (!d->Link.IsGone()) {
        return 0;
    }
    if (reason != nullptr) {
        *reason = d->Link.LostReason();
    }
    return -1;
}

int Olvek_Interface_RadarDevice_GetVersion(OLVEK_RADAR_HANDLE h, CBaseStringA& text) {
    text.Empty();
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    std::lock_guard cmd(d->CmdMutex);
    if (!StartCmdModeLocked(*d, VersionTries, VersionTryTimeoutMs)) {
        return 0;
    }
    FirmwareAnswer answer;
    const uint16_t status = Exchange(*d, CmdReadFirmware, nullptr, 0, ParseFirmwareAck,
                                     reinterpret_cast<uint64_t>(&answer), VersionTimeoutMs);
    StopCmdModeLocked(*d, EndConfigTimeoutMs);
    if (status != 0) {
        DbgOutputA(2, "RadarDevice: firmware version not read (0x%04X)\r\n", status);
        return 0;
    }
    text.AppendFormat("V%u.%02X.%08X", static_cast<unsigned>(answer.Major >> 8),
                      static_cast<unsigned>(answer.Major & 0xFF),
                      static_cast<unsigned>(answer.Minor));
    return 1;
}

int Olvek_Interface_RadarDevice_StartCmdMode(OLVEK_RADAR_HANDLE h, int tries, int timeoutPerTryMs) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    std::lock_guard cmd(d->CmdMutex);
    return StartCmdModeLocked(*d, tries, timeoutPerTryMs);
}

int Olvek_Interface_RadarDevice_StopCmdMode(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    std::lock_guard cmd(d->CmdMutex);
    return StopCmdModeLocked(*d, EndConfigTimeoutMs);
}

int Olvek_Interface_RadarDevice_CleanCmdBuffer(OLVEK_RADAR_HANDLE h, int waitMs) {
    const auto d = Find(h);
    if (!d || !d->Link.IsOpen()) {
        return 0;
    }
    std::lock_guard cmd(d->CmdMutex);
    // Quiet means no byte for the time of a few dozen characters, and at least the latency
    // of a USB serial adapter.
    const int baud = d->Link.Baud();
    const int quietMs = 20 + (baud > 0 ? 640000 / baud : 0);
    d->Link.DropUntilQuiet(waitMs, quietMs);
    return 1;
}

eRADAR_PROTOCOL_VERSION Olvek_Interface_RadarDevice_GetProtocolVersion(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    return d ? d->GetVersion() : RADAR_PROTOCOL_VERSION_0;
}

int Olvek_Interface_RadarDevice_GetModuleBufferSize(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    std::lock_guard lock(d->InfoMutex);
    return d->BufferSize;
}

uint16_t Olvek_Interface_RadarDevice_Protocol_SendCommand(OLVEK_RADAR_HANDLE h, uint16_t cmd,
                                                          const unsigned char* data, int len,
                                                          RadarAckChecker checker, uint64_t context,
                                                          int timeoutMs) {
    const auto d = Find(h);
    if (!d) {
        return RADAR_ERR_BAD_ARGUMENT;
    }
    std::lock_guard lock(d->CmdMutex);
    return Exchange(*d, cmd, data, len, checker, context, timeoutMs);
}

int Olvek_Interface_RadarDevice_Protocol_SendCommand_NoCheckAck(OLVEK_RADAR_HANDLE h, uint16_t cmd,
                                                                const unsigned char* data,
                                                                int len) {
    const auto d = Find(h);
    if (!d || len < 0 || len > 0xFFFF - 2 || (len > 0 && data == nullptr)) {
        return 0;
    }
    std::lock_guard lock(d->CmdMutex);
    return Send(*d, cmd, data, len) == CRadarLink::Status::Ok ? 1 : 0;
}

int Olvek_Interface_RadarDevice_Protocol_SetParameter(OLVEK_RADAR_HANDLE h, uint16_t cmd, int count,
                                                      const uint16_t* words, const int32_t* values,
                                                      int timeoutMs) {
    if (count < 0 || count > (0xFFFF - 2) / 6 ||
        (count > 0 && (words == nullptr || values == nullptr))) {
        return 0;
    }
    const std::vector<uint8_t> value = radar_frames::BuildParameterValue(count, words, values);
    const uint16_t status = Olvek_Interface_RadarDevice_Protocol_SendCommand(
        h, cmd, value.data(), static_cast<int>(value.size()), CheckCmdAckData_RetCode, 0,
        timeoutMs);
    return status == 0 ? 1 : 0;
}

int Olvek_Interface_RadarDevice_Protocol_SetABDMode(OLVEK_RADAR_HANDLE h) {
    // The module streams reports whenever it is out of configuration mode; nothing to send.
    const auto d = Find(h);
    return d && d->Link.IsOpen() ? 1 : 0;
}

int Olvek_Interface_RadarDevice_Start(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d || !d->Link.IsOpen()) {
        return 0;
    }
    d->Link.SetStreaming(true);
    return 1;
}

int Olvek_Interface_RadarDevice_Stop(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    d->Link.SetStreaming(false);
    return 1;
}

int Olvek_Interface_RadarDevice_Protocol_GetWriteBufferMaxSize(OLVEK_RADAR_HANDLE h) {
    (void)h;
    return ReadChunkSize;
}

int Olvek_Interface_RadarDevice_ReadData(OLVEK_RADAR_HANDLE h, unsigned char* buffer, int size,
                                         int timeoutMs, int flags) {
    (void)flags;
    const auto d = Find(h);
    if (!d || buffer == nullptr || size <= 0) {
        // Still wait, so that a reader loop with a bad handle never spins.
        MS_Sleep(static_cast<unsigned>(timeoutMs > 0 ? timeoutMs : 0));
        return -1;
    }
    return d->Link.Read(buffer, size, timeoutMs);
}

uint16_t CheckCmdAckData_RetCode(eRADAR_PROTOCOL_VERSION version, const unsigned char* ack,
                                 int length, uint64_t context) {
    (void)context;
    if (version == RADAR_PROTOCOL_VERSION_0) {
        return 0;
    }
    if (ack == nullptr || length < 2) {
        return RADAR_ACK_FORMAT_ERROR;
    }
    return radar_frames::ReadU16(ack);
}
