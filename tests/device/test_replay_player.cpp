// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "device/ReplayPlayer.h"
#include "device/TimingCompanion.h"
#include "platform/common/TimeUtil.h"
#include "support/Files.h"
#include "support/ManualReplayClock.h"
#include "support/ReportFrames.h"

namespace fs = std::filesystem;
using testfiles::TempDir;
using testfiles::WriteFile;

namespace {

// Ten basic frames, frame k with state byte k, arriving k * 100 ms after the recording began.
fs::path TenFrames(const fs::path& dir, bool timed = true) {
    const fs::path dat = dir / "ten.dat";
    std::vector<testframes::Bytes> frames;
    // They push frame 0 to offset 2, so an index that assumed a frame at the start of the file
    // would be noticed.
    testframes::Bytes all = {0x00, 0x01};  // stray bytes before the first frame
    for (uint8_t k = 0; k < 10; ++k) {
        frames.push_back(testframes::BasicFrame(k, 100, 50, 0, 0));
        testframes::Append(all, frames.back());
    }
    WriteFile(dat, all);
    if (timed) {
        CTimingCompanionWriter writer;
        EXPECT_TRUE(writer.Open(dat.string()));
        // The first stretch takes the two stray bytes along with frame 0. The stretches must
        // follow each other without a gap, so `at` starts where this one ends and moves on by each
        // frame's size; frame 3, for example, is stamped 300 ms.
        writer.Append(all.data(), 2 + frames[0].size(), 0);
        size_t at = 2 + frames[0].size();
        for (size_t k = 1; k < frames.size(); ++k) {
            writer.Append(all.data() + at, frames[k].size(), static_cast<int64_t>(k) * 100);
            at += frames[k].size();
        }
    }
    return dat;
}

// Runs a player on its own thread, keeping the state byte of every frame shown.
class PlayerRun {
public:
    // The thread is started last because it uses the timeline, the file and the speed at once. The
    // clock is held by reference and has to outlive this object.
    PlayerRun(const fs::path& dat, int intervalMs, IReplayClock& clock, double speed = 1.0)
        : Player(clock) {
        EXPECT_TRUE(BuildReplayTimeline(dat.string(), intervalMs, Timeline));
        File = std::fopen(dat.string().c_str(), "rb");
        Player.SetSpeed(speed);
        // The launch policy is needed: a deferred task would not run before get(), and every wait
        // for a frame would time out.
        Result = std::async(std::launch::async, [this, intervalMs] {
            return Player.Run(
                File, Timeline, intervalMs,
                [this](const unsigned char* p, int) {
                    // The callback runs on the player's thread while the test's thread copies the
                    // list in Seen().
                    std::lock_guard lock(M);
                    // Eight bytes come before the payload: four of header, two of length, the type
                    // and the head marker.
                    Shown.push_back(p[8]);  // the state byte, first of the payload
                },
                Stop);
        });
    }
    // The player reads from File until it ends, so the thread is waited for before the file is
    // closed.
    ~PlayerRun() {
        Finish();
        std::fclose(File);
    }
    std::vector<int> Seen() {
        std::lock_guard lock(M);
        return Shown;
    }
    // Waits (by wall time, generously) until count frames were shown.
    bool WaitShown(size_t count) {
        // Real time, since the manual clock stands still while the test waits and could not end
        // the loop.
        const uint64_t end = MS_GetTime() + 10000;
        while (Seen().size() < count) {
            if (MS_GetTime() > end) {
                return false;
            }
            MS_Sleep(2);
        }
        return true;
    }
    // A frame shown too early would appear during this short look.
    void ExpectStill(size_t count, const char* what) {
        // On a slow machine this look can miss a frame that came too early, but it cannot fail a
        // player that behaves.
        MS_Sleep(30);
        EXPECT_EQ(Seen().size(), count) << what;
    }
    // Stop is set before the wake, so the woken player finds it. May be called twice, by a test
    // and then by the destructor. Once Result.get() has been called the future is no longer valid
    // and must not be waited on, hence the first condition.
    bool Finish() {
        Stop = true;
        Player.Wake();
        return !Result.valid() ||
               Result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    CReplayPlayer Player;
    ReplayTimeline Timeline;
    FILE* File = nullptr;
    std::atomic<bool> Stop{false};
    std::future<bool> Result;
    std::mutex M;
    std::vector<int> Shown;
};

}  // namespace

TEST(ReplayTimeline, IndexesFramesAndTheirTimes) {
    TempDir dir;
    const fs::path dat = TenFrames(dir.Path);
    ReplayTimeline t;
    ASSERT_TRUE(BuildReplayTimeline(dat.string(), 100, t));
    ASSERT_TRUE(t.Timed);
    ASSERT_EQ(t.Frames.size(), 10u);
    EXPECT_EQ(t.Frames[0].Begin, 2u);
    EXPECT_EQ(t.Frames[1].Begin, t.Frames[0].End);
    // The time of the last frame, 9 * 100 ms; the pause that follows it is not included.
    EXPECT_EQ(t.LengthMs(), 900);
    // The frame on show at a time is the last one that had arrived by then: 450 ms gives frame 4,
    // stamped 400. Times before the start give frame 0, and times past the end give the last
    // frame.
    const std::pair<int64_t, size_t> at[] = {{-50, 0}, {0, 0},   {99, 0},
                                             {100, 1}, {450, 4}, {5000, 9}};
    for (const auto& [ms, frame] : at) {
        EXPECT_EQ(t.FrameAt(ms), frame) << ms << " ms";
    }

    // A companion of another file is set aside: frames, but no times.
    WriteFile(dat, testframes::BasicFrame(1, 2, 3, 4, 5));
    // The earlier ten.dat.times still lies beside the rewritten .dat. That costs only the times;
    // the build fails just when the .dat itself is missing, as checked last.
    ASSERT_TRUE(BuildReplayTimeline(dat.string(), 100, t));
    EXPECT_FALSE(t.Timed);
    EXPECT_EQ(t.Frames.size(), 1u);
    EXPECT_FALSE(BuildReplayTimeline((dir.Path / "missing.dat").string(), 100, t));
}

TEST(ReplayPlayer, PlaysAtTheRecordedPaceTimesTheSpeed) {
    TempDir dir;
    const fs::path dat = TenFrames(dir.Path);
    for (const double speed : {1.0, 4.0, 0.25}) {
        // One clock for each speed, declared ahead of the run so that it is destroyed after the
        // player's thread has ended.
        CManualReplayClock clock;
        PlayerRun run(dat, 100, clock, speed);
        // 100 ms at speed 1, 25 ms at speed 4 and 400 ms at speed 0.25, all without a remainder.
        const auto gap = static_cast<int64_t>(100 / speed);  // recorded gap on the clock
        ASSERT_TRUE(run.WaitShown(1));
        run.ExpectStill(1, "before the first gap");
        // Stopping one millisecond short and then adding it pins the exact moment the frame is
        // due.
        clock.Advance(gap - 1);
        run.ExpectStill(1, "a millisecond early");
        clock.Advance(1);
        ASSERT_TRUE(run.WaitShown(2)) << "speed " << speed;
        // A single jump over three gaps must bring three frames. If each gap were counted from the
        // moment the previous frame was shown, only one would come.
        clock.Advance(3 * gap);
        ASSERT_TRUE(run.WaitShown(5)) << "speed " << speed;
        run.ExpectStill(5, "after three more gaps");
        // Position is in recorded time, so frame 4 stands at 400 ms whatever the speed.
        EXPECT_EQ(run.Player.Progress().PositionMs, 400);
    }
}

TEST(ReplayPlayer, PauseHoldsThePositionAndSeekLandsOnTheFrameAtThatTime) {
    TempDir dir;
    const fs::path dat = TenFrames(dir.Path);
    CManualReplayClock clock;
    PlayerRun run(dat, 100, clock);
    ASSERT_TRUE(run.WaitShown(1));
    // Frame 1 was due at 100 ms, so playback is now 50 ms into the gap before frame 2.
    clock.Advance(150);
    ASSERT_TRUE(run.WaitShown(2));
    run.Player.SetPaused(true);
    // Clock time that passes during a pause must not be counted towards the gap.
    clock.Advance(10000);
    run.ExpectStill(2, "paused");
    EXPECT_TRUE(run.Player.Progress().Paused);
    EXPECT_EQ(run.Player.Progress().Shown, 2u);

    // Resumed half-way through a gap: the rest of the gap, not a new one.
    run.Player.SetPaused(false);
    // 50 ms of the gap were used up before the pause. Another 49 leave it one millisecond short.
    clock.Advance(49);
    run.ExpectStill(2, "resumed, gap not over");
    clock.Advance(1);
    ASSERT_TRUE(run.WaitShown(3));

    // Seeks, forward and back, paused: the frame on show at that moment, at once.
    run.Player.SetPaused(true);
    // Frame 6, stamped 600 ms, is the one on show at 650. The clock is not moved, so the seek
    // alone has to bring it up.
    run.Player.SeekTime(650);
    ASSERT_TRUE(run.WaitShown(4));
    EXPECT_EQ(run.Seen().back(), 6);
    run.Player.SeekTime(120);
    ASSERT_TRUE(run.WaitShown(5));
    EXPECT_EQ(run.Seen().back(), 1);
    run.ExpectStill(5, "paused after a seek");
    const ReplayProgress p = run.Player.Progress();
    // Shown tells the place in the recording, not how many times a frame was displayed: five were
    // displayed by now, but the current one is the second. Likewise the position is that frame's
    // own 100 ms and not the 120 asked for.
    EXPECT_EQ(p.Shown, 2u);
    EXPECT_EQ(p.PositionMs, 100);
    // Playing on from there: frame 2 after one recorded gap.
    run.Player.SetPaused(false);
    // The 20 ms by which the seek went past frame 1 are not credited; a whole gap has to pass.
    clock.Advance(100);
    ASSERT_TRUE(run.WaitShown(6));
    EXPECT_EQ(run.Seen().back(), 2);
}

TEST(ReplayPlayer, UntimedFilesUseTheIntervalAndEndAfterTheLastFrame) {
    TempDir dir;
    const fs::path dat = TenFrames(dir.Path, false);
    CManualReplayClock clock;
    // An interval of 40 ms at double speed makes 20 ms on the clock for each frame.
    PlayerRun run(dat, 40, clock, 2.0);
    EXPECT_FALSE(run.Timeline.Timed);
    ASSERT_TRUE(run.WaitShown(1));
    clock.Advance(20);
    ASSERT_TRUE(run.WaitShown(2));
    run.Player.SeekFrame(8);
    ASSERT_TRUE(run.WaitShown(3));
    EXPECT_EQ(run.Seen().back(), 8);
    clock.Advance(20);
    ASSERT_TRUE(run.WaitShown(4));
    // Frame 9 is on show, but the run goes on until its interval is over too.
    EXPECT_EQ(run.Result.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout)
        << "ended before the last frame's interval";
    clock.Advance(20);
    ASSERT_EQ(run.Result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Run returns true when it played to the end and false when it was stopped, as the last test
    // checks.
    EXPECT_TRUE(run.Result.get()) << "the end of the file";
}

// A frame whose payload is too short to decode still takes its own turn in the pacing.
TEST(ReplayPlayer, FrameWithAnIncompletePayloadGetsItsOwnPause) {
    TempDir dir;
    const fs::path dat = dir.Path / "short.dat";
    testframes::Bytes all = testframes::BasicFrame(1, 100, 50, 0, 0);
    // The payload is a single byte, 7. It still sits at offset 8 of the frame, so it is recorded
    // as the state byte.
    testframes::Append(all, testframes::Frame(0x02, {7}));
    testframes::Append(all, testframes::BasicFrame(3, 100, 50, 0, 0));
    WriteFile(dat, all);
    CManualReplayClock clock;
    PlayerRun run(dat, 40, clock);
    ASSERT_EQ(run.Timeline.Frames.size(), 3u);
    ASSERT_TRUE(run.WaitShown(1));
    run.ExpectStill(1, "the short frame came before its interval");
    clock.Advance(40);
    ASSERT_TRUE(run.WaitShown(2));
    EXPECT_EQ(run.Seen(), (std::vector<int>{1, 7}));
    run.ExpectStill(2, "the frame after the short one came without an interval");
}

TEST(ReplayPlayer, FastestPlaysEverythingAndStopWorksFromEveryState) {
    TempDir dir;
    const fs::path dat = TenFrames(dir.Path);
    {
        CManualReplayClock clock;  // never advanced: only "as fast as possible" can finish
        PlayerRun run(dat, 100, clock, kReplayFastest);
        ASSERT_EQ(run.Result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(run.Seen().size(), 10u);
    }
    // Waiting for the next frame, paused, paused after a seek, playing slowly.
    const std::function<void(PlayerRun&)> states[] = {
        [](PlayerRun&) {},
        [](PlayerRun& r) { r.Player.SetPaused(true); },
        [](PlayerRun& r) {
            r.Player.SetPaused(true);
            r.Player.SeekFrame(5);
            // Waits until the sought frame is out, so that the stop finds a player resting after a
            // seek and not one about to carry it out.
            r.WaitShown(2);
        },
        [](PlayerRun& r) { r.Player.SetSpeed(0.25); },
    };
    for (const auto& into : states) {
        CManualReplayClock clock;
        PlayerRun run(dat, 100, clock);
        ASSERT_TRUE(run.WaitShown(1));
        into(run);
        // The clock is not advanced here, so the stop must get through by the wake alone and not
        // by a gap running out.
        ASSERT_TRUE(run.Finish());
        EXPECT_FALSE(run.Result.get()) << "a stop is not the end of the file";
    }
}
