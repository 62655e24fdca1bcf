// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "controller/WindowController.h"
#include "platform/device/RadarProtocol.h"
#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/ReportFrames.h"

using Kind = SessionEvent::Kind;

namespace {

SimOptions Fast() {
    SimOptions o;
    o.ReportRateHz = 100;
    o.Seed = 3;
    return o;
}

// Takes the controller's events, as the window does on each wake-up, until pred holds.
bool TakeUntil(CWindowController& c, const std::function<bool(const SessionEvent&)>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        c.Session().WaitForEvents(50);
        bool hit = false;
        c.TakeEvents([&](const SessionEvent& e) { hit = hit || pred(e); });
        if (hit) {
            return true;
        }
    }
    return false;
}
bool TakeUntilKind(CWindowController& c, Kind kind) {
    return TakeUntil(c, [kind](const SessionEvent& e) { return e.What == kind; });
}

WindowControls Expected(bool connect, bool start, bool startStops, bool replay, bool replayStops,
                        bool engineering, bool parameters, bool apply, bool saveData, bool savePath,
                        bool profile) {
    return {connect,    start, startStops, replay,   replayStops, engineering,
            parameters, apply, saveData,   savePath, profile};
}

}  // namespace

// Every state the window shows follows the session through a whole connection: connect, stream,
// the module lost, stop, disconnect.
TEST(WindowController, StatesFollowTheSessionThroughALiveConnection) {
    std::atomic<int> wakeUps{0};
    CWindowController c([&] { ++wakeUps; });
    EXPECT_FALSE(c.IsConnected());
    EXPECT_EQ(c.Display().What, TargetDisplay::Kind::NoReport);
    EXPECT_EQ(c.Controls(true),
              Expected(true, false, false, true, false, true, false, false, false, false, true));
    EXPECT_EQ(c.WhyNoLearning(true), LearningObstacle::NeedsConnection);

    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    ASSERT_TRUE(c.Connect(sim.PortName(), radar_protocol::DefaultBaudRate));
    EXPECT_TRUE(c.IsConnected());
    EXPECT_EQ(c.Port(), sim.PortName());
    EXPECT_EQ(c.Firmware(), "V1.02.22062416");
    EXPECT_EQ(c.Controls(false),
              Expected(true, true, false, true, false, true, true, false, true, false, true));
    EXPECT_TRUE(c.Controls(true).SavePath);
    EXPECT_EQ(c.WhyNoLearning(false), LearningObstacle::NeedsEngineering);

    LiveOptions live;
    live.EngineeringMode = false;
    c.StartLive(live);
    EXPECT_TRUE(c.IsRunning());
    EXPECT_EQ(c.WhyNoLearning(true), LearningObstacle::StreamWithoutGates);
    ASSERT_TRUE(TakeUntil(c, [](const SessionEvent& e) { return e.What == Kind::Report; }));
    // The reader rings the listener just after it posts, so the ring may trail the event.
    for (int i = 0; i < 100 && wakeUps.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(wakeUps.load(), 0);
    EXPECT_EQ(c.Display().What, TargetDisplay::Kind::Report);
    EXPECT_EQ(c.ShownReport().Sequence, c.ReportCount());
    EXPECT_EQ(c.Controls(false),
              Expected(false, true, true, false, false, false, false, true, true, false, false));

    // A bare pseudo-terminal cannot come back under its number: the box says so, Apply goes.
    sim.Vanish();
    ASSERT_TRUE(TakeUntilKind(c, Kind::LinkLost));
    EXPECT_TRUE(c.IsConnected());
    EXPECT_TRUE(c.IsLinkDown());
    const TargetDisplay lost = c.Display();
    EXPECT_EQ(lost.What, TargetDisplay::Kind::LinkLost);
    EXPECT_TRUE(lost.PortWillNotReturn);
    EXPECT_FALSE(lost.WaitingForPort);
    EXPECT_FALSE(c.Controls(false).Apply);
    EXPECT_FALSE(c.IsSensibilityReady());

    // Stopped while away, the port is closed: nothing is connected and nothing is on show.
    c.Stop();
    EXPECT_FALSE(c.IsConnected());
    EXPECT_FALSE(c.IsLinkDown());
    EXPECT_EQ(c.Port(), "");
    EXPECT_EQ(c.Display().What, TargetDisplay::Kind::NoReport);
}

// An idle connection whose port goes is closed by the controller's look at the link, and the
// box says why until the next connection.
TEST(WindowController, AnIdlePortThatGoesIsClosedAndSaid) {
    CWindowController c;
    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    ASSERT_TRUE(c.Connect(sim.PortName(), radar_protocol::DefaultBaudRate));
    EXPECT_FALSE(c.CheckIdleLink());
    sim.Vanish();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!c.CheckIdleLink() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(c.IsConnected());
    const TargetDisplay d = c.Display();
    EXPECT_EQ(d.What, TargetDisplay::Kind::LinkLost);
    EXPECT_FALSE(d.WaitingForPort);
    EXPECT_FALSE(d.PortWillNotReturn);
    EXPECT_FALSE(c.Controls(false).Start);

    CSimulatedModule again(Fast());
    ASSERT_TRUE(again.Start()) << again.LastError();
    ASSERT_TRUE(c.Connect(again.PortName(), radar_protocol::DefaultBaudRate));
    EXPECT_EQ(c.Display().What, TargetDisplay::Kind::NoReport);
}

// A replay needs no connection; its end is handed on once, and a stop leaves nothing on show.
TEST(WindowController, ReplayRunsWithoutAConnectionAndEndsOnce) {
    testfiles::TempDir dir;
    testframes::Bytes bytes;
    for (int i = 0; i < 3; ++i) {
        testframes::Append(bytes, testframes::BasicFrame(1, 120, 40, 0, 0));
    }
    const auto file = dir.Path / "replay.dat";
    testfiles::WriteFile(file, bytes);

    CWindowController c;
    ReplayOptions o;
    o.File = file;
    o.IntervalMs = 1;
    c.StartReplay(o);
    EXPECT_TRUE(c.IsReplay());
    EXPECT_EQ(c.WhyNoLearning(false), LearningObstacle::None);
    EXPECT_EQ(c.Controls(false),
              Expected(false, false, false, true, true, false, false, false, false, false, false));
    ASSERT_TRUE(TakeUntilKind(c, Kind::ReplayEnded));
    EXPECT_EQ(c.Display().What, TargetDisplay::Kind::Report);
    EXPECT_EQ(c.Display().View.MovingDistance, "1.20");
    c.Stop();
    EXPECT_FALSE(c.IsRunning());
    EXPECT_EQ(c.Display().What, TargetDisplay::Kind::NoReport);
    int handed = 0;
    c.TakeEvents([&](const SessionEvent&) { ++handed; });
    EXPECT_EQ(handed, 0);
}

// Parameters go to the module only through an open port; a live stream pauses for them and
// streams on.
TEST(WindowController, ParametersNeedAPortAndPauseALiveStream) {
    CWindowController c;
    EXPECT_NE(c.ReadParameters(), 0);
    EXPECT_FALSE(c.WriteParameters(GetScalarFields(c.Parameters())));

    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    ASSERT_TRUE(c.Connect(sim.PortName(), radar_protocol::DefaultBaudRate));
    ASSERT_EQ(c.ReadParameters(), 0);
    EXPECT_EQ(c.Parameters().GateCount, 9);
    EXPECT_EQ(c.Parameters().MovingSensitivity[0], 50);

    c.StartLive({});
    ASSERT_TRUE(TakeUntilKind(c, Kind::Report));
    c.Parameters().MovingSensitivity[0] = 77;
    ASSERT_TRUE(c.WriteParameters(GetScalarFields(c.Parameters())));
    const uint64_t before = c.ReportCount();
    ASSERT_TRUE(TakeUntil(c, [&](const SessionEvent& e) {
        return e.What == Kind::Report && e.Report.Sequence > before;
    }));
    c.Stop();
    c.Parameters().MovingSensitivity[0] = 0;
    ASSERT_EQ(c.ReadParameters(), 0);
    EXPECT_EQ(c.Parameters().MovingSensitivity[0], 77);
}
