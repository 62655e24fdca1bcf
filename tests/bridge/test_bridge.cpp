// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "Broker.h"
#include "bridge/MqttBridge.h"
#include "sim/SimulatedModule.h"
#include "support/ReferenceDecoder.h"

using testmqtt::Broker;
using testmqtt::Subscriber;
using testmqtt::WaitUntil;

TEST(BridgeAddress, ParsesBrokerAddresses) {
    struct Case {
        const char* Text;
        bool Ok;
        const char* Host;
        int Port;
        bool Tls = false;
    } cases[] = {
        {"mqtt://broker", true, "broker", 1883},
        {"mqtt://127.0.0.1:1884", true, "127.0.0.1", 1884},
        {"mqtt://[::1]:8883/", true, "::1", 8883},
        {"mqtt://[::1]", true, "::1", 1883},
        {"mqtts://broker", true, "broker", 8883, true},
        {"mqtts://[::1]:1884", true, "::1", 1884, true},
        {"mqtts://", false, "", 0},
        {"mqttss://broker", false, "", 0},
        {"broker:1883", false, "", 0},
        {"http://broker", false, "", 0},
        {"mqtt://", false, "", 0},
        {"mqtt://:1883", false, "", 0},
        {"mqtt://host:", false, "", 0},
        {"mqtt://host:0", false, "", 0},
        {"mqtt://host:65536", false, "", 0},
        {"mqtt://host:12x", false, "", 0},
        {"mqtt://user@host", false, "", 0},
        {"mqtt://[::1", false, "", 0},
        {"mqtt://[::1]x", false, "", 0},
    };
    for (const auto& c : cases) {
        MqttAddress a;
        std::string error;
        EXPECT_EQ(ParseMqttAddress(c.Text, a, error), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(a.Host, c.Host) << c.Text;
            EXPECT_EQ(a.Port, c.Port) << c.Text;
            EXPECT_EQ(a.Tls, c.Tls) << c.Text;
        } else {
            EXPECT_FALSE(error.empty()) << c.Text;
        }
    }
}

TEST(BridgeAddress, TopicPrefixAndNameFromPort) {
    std::string error;
    EXPECT_TRUE(IsValidTopicPrefix("kestro/living", error));
    // + and # are MQTT wildcards, not allowed in a topic one publishes to, and a slash at either
    // end would create an empty topic level.
    for (const char* bad : {"", "/kestro", "kestro/", "kestro/+", "home/#"}) {
        EXPECT_FALSE(IsValidTopicPrefix(bad, error)) << bad;
    }
    EXPECT_EQ(BridgeNameFromPort("/dev/ttyUSB0"), "ttyUSB0");
    // The name is the last path component with ':' and '.' turned into '_', while '-' stays; a
    // trailing slash is ignored.
    EXPECT_EQ(BridgeNameFromPort("/dev/serial/by-id/usb-Maker_Radar:1.0-if00"),
              "usb-Maker_Radar_1_0-if00");
    EXPECT_EQ(BridgeNameFromPort("/dev/pts/"), "pts");
}

namespace {

// Short back-off times keep reconnects within a fraction of a second. Tests adjust the returned
// copy before they build the bridge from it.
BridgeConfig ConfigFor(const Broker& broker, const std::string& name) {
    BridgeConfig c;
    c.Address = {"127.0.0.1", broker.Port};
    c.Name = name;
    c.Prefix = "kestro/" + name;
    c.MinBackoffMs = 100;
    c.MaxBackoffMs = 400;
    return c;
}

// n travels in moving_distance and serves as the report's serial number.
std::string Line(int state, int n) {
    return "{\"type\":\"basic\",\"state\":" + std::to_string(state) +
           ",\"moving_distance\":" + std::to_string(n) +
           ",\"moving_energy\":1,\"motionless_distance\":0,\"motionless_energy\":0}";
}

}  // namespace

// A rate so low that one slot overflows the clock used to lift the limit altogether.
TEST(BridgeClient, ATinyRateStillLimits) {
    Broker broker;
    Subscriber sub(broker.Port);
    auto config = ConfigFor(broker, "slow");
    config.MaxRate = 1e-12;
    CMqttBridge bridge(config, nullptr, nullptr);
    std::string error;
    ASSERT_TRUE(bridge.Start(error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return bridge.Connected(); }, 10000));
    for (int i = 0; i < 50; ++i) {
        bridge.PublishReport(Line(0, i), -1);
    }
    ASSERT_TRUE(sub.WaitFor("kestro/slow/report", Line(0, 0), 5000));
    EXPECT_TRUE(WaitUntil([&] { return bridge.Counts().ReportsSuperseded == 48u; }, 5000));
    EXPECT_EQ(bridge.Counts().ReportsPublished, 1u);
    EXPECT_EQ(sub.On("kestro/slow/report").size(), 1u);
}

// Under a rate limit the newest report wins and the rest are dropped, not queued; presence goes
// out on each change only, whatever the limit.
TEST(BridgeClient, RateLimitKeepsTheNewestAndPresenceFollowsChanges) {
    Broker broker;
    Subscriber sub(broker.Port);
    auto config = ConfigFor(broker, "rate");
    config.MaxRate = 2;
    CMqttBridge bridge(config, nullptr, nullptr);
    std::string error;
    ASSERT_TRUE(bridge.Start(error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return bridge.Connected(); }, 10000));
    bridge.SetStreaming(true);
    const int states[] = {0, 0, 1, 1, 1, 2, 0, 0};
    for (int i = 0; i < 200; ++i) {
        bridge.PublishReport(Line(states[i * 8 / 200], i), -1);
    }
    ASSERT_TRUE(sub.WaitFor("kestro/rate/report", Line(0, 199), 5000));
    const auto reports = sub.On("kestro/rate/report");
    EXPECT_LE(reports.size(), 4u);
    EXPECT_EQ(reports.front().Payload, Line(0, 0));
    // Published once the broker's acknowledgement is back, which may follow the delivery.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto c = bridge.Counts();
            return c.ReportsPublished + c.ReportsSuperseded == 200u;
        },
        5000));
    const auto counts = bridge.Counts();
    EXPECT_EQ(counts.ReportsIn, 200u);
    EXPECT_EQ(counts.ReportsPublished, reports.size());

    std::vector<std::string> presence;
    for (const auto& m : sub.On("kestro/rate/presence")) {
        presence.push_back(m.Payload);
    }
    EXPECT_EQ(presence, (std::vector<std::string>{"OFF", "ON", "OFF"}));
    bridge.Stop();
    EXPECT_TRUE(sub.WaitFor("kestro/rate/availability", "offline", 5000));
}

// Reports that come while the broker is out of reach wait and go out in order once it is back;
// a backlog too small for the outage keeps the newest and counts the rest as unsent.
TEST(BridgeClient, ReportsDuringAnOutageGoOutInOrderAfterIt) {
    const size_t lineBytes = Line(0, 1000).size();
    struct Case {
        size_t BacklogBytes;
        int Kept;
    } cases[] = {{4u << 20, 100}, {10 * lineBytes, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kept);
        Broker broker;
        Subscriber sub(broker.Port);
        testmqtt::Relay relay(broker.Port);
        auto config = ConfigFor(broker, "outage");
        config.Address.Port = relay.Port;
        config.BacklogMaxBytes = c.BacklogBytes;
        CMqttBridge bridge(config, nullptr, nullptr);
        std::string error;
        ASSERT_TRUE(bridge.Start(error)) << error;
        ASSERT_TRUE(WaitUntil([&] { return bridge.Connected(); }, 10000));
        bridge.SetStreaming(true);
        bridge.PublishReport(Line(0, 1000), -1);
        ASSERT_TRUE(sub.WaitFor("kestro/outage/report", Line(0, 1000), 5000));
        // Acknowledged before the cut; otherwise it would rightly go again after it.
        ASSERT_TRUE(WaitUntil([&] { return bridge.Counts().ReportsPublished == 1; }, 5000));

        relay.Cut();
        ASSERT_TRUE(WaitUntil([&] { return !bridge.Connected(); }, 10000));
        for (int i = 1; i <= 100; ++i) {
            bridge.PublishReport(Line(0, 1000 + i), -1);
        }
        relay.Restore();
        ASSERT_TRUE(sub.WaitFor("kestro/outage/report", Line(0, 1100), 10000));

        std::vector<std::string> got, expected;
        for (const auto& m : sub.On("kestro/outage/report")) {
            got.push_back(m.Payload);
        }
        got.erase(got.begin());
        for (int i = 100 - c.Kept + 1; i <= 100; ++i) {
            expected.push_back(Line(0, 1000 + i));
        }
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(WaitUntil(
            [&] { return bridge.Counts().ReportsHeld == static_cast<uint64_t>(c.Kept); }, 5000));
        const auto counts = bridge.Counts();
        EXPECT_EQ(counts.ReportsPublished, static_cast<uint64_t>(c.Kept) + 1);
        EXPECT_EQ(counts.ReportsHeld, static_cast<uint64_t>(c.Kept));
        EXPECT_EQ(counts.ReportsUnsent, static_cast<uint64_t>(100 - c.Kept));
        EXPECT_EQ(counts.Connects, 2u);
    }
}

// A broker that stops answering for longer than the keep-alive (a network black hole) and then
// comes back: every report reaches it, the first copy of each in order (QoS 1 may repeat the few
// that were in flight), and the counts say nothing was lost. Then a flood and a stop: what the
// bridge counts as published is what the broker received.
TEST(BridgeClient, AStallPastTheKeepAliveLosesNothingAndTheCountsAreTrue) {
    Broker broker;
    Subscriber sub(broker.Port, "kestro/stall/report");
    auto config = ConfigFor(broker, "stall");
    config.KeepAliveSeconds = 5;  // the library's shortest
    config.MaxInFlight = 20;
    CMqttBridge bridge(config, nullptr, nullptr);
    std::string error;
    ASSERT_TRUE(bridge.Start(error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return bridge.Connected(); }, 10000));
    int n = 0;
    // Reports at 50 a second until the time is up or until stop says so.
    auto publishFor = [&](int ms, const std::function<bool()>& stop = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !(stop && stop())) {
            bridge.PublishReport(Line(1, n++), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    publishFor(500);
    broker.Signal(SIGSTOP);
    // Past the keep-alive the bridge gives the connection up and tries again, in vain at first.
    publishFor(20000, [&] { return !bridge.Connected(); });
    EXPECT_FALSE(bridge.Connected());
    publishFor(1500);
    broker.Signal(SIGCONT);
    publishFor(500);
    const int sent = n;
    ASSERT_TRUE(sub.WaitFor("kestro/stall/report", Line(1, sent - 1), 20000));
    std::vector<std::string> firsts;
    std::set<std::string> seen;
    for (const auto& m : sub.On("kestro/stall/report")) {
        if (seen.insert(m.Payload).second) {
            firsts.push_back(m.Payload);
        }
    }
    ASSERT_EQ(firsts.size(), static_cast<size_t>(sent));
    for (int i = 0; i < sent; ++i) {
        ASSERT_EQ(firsts[i], Line(1, i)) << i;
    }
    EXPECT_TRUE(WaitUntil(
        [&] { return bridge.Counts().ReportsPublished == static_cast<uint64_t>(sent); }, 5000));

    // A flood far beyond the window, then a stop at once: the drain hands the broker what it
    // can take, and published is exactly what arrived.
    for (int i = 0; i < 5000; ++i) {
        bridge.PublishReport(Line(1, n++), 1);
    }
    bridge.Stop();
    const auto counts = bridge.Counts();
    EXPECT_EQ(counts.ReportsIn, static_cast<uint64_t>(n));
    EXPECT_EQ(counts.ReportsPublished + counts.ReportsUnsent, counts.ReportsIn);
    auto arrived = [&] {
        std::set<std::string> unique;
        for (const auto& m : sub.On("kestro/stall/report")) {
            unique.insert(m.Payload);
        }
        return unique.size();
    };
    EXPECT_TRUE(WaitUntil([&] { return arrived() >= counts.ReportsPublished; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // anything more would show
    EXPECT_EQ(arrived(), counts.ReportsPublished);
    EXPECT_EQ(counts.ReportsUnsent, 0u);
}

// The client keeps trying a broker that is not there yet, without spinning, and publishes its
// retained state once it comes.
TEST(BridgeClient, WaitsForABrokerThatComesLate) {
    const int port = testmqtt::FreePort();
    BridgeConfig config;
    config.Address = {"127.0.0.1", port};
    config.Name = "late";
    config.Prefix = "kestro/late";
    config.MinBackoffMs = 50;
    config.MaxBackoffMs = 200;
    std::vector<std::string> log;
    std::mutex logMutex;
    CMqttBridge bridge(config, nullptr, [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    });
    std::string error;
    ASSERT_TRUE(bridge.Start(error)) << error;
    bridge.SetStreaming(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    {
        std::lock_guard lock(logMutex);
        // Back-off doubling to 200 ms: a handful of attempts, not thousands.
        EXPECT_GE(log.size(), 3u);
        EXPECT_LE(log.size(), 15u);
    }
    EXPECT_FALSE(bridge.FatalError());
    Broker broker({"allow_anonymous true"}, port);
    ASSERT_TRUE(WaitUntil([&] { return bridge.Connected(); }, 10000));
    Subscriber sub(port);
    EXPECT_TRUE(sub.WaitFor("kestro/late/availability", "online", 5000));

    // Stopped while streaming: the clean disconnect sends no will, so the offline it publishes
    // itself must be retained for those who come after.
    bridge.Stop();
    Subscriber after(port);
    EXPECT_TRUE(after.WaitFor("kestro/late/availability", "offline", 5000));
}
