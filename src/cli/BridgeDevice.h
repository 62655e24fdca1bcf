// SPDX-License-Identifier: MIT
#pragma once

// The bridged module as a device of the home automation: the state topic fed from every report,
// the module's parameters kept retained, and with configuration allowed the commands of its
// entities (numbers, the engineering switch, learning an empty room and applying what was
// learned), each run on the main loop with the reader paused.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/ParameterJson.h"
#include "config/RadarParameterCommands.h"
#include "device/TargetReport.h"
#include "session/AcquisitionSession.h"
#include "tuning/RoomLearner.h"

class CMqttBridge;

struct BridgeDeviceOptions {
    std::string Port;
    std::string StableName;  // the adapter's by-id name, when it has one
    std::string Name;
    bool AllowConfig = false;
};

class CBridgeDevice {
public:
    CBridgeDevice(CMqttBridge& bridge, CAcquisitionSession& session, LiveOptions& live,
                  BridgeDeviceOptions options);

    // Reader thread: every decoded report.
    void OnReport(const TargetReport& report, const GateEnergies* gates);
    // Network thread: a message on PREFIX/set/LEAF.
    void Queue(const std::string& leaf, const std::string& payload);
    // Main thread, after the module was opened (before it streams: readParameters) or came back
    // streaming (its parameters are read again with the next write, so the stream is not
    // interrupted): its identity, revision and parameters.
    void OnModule(bool readParameters);
    // Main thread: the module went away (a learning in progress ends without a proposal).
    void OnLinkLost();
    // Main thread: runs the queued commands and ends a learning that is due.
    void Poll();

    // Main thread: checks and writes changes to the module, reads them back and publishes the
    // parameters; the result document for PREFIX/set/result.
    std::string WriteChecked(const ParamChanges& changes, const std::string& command);

private:
    struct Command {
        std::string Leaf;
        std::string Payload;
    };
    std::string Run(const Command& c);
    std::string SetNumber(const std::string& leaf, const std::string& payload);
    std::string SetEngineering(const std::string& payload);
    std::string StartLearning();
    std::string ApplyLearned();
    void FinishLearning();
    void PublishLearn();
    void Restream(bool engineering);
    // With the reader paused: the module's parameters, read and published; 0 or the status.
    uint16_t ReadBack();

    CMqttBridge& Bridge;
    CAcquisitionSession& Session;
    LiveOptions& Live;
    BridgeDeviceOptions Options;

    std::mutex M;  // the queue
    std::deque<Command> Commands;
    uint64_t DroppedCommands = 0;

    std::optional<RadarParameterSet> Params;  // the module's, as last read
    CRoomLearner Learner;
    std::atomic<bool> Learning{false};
    uint64_t LearnEndMs = 0;
    bool RestoreEngineeringOff = false;
    int LearnSeconds = 10;
    int LearnMargin = kDefaultLearningMargin;
    std::string LearnState = "idle";
    std::string LearnError;
    std::optional<std::pair<std::vector<uint16_t>, std::vector<uint16_t>>> Proposal;
};

// The result document of a command: {"ok":true,"parameters":{…}} (parameters when it wrote
// them) or {"ok":false,"error":"…"}, with the command's leaf when it came on PREFIX/set/LEAF.
// A write that was tried adds "write" (how far it got), so a half-done write says what reached
// the module.
std::string BridgeResult(const std::string& command, const std::string& error,
                         const std::string& parametersJson = {},
                         const RadarWriteResult* written = nullptr);

// The adapter's stable by-id name of port (port itself when it is one), or empty. The folder is
// the system's unless KESTRO_BY_ID_DIR names another.
std::string StableNameOfPort(const std::string& port);

void BridgeLog(const std::string& line);
