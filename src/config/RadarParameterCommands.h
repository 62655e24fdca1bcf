// SPDX-License-Identifier: MIT
#pragma once

// The radar module's parameter set and the command sequences that read, write and reset it.
// No window code: callers move values between their fields and the set, call these operations and
// show the outcome themselves. Every operation blocks on the calling thread until the device
// library returns, and must not run while a reader thread is reading the same module.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/device/RadarModule.h"
#include "platform/device/RadarProtocol.h"

// Command words handed to the device library, which frames them.
enum eRADAR_COMMAND : uint16_t {
    RADAR_CMD_SET_MAX_GATE_AND_DELAY = radar_protocol::CmdSetMaxGateAndDelay,
    RADAR_CMD_READ_PARAMETERS = radar_protocol::CmdReadParameters,
    RADAR_CMD_ENGINEERING_ON = radar_protocol::CmdEngineeringOn,
    RADAR_CMD_ENGINEERING_OFF = radar_protocol::CmdEngineeringOff,
    RADAR_CMD_SET_GATE_SENSITIVITY = radar_protocol::CmdSetGateSensitivity,
    RADAR_CMD_MCU_RESET = radar_protocol::CmdMcuReset,
};

inline constexpr int RadarMaxGateCount = radar_protocol::MaxGateCount;
// Highest 0-based gate index the module accepts as a farthest gate.
inline constexpr int RadarMaxGateIndex = radar_protocol::MaxGateIndex;

namespace radar_detail {
constexpr std::array<uint16_t, RadarMaxGateCount> FilledTable(uint16_t value) {
    std::array<uint16_t, RadarMaxGateCount> table{};
    table.fill(value);
    return table;
}
}  // namespace radar_detail

inline constexpr std::array<uint16_t, RadarMaxGateCount> DefaultMovingSensitivity =
    radar_detail::FilledTable(radar_protocol::DefaultMovingSensitivity);
inline constexpr std::array<uint16_t, RadarMaxGateCount> DefaultMotionlessSensitivity =
    radar_detail::FilledTable(radar_protocol::DefaultMotionlessSensitivity);

// Defaults installed by ResetRadarParameters.
inline constexpr int RadarResetFarthestMovingGate = radar_protocol::ResetFarthestMovingGate;
inline constexpr int RadarResetFarthestMotionlessGate = radar_protocol::ResetFarthestMotionlessGate;
inline constexpr int RadarResetNoOneDelay = radar_protocol::ResetNoOneDelay;

// The three scalar parameters as the window's edit fields hold them: signed integers, with no
// range check (only the numeric edits limit what can be typed).
struct RadarScalarFields {
    int FarthestMovingGate = 0;
    int FarthestMotionlessGate = 0;
    int NoOneDelay = 0;

    friend bool operator==(const RadarScalarFields&, const RadarScalarFields&) = default;
};

struct RadarParameterSet {
    // Number of gates in use, 1..24. Both arrays always hold at least this many entries; after a
    // read from a module with more gates they hold more, and only the first GateCount are used.
    int GateCount = RadarMaxGateCount;
    // 0-based gate indices, exactly as sent to and received from the module. The scalar defaults
    // are those a first start without settings gives.
    int FarthestMovingGate = RadarMaxGateIndex;
    int FarthestMotionlessGate = RadarMaxGateIndex;
    int NoOneDelay = 3;  // seconds
    // Replaced as a whole whenever GateCount changes.
    std::vector<uint16_t> MovingSensitivity{DefaultMovingSensitivity.begin(),
                                            DefaultMovingSensitivity.end()};
    std::vector<uint16_t> MotionlessSensitivity{DefaultMotionlessSensitivity.begin(),
                                                DefaultMotionlessSensitivity.end()};
};

RadarScalarFields GetScalarFields(const RadarParameterSet& set);
void SetScalarFields(RadarParameterSet& set, const RadarScalarFields& fields);

// An edit field's text as a signed integer; text that is not a number (letters, empty, out of the
// 32-bit range) reads as 0. Spaces around the number are allowed.
int ScalarFieldFromText(std::string_view text);
int ScalarFieldFromText(std::wstring_view text);

// What ParseReadParameterAck fills in. The caller hands the address of a value-initialised record
// as the checker's context; the arrays are filled only when the parse succeeds.
struct RadarReadParameterResult {
    int GateCount = 0;  // N = highest gate index + 1, up to 256
    int FarthestMovingGate = 0;
    int FarthestMotionlessGate = 0;
    std::vector<uint16_t> MovingSensitivity;      // N entries
    std::vector<uint16_t> MotionlessSensitivity;  // N entries
    int NoOneDelay = 0;
};

// Ack checker for RADAR_CMD_READ_PARAMETERS. context is the address of a RadarReadParameterResult
// (0 only validates). Returns 0 when parsed, the module's status word when it refused, and
// RADAR_ACK_FORMAT_ERROR for a malformed answer.
uint16_t ParseReadParameterAck(eRADAR_PROTOCOL_VERSION version, const unsigned char* ack,
                               int length, uint64_t context);

// ParseReadParameterAck as a typed checker that fills result.
CRadarModule::AckChecker ReadParameterChecker(RadarReadParameterResult& result);

// Moves a parsed answer into the set as a successful read does. False, with the set unchanged,
// when the record holds no parsed answer.
bool ApplyReadParameterResult(RadarParameterSet& set, RadarReadParameterResult&& result);

// Reads the module's parameters inside one command bracket. On 0 the set holds the parsed arrays
// (N entries each), GateCount = N limited to 24, the farthest gates limited to 23 and the delay;
// on any other status the set is unchanged.
uint16_t ReadRadarParameters(CRadarModule& module, RadarParameterSet& set);

// One RADAR_CMD_SET_GATE_SENSITIVITY per gate 0 .. count-1, in order; the first refusal ends the
// loop with false. count <= 0 is true. A count beyond either array is false with nothing sent.
// Runs no command bracket of its own.
bool WriteGateSensitivities(CRadarModule& module, int count, std::span<const uint16_t> moving,
                            std::span<const uint16_t> motionless);

// In one command bracket: the farthest gates and delay from fields, then, only if accepted, every
// gate's sensitivities of the set. True only if every command was accepted. The set is not
// changed, and nothing already accepted by the module is undone on failure.
bool WriteRadarParameters(CRadarModule& module, const RadarScalarFields& fields,
                          const RadarParameterSet& set);
// The same with the set's own scalar fields.
bool WriteRadarParameters(CRadarModule& module, const RadarParameterSet& set);

// Installs the defaults (24 gates, 20 / 40 per gate, 23, 23, 5) in the set and returns the scalar
// fields for the window. No device traffic; the caller writes them with WriteRadarParameters.
RadarScalarFields ResetRadarParameters(RadarParameterSet& set);
