// SPDX-License-Identifier: MIT
#pragma once

// The module's command protocol in numbers: command words, gate limits, defaults and the timings
// of the probe, the command bracket and the live read. Every caller of the device library takes
// them from here. (The simulated module keeps its own copy on purpose, as an independent peer.)

#include <cstdint>

namespace radar_protocol {

// Command words (the acknowledgement carries word | 0x0100).
inline constexpr uint16_t CmdEnableConfig = 0x00FF;
inline constexpr uint16_t CmdEndConfig = 0x00FE;
inline constexpr uint16_t CmdSetMaxGateAndDelay = 0x0060;
inline constexpr uint16_t CmdReadParameters = 0x0061;
inline constexpr uint16_t CmdEngineeringOn = 0x0062;
inline constexpr uint16_t CmdEngineeringOff = 0x0063;
inline constexpr uint16_t CmdSetGateSensitivity = 0x0064;
inline constexpr uint16_t CmdMcuReset = 0x0065;
inline constexpr uint16_t CmdReadFirmware = 0x00A0;

// Gates of 0.75 m; the module evaluates at most this many.
inline constexpr int MaxGateCount = 24;
inline constexpr int MaxGateIndex = MaxGateCount - 1;
inline constexpr double GateMetres = 0.75;

// Line and parameter defaults.
inline constexpr int DefaultBaudRate = 256000;
inline constexpr uint16_t DefaultMovingSensitivity = 20;
inline constexpr uint16_t DefaultMotionlessSensitivity = 40;
inline constexpr int ResetFarthestMovingGate = 23;
inline constexpr int ResetFarthestMotionlessGate = 23;
inline constexpr int ResetNoOneDelay = 5;

// Opening a port probes the module by entering and leaving configuration mode.
inline constexpr int ProbeTries = 2;
inline constexpr int ProbeTryTimeoutMs = 150;
inline constexpr int OpenStopBits = 1;

// The command bracket: enter configuration mode (tries of a time-out each), drop what was
// received, the commands, leave configuration mode.
inline constexpr int CmdModeTries = 2;
inline constexpr int CmdModeTryTimeoutMs = 150;
inline constexpr int CleanCmdBufferMs = 500;
inline constexpr int CommandTimeoutMs = 2000;
inline constexpr int EndConfigTimeoutMs = 500;

// The firmware version is read in a bracket of its own.
inline constexpr int VersionTries = 2;
inline constexpr int VersionTryTimeoutMs = 150;
inline constexpr int VersionTimeoutMs = 1000;

// Chunk size a live reader asks for.
inline constexpr int ReadChunkSize = 4096;

}  // namespace radar_protocol
