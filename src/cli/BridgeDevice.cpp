// SPDX-License-Identifier: MIT
#include "cli/BridgeDevice.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "bridge/DeviceIdentity.h"
#include "bridge/Discovery.h"
#include "bridge/MqttBridge.h"
#include "bridge/SetRequest.h"
#include "cli/CliParams.h"
#include "platform/common/SerialPortNames.h"
#include "platform/common/TimeUtil.h"

using ordered_json = nlohmann::ordered_json;

namespace {

// Queue refuses further commands at this count until Poll takes some out, so a flood of messages
// cannot grow memory without end.
constexpr size_t kMaxQueuedCommands = 16;
// Both bounds are inclusive: SetNumber accepts learn_seconds of 2 and of 600, and refuses 1 and
// 601.
constexpr int kLearnSecondsMin = 2;
constexpr int kLearnSecondsMax = 600;

// A whole number as a number entity sends it ("7", "7.0"); unset for anything else.
std::optional<long long> WholeNumber(std::string text) {
    // Only trailing blanks and line ends are cut; a leading space makes from_chars fail, so " 7"
    // is refused.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const size_t dot = text.find('.');
    if (dot != std::string::npos) {
        // A fraction must be present and all zeros: "7.0" is cut to "7" and gives 7, while "7."
        // and "7.5" are refused.
        if (dot + 1 == text.size() || text.find_first_not_of('0', dot + 1) != std::string::npos) {
            return std::nullopt;
        }
        text.resize(dot);
    }
    long long value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "7x" stops early and is refused, a number too large for long
    // long sets ec, and ".0" is empty by now.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The gate of a per-gate leaf ("moving_sensitivity_3" with stem "moving_sensitivity_").
std::optional<int> GateOf(const std::string& leaf, const std::string& stem) {
    if (leaf.rfind(stem, 0) != 0) {
        return std::nullopt;
    }
    const auto n = WholeNumber(leaf.substr(stem.size()));
    // WholeNumber would take "3.0" as 3, so a dot anywhere in the leaf is refused here; a gate has
    // one spelling only. RadarMaxGateCount bounds any module, and SetNumber checks the connected
    // module's own count afterwards.
    if (!n || *n < 0 || *n >= RadarMaxGateCount || leaf.find('.') != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

}  // namespace

void BridgeLog(const std::string& line) {
    std::fprintf(stderr, "kestro-cli: %s\n", line.c_str());
    std::fflush(stderr);
}

// Builds the answer to a command: an empty error means success, and an empty command leaves that
// key out, as for a whole set request. The document of SetResultDocument is parsed and copied key
// by key so that "ok" and "command" come first and the other keys keep their order.
std::string BridgeResult(const std::string& command, const std::string& error,
                         const std::string& parametersJson, const RadarWriteResult* written) {
    const ordered_json doc = ordered_json::parse(
        SetResultDocument(error.empty(), error.empty() ? parametersJson : error, written));
    ordered_json j;
    j["ok"] = doc["ok"];
    if (!command.empty()) {
        j["command"] = command;
    }
    for (const auto& [key, value] : doc.items()) {
        // A command that writes no parameters answers without them.
        if (key != "ok" && !(key == "parameters" && parametersJson.empty())) {
            j[key] = value;
        }
    }
    // Error texts may quote what came over the broker: never an exception for its bytes.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The environment variable replaces the system's folder when it is set and not empty. The folder
// test compares path text only, which is why it also holds for an adapter that is absent.
std::string StableNameOfPort(const std::string& port) {
    const char* env = std::getenv("KESTRO_BY_ID_DIR");
    const std::string folder = env != nullptr && *env != '\0' ? env : "/dev/serial/by-id";
    // A by-id name is stable whether or not the adapter is plugged in now.
    if (std::filesystem::path(port).parent_path() == std::filesystem::path(folder)) {
        return port;
    }
    return StableSerialPortName(port, folder);
}

CBridgeDevice::CBridgeDevice(CMqttBridge& bridge, CAcquisitionSession& session, LiveOptions& live,
                             BridgeDeviceOptions options)
    : Bridge(bridge), Session(session), Live(live), Options(std::move(options)) {}

// Runs on the session's reader thread, through the report tap, while the other steps run from the
// main loop. Learner is fed only while the Learning flag is set and the report carries gate
// energies; basic reports still update the state topic.
void CBridgeDevice::OnReport(const TargetReport& report, const GateEnergies* gates) {
    StateValues v;
    v.State = report.State.load(std::memory_order_relaxed);
    v.MovingDistance = report.MovingDistance.load(std::memory_order_relaxed);
    v.MovingEnergy = report.MovingEnergy.load(std::memory_order_relaxed);
    v.MotionlessDistance = report.MotionlessDistance.load(std::memory_order_relaxed);
    v.MotionlessEnergy = report.MotionlessEnergy.load(std::memory_order_relaxed);
    if (gates != nullptr) {
        v.HasGates = true;
        v.MovingGates = gates->Moving;
        v.MotionlessGates = gates->Motionless;
        if (Learning.load()) {
            Learner.Add(*gates, MS_GetTime());
        }
    }
    Bridge.PublishState(v);
}

// The lock lets the thread that delivers messages hand over to Poll. When the queue is full the
// new command is dropped, not the oldest, and only counted here; Poll logs the count.
void CBridgeDevice::Queue(const std::string& leaf, const std::string& payload) {
    std::lock_guard lock(M);
    if (Commands.size() >= kMaxQueuedCommands) {
        ++DroppedCommands;
        return;
    }
    // A command is a word or a number: its first bytes are all it can use.
    Commands.push_back({leaf, payload.substr(0, 64)});
}

// Called after the module was opened, with readParameters true and before streaming starts, and
// again with false when a lost link is back; then the parameters known from before stay in use.
void CBridgeDevice::OnModule(bool readParameters) {
    std::string stable = Options.StableName;
    // The name looked up at start is empty when the adapter had no stable name then, so it is
    // looked up again now that the port is open.
    if (stable.empty()) {
        stable = StableNameOfPort(Options.Port);
    }
    const DeviceIdentity identity = DeviceIdentityFor(stable, Options.Name);
    if (readParameters) {
        RadarParameterSet set;
        const uint16_t status = Session.RunCommand(
            [&](CRadarModule& module) { return ReadRadarParameters(module, set); });
        // Status 0 is success. On a failure Params stays as it was, and when nothing was ever read
        // SetModuleInfo below gets a gate count of 0.
        if (status == 0) {
            Params = set;
            Bridge.PublishRetained(bridgetopic::kParameters, ParamsToJsonText(set));
        } else {
            char text[96];
            std::snprintf(
                text, sizeof text,
                "reading the parameters failed (status 0x%04X); no configuration entities", status);
            BridgeLog(text);
        }
    }
    Bridge.SetEngineering(Live.EngineeringMode);
    if (RestoreEngineeringOff) {
        // Came back in the mode a learning had switched on.
        RestoreEngineeringOff = false;
        Restream(false);
    }
    Bridge.SetModuleInfo(Session.Firmware(), Params ? Params->GateCount : 0, identity.Id);
    BridgeLog("device " + identity.Id + " (from " + identity.Source + ")");
    if (Options.AllowConfig) {
        PublishLearn();
    }
}

void CBridgeDevice::OnLinkLost() {
    // The exchange makes this act only when a learning was running, and stops Poll from finishing
    // it later. RestoreEngineeringOff stays set, since the mode can only be switched back once the
    // module has returned; OnModule does that.
    if (Learning.exchange(false)) {
        LearnState = "failed";
        LearnError = "the module went away while learning";
        PublishLearn();
    }
}

// Called on each pass of the main loop: runs all waiting commands in order, then ends a learning
// whose time is up. The end is thus noticed at the first pass after LearnEndMs, not exactly on it.
void CBridgeDevice::Poll() {
    for (;;) {
        Command c;
        uint64_t dropped;
        {
            // The lock covers only taking one command out. Running it can mean slow talk with the
            // module, and Queue must not wait for that.
            std::lock_guard lock(M);
            dropped = std::exchange(DroppedCommands, 0);
            if (Commands.empty()) {
                // With no command but a drop count, the loop goes on with an empty c, logs the
                // count and leaves at the empty leaf below.
                if (dropped == 0) {
                    break;
                }
            } else {
                c = std::move(Commands.front());
                Commands.pop_front();
            }
        }
        if (dropped != 0) {
            BridgeLog("ignored " + std::to_string(dropped) + " commands (too many queued)");
        }
        if (c.Leaf.empty()) {
            break;
        }
        const std::string result = Run(c);
        BridgeLog("command " + c.Leaf + ": " + result);
        Bridge.PublishSetResult(result);
    }
    if (Learning.load() && MS_GetTime() >= LearnEndMs) {
        FinishLearning();
    }
}

std::string CBridgeDevice::Run(const Command& c) {
    if (c.Leaf == "engineering") {
        return SetEngineering(c.Payload);
    }
    if (c.Leaf == "learn") {
        return StartLearning();
    }
    if (c.Leaf == "apply_learned") {
        return ApplyLearned();
    }
    // Whatever is not named above is tried as a number setting, so an unknown leaf is answered
    // there too.
    return SetNumber(c.Leaf, c.Payload);
}

std::string CBridgeDevice::SetNumber(const std::string& leaf, const std::string& payload) {
    const auto value = WholeNumber(payload);
    if (!value) {
        return BridgeResult(leaf, "\"" + leaf + "\" takes a whole number");
    }
    // These two settings belong to the bridge, so they need no connected module. During a learning
    // a new margin still counts, as it is read at the end, but new seconds apply to the next one
    // because LearnEndMs is already fixed.
    if (leaf == "learn_seconds" || leaf == "learn_margin") {
        const bool seconds = leaf == "learn_seconds";
        const long long low = seconds ? kLearnSecondsMin : 0;
        const long long high = seconds ? kLearnSecondsMax : kMaxSensitivity;
        if (*value < low || *value > high) {
            return BridgeResult(leaf, "\"" + leaf + "\" must be from " + std::to_string(low) +
                                          " to " + std::to_string(high));
        }
        (seconds ? LearnSeconds : LearnMargin) = static_cast<int>(*value);
        PublishLearn();
        return BridgeResult(leaf, {});
    }
    // Every value is put in a parameter document and read as params write reads a file, so a
    // number takes exactly the checks a file would.
    ordered_json doc;
    if (leaf == "farthest_moving_gate" || leaf == "farthest_motionless_gate" ||
        leaf == "no_one_delay") {
        doc[leaf] = *value;
    } else {
        const bool moving = leaf.rfind("moving_sensitivity_", 0) == 0;
        const auto gate = GateOf(leaf, moving ? "moving_sensitivity_" : "motionless_sensitivity_");
        if (!gate) {
            return BridgeResult(leaf, "unknown command");
        }
        // A sensitivity is written as the full list of gates, so the other gates' present values
        // must be known first.
        if (!Params) {
            return BridgeResult(leaf, "the module's parameters are not known");
        }
        if (*gate >= Params->GateCount) {
            return BridgeResult(leaf,
                                "the module has " + std::to_string(Params->GateCount) + " gates");
        }
        const auto& current = moving ? Params->MovingSensitivity : Params->MotionlessSensitivity;
        // One entry of the known list is replaced: with 9 gates, moving_sensitivity_3 set to 40
        // sends nine values, of which only index 3 differs.
        std::vector<long long> list(current.begin(), current.begin() + Params->GateCount);
        list[static_cast<size_t>(*gate)] = *value;
        doc[moving ? "moving_sensitivity" : "motionless_sensitivity"] = list;
    }
    ParamChanges changes;
    std::string error;
    if (!ParamsFromJsonText(doc.dump(), changes, error)) {
        return BridgeResult(leaf, error);
    }
    return WriteChecked(changes, leaf);
}

// The one path by which parameters are written, for single numbers, learned proposals and whole
// set requests. It reports success only when the module, read again, holds what was written.
std::string CBridgeDevice::WriteChecked(const ParamChanges& changes, const std::string& command) {
    if (Session.State() != SessionState::Live) {
        return BridgeResult(command, "the module is not connected");
    }
    // Reads and commands never share the line: the reader waits while the command runs.
    const auto pause = Session.PauseForCommand();
    RadarParameterSet written;
    std::string error;
    RadarWriteResult progress;
    switch (WriteParamChanges(Session.Module(), changes, written, error, &progress)) {
        case ParamWriteResult::Written:
            break;
        case ParamWriteResult::DoNotFit:
            return BridgeResult(command, error);  // nothing was sent
        case ParamWriteResult::Failed:
            // Part of it may have reached the module: what it holds now is published.
            ReadBack();
            return BridgeResult(command, error, {}, &progress);
    }
    const uint16_t status = ReadBack();
    if (status != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "written, but reading back failed (status 0x%04X)",
                      status);
        return BridgeResult(command, text);
    }
    const std::string json = ParamsToJsonText(*Params);
    // Both sets are compared as JSON text. On a difference Params and the retained topic already
    // hold what the module really reported.
    if (json != ParamsToJsonText(written)) {
        return BridgeResult(command,
                            "the module reads back other parameters than written: " + json);
    }
    return BridgeResult(command, {}, json);
}

// Params and the retained topic change together and only on success; after a failed read both keep
// the last known set.
uint16_t CBridgeDevice::ReadBack() {
    RadarParameterSet back;
    const uint16_t status = ReadRadarParameters(Session.Module(), back);
    if (status == 0) {
        Params = back;
        Bridge.PublishRetained(bridgetopic::kParameters, ParamsToJsonText(back));
    }
    return status;
}

std::string CBridgeDevice::SetEngineering(const std::string& payload) {
    if (payload != "ON" && payload != "OFF") {
        return BridgeResult("engineering", "\"engineering\" takes ON or OFF");
    }
    if (Session.State() != SessionState::Live) {
        return BridgeResult("engineering", "the module is not connected");
    }
    // Switching to basic reports now would cut off the gate energies the learning collects.
    if (Learning.load()) {
        return BridgeResult("engineering", "the module is learning the room");
    }
    Restream(payload == "ON");
    return BridgeResult("engineering", {});
}

// The mode is given to the session at StartLive, so a change needs a stop and a new start. Without
// a live session, or when the mode is the same, only the flag and the bridge's view of it are set.
void CBridgeDevice::Restream(bool engineering) {
    if (Session.State() == SessionState::Live && Live.EngineeringMode != engineering) {
        Session.Stop();
        Live.EngineeringMode = engineering;
        Session.StartLive(Live);
    }
    Live.EngineeringMode = engineering;
    Bridge.SetEngineering(engineering);
}

std::string CBridgeDevice::StartLearning() {
    if (Session.State() != SessionState::Live) {
        return BridgeResult("learn", "the module is not connected");
    }
    if (Learning.load()) {
        return BridgeResult("learn", "the module is already learning the room");
    }
    if (!Params) {
        return BridgeResult("learn", "the module's parameters are not known");
    }
    // The old proposal goes at the start, so apply_learned has nothing to write until this
    // learning succeeds.
    Learner.Clear();
    Proposal.reset();
    LearnError.clear();
    if (!Live.EngineeringMode) {
        // Learning takes the per-gate energies of engineering reports; the mode comes back after.
        RestoreEngineeringOff = true;
        Restream(true);
    }
    // Widened before multiplying: 60 seconds become 60000 ms after now. The end time is set before
    // Learning, because Poll compares against it as soon as the flag is up.
    LearnEndMs = MS_GetTime() + static_cast<uint64_t>(LearnSeconds) * 1000;
    Learning = true;
    LearnState = "learning";
    PublishLearn();
    return BridgeResult("learn", {});
}

// The flag drops first so that later reports no longer feed Learner, then the mode is restored,
// and only then is the result evaluated.
void CBridgeDevice::FinishLearning() {
    Learning = false;
    if (RestoreEngineeringOff) {
        RestoreEngineeringOff = false;
        Restream(false);
    }
    const RoomLearning learning = Learner.Result();
    const std::string shortfall = LearningShortfall(learning);
    if (!shortfall.empty()) {
        LearnState = "failed";
        LearnError = shortfall;
    } else {
        // Params is set here, since StartLearning refuses to begin without it. Only the first
        // GateCount entries belong to gates of this module.
        const auto n = static_cast<size_t>(Params->GateCount);
        const std::vector<uint16_t> moving(Params->MovingSensitivity.begin(),
                                           Params->MovingSensitivity.begin() + n);
        const std::vector<uint16_t> still(Params->MotionlessSensitivity.begin(),
                                          Params->MotionlessSensitivity.begin() + n);
        // The pair holds the moving list first and the motionless list second; ApplyLearned and
        // PublishLearn rely on that order.
        Proposal = {ProposeSensitivities(learning.Moving, LearnMargin, moving),
                    ProposeSensitivities(learning.Motionless, LearnMargin, still)};
        LearnState = "proposed";
    }
    BridgeLog("learning the room: " + LearnState + (LearnError.empty() ? "" : ": " + LearnError));
    PublishLearn();
    // A second answer to "learn": the first only said that it had started, this one tells how it
    // ended.
    Bridge.PublishSetResult(BridgeResult("learn", LearnError));
}

std::string CBridgeDevice::ApplyLearned() {
    if (!Proposal) {
        return BridgeResult("apply_learned", "nothing learned to apply");
    }
    ordered_json doc;
    doc["moving_sensitivity"] = Proposal->first;
    doc["motionless_sensitivity"] = Proposal->second;
    ParamChanges changes;
    std::string error;
    if (!ParamsFromJsonText(doc.dump(), changes, error)) {
        return BridgeResult("apply_learned", error);
    }
    const std::string result = WriteChecked(changes, "apply_learned");
    // Only a confirmed write moves the state to "applied"; after a failure it stays as it was. The
    // proposal is kept either way, so it can be applied again.
    if (ordered_json::parse(result)["ok"] == true) {
        LearnState = "applied";
        PublishLearn();
    }
    return result;
}

// Sends the whole learning state as one retained document, so a later subscriber sees settings,
// outcome and proposal together. The error and the two lists appear only when there are any.
void CBridgeDevice::PublishLearn() {
    ordered_json j;
    j["state"] = LearnState;
    j["seconds"] = LearnSeconds;
    j["margin"] = LearnMargin;
    if (!LearnError.empty()) {
        j["error"] = LearnError;
    }
    if (Proposal) {
        j["moving_sensitivity"] = Proposal->first;
        j["motionless_sensitivity"] = Proposal->second;
    }
    Bridge.PublishRetained(bridgetopic::kLearn, j.dump());
}
