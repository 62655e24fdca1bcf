// SPDX-License-Identifier: MIT
#include "app/ToolCommandLine.h"

#include <array>
#include <charconv>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace {

// Splits the command line between Qt and the program, parses the program's share and words the
// answer. ParseToolCommandLine first sets aside what QtOptionLength recognises as Qt's, then hands
// the rest to CLI11, which writes the values straight into the ToolCommandLine. Help, version and
// errors arrive as exceptions and become an Action with its Text. AnswerToolCommandLine later
// prints that text and supplies the exit status, so parsing itself prints nothing.
constexpr const char* kProgram = "kestro-tool";

// Options the Qt application object reads (with one dash or two, the value after a space or
// '='); the first group takes a value.
constexpr std::array<std::string_view, 18> kQtValueOptions = {"platform",      "platformpluginpath",
                                                              "platformtheme", "plugin",
                                                              "qmljsdebugger", "qwindowgeometry",
                                                              "qwindowicon",   "qwindowtitle",
                                                              "session",       "display",
                                                              "geometry",      "style",
                                                              "stylesheet",    "name",
                                                              "title",         "visual",
                                                              "ncols",         "cmap"};
// These stand alone; with "=value" attached they are not taken for Qt's.
constexpr std::array<std::string_view, 5> kQtFlagOptions = {"reverse", "widgetcount", "nograb",
                                                            "dograb", "sync"};

// Compares whole names with case, so an abbreviated Qt option is not recognised.
template <size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

// How many arguments from argv[i] on belong to one of Qt's options (0: none of Qt's).
int QtOptionLength(int argc, const char* const* argv, int i) {
    std::string_view arg = argv[i];
    // A plain word or a lone "-" is not an option. A bare "--" gets past this test but leaves an
    // empty name, which is in neither list.
    if (arg.size() < 2 || arg[0] != '-') {
        return 0;
    }
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    // Without '=' the position is npos, and substr then returns the whole argument.
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    if (Contains(kQtFlagOptions, name) && eq == std::string_view::npos) {
        return 1;
    }
    if (Contains(kQtValueOptions, name)) {
        if (eq != std::string_view::npos) {
            return 1;
        }
        // A separate value is counted unseen: in "-style --demo" the second word is the style's
        // value, not the demo flag. A "-style" at the very end returns 0, goes to CLI11 and is
        // refused there as unknown.
        return i + 1 < argc ? 2 : 0;  // without its value it is a usage error of ours
    }
    return 0;
}

}  // namespace

// Does not throw for a bad command line: each parse error ends as USAGE_ERROR in the result. argv
// is only read, so Qt's options are still in it when the application object is built.
ToolCommandLine ParseToolCommandLine(int argc, const char* const* argv) {
    ToolCommandLine line;
    CLI::App app{"Configure a human-presence radar module and watch its reports.", kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + KESTRO_VERSION_TEXT,
                         "print the program's name and version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    // Each option is bound to a field of line by reference. One that is not given leaves the
    // field's initial value, such as 3000 for the delay.
    app.add_flag("--demo", line.Demo, "start a simulated module and list its port first");
    app.add_option("--play", line.Play,
                   "with --demo: the simulated module sends this recording's reports at their "
                   "recorded pace, again and again")
        ->type_name("FILE");
    app.add_option("--language", line.Language,
                   "language for this run (ENG, CHS or a language name) instead of the settings "
                   "file's")
        ->type_name("NAME");
    app.add_option("--port", line.Port,
                   "select this serial port at start, listed or not (with --screenshot: the port "
                   "connected to)")
        ->type_name("NAME");
    app.add_option("--screenshot", line.Screenshot,
                   "connect to the first port, stream in engineering mode, save the window as PNG "
                   "after the delay and quit")
        ->type_name("FILE");
    app.add_option("--screenshot-delay", line.ScreenshotDelayMs,
                   "milliseconds of streaming before the shot (default 3000)")
        ->type_name("MS")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                int value = 0;
                const char* end = text.data() + text.size();
                const auto [ptr, ec] = std::from_chars(text.data(), end, value);
                // All the text has to be one number that fits an int: "3s" stops before the s, ""
                // and "+5" do not convert, "99999999999" is out of range and "-1" is negative. An
                // empty return string means the value is accepted.
                if (ec != std::errc() || ptr != end || value < 0) {
                    return "expects a whole number of milliseconds, 0 or more, not '" + text + "'";
                }
                return std::string();
            },
            ""));
    app.footer("Qt's own options (-platform NAME, -style NAME, ...) are accepted as well.");

    std::vector<std::string> ours;
    // Starts at 1 to pass over the program's name. With "-style Fusion --demo" the length at i = 1
    // is 2, so i moves to 2, the loop's increment makes it 3, and only "--demo" is kept.
    for (int i = 1; i < argc; ++i) {
        const int qt = QtOptionLength(argc, argv, i);
        if (qt > 0) {
            i += qt - 1;
            continue;
        }
        ours.emplace_back(argv[i]);
    }
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(ours.rbegin(), ours.rend());
    // CLI11 derives its help and version signals from ParseError, so their handlers have to stand
    // before the general one; otherwise --help would end as a usage error.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        line.Action = eTOOL_ACTION::HELP;
        line.Text = app.help();
    } catch (const CLI::CallForVersion&) {
        line.Action = eTOOL_ACTION::VERSION;
        line.Text = app.version() + "\n";
    } catch (const CLI::ParseError& e) {
        line.Action = eTOOL_ACTION::USAGE_ERROR;
        line.Text = std::string(kProgram) + ": " + e.what() + "\nTry '" + kProgram +
                    " --help' for more information.\n";
    }
    return line;
}

// Help and version were asked for, so they go to out with status 0; a complaint goes to err with
// status 2, which keeps it out of piped output.
int AnswerToolCommandLine(const ToolCommandLine& line, std::FILE* out, std::FILE* err) {
    switch (line.Action) {
        case eTOOL_ACTION::HELP:
        case eTOOL_ACTION::VERSION:
            std::fputs(line.Text.c_str(), out);
            std::fflush(out);
            return kToolExitOk;
        case eTOOL_ACTION::USAGE_ERROR:
            std::fputs(line.Text.c_str(), err);
            return kToolExitUsage;
        // Nothing to print. main does not call this function for RUN, but the result is defined
        // all the same.
        case eTOOL_ACTION::RUN:
            break;
    }
    return kToolExitOk;
}
