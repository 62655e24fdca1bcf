// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// Values of the report's state byte. Other values are carried unchanged.
enum eTARGET_STATE : int32_t {
    TARGET_STATE_NONE = 0,
    TARGET_STATE_MOVING = 1,
    TARGET_STATE_MOTIONLESS = 2,
    TARGET_STATE_BOTH = 3,
};

// The latest decoded report. Written by the reader thread, read by the GUI thread; each field is
// a whole 32-bit value, and no lock covers the record, so a reader may see fields of two
// consecutive reports.
struct TargetReport {
    std::atomic<int32_t> State{0};
    std::atomic<int32_t> MovingDistance{0};  // centimetres
    std::atomic<int32_t> MovingEnergy{0};
    std::atomic<int32_t> MotionlessDistance{0};  // centimetres
    std::atomic<int32_t> MotionlessEnergy{0};

    void Clear() {
        State.store(0, std::memory_order_relaxed);
        MovingDistance.store(0, std::memory_order_relaxed);
        MovingEnergy.store(0, std::memory_order_relaxed);
        MotionlessDistance.store(0, std::memory_order_relaxed);
        MotionlessEnergy.store(0, std::memory_order_relaxed);
    }
};

static_assert(std::atomic<int32_t>::is_always_lock_free);

// Per-gate energies of one complete engineering report, widened to chart samples: gates 0..N
// moving and 0..M motionless.
struct GateEnergies {
    std::vector<uint16_t> Moving;
    std::vector<uint16_t> Motionless;
};

// Implemented by the owner of an acquisition; both calls come on the reader thread.
class ITargetReportSink {
public:
    virtual ~ITargetReportSink() = default;
    // A new report is in the latest TargetReport.
    virtual void OnTargetReport() = 0;
    virtual void OnGateEnergies(const GateEnergies& energies) = 0;
};

enum eDECODE_OUTCOME {
    DECODE_INCOMPLETE = 0,  // the seven fixed bytes are not all present
    DECODE_BASIC = 1,
    DECODE_ENGINEERING = 2,  // fields stored and energies hold a complete engineering report
};

// Decodes one report payload of n bytes into report (each field stored as soon as it is read)
// and, for a complete engineering report, energies.
eDECODE_OUTCOME DecodeTargetReport(bool engineering, const unsigned char* payload, int n,
                                   TargetReport& report, GateEnergies& energies);
