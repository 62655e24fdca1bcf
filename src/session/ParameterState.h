// SPDX-License-Identifier: MIT
#pragma once

// What the window may claim about the parameter values it shows: whether they were read from the
// module that is connected, and which of them were changed here and not yet written. No widgets:
// the window renders it, tests drive it directly.

#include <cstdint>

#include "config/RadarParameterCommands.h"

class CParameterState {
public:
    enum class Origin {
        NotRead,     // no module, or connected and not read yet
        ReadFailed,  // the last read failed (ReadStatus says why)
        Read,        // the values came from the connected module
    };

    // A new connection, or none: nothing shown was read from it and nothing is pending for it.
    void OnConnectionChanged();
    void OnReadSucceeded(int moduleGateCount);
    void OnReadFailed(uint16_t status);
    // A write clears the marks of what reached the module; a failed one keeps the rest marked.
    void OnWritten(const RadarWriteResult& result);
    // Values changed here (Apply, the list, a profile, a learned room, the fields).
    void MarkScalarsPending() { ScalarsPending = true; }
    void MarkSensitivitiesPending() { SensitivitiesPending = true; }

    Origin Source() const { return From; }
    bool IsRead() const { return From == Origin::Read; }
    uint16_t ReadStatus() const { return LastReadStatus; }
    // The module's own gate count once a read told it (0 before).
    int ModuleGateCount() const { return ModuleGates; }
    bool AreScalarsPending() const { return ScalarsPending; }
    bool AreSensitivitiesPending() const { return SensitivitiesPending; }
    bool IsAnythingPending() const { return ScalarsPending || SensitivitiesPending; }

private:
    Origin From = Origin::NotRead;
    uint16_t LastReadStatus = 0;
    int ModuleGates = 0;
    bool ScalarsPending = false;
    bool SensitivitiesPending = false;
};
