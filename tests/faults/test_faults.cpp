// SPDX-License-Identifier: MIT
// Faults of the module and its line, through the real device library, acquisition session,
// parameter commands and stress cycle, against the simulated module on a pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "config/RadarParameterCommands.h"
#include "config/StressTest.h"
#include "platform/common/BaseString.h"
#include "platform/device/RadarModule.h"
#include "session/AcquisitionSession.h"
#include "session/SessionStressReader.h"
#include "sim/SimulatedModule.h"
#include "support/ReferenceDecoder.h"
#include "support/SessionTap.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBaud = 256000;

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A device module, opened on a module as Connect does.
struct Device {
    bool Connect(const CSimulatedModule& sim) {
        RadarOpenOptions options;
        options.Baud = kBaud;
        return M.Open(sim.PortName(), options);
    }
    // Opens without the probe, for modules whose acks are too late for it.
    bool OpenOnly(const CSimulatedModule& sim) {
        RadarOpenOptions options;
        options.Baud = kBaud;
        options.Probe = false;
        return M.Open(sim.PortName(), options);
    }
    CRadarModule M;
};

// A session opened on a module, its reports kept by a tap.
struct Session {
    Session() { S.SetReportTap(&Tap); }
    bool Open(const std::string& port) {
        std::string error;
        const bool opened = S.Open(port, kBaud, error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }
    SessionTapRecorder Tap;
    CAcquisitionSession S;  // destroyed first: the reader ends before the tap goes
};

struct Module {
    explicit Module(SimOptions options = {}) : Sim(std::move(options)) {
        EXPECT_TRUE(Sim.Start()) << Sim.LastError();
    }
    CSimulatedModule Sim;
};

size_t CountCommands(const CSimulatedModule& sim, uint16_t word) {
    const std::vector<SimCommand> commands = sim.ReceivedCommands();
    return static_cast<size_t>(std::count_if(commands.begin(), commands.end(),
                                             [&](const SimCommand& c) { return c.Word == word; }));
}

void ExpectSameSet(const RadarParameterSet& a, const RadarParameterSet& b) {
    EXPECT_EQ(a.GateCount, b.GateCount);
    EXPECT_EQ(a.FarthestMovingGate, b.FarthestMovingGate);
    EXPECT_EQ(a.FarthestMotionlessGate, b.FarthestMotionlessGate);
    EXPECT_EQ(a.NoOneDelay, b.NoOneDelay);
    EXPECT_EQ(a.MovingSensitivity, b.MovingSensitivity);
    EXPECT_EQ(a.MotionlessSensitivity, b.MotionlessSensitivity);
}

}  // namespace

// Unplugged mid-stream while the session waits for the port's name to come back: the reader
// looks for it without spinning, Stop comes back at once, and the same session then connects to
// another module.
TEST(Faults, VanishedModuleNeitherSpinsNorHangsAndAnotherConnects) {
    Session session;
    const std::string link = (std::filesystem::temp_directory_path() /
                              ("kestro_faults_link_" + std::to_string(getpid())))
                                 .string();
    {
        SimOptions options;
        options.ReportRateHz = 100;
        options.LinkPath = link;
        Module gone(options);
        ASSERT_TRUE(session.Open(link));
        LiveOptions live;
        live.Reconnect = true;
        session.S.StartLive(live);
        ASSERT_TRUE(session.Tap.WaitForReports(5));
        gone.Sim.Vanish();
        ASSERT_TRUE(
            testwait::Until([&] { return session.S.State() == SessionState::Reconnecting; }));
    }
    const size_t before = session.Tap.Count();

    // Long enough for several looks for the port.
    const auto wall0 = Clock::now();
    const double cpu0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    EXPECT_LT(cpu, 0.1 * wall) << "CPU " << cpu << " s in " << wall << " s on a dead port";
    EXPECT_EQ(session.S.State(), SessionState::Reconnecting);
    EXPECT_EQ(session.Tap.Count(), before);

    auto stopped = std::async(std::launch::async, [&] { session.S.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "Stop still waiting on a dead port";
    stopped.get();
    EXPECT_EQ(session.S.State(), SessionState::Idle);

    Module next;
    ASSERT_TRUE(session.Open(next.Sim.PortName()));
    EXPECT_FALSE(session.S.Firmware().empty());
    session.S.StartLive({});
    EXPECT_TRUE(session.Tap.WaitForReports(before + 5));
    session.S.Stop();
}

// One byte in a hundred replaced: damaged frames are passed over, the scanner finds the next
// header, and the reports decoded are exactly those the received bytes hold.
TEST(Faults, GarbledStreamResyncsAndDecodesOnlyWhatWasSent) {
    SimOptions options;
    options.ReportRateHz = 500;
    options.GarbleRate = 0.01;
    options.Seed = 11;
    Module module(options);
    Session session;
    ASSERT_TRUE(session.Open(module.Sim.PortName()));
    const std::filesystem::path record =
        std::filesystem::temp_directory_path() /
        ("kestro_faults_garbled_" + std::to_string(getpid()) + ".dat");
    LiveOptions run;
    run.EngineeringMode = true;
    run.RecordFile = record;
    ASSERT_TRUE(session.S.StartLive(run).RecordError.empty());

    auto damaged = [&] {
        const ReportScanStats s = session.S.ScanStats();
        return s.BadTrailers + s.Dropped;
    };
    ASSERT_TRUE(testwait::Until([&] { return damaged() >= 3; }));
    // Reports keep coming after the damage.
    ASSERT_TRUE(session.Tap.WaitForReports(session.Tap.Count() + 100));
    session.S.Stop();

    std::ifstream in(record, std::ios::binary);
    const std::vector<uint8_t> received{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
    in.close();
    std::filesystem::remove(record);
    const std::vector<uint8_t> sent = module.Sim.SentReportBytes();
    ASSERT_LE(received.size(), sent.size());
    ASSERT_TRUE(std::equal(received.begin(), received.end(), sent.begin()));

    const reference::Result expected = reference::Decode(received);
    EXPECT_GT(expected.BadTrailers + expected.Dropped, 0u);
    const std::vector<reference::Report> live = session.Tap.Reports();
    ASSERT_LE(live.size(), expected.Reports.size());
    EXPECT_TRUE(std::equal(live.begin(), live.end(), expected.Reports.begin()))
        << "a decoded report differs from the stream the module sent";
    // Only the frames of the last chunk, whose scan the stop cut short, may be missing.
    EXPECT_LE(expected.Reports.size() - live.size(), 4096u / 20u);
}

// Acks that come after the time-out: the command fails, the set stays, and the late acks that
// arrive while later commands wait are not taken for theirs.
TEST(Faults, LateAcksFailTheCommandAndAreNotTakenForLaterOnes) {
    SimOptions options;
    options.AckDelayMs = 2300;  // past the 2000 ms every parameter command waits
    Module module(options);
    Device device;
    ASSERT_TRUE(device.OpenOnly(module.Sim));

    RadarParameterSet set;
    const RadarParameterSet before = set;
    EXPECT_EQ(ReadRadarParameters(device.M, set), RADAR_ERR_TIMEOUT);
    ExpectSameSet(set, before);

    // The read's late acks (enable, read, end) arrive during this write's bracket; the end ack
    // lands while the gates-and-delay write waits. Taking it would send the sensitivities.
    EXPECT_FALSE(WriteRadarParameters(device.M, {8, 8, 5}, set));
    EXPECT_EQ(CountCommands(module.Sim, RADAR_CMD_SET_MAX_GATE_AND_DELAY), 1u);
    EXPECT_EQ(CountCommands(module.Sim, RADAR_CMD_SET_GATE_SENSITIVITY), 0u);
}

// The module answers a command under another command's word: that command fails, the set stays,
// and the commands around it go on working.
TEST(Faults, AckForTheWrongCommandFailsOnlyThatCommand) {
    SimOptions options;
    options.WrongAckWord = {{RADAR_CMD_READ_PARAMETERS, RADAR_CMD_ENGINEERING_ON}};
    Module module(options);
    Device device;
    ASSERT_TRUE(device.Connect(module.Sim));

    RadarParameterSet set;
    const RadarParameterSet before = set;
    EXPECT_EQ(ReadRadarParameters(device.M, set), RADAR_ERR_TIMEOUT);
    ExpectSameSet(set, before);
    EXPECT_EQ(CountCommands(module.Sim, RADAR_CMD_READ_PARAMETERS), 1u) << "the module was asked";

    set.GateCount = 9;
    EXPECT_TRUE(WriteRadarParameters(device.M, {6, 5, 4}, set));
    const SimParameterSet held = module.Sim.Parameters();
    EXPECT_EQ(held.FarthestMovingGate, 6);
    EXPECT_EQ(held.NoOneDelay, 4);
    EXPECT_FALSE(module.Sim.InConfigMode());
}

// The stress cycle inside a live acquisition, with the MCU reset enabled: after every cycle the
// reader runs again and reports come back, whether the module restarted or the read-back failed
// (which sends no reset).
TEST(Faults, ReadingResumesAfterEveryStressCycle) {
    struct Case {
        const char* Name;
        std::map<uint16_t, uint16_t> WrongAckWord;
        int Cycles;
        eSTRESS_STEP_RESULT Result;
        uint64_t RestartsPerCycle;
    };
    const Case cases[] = {
        {"module reset", {}, 3, STRESS_STEP_DONE, 1},
        {"read-back answered under another word",
         {{RADAR_CMD_READ_PARAMETERS, RADAR_CMD_ENGINEERING_ON}},
         1,
         STRESS_STEP_READ_CONFIG_FAILED,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SimOptions options;
        options.ReportRateHz = 100;
        options.WrongAckWord = c.WrongAckWord;
        Module module(options);
        Session session;
        ASSERT_TRUE(session.Open(module.Sim.PortName()));
        LiveOptions run;
        run.EngineeringMode = true;
        session.S.StartLive(run);
        ASSERT_TRUE(session.Tap.WaitForReports(5));

        RadarParameterSet set;
        set.GateCount = 9;
        CSessionStressReader reader(session.S);
        const StressTestContext context{&session.S.Module(), 1, 1, 1, {8, 8, 5}, &set};
        for (int cycle = 0; cycle < c.Cycles; ++cycle) {
            SCOPED_TRACE(cycle);
            EXPECT_EQ(RunStressTestStep(context, reader), c.Result);
            EXPECT_EQ(session.S.State(), SessionState::Live);
            EXPECT_EQ(module.Sim.RestartCount(), c.RestartsPerCycle * (cycle + 1));
            const size_t reports = session.Tap.Count();
            EXPECT_TRUE(session.Tap.WaitForReports(reports + 10)) << "no reports after the cycle";
        }
        EXPECT_EQ(CountCommands(module.Sim, RADAR_CMD_MCU_RESET), c.RestartsPerCycle * c.Cycles);
        session.S.Stop();
    }
}
