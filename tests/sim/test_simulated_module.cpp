// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "PtyClient.h"
#include "platform/common/SerialPortNames.h"
#include "sim/SimulatedModule.h"

namespace fs = std::filesystem;

namespace {

// Drives a running CSimulatedModule through its port, as a host program would, and checks both the
// bytes that come back and the module's own record of what happened. Rig pairs the module with a
// client, and Up must succeed before anything is sent. Apart from the enable command 0x00FF,
// commands are answered only in configuration mode, so the tests enter it first and leave it with
// 0x00FE to let reports flow again. Offsets into the client's Received buffer separate what came
// before a command from what came after it.
const Bytes kEnable = {0x01, 0x00};
constexpr uint16_t kEnableConfig = 0x00FF;
constexpr uint16_t kEndConfig = 0x00FE;

Bytes Trailer() {
    return {0x04, 0x03, 0x02, 0x01};
}

// Full ack frame for word with the given body.
Bytes AckBytes(uint16_t word, const Bytes& body) {
    Bytes f = {0xFD, 0xFC, 0xFB, 0xFA};
    // The length covers the word and the body but not the trailer: a two-byte status gives 4.
    Put16(f, static_cast<unsigned>(2 + body.size()));
    // An ack carries the command word with 0x0100 set, so 0x0061 is answered as 0x0161.
    Put16(f, word | 0x0100u);
    f.insert(f.end(), body.begin(), body.end());
    const Bytes t = Trailer();
    f.insert(f.end(), t.begin(), t.end());
    return f;
}

// The raw bytes of an ack, header and trailer included, so a test can compare the frame and not
// just its decoded parts. The ack must come from the same client.
Bytes FrameOf(const CPtyClient& c, const AckFrame& a) {
    return Bytes(c.Received.begin() + static_cast<long>(a.Offset),
                 c.Received.begin() + static_cast<long>(a.End));
}

// Module and client for one test. The port name is known only once the module has started, hence
// the separate Up.
struct Rig {
    explicit Rig(SimOptions o = {}) : Module(std::move(o)) {}
    // The && matters: without a started module there is no port to open.
    bool Up() { return Module.Start() && Client.Open(Module.PortName()); }
    // Sends one command and returns the status at the front of its ack: 0 for accepted, 1 for
    // refused. 0xFFFF stands for an ack with the wrong word or without room for a status. Not
    // usable with protocol version 0, whose acks carry no status.
    uint16_t Status(uint16_t word, const Bytes& value = {}) {
        const AckFrame a = Client.Exchange(word, value);
        if (a.Word != (word | 0x0100) || a.Body.size() < 2) {
            return 0xFFFF;
        }
        return static_cast<uint16_t>(Get16(a.Body, 0));
    }
    // Declared before Client, so it is destroyed after it and the client lets go of the port while
    // the module still exists.
    CSimulatedModule Module;
    CPtyClient Client;
};

// What 0x0061 returns for p, without the status in front. Nine gates give 4 + 9 + 9 + 2 = 24
// bytes.
Bytes ReadAnswer(const SimParameterSet& p) {
    // The protocol sends the index of the last gate, not the number of gates: 8 for nine gates.
    Bytes b = {0xAA, static_cast<uint8_t>(p.GateCount - 1),
               static_cast<uint8_t>(p.FarthestMovingGate),
               static_cast<uint8_t>(p.FarthestMotionlessGate)};
    // Only the first GateCount entries go out, first all moving and then all motionless ones.
    b.insert(b.end(), p.MovingSensitivity.begin(), p.MovingSensitivity.begin() + p.GateCount);
    b.insert(b.end(), p.MotionlessSensitivity.begin(),
             p.MotionlessSensitivity.begin() + p.GateCount);
    Put16(b, static_cast<unsigned>(p.NoOneDelay));
    return b;
}

// Expects the eight firmware bytes without a status. The numbers are stored low byte first and
// printed in hex, so 02 01 16 24 06 22 from index 2 on reads V1.02.22062416.
std::string VersionText(const Bytes& fw) {
    char text[32];
    std::snprintf(text, sizeof text, "V%u.%02X.%08X", fw[3], fw[2],
                  static_cast<unsigned>(fw[4] | fw[5] << 8 | fw[6] << 16 | fw[7] << 24));
    return text;
}

}  // namespace

TEST(SimulatedModule, AcksEveryCommandByteForByte) {
    Rig rig;
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    const Bytes ok = {0x00, 0x00};
    Bytes readBody = ok;
    const Bytes answer = ReadAnswer(SimParameterSet{});
    readBody.insert(readBody.end(), answer.begin(), answer.end());
    struct Step {
        uint16_t Word;
        Bytes Value;
        Bytes Body;
    };
    // The order matters: enable comes first, the read precedes both writes and so sees the
    // defaults, and 0x00FE comes last. 0x0077 is not carried out and gets status 1.
    const Step steps[] = {
        {kEnableConfig, kEnable, {0x00, 0x00, 0x01, 0x00, 0x40, 0x00}},
        {0x0061, {}, readBody},
        {0x0060, Pairs({{0, 8}, {1, 8}, {2, 5}}), ok},
        {0x0062, {}, ok},
        {0x0063, {}, ok},
        {0x0064, Pairs({{0, 0}, {1, 50}, {2, 40}}), ok},
        {0x00A0, {}, {0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x16, 0x24, 0x06, 0x22}},
        {0x0077, {}, {0x01, 0x00}},
        {kEndConfig, {}, ok},
    };
    for (const Step& s : steps) {
        const AckFrame a = rig.Client.Exchange(s.Word, s.Value);
        EXPECT_EQ(FrameOf(rig.Client, a), AckBytes(s.Word, s.Body)) << std::hex << s.Word;
    }
    EXPECT_FALSE(rig.Module.InConfigMode());
    // The refused command is counted too: the record holds what was heard, not what was accepted.
    EXPECT_EQ(rig.Module.ReceivedCommands().size(), std::size(steps));
}

TEST(SimulatedModule, ProtocolVersionZeroAcksCarryNoStatus) {
    SimOptions o;
    o.ProtocolVersion = 0;
    Rig rig(o);
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    AckFrame a = rig.Client.Exchange(kEnableConfig, kEnable);
    // The same ack as in version 2 bytes shorter: the two status bytes at the front are gone.
    EXPECT_EQ(FrameOf(rig.Client, a), AckBytes(kEnableConfig, {0x00, 0x00, 0x40, 0x00}));
    a = rig.Client.Exchange(0x0061);
    EXPECT_EQ(a.Body, ReadAnswer(SimParameterSet{}));
    a = rig.Client.Exchange(0x00A0);
    // Without a status the firmware bytes start at index 0, so the body already has the layout
    // VersionText expects.
    ASSERT_EQ(a.Body.size(), 8u);
    EXPECT_EQ(
        VersionText(Bytes{0, 0, a.Body[2], a.Body[3], a.Body[4], a.Body[5], a.Body[6], a.Body[7]}),
        "V1.02.22062416");
    a = rig.Client.Exchange(0x0077);
    EXPECT_EQ(FrameOf(rig.Client, a), AckBytes(0x0077, {})) << "a refusal is an empty ack";
}

TEST(SimulatedModule, DefaultFirmwareGivesTheVersionText) {
    Rig rig;
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    // Without configuration mode 0x00A0 would get no answer at all.
    ASSERT_EQ(rig.Status(kEnableConfig, kEnable), 0);
    const AckFrame a = rig.Client.Exchange(0x00A0);
    // Two status bytes and eight of firmware; the status is skipped before the text is built.
    ASSERT_EQ(a.Body.size(), 10u);
    EXPECT_EQ(VersionText(Bytes(a.Body.begin() + 2, a.Body.end())), "V1.02.22062416");
}

TEST(SimulatedModule, ParameterWritesAreKeptAndReadBack) {
    Rig rig;
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    ASSERT_EQ(rig.Status(kEnableConfig, kEnable), 0);
    // 0x0D and 0x0A pass a raw line unchanged.
    EXPECT_EQ(rig.Status(0x0060, Pairs({{0, 3}, {1, 8}, {2, 0x0A0D}})), 0);
    // In 0x0064, word 0 names the gate, 1 the moving and 2 the motionless sensitivity. This sets
    // gate 4 to 13 and 90.
    EXPECT_EQ(rig.Status(0x0064, Pairs({{0, 4}, {1, 0x0D}, {2, 90}})), 0);

    struct Bad {
        const char* Why;
        uint16_t Word;
        Bytes Value;
    };
    // The other values of a case are valid where it has any, so the refusal can be put down to the
    // named reason. 256 and 0x10000 would both become 0 if they were cut to their field's width.
    const Bad refused[] = {
        // This module evaluates 9 gates: it refuses what lies beyond its last one.
        {"gate past the module's 9", 0x0064, Pairs({{0, 9}, {1, 1}, {2, 1}})},
        {"gate past the protocol's 24", 0x0064, Pairs({{0, 24}, {1, 1}, {2, 1}})},
        {"farthest moving gate past the module's last", 0x0060, Pairs({{0, 9}, {1, 1}, {2, 1}})},
        {"farthest motionless gate past the module's last", 0x0060,
         Pairs({{0, 1}, {1, 9}, {2, 1}})},
        {"refused gate index -1", 0x0064, Pairs({{0, 0xFFFFFFFF}, {1, 1}, {2, 1}})},
        {"sensitivity beyond a byte", 0x0064, Pairs({{0, 1}, {1, 256}, {2, 1}})},
        {"no gate word", 0x0064, Pairs({{1, 1}, {2, 1}})},
        {"unknown parameter word", 0x0060, Pairs({{0, 1}, {7, 1}})},
        {"farthest gate 24", 0x0060, Pairs({{0, 24}, {1, 1}, {2, 1}})},
        {"delay beyond 16 bits", 0x0060, Pairs({{0, 1}, {1, 1}, {2, 0x10000}})},
        {"truncated pair", 0x0060, {0x00, 0x00, 0x01}},
        {"no value", 0x0064, {}},
    };
    // In the delay case two valid pairs come before the bad one, so a module that stored pairs as
    // it read them would change its gates and fail the read-back below.
    for (const Bad& b : refused) {
        EXPECT_EQ(rig.Status(b.Word, b.Value), 1) << b.Why;
    }

    // The defaults plus the two accepted writes, and nothing of the refused ones.
    SimParameterSet expected;
    expected.FarthestMovingGate = 3;
    expected.FarthestMotionlessGate = 8;
    expected.NoOneDelay = 0x0A0D;
    expected.MovingSensitivity[4] = 0x0D;
    expected.MotionlessSensitivity[4] = 90;
    const AckFrame a = rig.Client.Exchange(0x0061);
    Bytes body = {0x00, 0x00};
    const Bytes answer = ReadAnswer(expected);
    body.insert(body.end(), answer.begin(), answer.end());
    EXPECT_EQ(a.Body, body) << "refused writes changed nothing";
    // The module's own view has to agree with what it sent over the line.
    const SimParameterSet now = rig.Module.Parameters();
    EXPECT_EQ(now.FarthestMotionlessGate, 8);
    EXPECT_EQ(now.MovingSensitivity, expected.MovingSensitivity);
    EXPECT_EQ(now.MotionlessSensitivity, expected.MotionlessSensitivity);
}

TEST(SimulatedModule, AnswersOnlyInConfigurationModeAndThenSendsNoReports) {
    SimOptions o;
    o.ReportRateHz = 200;
    Rig rig(o);
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    // Waits for a report first, which shows that the module is running and outside configuration
    // mode.
    ASSERT_TRUE(rig.Client.ReadUntil([](const Bytes& r) { return !FindReports(r).empty(); }));
    // Not in configuration mode: heard but not answered. The module handles commands in order,
    // so had it answered, those acks would come before the 0x00FF one.
    ASSERT_TRUE(rig.Client.Send(0x0061));
    ASSERT_TRUE(rig.Client.Send(kEndConfig));
    AckFrame first;
    ASSERT_TRUE(rig.Client.Send(kEnableConfig, kEnable));
    ASSERT_TRUE(rig.Client.NextAck(first));
    EXPECT_EQ(first.Word, 0x01FF);
    // All three were heard, although only the last one was answered.
    EXPECT_EQ(rig.Module.ReceivedCommands().size(), 3u);

    // At 200 frames a second a quiet stretch in configuration mode would show any report.
    rig.Client.Drain(150);
    // Switches to engineering reports. None flow in this mode, so the effect is checked after
    // 0x00FE.
    EXPECT_EQ(rig.Status(0x0062), 0);
    const AckFrame end = rig.Client.Exchange(kEndConfig);
    ASSERT_EQ(end.Word, 0x01FE);
    // Looks only between the enable ack's end and the start of the final ack; reports are allowed
    // on either side.
    EXPECT_TRUE(FindReports(rig.Client.Received, first.End, end.Offset).empty());

    ASSERT_TRUE(
        rig.Client.ReadUntil([&](const Bytes& r) { return FindReports(r, end.End).size() >= 3; }));
    for (const ReportFrame& f : FindReports(rig.Client.Received, end.End)) {
        EXPECT_TRUE(f.Engineering);
    }
}

TEST(SimulatedModule, StreamIsByteExactAndDecodable) {
    SimOptions o;
    o.ReportRateHz = 100;
    // Differs from the default of 9, so a gate count fixed in the frame code would show.
    o.GateCount = 12;
    Rig rig(o);
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    ASSERT_EQ(rig.Status(kEnableConfig, kEnable), 0);
    ASSERT_EQ(rig.Status(0x0062), 0);
    // end.End is the place in Received where the report stream resumes, and the comparison below
    // starts there.
    const AckFrame end = rig.Client.Exchange(kEndConfig);
    ASSERT_EQ(end.Word, 0x01FE);

    ASSERT_TRUE(rig.Client.ReadUntil([&](const Bytes&) { return rig.Module.FramesSent() >= 20; }));
    // A copy taken at one moment. The module goes on sending, so the client waits for at least
    // this many bytes and compares only those.
    const Bytes sent = rig.Module.SentReportBytes();
    ASSERT_TRUE(
        rig.Client.ReadUntil([&](const Bytes& r) { return r.size() >= end.End + sent.size(); }));
    const Bytes got(rig.Client.Received.begin() + static_cast<long>(end.End),
                    rig.Client.Received.begin() + static_cast<long>(end.End + sent.size()));
    EXPECT_EQ(got, sent);

    const auto frames = FindReports(sent);
    ASSERT_GE(frames.size(), 20u);
    size_t covered = 0;
    for (const ReportFrame& f : frames) {
        // Each frame must start where the previous one ended; covered advances by the payload and
        // the 14 bytes around it.
        EXPECT_EQ(f.Offset, covered) << "frames follow each other with nothing between";
        covered = f.Offset + f.Payload.size() + 14;
        ASSERT_TRUE(f.Engineering);
        const Bytes& p = f.Payload;
        // Guards the reads of bytes 7 and 8, which hold the two gate counts.
        ASSERT_GE(p.size(), 9u);
        const size_t n = p[7];
        const size_t m = p[8];
        EXPECT_EQ(n, 11u);
        EXPECT_EQ(m, 11u);
        // Seven bytes of target data, two counts, then n + 1 and m + 1 gate values: 11 + 11 + 11 =
        // 33 for 12 gates.
        ASSERT_EQ(p.size(), n + m + 11);
        EXPECT_LE(p[0], 3);
        for (size_t i = 9; i < p.size(); ++i) {
            EXPECT_GE(p[i], 1);
            EXPECT_LE(p[i], 100);
        }
    }

    ASSERT_EQ(rig.Status(kEnableConfig, kEnable), 0);
    ASSERT_EQ(rig.Status(0x0063), 0);
    const AckFrame basicEnd = rig.Client.Exchange(kEndConfig);
    ASSERT_TRUE(rig.Client.ReadUntil(
        [&](const Bytes& r) { return FindReports(r, basicEnd.End).size() >= 3; }));
    for (const ReportFrame& f : FindReports(rig.Client.Received, basicEnd.End)) {
        EXPECT_FALSE(f.Engineering);
        // State, then a two-byte distance and a one-byte energy for each of the two targets: 1 + 3
        // + 3 = 7.
        EXPECT_EQ(f.Payload.size(), 7u);
    }
}

TEST(SimulatedModule, McuResetRestartsWithoutAnAck) {
    SimOptions o;
    o.ReportRateHz = 100;
    Rig rig(o);
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    ASSERT_EQ(rig.Status(kEnableConfig, kEnable), 0);
    // A delay on its own is accepted, and 9 differs from the default, so it can show later that
    // parameters survive the restart.
    ASSERT_EQ(rig.Status(0x0060, Pairs({{2, 9}})), 0);
    ASSERT_EQ(rig.Status(0x0062), 0);
    // Taken in configuration mode, when no reports flow, so any report found past this point was
    // sent after the restart.
    const size_t before = rig.Client.Received.size();
    ASSERT_TRUE(rig.Client.Send(0x0065));
    // The condition ignores the bytes and polls the module, while the client keeps reading the
    // line.
    ASSERT_TRUE(rig.Client.ReadUntil([&](const Bytes&) { return rig.Module.RestartCount() == 1; }));
    EXPECT_FALSE(rig.Module.InConfigMode());
    EXPECT_FALSE(rig.Module.EngineeringMode());

    // Back up, it reports again in basic mode and has kept its parameters.
    ASSERT_TRUE(
        rig.Client.ReadUntil([&](const Bytes& r) { return FindReports(r, before).size() >= 2; }));
    for (const ReportFrame& f : FindReports(rig.Client.Received, before)) {
        EXPECT_FALSE(f.Engineering);
    }
    const AckFrame enable = rig.Client.Exchange(kEnableConfig, kEnable);
    EXPECT_EQ(enable.Word, 0x01FF) << "no ack for the reset came first";
    const AckFrame read = rig.Client.Exchange(0x0061);
    ASSERT_EQ(read.Word, 0x0161);
    // The delay is the last two bytes of the read answer, whatever the number of gates.
    EXPECT_EQ(Get16(read.Body, read.Body.size() - 2), 9u);
}

TEST(SimulatedModule, RefusesTheConfiguredCommandAndGate) {
    SimOptions o;
    o.RefuseCommands = {0x0061};
    o.RefuseGate = 3;
    Rig rig(o);
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    ASSERT_EQ(rig.Status(kEnableConfig, kEnable), 0);
    const AckFrame read = rig.Client.Exchange(0x0061);
    // A refused read carries only the status, with no parameters behind it.
    EXPECT_EQ(FrameOf(rig.Client, read), AckBytes(0x0061, {0x01, 0x00}));
    EXPECT_EQ(rig.Status(0x0064, Pairs({{0, 2}, {1, 11}, {2, 12}})), 0);
    // Gate 3 exists in a module of nine gates, so only RefuseGate can be the cause. Gate 2 just
    // before it is accepted.
    EXPECT_EQ(rig.Status(0x0064, Pairs({{0, 3}, {1, 11}, {2, 12}})), 1);
    EXPECT_EQ(rig.Status(0x00A0), 0);
    const SimParameterSet p = rig.Module.Parameters();
    EXPECT_EQ(p.MovingSensitivity[2], 11);
    // Still the default of 50; the refused 11 was not stored.
    EXPECT_EQ(p.MovingSensitivity[3], 50);
}

TEST(SimulatedModule, SilentFaultsNeverAnswer) {
    struct Case {
        const char* Name;
        bool Mute;
        bool DropAcks;
    };
    // A mute module neither acts nor sends. One that drops acks carries the command out and only
    // keeps the answer back.
    for (const Case c : {Case{"mute", true, false}, Case{"drop acks", false, true}}) {
        SimOptions o;
        o.Mute = c.Mute;
        o.DropAcks = c.DropAcks;
        o.ReportRateHz = 100;
        Rig rig(o);
        ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
        ASSERT_TRUE(rig.Client.Send(kEnableConfig, kEnable));
        // Once the command is recorded, silence on the line can no longer mean that it had not
        // arrived yet.
        ASSERT_TRUE(rig.Client.ReadUntil(
            [&](const Bytes&) { return rig.Module.ReceivedCommands().size() == 1; }));
        // The module heard it; whatever it would say has had ample time to arrive.
        const size_t heard = rig.Client.Received.size();
        rig.Client.Drain(300);
        EXPECT_TRUE(FindAcks(rig.Client.Received).empty()) << c.Name;
        if (c.Mute) {
            EXPECT_TRUE(rig.Client.Received.empty()) << "a mute module sends nothing";
            EXPECT_FALSE(rig.Module.InConfigMode());
        } else {
            EXPECT_TRUE(rig.Module.InConfigMode()) << "the command was carried out";
            // Configuration mode stops the reports even though its ack was never sent.
            EXPECT_TRUE(FindReports(rig.Client.Received, heard).empty());
        }
    }
}

TEST(SimulatedModule, DelayedAckStillArrivesInOrder) {
    SimOptions o;
    o.AckDelayMs = 200;
    Rig rig(o);
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    // Both commands go out without waiting, so the second arrives while the first ack may still be
    // held back. It must not overtake it.
    ASSERT_TRUE(rig.Client.Send(kEnableConfig, kEnable));
    ASSERT_TRUE(rig.Client.Send(0x00A0));
    AckFrame a;
    AckFrame b;
    ASSERT_TRUE(rig.Client.NextAck(a));
    ASSERT_TRUE(rig.Client.NextAck(b));
    EXPECT_EQ(a.Word, 0x01FF);
    EXPECT_EQ(b.Word, 0x01A0);
}

TEST(SimulatedModule, AcksUnderTheWrongWordWhereConfigured) {
    SimOptions o;
    // Maps the command to the word to answer under: 0x0061 is acknowledged as 0x0162.
    o.WrongAckWord = {{0x0061, 0x0062}};
    Rig rig(o);
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    ASSERT_EQ(rig.Status(kEnableConfig, kEnable), 0);
    Bytes readBody = {0x00, 0x00};
    const Bytes answer = ReadAnswer(SimParameterSet{});
    readBody.insert(readBody.end(), answer.begin(), answer.end());
    const AckFrame read = rig.Client.Exchange(0x0061);
    // The body is still the full parameter answer; only the word differs.
    EXPECT_EQ(FrameOf(rig.Client, read), AckBytes(0x0062, readBody));
    // Other commands keep their own word, and the mislabelled one was carried out as asked.
    EXPECT_EQ(rig.Status(0x0062), 0);
    // Proves that the real 0x0062 was carried out, and not just acknowledged under the word the
    // read had borrowed.
    EXPECT_TRUE(rig.Module.EngineeringMode());
    EXPECT_EQ(rig.Status(kEndConfig), 0);
}

TEST(SimulatedModule, GarbledReportsAreWhatWasSent) {
    SimOptions o;
    o.ReportRateHz = 200;
    // Each byte is replaced with a chance of 0.2. The 14 bytes around a payload all escape with
    // 0.8^14, about 4 %, far below the half allowed at the end.
    o.GarbleRate = 0.2;
    Rig rig(o);
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    ASSERT_TRUE(rig.Client.ReadUntil([&](const Bytes&) { return rig.Module.FramesSent() >= 50; }));
    const Bytes sent = rig.Module.SentReportBytes();
    // Needed before std::equal, which would otherwise read past the end of Received.
    ASSERT_TRUE(rig.Client.ReadUntil([&](const Bytes& r) { return r.size() >= sent.size(); }));
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), rig.Client.Received.begin()));
    // A basic frame is 21 bytes; at one byte in five replaced, few survive intact.
    EXPECT_LT(FindReports(sent).size(), rig.Module.FramesSent() / 2);
}

TEST(SimulatedModule, VanishHangsUpTheLine) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir =
        fs::temp_directory_path() / ("kestro-sim-vanish-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const bool byTimer : {false, true}) {
        SimOptions o;
        o.LinkPath = (dir / "radar").string();
        // -1 leaves the timer off, so in the first pass only the explicit Vanish can end the line.
        o.VanishAfterMs = byTimer ? 300 : -1;
        Rig rig(o);
        ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
        if (!byTimer) {
            rig.Module.Vanish();
        }
        // The condition is never true, so the wait ends only with the hang-up or the timeout;
        // HungUp then tells which it was.
        EXPECT_TRUE(rig.Client.ReadUntil([](const Bytes&) { return false; }, 5000) ||
                    rig.Client.HungUp)
            << "timer " << byTimer;
        EXPECT_TRUE(rig.Client.HungUp) << "timer " << byTimer;
        EXPECT_FALSE(rig.Module.IsAlive());
        // symlink_status looks at the link itself. Following it would report a dangling link as
        // absent and hide one that was left behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(o.LinkPath))) << "the link went with the line";
    }
    fs::remove_all(dir);
}

TEST(SimulatedModule, LinkAnnouncementAndReopen) {
    const fs::path dir =
        fs::temp_directory_path() / ("kestro-sim-link-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because setenv may invalidate the pointer from getenv. A null pointer must
    // not reach std::string either.
    const std::string saved = oldRuntime ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

    SimOptions o;
    o.LinkPath = (dir / "radar0").string();
    o.Announce = true;
    {
        // A stale link of an earlier run is replaced.
        fs::create_symlink("/nonexistent", o.LinkPath);
        CSimulatedModule module(o);
        ASSERT_TRUE(module.Start()) << module.LastError();
        // With a link configured, clients are given the link's path; the device behind it is
        // available from DevicePath.
        EXPECT_EQ(module.PortName(), o.LinkPath);
        EXPECT_EQ(fs::read_symlink(o.LinkPath).string(), module.DevicePath());

        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(SerialPortAnnounceFolder())) {
            files.push_back(e.path());
        }
        // The runtime folder was just created for this test, so the only entry must be this
        // module's.
        ASSERT_EQ(files.size(), 1u);
        std::ifstream in(files[0]);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, o.LinkPath);

        // The second pass opens the port after the first client has closed it: a client that
        // leaves must not end the module. Each pass leaves configuration mode, so the next starts
        // from the same state.
        for (int open = 0; open < 2; ++open) {
            CPtyClient client(o.LinkPath);
            ASSERT_TRUE(client.IsOpen());
            const AckFrame a = client.Exchange(kEnableConfig, kEnable);
            EXPECT_EQ(a.Word, 0x01FF) << "open " << open;
            EXPECT_EQ(client.Exchange(kEndConfig).Word, 0x01FE);
        }
        module.Stop();
        // Stop has to remove both the link and the announcement.
        EXPECT_FALSE(fs::exists(fs::symlink_status(o.LinkPath)));
        EXPECT_TRUE(fs::is_empty(SerialPortAnnounceFolder()));
    }
    {
        // A real file in the link's place is never clobbered.
        std::ofstream(o.LinkPath) << "keep";
        CSimulatedModule module(o);
        // Start must fail here instead of replacing the file, and the error has to name the path
        // in question.
        EXPECT_FALSE(module.Start());
        EXPECT_NE(module.LastError().find("radar0"), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(o.LinkPath));
    }
    // A variable that was unset before is removed, not set to empty, since programs may tell the
    // two apart.
    if (oldRuntime) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    fs::remove_all(dir);
}

TEST(SimulatedModule, RejectsImpossibleOptions) {
    struct Case {
        const char* Name;
        SimOptions Options;
    };
    std::vector<Case> cases(4);
    cases[0] = {"no gates", {}};
    cases[0].Options.GateCount = 0;
    // One more than the 24 gates of the protocol.
    cases[1] = {"25 gates", {}};
    cases[1].Options.GateCount = 25;
    cases[2] = {"negative rate", {}};
    cases[2].Options.ReportRateHz = -1;
    cases[3] = {"garble above 1", {}};
    cases[3].Options.GarbleRate = 1.5;
    for (const Case& c : cases) {
        // Construction accepts any options; the check happens in Start, which leaves a reason in
        // LastError.
        CSimulatedModule module(c.Options);
        EXPECT_FALSE(module.Start()) << c.Name;
        EXPECT_FALSE(module.LastError().empty()) << c.Name;
        EXPECT_FALSE(module.IsAlive()) << c.Name;
    }
}

TEST(SimulatedModule, KeepsOnlyAWindowOfWhatItHandled) {
    SimOptions o;
    o.ReportRateHz = 0;  // as fast as the line takes
    o.KeepReportBytes = 4096;
    o.KeepCommands = 3;
    Rig rig(o);
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    ASSERT_EQ(rig.Status(kEnableConfig, kEnable), 0);
    ASSERT_EQ(rig.Status(0x0062), 0);
    ASSERT_EQ(rig.Status(0x0063), 0);
    const AckFrame end = rig.Client.Exchange(kEndConfig);
    ASSERT_EQ(end.Word, 0x01FE);
    const auto commands = rig.Module.ReceivedCommands();
    ASSERT_EQ(commands.size(), 3u);
    // Four commands were sent and three are kept, so the first, 0x00FF, has dropped out and the
    // order of the rest is unchanged.
    EXPECT_EQ(commands.front().Word, 0x0062);
    EXPECT_EQ(commands.back().Word, kEndConfig);

    // Well past the window, while the line is read and the module keeps sending.
    ASSERT_TRUE(rig.Client.ReadUntil([&](const Bytes& r) { return r.size() > end.End + 65536; }));
    // Receives the number of bytes that have already left the window, which is also the window's
    // position in the report stream.
    uint64_t dropped = 0;
    const Bytes sent = rig.Module.SentReportBytes(&dropped);
    ASSERT_EQ(sent.size(), 4096u);
    ASSERT_GT(dropped, 0u);
    // The window is exactly the stream's bytes at its place.
    ASSERT_TRUE(rig.Client.ReadUntil(
        [&](const Bytes& r) { return r.size() >= end.End + dropped + sent.size(); }));
    // With 70000 bytes dropped, for example, the window starts 70000 bytes after end.End.
    const auto from = rig.Client.Received.begin() + static_cast<long>(end.End + dropped);
    EXPECT_EQ(Bytes(from, from + static_cast<long>(sent.size())), sent);
}

TEST(SimulatedModule, APeerThatFloodsAndNeverReadsLosesAnswersNotTheModule) {
    Rig rig;
    ASSERT_TRUE(rig.Up()) << rig.Module.LastError();
    ASSERT_EQ(rig.Status(kEnableConfig, kEnable), 0);
    const size_t before = rig.Module.ReceivedCommands().size();
    // Far more answers than the line holds, none of them read while the module takes the commands.
    constexpr size_t kFlood = 20000;
    Bytes flood;
    for (size_t i = 0; i < kFlood; ++i) {
        const Bytes f = CommandFrame(kEnableConfig, kEnable);
        flood.insert(flood.end(), f.begin(), f.end());
    }
    // Leaves out the ack of the first enable, so only answers to the flood are counted.
    const size_t from = rig.Client.Received.size();
    ASSERT_TRUE(rig.Client.Write(flood));
    // Waits at most 500 * 20 ms = 10 s and does not read in between, so the answers pile up on the
    // line.
    for (int i = 0; i < 500 && rig.Module.ReceivedCommands().size() < before + kFlood; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // All commands were taken in although their answers had nowhere to go. This relies on the
    // default KeepCommands holding at least 20001 entries.
    ASSERT_EQ(rig.Module.ReceivedCommands().size(), before + kFlood);
    rig.Client.Drain(500);
    // Answers that found no room are lost, not stored for later, so fewer than half arrive even
    // after the client starts to read.
    EXPECT_LT(FindAcks(rig.Client.Received, from).size(), kFlood / 2);
    // And it answers as before.
    ASSERT_TRUE(rig.Client.Send(kEndConfig));
    // Checks the last ack, because leftover answers to the flood may still come before it.
    EXPECT_TRUE(rig.Client.ReadUntil([&](const Bytes& r) {
        const auto acks = FindAcks(r, from);
        return !acks.empty() && acks.back().Word == 0x01FE;
    }));
}
