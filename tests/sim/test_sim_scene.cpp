// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimScene.h"

namespace {

// Samples the simulated scene at chosen times and checks the reports it produces: states,
// distances, gate energies, the no-one delay, room profiles and bursts. Play runs one cycle into a
// SceneRun, whose two vectors share an index, so that sample i belongs to time i * 0.1.
// FirstNobody and FirstMoving search such a run and return -1 if nothing fits. Runs with the same
// seed can be compared, because they differ only in the parameters.
struct SceneRun {
    std::vector<double> Times;
    std::vector<SimReport> Reports;
};

// One scene cycle sampled ten times a second.
SceneRun Play(const SimParameterSet& params, uint32_t seed = 7) {
    CSimScene scene(seed);
    SceneRun run;
    for (int i = 0; i < 400; ++i) {
        // Computed from i rather than summed up, so rounding errors do not grow over the 400
        // samples.
        const double t = i * 0.1;
        SimReport r;
        scene.Sample(t, params, r);
        run.Times.push_back(t);
        run.Reports.push_back(r);
    }
    return run;
}

// First sample at or after from where the state is 0.
double FirstNobody(const SceneRun& run, double from) {
    for (size_t i = 0; i < run.Reports.size(); ++i) {
        if (run.Times[i] >= from && run.Reports[i].State == 0) {
            return run.Times[i];
        }
    }
    return -1;
}

// Bit 1 of State means a moving target and bit 2 a motionless one, so state 3 counts as moving
// too.
double FirstMoving(const SceneRun& run) {
    for (size_t i = 0; i < run.Reports.size(); ++i) {
        if (run.Reports[i].State & 1) {
            return run.Times[i];
        }
    }
    return -1;
}

}  // namespace

TEST(SimScene, DefaultModuleFollowsThePersonInAndOut) {
    const SimParameterSet params;
    const SceneRun run = Play(params);
    bool seen[4] = {};
    for (const SimReport& r : run.Reports) {
        // Has to stop the test on failure, since State indexes the four-element array next.
        ASSERT_LE(r.State, 3);
        seen[r.State] = true;
        ASSERT_EQ(r.MovingGates.size(), 9u);
        ASSERT_EQ(r.MotionlessGates.size(), 9u);
        for (size_t g = 0; g < 9; ++g) {
            EXPECT_GE(r.MovingGates[g], 1);
            EXPECT_LE(r.MovingGates[g], 100);
            EXPECT_GE(r.MotionlessGates[g], 1);
            EXPECT_LE(r.MotionlessGates[g], 100);
        }
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "walking, sitting and an empty room";
    EXPECT_EQ(run.Reports.front().State, 0);
    // Sitting still (20..27 s) is a motionless target near the module.
    for (size_t i = 200; i < 270; ++i) {
        EXPECT_EQ(run.Reports[i].State & 2, 2) << "t=" << run.Times[i];
        EXPECT_LE(run.Reports[i].MotionlessDistance, 225);
    }
    // Walking in, the moving distance shrinks.
    EXPECT_GT(run.Reports[60].MovingDistance, run.Reports[110].MovingDistance);
}

TEST(SimScene, ThresholdsDecideTheState) {
    SimParameterSet everything;
    everything.MovingSensitivity.fill(0);
    everything.MotionlessSensitivity.fill(0);
    // Energies are at least 1, so a threshold of 0 is crossed at all gates and both bits are set
    // in each report.
    for (const SimReport& r : Play(everything).Reports) {
        ASSERT_EQ(r.State, 3);
        ASSERT_GT(r.MovingEnergy, 0);
    }
    SimParameterSet nothing;
    nothing.MovingSensitivity.fill(100);
    nothing.MotionlessSensitivity.fill(100);
    // With no hold, each report depends on its own sample alone.
    nothing.NoOneDelay = 0;
    for (const SimReport& r : Play(nothing).Reports) {
        ASSERT_EQ(r.State, 0);
        ASSERT_EQ(r.MovingDistance, 0);
        ASSERT_EQ(r.MotionlessEnergy, 0);
    }
}

TEST(SimScene, FarthestMovingGateLimitsTheRange) {
    SimParameterSet nearOnly;
    nearOnly.FarthestMovingGate = 2;
    const SceneRun limited = Play(nearOnly);
    for (const SimReport& r : limited.Reports) {
        // With gates of 75 cm, gate 2 has its centre at 187.5 cm; 1.5 gates more, 112.5 cm, give
        // the bound of 300.
        if (r.State & 1) {
            // Gate 2 ends at 225 cm; a person found there may stand up to 1.5 gates off centre.
            EXPECT_LE(r.MovingDistance, 300);
        }
    }
    const double first = FirstMoving(limited);
    const double firstDefault = FirstMoving(Play(SimParameterSet{}));
    // Rules out the -1 for "not found", which would make the comparison below pass for nothing.
    ASSERT_GT(first, 0);
    ASSERT_GT(firstDefault, 0);
    EXPECT_GT(first, firstDefault + 3) << "the walk-in is seen later";
}

TEST(SimScene, NoOneDelayHoldsTheLastTarget) {
    SimParameterSet immediate;
    immediate.NoOneDelay = 0;
    SimParameterSet held;
    held.NoOneDelay = 5;
    // The same seed sees the same person; only the hold differs.
    const SceneRun live = Play(immediate);
    // Ends up as the last sample with a target when nothing is held, which is the moment the hold
    // has to count from.
    double lastSeen = -1;
    for (size_t i = 0; i < live.Reports.size(); ++i) {
        if (live.Reports[i].State != 0) {
            lastSeen = live.Times[i];
        }
    }
    ASSERT_GT(lastSeen, 28) << "the person is seen until leaving";
    ASSERT_LT(lastSeen, 35);
    // Searching from lastSeen skips the empty room at the start of the cycle. Samples are 0.1 s
    // apart, so the first empty one may be a step off; 0.11 also leaves room for rounding.
    EXPECT_NEAR(FirstNobody(Play(held), lastSeen) - lastSeen, 5.0, 0.11);
}

TEST(SimScene, RoomProfileSetsEachGatesEnergiesAndAnEmptyRoomStaysEmpty) {
    SimRoomProfile room;
    room.Moving = {0, 30, 70, 100};  // gates 4..8 keep the quiet floor
    // The 2 for gate 8 is smaller than the spread, so its lower bound is max(2 - 3, 0) = 0.
    room.Motionless = {45, 45, 45, 45, 45, 45, 45, 45, 2};
    room.Spread = 3;
    room.Nobody = true;
    SimParameterSet above;  // every threshold above the room's peaks
    // Gate 3 peaks at exactly 100 and the state must still be 0: an energy has to exceed the
    // threshold, not just reach it.
    above.MovingSensitivity.fill(100);
    above.MotionlessSensitivity.fill(50);

    CSimScene scene(3);
    scene.SetRoom(room);
    // Start values outside the range of any energy, so the first sample replaces them.
    std::vector<int> highest(9, 0), lowest(9, 255);
    for (int i = 0; i < 400; ++i) {  // a whole cycle, when a person would walk in and sit
        SimReport r;
        scene.Sample(i * 0.1, above, r);
        ASSERT_EQ(r.State, 0) << i;
        for (size_t g = 0; g < 9; ++g) {
            highest[g] = std::max<int>(highest[g], r.MovingGates[g]);
            lowest[g] = std::min<int>(lowest[g], r.MovingGates[g]);
            ASSERT_LE(r.MotionlessGates[g], room.Motionless[g]) << g;
            ASSERT_GE(r.MotionlessGates[g], std::max(room.Motionless[g] - 3, 0)) << g;
        }
    }
    // Both ends must actually occur: gate 1 has to show 30 as well as 27 within the 400 samples.
    // The fixed seed makes the outcome repeatable.
    for (size_t g = 0; g < 4; ++g) {
        EXPECT_EQ(highest[g], room.Moving[g]) << g;
        EXPECT_EQ(lowest[g], std::max(room.Moving[g] - 3, 0)) << g;
    }
    for (size_t g = 4; g < 9; ++g) {
        EXPECT_GE(lowest[g], 1) << g;
        EXPECT_LE(highest[g], 10) << g;
    }

    // With the person back, the same room still shows them to thresholds above the room.
    room.Nobody = false;
    // A fresh scene with the same seed, so nothing carries over from the empty run.
    CSimScene withPerson(3);
    withPerson.SetRoom(room);
    bool seen = false;
    for (int i = 0; i < 400; ++i) {
        SimReport r;
        withPerson.Sample(i * 0.1, above, r);
        seen = seen || r.State != 0;
    }
    EXPECT_TRUE(seen);
}

TEST(SimScene, BurstsLiftOneGateAtTheirTimesAndComeAgainEachPeriod) {
    SimRoomProfile room;
    room.Nobody = true;
    // The fields are gate, start, duration, energy and motionless: gate 3 shows moving energy 90
    // from 2.0 to 2.5 s.
    room.Bursts = {{3, 2.0, 0.5, 90, false}, {5, 4.0, 0.3, 70, true}};
    room.BurstEvery = 10;
    CSimScene scene(5);
    scene.SetRoom(room);
    SimParameterSet params;  // 50 / 40: both bursts cross, the quiet floor does not
    std::vector<double> onsets;
    uint8_t last = 0;
    for (int i = 0; i < 200; ++i) {  // 20 s: every burst twice
        // The extra 0.05 keeps samples off the burst edges, where rounding would decide which side
        // they fall on.
        const double t = i * 0.1 + 0.05;
        SimReport r;
        scene.Sample(t, params, r);
        // The cast cuts off the fraction: 12.05 - 10 * 1 = 2.05.
        const double inPeriod = t - 10 * static_cast<int>(t / 10);
        const bool moving = inPeriod >= 2.0 && inPeriod < 2.5;
        const bool still = inPeriod >= 4.0 && inPeriod < 4.3;
        EXPECT_EQ(r.MovingGates[3] == 90, moving) << t;
        EXPECT_EQ(r.MotionlessGates[5] == 70, still) << t;
        EXPECT_LE(r.MovingGates[5], 10) << t;  // the motionless burst leaves moving alone
        // Records only the change from empty to present. The second burst is held until about 4.25
        // + 5 = 9.25 s, so the room is empty again before the next period.
        if (r.State != 0 && last == 0) {
            onsets.push_back(t);
        }
        last = r.State;
    }
    // The no-one delay (5 s) holds the first burst's presence over the second one.
    EXPECT_EQ(onsets, (std::vector<double>{2.05, 12.05}));
}

TEST(SimScene, BurstTextIsParsedOrRefused) {
    SimBurst b;
    std::string error;
    ASSERT_TRUE(ParseSimBurst("3:12.5", false, b, error)) << error;
    EXPECT_EQ(b.Gate, 3);
    EXPECT_DOUBLE_EQ(b.At, 12.5);
    EXPECT_EQ(b.Energy, 90);
    // The text puts energy before duration, the other way round from the SimBurst initialisers
    // above.
    ASSERT_TRUE(ParseSimBurst("2:1:70:0.25", true, b, error)) << error;
    EXPECT_EQ(b.Energy, 70);
    EXPECT_DOUBLE_EQ(b.Seconds, 0.25);
    EXPECT_TRUE(b.Motionless);
    // Gate 24 is one past the last index of 24 gates. "nan" needs its own care because comparisons
    // with it are false, so a plain range check can let it through.
    for (const char* bad : {"", "3", "3:", "x:1", "3:1:101", "3:1:50:0", "24:1", "1.5:2", "3:-1",
                            "3:1:50:1:9", "3:nan"}) {
        EXPECT_FALSE(ParseSimBurst(bad, false, b, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}
