// SPDX-License-Identifier: MIT
// kestro-cli record against a module that goes away, a file that cannot be written and a
// consumer that does not keep up.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using testfiles::ReadAll;
using testfiles::TempDir;

namespace {

bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

struct Module {
    explicit Module(int rate, const std::string& link = {}) {
        SimOptions o;
        o.ReportRateHz = rate;
        o.LinkPath = link;
        Sim = std::make_unique<CSimulatedModule>(o);
        EXPECT_TRUE(Sim->Start()) << Sim->LastError();
    }
    std::unique_ptr<CSimulatedModule> Sim;
};

void WaitForFile(const fs::path& file, uintmax_t atLeast) {
    for (int i = 0; i < 400; ++i) {
        std::error_code ec;
        if (fs::file_size(file, ec) >= atLeast && !ec) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

}  // namespace

TEST(CliRecord, AVanishedModuleAndAnUnwritableFileFail) {
    TempDir dir;
    {
        Module m(50);
        testproc::Child rec({KESTRO_CLI, "record", "--port", m.Sim->PortName(), "--out",
                             (dir.Path / "a.dat").string(), "--format", "none"});
        WaitForFile(dir.Path / "a.dat", 200);
        m.Sim->Vanish();
        const auto r = rec.Wait(20000);
        EXPECT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Err.find("went away"), std::string::npos) << r.Err;
        EXPECT_GT(fs::file_size(dir.Path / "a.dat"), 0u);
    }
    if (fs::exists("/dev/full")) {
        Module m(50);
        const auto r = testproc::Run({KESTRO_CLI, "record", "--port", m.Sim->PortName(), "--out",
                                      "/dev/full", "--seconds", "10"},
                                     20000);
        EXPECT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Err.find("No space left"), std::string::npos) << r.Err;
    }
    {
        Module m(50);
        const auto r = testproc::Run({KESTRO_CLI, "record", "--port", m.Sim->PortName(), "--out",
                                      (dir.Path / "no-such-folder" / "a.dat").string()},
                                     20000);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Err.find("cannot create the record file"), std::string::npos) << r.Err;
    }
}

// Standard output is a pipe nobody reads: the recording goes on regardless, the lines that could
// not be printed are counted, and the status says so.
TEST(CliRecord, AStalledConsumerNeverHoldsUpTheFile) {
    TempDir dir;
    Module m(0);  // as fast as the line carries
    const fs::path file = dir.Path / "flood.dat";
    testproc::Child rec({KESTRO_CLI, "record", "--port", m.Sim->PortName(), "--engineering",
                         "--out", file.string()});
    // Far more than the pipe holds in lines, and more than a blocked recorder would have written.
    WaitForFile(file, 2u << 20);
    m.Sim->Vanish();
    const auto r = rec.Wait(20000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("could not be printed"), std::string::npos) << r.Err;
    const std::vector<uint8_t> recorded = ReadAll(file);
    const std::vector<uint8_t> sent = m.Sim->SentReportBytes();
    EXPECT_GE(recorded.size(), 2u << 20);
    EXPECT_TRUE(IsPrefix(recorded, sent));
    // What the line still held when its far end closed is all that may be missing.
    EXPECT_LE(sent.size() - recorded.size(), 64u * 1024) << sent.size() << " sent";
}

TEST(CliRecord, InterruptEndsAtOnceAndAClosedPipeEndsPromptly) {
    TempDir dir;
    Module m(0);
    for (const int sig : {SIGINT, SIGTERM}) {
        const fs::path file = dir.Path / ("int" + std::to_string(sig) + ".dat");
        testproc::Child rec(
            {KESTRO_CLI, "record", "--port", m.Sim->PortName(), "--out", file.string()});
        WaitForFile(file, 100000);
        rec.Signal(sig);
        // Standard output is still not read: the end must not wait for it.
        const auto r = rec.Wait(5000);
        EXPECT_FALSE(r.TimedOut) << sig;
        EXPECT_NE(r.Err.find("bytes recorded"), std::string::npos) << r.Err;
    }
    const std::string command = std::string(KESTRO_CLI) + " record --port " + m.Sim->PortName() +
                                " --out " + (dir.Path / "head.dat").string() + " | head -1";
    const auto r = testproc::Run({"/bin/sh", "-c", command}, 20000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Out.rfind("{\"type\":", 0), 0u) << r.Out;
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1);
}

TEST(CliRecord, ReconnectGoesOnIntoTheSameFile) {
    TempDir dir;
    const std::string link = (dir.Path / "ttyRADAR").string();
    auto first = std::make_unique<Module>(50, link);
    const fs::path file = dir.Path / "both.dat";
    testproc::Child rec({KESTRO_CLI, "record", "--port", link, "--reconnect", "--out",
                         file.string(), "--format", "none"});
    WaitForFile(file, 500);
    first->Sim->Vanish();
    const auto firstBytes = first->Sim->SentReportBytes();
    first.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uintmax_t beforeReturn = fs::file_size(file);
    Module second(50, link);
    WaitForFile(file, beforeReturn + 500);
    rec.Signal(SIGINT);
    const auto r = rec.Wait(10000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("waiting for the module"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("is back"), std::string::npos) << r.Err;
    const auto recorded = ReadAll(file);
    ASSERT_GT(recorded.size(), beforeReturn);
    // The first stretch, then the second module's bytes from its start.
    const std::vector<uint8_t> head(recorded.begin(),
                                    recorded.begin() + static_cast<std::ptrdiff_t>(beforeReturn));
    const std::vector<uint8_t> tail(recorded.begin() + static_cast<std::ptrdiff_t>(beforeReturn),
                                    recorded.end());
    EXPECT_TRUE(IsPrefix(head, firstBytes));
    EXPECT_TRUE(IsPrefix(tail, second.Sim->SentReportBytes()));
}

// A bare pseudo-terminal's number goes to the next one opened: --reconnect cannot wait for it, so
// the loss ends the recording with the reason instead of a wait for ever.
TEST(CliRecord, ReconnectOnABarePseudoTerminalEndsAtTheLoss) {
    TempDir dir;
    auto module = std::make_unique<Module>(50);
    const fs::path file = dir.Path / "lost.dat";
    testproc::Child rec({KESTRO_CLI, "record", "--port", module->Sim->PortName(), "--reconnect",
                         "--out", file.string(), "--format", "none"});
    WaitForFile(file, 500);
    module->Sim->Vanish();
    const auto r = rec.Wait(20000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("does not come back"), std::string::npos) << r.Err;
    EXPECT_GE(fs::file_size(file), 500u);
}

// simulate --return-after: the module vanishes and comes back on the same link name, again and
// again, until it is told to stop.
TEST(CliSimulate, ComesBackOnItsLinkAfterVanishing) {
    TempDir dir;
    const fs::path link = dir.Path / "ttyBACK";
    testproc::Child sim({KESTRO_CLI, "simulate", "--no-announce", "--link", link.string(),
                         "--vanish-after", "300", "--return-after", "300"});
    std::string port;
    ASSERT_TRUE(sim.ReadLine(port, 10000));
    EXPECT_EQ(port, link.string());
    auto waitFor = [&](bool present) {
        for (int i = 0; i < 400; ++i) {
            if (fs::exists(link) == present) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(waitFor(false)) << round;
        EXPECT_TRUE(waitFor(true)) << round;
    }
    sim.Signal(SIGTERM);
    const auto r = sim.Wait(10000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("back on " + link.string()), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// A module that refuses engineering reports used to be recorded (exit 0) with basic frames only,
// and the bridge said "engineering reports". The refusal fails both, unless --basic-if-refused
// asks to go on with basic reports, which is then said.
TEST(CliRecord, ARefusedEngineeringModeFailsOrGoesOnBasicWhenAsked) {
    TempDir dir;
    SimOptions o;
    o.ReportRateHz = 50;
    o.RefuseCommands = {0x0062};
    CSimulatedModule sim(o);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        const char* ErrHas;
    };
    const std::string port = sim.PortName();
    const std::string out = (dir.Path / "r.dat").string();
    const Case cases[] = {
        {{"record", "--port", port, "--engineering", "--seconds", "1", "--out", out},
         1,
         "refused engineering reports (status 0x0001); --basic-if-refused"},
        {{"record", "--port", port, "--engineering", "--basic-if-refused", "--seconds", "1",
          "--out", out},
         0,
         "warning: the module refused engineering reports"},
        // No broker is needed to see the refusal: it comes before any report is bridged.
        {{"bridge", "--port", port, "--mqtt", "mqtt://127.0.0.1:1", "--engineering"},
         1,
         "refused engineering reports"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
        std::vector<std::string> argv = {KESTRO_CLI};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        const auto r = testproc::Run(argv, 20000);
        EXPECT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Err;
        EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
        if (c.Exit == 0) {
            EXPECT_NE(r.Out.find("{\"type\":\"basic\""), std::string::npos);
            EXPECT_EQ(r.Out.find("engineering"), std::string::npos);
        }
    }
}
