// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ToolCommandLine.h"
#include "support/Process.h"

namespace {

// Checks the tool's command line at two levels: the parser in this process, through a helper that
// puts a program name in front as argv[0], and the program itself as a child process, where its
// exit code and both output streams can be seen. Usage errors are covered at both levels and must
// give exit code 2 and a message that starts with the program's name.
ToolCommandLine Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "kestro-tool");
    return ParseToolCommandLine(static_cast<int>(args.size()), args.data());
}

}  // namespace

TEST(ToolCommandLine, ReadsOptionsAndLeavesQtsOwnToTheApplication) {
    // Qt's options come in three shapes here: value in the next argument, value after "=", and no
    // value. A lone word is a usage error, so RUN also shows that "offscreen" was consumed as the
    // value of -platform.
    ToolCommandLine line =
        Parse({"--demo", "--language", "CHS", "-platform", "offscreen", "--screenshot=/tmp/a.png",
               "--screenshot-delay", "10", "-style=fusion", "-reverse", "--play", "a.dat", "--port",
               "/dev/serial/by-id/usb-radar"});
    EXPECT_EQ(line.Action, eTOOL_ACTION::RUN) << line.Text;
    EXPECT_TRUE(line.Demo);
    EXPECT_EQ(line.Language, "CHS");
    EXPECT_EQ(line.Screenshot, "/tmp/a.png");
    EXPECT_EQ(line.ScreenshotDelayMs, 10);
    EXPECT_EQ(line.Play, "a.dat");
    EXPECT_EQ(line.Port, "/dev/serial/by-id/usb-radar");

    line = Parse({});
    EXPECT_EQ(line.Action, eTOOL_ACTION::RUN);
    EXPECT_FALSE(line.Demo);
    EXPECT_TRUE(line.Language.empty());
    EXPECT_EQ(line.ScreenshotDelayMs, 3000);
}

TEST(ToolCommandLine, UsageErrorsNameTheProgramAndExitTwo) {
    const std::vector<std::vector<const char*>> bad = {
        {"--frobnicate"},
        {"--language"},  // value missing
        {"--port"},
        {"--screenshot-delay", "-5"},
        {"--screenshot-delay", "soon"},
        {"stray"},
        {"-platform"},  // Qt's option without its value
    };
    for (const auto& args : bad) {
        const ToolCommandLine line = Parse(args);
        EXPECT_EQ(line.Action, eTOOL_ACTION::USAGE_ERROR) << args[0];
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(line.Text.rfind("kestro-tool: ", 0), 0u) << line.Text;
        std::FILE* sink = std::tmpfile();
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(AnswerToolCommandLine(line, stdout, sink), 2);
        std::fclose(sink);
    }
}

// Run as a user would, with no display at all: help and version must not need one.
TEST(ToolCommandLine, HelpVersionAndUsageAnswerWithoutADisplay) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // With xcb chosen and no display to connect to, a Qt GUI application cannot start, so the exit
    // codes below show that the answers come before one is needed.
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    testproc::Result r = testproc::Run({KESTRO_TOOL, "--help"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("--version"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("--language"), std::string::npos) << r.Out;
    EXPECT_TRUE(r.Err.empty()) << r.Err;

    r = testproc::Run({KESTRO_TOOL, "--version"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, std::string("kestro-tool ") + KESTRO_VERSION_FOR_TEST + "\n");

    r = testproc::Run({KESTRO_TOOL, "--no-such-option"});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Out.empty()) << r.Out;
    EXPECT_EQ(r.Err.rfind("kestro-tool: ", 0), 0u) << r.Err;
    EXPECT_EQ(r.Err.find("KestroProTool"), std::string::npos) << r.Err;
}
