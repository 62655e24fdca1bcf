// SPDX-License-Identifier: MIT
// kestro-cli on several modules at once: ports --probe, and params / version with --port given
// more than once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/Process.h"

namespace {

// Cuts text at newlines. std::getline drops the newline itself, so a final one adds no empty
// entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Two modules that answer and a mute one, each on its own pseudo-terminal.
struct Tray {
    // A failed start is recorded with EXPECT, because gtest's ASSERT macros return from the
    // function and cannot be used in a constructor. Construction therefore goes on with the next
    // module.
    Tray() {
        // The order fixes the indices the tests rely on: 0 and 1 answer, 2 is mute.
        for (bool mute : {false, false, true}) {
            SimOptions o;
            o.Mute = mute;
            o.Announce = true;
            Modules.push_back(std::make_unique<CSimulatedModule>(o));
            EXPECT_TRUE(Modules.back()->Start()) << Modules.back()->LastError();
        }
    }
    std::string Port(size_t i) const { return Modules[i]->PortName(); }
    std::vector<std::unique_ptr<CSimulatedModule>> Modules;
};

// The runtime folder where the tray's modules announce themselves, for this test alone.
struct RuntimeFolder {
    // Dir and Saved are initialised before this body runs, so the path already exists when the
    // variable is pointed at it. The change applies to this whole process.
    RuntimeFolder() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            Saved = old;
        }
        ::setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1);
    }
    ~RuntimeFolder() {
        // An empty Saved stands both for a variable that was unset and for one that was set to
        // nothing; either way it ends up unset.
        if (Saved.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", Saved.c_str(), 1);
        }
    }
    testfiles::TempDir Dir;
    std::string Saved;
};

}  // namespace

TEST(CliManyPorts, ProbeFindsTheAnsweringModulesAndNamesTheMuteOne) {
    // Must come before the tray, so that the modules start with the variable already changed.
    // Destruction runs the other way: the modules go first, then the old value returns.
    RuntimeFolder runtime;
    Tray tray;
    const std::vector<std::string> expected = {
        tray.Port(0) + "\tV1.02.22062416\tprotocol 1",
        tray.Port(1) + "\tV1.02.22062416\tprotocol 1",
        tray.Port(2) + "\tno answer",
    };
    auto r = testproc::Run({KESTRO_CLI, "ports", "--probe", "--port", tray.Port(0), "--port",
                            tray.Port(1), "--port", tray.Port(2)},
                           20000);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The mute module costs neither the exit status nor its line, and the answers come in the
    // order the ports were given.
    EXPECT_EQ(SplitLines(r.Out), expected);

    // Without --port every listed port is asked: the announced modules are among them.
    r = testproc::Run({KESTRO_CLI, "ports", "--probe"}, 30000);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto lines = SplitLines(r.Out);
    // Searched for line by line instead of compared as a whole, because the machine running the
    // test may list serial ports of its own.
    for (const auto& line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n"
                                                                            << r.Out;
    }
    // Naming a port without --probe ends with status 2, unlike the status 1 of a port that failed.
    r = testproc::Run({KESTRO_CLI, "ports", "--port", tray.Port(0)});
    EXPECT_EQ(r.ExitCode, 2);
}

TEST(CliManyPorts, ParamsAndVersionWorkEveryPortAndNameTheFailedOne) {
    Tray tray;
    auto r = testproc::Run({KESTRO_CLI, "params", "write", "--port", tray.Port(0), "--port",
                            tray.Port(1), "--port", tray.Port(2), "--no-one-delay", "12"},
                           30000);
    // One failed port is enough for status 1, yet the other two are still written and reported.
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    auto lines = SplitLines(r.Out);
    ASSERT_EQ(lines.size(), 3u) << r.Out;
    for (size_t i : {0u, 1u}) {
        // rfind with position 0 can match only at the start, so a result of 0 means the line
        // begins with this text.
        EXPECT_EQ(lines[i].rfind(tray.Port(i) + "\tok\t{", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("\"no_one_delay\":12"), std::string::npos) << lines[i];
        // Looks into the simulator itself, so a write that was merely reported as done would not
        // pass.
        EXPECT_EQ(tray.Modules[i]->Parameters().NoOneDelay, 12);
    }
    EXPECT_EQ(lines[2].rfind(tray.Port(2) + "\tfailed\t", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("did not answer"), std::string::npos) << lines[2];

    // The ports are given in reverse to show that the output follows the command line.
    r = testproc::Run(
        {KESTRO_CLI, "params", "read", "--port", tray.Port(1), "--port", tray.Port(0)}, 30000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    lines = SplitLines(r.Out);
    ASSERT_EQ(lines.size(), 2u) << r.Out;
    EXPECT_EQ(lines[0].rfind(tray.Port(1) + "\tok\t{\"gate_count\":9", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(tray.Port(0) + "\tok\t", 0), 0u) << lines[1];

    r = testproc::Run({KESTRO_CLI, "version", "--port", tray.Port(0), "--port", tray.Port(1)},
                      30000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out,
              tray.Port(0) + "\tok\tV1.02.22062416\n" + tray.Port(1) + "\tok\tV1.02.22062416\n");

    // One port keeps the plain answer.
    r = testproc::Run({KESTRO_CLI, "version", "--port", tray.Port(0)}, 30000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "V1.02.22062416\n");
}

// A port given twice is a usage error, not "in use by another program" naming our own process;
// the same device under two names says it is ours; a name with control characters is shown
// escaped, never sent raw to the terminal.
TEST(CliManyPorts, APortTwiceOrUnderTwoNamesAndControlCharactersInNames) {
    Tray tray;
    auto r = testproc::Run({KESTRO_CLI, "version", "--port", tray.Port(0), "--port", tray.Port(0)},
                           30000);
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_NE(r.Err.find("is given twice"), std::string::npos) << r.Err;

    testfiles::TempDir dir;
    const std::string link = (dir.Path / "radar").string();
    std::filesystem::create_symlink(tray.Port(0), link);
    r = testproc::Run({KESTRO_CLI, "version", "--port", tray.Port(0), "--port", link}, 30000);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Out.find("already open in this program"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("another program"), std::string::npos) << r.Out;

    r = testproc::Run(
        {KESTRO_CLI, "version", "--port", tray.Port(1), "--port", "/dev/no\x1b]0;owned\x07"},
        30000);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("/dev/no\\x1b]0;owned\\x07\tfailed\t"), std::string::npos) << r.Out;
}
