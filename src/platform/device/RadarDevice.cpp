// SPDX-License-Identifier: MIT
#include "platform/device/RadarDevice.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/common/BaseString.h"
#include "platform/common/PtrList.h"
#include "platform/common/SerialPortNames.h"
#include "platform/common/TimeUtil.h"
#include "platform/device/RadarFrames.h"
#include "platform/device/RadarModule.h"
#include "platform/device/RadarProtocol.h"

// The C face of the device library: an opaque handle per module, integer flags and a 16-bit
// status, each call a thin shim over CRadarModule.

namespace {

// Turns opaque handles into live modules through one map guarded by this mutex, then passes the
// call on to the module. Create files a module under its own address; later calls look it up and
// hold a shared reference while they run, so a Destroy on another thread cannot free it beneath
// them. The mutex covers the map and not the module's own work, so a long read on one handle does
// not hold up calls on another. An unknown handle is not dereferenced, since it serves as a map
// key until it is found.
std::mutex RegistryMutex;
// Never destroyed: a handle still open at exit must not join its thread during static teardown.
std::unordered_map<void*, std::shared_ptr<CRadarModule>>& Registry() {
    // The static is initialised once even when two threads arrive together; the map itself has no
    // such protection, so callers hold RegistryMutex while they use it.
    static auto* handles = new std::unordered_map<void*, std::shared_ptr<CRadarModule>>();
    return *handles;
}

// A handle the library made and has not destroyed, kept alive for the call that looked it up.
std::shared_ptr<CRadarModule> Find(OLVEK_RADAR_HANDLE h) {
    std::lock_guard lock(RegistryMutex);
    const auto it = Registry().find(h);
    return it == Registry().end() ? nullptr : it->second;
}

// Checks a length before it is cast to size_t: 65533 bytes (0xFFFF - 2) pass, 65534 and negative
// lengths do not. Null data passes with length 0 alone.
bool ValidValue(const unsigned char* data, int len) {
    return len >= 0 && len <= 0xFFFF - 2 && (len == 0 || data != nullptr);
}

// Relies on ValidValue having run, as a null pointer with a positive length is not caught here.
// With length 0 the pointer is dropped, whatever it was.
std::span<const uint8_t> ValueSpan(const unsigned char* data, int len) {
    return len > 0 ? std::span<const uint8_t>(data, static_cast<size_t>(len))
                   : std::span<const uint8_t>();
}

// A C checker with its context, as a typed one.
CRadarModule::AckChecker Checker(RadarAckChecker checker, uint64_t context) {
    // A null checker becomes an empty AckChecker; a lambda wrapped around it would look usable and
    // then call through null.
    if (checker == nullptr) {
        return {};
    }
    return [checker, context](eRADAR_PROTOCOL_VERSION version, std::span<const uint8_t> ack) {
        // An empty span may have a null data pointer, so the C checker gets this byte's address
        // instead, still with length 0.
        static const unsigned char kEmpty[1] = {0};
        return checker(version, ack.empty() ? kEmpty : ack.data(), static_cast<int>(ack.size()),
                       context);
    };
}

}  // namespace

OLVEK_RADAR_HANDLE Olvek_Interface_RadarDevice_Serial_Create() {
    try {
        auto device = std::make_shared<CRadarModule>();
        std::lock_guard lock(RegistryMutex);
        // The address is unique among registered handles because the map's reference keeps the
        // memory in use. After Destroy, a later Create may return the same value.
        Registry().emplace(device.get(), device);
        return device.get();
    } catch (...) {
        // Allocation and the map insert can throw; the caller sees a null handle instead of an
        // exception.
        return nullptr;
    }
}

void Olvek_Interface_RadarDevice_Serial_Destroy(OLVEK_RADAR_HANDLE h) {
    // Declared outside the locked block so that neither Close nor the module's destructor runs
    // with RegistryMutex held, which would stall lookups for the other handles.
    std::shared_ptr<CRadarModule> device;
    {
        std::lock_guard lock(RegistryMutex);
        const auto it = Registry().find(h);
        // Of two threads destroying the same handle, one finds the entry and the other returns
        // here.
        if (it == Registry().end()) {
            return;
        }
        device = std::move(it->second);
        Registry().erase(it);
    }
    // Wakes calls still waiting on other threads; the last of them frees the handle.
    device->Close();
}

int Olvek_Interface_RadarDevice_Serial_OpenByPortName(OLVEK_RADAR_HANDLE h, const wchar_t* name,
                                                      int baud, int probeTries, int stopBits,
                                                      int probe, int probeTimeoutMs) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    RadarOpenOptions options;
    options.Baud = baud;
    options.StopBits = stopBits;
    options.Probe = probe != 0;
    options.ProbeTries = probeTries;
    options.ProbeTimeoutMs = probeTimeoutMs;
    // A null name goes on as an empty path, so the attempt still reaches Open.
    return d->Open(name != nullptr ? WideToAnsi(name) : std::string(), options) ? 1 : 0;
}

int Olvek_Interface_RadarDevice_Serial_OpenByPortNum(OLVEK_RADAR_HANDLE h, int port, int baud,
                                                     int probeTries, int stopBits, int probe,
                                                     int probeTimeoutMs) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    // The ports are listed afresh on each call, so a number is a position in the present list and
    // may mean another device once one is plugged in or removed.
    CPtrListCtrl names;
    EnumSerialPortNameW(names);
    std::wstring name;
    if (port >= 0 && port < names.GetCount()) {
        // Copied because the list's strings are freed before the name is used.
        name = static_cast<const wchar_t*>(names.GetAt(port));
    }
    FreeSerialPortNameA(names);
    // With three ports listed, 0 to 2 give a name and 3 ends here. The reason is handed to the
    // module, which is where GetLastError and GetLastFailure look for it.
    if (name.empty()) {
        d->FailOpen("there is no serial port number " + std::to_string(port),
                    RADAR_OPEN_FAILURE_MISSING, ENOENT);
        return 0;
    }
    // The handle is looked up again there, so one destroyed in the meantime gives 0.
    return Olvek_Interface_RadarDevice_Serial_OpenByPortName(h, name.c_str(), baud, probeTries,
                                                             stopBits, probe, probeTimeoutMs);
}

int Olvek_Interface_RadarDevice_Serial_Close(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    d->Close();
    // Says that the handle was known, not that a port had been open; the handle stays registered
    // until Destroy.
    return 1;
}

std::string Olvek_Interface_RadarDevice_Serial_GetLastError(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    return d ? d->LastError() : std::string("invalid device handle");
}

RadarOpenFailure Olvek_Interface_RadarDevice_Serial_GetLastFailure(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d) {
        RadarOpenFailure failure;
        failure.Kind = RADAR_OPEN_FAILURE_OTHER;
        failure.Errno = EINVAL;
        return failure;
    }
    return d->LastFailure();
}

int Olvek_Interface_RadarDevice_Serial_IsOpen(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    return d && d->IsOpen() ? 1 : 0;
}

int Olvek_Interface_RadarDevice_Serial_GetLinkState(OLVEK_RADAR_HANDLE h, std::string* reason) {
    const auto d = Find(h);
    // Reads the same as a closed port, and reason is left untouched.
    if (!d) {
        return 0;
    }
    switch (d->LinkState(reason)) {
        case eRADAR_LINK_STATE::Open:
            return 1;
        case eRADAR_LINK_STATE::Closed:
            return 0;
        case eRADAR_LINK_STATE::Gone:
            return -1;
    }
    // Reached by a value outside the cases above. A default label would silence the compiler's
    // warning about an unhandled new state.
    return 0;
}

int Olvek_Interface_RadarDevice_GetVersion(OLVEK_RADAR_HANDLE h, CBaseStringA& text) {
    // Emptied before the lookup, so a failed call does not leave an earlier version text behind.
    text.Empty();
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    const std::optional<std::string> version = d->FirmwareVersion();
    if (!version) {
        return 0;
    }
    text.Set(version->c_str(), static_cast<int>(version->size()));
    return 1;
}

int Olvek_Interface_RadarDevice_StartCmdMode(OLVEK_RADAR_HANDLE h, int tries, int timeoutPerTryMs) {
    const auto d = Find(h);
    return d && d->StartCmdMode(tries, timeoutPerTryMs) ? 1 : 0;
}

int Olvek_Interface_RadarDevice_StopCmdMode(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    return d && d->StopCmdMode() ? 1 : 0;
}

int Olvek_Interface_RadarDevice_CleanCmdBuffer(OLVEK_RADAR_HANDLE h, int waitMs) {
    const auto d = Find(h);
    return d && d->CleanCmdBuffer(waitMs) ? 1 : 0;
}

eRADAR_PROTOCOL_VERSION Olvek_Interface_RadarDevice_GetProtocolVersion(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    // The same answer as for a version 0 module, so it does not reveal a bad handle.
    return d ? d->ProtocolVersion() : RADAR_PROTOCOL_VERSION_0;
}

int Olvek_Interface_RadarDevice_GetModuleBufferSize(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    return d ? d->ModuleBufferSize() : 0;
}

uint16_t Olvek_Interface_RadarDevice_Protocol_SendCommand(OLVEK_RADAR_HANDLE h, uint16_t cmd,
                                                          const unsigned char* data, int len,
                                                          RadarAckChecker checker, uint64_t context,
                                                          int timeoutMs) {
    const auto d = Find(h);
    // Non-zero means failure here, unlike the integer calls around it, where 0 does.
    if (!d || !ValidValue(data, len)) {
        return RADAR_ERR_BAD_ARGUMENT;
    }
    return d->SendCommand(cmd, ValueSpan(data, len), Checker(checker, context), timeoutMs);
}

int Olvek_Interface_RadarDevice_Protocol_SendCommand_NoCheckAck(OLVEK_RADAR_HANDLE h, uint16_t cmd,
                                                                const unsigned char* data,
                                                                int len) {
    const auto d = Find(h);
    return d && ValidValue(data, len) && d->SendCommandNoAck(cmd, ValueSpan(data, len)) ? 1 : 0;
}

int Olvek_Interface_RadarDevice_Protocol_SetParameter(OLVEK_RADAR_HANDLE h, uint16_t cmd, int count,
                                                      const uint16_t* words, const int32_t* values,
                                                      int timeoutMs) {
    const auto d = Find(h);
    // Tested before the cast below, which would turn a negative count into a huge size. Null
    // arrays are accepted when count is 0.
    if (!d || count < 0 || (count > 0 && (words == nullptr || values == nullptr))) {
        return 0;
    }
    const auto n = static_cast<size_t>(count);
    return d->SetParameter(cmd, std::span<const uint16_t>(words, count > 0 ? n : 0),
                           std::span<const int32_t>(values, count > 0 ? n : 0), timeoutMs)
               ? 1
               : 0;
}

int Olvek_Interface_RadarDevice_Protocol_SetABDMode(OLVEK_RADAR_HANDLE h) {
    // The module streams reports whenever it is out of configuration mode; nothing to send.
    const auto d = Find(h);
    // Success means that a port is open, not that the module confirmed anything.
    return d && d->IsOpen() ? 1 : 0;
}

int Olvek_Interface_RadarDevice_Start(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    return d && d->StartStream() ? 1 : 0;
}

int Olvek_Interface_RadarDevice_Stop(OLVEK_RADAR_HANDLE h) {
    const auto d = Find(h);
    if (!d) {
        return 0;
    }
    d->StopStream();
    return 1;
}

int Olvek_Interface_RadarDevice_Protocol_GetWriteBufferMaxSize(OLVEK_RADAR_HANDLE h) {
    (void)h;
    // A constant, so an unknown handle gets it too.
    return radar_protocol::ReadChunkSize;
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
    return d->Read(std::span<uint8_t>(buffer, static_cast<size_t>(size)), timeoutMs);
}

// Has the RadarAckChecker signature, so it can be passed to SendCommand directly. Null or a length
// of 0 or less goes on as an empty ack.
uint16_t CheckCmdAckData_RetCode(eRADAR_PROTOCOL_VERSION version, const unsigned char* ack,
                                 int length, uint64_t context) {
    (void)context;
    return CRadarModule::StatusWord(version,
                                    ack != nullptr && length > 0
                                        ? std::span<const uint8_t>(ack, static_cast<size_t>(length))
                                        : std::span<const uint8_t>());
}
