// SPDX-License-Identifier: MIT
// The device's discovery documents, its ids, the state topic's pace and what an earlier identity
// left behind, without a broker.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DiscoverySchema.h"
#include "bridge/DeviceIdentity.h"
#include "bridge/Discovery.h"
#include "bridge/RetainedCleanup.h"
#include "bridge/StateTopic.h"

using nlohmann::json;

namespace {

DiscoveryInput Input(bool allowConfig) {
    DiscoveryInput in;
    in.DeviceId = "kestro_usb-adapter_A1-if00-port0";
    in.DeviceName = "living-room";
    in.Prefix = "kestro/living-room";
    in.Firmware = "V1.02.22062416";
    in.GateCount = 9;
    in.GateEntities = true;
    in.AllowConfig = allowConfig;
    in.OriginVersion = "1.2.3";
    return in;
}

}  // namespace

TEST(BridgeDiscovery, SlugsKeepNamesReadable) {
    const struct {
        const char* Text;
        const char* Slug;
    } cases[] = {
        {"living-room", "living-room"},
        {"Hall_2", "Hall_2"},
        {"k\xC3\xBC"
         "che",
         "kuche"},  // küche
        {"Stra\xC3\x9F"
         "e",
         "Strasse"},  // Straße
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "Lodz"},                                    // Łódź
        {"\xE5\x8E\xA8\xE6\x88\xBF", "u53a8u623f"},  // 厨房
        {"a b/c", "a_b_c"},
        {"\xFF\xC3", "__"},  // not UTF-8
        {"\xC0\x80", "__"},  // an overlong NUL
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiscoverySlug(c.Text), c.Slug) << c.Text;
    }
    EXPECT_EQ(DeviceIdentityFor("/dev/serial/by-id/usb-FTDI_X_A9-if00-port0", "hall").Id,
              "kestro_usb-FTDI_X_A9-if00-port0");
    EXPECT_EQ(DeviceIdentityFor("",
                                "k\xC3\xBC"
                                "che")
                  .Id,
              "kestro_kuche");
}

// Both forms against the receiver's documented keys, with and without configuration entities.
TEST(BridgeDiscovery, BothFormsHoldOnlyDocumentedKeys) {
    for (bool config : {false, true}) {
        const DiscoveryInput in = Input(config);
        const auto device = DiscoveryMessages(in, DiscoveryForm::Device);
        ASSERT_EQ(device.size(), 1u);
        EXPECT_EQ(device[0].Topic, "homeassistant/device/kestro_usb-adapter_A1-if00-port0/config");
        const json doc = json::parse(device[0].Payload);
        const auto problems = schema::DeviceDocumentProblems(doc);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
        EXPECT_EQ(doc["origin"]["name"], "kestro-cli");
        EXPECT_EQ(doc["origin"]["sw_version"], "1.2.3");
        EXPECT_EQ(doc["device"]["sw_version"], "V1.02.22062416");
        EXPECT_FALSE(doc["device"].contains("manufacturer"));

        const auto entities = DiscoveryMessages(in, DiscoveryForm::PerEntity);
        EXPECT_EQ(entities.size(), doc["components"].size());
        for (const auto& m : entities) {
            const json c = json::parse(m.Payload);
            // homeassistant/PLATFORM/ID/KEY/config
            const std::string platform = m.Topic.substr(14, m.Topic.find('/', 14) - 14);
            const auto p = schema::Problems(platform, c);
            EXPECT_TRUE(p.empty()) << m.Topic << " " << testing::PrintToString(p);
            EXPECT_EQ(c["device"], doc["device"]);
        }
        std::set<std::string> ids;
        for (const auto& [key, c] : doc["components"].items()) {
            ids.insert(c["unique_id"].get<std::string>());
            // The receiver puts the device's name before the entity's itself.
            EXPECT_EQ(c["name"].get<std::string>().find("living"), std::string::npos) << key;
            const bool configEntity = c.contains("command_topic");
            EXPECT_EQ(configEntity, c.value("entity_category", "") == "config") << key;
        }
        EXPECT_EQ(ids.size(), doc["components"].size());
        const auto& cmps = doc["components"];
        EXPECT_EQ(cmps.contains("no_one_delay"), config);
        EXPECT_EQ(cmps.contains("learn"), config);
        ASSERT_TRUE(cmps.contains("motionless_energy_gate_8"));
        EXPECT_EQ(cmps["motionless_energy_gate_8"]["enabled_by_default"], false);
        EXPECT_EQ(cmps["firmware"]["entity_category"], "diagnostic");
        EXPECT_EQ(cmps["moving_distance"]["unit_of_measurement"], "cm");
        if (config) {
            EXPECT_EQ(cmps["farthest_moving_gate"]["max"], 8);  // within the module's 9 gates
            // What the module can hold, as the parameter checks take it.
            EXPECT_EQ(cmps["no_one_delay"]["max"], 65535);
            EXPECT_EQ(cmps["no_one_delay"]["unit_of_measurement"], "s");
            EXPECT_EQ(cmps["motionless_sensitivity_0"]["max"], 255);
            EXPECT_EQ(cmps["moving_sensitivity_8"]["enabled_by_default"], false);
            EXPECT_FALSE(cmps.contains("moving_sensitivity_9"));
        }
    }
}

// A changed document goes out at once, then at most once a slot with the newest winning; the
// same document never twice.
TEST(BridgeDiscovery, StateThrottleSendsChangesAtMostOnceASlot) {
    using namespace std::chrono_literals;
    CStateThrottle throttle(1.0);
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    EXPECT_EQ(throttle.Offer("a", t0), "a");
    EXPECT_EQ(throttle.Offer("a", t0 + 100ms), std::nullopt);
    EXPECT_EQ(throttle.Offer("b", t0 + 200ms), std::nullopt);
    EXPECT_EQ(throttle.Offer("c", t0 + 300ms), std::nullopt);
    EXPECT_EQ(throttle.Due(t0 + 900ms), std::nullopt);
    ASSERT_TRUE(throttle.NextSlot().has_value());
    EXPECT_EQ(*throttle.NextSlot(), t0 + 1s);
    EXPECT_EQ(throttle.Due(t0 + 1s), "c");
    EXPECT_EQ(throttle.Due(t0 + 3s), std::nullopt);
    // Back to what went out before the slot came: nothing to send.
    EXPECT_EQ(throttle.Offer("d", t0 + 1200ms), std::nullopt);
    EXPECT_EQ(throttle.Offer("c", t0 + 1300ms), std::nullopt);
    EXPECT_EQ(throttle.Due(t0 + 2500ms), std::nullopt);
    EXPECT_EQ(throttle.Offer("e", t0 + 2600ms), "e");
    EXPECT_EQ(throttle.Last(), "e");

    // Twenty reports a second for ten seconds, every one different: ten documents at most.
    CStateThrottle steady(1.0);
    CReportRate rate;
    int sent = 0;
    for (int i = 0; i < 200; ++i) {
        const auto t = t0 + std::chrono::milliseconds(50 * i);
        rate.Add(t);
        sent += steady.Offer(std::to_string(i), t).has_value() ? 1 : 0;
        sent += steady.Due(t).has_value() ? 1 : 0;
    }
    EXPECT_EQ(sent, 10);
    EXPECT_EQ(rate.PerSecond(t0 + 10s), 20.0);
}

TEST(BridgeDiscovery, StateDocumentSplitsTheTargetState) {
    StateValues v;
    v.State = 2;
    v.MotionlessDistance = 120;
    json j = json::parse(StateDocument(v, "V1", 10, false));
    EXPECT_EQ(j["moving_target"], "OFF");
    EXPECT_EQ(j["still_target"], "ON");
    EXPECT_EQ(j["motionless_distance"], 120);
    EXPECT_FALSE(j.contains("moving_gates"));
    v.State = 3;
    v.HasGates = true;
    v.MovingGates = {1, 2};
    v.MotionlessGates = {3, 4};
    j = json::parse(StateDocument(v, "V1", 10, true));
    EXPECT_EQ(j["moving_target"], "ON");
    EXPECT_EQ(j["moving_gates"], json::array({1, 2}));
    EXPECT_EQ(j["engineering"], "ON");
}

// What an earlier name or id left: a renamed bridge's old prefix, the per-entity documents of an
// earlier version, another id on this bridge's topics; others' documents stay.
TEST(BridgeDiscovery, CleanupFindsOnlyThisBridgesLeftovers) {
    CleanupIdentity me;
    me.DeviceId = "kestro_usb-A1";
    me.LegacyNodeId = "kestro_hall";
    me.Prefix = "kestro/hall";
    me.Current = {"homeassistant/device/kestro_usb-A1/config"};
    const auto doc = [](const std::string& availability) {
        json c;
        c["platform"] = "sensor";
        c["availability_topic"] = availability;
        json d;
        d["components"]["x"] = c;
        return d.dump();
    };
    const auto old = RetainedStateTopics("kestro/old");
    struct Case {
        std::string Topic, Payload;
        std::vector<std::string> Clear;
    };
    const std::vector<Case> cases = {
        // This run's own document under its own prefix: kept.
        {"homeassistant/device/kestro_usb-A1/config", doc("kestro/hall/availability"), {}},
        // The same device document from before a rename: the old prefix's topics go.
        {"homeassistant/device/kestro_usb-A1/config", doc("kestro/old/availability"), old},
        // An earlier version's per-entity document (the name's id).
        {"homeassistant/sensor/kestro_hall/moving_energy/config",
         R"({"availability_topic":"kestro/hall/availability"})",
         {"homeassistant/sensor/kestro_hall/moving_energy/config"}},
        // Another id publishing on this bridge's topics: its earlier identity.
        {"homeassistant/device/kestro_hall/config",
         doc("kestro/hall/availability"),
         {"homeassistant/device/kestro_hall/config"}},
        // Another device, an empty (cleared) document, not JSON.
        {"homeassistant/device/kestro_kitchen/config", doc("kestro/kitchen/availability"), {}},
        {"homeassistant/device/kestro_hall/config", "", {}},
        {"homeassistant/device/kestro_hall/config", "{not json", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TopicsToClear(me, c.Topic, c.Payload), c.Clear) << c.Topic << " " << c.Payload;
    }
}
