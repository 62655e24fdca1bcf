// SPDX-License-Identifier: MIT
// The command sequences and the stress cycle through the real device library against the
// simulated module on a pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "config/RadarParameterCommands.h"
#include "config/StressTest.h"
#include "platform/common/BaseString.h"
#include "platform/common/DbgOutput.h"
#include "platform/device/RadarModule.h"
#include "sim/SimulatedModule.h"

namespace {

using radar_protocol::RadarParam;

// The device library sends these two words itself around a group of commands. They are named here
// so that the tests can expect the bracket as it crosses the line.
constexpr uint16_t CmdEnableConfig = 0x00FF;
constexpr uint16_t CmdEndConfig = 0x00FE;

// One received command: its word and its (word, value) pairs when it is a parameter command.
struct Sent {
    uint16_t Word;
    // Stays empty when the command's value is shorter than one six-byte pair.
    std::vector<std::pair<uint16_t, uint32_t>> Pairs;
};

// Splits each command value into little-endian pairs of a two-byte word and a four-byte value: 00
// 00 14 00 00 00 becomes (0x0000, 20). The command word is not looked at, so the pairs only mean
// something for commands that carry parameters.
std::vector<Sent> Decode(const std::vector<SimCommand>& commands) {
    std::vector<Sent> out;
    for (const SimCommand& c : commands) {
        Sent s{c.Word, {}};
        // The bound asks for six whole bytes, so a shorter rest at the end is left out and not
        // read past.
        for (size_t i = 0; i + 6 <= c.Value.size(); i += 6) {
            const uint8_t* p = c.Value.data() + i;
            // The top byte is widened to unsigned before the shift; as a plain int, a value of
            // 0x80 or more shifted by 24 would reach the sign bit.
            s.Pairs.emplace_back(static_cast<uint16_t>(p[0] | (p[1] << 8)),
                                 static_cast<uint32_t>(p[2] | (p[3] << 8) | (p[4] << 16) |
                                                       (static_cast<uint32_t>(p[5]) << 24)));
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Builds the pairs expected for both kinds of write command, which number their values 0, 1 and 2.
// For the scalars these are farthest moving gate, farthest motionless gate and delay; for a
// sensitivity command they are gate, moving and motionless.
std::vector<std::pair<uint16_t, uint32_t>> Triple(uint32_t a, uint32_t b, uint32_t c) {
    return {{0x0000, a}, {0x0001, b}, {0x0002, c}};
}

std::vector<uint16_t> Words(const std::vector<Sent>& sent) {
    std::vector<uint16_t> words;
    for (const Sent& s : sent) {
        words.push_back(s.Word);
    }
    return words;
}

// The lines the stress cycle writes, in order; other debug output is left out.
class CLineCapture {
public:
    // Take compares whole lines, so anything put in front of them, such as a time, would keep them
    // from matching; the time type is therefore set before the callback is added.
    CLineCapture() {
        DbgOutputSetTimeType(0);
        DbgOutputAddCallback(&CLineCapture::Take, this);
    }
    // The callback was given this object's address, so it has to be removed before the object goes
    // away. The removal names only the function and not the object, so keep one capture alive at a
    // time.
    ~CLineCapture() { DbgOutputDelCallback(&CLineCapture::Take); }
    // A copy would not be registered itself, but its destructor would take away the callback of
    // the object it was copied from.
    CLineCapture(const CLineCapture&) = delete;
    CLineCapture& operator=(const CLineCapture&) = delete;

    // Debug lines and the reader's calls both end up here, so the single list under the lock shows
    // the order between them. A stop that came after the first write would appear in the wrong
    // place.
    void Mark(const std::string& event) {
        std::lock_guard lock(M);
        Lines.push_back(event);
    }
    // Returns a copy made under the lock, so the caller can compare it while further lines arrive.
    std::vector<std::string> Get() {
        std::lock_guard lock(M);
        return Lines;
    }

private:
    // The callback is a plain function, so the object comes in through the user pointer. The text
    // is built from the given length and does not depend on a closing zero.
    static int Take(void* user, int, const char* line, int length) {
        // Only lines equal to one of these, line ending included, are kept. A step line added to
        // the cycle stays unseen by the tests until it is listed here as well.
        static const char* const Known[] = {
            "Stress Test Once ... \r\n", "WriteConfig ...\r\n",     "WriteConfig Failed\r\n",
            "WriteSensing ...\r\n",      "WriteSensing Failed\r\n", "ReadConfig ...\r\n",
            "ReadConfig Failed\r\n",     "MCUReset ...\r\n",
        };
        const std::string text(line, static_cast<size_t>(length));
        if (std::find(std::begin(Known), std::end(Known), text) != std::end(Known)) {
            static_cast<CLineCapture*>(user)->Mark(text);
        }
        return length;
    }

    std::mutex M;
    std::vector<std::string> Lines;
};

// Stands in for the session's reader; each call lands in the line log so that its
// place among the cycle's lines is checked too.
class CRecordingReader final : public IStressReaderControl {
public:
    // Keeps a reference, so the log must outlive the reader; the tests declare the log first.
    explicit CRecordingReader(CLineCapture& log) : Log(log) {}
    void StopReader() override { Log.Mark("<stop reader>"); }
    void RestartReader() override { Log.Mark("<restart reader>"); }

private:
    CLineCapture& Log;
};

// Holds one simulated module and one device opened on it. A test may go through Connect and
// Disconnect several times, once for each case of a table, and TearDown closes whatever is still
// open.
class ConfigEndToEnd : public ::testing::Test {
protected:
    // A failed ASSERT in here returns from Connect only and not from the calling test. The test is
    // marked as failed but goes on, possibly without an open device.
    void Connect(SimOptions options) {
        Sim = std::make_unique<CSimulatedModule>(std::move(options));
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        Device = std::make_unique<CRadarModule>();
        ASSERT_TRUE(Device->Open(Sim->PortName(), RadarOpenOptions{})) << Device->LastError();
        // Taken after Open, whose own probe commands are already in the list by then;
        // SentSinceConnect skips that many.
        Before = Sim->ReceivedCommands().size();
    }

    void Disconnect() {
        // The device goes first, while the far end of its line still exists. The check on Sim lets
        // TearDown call this again after a test has already disconnected.
        Device.reset();
        if (Sim) {
            Sim->Stop();
            Sim.reset();
        }
    }

    void TearDown() override { Disconnect(); }

    // Commands received since the connection was made (the open's probe left out).
    std::vector<Sent> SentSinceConnect() const {
        // Before is limited to the size of the list, so the start of the range cannot lie beyond
        // its end.
        const std::vector<SimCommand> all = Sim->ReceivedCommands();
        return Decode(
            {all.begin() + static_cast<std::ptrdiff_t>(std::min(Before, all.size())), all.end()});
    }

    // Members are destroyed in reverse order, so with Sim declared before Device the device is
    // closed first here too.
    std::unique_ptr<CSimulatedModule> Sim;
    std::unique_ptr<CRadarModule> Device;
    size_t Before = 0;
};

// Checks that the commands form exactly one bracket around the given words.
void ExpectOneBracket(const std::vector<Sent>& sent, std::vector<uint16_t> inner) {
    // The list is the function's own copy and is completed with the enable and end words. The
    // whole sequences are compared, so a second bracket or an extra command fails as well as a
    // missing one.
    inner.insert(inner.begin(), CmdEnableConfig);
    inner.push_back(CmdEndConfig);
    EXPECT_EQ(Words(sent), inner);
}

}  // namespace

TEST_F(ConfigEndToEnd, ReadReplacesTheSetUnderBothProtocolVersions) {
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        SimOptions options;
        options.GateCount = 9;
        options.ProtocolVersion = version;
        Connect(options);

        RadarParameterSet set;
        // A value the module does not hold: the 5 expected after the read shows that the field was
        // overwritten and not just left alone.
        set.NoOneDelay = 99;
        ASSERT_EQ(ReadRadarParameters(*Device, set), 0);
        EXPECT_EQ(set.GateCount, 9);
        EXPECT_EQ(set.FarthestMovingGate, 8);
        EXPECT_EQ(set.FarthestMotionlessGate, 8);
        EXPECT_EQ(set.NoOneDelay, 5);
        EXPECT_EQ(set.MovingSensitivity, std::vector<uint16_t>(9, 50));
        EXPECT_EQ(set.MotionlessSensitivity, std::vector<uint16_t>(9, 40));
        ExpectOneBracket(SentSinceConnect(), {RADAR_CMD_READ_PARAMETERS});

        // The next protocol version needs a new module, and Connect replaces Sim before Device, so
        // the old pair is taken down here in the right order.
        Disconnect();
    }
}

TEST_F(ConfigEndToEnd, RefusedReadPassesTheStatusAndKeepsTheSet) {
    SimOptions options;
    options.RefuseCommands = {RADAR_CMD_READ_PARAMETERS};
    Connect(options);

    RadarParameterSet set;
    set.GateCount = 3;
    set.NoOneDelay = 42;
    // The result is the module's own status, 1 for a refusal, and not a general error code.
    EXPECT_EQ(ReadRadarParameters(*Device, set), 1);
    EXPECT_EQ(set.GateCount, 3);
    EXPECT_EQ(set.NoOneDelay, 42);
    // A new set has 24 entries for each kind, and a successful read of nine gates would have cut
    // them to 9. The size therefore shows that the arrays were not touched either.
    EXPECT_EQ(set.MovingSensitivity.size(), 24u);
    // Command mode is left after the failure too.
    ExpectOneBracket(SentSinceConnect(), {RADAR_CMD_READ_PARAMETERS});
    EXPECT_FALSE(Sim->InConfigMode());
}

TEST_F(ConfigEndToEnd, WriteOf24GatesIs25CommandsInOneBracket) {
    SimOptions options;
    options.GateCount = 24;
    Connect(options);
    RadarParameterSet set;
    // The two values run in opposite directions, so a mix-up of the two kinds or of neighbouring
    // gates shows: gate 23 gets 23 for moving and 100 - 23 = 77 for motionless.
    for (int i = 0; i < 24; ++i) {
        set.MovingSensitivity[i] = static_cast<uint16_t>(i);
        set.MotionlessSensitivity[i] = static_cast<uint16_t>(100 - i);
    }
    // The fields come from text as a user would type it; the blanks around 21 must not matter, and
    // 0 is a valid delay.
    const RadarScalarFields fields{ScalarFieldFromText("20"), ScalarFieldFromText(" 21 "),
                                   ScalarFieldFromText("0")};
    const RadarParameterSet before = set;

    const RadarWriteResult result = WriteRadarParameters(*Device, fields, set);
    EXPECT_TRUE(result);
    EXPECT_TRUE(result.ScalarsWritten);
    EXPECT_EQ(result.GatesWritten, 24);

    const std::vector<Sent> sent = SentSinceConnect();
    // One command for the scalars and one for each of 24 gates make 25; with the enable and end
    // words the module receives 27.
    std::vector<uint16_t> inner{RADAR_CMD_SET_MAX_GATE_AND_DELAY};
    inner.insert(inner.end(), 24, RADAR_CMD_SET_GATE_SENSITIVITY);
    ExpectOneBracket(sent, inner);
    ASSERT_EQ(sent.size(), 27u);
    EXPECT_EQ(sent[1].Pairs, Triple(20, 21, 0));
    // Index 0 is the enable word and index 1 the scalars, so gate g is found at 2 + g.
    for (uint32_t gate = 0; gate < 24; ++gate) {
        EXPECT_EQ(sent[2 + gate].Pairs, Triple(gate, gate, 100 - gate)) << "gate " << gate;
    }
    const SimParameterSet module = Sim->Parameters();
    EXPECT_EQ(module.FarthestMovingGate, 20);
    EXPECT_EQ(module.NoOneDelay, 0);
    EXPECT_EQ(module.MotionlessSensitivity[23], 77);
    // Writing never changes the local set.
    EXPECT_EQ(set.MovingSensitivity, before.MovingSensitivity);
    EXPECT_EQ(GetScalarFields(set), GetScalarFields(before));
}

TEST_F(ConfigEndToEnd, RefusalsEndTheWriteWhereTheyHappenAndSayWhatReachedTheModule) {
    const struct {
        const char* name;
        SimOptions options;
        // Counts the sensitivity commands that reach the module, the refused one included: a
        // refusal at gate 5 means gates 0 to 5 were sent, which makes 6.
        int gatesSent;
        eRADAR_WRITE_STEP step;
        int failedGate;
        const char* words;  // part of the description
    } cases[] = {
        {"gate 5 refused",
         [] {
             SimOptions o;
             o.RefuseGate = 5;
             return o;
         }(),
         6, eRADAR_WRITE_STEP::GateSensitivity, 5,
         "the sensitivities of gate 5 (of 9 gates) were not accepted: refused by the module "
         "(status 0x0001); the module holds the new farthest gates and no-one delay and the new "
         "sensitivities of gates 0 to 4"},
        {"farthest gates refused",
         [] {
             SimOptions o;
             o.RefuseCommands = {RADAR_CMD_SET_MAX_GATE_AND_DELAY};
             return o;
         }(),
         0, eRADAR_WRITE_STEP::FarthestGatesAndDelay, -1, "nothing reached the module"},
        {"gate 0 refused",
         [] {
             SimOptions o;
             o.RefuseGate = 0;
             return o;
         }(),
         1, eRADAR_WRITE_STEP::GateSensitivity, 0,
         "were not accepted: refused by the module (status 0x0001); the module holds the new "
         "farthest gates and no-one delay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.options);
        RadarParameterSet set;
        set.GateCount = 9;
        set.FarthestMovingGate = set.FarthestMotionlessGate = 8;
        const RadarWriteResult result = WriteRadarParameters(*Device, set);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.FailedStep, c.step);
        EXPECT_EQ(result.FailedGate, c.failedGate);
        EXPECT_EQ(result.Status, 1);
        // Sensitivities are sent only after the scalars were accepted, so a single gate command
        // already proves that the scalars were written.
        EXPECT_EQ(result.ScalarsWritten, c.gatesSent > 0);
        // The last gate command sent is the refused one and does not count as written: 6 sent
        // gives 5, 1 gives 0, and the maximum keeps 0 sent from becoming -1.
        EXPECT_EQ(result.GatesWritten, std::max(c.gatesSent - 1, 0));
        EXPECT_NE(DescribeWriteResult(result).find(c.words), std::string::npos)
            << DescribeWriteResult(result);
        std::vector<uint16_t> inner{RADAR_CMD_SET_MAX_GATE_AND_DELAY};
        inner.insert(inner.end(), static_cast<size_t>(c.gatesSent), RADAR_CMD_SET_GATE_SENSITIVITY);
        // The end word is expected after each of these refusals too; without it the module would
        // be left in command mode.
        ExpectOneBracket(SentSinceConnect(), inner);
        Disconnect();
    }
}

TEST_F(ConfigEndToEnd, ValuesTheModuleCannotHoldAreRefusedBeforeAnythingIsSent) {
    Connect(SimOptions{});  // 9 gates
    const auto nine = [] {
        RadarParameterSet set;
        set.GateCount = 9;
        return set;
    };
    const struct {
        const char* name;
        RadarScalarFields fields;
        int gate;              // a sensitivity to spoil, or -1
        uint16_t sensitivity;  // its value
        // These fields are what the refusal must report: the parameter, the offending value and
        // the upper end of its range. For nine gates the farthest gate may be at most 8.
        RadarParam param;
        int64_t value;
        int high;
    } cases[] = {
        {"farthest moving gate past the last gate",
         {9, 8, 5},
         -1,
         0,
         RadarParam::FarthestMovingGate,
         9,
         8},
        {"farthest motionless gate negative",
         {8, -1, 5},
         -1,
         0,
         RadarParam::FarthestMotionlessGate,
         -1,
         8},
        {"delay 99999", {8, 8, 99999}, -1, 0, RadarParam::NoOneDelay, 99999, 65535},
        {"delay -1", {8, 8, -1}, -1, 0, RadarParam::NoOneDelay, -1, 65535},
        {"sensitivity 256", {8, 8, 5}, 3, 256, RadarParam::MovingSensitivity, 256, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RadarParameterSet set = nine();
        if (c.gate >= 0) {
            set.MovingSensitivity[static_cast<size_t>(c.gate)] = c.sensitivity;
        }
        // The scalar fields are wider than what the module holds, so -1 and 99999 arrive here
        // unchanged and can be refused by value and not wrapped into range.
        const RadarWriteResult result = WriteRadarParameters(*Device, c.fields, set);
        EXPECT_EQ(result.FailedStep, eRADAR_WRITE_STEP::Check);
        ASSERT_TRUE(result.Refusal.has_value());
        EXPECT_EQ(result.Refusal->Param, c.param);
        // For a scalar the refusal carries gate -1, the same mark the table uses for having no
        // sensitivity to spoil.
        EXPECT_EQ(result.Refusal->Gate, c.gate);
        EXPECT_EQ(result.Refusal->Value, c.value);
        EXPECT_EQ(result.Refusal->Range.High, c.high);
        EXPECT_FALSE(result.ScalarsWritten);
    }
    // Checked after all the cases on one connection: not even the enable word was sent, so the
    // check comes before the bracket is opened.
    EXPECT_TRUE(SentSinceConnect().empty());
    // A set whose arrays are shorter than its gate count is refused, not read past its end.
    RadarParameterSet shorter = nine();
    // Entries 0 to 3 remain, so gate 4 is the first without a value and is the one the refusal
    // names.
    shorter.MotionlessSensitivity.resize(4);
    const RadarWriteResult result = WriteRadarParameters(*Device, {8, 8, 5}, shorter);
    ASSERT_TRUE(result.Refusal.has_value());
    EXPECT_EQ(result.Refusal->Gate, 4);
    EXPECT_TRUE(SentSinceConnect().empty());
}

TEST_F(ConfigEndToEnd, ResetThenWriteSendsTheDefaultsOfTheModulesGateCount) {
    Connect(SimOptions{});  // 9 gates
    RadarParameterSet set;
    ASSERT_EQ(ReadRadarParameters(*Device, set), 0);
    ASSERT_EQ(set.GateCount, 9);
    // Moves the mark past the read above, so that only the commands of the write are counted
    // below.
    Before = Sim->ReceivedCommands().size();

    // The reset changes the local set and returns the scalars to write; nothing is sent until the
    // write. For nine gates the farthest gate is 9 - 1 = 8 for both kinds.
    const RadarScalarFields fields = ResetRadarParameters(set, set.GateCount);
    EXPECT_EQ(fields, (RadarScalarFields{8, 8, 5}));
    EXPECT_TRUE(WriteRadarParameters(*Device, fields, set));

    const std::vector<Sent> sent = SentSinceConnect();
    // Enable, scalars, nine gates and end: 1 + 1 + 9 + 1 = 12.
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(sent[1].Word, RADAR_CMD_SET_MAX_GATE_AND_DELAY);
    EXPECT_EQ(sent[1].Pairs, Triple(8, 8, 5));
    for (uint32_t gate = 0; gate < 9; ++gate) {
        EXPECT_EQ(sent[2 + gate].Word, RADAR_CMD_SET_GATE_SENSITIVITY);
        // The reset gives 20 for moving and 40 for motionless at each gate. The simulated module
        // starts with 50 for moving, so the 20 can only come from the reset set.
        EXPECT_EQ(sent[2 + gate].Pairs, Triple(gate, 20, 40)) << "gate " << gate;
    }
}

TEST_F(ConfigEndToEnd, GateCountBeyondTheArraysSendsNothing) {
    Connect(SimOptions{});
    const std::vector<uint16_t> moving(4, 1);
    const std::vector<uint16_t> motionless(3, 1);
    // Four gates fit the moving array but not the motionless one with its three entries, so both
    // lengths have to be checked before sending.
    EXPECT_FALSE(WriteGateSensitivities(*Device, 4, moving, motionless));
    // Zero gates are a success with nothing to do, and no empty bracket is sent for them.
    EXPECT_TRUE(WriteGateSensitivities(*Device, 0, moving, motionless));
    EXPECT_TRUE(SentSinceConnect().empty());
}

TEST_F(ConfigEndToEnd, StressCycleLogsItsStepsInOrder) {
    const std::string once = "Stress Test Once ... \r\n";
    const std::string stop = "<stop reader>";
    const std::string restart = "<restart reader>";
    // Each case gives the expected log and the commands that go with it. The reader is stopped
    // before the first write and restarted at the end in the failing cases too, so a failed cycle
    // does not leave the session without its reader.
    const struct {
        const char* name;
        SimOptions options;
        int mcuReset;
        eSTRESS_STEP_RESULT result;
        std::vector<std::string> lines;
        std::vector<uint16_t> inner;  // after the engineering-mode command
        // Cases that leave this out run with engineering mode on; the last one sets it to 0 and
        // must send the command that turns the mode off.
        int engineering = 1;
    } cases[] = {
        {"full cycle with MCU reset",
         {},
         1,
         STRESS_STEP_DONE,
         {once, stop, "WriteConfig ...\r\n", "WriteSensing ...\r\n", "ReadConfig ...\r\n",
          "MCUReset ...\r\n", restart},
         {RADAR_CMD_SET_MAX_GATE_AND_DELAY, RADAR_CMD_SET_GATE_SENSITIVITY,
          RADAR_CMD_SET_GATE_SENSITIVITY, RADAR_CMD_READ_PARAMETERS, RADAR_CMD_MCU_RESET}},
        {"refused first write",
         [] {
             SimOptions o;
             o.RefuseCommands = {RADAR_CMD_SET_MAX_GATE_AND_DELAY};
             return o;
         }(),
         1,
         STRESS_STEP_WRITE_CONFIG_FAILED,
         {once, stop, "WriteConfig ...\r\n", "WriteConfig Failed\r\n", restart},
         {RADAR_CMD_SET_MAX_GATE_AND_DELAY}},
        {"refused gate",
         [] {
             SimOptions o;
             // The set has two gates and the module refuses the second, so two sensitivity
             // commands are sent and the read-back is left out.
             o.RefuseGate = 1;
             return o;
         }(),
         1,
         STRESS_STEP_WRITE_SENSING_FAILED,
         {once, stop, "WriteConfig ...\r\n", "WriteSensing ...\r\n", "WriteSensing Failed\r\n",
          restart},
         {RADAR_CMD_SET_MAX_GATE_AND_DELAY, RADAR_CMD_SET_GATE_SENSITIVITY,
          RADAR_CMD_SET_GATE_SENSITIVITY}},
        {"failed read-back with MCU reset enabled sends no reset",
         [] {
             SimOptions o;
             // The write succeeds and only the read-back is refused. The reset is enabled here, so
             // its absence from the expected commands shows that it depends on a good read-back.
             o.RefuseCommands = {RADAR_CMD_READ_PARAMETERS};
             return o;
         }(),
         1,
         STRESS_STEP_READ_CONFIG_FAILED,
         {once, stop, "WriteConfig ...\r\n", "WriteSensing ...\r\n", "ReadConfig ...\r\n",
          "ReadConfig Failed\r\n", restart},
         {RADAR_CMD_SET_MAX_GATE_AND_DELAY, RADAR_CMD_SET_GATE_SENSITIVITY,
          RADAR_CMD_SET_GATE_SENSITIVITY, RADAR_CMD_READ_PARAMETERS}},
        {"full cycle without MCU reset",
         {},
         0,
         STRESS_STEP_DONE,
         {once, stop, "WriteConfig ...\r\n", "WriteSensing ...\r\n", "ReadConfig ...\r\n", restart},
         {RADAR_CMD_SET_MAX_GATE_AND_DELAY, RADAR_CMD_SET_GATE_SENSITIVITY,
          RADAR_CMD_SET_GATE_SENSITIVITY, RADAR_CMD_READ_PARAMETERS}},
        {"full cycle with engineering mode off",
         {},
         0,
         STRESS_STEP_DONE,
         {once, stop, "WriteConfig ...\r\n", "WriteSensing ...\r\n", "ReadConfig ...\r\n", restart},
         {RADAR_CMD_SET_MAX_GATE_AND_DELAY, RADAR_CMD_SET_GATE_SENSITIVITY,
          RADAR_CMD_SET_GATE_SENSITIVITY, RADAR_CMD_READ_PARAMETERS},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.options);
        RadarParameterSet set;
        // Two gates keep the cycle short and give the two sensitivity commands in the expected
        // lists.
        set.GateCount = 2;
        CLineCapture log;
        CRecordingReader reader(log);
        // The values after the device are the connected flag, the engineering flag, the reset
        // flag, the scalar fields and the set to write.
        const StressTestContext context{Device.get(), 1,         c.engineering,
                                        c.mcuReset,   {7, 6, 4}, &set};

        EXPECT_EQ(RunStressTestStep(context, reader), c.result);

        EXPECT_EQ(log.Get(), c.lines);
        // A reset is expected only when it was asked for and the cycle got through all its steps.
        const bool resetSent = c.result == STRESS_STEP_DONE && c.mcuReset != 0;
        // The whole cycle runs inside one bracket, with the engineering command first and the
        // case's own commands after it.
        std::vector<uint16_t> expected{CmdEnableConfig, c.engineering != 0
                                                            ? RADAR_CMD_ENGINEERING_ON
                                                            : RADAR_CMD_ENGINEERING_OFF};
        expected.insert(expected.end(), c.inner.begin(), c.inner.end());
        expected.push_back(CmdEndConfig);
        const std::vector<Sent> sent = SentSinceConnect();
        std::vector<uint16_t> words = Words(sent);
        // A rebooting module hears nothing: the closing 0x00FE after a reset is seen only when it
        // arrived together with the reset.
        if (resetSent && !words.empty() && words.back() == RADAR_CMD_MCU_RESET) {
            words.push_back(CmdEndConfig);
        }
        EXPECT_EQ(words, expected);
        // Index 0 is the enable word and index 1 the engineering command, so the scalars come
        // third; they must be the context's 7, 6 and 4 and not values from the set.
        if (sent.size() > 2 && sent[2].Word == RADAR_CMD_SET_MAX_GATE_AND_DELAY) {
            EXPECT_EQ(sent[2].Pairs, Triple(7, 6, 4));
        }
        // The module's own restart count shows that the reset took effect, and that none happened
        // in the other cases.
        EXPECT_EQ(Sim->RestartCount(), resetSent ? 1u : 0u);
        Disconnect();
    }
}

TEST_F(ConfigEndToEnd, StressCycleWithoutConnectionDoesNothing) {
    Connect(SimOptions{});
    RadarParameterSet set;
    CLineCapture log;
    CRecordingReader reader(log);
    // The device is open but the connected flag is 0, so it is the flag that decides. The reset is
    // asked for as well, to show that a skipped cycle does not get that far.
    StressTestContext context{Device.get(), 0, 0, 1, {}, &set};
    EXPECT_EQ(RunStressTestStep(context, reader), STRESS_STEP_SKIPPED);
    // Now connected but without a parameter set, which is the second reason to skip.
    context.Connected = 1;
    context.Parameters = nullptr;
    EXPECT_EQ(RunStressTestStep(context, reader), STRESS_STEP_SKIPPED);
    // The log also holds the reader's calls, so an empty one shows that a skipped cycle does not
    // stop or restart the reader either.
    EXPECT_TRUE(log.Get().empty());
    EXPECT_TRUE(SentSinceConnect().empty());
}
