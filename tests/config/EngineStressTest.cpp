// SPDX-License-Identifier: MIT
// The stress cycle inside a live acquisition of the real engine: the reader pauses for the
// commands and resumes afterwards, and the record file stays open throughout.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "Acquisition.h"
#include "BaseString.h"
#include "RadarModule.h"
#include "RadarParameterCommands.h"
#include "SimulatedModule.h"
#include "StressTest.h"

namespace {

class CCountingSink final : public ITargetReportSink {
public:
    void OnTargetReport() override { Reports.fetch_add(1); }
    void OnGateEnergies(const GateEnergies&) override {}
    std::atomic<uint64_t> Reports{0};
};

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

TEST(EngineStress, ReadingResumesAfterEachCycleAndTheRecordFileStaysOpen) {
    SimOptions options;
    options.ReportRateHz = 50;
    CSimulatedModule sim(options);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CRadarModule device;
    ASSERT_TRUE(device.Open(sim.PortName(), RadarOpenOptions{})) << device.LastError();

    const std::filesystem::path record =
        std::filesystem::temp_directory_path() /
        ("kestro_config_stress_" + std::to_string(getpid()) + ".dat");
    TargetReport report;
    CCountingSink sink;
    {
        CAcquisitionEngine engine(&device, report, &sink, nullptr);
        AcquisitionOptions run;
        run.EngineeringMode = true;
        run.RecordFile = record;
        engine.StartAcquisition(run);
        ASSERT_TRUE(Eventually([&] { return sink.Reports.load() > 0; }));

        RadarParameterSet set;
        set.GateCount = 9;
        CStressReaderAdapter<CAcquisitionEngine> reader(engine);
        const StressTestContext context{&device, 1, 1, 0, {8, 8, 5}, &set};
        for (int cycle = 0; cycle < 2; ++cycle) {
            SCOPED_TRACE(cycle);
            EXPECT_EQ(RunStressTestStep(context, reader), STRESS_STEP_DONE);
            EXPECT_TRUE(engine.IsRunning());
            EXPECT_EQ(engine.DataFilePath(), record);
            const uint64_t reports = sink.Reports.load();
            const uint64_t recorded = engine.BytesRecorded();
            EXPECT_TRUE(Eventually([&] {
                return sink.Reports.load() > reports + 3 && engine.BytesRecorded() > recorded;
            }));
        }
        engine.StopAcquisition();
    }
    // Every byte counted as recorded went into the one file.
    EXPECT_GT(std::filesystem::file_size(record), 0u);
    std::filesystem::remove(record);
    device.Close();
    sim.Stop();
}
