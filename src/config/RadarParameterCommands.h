// SPDX-License-Identifier: MIT
#pragma once

// The radar module's parameter set and the command sequences that read, write and reset it.
// No window code: callers move values between their fields and the set, call these operations and
// show the outcome themselves. Every operation blocks on the calling thread until the device
// library returns, and must not run while a reader thread is reading the same module.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/RadarModule.h"
#include "platform/device/RadarParameterRanges.h"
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
// A field's text as a value of range: the whole text, spaces around it aside, must be a decimal
// integer within the range. Nothing for letters, an empty text, a fraction or a value outside.
std::optional<int> ParameterFromText(std::string_view text, radar_protocol::ParamRange range);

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

// A value the module cannot hold, found before anything was sent.
struct RadarParamRefusal {
    radar_protocol::RadarParam Param = radar_protocol::RadarParam::NoOneDelay;
    int Gate = -1;  // the gate of a sensitivity, else -1
    int64_t Value = 0;
    radar_protocol::ParamRange Range{0, 0};
    friend bool operator==(const RadarParamRefusal&, const RadarParamRefusal&) = default;
};

// The first value of fields and set that the module cannot hold: a farthest gate beyond the set's
// gate count (the module's, once read), a delay or a sensitivity beyond what it stores, or fewer
// sensitivities than gates. Nothing when all of them fit.
std::optional<RadarParamRefusal> CheckWritableParameters(const RadarScalarFields& fields,
                                                         const RadarParameterSet& set);

// The steps of a parameter write, in the order they run.
enum class eRADAR_WRITE_STEP {
    None,                   // every step was accepted
    Check,                  // a value the module cannot hold: nothing was sent
    FarthestGatesAndDelay,  // the farthest gates and the no-one delay
    GateSensitivity,        // one gate's pair of sensitivities
};

// How far a write got: what reached the module and, when it stopped, where and why.
struct RadarWriteResult {
    eRADAR_WRITE_STEP FailedStep = eRADAR_WRITE_STEP::None;
    int FailedGate = -1;  // GateSensitivity: the gate that was not accepted
    // The module's status word or the device library's error (RADAR_ERR_*, RADAR_ACK_*).
    uint16_t Status = 0;
    std::optional<RadarParamRefusal> Refusal;  // Check: the value refused
    bool ConfigModeEntered = true;
    bool ScalarsWritten = false;  // the farthest gates and the delay reached the module
    int GatesWritten = 0;         // the sensitivities of gates 0 .. GatesWritten-1 did
    int GateCount = 0;            // the gates the write was to send

    bool Ok() const { return FailedStep == eRADAR_WRITE_STEP::None; }
    explicit operator bool() const { return Ok(); }
    // Something reached the module although the write failed.
    bool Partial() const { return !Ok() && ScalarsWritten; }
};

// What a write result says, in English for logs, kestro-cli and the bridge.
std::string DescribeWriteResult(const RadarWriteResult& result);
// The device library's status or error code in English ("no answer within the time-out").
std::string DescribeCommandStatus(uint16_t status);

// One RADAR_CMD_SET_GATE_SENSITIVITY per gate 0 .. count-1, in order; the first refusal ends the
// loop with false. count <= 0 is true. A count beyond either array is false with nothing sent.
// Runs no command bracket of its own.
bool WriteGateSensitivities(CRadarModule& module, int count, std::span<const uint16_t> moving,
                            std::span<const uint16_t> motionless);

// In one command bracket: the farthest gates and delay from fields, then, only if accepted, every
// gate's sensitivities of the set. Values the module cannot hold (CheckWritableParameters) are
// refused before anything is sent. The set is not changed, and nothing already accepted by the
// module is undone on failure; the result says how far the write got.
RadarWriteResult WriteRadarParameters(CRadarModule& module, const RadarScalarFields& fields,
                                      const RadarParameterSet& set);
// The same with the set's own scalar fields.
RadarWriteResult WriteRadarParameters(CRadarModule& module, const RadarParameterSet& set);

// Installs the defaults for a module of gateCount gates (1..24; 20 / 40 per gate, both farthest
// gates its last gate, delay 5) in the set and returns the scalar fields for the window. No device
// traffic; the caller writes them with WriteRadarParameters.
RadarScalarFields ResetRadarParameters(RadarParameterSet& set, int gateCount = RadarMaxGateCount);
