// SPDX-License-Identifier: MIT
// Recordings keep their time beside them, and a replay follows it and can be steered.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "device/ReplayPlayer.h"
#include "device/TimingCompanion.h"
#include "platform/common/TimeUtil.h"
#include "session/AcquisitionSession.h"
#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/ManualReplayClock.h"
#include "support/ReportFrames.h"

namespace fs = std::filesystem;
using testfiles::TempDir;
using testfiles::WriteFile;
using Kind = SessionEvent::Kind;

namespace {

// Frame k carries moving energy k and arrived k * 100 ms after the recording began.
fs::path TimedFile(const TempDir& dir, int frames = 10) {
    const fs::path dat = dir.Path / "timed.dat";
    std::vector<testframes::Bytes> stretches;
    testframes::Bytes all;
    for (int k = 0; k < frames; ++k) {
        stretches.push_back(testframes::BasicFrame(1, 100, static_cast<uint8_t>(k), 0, 0));
        testframes::Append(all, stretches.back());
    }
    WriteFile(dat, all);
    CTimingCompanionWriter writer;
    EXPECT_TRUE(writer.Open(dat.string()));
    for (int k = 0; k < frames; ++k) {
        writer.Append(stretches[k].data(), stretches[k].size(), k * 100);
    }
    return dat;
}

// Takes the session's events on the test's thread and keeps the newest report.
struct Watcher {
    explicit Watcher(CAcquisitionSession& s) : Session(s) {}
    void Take() {
        for (const SessionEvent& e : Session.TakeEvents()) {
            if (e.What == Kind::Report) {
                Latest = e.Report;
            } else if (e.What == Kind::ReplayEnded) {
                Ended = true;
            }
        }
    }
    // Waits (by wall time, generously) until count reports were handled.
    bool WaitReports(uint64_t count) {
        const uint64_t end = MS_GetTime() + 10000;
        while (Session.Reports() < count || Latest.Sequence < count) {
            if (MS_GetTime() > end) {
                return false;
            }
            Session.WaitForEvents(5);
            Take();
        }
        return true;
    }
    // A report that came too early would show during this short look.
    void ExpectStill(uint64_t count, const char* what) {
        MS_Sleep(30);
        Take();
        EXPECT_EQ(Session.Reports(), count) << what;
    }
    CAcquisitionSession& Session;
    ReportSnapshot Latest;
    bool Ended = false;
};

}  // namespace

TEST(SessionTiming, RecordingWritesACompanionThatMatchesAndFollowsTheModulesPace) {
    SimOptions so;
    so.ReportRateHz = 20;
    CSimulatedModule sim(so);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    TempDir dir;
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), 256000, error)) << error;
    LiveOptions o;
    o.Record = true;
    o.RecordFile = (dir.Path / "live.dat");
    ASSERT_TRUE(session.StartLive(o).RecordError.empty());
    Watcher w(session);
    ASSERT_TRUE(w.WaitReports(21));
    session.Stop();

    const std::string dat = (dir.Path / "live.dat").string();
    TimingCompanion companion;
    std::string reason;
    ASSERT_EQ(LoadTimingCompanion(dat, companion, reason), eCOMPANION_STATUS::COMPANION_OK)
        << reason;
    EXPECT_EQ(companion.Covered(), fs::file_size(dat));
    EXPECT_EQ(companion.Covered(), session.BytesRecorded());
    ReplayTimeline timeline;
    ASSERT_TRUE(BuildReplayTimeline(dat, 100, timeline));
    ASSERT_TRUE(timeline.Timed);
    ASSERT_GE(timeline.Frames.size(), 21u);
    std::vector<int64_t> gaps;
    for (size_t k = 1; k < timeline.Frames.size(); ++k) {
        gaps.push_back(timeline.Frames[k].Ms - timeline.Frames[k - 1].Ms);
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const int64_t median = gaps[gaps.size() / 2];
    // The module sends every 50 ms; a loaded machine shifts single arrivals, not the middle.
    EXPECT_GE(median, 25);
    EXPECT_LE(median, 100);
}

TEST(SessionTiming, SteeredReplayFollowsTheCompanionsClock) {
    TempDir dir;
    CManualReplayClock clock;
    CAcquisitionSession session;
    session.ReplaySource().SetClock(clock);
    session.ReplaySource().Player().SetSpeed(4.0);
    ReplayOptions o;
    o.File = TimedFile(dir);
    o.IntervalMs = 500;  // the companion's times win over the interval
    session.StartReplay(o);
    Watcher w(session);
    ASSERT_TRUE(w.WaitReports(1));
    w.ExpectStill(1, "before the first gap");
    // x4: a recorded 100 ms gap is 25 ms of the clock.
    clock.Advance(24);
    w.ExpectStill(1, "a millisecond early");
    clock.Advance(1);
    ASSERT_TRUE(w.WaitReports(2));
    clock.Advance(50);
    ASSERT_TRUE(w.WaitReports(4));
    w.ExpectStill(4, "two gaps later");
    EXPECT_EQ(w.Latest.MovingEnergy, 3);

    // Pause holds the position however long.
    session.ReplaySource().Player().SetPaused(true);
    clock.Advance(60000);
    w.ExpectStill(4, "paused");
    ReplayProgress p = session.ReplaySource().Progress();
    EXPECT_TRUE(p.Paused);
    EXPECT_TRUE(p.Timed);
    EXPECT_EQ(p.Shown, 4u);
    EXPECT_EQ(p.PositionMs, 300);
    EXPECT_EQ(p.LengthMs, 900);

    // A seek shows the frame at that time at once, paused; forward and back.
    session.ReplaySource().Player().SeekTime(780);
    ASSERT_TRUE(w.WaitReports(5));
    EXPECT_EQ(w.Latest.MovingEnergy, 7);
    session.ReplaySource().Player().SeekTime(200);
    ASSERT_TRUE(w.WaitReports(6));
    EXPECT_EQ(w.Latest.MovingEnergy, 2);
    EXPECT_EQ(session.ReplaySource().Progress().PositionMs, 200);

    // Resumed as fast as possible: the rest at once, then the end as without steering.
    session.ReplaySource().Player().SetSpeed(kReplayFastest);
    session.ReplaySource().Player().SetPaused(false);
    ASSERT_TRUE(w.WaitReports(13));
    EXPECT_EQ(w.Latest.MovingEnergy, 9);
    const uint64_t end = MS_GetTime() + 10000;
    while (!w.Ended && MS_GetTime() < end) {
        session.WaitForEvents(20);
        w.Take();
    }
    EXPECT_TRUE(w.Ended);
    session.Stop();
    EXPECT_EQ(session.State(), SessionState::Idle);
}

TEST(SessionTiming, StopWorksFromEverySteeringState) {
    TempDir dir;
    const fs::path file = TimedFile(dir);
    const std::function<void(CReplayPlayer&)> states[] = {
        [](CReplayPlayer&) {},                        // waiting for the next frame
        [](CReplayPlayer& p) { p.SetPaused(true); },  // paused
        [](CReplayPlayer& p) { p.SetSpeed(0.25); },   // slowest
        [](CReplayPlayer& p) {                        // paused after a seek
            p.SetPaused(true);
            p.SeekFrame(5);
        },
    };
    for (const auto& into : states) {
        CManualReplayClock clock;
        CAcquisitionSession session;
        session.ReplaySource().SetClock(clock);
        ReplayOptions o;
        o.File = file;
        session.StartReplay(o);
        Watcher w(session);
        ASSERT_TRUE(w.WaitReports(1));
        into(session.ReplaySource().Player());
        session.Stop();  // returns only once the reader has ended
        EXPECT_EQ(session.State(), SessionState::Idle);
        w.Take();
        EXPECT_FALSE(w.Ended) << "a stop is not the end of the file";
        EXPECT_EQ(session.ReplaySource().Progress().Frames, 0u) << "nothing left open";
    }
}

TEST(SessionTiming, ReplayWithoutUsableTimesKeepsTheInterval) {
    TempDir dir;
    const fs::path file = TimedFile(dir, 3);
    // A companion of another recording: set aside, so the interval paces the frames.
    WriteFile(file, testframes::BasicFrame(2, 1, 1, 1, 1));
    CManualReplayClock clock;
    CAcquisitionSession session;
    session.ReplaySource().SetClock(clock);
    ReplayOptions o;
    o.File = file;
    o.IntervalMs = 40;
    session.StartReplay(o);
    Watcher w(session);
    ASSERT_TRUE(w.WaitReports(1));
    EXPECT_FALSE(session.ReplaySource().Progress().Timed);
    clock.Advance(39);
    w.ExpectStill(1, "inside the interval");
    EXPECT_FALSE(w.Ended);
    clock.Advance(1);
    const uint64_t end = MS_GetTime() + 10000;
    while (!w.Ended && MS_GetTime() < end) {
        session.WaitForEvents(20);
        w.Take();
    }
    EXPECT_TRUE(w.Ended) << "one frame, then its interval, then the end";
    session.Stop();
}
