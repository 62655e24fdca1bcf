// SPDX-License-Identifier: MIT
// kestro-cli bridge: streams a module's reports to an MQTT broker and keeps doing so through a
// module that is unplugged and plugged back and a broker that restarts.

#include "cli/Bridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>

#include "bridge/DeviceIdentity.h"
#include "bridge/MqttBridge.h"
#include "bridge/RemoveDevice.h"
#include "bridge/SetRequest.h"
#include "cli/BridgeDevice.h"
#include "cli/CliCommon.h"
#include "cli/CliParams.h"
#include "cli/ReportPrinter.h"
#include "config/RadarParameterCommands.h"
#include "platform/common/BaseString.h"
#include "platform/common/DisplayText.h"
#include "platform/common/TimeUtil.h"
#include "session/AcquisitionSession.h"

namespace {

constexpr size_t kMaxQueuedSets = 8;

// Called from the main loop and, as the bridge's log handler, from the network thread. Each line
// goes out in one fprintf call, so lines from the two do not mix.
void Log(const std::string& line) {
    std::fprintf(stderr, "kestro-cli: %s\n", line.c_str());
    std::fflush(stderr);
}

// Hands each finished line of the report printer to the bridge instead of writing it anywhere.
class LineWriter : public IReportWriter {
public:
    explicit LineWriter(CMqttBridge& bridge) : Bridge(bridge) {}
    bool Write(const char* data, size_t size) override {
        // The printer may deliver a line in pieces. After a\nb the line a is published and b is
        // kept; a following c\n then completes bc. The state goes in as -1, which makes the bridge
        // read it from the line.
        Partial.append(data, size);
        size_t start = 0;
        for (size_t nl; (nl = Partial.find('\n', start)) != std::string::npos; start = nl + 1) {
            Bridge.PublishReport(Partial.substr(start, nl - start), -1);
        }
        Partial.erase(0, start);
        return true;
    }

private:
    CMqttBridge& Bridge;
    std::string Partial;
};

// Formats every report the session decodes as the JSON line of decode, on the reader thread.
class LineTap : public IReportTap {
public:
    LineTap(IReportWriter& writer, CBridgeDevice& device)
        : Printer(Copy, ReportFormat::Jsonl, writer, true), Device(device) {}
    void OnReport(const TargetReport& report, const GateEnergies* gates) override {
        Copy.State.store(report.State.load(std::memory_order_relaxed), std::memory_order_relaxed);
        Copy.MovingDistance.store(report.MovingDistance.load(std::memory_order_relaxed),
                                  std::memory_order_relaxed);
        Copy.MovingEnergy.store(report.MovingEnergy.load(std::memory_order_relaxed),
                                std::memory_order_relaxed);
        Copy.MotionlessDistance.store(report.MotionlessDistance.load(std::memory_order_relaxed),
                                      std::memory_order_relaxed);
        Copy.MotionlessEnergy.store(report.MotionlessEnergy.load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
        Printer.OnTargetReport();
        if (gates != nullptr) {
            Printer.OnGateEnergies(*gates);
        }
        Printer.EndFrame();
        Device.OnReport(report, gates);
    }

private:
    TargetReport Copy;
    CReportPrinter Printer;
    CBridgeDevice& Device;
};

// Requests that arrived on PREFIX/set, handed from the network thread to the main loop.
class SetQueue {
public:
    void Push(std::string payload) {
        // A document over the limit is refused whole; its first bytes are enough to say so, and
        // a few huge messages cannot pile up in memory.
        if (payload.size() > kMaxSetRequestBytes) {
            payload = payload.substr(0, kMaxSetRequestBytes + 1);
        }
        std::lock_guard lock(M);
        if (Items.size() < kMaxQueuedSets) {
            Items.push_back(std::move(payload));
        } else {
            ++Dropped;
        }
    }
    bool Pop(std::string& payload) {
        std::lock_guard lock(M);
        if (Items.empty()) {
            return false;
        }
        payload = std::move(Items.front());
        Items.pop_front();
        return true;
    }
    uint64_t TakeDropped() {
        std::lock_guard lock(M);
        return std::exchange(Dropped, 0);
    }

private:
    std::mutex M;
    std::deque<std::string> Items;
    uint64_t Dropped = 0;
};

// Reads, merges and writes a parameter set with the reader paused; the result document.
std::string ApplySetRequest(const std::string& payload, CAcquisitionSession& session,
                            CBridgeDevice& device) {
    ParamChanges changes;
    std::string error;
    if (!ParseSetRequest(payload, changes, error)) {
        return SetResultDocument(false, error);
    }
    if (session.State() != SessionState::Live) {
        return SetResultDocument(false, "the module is not connected");
    }
    return device.WriteChecked(changes, {});
}

// Secrets and settings come from small regular files only: a FIFO or a device would hold the
// bridge up, or feed it without end.
constexpr size_t kMaxBridgeFileBytes = 64 * 1024;
constexpr size_t kMaxBridgeNameBytes = 256;
// The system's whole CA bundle is about 200 kB.
constexpr size_t kMaxCaFileBytes = 4u << 20;

// A secret is the first line of its file, without its line end.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    std::string text;
    bool refused = false;
    if (!ReadSmallInputFile(path, kMaxBridgeFileBytes, text, error, refused)) {
        error = "cannot read the password file: " + error;
        return false;
    }
    // A secret others may read is still used (a service may have no other way), but said.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        Log("warning: the password file " + EscapeControlCharacters(path) +
            " can be read by other users (chmod 600 it)");
    }
    password = FirstLine(text);
    if (password.empty()) {
        error = "the password file " + path + " holds no password on its first line";
        return false;
    }
    return true;
}

// The credential a service manager hands over (systemd's LoadCredential=): only this service can
// read it, where a password file readable by the service's group is readable by every member.
constexpr const char* kPasswordCredential = "mqtt-password";

// The password from $CREDENTIALS_DIRECTORY/mqtt-password when there is one; found says whether a
// password was there (an empty first line is none).
bool ReadPasswordCredential(std::string& password, bool& found, std::string& error) {
    found = false;
    const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
    if (dir == nullptr || *dir == '\0') {
        return true;
    }
    const std::string file = std::string(dir) + "/" + kPasswordCredential;
    if (access(file.c_str(), F_OK) != 0) {
        return true;
    }
    std::string text;
    bool refused = false;
    if (!ReadSmallInputFile(file, kMaxBridgeFileBytes, text, error, refused)) {
        error = std::string("cannot read the credential ") + kPasswordCredential + ": " + error;
        return false;
    }
    const std::string line = FirstLine(text);
    found = !line.empty();
    if (found) {
        password = line;
    }
    return true;
}

}  // namespace

bool ExpandBridgeConfig(std::vector<std::string>& args, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string file;
        size_t used = 1;
        if (args[i] == "--config" && i + 1 < args.size()) {
            file = args[i + 1];
            used = 2;
        } else if (args[i].rfind("--config=", 0) == 0) {
            file = args[i].substr(9);
        } else {
            continue;
        }
        std::string text;
        bool refused = false;
        if (!ReadSmallInputFile(file, kMaxBridgeFileBytes, text, error, refused)) {
            error = "cannot read the configuration file: " + error;
            return false;
        }
        // A byte order mark from an editor is not part of the first key.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
            text.erase(0, 3);
        }
        std::istringstream in(text);
        std::vector<std::string> options;
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            const auto trim = [](std::string t) {
                const size_t b = t.find_first_not_of(" \t\r");
                const size_t e = t.find_last_not_of(" \t\r");
                return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
            };
            line = trim(line);
            if (line.empty() || line.front() == '#') {
                continue;
            }
            const size_t eq = line.find('=');
            std::string key = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
            std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            // help and version would end the bridge with exit 0 before it starts.
            if (key.empty() || key.front() == '-' || key == "config" || key == "help" ||
                key == "version") {
                error = file + ":" + std::to_string(number) + ": expected \"option = value\"";
                return false;
            }
            if (key == "engineering" || key == "allow-config" || key == "remove" ||
                key == "basic-if-refused") {
                if (value != "true" && value != "false") {
                    error =
                        file + ":" + std::to_string(number) + ": " + key + " takes true or false";
                    return false;
                }
                if (value == "true") {
                    options.push_back("--" + key);
                }
                continue;
            }
            options.push_back("--" + key);
            options.push_back(value);
        }
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i + used));
        args.insert(args.begin() + static_cast<long>(i), options.begin(), options.end());
        i += options.size();
        --i;
    }
    return true;
}

int RunBridge(const BridgeOptions& o) {
    BridgeConfig config;
    std::string error;
    if (!ParseMqttAddress(o.Mqtt, config.Address, error)) {
        std::fprintf(stderr, "kestro-cli: --mqtt %s: %s\n", o.Mqtt.c_str(), error.c_str());
        return kExitUsage;
    }
    config.Name = o.Name.empty() ? BridgeNameFromPort(o.Port) : o.Name;
    if (config.Name.find_first_of("/+#") != std::string::npos) {
        std::fprintf(stderr, "kestro-cli: --name must not hold '/', '+' or '#'\n");
        return kExitUsage;
    }
    // Topics are UTF-8 and the name goes into every one of them.
    if (!IsValidUtf8(config.Name) || config.Name.size() > kMaxBridgeNameBytes) {
        std::fprintf(stderr, "kestro-cli: --name must be UTF-8 text of at most %zu bytes\n",
                     kMaxBridgeNameBytes);
        return kExitUsage;
    }
    config.Prefix = o.Topic.empty() ? "kestro/" + config.Name : o.Topic;
    if (!IsValidTopicPrefix(config.Prefix, error)) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        return kExitUsage;
    }
    if (!o.PasswordFile.empty() && o.Username.empty()) {
        std::fprintf(stderr, "kestro-cli: --password-file needs --username\n");
        return kExitUsage;
    }
    config.Username = o.Username;
    if (!o.PasswordFile.empty() && !ReadPasswordFile(o.PasswordFile, config.Password, error)) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        return kExitFailure;
    }
    if (o.PasswordFile.empty()) {
        bool found = false;
        if (!ReadPasswordCredential(config.Password, found, error)) {
            std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
            return kExitFailure;
        }
        if (found && o.Username.empty()) {
            std::fprintf(stderr, "kestro-cli: the credential %s needs --username\n",
                         kPasswordCredential);
            return kExitUsage;
        }
    }
    if (!o.TlsCa.empty()) {
        // The TLS library reads it whole: a FIFO would hold the start and a device never end.
        std::string text;
        bool refused = false;
        if (!ReadSmallInputFile(o.TlsCa, kMaxCaFileBytes, text, error, refused)) {
            std::fprintf(stderr, "kestro-cli: cannot read the CA file: %s\n", error.c_str());
            return kExitFailure;
        }
    }
    config.TlsCaFile = o.TlsCa;
    config.MaxRate = o.MaxRate;
    config.AllowConfig = o.AllowConfig;
    config.StateRate = o.StateRate;
    config.Form = o.Discovery == "entity" ? DiscoveryForm::PerEntity : DiscoveryForm::Device;
    // Until the module is opened (and its adapter's stable name looked up), the id of the name.
    const std::string stable = o.Port.empty() ? std::string() : StableNameOfPort(o.Port);
    config.Discovery.DeviceId = DeviceIdentityFor(stable, config.Name).Id;
    config.Discovery.DeviceName = config.Name;
    config.Discovery.OriginVersion = KESTRO_VERSION_TEXT;
    config.Discovery.AllowConfig = o.AllowConfig;
    // Per-gate entities whenever the gates can be reported, so switching the mode keeps them.
    config.Discovery.GateEntities = o.Engineering || o.AllowConfig;
    config.Discovery.LearnMarginMax = kMaxSensitivity;
    if (o.Remove && o.Name.empty() && o.Port.empty()) {
        std::fprintf(stderr, "kestro-cli: --remove needs the bridge's --name (or --port)\n");
        return kExitUsage;
    }
    if (o.Remove) {
        return RemoveBridgeDevice(config, &Log, error) ? kExitOk : (Log(error), kExitFailure);
    }
    if (o.Port.empty()) {
        std::fprintf(stderr, "kestro-cli: bridge needs --port (or --remove)\n");
        return kExitUsage;
    }

    SetQueue sets;
    CMqttBridge bridge(
        config, [&sets](const std::string& payload) { sets.Push(payload); }, &Log);
    CAcquisitionSession session;
    LiveOptions live;
    live.EngineeringMode = o.Engineering;
    live.Reconnect = true;  // a module unplugged and plugged back is picked up again
    live.NoDataAfterMs = static_cast<int>(o.NoDataAfterSeconds * 1000.0);
    CBridgeDevice device(bridge, session, live, {o.Port, stable, config.Name, o.AllowConfig});
    bridge.SetCommandHandler([&device](const std::string& leaf, const std::string& payload) {
        device.Queue(leaf, payload);
    });
    if (!bridge.Start(error)) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        return kExitFailure;
    }
    Log("bridging " + o.Port + " to " + config.Address.Host + ":" +
        std::to_string(config.Address.Port) + " under " + config.Prefix +
        (config.AllowConfig ? " (configuration over " + bridge.Topic("set") + " allowed)" : ""));

    LineWriter lines(bridge);
    LineTap tap(lines, device);
    session.SetReportTap(&tap);

    int retryMs = 500;
    uint64_t nextTry = 0;
    std::string lastOpenError;
    int exitCode = kExitOk;
    while (!StopRequested()) {
        if (auto fatal = bridge.FatalError()) {
            std::fprintf(stderr, "kestro-cli: %s\n", fatal->c_str());
            exitCode = kExitFailure;
            break;
        }
        // The first connection: the session reconnects by itself once it has streamed.
        if (!session.IsAcquiring() && MS_GetTime() >= nextTry) {
            std::string why;
            if (session.Open(o.Port, o.Baud, why)) {
                // The parameters are read before the stream starts, so it runs unbroken.
                device.OnModule(true);
                const LiveStartResult started = session.StartLive(live);
                if (started.EngineeringRefused && !o.BasicIfRefused) {
                    std::fprintf(stderr, "%s\n",
                                 EngineeringRefusedText(started.ModeStatus, false).c_str());
                    exitCode = kExitFailure;
                    break;
                }
                if (started.EngineeringRefused) {
                    std::fprintf(stderr, "%s\n",
                                 EngineeringRefusedText(started.ModeStatus, true).c_str());
                }
                bridge.SetStreaming(true);
                Log("streaming from " + o.Port + " (firmware " + session.Firmware() + ")" +
                    (o.Engineering && !started.EngineeringRefused ? ", engineering reports" : ""));
            } else {
                if (why != lastOpenError) {
                    Log("waiting for the module: " + why);
                    lastOpenError = why;
                }
                retryMs = std::min(retryMs * 2, 5000);
                nextTry = MS_GetTime() + static_cast<uint64_t>(retryMs);
            }
        }
        for (const SessionEvent& e : session.TakeEvents()) {
            if (e.What == SessionEvent::Kind::LinkLost && !e.WillReturn) {
                bridge.SetStreaming(false);
                std::fprintf(stderr,
                             "kestro-cli: lost the module on %s (%s); a pseudo-terminal does not "
                             "come back under its number\n",
                             o.Port.c_str(), e.Text.c_str());
                exitCode = kExitFailure;
            } else if (e.What == SessionEvent::Kind::LinkLost) {
                bridge.SetStreaming(false);
                device.OnLinkLost();
                Log("lost the module on " + o.Port + " (" + e.Text +
                    "); waiting for it to come back");
            } else if (e.What == SessionEvent::Kind::LinkBack) {
                bridge.SetStreaming(true);
                Log("the module is back on " + o.Port);
                device.OnModule(false);
            } else if (e.What == SessionEvent::Kind::NoData) {
                // Plugged in but silent: its last presence is no longer known to be true.
                bridge.SetStreaming(false);
                Log("no report from the module for " + std::to_string(e.Count / 1000) +
                    " s; availability offline until it reports again");
            } else if (e.What == SessionEvent::Kind::DataBack) {
                bridge.SetStreaming(true);
                Log("the module reports again");
            }
        }
        std::string payload;
        while (sets.Pop(payload)) {
            const std::string result = ApplySetRequest(payload, session, device);
            Log("configuration request: " + result);
            bridge.PublishSetResult(result);
        }
        device.Poll();
        if (const uint64_t dropped = sets.TakeDropped()) {
            Log("ignored " + std::to_string(dropped) + " configuration requests (too many queued)");
        }
        if (exitCode != kExitOk) {
            break;
        }
        WaitUnlessStopped(std::chrono::milliseconds(100));
    }
    session.Stop();
    session.Close();
    bridge.SetStreaming(false);
    bridge.Stop();
    const BridgeCounts counts = bridge.Counts();
    Log("reports=" + std::to_string(counts.ReportsIn) +
        " published=" + std::to_string(counts.ReportsPublished) + " superseded=" +
        std::to_string(counts.ReportsSuperseded) + " held=" + std::to_string(counts.ReportsHeld) +
        " unsent=" + std::to_string(counts.ReportsUnsent) +
        " broker_connects=" + std::to_string(counts.Connects));
    return exitCode;
}
