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

namespace {

// Waits for a condition that must come true while the stream runs; a generous bound keeps a
// broken build from hanging, it is no measure of speed.
template <class F>
bool Eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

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
    ASSERT_TRUE(Eventually([&] { return session.Reports() > 0; }));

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
        EXPECT_TRUE(Eventually(
            [&] { return session.Reports() > reports + 3 && session.BytesRecorded() > recorded; }));
    }
    session.Stop();
    // Every byte counted as recorded went into the one file.
    EXPECT_GT(session.BytesRecorded(), 0u);
    EXPECT_EQ(std::filesystem::file_size(record), session.BytesRecorded());
}
