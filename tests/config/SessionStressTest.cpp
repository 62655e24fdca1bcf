// SPDX-License-Identifier: MIT
// The stress cycle inside a live acquisition of the session: the reader pauses for the commands
// and resumes afterwards, and the record file stays open throughout.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/RadarParameterCommands.h"
#include "config/StressTest.h"
#include "session/AcquisitionSession.h"
#include "session/SessionStressReader.h"
#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/Wait.h"

namespace {}  // namespace

TEST(SessionStress, ReadingResumesAfterEachCycleAndTheRecordFileStaysOpen) {
    SimOptions options;
    options.ReportRateHz = 50;
    CSimulatedModule sim(options);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    testfiles::TempDir dir;
    const std::filesystem::path record = dir.Path / "stress.dat";
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), 256000, error)) << error;
    LiveOptions run;
    run.EngineeringMode = true;
    run.RecordFile = record;
    ASSERT_TRUE(session.StartLive(run).RecordError.empty());
    ASSERT_TRUE(testwait::Until([&] { return session.Reports() > 0; }));

    RadarParameterSet set;
    set.GateCount = 9;
    CSessionStressReader reader(session);
    const StressTestContext context{&session.Module(), 1, 1, 0, {8, 8, 5}, &set};
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        EXPECT_EQ(RunStressTestStep(context, reader), STRESS_STEP_DONE);
        EXPECT_EQ(session.State(), SessionState::Live);
        EXPECT_TRUE(session.IsRecording());
        EXPECT_EQ(session.RecordPath(), record);
        const uint64_t reports = session.Reports();
        const uint64_t recorded = session.BytesRecorded();
        EXPECT_TRUE(testwait::Until(
            [&] { return session.Reports() > reports + 3 && session.BytesRecorded() > recorded; }));
    }
    session.Stop();
    // Every byte counted as recorded went into the one file.
    EXPECT_GT(session.BytesRecorded(), 0u);
    EXPECT_EQ(std::filesystem::file_size(record), session.BytesRecorded());
}
