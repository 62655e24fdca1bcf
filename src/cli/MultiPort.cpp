// SPDX-License-Identifier: MIT
// Many modules at once: a probe of every port, and params / version on several ports in
// parallel, one summary line per port.

#include "cli/MultiPort.h"

#include "platform/common/DisplayText.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "cli/CliCommon.h"
#include "cli/CliParams.h"
#include "config/RadarParameterCommands.h"
#include "platform/common/BaseString.h"
#include "platform/common/SerialPortNames.h"

namespace {

// More modules than this are worked in turns, so a large tray does not start hundreds of
// threads (each module has an I/O thread of its own too).
constexpr size_t kMaxParallel = 16;

// On failure the returned text is a message rather than a version, so callers have to look at ok
// and not at the text.
std::string FirmwareOf(CRadarModule& module, bool& ok) {
    const std::optional<std::string> text = module.FirmwareVersion();
    ok = text.has_value();
    return ok ? *text : std::string("did not report its firmware version");
}

}  // namespace

// Workers share one counter and take the next port as soon as they finish one. With 20 ports, 16
// threads start and the first to finish takes index 16. The work function runs on several threads
// at once, so whatever it shares between ports must bear that, and it must not let an exception
// out, which would end the program.
std::vector<PortOutcome> ForEachPort(
    const std::vector<std::string>& ports,
    const std::function<PortOutcome(const std::string&, CModuleConnection&)>& work) {
    // Sized up front so each worker can assign its own element without a lock; the vector must not
    // grow while they run.
    std::vector<PortOutcome> outcomes(ports.size());
    // Made and destroyed here, on the main thread; only the talking runs on the workers.
    std::vector<CModuleConnection> modules(ports.size());
    for (auto& m : modules) {
        m.CreateModule();
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // An empty port list starts no thread and returns an empty result.
    const size_t n = std::min(ports.size(), kMaxParallel);
    for (size_t w = 0; w < n; ++w) {
        workers.emplace_back([&] {
            // fetch_add returns the old value, so no index is handed out twice. The counter runs
            // past the end by one for each worker: 3 ports with 3 workers leave it at 6.
            for (size_t i; (i = next.fetch_add(1)) < ports.size();) {
                outcomes[i] = work(ports[i], modules[i]);
            }
        });
    }
    // The workers hold references to the locals of this function, so all must have ended before it
    // returns.
    for (auto& t : workers) {
        t.join();
    }
    return outcomes;
}

int PrintPortSummary(const std::vector<std::string>& ports,
                     const std::vector<PortOutcome>& outcomes) {
    COutput out;
    bool failed = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        // A port name (and an error that quotes it) is the user's text: shown, never obeyed.
        out.Printf("%s\t%s\t%s\n", EscapeControlCharacters(ports[i]).c_str(),
                   outcomes[i].Ok ? "ok" : "failed",
                   EscapeControlCharacters(outcomes[i].Text).c_str());
        failed = failed || !outcomes[i].Ok;
    }
    return out.Finish(failed ? kExitFailure : kExitOk);
}

// The list is taken by value because the names found on the system are added to it; the same list
// then labels the printed lines.
int RunPortsProbe(std::vector<std::string> ports, int baud) {
    if (ports.empty()) {
        for (const auto& p : EnumSerialPorts()) {
            ports.push_back(p.Name);
        }
    }
    const auto outcomes =
        ForEachPort(ports, [baud](const std::string& port, CModuleConnection& module) {
            std::string error;
            if (!module.Open(port, baud, error)) {
                // The port is already the first column, so its repetition is cut from the reason:
                // "cannot connect to /dev/ttyUSB0: busy" becomes "busy". rfind with position 0
                // matches only at the start of the text.
                const std::string prefix = "cannot connect to " + port + ": ";
                if (error.rfind(prefix, 0) == 0) {
                    error.erase(0, prefix.size());
                }
                // This test also looks only at the start of the text, so it has to follow the
                // removal of the prefix.
                return PortOutcome{false, error.rfind("the module did not answer", 0) == 0
                                              ? std::string("no answer")
                                              : error};
            }
            bool ok = false;
            const std::string firmware = FirmwareOf(module.Module(), ok);
            if (!ok) {
                return PortOutcome{false, firmware};
            }
            const int protocol = module.Module().ProtocolVersion();
            // The tab inside the text gives a successful line its third column.
            return PortOutcome{true, firmware + "\tprotocol " + std::to_string(protocol)};
        });
    COutput out;
    for (size_t i = 0; i < ports.size(); ++i) {
        out.Printf("%s\t%s\n", ports[i].c_str(), outcomes[i].Text.c_str());
    }
    // A listing: ports without a module are part of the answer, not a failure.
    return out.Finish();
}

namespace {

// Opens the port, runs f on the module, and words a failure to connect.
template <typename F>
PortOutcome OnModule(const std::string& port, int baud, CModuleConnection& module, F f) {
    std::string error;
    if (!module.Open(port, baud, error)) {
        return {false, error};
    }
    return f(module.Module());
}

}  // namespace

int RunVersionOnPorts(const std::vector<std::string>& ports, int baud) {
    return PrintPortSummary(
        ports, ForEachPort(ports, [baud](const std::string& port, CModuleConnection& m) {
            return OnModule(port, baud, m, [](CRadarModule& module) {
                bool ok = false;
                std::string text = FirmwareOf(module, ok);
                // A missing version carries ok as false, so the summary marks that port as failed
                // and shows the message in place of the version.
                return PortOutcome{ok, text};
            });
        }));
}

int RunParamsReadOnPorts(const std::vector<std::string>& ports, int baud) {
    return PrintPortSummary(
        ports, ForEachPort(ports, [baud](const std::string& port, CModuleConnection& m) {
            return OnModule(port, baud, m, [](CRadarModule& module) {
                RadarParameterSet set;
                const uint16_t status = ReadRadarParameters(module, set);
                if (status != 0) {
                    // The longest message is 45 characters, as a 16-bit status takes at most four
                    // hex digits, so 64 bytes hold it with its terminator.
                    char text[64];
                    std::snprintf(text, sizeof text,
                                  "reading the parameters failed (status "
                                  "0x%04X)",
                                  status);
                    return PortOutcome{false, text};
                }
                return PortOutcome{true, ParamsToJsonText(set)};
            });
        }));
}

int RunParamsWriteOnPorts(const std::vector<std::string>& ports, int baud, const std::string& file,
                          const ParamChanges& options) {
    ParamChanges changes = options;
    int status = kExitOk;
    // The file is read once, before any port is opened, so an unusable file leaves every module
    // untouched.
    if (!LoadParamsFile(file, changes, status)) {
        return status;
    }
    // The workers share changes by reference and only read it; the parameter set and the error
    // text are separate for each port.
    return PrintPortSummary(
        ports, ForEachPort(ports, [&](const std::string& port, CModuleConnection& m) {
            return OnModule(port, baud, m, [&](CRadarModule& module) {
                RadarParameterSet set;
                std::string error;
                // Changes that do not fit and a module that failed both become a failed line here;
                // RunParamsWrite gives the two different exit codes.
                if (WriteParamChanges(module, changes, set, error) != ParamWriteResult::Written) {
                    return PortOutcome{false, error};
                }
                return PortOutcome{true, ParamsToJsonText(set)};
            });
        }));
}
