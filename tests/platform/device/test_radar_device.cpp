// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/common/BaseString.h"
#include "platform/common/PtrList.h"
#include "platform/common/SerialPortNames.h"
#include "platform/common/TimeUtil.h"
#include "platform/device/RadarDevice.h"
#include "sim/SimulatedModule.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kBaud = 256000;

// A device handle that is always destroyed.
struct Handle {
    Handle() : H(Olvek_Interface_RadarDevice_Serial_Create()) {}
    ~Handle() { Olvek_Interface_RadarDevice_Serial_Destroy(H); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // With probe 1 the open succeeds only if the module answers; with 0 the port is opened without
    // asking it. Tests use 0 for a mute module, a flooded line or delayed acks.
    int Open(const std::string& port, int probe = 1) {
        const std::wstring name = AnsiToWide(port);
        return Olvek_Interface_RadarDevice_Serial_OpenByPortName(H, name.c_str(), kBaud, 2, 1,
                                                                 probe, 150);
    }
    OLVEK_RADAR_HANDLE H;
};

// Starts a simulated module and keeps it for the length of a scope. A failed start is reported
// with EXPECT because the fatal ASSERT macros cannot be used in a constructor.
struct Module {
    explicit Module(SimOptions options = {}) : Sim(std::move(options)) {
        EXPECT_TRUE(Sim.Start()) << Sim.LastError();
    }
    CSimulatedModule Sim;
};

// The command words in the order the module received them, so that a test can compare a whole
// conversation at once.
std::vector<uint16_t> Words(const CSimulatedModule& sim) {
    std::vector<uint16_t> words;
    for (const SimCommand& c : sim.ReceivedCommands()) {
        words.push_back(c.Word);
    }
    return words;
}

// Records what the library hands a checker and answers with a chosen value.
struct Recorded {
    eRADAR_PROTOCOL_VERSION Version = RADAR_PROTOCOL_VERSION_1;
    Bytes Body;
    // Stays 0 when no ack reached the checker, which tells a time-out from an ack that was
    // refused.
    int Calls = 0;
    uint16_t Answer = 0;
};

// The context is the address of a Recorded, carried through the library as an integer. The body is
// copied so that a test can look at it after the call has returned.
uint16_t Recorder(eRADAR_PROTOCOL_VERSION version, const unsigned char* ack, int length,
                  uint64_t context) {
    auto* r = reinterpret_cast<Recorded*>(context);
    r->Version = version;
    r->Body.assign(ack, ack + length);
    ++r->Calls;
    return r->Answer;
}

// Sends a command without a value. Once an ack arrives the result is r.Answer; otherwise it is the
// library's own code, such as RADAR_ERR_TIMEOUT. Only r's address is passed, so r must stay alive
// during the call.
uint16_t Send(Handle& h, uint16_t cmd, Recorded& r, int timeoutMs = 2000) {
    return Olvek_Interface_RadarDevice_Protocol_SendCommand(
        h.H, cmd, nullptr, 0, Recorder, reinterpret_cast<uint64_t>(&r), timeoutMs);
}

// Sends three word and value pairs in one command: the word takes two bytes and the value four,
// low byte first, 18 bytes in all. Here 1 means success, whereas SendCommand gives 0 for it.
int SetGatesAndDelay(Handle& h, int moving, int motionless, int delay) {
    const uint16_t words[3] = {0x0000, 0x0001, 0x0002};
    const int32_t values[3] = {moving, motionless, delay};
    return Olvek_Interface_RadarDevice_Protocol_SetParameter(h.H, 0x0060, 3, words, values, 2000);
}

// The streaming bracket as the window runs it.
void StartStream(Handle& h, bool engineering) {
    // The mode is chosen while the module is in command mode, and reading starts before
    // StopCmdMode lets the module go on. A failing ASSERT returns from this helper only, not from
    // the test that called it.
    ASSERT_EQ(Olvek_Interface_RadarDevice_StartCmdMode(h.H, 2, 150), 1);
    ASSERT_EQ(Olvek_Interface_RadarDevice_CleanCmdBuffer(h.H, 500), 1);
    // 0x0062 turns engineering reports on and 0x0063 is sent for the plain ones. The checker
    // passes on the ack's status, so 0 means the module accepted.
    ASSERT_EQ(Olvek_Interface_RadarDevice_Protocol_SendCommand(
                  h.H, engineering ? 0x0062 : 0x0063, nullptr, 0, CheckCmdAckData_RetCode, 0, 2000),
              0);
    ASSERT_EQ(Olvek_Interface_RadarDevice_Protocol_SetABDMode(h.H), 1);
    ASSERT_EQ(Olvek_Interface_RadarDevice_Start(h.H), 1);
    ASSERT_EQ(Olvek_Interface_RadarDevice_StopCmdMode(h.H), 1);
}

}  // namespace

TEST(RadarDevice, OpenProbesTheModuleAndReadsItsVersion) {
    // The second case shows how the parts are printed. The high byte of Major is decimal, so 0x0A
    // becomes 10; the low byte is two hex digits, 0B; Minor is eight hex digits.
    struct Case {
        uint16_t Major;
        uint32_t Minor;
        const char* Text;
    };
    for (const Case& c : {Case{0x0102, 0x22062416, "V1.02.22062416"},
                          Case{0x0A0B, 0x2206241F, "V10.0B.2206241F"}}) {
        SCOPED_TRACE(c.Text);
        SimOptions options;
        options.FirmwareMajor = c.Major;
        options.FirmwareMinor = c.Minor;
        Module m(options);
        Handle h;
        ASSERT_EQ(h.Open(m.Sim.PortName()), 1)
            << Olvek_Interface_RadarDevice_Serial_GetLastError(h.H);
        EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_IsOpen(h.H), 1);
        EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_GetLastError(h.H), "");
        EXPECT_EQ(Olvek_Interface_RadarDevice_GetProtocolVersion(h.H), RADAR_PROTOCOL_VERSION_1);
        EXPECT_EQ(Olvek_Interface_RadarDevice_GetModuleBufferSize(h.H), 0x40);

        CBaseStringA text;
        ASSERT_EQ(Olvek_Interface_RadarDevice_GetVersion(h.H, text), 1);
        EXPECT_STREQ(text.GetString(), c.Text);
        // Probe, then the version in a bracket of its own; the module is left streaming.
        EXPECT_EQ(Words(m.Sim), (std::vector<uint16_t>{0x00FF, 0x00FE, 0x00FF, 0x00A0, 0x00FE}));
        EXPECT_FALSE(m.Sim.InConfigMode());
        // The received list is held in a variable because front() gives a reference into it.
        const std::vector<SimCommand> received = m.Sim.ReceivedCommands();
        EXPECT_EQ(received.front().Value, (Bytes{0x01, 0x00}));

        EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_Close(h.H), 1);
        EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_IsOpen(h.H), 0);
    }
}

// Port numbers index the system's port list, which ends with the ports simulated modules announce.
TEST(RadarDevice, OpensByPortNumber) {
    // A folder of our own, so that modules announced by parallel test runs cannot shift the list.
    const std::string folder = ::testing::TempDir() + "kestro-ports-" + std::to_string(::getpid());
    // getenv points into the environment, which setenv may change, so the old value is copied
    // before the variable is set.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    // Puts the environment back however the test ends. Had tells a variable that was unset from
    // one that was empty. It is declared before the module, so it runs after the module is gone.
    // The error_code form of remove_all reports failure without throwing from a destructor.
    struct Restore {
        std::string Value;
        bool Had;
        std::string Folder;
        ~Restore() {
            std::error_code ec;
            std::filesystem::remove_all(Folder, ec);
            if (Had) {
                ::setenv("XDG_RUNTIME_DIR", Value.c_str(), 1);
            } else {
                ::unsetenv("XDG_RUNTIME_DIR");
            }
        }
    } restore{previous, saved != nullptr, folder};

    SimOptions options;
    options.Announce = true;
    Module m(options);
    CPtrListCtrl names;
    ASSERT_NE(EnumSerialPortNameW(names), 0);
    int index = -1;
    // The list may also hold real ports of the machine, so the module's index is looked up by name
    // and not assumed.
    for (int i = 0; i < names.GetCount(); ++i) {
        if (WideToAnsi(static_cast<const wchar_t*>(names.GetAt(i))) == m.Sim.PortName()) {
            index = i;
        }
    }
    // The count is kept for the out-of-range case below, since the names are freed on the next
    // line. Freeing comes before the assertion so that a failure does not leak them.
    const int count = names.GetCount();
    FreeSerialPortNameA(names);
    ASSERT_GE(index, 0);

    Handle h;
    EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_OpenByPortNum(h.H, index, kBaud, 2, 1, 1, 150), 1)
        << Olvek_Interface_RadarDevice_Serial_GetLastError(h.H);
    EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_IsOpen(h.H), 1);
    // One index below the list and one past its end. With three ports the second is 8, which
    // leaves room for a few ports appearing after the count was taken.
    for (const int bad : {-1, count + 5}) {
        EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_OpenByPortNum(h.H, bad, kBaud, 2, 1, 1, 150),
                  0);
        EXPECT_FALSE(Olvek_Interface_RadarDevice_Serial_GetLastError(h.H).empty());
    }
}

TEST(RadarDevice, CommandBracketWithCheckers) {
    SimOptions options;
    // The module will refuse settings for gate 3 and accept those for other gates used here.
    options.RefuseGate = 3;
    Module m(options);
    Handle h;
    ASSERT_EQ(h.Open(m.Sim.PortName()), 1);

    ASSERT_EQ(Olvek_Interface_RadarDevice_StartCmdMode(h.H, 2, 150), 1);
    EXPECT_TRUE(m.Sim.InConfigMode());
    EXPECT_EQ(Olvek_Interface_RadarDevice_CleanCmdBuffer(h.H, 500), 1);

    EXPECT_EQ(SetGatesAndDelay(h, 6, 5, 12), 1);
    // The values are read from the simulated module itself, so this shows that the command took
    // effect and not just that an ack came back.
    const SimParameterSet p = m.Sim.Parameters();
    EXPECT_EQ(p.FarthestMovingGate, 6);
    EXPECT_EQ(p.FarthestMotionlessGate, 5);
    EXPECT_EQ(p.NoOneDelay, 12);
    // Each group of six bytes is one pair: word 0x0000 with value 6 goes out as 00 00 06 00 00 00.
    EXPECT_EQ(m.Sim.ReceivedCommands().back().Value,
              (Bytes{0x00, 0x00, 6, 0, 0, 0, 0x01, 0x00, 5, 0, 0, 0, 0x02, 0x00, 12, 0, 0, 0}));

    // The checker sees the whole ack body, status word first, and decides the result.
    Recorded read;
    // An odd value, so that the result can only have come from the checker and not from the ack's
    // own status of 0.
    read.Answer = 0x1234;
    EXPECT_EQ(Send(h, 0x0061, read), 0x1234);
    ASSERT_EQ(read.Calls, 1);
    EXPECT_EQ(read.Version, RADAR_PROTOCOL_VERSION_1);
    ASSERT_GE(read.Body.size(), 6u);
    // Two status bytes come first, then 0xAA and 8, then the gates 6 and 5 that were set above.
    EXPECT_EQ((Bytes{read.Body.begin(), read.Body.begin() + 6}),
              (Bytes{0x00, 0x00, 0xAA, 8, 6, 5}));
    // With no checker, the arrival of the ack is enough and the result is 0.
    EXPECT_EQ(
        Olvek_Interface_RadarDevice_Protocol_SendCommand(h.H, 0x0061, nullptr, 0, nullptr, 0, 2000),
        0);

    // Refusals come back as the module's status.
    const uint16_t words[3] = {0x0000, 0x0001, 0x0002};
    // Values pair with words by position, so the first number is the gate: 3 is the refused one,
    // and the same command for gate 2 goes through.
    const int32_t gate3[3] = {3, 20, 30};
    const int32_t gate2[3] = {2, 21, 31};
    EXPECT_EQ(Olvek_Interface_RadarDevice_Protocol_SetParameter(h.H, 0x0064, 3, words, gate3, 2000),
              0);
    EXPECT_EQ(Olvek_Interface_RadarDevice_Protocol_SetParameter(h.H, 0x0064, 3, words, gate2, 2000),
              1);
    // Index 2 is the gate and 21 the second value of gate2, so the pairs were not mixed up on the
    // way.
    EXPECT_EQ(m.Sim.Parameters().MovingSensitivity[2], 21);
    // The 1 here is a failure: SendCommand returns what the checker found, the module's non-zero
    // status, while the 1 from SetParameter above means success.
    EXPECT_EQ(Olvek_Interface_RadarDevice_Protocol_SendCommand(h.H, 0x0070, nullptr, 0,
                                                               CheckCmdAckData_RetCode, 0, 2000),
              1);

    EXPECT_EQ(Olvek_Interface_RadarDevice_StopCmdMode(h.H), 1);
    EXPECT_FALSE(m.Sim.InConfigMode());
}

// A module streaming as fast as the line takes never goes quiet: cleaning gives up after its
// wait (a hang would show as the test's time-out), and the enable ack is found among the reports.
TEST(RadarDevice, BusyLineIsCleanedWithinItsWaitAndStillAnswers) {
    SimOptions options;
    options.ReportRateHz = 0;
    Module m(options);
    Handle h;
    // Opened without a probe, so the first enable command has to find its ack on a line that is
    // already flooded.
    ASSERT_EQ(h.Open(m.Sim.PortName(), 0), 1);
    // Waits at most 500 times 10 ms, five seconds, and stops as soon as 100 frames are out. The
    // assertion after it tells a slow start from a real flood.
    for (int i = 0; i < 500 && m.Sim.FramesSent() < 100; ++i) {
        MS_Sleep(10);
    }
    ASSERT_GE(m.Sim.FramesSent(), 100u);
    // Still 1 each time, although the line never falls silent: running out of the wait does not
    // count as failure.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Olvek_Interface_RadarDevice_CleanCmdBuffer(h.H, 100), 1);
    }
    ASSERT_EQ(Olvek_Interface_RadarDevice_StartCmdMode(h.H, 2, 150), 1);
    EXPECT_TRUE(m.Sim.InConfigMode());
    EXPECT_EQ(Olvek_Interface_RadarDevice_CleanCmdBuffer(h.H, 500), 1);
    Recorded firmware;
    EXPECT_EQ(Send(h, 0x00A0, firmware), 0);
    // Two status bytes and eight bytes of firmware data. A report mistaken for the ack would not
    // have this length.
    EXPECT_EQ(firmware.Body.size(), 10u);
    EXPECT_EQ(Olvek_Interface_RadarDevice_StopCmdMode(h.H), 1);
}

TEST(RadarDevice, MuteModuleTimesOut) {
    SimOptions options;
    options.Mute = true;
    Module m(options);
    Handle h;
    // A probe without an answer must leave the port closed, and the error text must name the port
    // that was tried.
    EXPECT_EQ(h.Open(m.Sim.PortName()), 0);
    EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_IsOpen(h.H), 0);
    EXPECT_NE(Olvek_Interface_RadarDevice_Serial_GetLastError(h.H).find(m.Sim.PortName()),
              std::string::npos);

    // Without the probe the same port opens, so the time-outs of single commands can be tested on
    // it.
    ASSERT_EQ(h.Open(m.Sim.PortName(), 0), 1);
    Recorded r;
    EXPECT_EQ(Send(h, 0x0061, r, 200), RADAR_ERR_TIMEOUT);
    EXPECT_EQ(r.Calls, 0);
    EXPECT_EQ(Olvek_Interface_RadarDevice_StartCmdMode(h.H, 2, 100), 0);
    // Filled beforehand so that the length check shows a failed call empties the text instead of
    // leaving the old one.
    CBaseStringA text("stale");
    EXPECT_EQ(Olvek_Interface_RadarDevice_GetVersion(h.H, text), 0);
    EXPECT_EQ(text.GetLength(), 0);
}

TEST(RadarDevice, ProtocolVersionZeroAcksCarryNoStatus) {
    SimOptions options;
    options.ProtocolVersion = 0;
    Module m(options);
    Handle h;
    ASSERT_EQ(h.Open(m.Sim.PortName()), 1);
    EXPECT_EQ(Olvek_Interface_RadarDevice_GetProtocolVersion(h.H), RADAR_PROTOCOL_VERSION_0);
    EXPECT_EQ(Olvek_Interface_RadarDevice_GetModuleBufferSize(h.H), 0x40);

    CBaseStringA text;
    ASSERT_EQ(Olvek_Interface_RadarDevice_GetVersion(h.H, text), 1);
    // The same text as with version 1, though the ack has no status in front: the library has to
    // find the firmware fields by protocol version.
    EXPECT_STREQ(text.GetString(), "V1.02.22062416");

    ASSERT_EQ(Olvek_Interface_RadarDevice_StartCmdMode(h.H, 2, 150), 1);
    EXPECT_EQ(SetGatesAndDelay(h, 4, 3, 9), 1);
    EXPECT_EQ(m.Sim.Parameters().FarthestMovingGate, 4);
    Recorded read;
    EXPECT_EQ(Send(h, 0x0061, read), 0);
    EXPECT_EQ(read.Version, RADAR_PROTOCOL_VERSION_0);
    ASSERT_GE(read.Body.size(), 4u);
    // The body starts at 0xAA. In version 1 the same fields come two bytes later, behind the
    // status, so the gates are at index 2 and 3 here and at 4 and 5 there.
    EXPECT_EQ((Bytes{read.Body.begin(), read.Body.begin() + 4}), (Bytes{0xAA, 8, 4, 3}));
    EXPECT_EQ(Olvek_Interface_RadarDevice_StopCmdMode(h.H), 1);
}

// An enable ack of the wrong length is no answer; a false header before an ack, whatever length
// it claims, must not hide the ack behind it.
TEST(RadarDevice, MalformedEnableAcksAreRefusedAndFalseHeadersPassedOver) {
    const Bytes falseHeader = {0xFD, 0xFC, 0xFB, 0xFA};
    // enableExtra is added to the ack of 0x00FF, beforeAck is put on the line ahead of an ack, and
    // opens is the result expected from the open.
    const struct {
        const char* name;
        int version;
        Bytes enableExtra;
        Bytes beforeAck;
        int opens;
    } cases[] = {
        {"version 0, one byte too many", 0, {0x00}, {}, 0},
        {"false header of a length that could still come",
         1,
         {},
         [&] {
             // The bytes this header promises never come. A reader that waited for them would
             // swallow the real ack or time out.
             Bytes b = falseHeader;
             b.insert(b.end(), {0x00, 0x02});
             return b;
         }(),
         1},
        {"false header of a length beyond any ack",
         1,
         {},
         [&] {
             // 0xFF 0xFF claims 65535 bytes, too many for an ack, so the header can be dismissed
             // by its length alone.
             Bytes b = falseHeader;
             b.insert(b.end(), {0xFF, 0xFF});
             return b;
         }(),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.ProtocolVersion = c.version;
        // Indexing AckExtraBytes creates an entry, so it is touched only when there is something
        // to add.
        if (!c.enableExtra.empty()) {
            options.AckExtraBytes[0x00FF] = c.enableExtra;
        }
        options.BeforeAck = c.beforeAck;
        Module m(options);
        Handle h;
        ASSERT_EQ(h.Open(m.Sim.PortName()), c.opens);
        // A second exchange has to work as well, not just the probe made by the open.
        if (c.opens == 1) {
            CBaseStringA text;
            EXPECT_EQ(Olvek_Interface_RadarDevice_GetVersion(h.H, text), 1);
            EXPECT_STREQ(text.GetString(), "V1.02.22062416");
        }
    }
}

TEST(RadarDevice, ReadDataPassesTheStreamThroughByteForByte) {
    SimOptions options;
    options.ReportRateHz = 200;
    options.GarbleRate = 0.02;  // no framing in the library: damaged frames pass unchanged
    Module m(options);
    Handle h;
    ASSERT_EQ(h.Open(m.Sim.PortName()), 1);
    StartStream(h, true);
    EXPECT_TRUE(m.Sim.EngineeringMode());

    const int chunk = Olvek_Interface_RadarDevice_Protocol_GetWriteBufferMaxSize(h.H);
    ASSERT_GT(chunk, 0);
    std::vector<unsigned char> buffer(static_cast<size_t>(chunk));
    Bytes received;
    // A read may return fewer bytes than the chunk, so only the n bytes it reports are kept. A
    // time-out or error fails the test instead of looping.
    while (received.size() < 8000) {
        const int n = Olvek_Interface_RadarDevice_ReadData(h.H, buffer.data(), chunk, 2000, 0);
        ASSERT_GT(n, 0);
        received.insert(received.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(Olvek_Interface_RadarDevice_Stop(h.H), 1);
    // Taken after Stop. The module may have sent more than was read, so what was received only has
    // to match the beginning of what was sent.
    const Bytes sent = m.Sim.SentReportBytes();
    ASSERT_GE(sent.size(), received.size());
    EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.begin()));
    // Once stopped, a read gives -1, the same as before Start.
    EXPECT_EQ(Olvek_Interface_RadarDevice_ReadData(h.H, buffer.data(), chunk, 50, 0), -1);
}

TEST(RadarDevice, VanishedPortFailsCleanlyAndANewModuleOpens) {
    // Declared outside the inner scope so that the handle outlives the vanished module and can be
    // used again for the next one.
    Handle h;
    {
        Module m;
        ASSERT_EQ(h.Open(m.Sim.PortName()), 1);
        StartStream(h, false);
        unsigned char buffer[256];
        ASSERT_GT(Olvek_Interface_RadarDevice_ReadData(h.H, buffer, sizeof buffer, 2000, 0), 0);
        m.Sim.Vanish();

        // n starts at 1 to enter the loop. Bytes that arrived before the port vanished may still
        // be delivered, so the -1 can come after some good reads. The limit of 1000 makes a port
        // that never reports its loss fail the test instead of hanging it.
        int n = 1;
        int reads = 0;
        while (n > 0 && reads < 1000) {
            n = Olvek_Interface_RadarDevice_ReadData(h.H, buffer, sizeof buffer, 2000, 0);
            ++reads;
        }
        EXPECT_EQ(n, -1);
        // A reader loop on the dead port waits out each time-out instead of spinning.
        for (int i = 0; i < 2; ++i) {
            const uint64_t before = MS_GetTime();
            EXPECT_EQ(Olvek_Interface_RadarDevice_ReadData(h.H, buffer, sizeof buffer, 150, 0), -1);
            EXPECT_GE(MS_GetTime() - before, 150u);
        }
        // Nobody has called Close: the handle itself must notice that the port is gone.
        EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_IsOpen(h.H), 0);
        Recorded r;
        // The loss has a code of its own, so a caller can tell it from a module that is slow to
        // answer.
        EXPECT_EQ(Send(h, 0x0061, r), RADAR_ERR_PORT_GONE);
        EXPECT_EQ(Olvek_Interface_RadarDevice_StartCmdMode(h.H, 2, 150), 0);
        EXPECT_EQ(
            Olvek_Interface_RadarDevice_Protocol_SendCommand_NoCheckAck(h.H, 0x0065, nullptr, 0),
            0);
    }
    // No Close comes in between, so opening must clear away what is left of the dead port.
    Module next;
    ASSERT_EQ(h.Open(next.Sim.PortName()), 1)
        << Olvek_Interface_RadarDevice_Serial_GetLastError(h.H);
    CBaseStringA text;
    EXPECT_EQ(Olvek_Interface_RadarDevice_GetVersion(h.H, text), 1);
    EXPECT_STREQ(text.GetString(), "V1.02.22062416");
}

TEST(RadarDevice, TakesOnlyTheAckOfItsOwnCommandAndNeverAStaleOne) {
    SimOptions options;
    // Longer than the 5 ms wait used below, so that read is bound to time out, and well within the
    // 500 ms given to StartCmdMode.
    options.AckDelayMs = 60;
    Module m(options);
    Handle h;
    ASSERT_EQ(h.Open(m.Sim.PortName(), 0), 1);
    ASSERT_EQ(Olvek_Interface_RadarDevice_StartCmdMode(h.H, 2, 500), 1);

    // The read-parameters ack arrives first, while the firmware command waits for its own.
    ASSERT_EQ(Olvek_Interface_RadarDevice_Protocol_SendCommand_NoCheckAck(h.H, 0x0061, nullptr, 0),
              1);
    Recorded firmware;
    EXPECT_EQ(Send(h, 0x00A0, firmware), 0);
    // After the status and two more bytes, 02 01 is 0x0102 and 16 24 06 22 is 0x22062416, both low
    // byte first: the numbers behind V1.02.22062416.
    EXPECT_EQ(firmware.Body, (Bytes{0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x16, 0x24, 0x06, 0x22}));

    // A read that timed out leaves its late ack on the line; after the parameters change, a new
    // read must report the new values, not that old answer.
    Recorded early;
    EXPECT_EQ(Send(h, 0x0061, early, 5), RADAR_ERR_TIMEOUT);
    // Far longer than the 60 ms delay, so the late ack is waiting on the line before the next
    // command goes out.
    MS_Sleep(300);
    // The same three pairs that SetGatesAndDelay builds, here for 3, 2 and 7. They are sent
    // without waiting for an ack, since a wait would read the line and could take away the stale
    // answer this test needs.
    const unsigned char gates[18] = {0x00, 0x00, 3, 0,    0,    0, 0x01, 0x00, 2,
                                     0,    0,    0, 0x02, 0x00, 7, 0,    0,    0};
    ASSERT_EQ(Olvek_Interface_RadarDevice_Protocol_SendCommand_NoCheckAck(h.H, 0x0060, gates,
                                                                          sizeof gates),
              1);
    // No ack is awaited, so the module's own state shows when the change has arrived; it gets up
    // to two seconds.
    for (int i = 0; i < 200 && m.Sim.Parameters().FarthestMovingGate != 3; ++i) {
        MS_Sleep(10);
    }
    ASSERT_EQ(m.Sim.Parameters().FarthestMovingGate, 3);
    Recorded read;
    EXPECT_EQ(Send(h, 0x0061, read), 0);
    ASSERT_GE(read.Body.size(), 6u);
    // Bytes 4 and 5 are the two gates, behind the status, 0xAA and 8. The stale ack would still
    // carry the values from before the change.
    EXPECT_EQ(read.Body[4], 3);
    EXPECT_EQ(read.Body[5], 2);
    EXPECT_EQ(Olvek_Interface_RadarDevice_StopCmdMode(h.H), 1);
}

// Close and Destroy from another thread end a read that would otherwise wait for an hour (a
// missed wake-up shows as the test's time-out).
TEST(RadarDevice, CloseAndDestroyWakeAWaitingRead) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "close");
        SimOptions options;
        // One report a second leaves the reader waiting nearly all the time, which is the state to
        // be interrupted.
        options.ReportRateHz = 1;
        Module m(options);
        // A raw handle instead of Handle, because one of the cases destroys it by hand and Handle
        // would destroy it a second time.
        OLVEK_RADAR_HANDLE h = Olvek_Interface_RadarDevice_Serial_Create();
        const std::wstring name = AnsiToWide(m.Sim.PortName());
        ASSERT_EQ(
            Olvek_Interface_RadarDevice_Serial_OpenByPortName(h, name.c_str(), kBaud, 2, 1, 1, 150),
            1);
        ASSERT_EQ(Olvek_Interface_RadarDevice_Start(h), 1);
        auto reader = std::async(std::launch::async, [h] {
            unsigned char buffer[64];
            int n = 1;
            // Reports may still arrive, so the thread goes on reading until a call returns no
            // data; only the last result counts.
            while (n > 0) {
                n = Olvek_Interface_RadarDevice_ReadData(h, buffer, sizeof buffer, 3600 * 1000, 0);
            }
            return n;
        });
        // Gives the reader time to get into its wait before the handle is closed under it.
        MS_Sleep(100);
        if (destroy) {
            Olvek_Interface_RadarDevice_Serial_Destroy(h);
        } else {
            Olvek_Interface_RadarDevice_Serial_Close(h);
        }
        EXPECT_EQ(reader.get(), -1);
        // Close keeps the handle alive, so it still has to be destroyed, and only after get() has
        // shown that the reader is finished with it.
        if (!destroy) {
            Olvek_Interface_RadarDevice_Serial_Destroy(h);
        }
    }
}

TEST(RadarDevice, BadHandlesAndArgumentsAreRefused) {
    int dummy = 0;
    // A null handle and a pointer to something that is no handle. Both must be turned down by
    // every call in the loop, and Destroy must simply return.
    for (OLVEK_RADAR_HANDLE bad : {static_cast<void*>(nullptr), static_cast<void*>(&dummy)}) {
        const std::wstring name = L"/dev/null";
        EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_OpenByPortName(bad, name.c_str(), kBaud, 2, 1,
                                                                    1, 150),
                  0);
        EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_IsOpen(bad), 0);
        EXPECT_EQ(Olvek_Interface_RadarDevice_Protocol_SendCommand(bad, 0x0061, nullptr, 0, nullptr,
                                                                   0, 10),
                  RADAR_ERR_BAD_ARGUMENT);
        unsigned char buffer[8];
        EXPECT_EQ(Olvek_Interface_RadarDevice_ReadData(bad, buffer, sizeof buffer, 10, 0), -1);
        Olvek_Interface_RadarDevice_Serial_Destroy(bad);
    }

    Handle h;
    // Unique per process: a parallel run would otherwise hold the same lock file.
    const std::string missingPath = "/dev/kestro-no-such-port-" + std::to_string(::getpid());
    const std::wstring missing = AnsiToWide(missingPath);
    EXPECT_EQ(Olvek_Interface_RadarDevice_Serial_OpenByPortName(h.H, missing.c_str(), kBaud, 2, 1,
                                                                1, 150),
              0);
    // The text has to name both the port and the system's reason, since a user sees nothing else
    // of the failure.
    const std::string why = Olvek_Interface_RadarDevice_Serial_GetLastError(h.H);
    EXPECT_NE(why.find(missingPath), std::string::npos) << why;
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;

    Module m;
    const std::wstring port = AnsiToWide(m.Sim.PortName());
    // Only the 3 differs from the calls that succeed, where a 1 stands, so the refusal is due to
    // that argument and not to the port.
    EXPECT_EQ(
        Olvek_Interface_RadarDevice_Serial_OpenByPortName(h.H, port.c_str(), kBaud, 2, 3, 1, 150),
        0);
    // The refused attempt must not leave the port taken: the same handle opens it with good
    // arguments.
    EXPECT_EQ(h.Open(m.Sim.PortName(), 0), 1);
    // A length of 4 with no data behind it, and below it a count of 2 with no arrays. Both are
    // refused as bad arguments and not as time-outs.
    EXPECT_EQ(
        Olvek_Interface_RadarDevice_Protocol_SendCommand(h.H, 0x0060, nullptr, 4, nullptr, 0, 10),
        RADAR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(
        Olvek_Interface_RadarDevice_Protocol_SetParameter(h.H, 0x0060, 2, nullptr, nullptr, 10), 0);
    unsigned char buffer[8];
    EXPECT_EQ(Olvek_Interface_RadarDevice_ReadData(h.H, buffer, 0, 10, 0), -1);
    // Without Start there is no stream to read.
    EXPECT_EQ(Olvek_Interface_RadarDevice_ReadData(h.H, buffer, sizeof buffer, 10, 0), -1);
}
