// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/TimingCompanion.h"
#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/ReferenceDecoder.h"
#include "support/ReportFrames.h"

namespace fs = std::filesystem;
using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteFile;

namespace {

// Runs the built kestro-cli as a child process and judges it from outside, by exit code, standard
// output, standard error and the signal that ended it. Decoded reports are held against a second
// decoder from the test support, and the device commands talk to a `simulate` child over the port
// it prints. Success is exit 0, a failure while running is 1, and a refused command line or
// parameter file is 2. Recordings are built from frames in a temporary folder or recorded from the
// simulator, then decoded or played again. A simulator keeps its parameters from one command to
// the next, so the steps within a device test depend on their order.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(CliDecode, AgreesWithAnIndependentDecoderOnDamagedStreams) {
    TempDir dir;
    for (uint32_t seed : {1u, 2u, 3u}) {
        const auto stream = testframes::MixedStream(seed, 20000);
        const fs::path file = dir.Path / ("s" + std::to_string(seed) + ".dat");
        WriteFile(file, stream);
        const auto expected = reference::Decode(stream);
        const auto r =
            testproc::Run({KESTRO_CLI, "decode", file.string(), "--format", "jsonl", "--stats"});
        // Damage in the stream is not a failure of the command: decode still ends with 0 and
        // accounts for the damage in its statistics.
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const auto lines = Lines(r.Out);
        // The count is checked before the loop so that expected.Reports[i] stays in range. Both
        // checks are ASSERTs because after one missing or extra report the later indices would
        // compare unrelated reports.
        ASSERT_EQ(lines.size(), expected.Reports.size()) << "seed " << seed;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i], reference::Json(expected.Reports[i])) << "report " << i;
        }
        std::ostringstream stats;
        stats << "frames=" << expected.Frames << " basic=" << expected.Basic
              << " engineering=" << expected.EngineeringCount
              << " incomplete=" << expected.Incomplete << " dropped=" << expected.Dropped
              << " bad_trailers=" << expected.BadTrailers << "\n";
        // The whole of standard error is compared, not a part of it, so a stray warning beside the
        // statistics line fails here too.
        EXPECT_EQ(r.Err, stats.str());
    }
}

// Both formats over damaged streams (the output spans many write blocks) and the longest line a
// report can produce: 24 gates of 255 on each side.
TEST(CliDecode, BothFormatsAgreeWithTheIndependentDecoder) {
    TempDir dir;
    // The arguments are the state, the moving distance and energy, the motionless distance and
    // energy, then the energies of the moving and the motionless gates. This widest frame goes in
    // before the mixed stream so that it is known to be report 0.
    auto stream = testframes::EngineeringFrame(
        3, 65535, 255, 65535, 255, testframes::Bytes(24, 255), testframes::Bytes(24, 255));
    testframes::Append(stream, testframes::MixedStream(7, 30000));
    const fs::path file = dir.Path / "s.dat";
    WriteFile(file, stream);
    const auto expected = reference::Decode(stream);
    // Guards the test itself: if the reference decoder did not give the 24-gate report first, the
    // longest line would go unchecked while both decoders could still agree.
    ASSERT_TRUE(!expected.Reports.empty() && expected.Reports[0].Moving.size() == 24);
    for (const std::string format : {"jsonl", "csv"}) {
        const auto r = testproc::Run({KESTRO_CLI, "decode", file.string(), "--format", format});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        auto lines = Lines(r.Out);
        if (format == "csv") {
            ASSERT_FALSE(lines.empty());
            // Only CSV starts with a header. Dropping it makes line i stand for report i in both
            // formats.
            lines.erase(lines.begin());
        }
        ASSERT_EQ(lines.size(), expected.Reports.size()) << format;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i], format == "csv" ? reference::Csv(expected.Reports[i])
                                                : reference::Json(expected.Reports[i]))
                << format << " report " << i;
        }
    }
}

TEST(CliDecode, CsvAndErrors) {
    TempDir dir;
    auto stream = testframes::BasicFrame(1, 150, 60, 0, 0);
    // Two moving gates against one motionless gate show that the lists may differ in length. CSV
    // joins a list with spaces, so 5 and 6 become "5 6" and a row keeps its eight fields; a basic
    // report leaves both lists empty, hence the two commas at its end.
    testframes::Append(stream, testframes::EngineeringFrame(3, 1, 2, 3, 4, {5, 6}, {7}));
    WriteFile(dir.Path / "a.dat", stream);
    auto r =
        testproc::Run({KESTRO_CLI, "decode", (dir.Path / "a.dat").string(), "--format", "csv"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "type,state,moving_distance,moving_energy,motionless_distance,motionless_energy,"
              "moving_gates,motionless_gates\n"
              "basic,1,150,60,0,0,,\n"
              "engineering,3,1,2,3,4,5 6,7\n");

    // A file that cannot be read is found while running and gives 1. The unknown format and the
    // unknown subcommand below are mistakes in the command line and give 2.
    r = testproc::Run({KESTRO_CLI, "decode", (dir.Path / "missing.dat").string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("missing.dat"), std::string::npos) << r.Err;
    r = testproc::Run({KESTRO_CLI, "decode", (dir.Path / "a.dat").string(), "--format", "xml"});
    EXPECT_EQ(r.ExitCode, 2);
    r = testproc::Run({KESTRO_CLI, "frobnicate"});
    EXPECT_EQ(r.ExitCode, 2);
    // An empty recording is valid input: no report lines, exit 0, and --stats still prints its
    // line with every count at zero.
    WriteFile(dir.Path / "empty.dat", {});
    r = testproc::Run({KESTRO_CLI, "decode", (dir.Path / "empty.dat").string(), "--stats"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "frames=0 basic=0 engineering=0 incomplete=0 dropped=0 bad_trailers=0\n");
}

TEST(CliUsage, VersionAndUsageErrorsInPlainWords) {
    auto r = testproc::Run({KESTRO_CLI, "--version"});
    EXPECT_EQ(r.ExitCode, 0);
    // The version is joined to the neighbouring literals at compile time, so KESTRO_VERSION has to
    // be defined as a string literal.
    EXPECT_EQ(r.Out, "kestro-cli " KESTRO_VERSION "\n");
    EXPECT_EQ(r.Err, "");

    struct Case {
        std::vector<std::string> Args;
        std::string Message;  // the first line on standard error
    };
    // -5 and -1 start with a dash but must be taken as the value of the option before them and
    // refused for their range. The port named p need not exist: the values are checked before a
    // port is opened, otherwise these cases would end with 1.
    const Case cases[] = {
        {{}, "a subcommand is needed: ports, decode, record, params, version, stress, tune, "},
        {{"frobnicate"}, "unknown subcommand \"frobnicate\"; choose one of: ports, decode,"},
        {{"params"}, "params needs a subcommand: read, write, reset"},
        {{"params", "frob"}, "unknown subcommand \"frob\" of params; choose one of: read, write,"},
        {{"version", "--port", "p", "--baud", "-5"},
         "--baud: -5 is not a whole number greater than 0"},
        {{"version", "--port", "p", "--baud", "fast"}, "--baud: \"fast\" is not a whole number"},
        {{"stress", "--port", "p", "--cycles", "0"},
         "--cycles: 0 is not a whole number greater than 0"},
        {{"stress", "--port", "p", "--cycles", "1", "--interval", "-1"},
         "--interval: -1 is not a whole number, 0 or more"},
        {{"simulate", "--gates", "25"}, "--gates: 25 is not a whole number from 1 to 24"},
        {{"simulate", "--garble", "1.5"}, "--garble: 1.5 is not a number from 0 to 1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {KESTRO_CLI};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        r = testproc::Run(argv);
        SCOPED_TRACE(r.Err);
        EXPECT_EQ(r.ExitCode, 2);
        // rfind with position 0 can match only at the very start, so this is a starts-with test.
        // That lets an expected message stop in the middle of a list of subcommands, as in "choose
        // one of: ports, decode,".
        EXPECT_EQ(r.Err.rfind("kestro-cli: " + c.Message, 0), 0u);
        EXPECT_LT(r.Err.size(), 300u) << "a usage error is a sentence, not a dump";
    }
}

// A `kestro-cli simulate` child and the port it printed.
struct SimProcess {
    // Blocks until the simulator has printed its port, for at most 10 seconds, so a test can use
    // Port as soon as the object exists. The check is an EXPECT because ASSERT returns from the
    // function, which googletest does not allow in a constructor.
    explicit SimProcess(std::vector<std::string> extra = {}) : Proc(Args(extra)) {
        EXPECT_TRUE(Proc.ReadLine(Port, 10000)) << "simulate printed no port";
    }
    // Static because it runs in the constructor's initializer list, before the members exist. The
    // rate of 50 is added only if the caller gave none: {"--mute"} becomes simulate --no-announce
    // --rate 50 --mute, while {"--rate", "100"} keeps its own. Only an argument that is exactly
    // "--rate" counts.
    static std::vector<std::string> Args(const std::vector<std::string>& extra) {
        std::vector<std::string> a = {KESTRO_CLI, "simulate", "--no-announce"};
        if (std::find(extra.begin(), extra.end(), "--rate") == extra.end()) {
            a.insert(a.end(), {"--rate", "50"});
        }
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    testproc::Child Proc;
    std::string Port;
};

TEST(CliDecode, TimesComeFromTheStretchThatCompletedEachFrame) {
    TempDir dir;
    const fs::path dat = dir.Path / "t.dat";
    const auto a = testframes::BasicFrame(1, 150, 60, 0, 0);
    const auto b = testframes::EngineeringFrame(3, 1, 2, 3, 4, {5, 6}, {7});
    const auto c = testframes::BasicFrame(2, 0, 0, 80, 9);
    // Stretches: a and half of b at 0 ms, the rest of b at 40 ms, c at 1234567 ms.
    std::vector<std::vector<uint8_t>> stretches(3);
    testframes::Append(stretches[0], a);
    // The cut after byte 9 leaves b incomplete in the first stretch. Its report must carry 40, the
    // time of the stretch that brought its last byte, and not the 0 at which it began.
    stretches[0].insert(stretches[0].end(), b.begin(), b.begin() + 9);
    stretches[1].assign(b.begin() + 9, b.end());
    stretches[2] = c;
    const int64_t ms[] = {0, 40, 1234567};
    std::vector<uint8_t> all;
    for (const auto& s : stretches) {
        testframes::Append(all, s);
    }
    WriteFile(dat, all);
    {
        // The writer is told the length and the time of each stretch, in the order in which the
        // bytes stand in the file. It lives only in this block, so the companion is finished
        // before decode reads it.
        CTimingCompanionWriter writer;
        ASSERT_TRUE(writer.Open(dat.string()));
        for (size_t k = 0; k < stretches.size(); ++k) {
            writer.Append(stretches[k].data(), stretches[k].size(), ms[k]);
        }
    }
    auto r = testproc::Run({KESTRO_CLI, "decode", dat.string(), "--times"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The time is the last key of a line, after the gate lists if there are any. SplitTimes relies
    // on that place when it cuts the time off again.
    EXPECT_EQ(r.Out,
              "{\"type\":\"basic\",\"state\":1,\"moving_distance\":150,\"moving_energy\":60,"
              "\"motionless_distance\":0,\"motionless_energy\":0,\"t_ms\":0}\n"
              "{\"type\":\"engineering\",\"state\":3,\"moving_distance\":1,\"moving_energy\":2,"
              "\"motionless_distance\":3,\"motionless_energy\":4,\"moving_gates\":[5,6],"
              "\"motionless_gates\":[7],\"t_ms\":40}\n"
              "{\"type\":\"basic\",\"state\":2,\"moving_distance\":0,\"moving_energy\":0,"
              "\"motionless_distance\":80,\"motionless_energy\":9,\"t_ms\":1234567}\n");
    r = testproc::Run({KESTRO_CLI, "decode", dat.string(), "--times", "--format", "csv"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "type,state,moving_distance,moving_energy,motionless_distance,motionless_energy,"
              "moving_gates,motionless_gates,t_ms\n"
              "basic,1,150,60,0,0,,,0\n"
              "engineering,3,1,2,3,4,5 6,7,40\n"
              "basic,2,0,0,80,9,,,1234567\n");

    // A companion cut short by a crash: the last report has no time, and decode says so.
    const std::string companion = dat.string() + ".times";
    // The text is read into memory first because opening the companion again with trunc empties
    // it.
    std::string text;
    {
        std::ifstream in(companion);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Searching from size() - 2 steps over the final newline and finds the one before it; + 1
    // keeps that one. In "h\na\nb\n" the search starts at index 4 and finds index 3, which leaves
    // "h\na\n". The temporary stream closes at the end of the statement, before decode runs.
    std::ofstream(companion, std::ios::trunc)
        << text.substr(0, text.rfind('\n', text.size() - 2) + 1);
    r = testproc::Run({KESTRO_CLI, "decode", dat.string(), "--times", "--format", "csv"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The three commas at the end are two empty gate lists and an empty time. A report without a
    // time is still printed and the exit code stays 0; only standard error tells of the gap.
    EXPECT_NE(r.Out.find("basic,2,0,0,80,9,,,\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find("covers"), std::string::npos) << r.Err;

    // No companion, one of another file, standard input: exit 1 with the reason.
    const fs::path other = dir.Path / "other.dat";
    WriteFile(other, c);
    r = testproc::Run({KESTRO_CLI, "decode", other.string(), "--times"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("other.dat.times"), std::string::npos) << r.Err;
    EXPECT_TRUE(r.Out.empty());
    // The copy is the shortened companion, which still covers the bytes of a and b, while
    // other.dat holds only those of c. A companion that covers less than its file was merely
    // reported above; this one tells of more bytes than there are, and the error names the size
    // the file really has.
    fs::copy_file(companion, other.string() + ".times");
    r = testproc::Run({KESTRO_CLI, "decode", other.string(), "--times"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("holds " + std::to_string(c.size())), std::string::npos) << r.Err;
    r = testproc::Run({KESTRO_CLI, "decode", "-", "--times"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("standard input"), std::string::npos) << r.Err;
    // Without --times the lines are as before.
    r = testproc::Run({KESTRO_CLI, "decode", dat.string()});
    EXPECT_EQ(r.Out.find("t_ms"), std::string::npos);
}

TEST(CliDevice, VersionAgainstTheSimulatorAndAgainstNothing) {
    SimProcess sim;
    auto r = testproc::Run({KESTRO_CLI, "version", "--port", sim.Port});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "V1.02.22062416\n");
    // Nothing else is said: no warning about the lock file that opening the port leaves behind.
    EXPECT_EQ(r.Err, "");

    // The timeout is checked apart from the exit code, so that a command waiting for ever on a
    // silent module shows up as a hang and not merely as a wrong code.
    SimProcess mute({"--mute"});
    r = testproc::Run({KESTRO_CLI, "version", "--port", mute.Port}, 20000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("did not answer"), std::string::npos) << r.Err;

    r = testproc::Run({KESTRO_CLI, "version", "--port", "/dev/does-not-exist"}, 20000);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("/dev/does-not-exist: there is no such device"), std::string::npos)
        << r.Err;

    // Held by another program the way serial terminals hold a port.
    const int fd = open(sim.Port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The lock belongs to this test process, so the child meets a port held by someone else and
    // must name the number that getpid() gives here. LOCK_NB turns a lock that is already taken
    // into a failure instead of a wait. Closing fd after the run gives the port back.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    r = testproc::Run({KESTRO_CLI, "version", "--port", sim.Port}, 20000);
    close(fd);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("in use by another program (process " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << r.Err;
}

TEST(CliDevice, ParamsReadWriteReset) {
    TempDir dir;
    SimProcess sim;
    auto r = testproc::Run({KESTRO_CLI, "params", "read", "--port", sim.Port});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "{\"gate_count\":9,\"farthest_moving_gate\":8,\"farthest_motionless_gate\":8,"
              "\"no_one_delay\":5,\"moving_sensitivity\":[50,50,50,50,50,50,50,50,50],"
              "\"motionless_sensitivity\":[40,40,40,40,40,40,40,40,40]}\n");

    // Only three fields are given. The read further down still shows 40 for every motionless
    // sensitivity, so a write has to leave alone what it was not asked to change.
    std::ofstream(dir.Path / "p.json") << R"({"farthest_moving_gate":6,"no_one_delay":12,
        "moving_sensitivity":[10,11,12,13,14,15,16,17,18]})";
    r = testproc::Run({KESTRO_CLI, "params", "write", "--port", sim.Port, "--file",
                       (dir.Path / "p.json").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // A second write, by option this time, changes one field on top of the first. The read after
    // it must show 6 from the file and 4 from the option side by side.
    r = testproc::Run(
        {KESTRO_CLI, "params", "write", "--port", sim.Port, "--farthest-motionless-gate", "4"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = testproc::Run({KESTRO_CLI, "params", "read", "--port", sim.Port});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "{\"gate_count\":9,\"farthest_moving_gate\":6,\"farthest_motionless_gate\":4,"
              "\"no_one_delay\":12,\"moving_sensitivity\":[10,11,12,13,14,15,16,17,18],"
              "\"motionless_sensitivity\":[40,40,40,40,40,40,40,40,40]}\n");

    // Bad parameter files are refused before anything is sent.
    std::ofstream(dir.Path / "bad.json") << R"({"no_one_delay":"soon"})";
    r = testproc::Run({KESTRO_CLI, "params", "write", "--port", sim.Port, "--file",
                       (dir.Path / "bad.json").string()});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("no_one_delay"), std::string::npos) << r.Err;
    // Each value is in range; only their number is wrong, two for a module of nine gates. That is
    // still a refused file with exit 2, not a failed write.
    std::ofstream(dir.Path / "short.json") << R"({"moving_sensitivity":[1,2]})";
    r = testproc::Run({KESTRO_CLI, "params", "write", "--port", sim.Port, "--file",
                       (dir.Path / "short.json").string()});
    EXPECT_EQ(r.ExitCode, 2);

    // Reset writes the defaults of the module's own gate count and prints what it reads back.
    r = testproc::Run({KESTRO_CLI, "params", "reset", "--port", sim.Port});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The moving sensitivities come back as 20, not as the 50 the simulator started with, so a
    // reset writes defaults of its own and does not restore the first state. Farthest gates are
    // indices counted from 0: 8 for nine gates, and 23 for the 24 gates below.
    EXPECT_EQ(r.Out,
              "{\"gate_count\":9,\"farthest_moving_gate\":8,\"farthest_motionless_gate\":8,"
              "\"no_one_delay\":5,\"moving_sensitivity\":[20,20,20,20,20,20,20,20,20],"
              "\"motionless_sensitivity\":[40,40,40,40,40,40,40,40,40]}\n");
    SimProcess wide({"--gates", "24"});
    r = testproc::Run({KESTRO_CLI, "params", "reset", "--port", wide.Port});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"farthest_moving_gate\":23,\"farthest_motionless_gate\":23,"
                         "\"no_one_delay\":5"),
              std::string::npos)
        << r.Out;
}

TEST(CliDevice, AWriteThatStopsHalfWaySaysWhatReachedTheModule) {
    SimProcess sim({"--refuse-gate", "5"});
    // Only the delay is asked for, yet the sensitivities of each gate are written as well. The
    // farthest gates and the delay go first, then the gates in rising order, so a refusal at gate
    // 5 leaves gates 0 to 4 written. The message has to say exactly that, because the module is
    // now in a mixed state.
    const auto r = testproc::Run(
        {KESTRO_CLI, "params", "write", "--port", sim.Port, "--no-one-delay", "9"}, 60000);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("the sensitivities of gate 5 (of 9 gates) were not accepted: refused by "
                         "the module (status 0x0001); the module holds the new farthest gates "
                         "and no-one delay and the new sensitivities of gates 0 to 4"),
              std::string::npos)
        << r.Err;
}

TEST(CliDevice, FailuresAgainstMuteAndRefusingModules) {
    SimProcess refusing({"--refuse", "0x61", "--refuse", "0x60"});
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it give the compiler nothing to deduce from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"params", "read"},
                                                 {"params", "reset"},
                                                 {"params", "write", "--no-one-delay", "3"}}) {
        std::vector<std::string> argv = {KESTRO_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--port", refusing.Port});
        const auto r = testproc::Run(argv, 60000);
        EXPECT_FALSE(r.TimedOut) << args[1];
        EXPECT_EQ(r.ExitCode, 1) << args[1] << ": " << r.Err;
        EXPECT_FALSE(r.Err.empty()) << args[1];
    }
    SimProcess mute({"--mute"});
    for (const char* sub : {"record", "stress"}) {
        std::vector<std::string> argv = {KESTRO_CLI, sub, "--port", mute.Port};
        if (std::string(sub) == "stress") {
            argv.insert(argv.end(), {"--cycles", "1"});
        } else {
            // /dev/null as the output keeps record from creating its dated file in the folder the
            // tests run in.
            argv.insert(argv.end(), {"--seconds", "1", "--out", "/dev/null"});
        }
        const auto r = testproc::Run(argv, 30000);
        EXPECT_FALSE(r.TimedOut) << sub;
        EXPECT_EQ(r.ExitCode, 1) << sub;
        EXPECT_NE(r.Err.find("did not answer"), std::string::npos) << sub << ": " << r.Err;
    }
}

TEST(CliDevice, RecordWritesWhatItDecodes) {
    TempDir dir;
    SimProcess sim({"--rate", "100"});
    // A name outside ASCII goes from the command line to the file unchanged.
    const fs::path out = dir.Path / "录制-ü.dat";
    const auto r = testproc::Run({KESTRO_CLI, "record", "--port", sim.Port, "--engineering",
                                  "--seconds", "2", "--out", out.string()},
                                 30000);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto recorded = ReadAll(out);
    ASSERT_FALSE(recorded.empty());
    const auto expected = reference::Decode(recorded);
    // 100 reports a second for two seconds make about 200. The bar of 10 leaves room for a slow
    // machine and still shows that --engineering took effect, since a plain recording prints basic
    // reports.
    ASSERT_GT(expected.EngineeringCount, 10u);
    const auto lines = Lines(r.Out);
    // The live printout is the decode of the recorded bytes, report for report; the stop may end
    // the scan of the last chunk before its final frames, which are recorded all the same.
    ASSERT_LE(lines.size(), expected.Reports.size());
    // The first check says the printout never holds more reports than the file; this one limits
    // how many final frames it may lack.
    EXPECT_LE(expected.Reports.size() - lines.size(), 4u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], reference::Json(expected.Reports[i])) << i;
    }
    const auto decoded = testproc::Run({KESTRO_CLI, "decode", out.string()});
    // The decode of the finished file must begin with the live printout byte for byte. It may go
    // on after that with the final frames the printout did not reach.
    EXPECT_EQ(decoded.Out.rfind(r.Out, 0), 0u);

    // Without --out the file gets a dated name in the current folder.
    const auto cwd = fs::current_path();
    // The child inherits the working folder, so the test process itself has to move. It moves back
    // before the ASSERT below, because a return in between would leave the later tests in a
    // temporary folder.
    fs::current_path(dir.Path);
    const auto r2 = testproc::Run(
        {KESTRO_CLI, "record", "--port", sim.Port, "--seconds", "1", "--format", "none"}, 30000);
    fs::current_path(cwd);
    ASSERT_EQ(r2.ExitCode, 0) << r2.Err;
    EXPECT_EQ(r2.Out, "");
    int dated = 0;
    for (const auto& e : fs::directory_iterator(dir.Path)) {
        const auto name = e.path().filename().string();
        // The companion of a recording ends in .times and the recording made above has a name of
        // its own, so neither is counted as a dated file.
        if (name.rfind("KestroProTool_", 0) == 0 && e.path().extension() == ".dat") {
            ++dated;
            EXPECT_GT(fs::file_size(e.path()), 0u);
        }
    }
    EXPECT_EQ(dated, 1);
}

namespace {

// The t_ms of each JSON line, and the line without it.
void SplitTimes(const std::vector<std::string>& lines, std::vector<std::string>& reports,
                std::vector<int64_t>& ms) {
    for (const std::string& line : lines) {
        const size_t at = line.rfind(",\"t_ms\":");
        // This ASSERT returns only from SplitTimes. The caller goes on with the lines split so
        // far, and its own checks on the sizes have to catch the rest.
        ASSERT_NE(at, std::string::npos) << line;
        // The cut takes the closing brace along, so it is put back: {"a":1,"t_ms":40} gives
        // {"a":1} and 40. The 8 is the length of the searched text, and stoll stops at the brace
        // after the number.
        reports.push_back(line.substr(0, at) + "}");
        ms.push_back(std::stoll(line.substr(at + 8)));
    }
}

// The median is used because one late arrival hardly moves it: the gaps 50, 51, 400, 49 give 51,
// where a mean would give 137. nth_element orders only as far as the middle place needs, and for
// an even count that is the upper middle. Fewer than two times leave no gap and give -1, which
// fails the lower bounds of the caller.
int64_t MedianGap(const std::vector<int64_t>& ms) {
    std::vector<int64_t> gaps;
    for (size_t k = 1; k < ms.size(); ++k) {
        gaps.push_back(ms[k] - ms[k - 1]);
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps.empty() ? -1 : gaps[gaps.size() / 2];
}

}  // namespace

// Record a module, read the recording's times, serve the recording as a module, record that:
// the original reports come back in order, at the original pace.
TEST(CliDevice, ARecordingServedAgainKeepsItsReportsAndItsPace) {
    TempDir dir;
    const fs::path first = dir.Path / "first.dat";
    {
        SimProcess sim({"--rate", "20"});
        const auto r =
            testproc::Run({KESTRO_CLI, "record", "--port", sim.Port, "--engineering", "--seconds",
                           "2", "--out", first.string(), "--format", "none"},
                          30000);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    // The companion is written beside the recording even with --format none. Without it neither
    // the times below nor the pace of the replay could be had.
    ASSERT_TRUE(fs::exists(first.string() + ".times"));
    auto d = testproc::Run({KESTRO_CLI, "decode", first.string(), "--times"});
    ASSERT_EQ(d.ExitCode, 0) << d.Err;
    std::vector<std::string> original;
    std::vector<int64_t> originalMs;
    SplitTimes(Lines(d.Out), original, originalMs);
    // Two seconds at 20 a second make about 40 reports, so half of them is enough. The later steps
    // need this lower bound as well, since the search takes three reports from the replay.
    ASSERT_GE(original.size(), 20u);
    // 20 reports a second: the recorded gaps are about 50 ms (a loaded machine moves single
    // arrivals, not the middle of them).
    const int64_t recordedGap = MedianGap(originalMs);
    EXPECT_GE(recordedGap, 25);
    EXPECT_LE(recordedGap, 100);

    const fs::path second = dir.Path / "second.dat";
    {
        // A rate far from the recording's, so the pace can only come from the recorded times.
        SimProcess play({"--play", first.string(), "--rate", "200"});
        // Three seconds are longer than the two that were recorded, so the replay reaches its end
        // while the recorder still listens. The comparison up to the last original report depends
        // on that.
        const auto r = testproc::Run({KESTRO_CLI, "record", "--port", play.Port, "--seconds", "3",
                                      "--out", second.string(), "--format", "none"},
                                     30000);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    d = testproc::Run({KESTRO_CLI, "decode", second.string(), "--times"});
    ASSERT_EQ(d.ExitCode, 0) << d.Err;
    std::vector<std::string> replayed;
    std::vector<int64_t> replayedMs;
    SplitTimes(Lines(d.Out), replayed, replayedMs);
    // The module began playing before the recorder connected: the second recording holds a run
    // of the original reports, in order, from some point on to the end.
    ASSERT_GE(replayed.size(), original.size() / 2);
    // Three reports in a row are searched for, because a single one could turn up more than once.
    // The check above leaves at least 10 replayed reports, so begin() + 3 stays within the vector.
    const auto start =
        std::search(original.begin(), original.end(), replayed.begin(), replayed.begin() + 3);
    ASSERT_NE(start, original.end()) << "the first reports served are not in the recording";
    const auto offset = static_cast<size_t>(start - original.begin());
    // From the place found, the replay must run exactly to the end of the original: nothing lost,
    // and nothing served a second time. The equal length also keeps original[offset + k] in range.
    ASSERT_EQ(replayed.size(), original.size() - offset);
    for (size_t k = 0; k < replayed.size(); ++k) {
        EXPECT_EQ(replayed[k], original[offset + k]) << k;
    }
    const int64_t replayedGap = MedianGap(replayedMs);
    // A replay paced by --rate 200 would show gaps of about 5 ms and fail here. The bounds are
    // half and twice the expected 50 ms, the same as for the first recording.
    EXPECT_GE(replayedGap, 25);
    EXPECT_LE(replayedGap, 100);
}

// Only a recording on disk is played: a FIFO would hold the open for ever and /dev/zero would
// fill the memory; each is refused at once with the reason.
TEST(CliDevice, PlayRefusesWhatIsNotARecordingOnDisk) {
    TempDir dir;
    const fs::path fifo = dir.Path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string Path;
        const char* Says;
    } cases[] = {
        {fifo.string(), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {dir.Path.string(), "is not a regular file"},
        {(dir.Path / "missing.dat").string(), "No such file"},
    };
    for (const auto& c : cases) {
        const auto r =
            testproc::Run({KESTRO_CLI, "simulate", "--no-announce", "--play", c.Path}, 10000);
        // An open that waited for the FIFO's writer, or a read of /dev/zero that never ended,
        // would run into the 10 second limit and show up here.
        EXPECT_FALSE(r.TimedOut) << c.Path;
        EXPECT_NE(r.ExitCode, 0) << c.Path;
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    }
}

TEST(CliDevice, StressCyclesWithSummary) {
    SimProcess sim({"--gates", "9"});
    auto r = testproc::Run({KESTRO_CLI, "stress", "--port", sim.Port, "--cycles", "3", "--interval",
                            "100", "--mcu-reset", "--engineering"},
                           120000);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The comparison stops at "reports=" because the number after it depends on how many reports
    // arrive while the cycles run.
    EXPECT_EQ(r.Out.rfind("cycles=3 failed=0 write_config=0 write_sensing=0 read_config=0 "
                          "reports=",
                          0),
              0u)
        << r.Out;

    SimProcess refusing({"--refuse-gate", "3"});
    r = testproc::Run(
        {KESTRO_CLI, "stress", "--port", refusing.Port, "--cycles", "2", "--interval", "50"},
        120000);
    EXPECT_EQ(r.ExitCode, 1);
    // Refusing gate 3 makes the sensitivity write fail in both cycles while the configuration
    // write before it succeeds. The second cycle still runs after the first has failed, and the
    // command ends with 1.
    EXPECT_EQ(r.Out.rfind("cycles=2 failed=2 write_config=0 write_sensing=2 read_config=0 ", 0), 0u)
        << r.Out;
}

namespace {

// A recording whose decode is far larger than a pipe holds.
fs::path LargeRecording(const TempDir& dir) {
    const fs::path file = dir.Path / "large.dat";
    testframes::Bytes stream;
    for (int i = 0; i < 20000; ++i) {
        // Each frame becomes a JSON line of over 100 bytes, so 20000 of them make about 2 MB
        // against the 64 KiB a Linux pipe holds by default. The distances run from 0 to 19999 and
        // fit the 16 bits of the cast.
        testframes::Append(stream, testframes::BasicFrame(1, static_cast<uint16_t>(i), 60, 0, 0));
    }
    WriteFile(file, stream);
    return file;
}

}  // namespace

TEST(CliOutput, AFailedWriteIsExitOneWithTheReason) {
    TempDir dir;
    WriteFile(dir.Path / "one.dat", testframes::BasicFrame(1, 150, 60, 0, 0));
    // One line fails only at the final flush; a large decode fails while it runs.
    for (const fs::path& input : {dir.Path / "one.dat", LargeRecording(dir)}) {
        // Every write to /dev/full fails with ENOSPC. exec puts kestro-cli in the place of the
        // shell, so the exit code is its own, and passing the paths as $0 and $1 keeps the shell
        // from splitting them.
        const auto r = testproc::Run(
            {"/bin/sh", "-c", "exec \"$0\" decode \"$1\" > /dev/full", KESTRO_CLI, input.string()});
        EXPECT_EQ(r.ExitCode, 1) << input;
        EXPECT_NE(r.Err.find("No space left on device"), std::string::npos) << r.Err;
    }
}

TEST(CliOutput, AClosedPipeEndsTheDecodeQuietlyBySigpipe) {
    TempDir dir;
    testproc::Child c({KESTRO_CLI, "decode", LargeRecording(dir).string()});
    std::string first;
    // Having one line proves that the decode is writing, and the pipe cannot take all the rest.
    // Closing the reading end now is sure to meet a later write, which raises SIGPIPE.
    ASSERT_TRUE(c.ReadLine(first, 10000));
    c.CloseOut();
    const auto r = c.Wait(20000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Signal, SIGPIPE);
    EXPECT_EQ(r.Err, "");
}

TEST(CliSignals, DecodeOfAnEndlessInputEndsOnSigintAndSigterm) {
    TempDir dir;
    const fs::path fifo = dir.Path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing and never written: the decode blocks in its read.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    // On Linux O_RDWR opens a FIFO without waiting for another process and counts as its writer.
    // The child's open therefore returns and its read never sees an end of file. O_CLOEXEC keeps
    // this descriptor out of the children.
    ASSERT_GE(writer, 0);
    for (const char* input : {"/dev/zero", fifo.c_str()}) {
        for (int sig : {SIGINT, SIGTERM}) {
            testproc::Child c({KESTRO_CLI, "decode", input, "--stats"});
            // A signal sent before the handler is in place would end the child by the default
            // action. The ending signal would look right, but the statistics line would be
            // missing.
            ASSERT_TRUE(c.WaitUntilCatching(sig, 10000)) << input;
            c.Signal(sig);
            const auto r = c.Wait(10000);
            EXPECT_FALSE(r.TimedOut) << input << " " << sig;
            // Ended by the signal, after the regular end (the statistics line).
            EXPECT_EQ(r.Signal, sig) << input;
            // /dev/zero keeps the decode busy and the FIFO keeps it blocked in a read. From both
            // it has to get to its statistics line before it lets the signal end it.
            EXPECT_EQ(r.Err.rfind("frames=", 0), 0u) << input << ": " << r.Err;
        }
    }
    close(writer);
}

// Stops that a busy loop or a blocked write used to miss: tune --from an endless input went on
// after the first SIGTERM, and a decode whose reader stalled mid-write waited for it for ever.
TEST(CliSignals, TheFirstStopEndsEndlessReadsAndStalledWrites) {
    TempDir dir;
    const fs::path big = dir.Path / "big.dat";
    {
        testframes::Bytes bytes = testframes::MixedStream(3, 40000);
        WriteFile(big, bytes);
    }
    // Standard output is a FIFO held open here and never read: the decode fills it and blocks.
    const fs::path stalled = dir.Path / "stalled";
    ASSERT_EQ(mkfifo(stalled.c_str(), 0600), 0);
    const int holder = open(stalled.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The shell can open the FIFO for writing only because the holder also counts as its reader.
    // exec then gives the shell's process to the decode, so the signal sent to the child reaches
    // kestro-cli itself.
    const std::vector<std::vector<std::string>> commands = {
        {KESTRO_CLI, "tune", "--from", "/dev/zero"},
        {"/bin/sh", "-c",
         std::string("exec ") + KESTRO_CLI + " decode " + big.string() + " > " + stalled.string()},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.back());
        testproc::Child c(command);
        ASSERT_TRUE(c.WaitUntilCatching(SIGTERM, 10000));
        // The handler is in place before the work is under way. The pause lets tune get into its
        // endless read and lets the decode fill the FIFO, so the signal meets the states under
        // test.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.Signal(SIGTERM);
        const auto r = c.Wait(5000);
        // Only one signal is sent, so a command that survives it runs into the 5 second limit.
        EXPECT_FALSE(r.TimedOut) << "a second signal was needed";
        EXPECT_EQ(r.Signal, SIGTERM) << "exit " << r.ExitCode << ": " << r.Err;
    }
    close(holder);
}

// A FIFO that no one writes holds the open itself; Ctrl-C there is an interruption like any
// other, not a file that could not be opened.
TEST(CliSignals, InterruptedWhileAFifoWaitsForItsWriterEndsByTheSignal) {
    TempDir dir;
    const fs::path fifo = dir.Path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> commands = {
        {KESTRO_CLI, "decode", fifo.string()},
        {KESTRO_CLI, "tune", "--from", fifo.string()},
    };
    for (const auto& command : commands) {
        testproc::Child c(command);
        ASSERT_TRUE(c.WaitUntilCatching(SIGINT, 10000)) << command[1];
        c.Signal(SIGINT);
        const auto r = c.Wait(10000);
        EXPECT_FALSE(r.TimedOut) << command[1];
        EXPECT_EQ(r.Signal, SIGINT) << command[1] << ": " << r.Err;
        // A signal makes a waiting open fail with EINTR. That must be told apart from real
        // failures to open, or the user would read a complaint about the file after pressing
        // Ctrl-C.
        EXPECT_EQ(r.Err.find("cannot open"), std::string::npos) << r.Err;
    }
}

TEST(CliOptions, SecondsTakesAnyFinitePositiveSpanUpToYears) {
    // Accepted spans get as far as opening the port (exit 1); refused ones are usage errors.
    const std::vector<std::pair<std::string, int>> cases = {
        {"1", 1},   {"0.001", 1}, {"1.5e3", 1}, {"3e6", 1}, {"3e9", 1},
        {"nan", 2}, {"inf", 2},   {"-1", 2},    {"0", 2},   {"1e400", 2},
        {"4e9", 2}, {"0x10", 2},  {"", 2},      {"5s", 2},  {"1e-400", 2}};
    // The limit lies between 3e9 seconds, about 95 years, and 4e9. 1e400 is too large for a double
    // and 1e-400 too small, so neither may slip through as infinity or zero. strtod alone would
    // take nan, inf and 0x10, and would stop quietly before the s of 5s.
    for (const auto& [text, code] : cases) {
        const auto r = testproc::Run(
            {KESTRO_CLI, "record", "--port", "/dev/does-not-exist", "--seconds", text});
        EXPECT_EQ(r.ExitCode, code) << "'" << text << "': " << r.Err;
    }
}

TEST(CliSignals, RecordForMonthsRunsUntilStopped) {
    TempDir dir;
    SimProcess sim;
    // 3e6 seconds are about 35 days, or 3e9 milliseconds, which is more than a signed 32-bit count
    // can hold. A span that wrapped round would end the recording early instead of leaving it to
    // the signal.
    testproc::Child c({KESTRO_CLI, "record", "--port", sim.Port, "--seconds", "3e6", "--out",
                       (dir.Path / "r.dat").string()});
    std::string line;
    // The first printed report shows that the recording is running before the signal is sent.
    ASSERT_TRUE(c.ReadLine(line, 20000)) << "no report printed";
    EXPECT_EQ(line.rfind("{\"type\":\"basic\"", 0), 0u) << line;
    c.Signal(SIGTERM);
    const auto r = c.Wait(20000);
    EXPECT_FALSE(r.TimedOut);
    // For record a SIGTERM is a regular way to stop, so it exits with 0. decode and tune, by
    // contrast, end by the signal itself.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

TEST(CliPorts, AnnouncedNamesReachTheTerminalEscaped) {
    TempDir runtime;
    // The XDG base directory specification asks for a runtime folder that only its owner can
    // enter.
    fs::permissions(runtime.Path, fs::perms::owner_all);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because the setenv below may make the pointer from getenv invalid.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.Path.c_str(), 1);
    const fs::path ports = runtime.Path / "KestroProTool" / "ports";
    fs::create_directories(ports);
    // An announcement holds the device, a process number and a name, one to a line. The test's own
    // number stands for a process that is sure to be running. The name carries escape sequences
    // and a line break, so "line" falls on a fourth line and is not part of it.
    std::ofstream(ports / "x.port") << "/dev/null\n"
                                    << ::getpid() << "\n\x1b]0;owned\x07\x1b[2Jsecond\nline\n";
    const auto r = testproc::Run({KESTRO_CLI, "ports"});
    // The environment belongs to the whole test process, so it is put back before the first ASSERT
    // can return. A variable that was not set is removed again, not left empty.
    if (old != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("/dev/null\t\\x1b]0;owned\\x07\\x1b[2Jsecond\n"), std::string::npos)
        << r.Out;
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
}

TEST(CliParams, BadFilesAndFieldOptionsAreRefusedBeforeAnythingIsSent) {
    TempDir dir;
    // Writes a file and returns its path. The calls stand inside the list of cases, so all the
    // files exist before the first command runs.
    auto file = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.Path / name) << text;
        return (dir.Path / name).string();
    };
    // 200000 nested arrays would exhaust the stack of a reader that calls itself once per level.
    // The file must be refused with a sentence like the other bad ones.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // No port behind the name: getting as far as connecting would be exit 1, not 2.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--file", file("overflow.json", R"({"gate_count":1e400})")}, "number overflow"},
        {{"--file", file("unsigned.json", R"({"no_one_delay":18446744073709551615})")},
         "no_one_delay"},
        {{"--file", file("negative.json", R"({"moving_sensitivity":[-1]})")}, "moving_sensitivity"},
        {{"--file", file("deep.json", deep)}, "one JSON object"},
        {{"--file", file("cut.json", R"({"gate_count":)")}, "not valid JSON"},
        {{"--file", file("huge.json", std::string(1024 * 1024 + 1, ' '))}, "larger than"},
        {{"--file", dir.Path.string()}, "not a regular file"},
        {{"--file", "/dev/zero"}, "not a regular file"},
        {{"--no-one-delay=-1"}, "--no-one-delay"},
        {{"--no-one-delay", "65536"}, "--no-one-delay"},
        {{"--gate-count=500"}, "--gate-count"},
        {{"--gate-count=0"}, "--gate-count"},
        {{"--farthest-moving-gate=24"}, "--farthest-moving-gate"},
        {{"--farthest-motionless-gate=-1"}, "--farthest-motionless-gate"},
        {{"--moving-sensitivity=1,2,256"}, "--moving-sensitivity"},
        {{"--motionless-sensitivity=1,x"}, "--motionless-sensitivity"},
    };
    // Several cases sit one step past a limit: 65536 for a 16-bit delay, 256 for a sensitivity,
    // gate 24 where the highest index is 23, and a file one byte over 1 MiB. 18446744073709551615
    // is 2^64 - 1, which would turn into -1 if it were forced into a signed 64-bit number.
    for (const auto& [args, reason] : cases) {
        std::vector<std::string> argv = {KESTRO_CLI, "params", "write", "--port",
                                         "/dev/does-not-exist"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = testproc::Run(argv, 20000);
        EXPECT_EQ(r.ExitCode, 2) << args.back() << ": " << r.Err;
        EXPECT_NE(r.Err.find(reason), std::string::npos) << args.back() << ": " << r.Err;
    }
}

TEST(CliSignals, ParamsEndsAtOnceOnSigtermWhileTheModuleKeepsItWaiting) {
    // A module that takes commands and never acks holds every command for its whole timeout.
    SimProcess sim({"--drop-acks"});
    testproc::Child c({KESTRO_CLI, "params", "write", "--port", sim.Port, "--no-one-delay", "3"});
    // The signal goes out as soon as the child is started, without waiting for a handler. The test
    // asks only for an ending by SIGTERM, at whatever point of the write it lands.
    c.Signal(SIGTERM);
    const auto r = c.Wait(60000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Signal, SIGTERM) << "exit " << r.ExitCode << ": " << r.Err;
}
