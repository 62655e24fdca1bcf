// SPDX-License-Identifier: MIT
#pragma once

// Publishes a module's reports to an MQTT broker: the report lines, presence and availability
// (retained), and home-automation discovery (retained), all published again whenever the broker
// connection comes back. One network thread owns the connection and reconnects with back-off;
// reports may be handed in from any thread. Reports go out at QoS 1 with a bounded number in
// flight; the rest wait in one bounded backlog, whether the broker is away, stalled or only slower
// than the module, and go out in order, so a broker restart, a stall past the keep-alive or a
// short network outage loses nothing the backlog can hold. A report counts as published only once
// the broker has acknowledged it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/Discovery.h"
#include "bridge/StateTopic.h"

struct MqttAddress {
    std::string Host;
    int Port = 1883;
    bool Tls = false;  // mqtts://: TLS, verified against the system's CAs unless a CA file is given
};

// Accepts mqtt://HOST[:PORT] and mqtts://HOST[:PORT] (port 8883 by default); HOST may be a
// bracketed IPv6 address. False with a reason otherwise.
bool ParseMqttAddress(const std::string& text, MqttAddress& address, std::string& error);
// A topic prefix that can be published under: not empty, no wildcards, no empty level at its ends.
bool IsValidTopicPrefix(const std::string& prefix, std::string& error);
// A device name for topics and ids, from the port's path: its last component, reduced to
// letters, digits, '-' and '_'.
std::string BridgeNameFromPort(const std::string& port);

struct BridgeConfig {
    MqttAddress Address;
    std::string Name;    // device name, in the discovery ids
    std::string Prefix;  // topic prefix, e.g. kestro/living-room
    std::string Username;
    std::string Password;
    std::string TlsCaFile;     // when set, TLS verified against this CA (mqtt:// too)
    double MaxRate = 0;        // report messages a second (0: every report)
    bool AllowConfig = false;  // subscribe PREFIX/set
    std::string ClientId;      // empty: derived from the name
    // The device's entities: DeviceId, names, ranges and origin (Prefix is taken from above).
    DiscoveryInput Discovery;
    DiscoveryForm Form = DiscoveryForm::Device;
    double StateRate = 1;  // state documents a second at most (0: every change)
    int KeepAliveSeconds = 30;
    int MinBackoffMs = 500;
    int MaxBackoffMs = 30000;
    int ConnectTimeoutMs = 5000;  // a host that does not answer counts as unreachable after this
    // Report lines kept while the broker is away or slow (without a rate limit); beyond this the
    // oldest are dropped. 4 MiB is several minutes of engineering reports.
    size_t BacklogMaxBytes = 4u << 20;
    // Reports handed to the broker and not yet acknowledged; more wait in the backlog.
    int MaxInFlight = 100;
    // At Stop, how long the reports still waiting may take to reach a connected broker.
    int DrainTimeoutMs = 3000;
};

struct BridgeCounts {
    uint64_t ReportsIn = 0;          // lines handed in
    uint64_t ReportsPublished = 0;   // report messages the broker acknowledged
    uint64_t ReportsSuperseded = 0;  // replaced by a newer one under --max-rate
    uint64_t ReportsHeld = 0;        // came while the broker was away, then published
    uint64_t ReportsUnsent = 0;      // never acknowledged: dropped from a full backlog, or left
                                     // waiting or unacknowledged at stop
    uint64_t Connects = 0;           // successful broker connections
};

class CMqttBridge {
public:
    // Called on the network thread with each message published to PREFIX/set (AllowConfig).
    using SetHandler = std::function<void(const std::string& payload)>;
    // Called on the network thread with a line for the log (never holds the password).
    using LogHandler = std::function<void(const std::string& line)>;
    // Called on the network thread with each message published to PREFIX/set/LEAF (AllowConfig).
    using CommandHandler = std::function<void(const std::string& leaf, const std::string& payload)>;

    CMqttBridge(BridgeConfig config, SetHandler onSet, LogHandler log);
    ~CMqttBridge();
    CMqttBridge(const CMqttBridge&) = delete;
    CMqttBridge& operator=(const CMqttBridge&) = delete;

    // Prepares the client (TLS, login, last will) and starts the network thread. False with a
    // reason when the configuration cannot be used (e.g. an unreadable CA file).
    bool Start(std::string& error);
    // Gives the reports still waiting up to DrainTimeoutMs to reach a connected broker, publishes
    // availability "offline", disconnects cleanly and ends the thread.
    void Stop();

    // One report as its JSON line (without the newline); presence follows its state.
    void PublishReport(const std::string& line, int state);
    // Availability: online while the module streams.
    void SetStreaming(bool streaming);
    // Publishes to PREFIX/set/result (QoS 1).
    void PublishSetResult(const std::string& json);

    // Before Start.
    void SetCommandHandler(CommandHandler onCommand);
    // The module's revision, gate count and device id (empty: the one made from the name), once
    // known: the discovery is published (again) with them.
    void SetModuleInfo(const std::string& firmware, int gateCount, const std::string& deviceId);
    // The values of one report for the state topic (any thread).
    void PublishState(const StateValues& values);
    // The streaming mode, shown on the state topic.
    void SetEngineering(bool engineering);
    // A retained document under PREFIX/LEAF, kept and published again on every reconnect.
    void PublishRetained(const std::string& leaf, const std::string& payload);

    // Set when the broker refused the login or the TLS handshake failed: the bridge stops
    // trying and the owner should exit with this reason.
    std::optional<std::string> FatalError() const;
    bool Connected() const;
    BridgeCounts Counts() const;

    // Topic names, for the owner's log and tests.
    std::string Topic(const char* leaf) const { return Config.Prefix + "/" + leaf; }

private:
    struct Impl;
    BridgeConfig Config;
    std::unique_ptr<Impl> P;
};
