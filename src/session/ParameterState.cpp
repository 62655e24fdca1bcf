// SPDX-License-Identifier: MIT
#include "session/ParameterState.h"

void CParameterState::OnConnectionChanged() {
    *this = CParameterState{};
}

void CParameterState::OnReadSucceeded(int moduleGateCount) {
    From = Origin::Read;
    LastReadStatus = 0;
    ModuleGates = moduleGateCount;
    // What is shown is now the module's own.
    ScalarsPending = false;
    SensitivitiesPending = false;
}

void CParameterState::OnReadFailed(uint16_t status) {
    // Values read earlier from this module stay its values; only an unread set stays unread.
    if (From != Origin::Read) {
        From = Origin::ReadFailed;
    }
    LastReadStatus = status;
}

void CParameterState::OnWritten(const RadarWriteResult& result) {
    if (result.ScalarsWritten) {
        ScalarsPending = false;
    }
    if (result.Ok()) {
        SensitivitiesPending = false;
    }
}
