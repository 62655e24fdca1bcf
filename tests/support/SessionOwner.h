// SPDX-License-Identifier: MIT
#pragma once

// A session's owner as a test plays it: the session opened on a simulated module, and its events
// taken on the test's thread until the one a test waits for.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/RadarProtocol.h"
#include "session/AcquisitionSession.h"
#include "sim/SimulatedModule.h"
#include "support/SessionTap.h"

namespace testsession {

// Collects the session's events as an owner would. The bounds only keep a broken build from
// hanging: every wait is for an event that must come.
struct Owner {
    using Kind = SessionEvent::Kind;
    explicit Owner(CAcquisitionSession& s) : Session(s) {}

    // Takes events until pred holds for one of them (or the deadline passes).
    bool WaitFor(const std::function<bool(const SessionEvent&)>& pred, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            Session.WaitForEvents(50);
            for (SessionEvent& e : Session.TakeEvents()) {
                const bool hit = pred(e);
                Seen.push_back(std::move(e));
                if (hit) {
                    return true;
                }
            }
        }
        return false;
    }
    bool WaitForKind(Kind kind, int timeoutMs = 20000) {
        return WaitFor([kind](const SessionEvent& e) { return e.What == kind; }, timeoutMs);
    }
    bool WaitForReports(uint64_t count, int timeoutMs = 20000) {
        return WaitFor(
            [count](const SessionEvent& e) {
                return e.What == Kind::Report && e.Report.Sequence >= count;
            },
            timeoutMs);
    }
    size_t CountOf(Kind kind) const {
        return static_cast<size_t>(std::count_if(
            Seen.begin(), Seen.end(), [kind](const SessionEvent& e) { return e.What == kind; }));
    }

    CAcquisitionSession& Session;
    std::vector<SessionEvent> Seen;
};

// A session opened on a simulated module of its own, every report it decodes kept by a tap.
struct OnSimulator {
    explicit OnSimulator(SimOptions o = {}) : Sim(std::move(o)) {
        EXPECT_TRUE(Sim.Start()) << Sim.LastError();
        std::string error;
        EXPECT_TRUE(Session.Open(Sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
        Session.SetReportTap(&Tap);
    }
    CSimulatedModule Sim;
    SessionTapRecorder Tap;
    CAcquisitionSession Session;  // destroyed first: the reader ends before the tap goes
};

}  // namespace testsession
