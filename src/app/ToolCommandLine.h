// SPDX-License-Identifier: MIT
#pragma once

// kestro-tool's command line, read before any display is opened, so that --help, --version and
// usage errors answer on a machine without one.

#include <cstdio>
#include <string>

enum class eTOOL_ACTION {
    RUN,          // open the window with the options below
    HELP,         // Text is the usage, for standard output
    VERSION,      // Text is "kestro-tool VERSION", for standard output
    USAGE_ERROR,  // Text is the complaint, for standard error
};

struct ToolCommandLine {
    eTOOL_ACTION Action = eTOOL_ACTION::RUN;
    std::string Text;

    bool Demo = false;
    std::string Play;        // a recording the simulated module serves (implies the demo)
    std::string Language;    // empty: the settings file decides
    std::string Port;        // selected at start, listed or not (a link, say)
    std::string Screenshot;  // empty: no unattended shot
    int ScreenshotDelayMs = 3000;
};

inline constexpr int kToolExitOk = 0;
inline constexpr int kToolExitUsage = 2;

// Qt's own options (-platform NAME, -style=NAME, -reverse, ...) are left for the application
// object, which takes them out of argv itself.
ToolCommandLine ParseToolCommandLine(int argc, const char* const* argv);

// Prints what a HELP, VERSION or USAGE_ERROR result has to say and returns the exit status
// (0 or 2); RUN prints nothing and returns 0.
int AnswerToolCommandLine(const ToolCommandLine& line, std::FILE* out, std::FILE* err);
