// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/ReportFrames.h"

using testfiles::TempDir;
using testfiles::WriteFile;

namespace {

// A recording of an empty room: every gate stays at or below its peak and reaches it once.
testframes::Bytes RoomRecording(const std::vector<int>& movingPeak,
                                const std::vector<int>& stillPeak, int frames) {
    // The fixed seed makes the noise below the peaks the same on each run, so a failing test can
    // be repeated.
    std::mt19937 rng(11);
    testframes::Bytes stream;
    for (int k = 0; k < frames; ++k) {
        testframes::Bytes moving, still;
        for (size_t g = 0; g < movingPeak.size(); ++g) {
            // Gate g reaches its peak in frame 3g + 1 and, on the still side, in frame 5g + 2.
            // With nine gates the last peaks fall in frames 25 and 42, so a recording needs at
            // least 43 frames before the highest energies equal the given peaks.
            const bool atPeak = k == static_cast<int>(g) * 3 + 1;
            // The remainder of a division by peak + 1 lies between 0 and the peak, so noise cannot
            // exceed it. A peak of 0 divides by 1 and gives 0.
            moving.push_back(
                static_cast<uint8_t>(atPeak ? movingPeak[g] : rng() % (movingPeak[g] + 1)));
        }
        for (size_t g = 0; g < stillPeak.size(); ++g) {
            const bool atPeak = k == static_cast<int>(g) * 5 + 2;
            still.push_back(
                static_cast<uint8_t>(atPeak ? stillPeak[g] : rng() % (stillPeak[g] + 1)));
        }
        testframes::Append(stream, testframes::EngineeringFrame(0, 0, 0, 0, 0, moving, still));
    }
    return stream;
}

}  // namespace

TEST(CliTune, FromARecordingProposesHighestPlusMarginAndFeedsParamsWrite) {
    TempDir dir;
    const std::vector<int> movingPeak = {3, 17, 40, 85, 95, 0, 22, 9, 61};
    const std::vector<int> stillPeak = {30, 12, 5, 5, 44, 91, 100, 0, 8};
    WriteFile(dir.Path / "room.dat", RoomRecording(movingPeak, stillPeak, 120));

    auto r = testproc::Run({KESTRO_CLI, "tune", "--from", (dir.Path / "room.dat").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // No --margin is given, and each proposal is the gate's peak plus 10, held at 100: 3 gives 13
    // and 0 gives 10, while 95 and 91 would give 105 and 101 and both become 100.
    EXPECT_EQ(r.Out,
              "{\"moving_sensitivity\":[13,27,50,95,100,10,32,19,71],"
              "\"motionless_sensitivity\":[40,22,15,15,54,100,100,10,18]}\n");
    // The table names every gate with its highest energy and proposal.
    EXPECT_NE(r.Err.find("120 engineering reports"), std::string::npos) << r.Err;
    // Gate 3's row, with the line breaks at both ends so that the whole row is compared: 120
    // reports on each side, 85 + 10 = 95 for moving and 5 + 10 = 15 for still.
    EXPECT_NE(
        r.Err.find("\n   3       120      85   85       95 |       120       5    5       15\n"),
        std::string::npos)
        << r.Err;

    // With a margin of 0 the output must equal the peaks themselves, so an error in finding the
    // highest value is not hidden by the margin or by the limit of 100.
    r = testproc::Run(
        {KESTRO_CLI, "tune", "--from", (dir.Path / "room.dat").string(), "--margin", "0"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "{\"moving_sensitivity\":[3,17,40,85,95,0,22,9,61],"
              "\"motionless_sensitivity\":[30,12,5,5,44,91,100,0,8]}\n");

    // The output is a parameter file: a module of the recording's gate count takes it as it is.
    std::ofstream(dir.Path / "proposal.json") << r.Out;
    CSimulatedModule sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    r = testproc::Run({KESTRO_CLI, "params", "write", "--port", sim.PortName(), "--file",
                       (dir.Path / "proposal.json").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The values are read from the simulated module and not from the command's output, so this
    // checks what the write left there.
    const SimParameterSet held = sim.Parameters();
    for (size_t g = 0; g < movingPeak.size(); ++g) {
        EXPECT_EQ(held.MovingSensitivity[g], movingPeak[g]) << g;
        EXPECT_EQ(held.MotionlessSensitivity[g], stillPeak[g]) << g;
    }
}

TEST(CliTune, RecordingsThatCannotTeachAreRefusedWithTheReason) {
    TempDir dir;
    testframes::Bytes basicOnly;
    // A hundred basic frames are plenty in number, so the refusal must come from their lack of
    // gate energies and not from their count.
    for (int k = 0; k < 100; ++k) {
        testframes::Append(basicOnly, testframes::BasicFrame(1, 120, 40, 0, 0));
    }
    WriteFile(dir.Path / "basic.dat", basicOnly);
    WriteFile(dir.Path / "short.dat", RoomRecording({10, 10}, {10, 10}, 5));
    WriteFile(dir.Path / "empty.dat", {});
    struct Case {
        std::string File, Reason;
    } cases[] = {{"basic.dat", "no engineering reports"},
                 {"empty.dat", "no engineering reports"},
                 {"short.dat", "only 5 engineering reports"},
                 {"missing.dat", "cannot open"}};
    for (const Case& c : cases) {
        const auto r = testproc::Run({KESTRO_CLI, "tune", "--from", (dir.Path / c.File).string()});
        EXPECT_EQ(r.ExitCode, 1) << c.File;
        // Standard output stays empty on a refusal, so a caller who redirects it into a parameter
        // file gets no half-made proposal.
        EXPECT_EQ(r.Out, "") << c.File;
        EXPECT_NE(r.Err.find(c.Reason), std::string::npos) << c.File << ": " << r.Err;
    }
    // Wrong options give status 2, unlike the status 1 of a recording that cannot be used. A
    // missing recording gives 1 in the cases above, so the 2 for x.dat shows that the options are
    // judged before the file is.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"tune"},
                                                 {"tune", "--port", "/dev/null"},
                                                 {"tune", "--from", "x.dat", "--apply"},
                                                 {"tune", "--from", "x.dat", "--margin", "101"}}) {
        std::vector<std::string> argv = {KESTRO_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(testproc::Run(argv).ExitCode, 2) << args.back();
    }
}

TEST(CliTune, LiveApplyLeavesTheModuleHoldingTheProposals) {
    SimOptions options;
    // At 50 reports a second, the one second of learning below sees about 50 reports. The sparse
    // module further down sends too few in the same time.
    options.ReportRateHz = 50;
    options.Room.Nobody = true;
    options.Room.Moving = {5, 12, 30, 44, 8, 0, 3, 60, 95};
    options.Room.Motionless = {20, 33, 1, 50, 7, 7, 64, 2, 15};
    CSimulatedModule sim(options);
    ASSERT_TRUE(sim.Start()) << sim.LastError();

    // Without --apply the proposal is printed and nothing is written.
    auto r = testproc::Run(
        {KESTRO_CLI, "tune", "--port", sim.PortName(), "--seconds", "1", "--margin", "5"}, 30000);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Room energies plus the margin of 5, for example 5 + 5 = 10 for moving gate 0 and 95 + 5 =
    // 100 for moving gate 8. A live module also supplies the gate count, farthest gates and delay,
    // which the output from a recording does not have.
    const std::string expected =
        "{\"gate_count\":9,\"farthest_moving_gate\":8,\"farthest_motionless_gate\":8,"
        "\"no_one_delay\":5,\"moving_sensitivity\":[10,17,35,49,13,5,8,65,100],"
        "\"motionless_sensitivity\":[25,38,6,55,12,12,69,7,20]}\n";
    EXPECT_EQ(r.Out, expected);
    // Moving gate 0 still holds 50 where the proposal says 10, so the run without --apply wrote
    // nothing there.
    EXPECT_EQ(sim.Parameters().MovingSensitivity[0], 50);

    r = testproc::Run({KESTRO_CLI, "tune", "--port", sim.PortName(), "--seconds", "1", "--margin",
                       "5", "--apply"},
                      30000);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The scene has not changed between the two runs, so --apply must print the same proposal as
    // the run without it.
    EXPECT_EQ(r.Out, expected);
    const SimParameterSet held = sim.Parameters();
    // Only the first nine entries are compared, one for each gate in the gate_count of 9.
    const std::vector<int> moving(held.MovingSensitivity.begin(),
                                  held.MovingSensitivity.begin() + 9);
    const std::vector<int> still(held.MotionlessSensitivity.begin(),
                                 held.MotionlessSensitivity.begin() + 9);
    EXPECT_EQ(moving, (std::vector<int>{10, 17, 35, 49, 13, 5, 8, 65, 100}));
    EXPECT_EQ(still, (std::vector<int>{25, 38, 6, 55, 12, 12, 69, 7, 20}));

    // A module that sends no per-gate energies in the time given teaches nothing.
    SimOptions slow;
    // Two reports a second for one second leave about two reports, which the command refuses as
    // too few.
    slow.ReportRateHz = 2;
    CSimulatedModule sparse(slow);
    ASSERT_TRUE(sparse.Start()) << sparse.LastError();
    r = testproc::Run(
        {KESTRO_CLI, "tune", "--port", sparse.PortName(), "--seconds", "1", "--apply"}, 30000);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("too few"), std::string::npos) << r.Err;
    // --apply was given, yet gate 0 keeps its 50: a failed learning run must not write to the
    // module.
    EXPECT_EQ(sparse.Parameters().MovingSensitivity[0], 50);

    // A module that goes away mid-learning is a failure with the reason, and nothing proposed.
    SimOptions vanishing = options;
    // The module leaves after 1.5 seconds of a 30 second learning run. It copies the options of
    // the first module, so it has the same room and rate and the loss is the only difference.
    vanishing.VanishAfterMs = 1500;
    CSimulatedModule gone(vanishing);
    ASSERT_TRUE(gone.Start()) << gone.LastError();
    r = testproc::Run({KESTRO_CLI, "tune", "--port", gone.PortName(), "--seconds", "30", "--apply"},
                      30000);
    // The time limit is as long as the learning time itself, so a command that sat out its 30
    // seconds after the loss would run into the limit and fail here.
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("went away while learning"), std::string::npos) << r.Err;
}
