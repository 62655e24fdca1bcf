// SPDX-License-Identifier: MIT
#pragma once

// A report sink that keeps what it is told, as the window would see it.

#include <atomic>
#include <mutex>
#include <vector>

#include "TargetReport.h"
#include "TimeUtil.h"
#include "support/ReferenceDecoder.h"

class ReportRecorder : public ITargetReportSink {
public:
    explicit ReportRecorder(TargetReport& r) : Report(r) {}
    void OnTargetReport() override {
        reference::Report out;
        out.State = Report.State;
        out.MovingDistance = Report.MovingDistance;
        out.MovingEnergy = Report.MovingEnergy;
        out.MotionlessDistance = Report.MotionlessDistance;
        out.MotionlessEnergy = Report.MotionlessEnergy;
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
        const uint64_t end = MS_GetTime() + static_cast<uint64_t>(timeoutMs);
        while (Count() < n) {
            if (MS_GetTime() > end) {
                return false;
            }
            MS_Sleep(10);
        }
        return true;
    }

    TargetReport& Report;
    std::mutex M;
    std::vector<reference::Report> Reports;
    // Raises *Stop once StopAfter reports have arrived (0: never).
    size_t StopAfter = 0;
    std::atomic<bool>* Stop = nullptr;
};
