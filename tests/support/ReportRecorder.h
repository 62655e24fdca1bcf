// SPDX-License-Identifier: MIT
#pragma once

// A report sink that keeps what it is told, as the window would see it.

#include <atomic>
#include <mutex>
#include <vector>

#include "device/TargetReport.h"
#include "support/ReferenceDecoder.h"
#include "support/Wait.h"

// The decoded report's fields, as the reference decoder gives them (without the energies).
inline reference::Report AsReference(const TargetReport& r) {
    reference::Report out;
    out.State = r.State;
    out.MovingDistance = r.MovingDistance;
    out.MovingEnergy = r.MovingEnergy;
    out.MotionlessDistance = r.MotionlessDistance;
    out.MotionlessEnergy = r.MotionlessEnergy;
    return out;
}

class ReportRecorder : public ITargetReportSink {
public:
    explicit ReportRecorder(TargetReport& r) : Report(r) {}
    void OnTargetReport() override {
        reference::Report out = AsReference(Report);
        std::lock_guard<std::mutex> lock(M);
        Reports.push_back(out);
        if (StopAfter > 0 && Reports.size() == StopAfter && Stop != nullptr) {
            Stop->store(true);
        }
    }
    void OnGateEnergies(const GateEnergies& e) override {
        std::lock_guard<std::mutex> lock(M);
        Reports.back().Engineering = true;
        Reports.back().Moving.assign(e.Moving.begin(), e.Moving.end());
        Reports.back().Motionless.assign(e.Motionless.begin(), e.Motionless.end());
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(M);
        return Reports.size();
    }
    bool WaitForReports(size_t n, int timeoutMs = 20000) {
        return testwait::Until([&] { return Count() >= n; }, timeoutMs);
    }

    TargetReport& Report;
    std::mutex M;
    std::vector<reference::Report> Reports;
    // Raises *Stop once StopAfter reports have arrived (0: never).
    size_t StopAfter = 0;
    std::atomic<bool>* Stop = nullptr;
};
