// SPDX-License-Identifier: MIT
// The parts of the parameter commands that need no device: the set, the field conversion and the
// parser of the read answer.

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "config/RadarParameterCommands.h"
#include "platform/common/DigitalParse.h"

RadarScalarFields GetScalarFields(const RadarParameterSet& set) {
    return {set.FarthestMovingGate, set.FarthestMotionlessGate, set.NoOneDelay};
}

void SetScalarFields(RadarParameterSet& set, const RadarScalarFields& fields) {
    set.FarthestMovingGate = fields.FarthestMovingGate;
    set.FarthestMotionlessGate = fields.FarthestMotionlessGate;
    set.NoOneDelay = fields.NoOneDelay;
}

int ScalarFieldFromText(std::string_view text) {
    // The parser takes a length, so the view need not be terminated; it leaves 0 on failure.
    int32_t value = 0;
    if (DigtalStringToValue(text.data() == nullptr ? "" : text.data(),
                            static_cast<int>(text.size()), &value, DIGITAL_TYPE_INT32) == 0) {
        return 0;
    }
    return value;
}

int ScalarFieldFromText(std::wstring_view text) {
    int32_t value = 0;
    if (DigtalStringToValue(text.data() == nullptr ? L"" : text.data(),
                            static_cast<int>(text.size()), &value, DIGITAL_TYPE_INT32) == 0) {
        return 0;
    }
    return value;
}

uint16_t ParseReadParameterAck(eRADAR_PROTOCOL_VERSION version, const unsigned char* ack,
                               int length, uint64_t context) {
    if (length < 2 || ack == nullptr) {
        return RADAR_ACK_FORMAT_ERROR;
    }
    int off = 0;
    if (version != RADAR_PROTOCOL_VERSION_0) {
        const auto status = static_cast<uint16_t>(ack[0] | (ack[1] << 8));
        if (status != 0) {
            return status;
        }
        off = 2;
    }
    if (length - off < 6) {
        return RADAR_ACK_FORMAT_ERROR;
    }
    const int a = ack[off + 1];
    const int n = a + 1;
    if (length != off + 2 * a + 8) {
        return RADAR_ACK_FORMAT_ERROR;
    }
    auto* result = reinterpret_cast<RadarReadParameterResult*>(static_cast<uintptr_t>(context));
    if (result == nullptr) {
        return 0;
    }
    // The checker runs inside the device library; nothing may escape it.
    try {
        const unsigned char* moving = ack + off + 4;
        const unsigned char* motionless = moving + n;
        std::vector<uint16_t> movingValues(moving, moving + n);
        std::vector<uint16_t> motionlessValues(motionless, motionless + n);
        result->MovingSensitivity = std::move(movingValues);
        result->MotionlessSensitivity = std::move(motionlessValues);
    } catch (const std::bad_alloc&) {
        return RADAR_ACK_FORMAT_ERROR;
    }
    result->GateCount = n;
    result->FarthestMovingGate = ack[off + 2];
    result->FarthestMotionlessGate = ack[off + 3];
    const unsigned char* delay = ack + off + 4 + 2 * n;
    result->NoOneDelay = delay[0] | (delay[1] << 8);
    return 0;
}

bool ApplyReadParameterResult(RadarParameterSet& set, RadarReadParameterResult&& result) {
    const auto n = static_cast<size_t>(result.GateCount);
    if (result.GateCount < 1 || result.MovingSensitivity.size() != n ||
        result.MotionlessSensitivity.size() != n) {
        return false;
    }
    set.MovingSensitivity = std::move(result.MovingSensitivity);
    set.MotionlessSensitivity = std::move(result.MotionlessSensitivity);
    set.GateCount = std::min(result.GateCount, RadarMaxGateCount);
    set.FarthestMovingGate = std::min(result.FarthestMovingGate, RadarMaxGateIndex);
    set.FarthestMotionlessGate = std::min(result.FarthestMotionlessGate, RadarMaxGateIndex);
    set.NoOneDelay = result.NoOneDelay;
    return true;
}

RadarScalarFields ResetRadarParameters(RadarParameterSet& set) {
    set.GateCount = RadarMaxGateCount;
    set.MovingSensitivity.assign(DefaultMovingSensitivity.begin(), DefaultMovingSensitivity.end());
    set.MotionlessSensitivity.assign(DefaultMotionlessSensitivity.begin(),
                                     DefaultMotionlessSensitivity.end());
    const RadarScalarFields fields{RadarResetFarthestMovingGate, RadarResetFarthestMotionlessGate,
                                   RadarResetNoOneDelay};
    SetScalarFields(set, fields);
    return fields;
}
