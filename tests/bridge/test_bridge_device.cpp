// SPDX-License-Identifier: MIT
// The bridged module as a home-automation device, end to end: kestro-cli bridge on a simulated
// module, a real broker of the test's own, and the receiver's documented discovery keys.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Broker.h"
#include "DiscoverySchema.h"
#include "sim/SimulatedModule.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testmqtt::Broker;
using testmqtt::Subscriber;
using testmqtt::WaitUntil;

namespace {

const std::string kAdapter = "usb-kestro_Test_A1-if00-port0";
const std::string kDeviceTopic = "homeassistant/device/kestro_" + kAdapter + "/config";

std::unique_ptr<CSimulatedModule> StartModule(const std::string& link, SimRoomProfile room = {},
                                              int refuseGate = -1) {
    SimOptions o;
    o.RefuseGate = refuseGate;
    o.ReportRateHz = 20;
    o.LinkPath = link;
    o.Room = std::move(room);
    auto sim = std::make_unique<CSimulatedModule>(o);
    EXPECT_TRUE(sim->Start()) << sim->LastError();
    return sim;
}

// A folder standing in for /dev/serial/by-id, with the adapter's link pointing at a module.
struct ById {
    testfiles::TempDir Dir;
    fs::path Link() const { return Dir.Path / kAdapter; }
    void PointAt(const std::string& device) {
        fs::remove(Link());
        fs::create_symlink(device, Link());
    }
};

testproc::Child Bridge(const ById& byId, const std::string& port, const Broker& broker,
                       std::vector<std::string> extra) {
    std::vector<std::string> a = {"/usr/bin/env", "KESTRO_BY_ID_DIR=" + byId.Dir.Path.string(),
                                  KESTRO_CLI,     "bridge",
                                  "--port",       port,
                                  "--mqtt",       broker.Url()};
    a.insert(a.end(), extra.begin(), extra.end());
    return testproc::Child(a);
}

void Stop(testproc::Child& bridge) {
    bridge.Signal(SIGTERM);
    const auto r = bridge.Wait(10000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

std::set<std::string> UniqueIds(const json& doc) {
    std::set<std::string> ids;
    for (const auto& [key, c] : doc["components"].items()) {
        ids.insert(c["unique_id"].get<std::string>());
    }
    return ids;
}

// The retained messages under a filter that a newcomer receives.
std::vector<testmqtt::Message> Retained(int port, const std::string& filter) {
    Subscriber late(port, filter);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<testmqtt::Message> r;
    for (auto& m : late.All()) {
        if (m.Retained) {
            r.push_back(m);
        }
    }
    return r;
}

json ResultOf(Subscriber& sub, size_t n) {
    EXPECT_TRUE(sub.WaitCount("kestro/room/set/result", n, 15000));
    const auto all = sub.On("kestro/room/set/result");
    return all.size() >= n ? json::parse(all[n - 1].Payload) : json();
}

}  // namespace

// The device document and every entity of both forms hold only the documented keys; the ids come
// from the adapter, so they stay across a restart on a re-numbered port; each form clears the
// other's documents.
TEST(BridgeDevice, DiscoveryMatchesTheDocumentedKeysAndIdsSurviveARenumberedPort) {
    Broker broker;
    testfiles::TempDir dir;
    ById byId;
    auto first = StartModule((dir.Path / "first").string());
    auto second = StartModule((dir.Path / "second").string());
    ASSERT_NE(first->DevicePath(), second->DevicePath());
    byId.PointAt(first->DevicePath());
    Subscriber sub(broker.Port);

    std::set<std::string> ids;
    {
        auto bridge = Bridge(byId, first->DevicePath(), broker,
                             {"--name", "room", "--allow-config", "--engineering"});
        ASSERT_TRUE(WaitUntil([&] { return !sub.Last(kDeviceTopic).empty(); }, 20000));
        const json doc = json::parse(sub.Last(kDeviceTopic));
        const auto problems = schema::DeviceDocumentProblems(doc);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
        EXPECT_EQ(doc["device"]["sw_version"], "V1.02.22062416");
        EXPECT_EQ(doc["device"]["name"], "room");
        EXPECT_EQ(doc["origin"]["name"], "kestro-cli");
        EXPECT_TRUE(doc["components"].contains("moving_sensitivity_8"));
        ids = UniqueIds(doc);
        Stop(bridge);
    }

    // The kernel gave the adapter another number: same device, same entities.
    byId.PointAt(second->DevicePath());
    const size_t before = sub.Count(kDeviceTopic);
    {
        auto bridge = Bridge(byId, second->DevicePath(), broker,
                             {"--name", "room", "--allow-config", "--engineering"});
        ASSERT_TRUE(sub.WaitCount(kDeviceTopic, before + 1, 20000));
        EXPECT_EQ(UniqueIds(json::parse(sub.Last(kDeviceTopic))), ids);
        Stop(bridge);
    }

    // The per-entity form: one document per entity, the same ids, and the device document gone.
    {
        auto bridge =
            Bridge(byId, second->DevicePath(), broker,
                   {"--name", "room", "--allow-config", "--engineering", "--discovery", "entity"});
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto r = Retained(broker.Port, "homeassistant/#");
                return r.size() == ids.size();
            },
            20000));
        std::set<std::string> entityIds;
        for (const auto& m : Retained(broker.Port, "homeassistant/#")) {
            const std::string platform = m.Topic.substr(14, m.Topic.find('/', 14) - 14);
            const json c = json::parse(m.Payload);
            const auto p = schema::Problems(platform, c);
            EXPECT_TRUE(p.empty()) << m.Topic << " " << testing::PrintToString(p);
            entityIds.insert(c["unique_id"].get<std::string>());
        }
        EXPECT_EQ(entityIds, ids);
        Stop(bridge);
    }
    // And back: the per-entity documents go.
    {
        auto bridge = Bridge(byId, second->DevicePath(), broker, {"--name", "room"});
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto r = Retained(broker.Port, "homeassistant/#");
                return r.size() == 1 && r[0].Topic == kDeviceTopic;
            },
            20000));
        Stop(bridge);
    }
}

// A number's command reaches the module, is read back and stays retained; a value out of range
// is refused and nothing is sent to the module; the engineering switch switches the stream.
TEST(BridgeDevice, NumbersWriteTheModuleAndRefuseWhatDoesNotFit) {
    Broker broker;
    testfiles::TempDir dir;
    ById byId;
    auto sim = StartModule((dir.Path / "module").string());
    Subscriber sub(broker.Port);
    auto bridge = Bridge(byId, sim->PortName(), broker, {"--name", "room", "--allow-config"});
    ASSERT_TRUE(WaitUntil([&] { return !sub.Last("kestro/room/parameters").empty(); }, 20000));

    sub.Publish("kestro/room/set/no_one_delay", "9");
    json result = ResultOf(sub, 1);
    EXPECT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["command"], "no_one_delay");
    EXPECT_EQ(sim->Parameters().NoOneDelay, 9);
    const auto retained = Retained(broker.Port, "kestro/room/parameters");
    ASSERT_EQ(retained.size(), 1u);
    EXPECT_EQ(json::parse(retained[0].Payload)["no_one_delay"], 9);

    sub.Publish("kestro/room/set/motionless_sensitivity_2", "33.0");
    result = ResultOf(sub, 2);
    EXPECT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(sim->Parameters().MotionlessSensitivity[2], 33);
    EXPECT_EQ(sim->Parameters().MotionlessSensitivity[3], 40);

    const struct {
        const char* Leaf;
        const char* Payload;
        const char* Error;
    } refused[] = {
        {"no_one_delay", "70000", "0 to 65535"},
        {"moving_sensitivity_3", "300", "0 to 255"},
        {"moving_sensitivity_9", "10", "9 gates"},
        {"farthest_moving_gate", "9", "below gate_count"},
        {"no_one_delay", "4.5", "whole number"},
        {"no_one_delay", "lots", "whole number"},
        {"engineering", "maybe", "ON or OFF"},
    };
    size_t n = 2;
    for (const auto& r : refused) {
        const size_t commands = sim->ReceivedCommands().size();
        sub.Publish(std::string("kestro/room/set/") + r.Leaf, r.Payload);
        result = ResultOf(sub, ++n);
        EXPECT_EQ(result["ok"], false) << r.Leaf << " " << r.Payload;
        EXPECT_NE(result.value("error", "").find(r.Error), std::string::npos) << result.dump();
        // Nothing written: at most the read that found the value does not fit.
        for (size_t i = commands; i < sim->ReceivedCommands().size(); ++i) {
            const uint16_t word = sim->ReceivedCommands()[i].Word;
            EXPECT_TRUE(word != 0x0060 && word != 0x0064)
                << r.Leaf << " sent 0x" << std::hex << word;
        }
    }
    EXPECT_EQ(sim->Parameters().NoOneDelay, 9);
    EXPECT_EQ(sim->Parameters().FarthestMovingGate, 8);

    sub.Publish("kestro/room/set/engineering", "ON");
    result = ResultOf(sub, ++n);
    EXPECT_EQ(result["ok"], true) << result.dump();
    EXPECT_TRUE(WaitUntil([&] { return sim->EngineeringMode(); }, 5000));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto state = json::parse(sub.Last("kestro/room/state"));
            return state["engineering"] == "ON" && state.contains("moving_gates");
        },
        5000));
    Stop(bridge);
}

// A write the module stops half-way says how far it got, and the parameters topic shows what the
// module holds afterwards.
TEST(BridgeDevice, AHalfDoneWriteSaysWhatReachedTheModule) {
    Broker broker;
    testfiles::TempDir dir;
    ById byId;
    auto sim = StartModule((dir.Path / "module").string(), {}, 3);
    Subscriber sub(broker.Port);
    auto bridge = Bridge(byId, sim->PortName(), broker, {"--name", "room", "--allow-config"});
    ASSERT_TRUE(WaitUntil([&] { return !sub.Last("kestro/room/parameters").empty(); }, 20000));
    const size_t before = sub.Count("kestro/room/parameters");
    sub.Publish("kestro/room/set/no_one_delay", "12");
    const json result = ResultOf(sub, 1);
    EXPECT_EQ(result["ok"], false) << result.dump();
    EXPECT_EQ(result["write"]["failed_gate"], 3) << result.dump();
    EXPECT_EQ(result["write"]["reached"]["gates"], 3) << result.dump();
    // The delay went out before the gate was refused: the module and the topic say so.
    EXPECT_EQ(sim->Parameters().NoOneDelay, 12);
    ASSERT_TRUE(sub.WaitCount("kestro/room/parameters", before + 1, 5000));
    EXPECT_EQ(json::parse(sub.Last("kestro/room/parameters"))["no_one_delay"], 12);
    Stop(bridge);
}

// The learn button on an empty room proposes what kestro-cli tune proposes for it, and the
// apply button writes that proposal.
TEST(BridgeDevice, LearnButtonProposesWhatTuneProposes) {
    Broker broker;
    testfiles::TempDir dir;
    ById byId;
    SimRoomProfile room;
    room.Nobody = true;
    room.Moving = {5, 12, 30, 8, 8, 8, 8, 8, 8};
    room.Motionless = {20, 20, 20, 15, 15, 15, 15, 15, 15};
    const std::string link = (dir.Path / "module").string();
    auto sim = StartModule(link, room);
    Subscriber sub(broker.Port);
    json proposal;
    {
        auto bridge = Bridge(byId, link, broker, {"--name", "room", "--allow-config"});
        ASSERT_TRUE(WaitUntil([&] { return !sub.Last("kestro/room/learn").empty(); }, 20000));
        sub.Publish("kestro/room/set/learn_seconds", "3");
        EXPECT_EQ(ResultOf(sub, 1)["ok"], true);
        sub.Publish("kestro/room/set/learn", "PRESS");
        EXPECT_EQ(ResultOf(sub, 2)["ok"], true);
        ASSERT_TRUE(WaitUntil(
            [&] { return json::parse(sub.Last("kestro/room/learn"))["state"] == "proposed"; },
            20000))
            << sub.Last("kestro/room/learn");
        proposal = json::parse(sub.Last("kestro/room/learn"));
        // The module is back in the mode it streamed in.
        EXPECT_TRUE(WaitUntil([&] { return !sim->EngineeringMode(); }, 5000));
        sub.Publish("kestro/room/set/apply_learned", "PRESS");
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const auto& m : sub.On("kestro/room/set/result")) {
                    if (json::parse(m.Payload).value("command", "") == "apply_learned") {
                        return true;
                    }
                }
                return false;
            },
            15000));
        EXPECT_TRUE(WaitUntil(
            [&] { return json::parse(sub.Last("kestro/room/learn"))["state"] == "applied"; },
            5000));
        Stop(bridge);
    }
    const auto p = sim->Parameters();
    EXPECT_EQ(proposal["moving_sensitivity"],
              json(std::vector<int>(p.MovingSensitivity.begin(), p.MovingSensitivity.begin() + 9)));
    EXPECT_EQ(proposal["moving_sensitivity"][2], 40);  // 30 + the margin of 10

    const auto tune = testproc::Run({KESTRO_CLI, "tune", "--port", link, "--seconds", "3"}, 30000);
    ASSERT_EQ(tune.ExitCode, 0) << tune.Err;
    const json proposed = json::parse(tune.Out);
    EXPECT_EQ(proposal["moving_sensitivity"], proposed["moving_sensitivity"]);
    EXPECT_EQ(proposal["motionless_sensitivity"], proposed["motionless_sensitivity"]);
}

// A renamed bridge clears what it kept under its old prefix; --remove clears the device.
TEST(BridgeDevice, RenameAndRemoveClearTheRetainedTopics) {
    Broker broker;
    testfiles::TempDir dir;
    ById byId;
    auto sim = StartModule((dir.Path / "module").string());
    byId.PointAt(sim->DevicePath());
    Subscriber sub(broker.Port);
    {
        auto bridge = Bridge(byId, byId.Link().string(), broker, {"--name", "hall"});
        ASSERT_TRUE(WaitUntil([&] { return !sub.Last("kestro/hall/state").empty(); }, 20000));
        ASSERT_TRUE(WaitUntil([&] { return !sub.Last(kDeviceTopic).empty(); }, 5000));
        Stop(bridge);
    }
    EXPECT_FALSE(Retained(broker.Port, "kestro/hall/#").empty());
    {
        auto bridge = Bridge(byId, byId.Link().string(), broker, {"--name", "lobby"});
        ASSERT_TRUE(WaitUntil([&] { return !sub.Last("kestro/lobby/state").empty(); }, 20000));
        EXPECT_TRUE(
            WaitUntil([&] { return Retained(broker.Port, "kestro/hall/#").empty(); }, 10000));
        const json doc = json::parse(sub.Last(kDeviceTopic));
        EXPECT_EQ(doc["device"]["name"], "lobby");
        EXPECT_EQ(doc["components"]["presence"]["availability_topic"], "kestro/lobby/availability");
        Stop(bridge);
    }
    const auto r = testproc::Run(
        {"/usr/bin/env", "KESTRO_BY_ID_DIR=" + byId.Dir.Path.string(), KESTRO_CLI, "bridge",
         "--remove", "--name", "lobby", "--port", byId.Link().string(), "--mqtt", broker.Url()},
        20000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(Retained(broker.Port, "homeassistant/#").empty());
    EXPECT_TRUE(Retained(broker.Port, "kestro/#").empty());
}

// Names that differ only outside ASCII make two devices with readable ids of their own, and two
// bridges that the broker keeps connected side by side.
TEST(BridgeDevice, NonAsciiNamesMakeDistinctDevices) {
    Broker broker;
    testfiles::TempDir dir;
    ById byId;
    auto kitchen = StartModule((dir.Path / "kitchen").string());
    auto bedroom = StartModule((dir.Path / "bedroom").string());
    Subscriber sub(broker.Port);
    const std::string kitchenName = "\xE5\x8E\xA8\xE6\x88\xBF";  // 厨房
    const std::string bedroomName = "\xE5\x8D\xA7\xE5\xAE\xA4";  // 卧室
    auto a = Bridge(byId, kitchen->PortName(), broker, {"--name", kitchenName});
    auto b = Bridge(byId, bedroom->PortName(), broker, {"--name", bedroomName});
    const std::string kitchenDevice = "homeassistant/device/kestro_u53a8u623f/config";
    const std::string bedroomDevice = "homeassistant/device/kestro_u5367u5ba4/config";
    ASSERT_TRUE(WaitUntil(
        [&] { return !sub.Last(kitchenDevice).empty() && !sub.Last(bedroomDevice).empty(); },
        20000));
    EXPECT_EQ(json::parse(sub.Last(kitchenDevice))["device"]["name"], kitchenName);
    // Both keep streaming: neither connection takes the other's place at the broker.
    const size_t k = sub.Count("kestro/" + kitchenName + "/report");
    const size_t r = sub.Count("kestro/" + bedroomName + "/report");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_GE(sub.Count("kestro/" + kitchenName + "/report"), k + 20);
    EXPECT_GE(sub.Count("kestro/" + bedroomName + "/report"), r + 20);
    a.Signal(SIGTERM);
    b.Signal(SIGTERM);
    for (auto* bridge : {&a, &b}) {
        const auto result = bridge->Wait(10000);
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        size_t connects = 0;
        for (size_t at = 0;
             (at = result.Err.find("connected to the broker", at)) != std::string::npos; ++at) {
            ++connects;
        }
        EXPECT_EQ(connects, 1u) << result.Err;
    }
}
