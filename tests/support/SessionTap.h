// SPDX-License-Identifier: MIT
#pragma once

// Every report a session decodes, kept as the reference decoder would give it: the session's
// report tap, called on its reader thread.

#include <mutex>
#include <vector>

#include "session/AcquisitionSession.h"
#include "support/ReferenceDecoder.h"
#include "support/ReportRecorder.h"
#include "support/Wait.h"

class SessionTapRecorder final : public IReportTap {
public:
    void OnReport(const TargetReport& report, const GateEnergies* gates) override {
        reference::Report out = AsReference(report);
        if (gates != nullptr) {
            out.Engineering = true;
            out.Moving.assign(gates->Moving.begin(), gates->Moving.end());
            out.Motionless.assign(gates->Motionless.begin(), gates->Motionless.end());
        }
        std::lock_guard lock(M);
        Kept.push_back(std::move(out));
    }
    size_t Count() {
        std::lock_guard lock(M);
        return Kept.size();
    }
    std::vector<reference::Report> Reports() {
        std::lock_guard lock(M);
        return Kept;
    }
    void Clear() {
        std::lock_guard lock(M);
        Kept.clear();
    }
    // Waits for n reports in all; the bound only keeps a broken build from hanging.
    bool WaitForReports(size_t n, int timeoutMs = 20000) {
        return testwait::Until([&] { return Count() >= n; }, timeoutMs);
    }

private:
    std::mutex M;
    std::vector<reference::Report> Kept;
};
