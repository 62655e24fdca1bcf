// SPDX-License-Identifier: MIT
// The parts of the parameter commands that need no device: the set, the field conversion and the
// parser of the read answer.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "config/RadarParameterCommands.h"
#include "platform/common/DigitalParse.h"

// Moves radar parameters between the stored set, the window's scalar fields and the module's raw
// answer, without sending anything. A read answer passes through two stages: the parser checks the
// bytes and fills a separate record, then the apply step moves that record into the set and limits
// it to the supported gates. A refused or malformed answer therefore never reaches the set.
// Nothing here locks, so the caller must keep two threads off the same set.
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
    // A default-constructed view has a null data pointer, so the parser is handed a real pointer
    // with length 0 instead.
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

std::optional<int> ParameterFromText(std::string_view text, radar_protocol::ParamRange range) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || !range.Contains(value)) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// After the optional status word, the bytes are: one that is not examined, the highest gate index
// a, the two farthest gates, a + 1 moving values, a + 1 motionless values and a low-byte-first
// delay.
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
    // Makes the gate index at off + 1 readable before the exact length can be worked out from it.
    if (length - off < 6) {
        return RADAR_ACK_FORMAT_ERROR;
    }
    const int a = ack[off + 1];
    const int n = a + 1;
    // The length must match exactly, which covers every read below. With a status word and a = 23
    // it is 2 + 46 + 8 = 56 bytes.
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
        // Each byte widens to 16 bits. Both copies are built before the record is touched, so a
        // failed allocation leaves it as it was.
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
    // A record that was never filled still has GateCount 0 and stops here, before anything in the
    // set changes.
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

RadarScalarFields ResetRadarParameters(RadarParameterSet& set, int gateCount) {
    set.GateCount = std::clamp(gateCount, 1, RadarMaxGateCount);
    set.MovingSensitivity.assign(DefaultMovingSensitivity.begin(), DefaultMovingSensitivity.end());
    set.MotionlessSensitivity.assign(DefaultMotionlessSensitivity.begin(),
                                     DefaultMotionlessSensitivity.end());
    // A module of fewer gates refuses a farthest gate beyond its last one.
    const RadarScalarFields fields{std::min(RadarResetFarthestMovingGate, set.GateCount - 1),
                                   std::min(RadarResetFarthestMotionlessGate, set.GateCount - 1),
                                   RadarResetNoOneDelay};
    SetScalarFields(set, fields);
    return fields;
}

std::optional<RadarParamRefusal> CheckWritableParameters(const RadarScalarFields& fields,
                                                         const RadarParameterSet& set) {
    using radar_protocol::RadarParam;
    using radar_protocol::RangeFor;
    const int gates = set.GateCount;
    const std::pair<RadarParam, int> scalars[] = {
        {RadarParam::FarthestMovingGate, fields.FarthestMovingGate},
        {RadarParam::FarthestMotionlessGate, fields.FarthestMotionlessGate},
        {RadarParam::NoOneDelay, fields.NoOneDelay}};
    for (const auto& [param, value] : scalars) {
        if (const auto range = RangeFor(param, gates); !range.Contains(value)) {
            return RadarParamRefusal{param, -1, value, range};
        }
    }
    const auto count = static_cast<size_t>(std::max(gates, 0));
    const std::pair<RadarParam, const std::vector<uint16_t>*> lists[] = {
        {RadarParam::MovingSensitivity, &set.MovingSensitivity},
        {RadarParam::MotionlessSensitivity, &set.MotionlessSensitivity}};
    for (const auto& [param, list] : lists) {
        const auto range = RangeFor(param, gates);
        for (size_t gate = 0; gate < count; ++gate) {
            // A missing entry would send whatever lies beyond the array.
            const int64_t value = gate < list->size() ? (*list)[gate] : -1;
            if (!range.Contains(value)) {
                return RadarParamRefusal{param, static_cast<int>(gate), value, range};
            }
        }
    }
    return std::nullopt;
}

std::string DescribeCommandStatus(uint16_t status) {
    switch (status) {
        case RADAR_ERR_TIMEOUT:
            return "no answer within the time-out";
        case RADAR_ERR_NOT_OPEN:
            return "the port is not open";
        case RADAR_ERR_WRITE:
            return "the command could not be written to the port";
        case RADAR_ACK_FORMAT_ERROR:
            return "the answer was malformed";
        case RADAR_ERR_PORT_GONE:
            return "the port went away";
        case RADAR_ERR_BAD_ARGUMENT:
            return "the command could not be made";
        default: {
            char text[48];
            std::snprintf(text, sizeof text, "refused by the module (status 0x%04X)", status);
            return text;
        }
    }
}

std::string DescribeWriteResult(const RadarWriteResult& r) {
    switch (r.FailedStep) {
        case eRADAR_WRITE_STEP::None:
            return "written: the farthest gates, the no-one delay and the sensitivities of " +
                   std::to_string(r.GateCount) + " gates";
        case eRADAR_WRITE_STEP::Check: {
            const RadarParamRefusal& why = *r.Refusal;
            std::string text(radar_protocol::LimitsOf(why.Param).Key);
            if (why.Gate >= 0) {
                text += " of gate " + std::to_string(why.Gate);
            }
            text += why.Value < 0 && why.Gate >= 0
                        ? " is missing"
                        : " " + std::to_string(why.Value) + " is not from " +
                              std::to_string(why.Range.Low) + " to " +
                              std::to_string(why.Range.High);
            return text + "; nothing was sent";
        }
        case eRADAR_WRITE_STEP::FarthestGatesAndDelay: {
            std::string text = "the farthest gates and the no-one delay were not accepted: " +
                               DescribeCommandStatus(r.Status);
            if (!r.ConfigModeEntered) {
                text += " (the module did not enter configuration mode)";
            }
            return text + "; nothing reached the module";
        }
        case eRADAR_WRITE_STEP::GateSensitivity: {
            std::string text = "the sensitivities of gate " + std::to_string(r.FailedGate) +
                               " (of " + std::to_string(r.GateCount) +
                               " gates) were not accepted: " + DescribeCommandStatus(r.Status) +
                               "; the module holds the new farthest gates and no-one delay";
            if (r.GatesWritten > 0) {
                text += " and the new sensitivities of gates 0 to " +
                        std::to_string(r.GatesWritten - 1);
            }
            return text;
        }
    }
    return {};
}
