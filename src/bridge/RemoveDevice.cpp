// SPDX-License-Identifier: MIT
#include "bridge/RemoveDevice.h"

#include <chrono>
#include <cstring>
#include <set>
#include <vector>

#include <mosquitto.h>

#include "bridge/ClientSetup.h"
#include "bridge/MqttBridge.h"
#include "bridge/RetainedCleanup.h"

namespace {

// Clears a bridge's retained topics over one short-lived MQTT connection, driven by hand from the
// calling thread. Removal is the state shared between the callbacks, which run inside
// mosquitto_loop, and the function, which loops until a field says the current step is done. The
// steps have a fixed order: connect, collect topics from the retained discovery documents, publish
// an empty retained message to each, wait for the acknowledgements. One deadline covers all the
// waits.
struct Removal {
    CleanupIdentity Identity;
    std::string SyncTopic;
    bool Connected = false;
    int ConnackCode = -1;
    bool Synced = false;
    std::set<std::string> Clear;
    std::set<int> Waiting;  // mids of the clearing messages not yet acknowledged
};

}  // namespace

bool RemoveBridgeDevice(const BridgeConfig& config,
                        const std::function<void(const std::string&)>& log, std::string& error) {
    using Clock = std::chrono::steady_clock;
    mosquitto_lib_init();
    Removal r;
    r.Identity.DeviceId = config.Discovery.DeviceId;
    r.Identity.LegacyNodeId = LegacyNodeId(config.Name);
    r.Identity.Prefix = config.Prefix;
    r.SyncTopic = config.Prefix + "/sync";
    // These topics follow from the prefix alone, so they are cleared even when the scan finds no
    // discovery document.
    for (const std::string& t : RetainedStateTopics(config.Prefix)) {
        r.Clear.insert(t);
    }
    const std::string clientId = "kestro-remove-" + config.Discovery.DeviceId;
    // The callbacks get &r back as self, so r must outlive the client; each return below destroys
    // the client first.
    mosquitto* m = mosquitto_new(clientId.c_str(), true, &r);
    if (m == nullptr) {
        error = std::string("cannot create the MQTT client: ") + std::strerror(errno);
        return false;
    }
    if (!ConfigureClient(m, config, error)) {
        mosquitto_destroy(m);
        return false;
    }
    mosquitto_connect_callback_set(m, [](mosquitto*, void* self, int rc) {
        auto* s = static_cast<Removal*>(self);
        s->ConnackCode = rc;
        s->Connected = rc == 0;
    });
    mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* msg) {
        auto* s = static_cast<Removal*>(self);
        if (msg->topic == nullptr) {
            return;
        }
        if (s->SyncTopic == msg->topic) {
            s->Synced = true;
            return;
        }
        // A message published while the scan runs arrives without the retain flag and is not
        // something the broker keeps.
        if (!msg->retain) {
            return;
        }
        const std::string payload(static_cast<const char*>(msg->payload),
                                  static_cast<size_t>(std::max(msg->payloadlen, 0)));
        // Identity.Current stays empty here, so this configuration's own discovery topics are
        // cleared too.
        for (const std::string& t : TopicsToClear(s->Identity, msg->topic, payload)) {
            s->Clear.insert(t);
        }
    });
    mosquitto_publish_callback_set(m, [](mosquitto*, void* self, int mid) {
        // The sync message's mid comes through here as well; erasing a mid that is not in the set
        // does nothing.
        static_cast<Removal*>(self)->Waiting.erase(mid);
    });
    int rc = mosquitto_connect(m, config.Address.Host.c_str(), config.Address.Port,
                               config.KeepAliveSeconds);
    const auto end = Clock::now() + std::chrono::milliseconds(config.ConnectTimeoutMs * 2);
    // Returns done() rather than rc, so a step completed in the last pass still counts. rc is
    // shared: once a loop call fails, later waits end at once.
    auto loopUntil = [&](auto done) {
        while (rc == MOSQ_ERR_SUCCESS && !done() && Clock::now() < end) {
            rc = mosquitto_loop(m, 100, 1);
        }
        return done();
    };
    bool ok =
        rc == MOSQ_ERR_SUCCESS && loopUntil([&] { return r.ConnackCode >= 0; }) && r.Connected;
    if (!ok) {
        error = r.ConnackCode > 0
                    ? std::string("the broker refused the connection: ") +
                          mosquitto_connack_string(r.ConnackCode)
                    : std::string("cannot connect to the broker: ") + mosquitto_strerror(rc);
        mosquitto_destroy(m);
        return false;
    }
    // The retained documents first, then the sync message behind them: once it is back, every
    // one of them has come.
    for (const std::string& f : CleanupFilters(r.Identity)) {
        mosquitto_subscribe(m, nullptr, f.c_str(), 1);
    }
    mosquitto_subscribe(m, nullptr, r.SyncTopic.c_str(), 1);
    mosquitto_publish(m, nullptr, r.SyncTopic.c_str(), 4, "scan", 1, false);
    ok = loopUntil([&] { return r.Synced; });
    if (!ok) {
        error = "the broker did not answer in time";
        mosquitto_destroy(m);
        return false;
    }
    for (const std::string& t : r.Clear) {
        int mid = 0;
        if (mosquitto_publish(m, &mid, t.c_str(), 0, nullptr, 1, true) == MOSQ_ERR_SUCCESS) {
            // Callbacks run only inside mosquitto_loop, so the acknowledgement cannot arrive
            // before its mid is in Waiting.
            r.Waiting.insert(mid);
        }
    }
    ok = loopUntil([&] { return r.Waiting.empty(); });
    mosquitto_disconnect(m);
    mosquitto_loop(m, 50, 1);
    mosquitto_destroy(m);
    if (!ok) {
        error = "the broker did not take every removal in time";
        return false;
    }
    if (log) {
        log("removed " + config.Discovery.DeviceId + ": cleared " + std::to_string(r.Clear.size()) +
            " retained topics");
    }
    return true;
}
