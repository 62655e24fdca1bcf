// SPDX-License-Identifier: MIT
#pragma once

// The per-gate energies the charts show: the reader thread writes the newest engineering report
// here, the GUI thread reads it when it repaints. The lock is held only to copy the values, so
// neither side ever waits on the other's drawing or decoding.

#include <cstdint>
#include <mutex>
#include <vector>

#include "device/TargetReport.h"

class CGateEnergyModel {
public:
    // Reader thread: the energies of the newest complete engineering report.
    void Write(const GateEnergies& energies) {
        std::lock_guard lock(M);
        Latest.Moving.assign(energies.Moving.begin(), energies.Moving.end());
        Latest.Motionless.assign(energies.Motionless.begin(), energies.Motionless.end());
        ++Version;
    }

    // Copies the newest energies into out when they are newer than seen (which is updated).
    bool ReadIfNewer(uint64_t& seen, GateEnergies& out) const {
        std::lock_guard lock(M);
        if (Version == seen) {
            return false;
        }
        seen = Version;
        out.Moving.assign(Latest.Moving.begin(), Latest.Moving.end());
        out.Motionless.assign(Latest.Motionless.begin(), Latest.Motionless.end());
        return true;
    }

    // Forgets the values (a new acquisition); a reader's next ReadIfNewer sees nothing new.
    void Clear() {
        std::lock_guard lock(M);
        Latest.Moving.clear();
        Latest.Motionless.clear();
    }

    uint64_t CurrentVersion() const {
        std::lock_guard lock(M);
        return Version;
    }

private:
    mutable std::mutex M;
    GateEnergies Latest;
    uint64_t Version = 0;
};
