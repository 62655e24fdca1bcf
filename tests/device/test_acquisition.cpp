// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>

#include <unistd.h>

#include "Acquisition.h"
#include "BaseString.h"
#include "SimulatedModule.h"
#include "TimeUtil.h"
#include "support/Files.h"
#include "support/ReferenceDecoder.h"
#include "support/ReportFrames.h"
#include "support/ReportRecorder.h"

namespace fs = std::filesystem;
using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteFile;

namespace {

// Runs CAcquisitionEngine against a simulated module for live data and against files for replay.
// The recorder is passed to the engine twice, to receive the reports and as the owner that is told
// when a replay ends. A test fills in the options, starts the engine, waits on the recorder and
// stops the engine before it reads the collected reports. Recorded bytes are compared with what
// the simulator sent, and replayed reports with the live ones or with a reference decoder.
class Recorder : public ReportRecorder, public IAcquisitionOwner {
public:
    using ReportRecorder::ReportRecorder;
    // A promise can be set once and a second call throws, so each replay needs a recorder of its
    // own and must report its end exactly once.
    void OnReplayEnd() override { Ended.set_value(); }
    bool WaitForEnd(int timeoutMs = 20000) {
        return EndedFuture.wait_for(std::chrono::milliseconds(timeoutMs)) ==
               std::future_status::ready;
    }

    std::promise<void> Ended;
    // Must stay below Ended: members are initialised in the order they are declared, and this one
    // is taken from the promise.
    std::future<void> EndedFuture = Ended.get_future();
};

struct Connected {
    explicit Connected(SimOptions o = {}) : Sim(o) {
        // ASSERT cannot be used in a constructor because it returns a value-less return from the
        // function, so a failed start is recorded with EXPECT and the test goes on.
        EXPECT_TRUE(Sim.Start()) << Sim.LastError();
        EXPECT_TRUE(M.Open(Sim.PortName(), RadarOpenOptions{})) << M.LastError();
    }
    // Closes the module while the simulator behind its port still exists; Sim is declared first
    // and so is destroyed last.
    ~Connected() { M.Close(); }
    CSimulatedModule Sim;
    CRadarModule M;
};

std::vector<reference::Report> Replay(const fs::path& file, int interval = 0) {
    // Declared first so that it outlives the recorder and the engine, which are both given it.
    TargetReport report;
    Recorder rec(report);
    CAcquisitionEngine engine(nullptr, report, &rec, &rec);
    AcquisitionOptions o;
    o.ReplayMode = true;
    o.ReplayInterval = interval;
    o.ReplayFile = file;
    engine.StartAcquisition(o);
    EXPECT_TRUE(rec.WaitForEnd(60000));
    // The engine is stopped before the reports are copied, so that nothing can still be adding to
    // them.
    engine.StopAcquisition();
    return rec.Reports;
}

}  // namespace

TEST(Acquisition, LiveRecordingReplaysToTheSameReports) {
    SimOptions so;
    so.ReportRateHz = 100;
    Connected c(so);
    TempDir dir;
    TargetReport report;
    Recorder rec(report);
    CAcquisitionEngine engine(&c.M, report, &rec, &rec);
    AcquisitionOptions o;
    o.EngineeringMode = true;
    o.SaveData = true;
    o.SaveDataPath = dir.Path;
    engine.StartAcquisition(o);
    // The path is read while the engine runs, because it is empty again after StopAcquisition.
    const fs::path file = engine.DataFilePath();
    ASSERT_FALSE(file.empty());
    // rfind with position 0 can match only at the start, so this checks the prefix of the name.
    EXPECT_EQ(fs::path(file).filename().string().rfind("KestroProTool_", 0), 0u);
    ASSERT_TRUE(rec.WaitForReports(40));
    engine.StopAcquisition();

    const auto recorded = ReadAll(fs::path(file));
    const auto sent = c.Sim.SentReportBytes();
    // The file is exactly what the module sent up to the moment reading stopped.
    ASSERT_LE(recorded.size(), sent.size());
    // Compares the recording with the start of the sent bytes. The size check above has to come
    // first, as std::equal reads as many sent bytes as were recorded.
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), sent.begin()));
    const auto live = rec.Reports;
    ASSERT_GE(live.size(), 40u);
    EXPECT_TRUE(live.front().Engineering);
    // The stop may end the scan of the last chunk before its final frames, which were recorded
    // all the same: the replay is the live run plus at most those frames.
    auto replayed = Replay(fs::path(file));
    ASSERT_GE(replayed.size(), live.size());
    EXPECT_LE(replayed.size() - live.size(), 4u);
    // Drops the extra frames at the end so that both lists have the same length and can be
    // compared as a whole.
    replayed.resize(live.size());
    EXPECT_EQ(replayed, live);
}

TEST(Acquisition, ReplayEdgeCases) {
    TempDir dir;
    // An empty file ends at once.
    WriteFile(dir.Path / "empty.dat", {});
    EXPECT_TRUE(Replay(dir.Path / "empty.dat").empty());
    // A file that cannot be opened ends too.
    EXPECT_TRUE(Replay(dir.Path / "missing.dat").empty());

    // A size that is not a multiple of 1024 is read to its last byte: the final frame ends there.
    std::vector<uint8_t> s;
    while (s.size() < 5000) {
        // The current size goes into each frame as a value, so the frames differ and a lost or
        // repeated one shows in the comparison.
        testframes::Append(s, testframes::BasicFrame(1, static_cast<uint16_t>(s.size()), 1, 0, 0));
    }
    // Makes sure the data really ends inside a 1024-byte block, or the case would not be tested.
    ASSERT_NE(s.size() % 1024, 0u);
    WriteFile(dir.Path / "odd.dat", s);
    const auto expected = reference::Decode(s).Reports;
    EXPECT_EQ(Replay(dir.Path / "odd.dat"), expected);

    // Random bytes play to their end.
    std::mt19937 rng(5);
    std::vector<uint8_t> noise(100000);
    for (auto& b : noise) {
        // About one byte in five is forced to 0xF4, far more often than chance would give. The
        // generator has a fixed seed, so each run plays the same noise.
        b = static_cast<uint8_t>(rng() % 5 == 0 ? 0xF4 : rng());
    }
    WriteFile(dir.Path / "noise.dat", noise);
    EXPECT_EQ(Replay(dir.Path / "noise.dat"), reference::Decode(noise).Reports);
}

TEST(Acquisition, StopDuringAReplayPauseDoesNotWaitItOut) {
    TempDir dir;
    std::vector<uint8_t> s;
    for (int i = 0; i < 5; ++i) {
        testframes::Append(s, testframes::BasicFrame(2, 0, 0, 100, 9));
    }
    WriteFile(dir.Path / "slow.dat", s);
    TargetReport report;
    Recorder rec(report);
    CAcquisitionEngine engine(nullptr, report, &rec, &rec);
    AcquisitionOptions o;
    o.ReplayMode = true;
    o.ReplayInterval = 600000;  // ten minutes after every frame
    o.ReplayFile = (dir.Path / "slow.dat");
    engine.StartAcquisition(o);
    ASSERT_TRUE(rec.WaitForReports(1));
    // The stop runs on a thread of its own, so one that hangs shows up as a timeout. Thirty
    // seconds is far less than the ten-minute pause, so being ready in time means the pause was
    // cut short.
    auto stopped = std::async(std::launch::async, [&] { engine.StopAcquisition(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    stopped.wait();
    // Ending the pause early must not let the second frame through.
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_FALSE(engine.IsRunning());
}

TEST(Acquisition, UncreatableRecordFolderStillStreams) {
    Connected c;
    TargetReport report;
    Recorder rec(report);
    CAcquisitionEngine engine(&c.M, report, &rec, &rec);
    AcquisitionOptions o;
    o.SaveData = true;
    // Folders cannot be created under /proc, not even by root, so opening the record file is bound
    // to fail.
    o.SaveDataPath = L"/proc/no-such-folder/SaveData";
    engine.StartAcquisition(o);
    // An empty path tells that there is no record file; the reports must arrive regardless.
    EXPECT_TRUE(engine.DataFilePath().empty());
    EXPECT_TRUE(rec.WaitForReports(3));
    engine.StopAcquisition();
    EXPECT_EQ(engine.BytesRecorded(), 0u);
}

TEST(Acquisition, ReaderPausesAndResumesWithoutRestartingTheStream) {
    Connected c;
    TempDir dir;
    TargetReport report;
    Recorder rec(report);
    CAcquisitionEngine engine(&c.M, report, &rec, &rec);
    AcquisitionOptions o;
    o.SaveData = true;
    o.SaveDataPath = dir.Path;
    engine.StartAcquisition(o);
    ASSERT_TRUE(rec.WaitForReports(2));
    // Unlike StopAcquisition, this ends only the reading and leaves the recording open for
    // RestartReader.
    engine.StopReader();
    EXPECT_FALSE(engine.IsRunning());
    const auto file = engine.DataFilePath();
    EXPECT_FALSE(file.empty()) << "the record file stays open";
    // The counts are taken while the reader stands still, so they cannot change between these
    // lines.
    const size_t before = rec.Count();
    const uint64_t reportsBefore = engine.Reports();
    const uint64_t framesBefore = engine.ScanStats().Frames;
    EXPECT_EQ(reportsBefore, before);
    engine.RestartReader();
    // Waiting for three more than before proves that new reports arrive after the restart.
    EXPECT_TRUE(rec.WaitForReports(before + 3));
    EXPECT_EQ(engine.DataFilePath(), file);
    engine.StopAcquisition();
    // The counts go on across the pause.
    EXPECT_EQ(engine.Reports(), rec.Count());
    // A scanner that started again from zero would probably fall short of the old count plus
    // three.
    EXPECT_GE(engine.ScanStats().Frames, framesBefore + 3);
}

TEST(Acquisition, StopsAtRandomMomentsLiveAndReplay) {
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
        TargetReport report;
        Recorder rec(report);
        CAcquisitionEngine engine(&c.M, report, &rec, &rec);
        AcquisitionOptions o;
        // Odd rounds replay the long file and even rounds read the module, ten of each. Only the
        // live rounds record.
        o.ReplayMode = round % 2 == 1;
        o.EngineeringMode = true;
        o.ReplayInterval = 0;
        o.ReplayFile = (dir.Path / "long.dat");
        o.SaveData = !o.ReplayMode;
        o.SaveDataPath = dir.Path;
        engine.StartAcquisition(o);
        // Waits between 0 and 39 ms, so the stops fall at different points of starting, reading
        // and scanning.
        MS_Sleep(static_cast<unsigned>(rng() % 40));
        auto stopped = std::async(std::launch::async, [&] { engine.StopAcquisition(); });
        ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready) << round;
        // Passes on an exception thrown by the stop, and makes sure it has finished before the
        // reports are read.
        stopped.get();
        EXPECT_FALSE(engine.IsRunning()) << round;
        EXPECT_TRUE(engine.DataFilePath().empty()) << "file closed, round " << round;
        // Every report handed out is a whole, valid frame of the stream.
        for (const auto& r : rec.Reports) {
            if (o.ReplayMode) {
                ASSERT_TRUE(r.Engineering);
                // The replayed frames were all built with nine values of 7, so a report mixed from
                // parts of two scans or cut short would differ.
                ASSERT_EQ(r.Moving, std::vector<int>(9, 7));
            }
        }
    }
    // The module is still usable after all those stops.
    TargetReport report;
    Recorder rec(report);
    CAcquisitionEngine engine(&c.M, report, &rec, &rec);
    engine.StartAcquisition(AcquisitionOptions{});
    EXPECT_TRUE(rec.WaitForReports(5));
    engine.StopAcquisition();
}
