// The command sequences. Each exchange runs in one command bracket: enter command mode, clean the
// command buffer, the commands, leave command mode — the last step also after a failure.

#include "RadarParameterCommands.h"

#include <utility>

#include "RadarCommandBracket.h"

namespace {

using radar_protocol::CommandTimeoutMs;
constexpr uint16_t ParameterWords[3] = {0x0000, 0x0001, 0x0002};

bool SetThreeParameters(OLVEK_RADAR_HANDLE h, uint16_t cmd, int32_t v0, int32_t v1, int32_t v2) {
    const int32_t values[3] = {v0, v1, v2};
    return Olvek_Interface_RadarDevice_Protocol_SetParameter(h, cmd, 3, ParameterWords, values,
                                                             CommandTimeoutMs) != 0;
}

}  // namespace

uint16_t ReadRadarParameters(OLVEK_RADAR_HANDLE h, RadarParameterSet& set) {
    RadarReadParameterResult result{};
    uint16_t status = 0;
    {
        CCommandBracket bracket(h);
        status = Olvek_Interface_RadarDevice_Protocol_SendCommand(
            h, RADAR_CMD_READ_PARAMETERS, nullptr, 0, ParseReadParameterAck,
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&result)), CommandTimeoutMs);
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

bool WriteGateSensitivities(OLVEK_RADAR_HANDLE h, int count, std::span<const uint16_t> moving,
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
        if (!SetThreeParameters(h, RADAR_CMD_SET_GATE_SENSITIVITY, gate, moving[gate],
                                motionless[gate])) {
            return false;
        }
    }
    return true;
}

bool WriteRadarParameters(OLVEK_RADAR_HANDLE h, const RadarScalarFields& fields,
                          const RadarParameterSet& set) {
    CCommandBracket bracket(h);
    if (!SetThreeParameters(h, RADAR_CMD_SET_MAX_GATE_AND_DELAY, fields.FarthestMovingGate,
                            fields.FarthestMotionlessGate, fields.NoOneDelay)) {
        return false;
    }
    return WriteGateSensitivities(h, set.GateCount, set.MovingSensitivity,
                                  set.MotionlessSensitivity);
}

bool WriteRadarParameters(OLVEK_RADAR_HANDLE h, const RadarParameterSet& set) {
    return WriteRadarParameters(h, GetScalarFields(set), set);
}
