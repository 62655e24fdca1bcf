// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "device/TimingCompanion.h"
#include "support/Files.h"
#include "support/ReportFrames.h"
#include "tuning/RoomLearner.h"

using testfiles::TempDir;
using testfiles::WriteFile;

namespace {

std::vector<uint16_t> U16(std::initializer_list<int> v) {
    return {v.begin(), v.end()};
}

}  // namespace

TEST(RoomLearner, HighestAndPercentilePerGateAndKind) {
    // Gate 0 climbs 1..200 (p99 by nearest rank is the 198th value); gate 1 is flat with a single
    // spike, which the highest shows and the percentile ignores. Motionless runs separately.
    CRoomLearner learner;
    for (int i = 1; i <= 200; ++i) {
        const uint16_t spike = i == 77 ? 90 : 10;
        learner.Add(U16({i, spike}), U16({200 - i}), static_cast<uint64_t>(1000 + 100 * i));
    }
    const RoomLearning r = learner.Result();
    EXPECT_EQ(r.Frames, 200u);
    ASSERT_TRUE(r.CoveredMs);
    EXPECT_EQ(*r.CoveredMs, 19900u);
    ASSERT_EQ(r.Moving.size(), 2u);
    ASSERT_EQ(r.Motionless.size(), 1u);
    EXPECT_EQ(r.Moving[0].Highest, 200);
    EXPECT_EQ(r.Moving[0].Percentile99, 198);
    EXPECT_EQ(r.Moving[1].Highest, 90);
    EXPECT_EQ(r.Moving[1].Percentile99, 10);
    EXPECT_EQ(r.Motionless[0].Highest, 199);
    EXPECT_EQ(r.Motionless[0].Percentile99, 197);
    EXPECT_EQ(r.Motionless[0].Frames, 200u);

    learner.Clear();
    EXPECT_EQ(learner.Frames(), 0u);
    EXPECT_TRUE(learner.Result().Moving.empty());
    EXPECT_FALSE(learner.Result().CoveredMs);
}

TEST(RoomLearner, ReportsWithFewerGatesCoverOnlyTheirOwn) {
    CRoomLearner learner;
    learner.Add(U16({5, 6, 7}), U16({1}));
    learner.Add(U16({9}), U16({2, 3}));
    const RoomLearning r = learner.Result();
    ASSERT_EQ(r.Moving.size(), 3u);
    EXPECT_EQ(r.Moving[0].Frames, 2u);
    EXPECT_EQ(r.Moving[0].Highest, 9);
    EXPECT_EQ(r.Moving[2].Frames, 1u);
    ASSERT_EQ(r.Motionless.size(), 2u);
    EXPECT_EQ(r.Motionless[0].Highest, 2);
    EXPECT_EQ(r.Motionless[1].Frames, 1u);
    EXPECT_FALSE(r.CoveredMs);  // no times given
}

TEST(RoomLearner, ProposalsClampAndKeepUncoveredGates) {
    struct Case {
        int Highest, Margin, Expected;
    } cases[] = {{0, 10, 10},   {37, 10, 47}, {90, 10, 100}, {95, 10, 100},
                 {200, 0, 100}, {37, 0, 37},  {37, -5, 37}};
    for (const Case& c : cases) {
        GateLearning g;
        g.Frames = 1;
        g.Highest = c.Highest;
        EXPECT_EQ(ProposeSensitivity(g, c.Margin), c.Expected) << c.Highest << "+" << c.Margin;
    }

    // Gates 0 and 2 learned, gate 1 reported by no frame, gates 3 and 4 beyond every report.
    std::vector<GateLearning> learned(3);
    learned[0] = {5, 12, 11};
    learned[2] = {5, 95, 90};
    const auto current = U16({50, 51, 52, 53, 54});
    EXPECT_EQ(ProposeSensitivities(learned, 10, current), U16({22, 51, 100, 53, 54}));
    // More learned gates than the module has: only the module's gates are proposed.
    EXPECT_EQ(ProposeSensitivities(learned, 10, U16({1, 2})), U16({22, 2}));
}

TEST(RoomLearner, ShortfallNamesTheReason) {
    CRoomLearner learner;
    EXPECT_NE(LearningShortfall(learner.Result()).find("no engineering reports"),
              std::string::npos);
    for (uint64_t i = 0; i + 1 < kMinLearningFrames; ++i) {
        learner.Add(U16({1}), U16({1}));
    }
    EXPECT_NE(LearningShortfall(learner.Result()).find("too few"), std::string::npos);
    learner.Add(U16({1}), U16({1}));
    EXPECT_EQ(LearningShortfall(learner.Result()), "");
}

TEST(RoomLearner, LearnsFromARecordingAndSkipsEverythingElse) {
    // Engineering frames with known peaks, interleaved with basic frames (no gate energies), a
    // frame with a broken trailer carrying larger energies, and noise, all split at odd places by
    // the file reader's chunks.
    const std::vector<int> movingPeak = {12, 30, 7, 66, 0, 41};
    const std::vector<int> stillPeak = {25, 25, 18, 9, 3, 70};
    std::mt19937 rng(5);
    testframes::Bytes stream;
    for (int k = 0; k < 300; ++k) {
        testframes::Bytes moving, still;
        for (size_t g = 0; g < movingPeak.size(); ++g) {
            const bool atPeak = k == 17 * static_cast<int>(g) + 3;
            moving.push_back(
                static_cast<uint8_t>(atPeak ? movingPeak[g] : rng() % (movingPeak[g] + 1)));
            still.push_back(
                static_cast<uint8_t>(atPeak ? stillPeak[g] : rng() % (stillPeak[g] + 1)));
        }
        testframes::Append(stream, testframes::EngineeringFrame(0, 0, 0, 0, 0, moving, still));
        testframes::Append(stream, testframes::BasicFrame(1, 100, 99, 0, 0));
        if (k % 50 == 0) {
            testframes::Append(
                stream, testframes::Frame(1,
                                          testframes::EngineeringPayload(
                                              testframes::BasicPayload(0, 0, 0, 0, 0),
                                              testframes::Bytes(6, 99), testframes::Bytes(6, 99)),
                                          0xAA, 0x55, false));
            testframes::Append(stream, {0x01, 0xF4, 0x33});
        }
    }
    TempDir dir;
    WriteFile(dir.Path / "room.dat", stream);
    CRoomLearner learner;
    std::string error;
    ASSERT_TRUE(LearnFromRecording((dir.Path / "room.dat").string(), learner, error)) << error;
    const RoomLearning r = learner.Result();
    EXPECT_EQ(r.Frames, 300u);
    ASSERT_EQ(r.Moving.size(), movingPeak.size());
    for (size_t g = 0; g < movingPeak.size(); ++g) {
        EXPECT_EQ(r.Moving[g].Highest, movingPeak[g]) << "moving gate " << g;
        EXPECT_EQ(r.Motionless[g].Highest, stillPeak[g]) << "motionless gate " << g;
        EXPECT_EQ(r.Moving[g].Frames, 300u);
    }

    EXPECT_FALSE(LearnFromRecording((dir.Path / "missing.dat").string(), learner, error));
    EXPECT_NE(error.find("missing.dat"), std::string::npos) << error;
}

TEST(RoomLearner, ARecordingsTimingCompanionGivesTheTimeCovered) {
    TempDir dir;
    const std::string dat = (dir.Path / "timed.dat").string();
    testframes::Bytes stream;
    CTimingCompanionWriter times;
    ASSERT_TRUE(times.Open(dat));
    for (int k = 0; k < 30; ++k) {
        // Each frame arrives in two stretches; the report is complete with the second.
        const auto frame = testframes::EngineeringFrame(0, 0, 0, 0, 0, {1, 2}, {3});
        const size_t half = frame.size() / 2;
        testframes::Append(stream, frame);
        times.Append(frame.data(), half, 500 + 100 * k);
        times.Append(frame.data() + half, frame.size() - half, 510 + 101 * k);
    }
    times.Close();
    WriteFile(dat, stream);

    CRoomLearner learner;
    std::string error, timing = "unset";
    ASSERT_TRUE(LearnFromRecording(dat, learner, error, &timing)) << error;
    EXPECT_EQ(timing, "");
    ASSERT_TRUE(learner.Result().CoveredMs);
    EXPECT_EQ(*learner.Result().CoveredMs, 2929u);  // 510 ms to 3439 ms
    EXPECT_EQ(learner.Frames(), 30u);

    // A companion that does not describe the file leaves the time unknown, with the reason.
    stream.push_back(0);
    stream[3] ^= 0xFF;
    WriteFile(dat, stream);
    learner.Clear();
    ASSERT_TRUE(LearnFromRecording(dat, learner, error, &timing)) << error;
    EXPECT_NE(timing, "");
    EXPECT_FALSE(learner.Result().CoveredMs);
    EXPECT_EQ(learner.Frames(), 29u);  // the first frame's header was broken
}
