// SPDX-License-Identifier: MIT
// kestro-cli: the headless companion of the window, for logging and provisioning.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Bridge.h"
#include "cli/CliChecks.h"
#include "cli/CliCommon.h"
#include "cli/CliParams.h"
#include "cli/CliTune.h"
#include "cli/MultiPort.h"
#include "platform/common/DisplayText.h"
#include "sim/SimulatorMain.h"
#include "tuning/RoomLearner.h"

#ifndef KESTRO_VERSION_TEXT
// Used only when the build does not define the version text itself.
#define KESTRO_VERSION_TEXT "0.0.0"
#endif

namespace {

// Command words and gates given as decimal or 0x-prefixed hexadecimal.
bool ParseCommandWord(const std::string& text, uint16_t& word) {
    // The word is set only on success. Base 0 lets the prefix choose the number base, so "0x60"
    // and "96" both give 96. Text left over after the number, as in "0x60z", and values above
    // 0xFFFF, such as "0x10000", are refused. stoul throws on text without a number or one too
    // large for its type, which ends in false as well.
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(text, &used, 0);
        if (used != text.size() || v > 0xFFFF) {
            return false;
        }
        word = static_cast<uint16_t>(v);
        return true;
    } catch (...) {
        return false;
    }
}

// CLI11 says "A subcommand is required" both when none was given and when the word given is not
// one; say which, and what the choices are.
bool DescribeSubcommandError(CLI::App& app, int argc, char** argv, std::string& message) {
    // Works in two steps: it follows the subcommands the parser did recognise, then looks through
    // the arguments after them for the word that was not. For "params foo" the chain is "params"
    // and the message says that "foo" is unknown and offers read, write and reset.
    CLI::App* current = &app;
    std::string chain;
    int at = 1;  // first argument after the chain of subcommands found so far
    for (;;) {
        // Without a filter, get_subcommands returns the subcommands that were parsed, not those
        // declared, so an empty list marks the end of the chain.
        const auto parsed = current->get_subcommands();
        if (parsed.empty()) {
            break;
        }
        current = parsed.front();
        chain += (chain.empty() ? "" : " ") + current->get_name();
        // Steps over options standing before the subcommand's name; the increment after the loop
        // then passes the name itself.
        while (at < argc && current->get_name() != argv[at]) {
            ++at;
        }
        ++at;
    }
    // No subcommand is required at this level, so the missing item is something else, such as an
    // option. False tells the caller to use the parser's own message.
    if (current->get_require_subcommand_min() == 0) {
        return false;
    }
    std::string choices;
    // With a filter, the same call goes through the declared subcommands, and one that accepts
    // everything lists them all.
    for (const CLI::App* sub : current->get_subcommands([](CLI::App*) { return true; })) {
        choices += (choices.empty() ? "" : ", ") + sub->get_name();
    }
    std::string given;
    for (int i = at; i < argc && given.empty(); ++i) {
        // The first argument that does not begin with a dash is taken as the mistyped word.
        if (argv[i][0] != '-') {
            given = argv[i];
        }
    }
    // Nothing was typed where a subcommand belongs: "params" alone gives "params needs a
    // subcommand: read, write, reset".
    if (given.empty()) {
        message = (chain.empty() ? std::string("a subcommand is needed")
                                 : chain + " needs a subcommand") +
                  ": " + choices;
    } else {
        message = "unknown subcommand \"" + given + "\"" + (chain.empty() ? "" : " of " + chain) +
                  "; choose one of: " + choices;
    }
    return true;
}

}  // namespace

// Declares the whole command line first, with options bound to local variables, then parses it,
// and last passes the values to the one subcommand that was chosen. The variables are captured by
// reference, so they have to live until parsing is over.
int main(int argc, char** argv) {
    CLI::App app{"kestro-cli: stream, record, decode and configure a presence radar module"};
    // Exactly one subcommand is accepted. This is why several of them can share variables such as
    // port, baud, margin and engineering without overwriting one another's values.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("kestro-cli ") + KESTRO_VERSION_TEXT,
                         "print the program's name and version, then exit");

    std::string port;
    int baud = 256000;
    // For subcommands that work a single module; --port is mandatory here. Commands where it is
    // optional, such as tune, declare their own.
    auto addPort = [&](CLI::App* sub) {
        sub->add_option("--port", port, "serial port, e.g. /dev/ttyUSB0")->required();
        sub->add_option("--baud", baud, "baud rate")
            ->capture_default_str()
            ->check(cli_checks::PositiveWhole());
    };

    // params read / write and version work several modules at once when --port is repeated.
    std::vector<std::string> portList;
    // Fills portList instead of port, so a subcommand set up with this must read portList. As the
    // option is required, the list has at least one entry after a successful parse.
    auto addPorts = [&](CLI::App* sub) {
        sub->add_option("--port", portList,
                        "serial port, e.g. /dev/ttyUSB0; repeat it to work several in parallel")
            ->required()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        sub->add_option("--baud", baud, "baud rate")
            ->capture_default_str()
            ->check(cli_checks::PositiveWhole());
    };

    auto* ports = app.add_subcommand("ports", "list serial ports: name, tab, description");
    bool probe = false;
    ports->add_flag("--probe", probe,
                    "ask each port in parallel whether a module answers: port, firmware, protocol");
    // The handle is kept because the parser is not told that --port depends on --probe; that is
    // checked after parsing.
    auto* optProbePorts =
        ports->add_option("--port", portList, "with --probe: ask these ports only (repeatable)");
    ports->add_option("--baud", baud, "baud rate for --probe")
        ->capture_default_str()
        ->check(cli_checks::PositiveWhole());

    std::string file;
    // Only the default is set here. The text is not checked by the parser and reaches RunDecode as
    // typed.
    std::string format = "jsonl";
    bool stats = false;
    auto* decode = app.add_subcommand("decode", "decode a recorded .dat file (- for stdin)");
    decode->add_option("FILE", file, "record file")->required();
    decode->add_option("--format", format, "jsonl, csv or none")->capture_default_str();
    decode->add_flag("--stats", stats, "print frame statistics to standard error");
    bool times = false;
    decode->add_flag("--times", times, "add each report's time (t_ms) from the timing companion");

    bool engineering = false;
    // Stays 0 when --seconds is not given, which is how RunRecord learns that no length was asked
    // for.
    double seconds = 0;
    std::string out;
    std::string recordFormat = "jsonl";
    auto* record = app.add_subcommand("record", "stream live reports and record the raw bytes");
    addPort(record);
    record->add_flag("--engineering", engineering, "engineering reports with per-gate energies");
    record->add_option("--seconds", seconds, "stop after this many seconds (default: Ctrl-C)")
        ->check(CheckSpanSeconds);
    // Left empty when not given; the dated name is not made here.
    record->add_option("--out", out, "record file (default: a dated .dat in the current folder)");
    record->add_option("--format", recordFormat, "jsonl, csv or none")->capture_default_str();
    bool reconnect = false;
    record->add_flag("--reconnect", reconnect,
                     "when the module goes away, wait for its port to come back and go on");
    bool basicIfRefused = false;
    record->add_flag("--basic-if-refused", basicIfRefused,
                     "with --engineering: record basic reports if the module refuses engineering");

    auto* params = app.add_subcommand("params", "read, write or reset the module's parameters");
    // A second level of subcommands: "params" alone is an error, so after parsing exactly one of
    // read, write and reset is marked as parsed.
    params->require_subcommand(1);
    auto* paramsRead = params->add_subcommand("read", "print the parameter set as JSON");
    addPorts(paramsRead);
    auto* paramsWrite = params->add_subcommand("write", "write parameters from a file or options");
    addPorts(paramsWrite);
    std::string paramsFile;
    ParamChanges changes;
    // Plain integers cannot tell "not given" from "given as 0", and 0 can be a real gate index.
    // The option handles below are kept so that their counts can decide which fields are changed.
    int gateCount = 0, farMoving = 0, farStill = 0, delay = 0;
    std::vector<int> movingList, stillList;
    auto* optFile = paramsWrite->add_option("--file", paramsFile, "parameter JSON file");
    // The field options take what the file's keys take: a value out of range is a usage error
    // before anything is sent.
    auto range = [](ParamRange r) { return cli_checks::WholeBetween(r.Low, r.High); };
    // The limits come from the shared range constants, so a change there moves the check on this
    // option as well.
    auto* optGates = paramsWrite->add_option("--gate-count", gateCount, "gates in use")
                         ->check(range(kGateCountRange));
    auto* optFarMoving =
        paramsWrite->add_option("--farthest-moving-gate", farMoving, "0-based gate index")
            ->check(range(kFarthestGateRange));
    auto* optFarStill =
        paramsWrite->add_option("--farthest-motionless-gate", farStill, "0-based gate index")
            ->check(range(kFarthestGateRange));
    auto* optDelay =
        paramsWrite->add_option("--no-one-delay", delay, "seconds")->check(range(kNoOneDelayRange));
    // The comma splits "50,40,30" into three values and the range check is applied to each.
    // Whether there are as many values as gates is not checked at this point.
    auto* optMoving =
        paramsWrite
            ->add_option("--moving-sensitivity", movingList, "one value per gate, comma-separated")
            ->delimiter(',')
            ->check(range(kSensitivityRange));
    auto* optStill = paramsWrite
                         ->add_option("--motionless-sensitivity", stillList,
                                      "one value per gate, comma-separated")
                         ->delimiter(',')
                         ->check(range(kSensitivityRange));
    // Takes one port only, unlike read and write, and therefore uses port rather than portList.
    auto* paramsReset = params->add_subcommand("reset", "write the default parameters");
    addPort(paramsReset);

    auto* version = app.add_subcommand("version", "print the module's firmware revision");
    addPorts(version);

    // The initial cycle count is never used, since --cycles is required; the interval of 5000 ms
    // does apply when the option is left out.
    int cycles = 1, interval = 5000;
    bool mcuReset = false, verbose = false;
    auto* stress = app.add_subcommand("stress", "run configuration stress cycles while streaming");
    addPort(stress);
    stress->add_option("--cycles", cycles, "number of cycles")
        ->required()
        ->check(cli_checks::PositiveWhole());
    stress->add_option("--interval", interval, "milliseconds between cycles")
        ->capture_default_str()
        ->check(cli_checks::NonNegativeWhole());
    stress->add_flag("--mcu-reset", mcuReset, "end each successful cycle with an MCU reset");
    stress->add_flag("--engineering", engineering, "stream engineering reports");
    stress->add_flag("--verbose", verbose, "print the cycle's log lines to standard error");

    std::string tuneFrom;
    // Shared by tune and watch, so both start from the same default margin.
    int margin = kDefaultLearningMargin;
    double tuneSeconds = 0;
    bool apply = false;
    auto* tune = app.add_subcommand(
        "tune", "learn an empty room's per-gate energies and propose sensitivities");
    auto* optTuneFrom =
        tune->add_option("--from", tuneFrom, "learn from this recording (.dat) instead of a port");
    // Not required here because --from is the other source of energies; the rules below settle
    // which options go together.
    auto* optTunePort = tune->add_option("--port", port, "serial port, e.g. /dev/ttyUSB0");
    tune->add_option("--baud", baud, "baud rate")
        ->capture_default_str()
        ->check(cli_checks::PositiveWhole());
    auto* optTuneSeconds =
        tune->add_option("--seconds", tuneSeconds, "with --port: seconds to learn for")
            ->check(CheckSpanSeconds);
    tune->add_option("--margin", margin, "added to each gate's highest energy")
        ->capture_default_str()
        ->check(cli_checks::WholeBetween(0, kMaxSensitivity));
    auto* optApply =
        tune->add_flag("--apply", apply, "with --port: write the proposal and read it back");
    // A recording already has its length and has no module behind it to write to, so --from rules
    // out --port, --seconds and --apply.
    optTuneFrom->excludes(optTunePort);
    optTuneFrom->excludes(optTuneSeconds);
    optTuneFrom->excludes(optApply);
    // The two rules together make --port and --seconds come as a pair. They do not demand either
    // source, so a bare "tune", or --apply alone, passes the parser and is turned away before
    // tuning starts.
    optTunePort->needs(optTuneSeconds);
    optTuneSeconds->needs(optTunePort);

    std::string watchOut;
    // RunWatch takes 0 as "no time limit", so leaving out --hours lets the watch run until it is
    // stopped.
    double watchHours = 0;
    bool watchEmpty = false;
    auto* watch = app.add_subcommand(
        "watch", "record for hours and explain every presence onset by the gates that caused it");
    addPort(watch);
    watch
        ->add_option("--out", watchOut,
                     "folder for the recording, events.jsonl, summary.json "
                     "and report.html")
        ->required();
    watch->add_option("--hours", watchHours, "stop after this many hours (default: Ctrl-C)")
        ->check(cli_checks::Positive());
    watch->add_flag("--empty", watchEmpty,
                    "the room was empty: propose thresholds that would have reported nobody");
    // Has an effect only with --empty, since RunWatch reads the margin only while it makes a
    // proposal.
    watch->add_option("--margin", margin, "with --empty: added to each gate's highest energy")
        ->capture_default_str()
        ->check(cli_checks::WholeBetween(0, kMaxSensitivity));

    std::string reportFile, reportParams, reportOut;
    auto* report = app.add_subcommand(
        "report", "draw and explain a recording: HTML page, PNG or SVG; what-if thresholds");
    report->add_option("FILE", reportFile, "record file (.dat)")->required();
    report->add_option("--params", reportParams,
                       "thresholds from this parameter JSON: how many triggers they would give");
    // Required, because the drawing always goes to a file; the name is passed on as typed.
    report->add_option("--out", reportOut, "REPORT.html, REPORT.png or REPORT.svg")->required();

    // The bridge options are bound straight to the fields of this structure, so the defaults shown
    // in the help are the ones set in BridgeOptions.
    BridgeOptions bridgeOptions;
    auto* bridge = app.add_subcommand("bridge", "publish the module's reports to an MQTT broker");
    std::string bridgeConfig;  // read by ExpandBridgeConfig before parsing
    bridge->add_option("--config", bridgeConfig, "read options from this file (key = value lines)");
    // Optional for the parser, unlike the --port of most other commands, so RunBridge can be
    // called with the port unset.
    bridge->add_option("--port", bridgeOptions.Port, "serial port, e.g. /dev/ttyUSB0");
    bridge->add_option("--baud", bridgeOptions.Baud, "baud rate")
        ->capture_default_str()
        ->check(cli_checks::PositiveWhole());
    bridge
        ->add_option("--mqtt", bridgeOptions.Mqtt,
                     "broker, mqtt://HOST[:PORT] or mqtts://HOST[:PORT]")
        ->required();
    bridge->add_option("--name", bridgeOptions.Name, "device name (default: from the port)");
    bridge->add_option("--topic", bridgeOptions.Topic, "topic prefix (default: kestro/NAME)");
    bridge->add_flag("--engineering", bridgeOptions.Engineering,
                     "engineering reports with per-gate energies");
    bridge->add_flag("--basic-if-refused", bridgeOptions.BasicIfRefused,
                     "with --engineering: bridge basic reports if the module refuses engineering");
    bridge->add_option("--username", bridgeOptions.Username, "broker login");
    bridge->add_option("--password-file", bridgeOptions.PasswordFile,
                       "file whose first line is the broker password");
    bridge->add_option("--tls-ca", bridgeOptions.TlsCa, "CA certificate: connect with TLS");
    bridge
        ->add_option("--max-rate", bridgeOptions.MaxRate,
                     "report messages a second at most (the newest wins)")
        ->check(cli_checks::NonNegative());
    // Accepts zero up to 86400 seconds, which is one day.
    bridge
        ->add_option("--no-data-after", bridgeOptions.NoDataAfterSeconds,
                     "seconds without a report before availability goes offline (0: never)")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();
    bridge->add_flag("--allow-config", bridgeOptions.AllowConfig,
                     "configuration entities, and parameter JSON published to PREFIX/set");
    bridge
        ->add_option("--state-rate", bridgeOptions.StateRate,
                     "state topic messages a second at most (0: every change)")
        ->capture_default_str()
        ->check(cli_checks::NonNegative());
    // Only the two listed words pass the parser, so RunBridge does not receive any other text for
    // this choice from here.
    bridge
        ->add_option("--discovery", bridgeOptions.Discovery,
                     "device: one discovery message; entity: one per entity (older receivers)")
        ->capture_default_str()
        ->check(CLI::IsMember({"device", "entity"}));
    bridge->add_flag("--remove", bridgeOptions.Remove,
                     "clear the device's retained discovery and state topics, then exit");

    SimOptions sim;
    sim.Announce = true;
    // The switch is worded as a negative, while the simulator's option is positive; it is turned
    // round just before the simulator starts.
    bool noAnnounce = false;
    // Kept as text because the words may be hexadecimal; they are converted after parsing.
    std::vector<std::string> refuse;
    auto* simulate = app.add_subcommand("simulate", "run a simulated module on a pseudo-terminal");
    simulate->add_option("--link", sim.LinkPath, "also make this symlink to the port");
    simulate->add_option("--rate", sim.ReportRateHz, "reports per second (0: as fast as possible)")
        ->capture_default_str()
        ->check(cli_checks::NonNegativeWhole());
    simulate->add_option("--gates", sim.GateCount, "gates the module evaluates")
        ->capture_default_str()
        ->check(cli_checks::WholeBetween(1, 24));
    simulate->add_option("--protocol", sim.ProtocolVersion, "protocol version (0: no status word)")
        ->capture_default_str()
        ->check(cli_checks::WholeBetween(0, 0xFFFF));
    simulate->add_option("--seed", sim.Seed, "scene seed")->capture_default_str();
    simulate->add_option("--time-scale", sim.TimeScale, "scene seconds per real second")
        ->capture_default_str()
        ->check(cli_checks::Positive());
    simulate->add_option("--refuse", refuse, "refuse this command word (repeatable), e.g. 0x60");
    simulate->add_option("--refuse-gate", sim.RefuseGate, "refuse the sensitivity of this gate");
    simulate->add_flag("--mute", sim.Mute, "answer nothing, send nothing");
    simulate->add_flag("--drop-acks", sim.DropAcks, "take commands but never acknowledge");
    simulate->add_option("--ack-delay", sim.AckDelayMs, "milliseconds before each ack")
        ->check(cli_checks::NonNegativeWhole());
    simulate->add_option("--garble", sim.GarbleRate, "fraction of report bytes garbled")
        ->check(cli_checks::Between(0, 1));
    // The handle is kept for --return-after, which makes sense only for a line that has vanished
    // and so needs this option.
    auto* vanish =
        simulate->add_option("--vanish-after", sim.VanishAfterMs, "close the line after ms")
            ->check(cli_checks::NonNegativeWhole());
    simulate
        ->add_option("--return-after", sim.ReturnAfterMs,
                     "after vanishing, come back on the same port name (use --link) after ms, "
                     "and vanish again, again and again")
        ->check(cli_checks::NonNegativeWhole())
        ->needs(vanish);
    simulate->add_flag("--no-announce", noAnnounce, "do not list the port for other programs");
    // --loop and --speed both need this option, as they only affect the playing of a recording.
    auto* play = simulate->add_option("--play", sim.PlayFile,
                                      "send this recording's reports at their recorded pace");
    simulate->add_flag("--loop", sim.PlayLoop, "start the recording again at its end")->needs(play);
    simulate->add_option("--speed", sim.PlaySpeed, "play faster (2) or slower (0.5); 0: at once")
        ->capture_default_str()
        ->check(cli_checks::NonNegative())
        ->needs(play);
    // One value per gate, split at the commas, with each value checked on its own against 0 to
    // 100.
    simulate
        ->add_option("--room-moving", sim.Room.Moving,
                     "the room's own moving energy per gate (peaks, comma-separated, 0..100)")
        ->delimiter(',')
        ->check(cli_checks::WholeBetween(0, 100));
    simulate
        ->add_option("--room-motionless", sim.Room.Motionless,
                     "the room's own motionless energy per gate (peaks, comma-separated, 0..100)")
        ->delimiter(',')
        ->check(cli_checks::WholeBetween(0, 100));
    simulate
        ->add_option("--room-spread", sim.Room.Spread,
                     "room energies vary this far below the peaks")
        ->check(cli_checks::WholeBetween(0, 100));
    simulate->add_flag("--nobody", sim.Room.Nobody, "an empty room: leave the person out");
    // Bursts are kept as text until parsing is over, since their later parts are optional. By the
    // help text, "3:10" is a burst at gate 3 from scene second 10 with energy 90 for 0.5 s, while
    // "3:10:80:2" sets energy 80 for 2 s.
    std::vector<std::string> bursts, stillBursts;
    simulate->add_option("--room-burst", bursts,
                         "a short burst of moving energy, GATE:AT[:ENERGY[:SECONDS]] "
                         "(scene seconds; energy 90, 0.5 s unless given); repeatable");
    simulate->add_option("--room-burst-motionless", stillBursts,
                         "the same for the motionless energy; repeatable");
    simulate
        ->add_option("--room-burst-every", sim.Room.BurstEvery,
                     "the bursts come again every this many scene seconds (default: once)")
        ->check(cli_checks::Positive());

    try {
        // Only the first argument is looked at, so the configuration file is expanded when
        // "bridge" comes directly after the program's name.
        if (argc > 1 && std::string(argv[1]) == "bridge") {
            // The bridge's configuration file becomes options, so a service's file and a command
            // line are checked alike.
            std::vector<std::string> args(argv + 1, argv + argc);
            std::string error;
            if (!ExpandBridgeConfig(args, error)) {
                std::cerr << "kestro-cli: " << error << "\n";
                return kExitUsage;
            }
            // Parsing from a list does not carry the program's name, which the argc and argv form
            // takes from argv[0], so it is set by hand for the usage text.
            app.name(argv[0]);
            std::reverse(args.begin(), args.end());  // CLI11 takes them last first
            app.parse(args);
        } else {
            app.parse(argc, argv);
        }
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports help and version requests as exceptions that derive from ParseError. Their
        // handlers must stay above the general one, or asking for help would print an error and
        // return the usage status.
        std::cout << app.help();
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::CallForVersion&) {
        std::cout << "kestro-cli " << KESTRO_VERSION_TEXT << "\n";
        return kExitOk;
    } catch (const CLI::RequiredError& e) {
        // Raised for a missing option as well as a missing subcommand. Only the second gets the
        // message made here; otherwise the parser's own text names the option.
        std::string message;
        if (!DescribeSubcommandError(app, argc, argv, message)) {
            message = e.what();
        }
        std::cerr << "kestro-cli: " << message << "\n";
        std::cerr << "Run with --help for more information.\n";
        return kExitUsage;
    } catch (const CLI::ParseError& e) {
        std::cerr << "kestro-cli: " << e.what() << "\n";
        std::cerr << "Run with --help for more information.\n";
        return kExitUsage;
    }

    // A closed pipe or socket is an error of the write, for the writer to handle (COutput).
    std::signal(SIGPIPE, SIG_IGN);
    // The long commands stop cleanly on SIGINT / SIGTERM; the short ones, with nothing to save,
    // end at once.
    if (!ports->parsed() && !params->parsed() && !version->parsed()) {
        // Done after parsing, because the choice depends on the subcommand, and before any command
        // runs. Commands that poll StopRequested, such as watch, can then finish their files after
        // a signal instead of being cut off.
        InstallInterruptHandlers();
    }
    // The same name twice would have the program wait on its own lock.
    for (size_t i = 0; i < portList.size(); ++i) {
        // Searches only the entries before this one. For A, B, A the third finds its match at
        // index 0 and is refused, while the first occurrence passes since nothing precedes it.
        // Names are compared as text.
        if (std::find(portList.begin(), portList.begin() + static_cast<long>(i), portList[i]) !=
            portList.begin() + static_cast<long>(i)) {
            // Control characters in the typed name are escaped so that they cannot upset the
            // terminal.
            std::cerr << "kestro-cli: --port " << EscapeControlCharacters(portList[i])
                      << " is given twice\n";
            return kExitUsage;
        }
    }
    // From here each branch returns the status of its command, and this becomes the exit status of
    // the program.
    if (ports->parsed()) {
        if (optProbePorts->count() && !probe) {
            std::cerr << "kestro-cli: ports takes --port only with --probe\n";
            return kExitUsage;
        }
        // An empty list means that no --port was given, which leaves the choice of ports to the
        // probe.
        return probe ? RunPortsProbe(portList, baud) : RunPorts();
    }
    if (decode->parsed()) {
        return RunDecode(file, format, stats, times);
    }
    if (record->parsed()) {
        return RunRecord(port, baud, engineering, seconds, out, recordFormat, reconnect,
                         basicIfRefused);
    }
    if (paramsRead->parsed()) {
        // One port runs the plain command and two or more run the version for several modules;
        // params write and version make the same choice. The list cannot be empty, because --port
        // is required there.
        return portList.size() == 1 ? RunParamsRead(portList.front(), baud)
                                    : RunParamsReadOnPorts(portList, baud);
    }
    if (paramsWrite->parsed()) {
        // Only fields that were typed are copied into the changes, so a field left out stays unset
        // instead of being written as 0.
        if (optGates->count())
            changes.GateCount = gateCount;
        if (optFarMoving->count())
            changes.FarthestMovingGate = farMoving;
        if (optFarStill->count())
            changes.FarthestMotionlessGate = farStill;
        if (optDelay->count())
            changes.NoOneDelay = delay;
        if (optMoving->count())
            changes.MovingSensitivity = movingList;
        if (optStill->count())
            changes.MotionlessSensitivity = stillList;
        // --file and field options may be combined, but with none of them there would be nothing
        // to write, so this ends as a usage error before the port is opened.
        if (!optFile->count() && !optGates->count() && !optFarMoving->count() &&
            !optFarStill->count() && !optDelay->count() && !optMoving->count() &&
            !optStill->count()) {
            std::cerr << "kestro-cli: params write needs --file or at least one field option\n";
            return kExitUsage;
        }
        // paramsFile is empty when only field options were given.
        return portList.size() == 1 ? RunParamsWrite(portList.front(), baud, paramsFile, changes)
                                    : RunParamsWriteOnPorts(portList, baud, paramsFile, changes);
    }
    if (paramsReset->parsed()) {
        return RunParamsReset(port, baud);
    }
    if (version->parsed()) {
        return portList.size() == 1 ? RunVersion(portList.front(), baud)
                                    : RunVersionOnPorts(portList, baud);
    }
    if (stress->parsed()) {
        return RunStress(port, baud, cycles, interval, mcuReset, engineering, verbose);
    }
    if (tune->parsed()) {
        if (optTuneFrom->count()) {
            return RunTuneFromFile(tuneFrom, margin);
        }
        // Testing the port is enough: the parser has already made sure that --seconds came with
        // it.
        if (!optTunePort->count()) {
            std::cerr << "kestro-cli: tune needs --from FILE or --port P --seconds S\n";
            return kExitUsage;
        }
        return RunTuneLive(port, baud, tuneSeconds, margin, apply);
    }
    if (watch->parsed()) {
        // The margin is passed on even without --empty, where it goes unused.
        return RunWatch(port, baud, watchOut, watchHours, watchEmpty, margin);
    }
    if (report->parsed()) {
        return RunReport(reportFile, reportParams, reportOut);
    }
    if (bridge->parsed()) {
        return RunBridge(bridgeOptions);
    }
    if (simulate->parsed()) {
        // The texts are converted before the simulator starts, so one bad word ends the command as
        // a usage error and no port is made.
        for (const auto& word : refuse) {
            uint16_t w = 0;
            if (!ParseCommandWord(word, w)) {
                std::cerr << "kestro-cli: --refuse takes a command word, e.g. 0x60\n";
                return kExitUsage;
            }
            sim.RefuseCommands.insert(w);
        }
        // Both lists go through the same parser. Comparing the list's address tells it whether a
        // burst is for the motionless energy, so a list added here would be taken as moving energy
        // unless that test changes too.
        for (const auto* list : {&bursts, &stillBursts}) {
            for (const auto& text : *list) {
                SimBurst burst;
                std::string error;
                if (!ParseSimBurst(text, list == &stillBursts, burst, error)) {
                    std::cerr << "kestro-cli: " << error << "\n";
                    return kExitUsage;
                }
                // Bursts of both kinds end up in one list, the moving ones first and each kind in
                // the order typed.
                sim.Room.Bursts.push_back(burst);
            }
        }
        sim.Announce = !noAnnounce;
        return RunSimulatorCommand(sim, std::cout);
    }
    // Not reached in a normal run, since the parser insists on a subcommand and each one has a
    // returning branch above. A subcommand added without such a branch would end here with the
    // usage status and no message.
    return kExitUsage;
}
