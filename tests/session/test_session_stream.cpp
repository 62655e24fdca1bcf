// SPDX-License-Identifier: MIT
// What the session's reader makes of the stream, report by report (through its report tap):
// live recordings replay to the same reports, replays read every byte, and the reader can be
// paused and stopped at any moment without losing the record file or the module.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "platform/common/TimeUtil.h"
#include "platform/device/RadarProtocol.h"
#include "session/AcquisitionSession.h"
#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/ReferenceDecoder.h"
#include "support/ReportFrames.h"
#include "support/SessionOwner.h"
#include "support/SessionTap.h"

namespace fs = std::filesystem;
using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteFile;

namespace {

using Connected = testsession::OnSimulator;

std::vector<reference::Report> Replay(const fs::path& file) {
    SessionTapRecorder tap;
    CAcquisitionSession session;
    session.SetReportTap(&tap);
    ReplayOptions o;
    o.File = file;
    o.IntervalMs = 0;
    session.StartReplay(o);
    EXPECT_TRUE(testsession::Owner(session).WaitForKind(SessionEvent::Kind::ReplayEnded, 60000));
    session.Stop();
    return tap.Reports();
}

}  // namespace

TEST(SessionStream, LiveRecordingReplaysToTheSameReports) {
    SimOptions so;
    so.ReportRateHz = 100;
    Connected c(so);
    TempDir dir;
    LiveOptions o;
    o.EngineeringMode = true;
    o.Record = true;
    o.RecordFolder = dir.Path;
    ASSERT_TRUE(c.Session.StartLive(o).RecordError.empty());
    const fs::path file = c.Session.RecordPath();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.parent_path(), dir.Path);
    EXPECT_EQ(file.filename().string().rfind("KestroProTool_", 0), 0u);
    ASSERT_TRUE(c.Tap.WaitForReports(40));
    c.Session.Stop();

    const auto recorded = ReadAll(file);
    const auto sent = c.Sim.SentReportBytes();
    // The file is exactly what the module sent up to the moment reading stopped.
    ASSERT_LE(recorded.size(), sent.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), sent.begin()));
    const auto live = c.Tap.Reports();
    ASSERT_GE(live.size(), 40u);
    EXPECT_TRUE(live.front().Engineering);
    // The stop may end the scan of the last chunk before its final frames, which were recorded
    // all the same: the replay is the live run plus at most those frames.
    auto replayed = Replay(file);
    ASSERT_GE(replayed.size(), live.size());
    EXPECT_LE(replayed.size() - live.size(), 4u);
    replayed.resize(live.size());
    EXPECT_EQ(replayed, live);
}

TEST(SessionStream, ReplayReadsEveryByte) {
    TempDir dir;
    // An empty file ends at once.
    WriteFile(dir.Path / "empty.dat", {});
    EXPECT_TRUE(Replay(dir.Path / "empty.dat").empty());

    // A size that is not a multiple of the replay's chunk is read to its last byte: the final
    // frame ends there.
    std::vector<uint8_t> s;
    while (s.size() < 5000) {
        testframes::Append(s, testframes::BasicFrame(1, static_cast<uint16_t>(s.size()), 1, 0, 0));
    }
    ASSERT_NE(s.size() % CReplaySource::kChunkSize, 0u);
    WriteFile(dir.Path / "odd.dat", s);
    EXPECT_EQ(Replay(dir.Path / "odd.dat"), reference::Decode(s).Reports);

    // Random bytes play to their end.
    std::mt19937 rng(5);
    std::vector<uint8_t> noise(100000);
    for (auto& b : noise) {
        b = static_cast<uint8_t>(rng() % 5 == 0 ? 0xF4 : rng());
    }
    WriteFile(dir.Path / "noise.dat", noise);
    EXPECT_EQ(Replay(dir.Path / "noise.dat"), reference::Decode(noise).Reports);
}

TEST(SessionStream, StopDuringAReplayIntervalDoesNotWaitItOut) {
    TempDir dir;
    std::vector<uint8_t> s;
    for (int i = 0; i < 5; ++i) {
        testframes::Append(s, testframes::BasicFrame(2, 0, 0, 100, 9));
    }
    WriteFile(dir.Path / "slow.dat", s);
    SessionTapRecorder tap;
    CAcquisitionSession session;
    session.SetReportTap(&tap);
    ReplayOptions o;
    o.File = dir.Path / "slow.dat";
    o.IntervalMs = 600000;  // ten minutes after every frame, on the real clock
    session.StartReplay(o);
    ASSERT_TRUE(tap.WaitForReports(1));
    auto stopped = std::async(std::launch::async, [&] { session.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    stopped.wait();
    EXPECT_EQ(tap.Count(), 1u);
    EXPECT_EQ(session.State(), SessionState::Idle);
}

// A command pause inside a recording: the stream is not restarted, the same file goes on, and
// the counts go on across the pause.
TEST(SessionStream, PauseKeepsTheStreamTheRecordFileAndTheCounts) {
    Connected c;
    TempDir dir;
    LiveOptions o;
    o.Record = true;
    o.RecordFolder = dir.Path;
    ASSERT_TRUE(c.Session.StartLive(o).RecordError.empty());
    ASSERT_TRUE(c.Tap.WaitForReports(2));
    const uint64_t streams = c.Sim.StreamStartCount();
    const fs::path file = c.Session.RecordPath();
    size_t before = 0;
    uint64_t framesBefore = 0;
    uint64_t recordedBefore = 0;
    {
        auto pause = c.Session.PauseForCommand();
        EXPECT_TRUE(c.Session.IsRecording()) << "the record file stays open";
        before = c.Tap.Count();
        EXPECT_EQ(c.Session.Reports(), before);
        framesBefore = c.Session.ScanStats().Frames;
        recordedBefore = c.Session.BytesRecorded();
    }
    EXPECT_TRUE(c.Tap.WaitForReports(before + 3));
    EXPECT_EQ(c.Session.RecordPath(), file);
    c.Session.Stop();
    EXPECT_EQ(c.Session.Reports(), c.Tap.Count());
    EXPECT_GE(c.Session.ScanStats().Frames, framesBefore + 3);
    EXPECT_GT(c.Session.BytesRecorded(), recordedBefore);
    EXPECT_EQ(fs::file_size(file), c.Session.BytesRecorded()) << "one file holds both stretches";
    EXPECT_EQ(c.Sim.StreamStartCount(), streams);
}

TEST(SessionStream, StopsAtRandomMomentsLiveAndReplay) {
    SimOptions so;
    so.ReportRateHz = 0;  // as fast as the line takes, so stops land inside scans
    Connected c(so);
    TempDir dir;
    std::vector<uint8_t> s;
    for (int i = 0; i < 3000; ++i) {
        testframes::Append(s, testframes::EngineeringFrame(1, 2, 3, 4, 5, testframes::Bytes(9, 7),
                                                           testframes::Bytes(9, 8)));
    }
    WriteFile(dir.Path / "long.dat", s);

    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const bool replay = round % 2 == 1;
        c.Tap.Clear();
        if (replay) {
            ReplayOptions o;
            o.File = dir.Path / "long.dat";
            o.IntervalMs = 0;
            c.Session.StartReplay(o);
        } else {
            LiveOptions o;
            o.EngineeringMode = true;
            o.Record = true;
            o.RecordFolder = dir.Path;
            c.Session.StartLive(o);
        }
        MS_Sleep(static_cast<unsigned>(rng() % 40));
        auto stopped = std::async(std::launch::async, [&] { c.Session.Stop(); });
        ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        stopped.get();
        EXPECT_EQ(c.Session.State(), SessionState::Idle);
        EXPECT_FALSE(c.Session.IsRecording()) << "record file closed";
        EXPECT_EQ(c.Session.ReplaySource().Progress().Frames, 0u) << "replay file closed";
        // Every report handed out is a whole, valid frame of the stream.
        if (replay) {
            for (const auto& r : c.Tap.Reports()) {
                ASSERT_TRUE(r.Engineering);
                ASSERT_EQ(r.Moving, std::vector<int>(9, 7));
            }
        }
    }
    // The module is still usable after all those stops.
    c.Tap.Clear();
    c.Session.StartLive({});
    EXPECT_TRUE(c.Tap.WaitForReports(5));
    c.Session.Stop();
}
