// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/common/BaseString.h"
#include "platform/common/DbgOutput.h"
#include "platform/common/TimeUtil.h"
#include "platform/device/RadarCommandBracket.h"
#include "platform/device/RadarProtocol.h"
#include "session/AcquisitionSession.h"
#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/ReferenceDecoder.h"
#include "support/ReportFrames.h"
#include "support/SessionOwner.h"

namespace fs = std::filesystem;
using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteFile;
using Kind = SessionEvent::Kind;

namespace {

using testsession::Owner;

bool SentCommand(const CSimulatedModule& sim, uint16_t word) {
    for (const SimCommand& c : sim.ReceivedCommands()) {
        if (c.Word == word) {
            return true;
        }
    }
    return false;
}

// A rate of 100 reports a second keeps the waits short; the seed lets a test start two modules
// with different settings.
SimOptions Fast(uint32_t seed = 1) {
    SimOptions o;
    o.ReportRateHz = 100;
    o.Seed = seed;
    return o;
}

// A file of basic reports whose moving and motionless energies are given.
fs::path ReportFile(const TempDir& dir, const std::vector<std::pair<uint8_t, uint8_t>>& energies) {
    testframes::Bytes bytes;
    for (const auto& [moving, still] : energies) {
        // Only the two energies differ from frame to frame, so a test can work out the expected
        // maxima from the list it passed in.
        testframes::Append(bytes, testframes::BasicFrame(3, 100, moving, 200, still));
    }
    const fs::path file = dir.Path / "reports.dat";
    WriteFile(file, bytes);
    return file;
}

}  // namespace

TEST(Session, LiveStartSwitchesTheAskedModeAndDeliversItsReports) {
    for (const bool engineering : {false, true}) {
        SCOPED_TRACE(engineering ? "engineering" : "basic");
        CSimulatedModule sim(Fast());
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        CAcquisitionSession session;
        std::string error;
        ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
        EXPECT_EQ(session.Firmware(), "V1.02.22062416");
        LiveOptions o;
        o.EngineeringMode = engineering;
        session.StartLive(o);
        EXPECT_EQ(session.State(), SessionState::Live);
        Owner owner(session);
        ASSERT_TRUE(owner.WaitForReports(5));
        // Both directions are checked: the command for the asked mode was sent, and the one for
        // the opposite mode was not. Waiting for five reports first gives the start-up commands
        // time to arrive.
        EXPECT_TRUE(SentCommand(sim, engineering ? radar_protocol::CmdEngineeringOn
                                                 : radar_protocol::CmdEngineeringOff));
        EXPECT_FALSE(SentCommand(sim, engineering ? radar_protocol::CmdEngineeringOff
                                                  : radar_protocol::CmdEngineeringOn));
        // Gate energies reach the chart model only from engineering reports.
        uint64_t seen = 0;
        GateEnergies gates;
        // In basic mode the read must report nothing new, so the expected result is the mode flag
        // itself.
        EXPECT_EQ(session.Gates().ReadIfNewer(seen, gates), engineering);
        if (engineering) {
            EXPECT_EQ(gates.Moving.size(), 9u);
        }
        session.Stop();
        EXPECT_EQ(session.State(), SessionState::Idle);
    }
}

// A flood of reports writes at most twenty report lines a second to the log and counts the rest.
TEST(Session, AFloodOfReportsWritesABoundedLog) {
    struct Lines {
        std::atomic<int> Reports{0};
        std::atomic<int> Summaries{0};
        static int Take(void* user, int, const char* line, int length) {
            const std::string_view text(line, static_cast<size_t>(length));
            auto* self = static_cast<Lines*>(user);
            if (text.find("State=") != std::string_view::npos) {
                ++self->Reports;
            } else if (text.find("report lines left out") != std::string_view::npos) {
                ++self->Summaries;
            }
            return length;
        }
    } lines;
    SimOptions so;
    so.ReportRateHz = 0;  // as fast as the line takes
    CSimulatedModule sim(so);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    DbgOutputAddCallback(&Lines::Take, &lines);
    const auto start = std::chrono::steady_clock::now();
    session.StartLive(LiveOptions{});
    // Past the first second, so that the lines left out have been counted once.
    const auto deadline = start + std::chrono::seconds(20);
    while ((session.Reports() < 1500 ||
            std::chrono::steady_clock::now() < start + std::chrono::milliseconds(1500)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    session.Stop();
    DbgOutputDelCallback(&Lines::Take);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(session.Reports(), 1500u);
    EXPECT_LE(lines.Reports.load(), 20 * (static_cast<int>(seconds) + 2));
    EXPECT_GE(lines.Summaries.load(), 1);
}

TEST(Session, StreamingGoesOnThroughALongSilence) {
    SimOptions so = Fast();
    so.RestartSilenceMs = 3000;  // a module reset: no byte for 3 s
    CSimulatedModule sim(so);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    session.StartLive({});
    Owner owner(session);
    ASSERT_TRUE(owner.WaitForReports(3));
    // The reset is sent without waiting for an ack. The bracket is local to the lambda, so it
    // stays in place until the send has returned.
    session.RunCommand([](CRadarModule& module) {
        CCommandBracket bracket(module);
        return module.SendCommandNoAck(radar_protocol::CmdMcuReset, {});
    });
    const uint64_t before = session.Reports();
    // The limit is 30 s rather than the usual 20 s because the 3 s of silence fall within this
    // wait.
    ASSERT_TRUE(owner.WaitForReports(before + 10, 30000));
    EXPECT_EQ(sim.RestartCount(), 1u);
    // The silence alone must not count as a loss: the restart was seen by the module, yet no
    // LinkLost event was taken.
    EXPECT_EQ(owner.CountOf(Kind::LinkLost), 0u);
    EXPECT_EQ(session.State(), SessionState::Live);
}

// A module that stays plugged in but stops sending used to look alive for ever. After the set
// time without a report the session says NoData once, the first report ends it with DataBack, and
// a pause for a command is not counted as silence.
TEST(Session, ASilentModuleIsNoDataUntilItsNextReport) {
    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    LiveOptions o;
    o.NoDataAfterMs = 300;
    session.StartLive(o);
    Owner owner(session);
    ASSERT_TRUE(owner.WaitForReports(5));
    // A command that holds the reader for longer than the limit.
    session.RunCommand([](CRadarModule&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    });
    ASSERT_TRUE(owner.WaitForReports(session.Reports() + 20));
    EXPECT_EQ(owner.CountOf(Kind::NoData), 0u);
    EXPECT_FALSE(session.NoData());

    sim.SetQuiet(true);
    ASSERT_TRUE(owner.WaitForKind(Kind::NoData, 5000));
    EXPECT_TRUE(session.NoData());
    EXPECT_GE(owner.Seen.back().Count, 300u);
    EXPECT_EQ(session.State(), SessionState::Live);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    sim.SetQuiet(false);
    ASSERT_TRUE(owner.WaitForKind(Kind::DataBack, 5000));
    EXPECT_FALSE(session.NoData());
    EXPECT_EQ(owner.CountOf(Kind::NoData), 1u) << "said once, however long the silence";
    ASSERT_TRUE(owner.WaitForReports(session.Reports() + 5));
    session.Stop();
}

TEST(Session, CommandPauseHoldsTheReaderAndResumesIt) {
    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    session.StartLive({});
    Owner owner(session);
    ASSERT_TRUE(owner.WaitForReports(3));
    {
        // The reader is held for as long as this object lives; the end of the inner scope lets it
        // go on, which the wait after it checks.
        auto pause = session.PauseForCommand();
        const uint64_t held = session.Reports();
        // A command's ack is not taken by a reader; the module keeps reporting meanwhile.
        EXPECT_TRUE(session.Module().FirmwareVersion().has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // At 100 reports a second, about 20 would have come in during the 200 ms sleep, so an
        // unchanged count shows that the reader was really held.
        EXPECT_EQ(session.Reports(), held);
    }
    EXPECT_TRUE(owner.WaitForReports(session.Reports() + 5));
    EXPECT_EQ(session.State(), SessionState::Live);
}

TEST(Session, AVanishedModuleIsALostLinkWithTheReason) {
    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    session.StartLive({});
    Owner owner(session);
    ASSERT_TRUE(owner.WaitForReports(3));
    sim.Vanish();
    ASSERT_TRUE(owner.WaitForKind(Kind::LinkLost));
    EXPECT_FALSE(owner.Seen.back().Text.empty());
    EXPECT_EQ(session.State(), SessionState::LinkLost);
    // After a loss, Stop leads back to Idle with the port closed. After an ordinary stop the port
    // stays usable, as the test with ten runs on one Open relies on.
    session.Stop();
    EXPECT_EQ(session.State(), SessionState::Idle);
    EXPECT_FALSE(session.IsOpen());
}

TEST(Session, StartOnAPortThatIsAlreadyGoneReportsTheLoss) {
    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    // The module goes away between Open and StartLive, so the loss has to arrive as an event, just
    // as it does in the middle of a stream.
    sim.Vanish();
    session.StartLive({});
    Owner owner(session);
    EXPECT_TRUE(owner.WaitForKind(Kind::LinkLost));
}

// The module comes back on the same link name: the session reopens it, streams in the same mode
// and goes on writing the same file, which then holds both stretches.
TEST(Session, ReconnectsThroughTheLinkAndRecordsBothStretches) {
    TempDir dir;
    // The session is given this link name, not the terminal's number, so a second module that
    // takes the same name can be found again.
    const std::string link = (dir.Path / "ttyRADAR").string();
    SimOptions first = Fast(1);
    first.LinkPath = link;
    auto sim = std::make_unique<CSimulatedModule>(first);
    ASSERT_TRUE(sim->Start()) << sim->LastError();

    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(link, radar_protocol::DefaultBaudRate, error)) << error;
    LiveOptions o;
    o.EngineeringMode = true;
    o.Reconnect = true;
    o.RecordFile = (dir.Path / "both.dat");
    ASSERT_TRUE(session.StartLive(o).RecordError.empty());
    Owner owner(session);
    ASSERT_TRUE(owner.WaitForReports(10));
    sim->Vanish();
    ASSERT_TRUE(owner.WaitForKind(Kind::LinkLost));
    EXPECT_TRUE(owner.Seen.back().WillReturn);
    // The vanished module's bytes are copied here as the upper bound for the first stretch; the
    // file may hold fewer, if some were sent but not read.
    const std::vector<uint8_t> firstBytes = sim->SentReportBytes();
    // Waiting for the name to come back.
    EXPECT_TRUE(owner.WaitFor([&](const SessionEvent&) { return false; }, 300) ||
                session.State() == SessionState::Reconnecting);
    // The predicate in the wait above never holds, so that wait just takes events for 300 ms; the
    // session must still be waiting for the port afterwards.
    EXPECT_EQ(session.State(), SessionState::Reconnecting);

    SimOptions second = Fast(7);
    second.LinkPath = link;
    auto back = std::make_unique<CSimulatedModule>(second);
    ASSERT_TRUE(back->Start()) << back->LastError();
    ASSERT_TRUE(owner.WaitForKind(Kind::LinkBack));
    EXPECT_EQ(owner.Seen.back().Text, link);
    EXPECT_EQ(session.State(), SessionState::Live);
    const uint64_t atReturn = session.Reports();
    ASSERT_TRUE(owner.WaitForReports(atReturn + 10));
    // The new module has not been told the mode, so the session has to switch it again after
    // reopening the link.
    EXPECT_TRUE(back->EngineeringMode());
    session.Stop();
    // Taken after Stop, when nothing more is recorded, so that these bytes cover all that the file
    // can hold from the second module.
    const std::vector<uint8_t> secondBytes = back->SentReportBytes();

    // The file is a stretch of the first module's bytes followed by one of the second's.
    const std::vector<uint8_t> file = ReadAll(dir.Path / "both.dat");
    bool split = false;
    // Tries each place where the first stretch may end. A file of 100 bytes split at k = 60 must
    // match the first 60 bytes of one module and the first 40 of the other. Both parts must be
    // non-empty, and bytes may be absent only at the end of a stretch.
    for (size_t k = 1; k < file.size() && k <= firstBytes.size() && !split; ++k) {
        const size_t rest = file.size() - k;
        split = rest > 0 && rest <= secondBytes.size() &&
                std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(k),
                           firstBytes.begin()) &&
                std::equal(file.begin() + static_cast<std::ptrdiff_t>(k), file.end(),
                           secondBytes.begin());
    }
    EXPECT_TRUE(split) << file.size() << " bytes recorded, " << firstBytes.size() << " + "
                       << secondBytes.size() << " sent";
}

// The next pseudo-terminal opened, by any program, takes a lost one's number: a session waiting
// for a module it reached by that number must leave the newcomer alone. Another program may take
// the number first, so the loss is made again until a module of ours gets it.
TEST(Session, ALostPseudoTerminalIsNotReopenedUnderItsNumber) {
    bool met = false;
    for (int round = 0; round < 20 && !met; ++round) {
        auto lost = std::make_unique<CSimulatedModule>(Fast());
        ASSERT_TRUE(lost->Start()) << lost->LastError();
        const std::string number = lost->PortName();
        CAcquisitionSession session;
        std::string error;
        ASSERT_TRUE(session.Open(number, radar_protocol::DefaultBaudRate, error)) << error;
        LiveOptions o;
        o.Reconnect = true;
        session.StartLive(o);
        Owner owner(session);
        lost->Vanish();
        ASSERT_TRUE(owner.WaitForKind(Kind::LinkLost));
        EXPECT_FALSE(owner.Seen.back().WillReturn);
        lost.reset();

        // Numbers go lowest first: modules are started, and kept, until one gets the lost number.
        std::vector<std::unique_ptr<CSimulatedModule>> started;
        for (int i = 0; i < 32 && !met; ++i) {
            started.push_back(std::make_unique<CSimulatedModule>(Fast()));
            ASSERT_TRUE(started.back()->Start()) << started.back()->LastError();
            met = started.back()->PortName() == number;
        }
        if (!met) {
            session.Stop();
            continue;
        }
        // The newcomer is free for whoever means it, and streams to its new owner for longer
        // than the lost session would take to look for the port three times over.
        CAcquisitionSession other;
        ASSERT_TRUE(other.Open(number, radar_protocol::DefaultBaudRate, error)) << error;
        other.StartLive({});
        Owner newOwner(other);
        ASSERT_TRUE(newOwner.WaitForReports(3 * CAcquisitionSession::kReconnectPollMs *
                                            Fast().ReportRateHz / 1000));
        // Lost, and the owner is told so: no wait that can never end, and no return.
        EXPECT_EQ(session.State(), SessionState::LinkLost);
        for (const SessionEvent& e : session.TakeEvents()) {
            EXPECT_NE(e.What, Kind::LinkBack);
        }
        other.Stop();
        session.Stop();
    }
    EXPECT_TRUE(met) << "no lost number came back to a module of ours in 20 rounds";
}

TEST(Session, StopWhileWaitingForThePortEndsAndLeavesItClosed) {
    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    LiveOptions o;
    o.Reconnect = true;
    session.StartLive(o);
    Owner owner(session);
    sim.Vanish();
    ASSERT_TRUE(owner.WaitForKind(Kind::LinkLost));
    // With Reconnect set, Stop comes after the loss and has to end the wait for the port as well;
    // the module never returns, so nothing else would end it.
    session.Stop();
    EXPECT_EQ(session.State(), SessionState::Idle);
    EXPECT_FALSE(session.IsOpen());
}

TEST(Session, RecordWriteFailureIsReportedAndStreamingGoesOn) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    LiveOptions o;
    // Opening /dev/full succeeds and writes to it fail with ENOSPC, so the failure comes up while
    // streaming and not at the start.
    o.RecordFile = L"/dev/full";
    session.StartLive(o);
    Owner owner(session);
    ASSERT_TRUE(owner.WaitForKind(Kind::RecordWriteFailed));
    // A copy, since the next wait adds to Seen and may move its elements, which would leave a
    // reference dangling.
    const SessionEvent failed = owner.Seen.back();
    EXPECT_NE(failed.Text.find("space"), std::string::npos) << failed.Text;
    EXPECT_EQ(failed.SystemError, ENOSPC);
    EXPECT_EQ(failed.Path, L"/dev/full");
    EXPECT_TRUE(owner.WaitForReports(session.Reports() + 5));
    // More reports arrive after the failure, yet it must be reported once and not again for each
    // of them.
    EXPECT_EQ(owner.CountOf(Kind::RecordWriteFailed), 1u);
}

TEST(Session, RecordFileThatCannotBeMadeIsSaidAtStart) {
    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    LiveOptions o;
    o.Record = true;
    o.RecordFolder = L"/nonexistent-folder-of-kestro-tests";
    // A file that cannot be created is told in the result of StartLive, not by an event, and
    // streaming starts all the same, as the reports below show.
    const LiveStartResult started = session.StartLive(o);
    EXPECT_FALSE(started.RecordError.empty());
    EXPECT_EQ(started.RecordErrno, ENOENT);
    EXPECT_TRUE(session.RecordPath().empty());
    Owner owner(session);
    EXPECT_TRUE(owner.WaitForReports(3));
    session.Stop();
    EXPECT_EQ(session.BytesRecorded(), 0u);
}

// A disk that takes not one byte (a file size limit of 0 stands in for it): the dated file and its
// companion were made empty, and go again, so nothing looks like a recording that holds nothing.
TEST(Session, ARecordingThatFailsBeforeItsFirstByteLeavesNoEmptyFiles) {
    testfiles::TempDir folder;
    CSimulatedModule sim(Fast());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    LiveOptions o;
    o.Record = true;
    o.RecordFolder = folder.Path;
    const LiveStartResult started = session.StartLive(o);
    Owner owner(session);
    const bool failed = owner.WaitForKind(Kind::RecordWriteFailed);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    session.Stop();
    EXPECT_TRUE(started.RecordError.empty()) << started.RecordError;
    ASSERT_TRUE(failed);
    EXPECT_TRUE(fs::is_empty(folder.Path));
}

// Reports the owner has not taken are merged into one, the newest; the maxima still cover every
// report, and appear with the 50th.
TEST(Session, HandOverKeepsOneSnapshotWithExactMaxima) {
    struct Case {
        size_t reports;
        bool ready;
    };
    // 49 and 50 lie on either side of the point where the maxima become ready; 237 is long enough
    // that the oldest reports have left the window of 50.
    for (const Case c : {Case{49, false}, Case{50, true}, Case{237, true}}) {
        SCOPED_TRACE(c.reports);
        std::vector<std::pair<uint8_t, uint8_t>> energies;
        for (size_t i = 0; i < c.reports; ++i) {
            // The remainders make the energies jump about instead of rising: the first pairs are
            // (0, 11), (37, 64) and (74, 17). The largest value is thus not simply the last one.
            energies.emplace_back(static_cast<uint8_t>((i * 37) % 90),
                                  static_cast<uint8_t>((i * 53 + 11) % 100));
        }
        TempDir dir;
        CAcquisitionSession session;
        ReplayOptions o;
        o.File = ReportFile(dir, energies);
        o.IntervalMs = 0;
        session.StartReplay(o);
        // Returns once the first event is waiting. The events are not taken here, so later reports
        // are merged into the pending one.
        ASSERT_TRUE(session.WaitForEvents(20000));
        // Nothing is taken until the replay is over: a burst the owner cannot follow.
        for (int i = 0; i < 400; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Reports() moves on although no event is taken, so it can be polled to see the end of
            // the burst; the loop gives up after about 4 s.
            if (session.Reports() == c.reports) {
                break;
            }
        }
        Owner owner(session);
        ASSERT_TRUE(owner.WaitForKind(Kind::ReplayEnded));
        ASSERT_EQ(owner.CountOf(Kind::Report), 1u);
        const auto report =
            std::find_if(owner.Seen.begin(), owner.Seen.end(),
                         [](const SessionEvent& e) { return e.What == Kind::Report; });
        const ReportSnapshot& s = report->Report;
        EXPECT_EQ(s.Sequence, c.reports);
        // Merged counts the reports folded into the delivered one, without that one itself: 237
        // reports give 236.
        EXPECT_EQ(s.Merged, c.reports - 1);
        EXPECT_EQ(s.MaximaReady, c.ready);
        // The maxima cover the last 50 reports: for 237 these are the indexes 187 to 236, and for
        // 49 or 50 the whole list.
        const size_t from = c.reports > 50 ? c.reports - 50 : 0;
        uint16_t moving = 0;
        uint16_t still = 0;
        for (size_t i = from; i < c.reports; ++i) {
            moving = std::max<uint16_t>(moving, energies[i].first);
            still = std::max<uint16_t>(still, energies[i].second);
        }
        EXPECT_EQ(s.MaxMovingEnergy, moving);
        EXPECT_EQ(s.MaxMotionlessEnergy, still);
        // Unlike the maxima, the plain energy is that of the newest report alone.
        EXPECT_EQ(s.MovingEnergy, energies.back().first);
        session.Stop();
    }
}

TEST(Session, StopDropsReportsNotTaken) {
    TempDir dir;
    CAcquisitionSession session;
    ReplayOptions o;
    o.File = ReportFile(dir, {{10, 20}, {30, 40}, {50, 60}});
    o.IntervalMs = 0;
    session.StartReplay(o);
    // Makes sure that something is pending before Stop; otherwise the check below could pass with
    // nothing to drop.
    ASSERT_TRUE(session.WaitForEvents(20000));
    session.Stop();
    // Other kinds of event may still be handed over after Stop; only reports must be gone.
    for (const SessionEvent& e : session.TakeEvents()) {
        EXPECT_NE(e.What, Kind::Report);
    }
}

// A missing file, a FIFO no one writes, a device and a folder: none holds the caller up.
TEST(Session, ReplayOfAMissingFileEndsAtOnce) {
    TempDir dir;
    const fs::path fifo = dir.Path / "fifo";
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here;
    // the replay must end all the same. /dev/zero, in the list below, is the opposite case, as its
    // data has no end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& file : {fs::path("/nonexistent-folder-of-kestro-tests/none.dat"), fifo,
                                 fs::path("/dev/zero"), dir.Path}) {
        SCOPED_TRACE(file.string());
        CAcquisitionSession session;
        ReplayOptions o;
        o.File = file;
        session.StartReplay(o);
        Owner owner(session);
        EXPECT_TRUE(owner.WaitForKind(Kind::ReplayEnded));
        EXPECT_EQ(owner.CountOf(Kind::Report), 0u);
        session.Stop();
    }
}

// Stop lands while bytes stream in: every frame the record file holds was also scanned, so the
// counts and the printed reports of an owner agree with the file.
TEST(Session, EveryRecordedFrameIsScannedWhenStopComesMidStream) {
    SimOptions flood = Fast();
    flood.ReportRateHz = 0;
    CSimulatedModule sim(flood);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    TempDir dir;
    CAcquisitionSession session;
    std::string error;
    ASSERT_TRUE(session.Open(sim.PortName(), radar_protocol::DefaultBaudRate, error)) << error;
    // The port is opened once and the session started and stopped ten times on it, because the
    // point in the byte stream where Stop lands differs from run to run.
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        LiveOptions o;
        o.EngineeringMode = true;
        // Each run gets its own file, so that the decoded frames belong to that run alone.
        o.RecordFile = dir.Path / ("run" + std::to_string(run) + ".dat");
        ASSERT_TRUE(session.StartLive(o).RecordError.empty());
        Owner owner(session);
        ASSERT_TRUE(owner.WaitForReports(20));
        session.Stop();
        const auto file = reference::Decode(ReadAll(o.RecordFile));
        // The statistics are read after Stop and before the next start. Bytes written to the file
        // but not scanned would make the decoder's count the larger one.
        EXPECT_EQ(session.ScanStats().Frames, file.Frames);
    }
}

// The reader keeps the presence history of every report, live or replayed, and hands engineering
// reports to the learner only between BeginLearning and EndLearning.
TEST(Session, ReaderFeedsThePresenceHistoryAndOnlyARunningLearning) {
    TempDir dir;
    testframes::Bytes bytes;
    testframes::Append(bytes, testframes::BasicFrame(1, 100, 10, 200, 20));
    testframes::Append(bytes,
                       testframes::EngineeringFrame(3, 150, 30, 250, 40, {5, 60, 7}, {8, 9, 70}));
    const fs::path file = dir.Path / "reports.dat";
    WriteFile(file, bytes);

    CAcquisitionSession session;
    const auto replay = [&] {
        ReplayOptions o;
        o.File = file;
        o.IntervalMs = 30;  // apart by more than the history merges
        session.StartReplay(o);
        Owner owner(session);
        EXPECT_TRUE(owner.WaitForKind(Kind::ReplayEnded));
        session.Stop();
    };
    const uint64_t before = session.PresenceHistory().Version();
    replay();
    EXPECT_GT(session.PresenceHistory().Version(), before);
    const auto samples = session.PresenceHistory().Snapshot(static_cast<int64_t>(MS_GetTime()));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].State, 1);
    EXPECT_EQ(samples[0].MotionlessDistance, 200);
    EXPECT_EQ(samples[1].State, 3);
    EXPECT_EQ(samples[1].MovingEnergy, 30);
    EXPECT_EQ(session.Learner().Frames(), 0u);

    session.BeginLearning();
    replay();
    EXPECT_EQ(session.Learner().Frames(), 1u);
    const RoomLearning learned = session.Learner().Result();
    ASSERT_EQ(learned.Moving.size(), 3u);
    EXPECT_EQ(learned.Moving[1].Highest, 60);
    EXPECT_EQ(learned.Motionless[2].Highest, 70);

    session.EndLearning();
    replay();
    EXPECT_EQ(session.Learner().Frames(), 1u);
    EXPECT_EQ(session.PresenceHistory().Snapshot(static_cast<int64_t>(MS_GetTime())).size(), 6u);
}
