// SPDX-License-Identifier: MIT
// The command sequences. Each exchange runs in one command bracket: enter command mode, clean the
// command buffer, the commands, leave command mode — the last step also after a failure.

#include "config/RadarParameterCommands.h"

#include <algorithm>
#include <utility>

#include "platform/device/RadarCommandBracket.h"

namespace {

using radar_protocol::CommandTimeoutMs;
constexpr uint16_t ParameterWords[3] = {0x0000, 0x0001, 0x0002};

uint16_t SetThreeParameters(CRadarModule& module, uint16_t cmd, int32_t v0, int32_t v1,
                            int32_t v2) {
    const int32_t values[3] = {v0, v1, v2};
    return module.SetParameterStatus(cmd, ParameterWords, values, CommandTimeoutMs);
}

// The sensitivities of gates 0 .. count-1, in order, until the first that is not accepted.
void WriteGates(CRadarModule& module, const RadarParameterSet& set, RadarWriteResult& result) {
    for (int gate = 0; gate < set.GateCount; ++gate) {
        const auto i = static_cast<size_t>(gate);
        const uint16_t status =
            SetThreeParameters(module, RADAR_CMD_SET_GATE_SENSITIVITY, gate,
                               set.MovingSensitivity[i], set.MotionlessSensitivity[i]);
        if (status != 0) {
            result.FailedStep = eRADAR_WRITE_STEP::GateSensitivity;
            result.FailedGate = gate;
            result.Status = status;
            return;
        }
        result.GatesWritten = gate + 1;
    }
}

}  // namespace

CRadarModule::AckChecker ReadParameterChecker(RadarReadParameterResult& result) {
    return [&result](eRADAR_PROTOCOL_VERSION version, std::span<const uint8_t> ack) {
        return ParseReadParameterAck(version, ack.data(), static_cast<int>(ack.size()),
                                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&result)));
    };
}

uint16_t ReadRadarParameters(CRadarModule& module, RadarParameterSet& set) {
    RadarReadParameterResult result{};
    uint16_t status = 0;
    {
        CCommandBracket bracket(module);
        status = module.SendCommand(RADAR_CMD_READ_PARAMETERS, {}, ReadParameterChecker(result),
                                    CommandTimeoutMs);
    }
    if (status != 0) {
        return status;
    }
    // An accepted status without a parsed answer would leave a set of no gates.
    if (!ApplyReadParameterResult(set, std::move(result))) {
        return RADAR_ACK_FORMAT_ERROR;
    }
    return 0;
}

bool WriteGateSensitivities(CRadarModule& module, int count, std::span<const uint16_t> moving,
                            std::span<const uint16_t> motionless) {
    if (count <= 0) {
        return true;
    }
    // Reading past an array would send garbage to the module; refuse before sending anything.
    const auto needed = static_cast<size_t>(count);
    if (moving.size() < needed || motionless.size() < needed) {
        return false;
    }
    for (int gate = 0; gate < count; ++gate) {
        if (SetThreeParameters(module, RADAR_CMD_SET_GATE_SENSITIVITY, gate, moving[gate],
                               motionless[gate]) != 0) {
            return false;
        }
    }
    return true;
}

RadarWriteResult WriteRadarParameters(CRadarModule& module, const RadarScalarFields& fields,
                                      const RadarParameterSet& set) {
    RadarWriteResult result;
    result.GateCount = std::max(set.GateCount, 0);
    // A value the module cannot hold would arrive wrapped or be refused half-way: send nothing.
    if (auto refusal = CheckWritableParameters(fields, set)) {
        result.FailedStep = eRADAR_WRITE_STEP::Check;
        result.Refusal = refusal;
        return result;
    }
    CCommandBracket bracket(module);
    result.ConfigModeEntered = bracket.Entered();
    const uint16_t status =
        SetThreeParameters(module, RADAR_CMD_SET_MAX_GATE_AND_DELAY, fields.FarthestMovingGate,
                           fields.FarthestMotionlessGate, fields.NoOneDelay);
    if (status != 0) {
        result.FailedStep = eRADAR_WRITE_STEP::FarthestGatesAndDelay;
        result.Status = status;
        return result;
    }
    result.ScalarsWritten = true;
    WriteGates(module, set, result);
    return result;
}

RadarWriteResult WriteRadarParameters(CRadarModule& module, const RadarParameterSet& set) {
    return WriteRadarParameters(module, GetScalarFields(set), set);
}
