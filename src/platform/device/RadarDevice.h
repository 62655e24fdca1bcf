// SPDX-License-Identifier: MIT
#pragma once

// The device library: the serial link to the radar module, its command protocol and its report
// stream. Every call is safe from any thread; reads and commands are never run at the same time
// on one handle.

#include <cstdint>
#include <string>

class CBaseStringA;

using OLVEK_RADAR_HANDLE = void*;

// Protocol version the module announces when configuration mode is entered. Version 0 acks carry
// no status word.
enum eRADAR_PROTOCOL_VERSION : int {
    RADAR_PROTOCOL_VERSION_0 = 0,
    RADAR_PROTOCOL_VERSION_1 = 1,
};

// Library result codes, returned where a 16-bit status is expected.
enum eRADAR_LIBRARY_ERROR : uint16_t {
    RADAR_ERR_TIMEOUT = 0xA001,       // no ack within the time-out
    RADAR_ERR_NOT_OPEN = 0xA002,      // no open port on the handle
    RADAR_ERR_WRITE = 0xA003,         // the command could not be written
    RADAR_ACK_FORMAT_ERROR = 0xA004,  // the ack is malformed
    RADAR_ERR_PORT_GONE = 0xA005,     // the port went away
    RADAR_ERR_BAD_ARGUMENT = 0xA006,  // invalid handle or arguments
};

// Checks an ack body (status word first when version != 0). 0 = accepted.
using RadarAckChecker = uint16_t (*)(eRADAR_PROTOCOL_VERSION version, const unsigned char* ack,
                                     int length, uint64_t context);

OLVEK_RADAR_HANDLE Olvek_Interface_RadarDevice_Serial_Create();
void Olvek_Interface_RadarDevice_Serial_Destroy(OLVEK_RADAR_HANDLE h);

// Opens the port by its device path (e.g. /dev/ttyUSB0) at baud, 8N1, no flow control, then
// probes the module by entering and leaving configuration mode (probeTries tries of
// probeTimeoutMs each). Non-zero only when the module answered. stopBits is 1 or 2; probe 0
// skips the probe.
int Olvek_Interface_RadarDevice_Serial_OpenByPortName(OLVEK_RADAR_HANDLE h, const wchar_t* name,
                                                      int baud, int probeTries, int stopBits,
                                                      int probe, int probeTimeoutMs);
// Opens the port-th entry (0-based) of the system's port list (EnumSerialPortNameW).
int Olvek_Interface_RadarDevice_Serial_OpenByPortNum(OLVEK_RADAR_HANDLE h, int port, int baud,
                                                     int probeTries, int stopBits, int probe,
                                                     int probeTimeoutMs);
int Olvek_Interface_RadarDevice_Serial_Close(OLVEK_RADAR_HANDLE h);
// Why the last open failed, in the operating system's words (empty when there is no reason).
std::string Olvek_Interface_RadarDevice_Serial_GetLastError(OLVEK_RADAR_HANDLE h);

// What kind of failure the last open met; the caller words it.
enum eRADAR_OPEN_FAILURE : int {
    RADAR_OPEN_FAILURE_NONE = 0,        // the last open succeeded, or none was tried
    RADAR_OPEN_FAILURE_BUSY = 1,        // another program (or another handle) holds the port
    RADAR_OPEN_FAILURE_PERMISSION = 2,  // this user may not open the device
    RADAR_OPEN_FAILURE_MISSING = 3,     // there is no such device
    RADAR_OPEN_FAILURE_OTHER = 4,       // anything else: not a serial line, settings refused, ...
    RADAR_OPEN_FAILURE_NO_ANSWER = 5,   // the port opened, but no module answered the probe
};

struct RadarOpenFailure {
    eRADAR_OPEN_FAILURE Kind = RADAR_OPEN_FAILURE_NONE;
    int Errno = 0;           // the operating system's error number, 0 when there is none
    std::string Device;      // the device the name led to, links resolved (empty when unknown)
    int OwnerGid = -1;       // group owning the device; -1 when unknown or when it is root's own
    std::string OwnerGroup;  // that group's name (empty with OwnerGid -1, or a group without one)
    int HolderPid = 0;       // the process holding a busy port, 0 when not known
};

// The last open's failure as data (Kind NONE after a successful open).
RadarOpenFailure Olvek_Interface_RadarDevice_Serial_GetLastFailure(OLVEK_RADAR_HANDLE h);
// Non-zero while a port is open on the handle.
int Olvek_Interface_RadarDevice_Serial_IsOpen(OLVEK_RADAR_HANDLE h);
// 1 while a port is open, 0 when none is (never opened, or closed), -1 when the open port went away
// (unplugged, the other end of a pseudo-terminal closed); reason, when given, then says why.
int Olvek_Interface_RadarDevice_Serial_GetLinkState(OLVEK_RADAR_HANDLE h, std::string* reason);

// Firmware revision text, e.g. "V1.02.22062416", read in a command bracket of its own.
int Olvek_Interface_RadarDevice_GetVersion(OLVEK_RADAR_HANDLE h, CBaseStringA& text);

int Olvek_Interface_RadarDevice_StartCmdMode(OLVEK_RADAR_HANDLE h, int tries, int timeoutPerTryMs);
int Olvek_Interface_RadarDevice_StopCmdMode(OLVEK_RADAR_HANDLE h);
// Drops every byte received so far, waiting at most waitMs for a line still delivering.
int Olvek_Interface_RadarDevice_CleanCmdBuffer(OLVEK_RADAR_HANDLE h, int waitMs);
// Protocol version and buffer size announced by the last StartCmdMode.
eRADAR_PROTOCOL_VERSION Olvek_Interface_RadarDevice_GetProtocolVersion(OLVEK_RADAR_HANDLE h);
int Olvek_Interface_RadarDevice_GetModuleBufferSize(OLVEK_RADAR_HANDLE h);

// Sends a command and hands its ack body to checker; returns the checker's result, or a library
// error code. A null checker accepts any ack.
uint16_t Olvek_Interface_RadarDevice_Protocol_SendCommand(OLVEK_RADAR_HANDLE h, uint16_t cmd,
                                                          const unsigned char* data, int len,
                                                          RadarAckChecker checker, uint64_t context,
                                                          int timeoutMs);
// Sends without waiting for an answer. Non-zero when written.
int Olvek_Interface_RadarDevice_Protocol_SendCommand_NoCheckAck(OLVEK_RADAR_HANDLE h, uint16_t cmd,
                                                                const unsigned char* data, int len);
// count (u16 word, u32 value) pairs as the command's value. Non-zero when accepted.
int Olvek_Interface_RadarDevice_Protocol_SetParameter(OLVEK_RADAR_HANDLE h, uint16_t cmd, int count,
                                                      const uint16_t* words, const int32_t* values,
                                                      int timeoutMs);

int Olvek_Interface_RadarDevice_Protocol_SetABDMode(OLVEK_RADAR_HANDLE h);
int Olvek_Interface_RadarDevice_Start(OLVEK_RADAR_HANDLE h);
int Olvek_Interface_RadarDevice_Stop(OLVEK_RADAR_HANDLE h);
// Chunk size to use with ReadData.
int Olvek_Interface_RadarDevice_Protocol_GetWriteBufferMaxSize(OLVEK_RADAR_HANDLE h);
// Between Start and Stop: the received bytes exactly as they came. > 0: bytes read; 0: none within
// timeoutMs; -1: the port is gone or the stream is not started (after waiting out timeoutMs, so a
// reader loop never spins).
int Olvek_Interface_RadarDevice_ReadData(OLVEK_RADAR_HANDLE h, unsigned char* buffer, int size,
                                         int timeoutMs, int flags);

// Standard checker: the ack's status word (version != 0), 0 for a version-0 ack.
uint16_t CheckCmdAckData_RetCode(eRADAR_PROTOCOL_VERSION version, const unsigned char* ack,
                                 int length, uint64_t context);
