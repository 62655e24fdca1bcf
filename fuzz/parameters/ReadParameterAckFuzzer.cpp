// SPDX-License-Identifier: MIT
// The read-parameters answer as the device library hands it to the checker: any bytes, either
// protocol version. A parsed answer must describe itself consistently and install a usable set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/RadarParameterCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the version; an unknown value must behave as a versioned ack.
    const auto version = static_cast<eRADAR_PROTOCOL_VERSION>(data[0] % 3);
    const unsigned char* ack = data + 1;
    const int length = static_cast<int>(size - 1);

    RadarReadParameterResult result;
    const uint16_t status = ParseReadParameterAck(
        version, ack, length, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&result)));
    // Validating only must give the same verdict.
    if (ParseReadParameterAck(version, ack, length, 0) != status) {
        std::abort();
    }

    RadarParameterSet set;
    const bool applied = ApplyReadParameterResult(set, std::move(result));
    if (status != 0) {
        // A refusal or a malformed answer leaves the set as it was.
        if (applied || set.GateCount != RadarMaxGateCount ||
            set.MovingSensitivity.size() != DefaultMovingSensitivity.size()) {
            std::abort();
        }
        return 0;
    }
    if (!applied || set.GateCount < 1 || set.GateCount > RadarMaxGateCount ||
        set.FarthestMovingGate > RadarMaxGateIndex ||
        set.FarthestMotionlessGate > RadarMaxGateIndex ||
        set.MovingSensitivity.size() < static_cast<size_t>(set.GateCount) ||
        set.MotionlessSensitivity.size() != set.MovingSensitivity.size()) {
        std::abort();
    }
    // Against the answer's layout: [status], count - 1, two farthest gates, n moving and n
    // motionless values, a 16-bit delay.
    const size_t off = version == RADAR_PROTOCOL_VERSION_0 ? 0 : 2;
    const size_t n = set.MovingSensitivity.size();
    if (static_cast<size_t>(length) != off + 4 + 2 * n + 2 || n != ack[off + 1] + 1u ||
        set.GateCount != static_cast<int>(n < 24 ? n : 24) ||
        set.FarthestMovingGate != (ack[off + 2] < 23 ? ack[off + 2] : 23) ||
        set.FarthestMotionlessGate != (ack[off + 3] < 23 ? ack[off + 3] : 23)) {
        std::abort();
    }
    for (size_t i = 0; i < n; ++i) {
        if (set.MovingSensitivity[i] != ack[off + 4 + i] ||
            set.MotionlessSensitivity[i] != ack[off + 4 + n + i]) {
            std::abort();
        }
    }
    if (set.NoOneDelay != (ack[off + 4 + 2 * n] | ack[off + 5 + 2 * n] << 8)) {
        std::abort();
    }
    return 0;
}
