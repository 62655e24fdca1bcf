// SPDX-License-Identifier: MIT
// kestro-cli bridge end to end: a simulated module on a pseudo-terminal, the real device library
// in the bridge process, and a real broker of the test's own.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Broker.h"
#include "sim/SimulatedModule.h"
#include "support/ReferenceDecoder.h"

namespace fs = std::filesystem;
using testmqtt::Broker;
using testmqtt::Subscriber;
using testmqtt::WaitUntil;

namespace {

// Runs the command-line bridge as a child process and compares its two ends: the bytes the
// simulated module sent, decoded here, and the messages a subscriber received. Where reports are
// counted from the start, the subscriber is connected before the bridge so that it sees the first
// one. The tests then signal the child or break something around it, and check exit code, error
// text and the retained state left on the broker. Exit 0 follows SIGTERM, 1 a failure while
// running, 2 options that cannot be used.
std::vector<std::string> Payloads(const std::vector<testmqtt::Message>& messages) {
    std::vector<std::string> p;
    for (const auto& m : messages) {
        p.push_back(m.Payload);
    }
    return p;
}

// The JSON lines of every report the module has sent so far, decoded independently.
std::vector<std::string> SentLines(const CSimulatedModule& sim) {
    std::vector<std::string> lines;
    for (const auto& r : reference::Decode(sim.SentReportBytes()).Reports) {
        lines.push_back(reference::Json(r));
    }
    return lines;
}

// With an empty link the module is reached by its bare pseudo-terminal name. EXPECT is used
// because ASSERT cannot return from a function with a result, so after a failed start the test
// goes on. The pointer lets a test destroy the module and start another on the same link.
std::unique_ptr<CSimulatedModule> StartModule(const std::string& link, int rateHz = 50) {
    SimOptions o;
    o.ReportRateHz = rateHz;
    o.LinkPath = link;
    auto sim = std::make_unique<CSimulatedModule>(o);
    EXPECT_TRUE(sim->Start()) << sim->LastError();
    return sim;
}

// The child starts with the constructor. The fixed name "room" is why the tests look under
// kestro/room.
struct BridgeProcess {
    BridgeProcess(const std::string& port, const Broker& broker,
                  std::vector<std::string> extra = {})
        : Proc(Args(port, broker, extra)) {}
    // Static because it runs in the initializer list, before Proc exists.
    static std::vector<std::string> Args(const std::string& port, const Broker& broker,
                                         const std::vector<std::string>& extra) {
        std::vector<std::string> a = {KESTRO_CLI, "bridge",     "--port", port,
                                      "--mqtt",   broker.Url(), "--name", "room"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    testproc::Child Proc;
};

// The retained documents a newcomer to the broker receives at once: availability, presence, the
// state and parameter documents, and the one device discovery document.
void ExpectRetainedState(int port, const std::string& presence) {
    Subscriber late(port);
    ASSERT_TRUE(late.WaitFor("kestro/room/availability", "online", 5000));
    const std::string discovery = "homeassistant/device/kestro_room/config";
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !late.Last(discovery).empty() && !late.Last("kestro/room/presence").empty() &&
                   !late.Last("kestro/room/state").empty() &&
                   !late.Last("kestro/room/parameters").empty();
        },
        5000));
    EXPECT_EQ(late.Last("kestro/room/presence"), presence);
    std::set<std::string> seen;
    for (const auto& m : late.All()) {
        // Reports still on their way from the bridge come live, never retained.
        if (m.Topic == "kestro/room/report") {
            EXPECT_FALSE(m.Retained);
            continue;
        }
        // The first of each topic is the retained one; a state document held back by its
        // one-second slot may follow live.
        if (seen.insert(m.Topic).second) {
            EXPECT_TRUE(m.Retained) << m.Topic;
        }
        if (m.Topic.rfind("homeassistant/", 0) == 0) {
            EXPECT_EQ(m.Topic, discovery);
        }
    }
    const auto doc = nlohmann::json::parse(late.Last(discovery));
    EXPECT_EQ(doc["device"]["identifiers"], nlohmann::json::array({"kestro_room"}));
    EXPECT_EQ(doc["device"]["sw_version"], "V1.02.22062416");
    EXPECT_EQ(doc["components"]["presence"]["state_topic"], "kestro/room/presence");
    EXPECT_EQ(doc["components"]["presence"]["unique_id"], "kestro_room_presence");
    for (const auto& [key, c] : doc["components"].items()) {
        EXPECT_EQ(c["availability_topic"], "kestro/room/availability") << key;
    }
    // The state document follows within its one-second slot.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto state = nlohmann::json::parse(late.Last("kestro/room/state"));
            return (state["moving_target"] == "ON" || state["still_target"] == "ON") ==
                   (presence == "ON");
        },
        3000))
        << late.Last("kestro/room/state");
    EXPECT_EQ(nlohmann::json::parse(late.Last("kestro/room/parameters"))["gate_count"], 9);
}

// A CA, another CA and a server certificate for 127.0.0.1 signed by the first, in folder d.
bool MakeCertificates(const std::string& d) {
    auto sh = [&](const std::string& cmd) {
        const auto r = testproc::Run({"/bin/sh", "-c", "cd " + d + " && " + cmd + " 2>&1"}, 60000);
        EXPECT_EQ(r.ExitCode, 0) << r.Out;
        return r.ExitCode == 0;
    };
    for (const char* ca : {"ca", "other"}) {
        if (!sh(std::string("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=") + ca +
                " -keyout " + ca + ".key -out " + ca + ".crt")) {
            return false;
        }
    }
    return sh(
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out "
        "server.csr && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key "
        "-CAcreateserial -days 2 -extfile san.ext -out server.crt");
}

// The presence the module's last report calls for.
std::string PresenceOf(const std::string& line) {
    // Any state other than 0 counts as presence, so 1 and 2 both give ON.
    return nlohmann::json::parse(line)["state"].get<int>() != 0 ? "ON" : "OFF";
}

}  // namespace

// Every report the module sent arrives as a message, in order; the retained state is valid;
// SIGTERM leaves "offline" and exit 0.
TEST(BridgeCli, EveryReportInOrderRetainedStateAndOfflineOnSigterm) {
    Broker broker;
    testfiles::TempDir dir;
    auto sim = StartModule((dir.Path / "module").string());
    Subscriber sub(broker.Port);
    BridgeProcess bridge(sim->PortName(), broker, {"--engineering"});

    ASSERT_TRUE(sub.WaitCount("kestro/room/report", 40, 20000));
    // A snapshot: the module keeps sending, so more reports may arrive than are listed here. The
    // test waits for at least this many and compares just those.
    const auto sent = SentLines(*sim);
    ASSERT_GE(sent.size(), 40u);
    ASSERT_TRUE(sub.WaitCount("kestro/room/report", sent.size(), 10000));
    auto got = Payloads(sub.On("kestro/room/report"));
    // Only ever shortens, because the wait above made sure that at least sent.size() reports are
    // there.
    got.resize(sent.size());
    EXPECT_EQ(got, sent);
    // The --engineering option must already hold for the very first report, not just from some
    // later one.
    EXPECT_NE(sent.front().find("\"type\":\"engineering\""), std::string::npos);

    sim->Stop();  // the module goes quiet: the presence stays as its last report left it
    ExpectRetainedState(broker.Port, PresenceOf(sub.On("kestro/room/report").back().Payload));

    bridge.Proc.Signal(SIGTERM);
    const auto r = bridge.Proc.Wait(10000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Connects after the bridge has ended, so "offline" can come only from the broker's store.
    Subscriber after(broker.Port);
    EXPECT_TRUE(after.WaitFor("kestro/room/availability", "offline", 5000));
}

// A bridge that dies without a word leaves its last will, retained, for whoever comes later.
TEST(BridgeCli, KilledBridgeLeavesItsLastWillRetained) {
    Broker broker;
    testfiles::TempDir dir;
    auto sim = StartModule((dir.Path / "module").string());
    Subscriber sub(broker.Port);
    BridgeProcess bridge(sim->PortName(), broker);
    ASSERT_TRUE(sub.WaitFor("kestro/room/availability", "online", 20000));

    bridge.Proc.Signal(SIGKILL);
    EXPECT_EQ(bridge.Proc.Wait(10000).Signal, SIGKILL);
    ASSERT_TRUE(sub.WaitFor("kestro/room/availability", "offline", 10000));
    Subscriber late(broker.Port);
    ASSERT_TRUE(late.WaitFor("kestro/room/availability", "offline", 5000));
    EXPECT_TRUE(late.On("kestro/room/availability").back().Retained);
}

// The module unplugged and plugged back, and the broker restarted: both end with reports flowing
// and the retained state published again.
TEST(BridgeCli, ModuleAndBrokerComeBack) {
    Broker broker;
    testfiles::TempDir dir;
    const std::string link = (dir.Path / "module").string();
    auto sim = StartModule(link);
    Subscriber sub(broker.Port);
    // The bridge gets the link, not the pseudo-terminal behind it: a new module may get another
    // terminal number, but the link leads to it.
    BridgeProcess bridge(link, broker);
    ASSERT_TRUE(sub.WaitCount("kestro/room/report", 10, 20000));

    sim->Vanish();
    ASSERT_TRUE(sub.WaitFor("kestro/room/availability", "offline", 10000));
    // The old module has to be gone before a new one is started on the same link.
    sim.reset();
    // Read after "offline" and before the new module starts, so it marks where the second stretch
    // of reports begins in the subscriber's list.
    const size_t before = sub.Count("kestro/room/report");
    sim = StartModule(link);
    ASSERT_TRUE(sub.WaitFor("kestro/room/availability", "online", 20000));
    ASSERT_TRUE(sub.WaitCount("kestro/room/report", before + 20, 10000));
    // The second stretch arrives whole, in order, like the first.
    const auto sent = SentLines(*sim);
    // The new module's record starts empty, so sent covers the second stretch alone and is added
    // to the earlier count.
    ASSERT_TRUE(sub.WaitCount("kestro/room/report", before + sent.size(), 10000));
    auto got = Payloads(sub.On("kestro/room/report"));
    // With before at 30 and 25 lines sent, the first 30 messages are dropped and the next 25
    // compared.
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    got.resize(sent.size());
    EXPECT_EQ(got, sent);

    // A restarted broker without persistence has forgotten every retained message.
    broker.Stop();
    // Start() uses the same port again, so the bridge finds the broker at the address it was
    // given.
    ASSERT_TRUE(broker.Start());
    // A new client counts from zero, so ten reports here prove that they flow through the
    // restarted broker; sub still holds the old ones.
    Subscriber fresh(broker.Port);
    ASSERT_TRUE(fresh.WaitCount("kestro/room/report", 10, 30000));
    sim->Stop();
    ExpectRetainedState(broker.Port, PresenceOf(fresh.On("kestro/room/report").back().Payload));
}

// A module reached by its bare pseudo-terminal never comes back under that number: the bridge
// says so and ends, leaving the module offline, instead of waiting for ever.
TEST(BridgeCli, ALostBarePseudoTerminalEndsTheBridge) {
    Broker broker;
    auto sim = StartModule("");
    // The precondition of the test: without a link, the port name is the pseudo-terminal itself.
    ASSERT_EQ(sim->PortName().rfind("/dev/pts/", 0), 0u) << sim->PortName();
    Subscriber sub(broker.Port);
    BridgeProcess bridge(sim->PortName(), broker);
    ASSERT_TRUE(sub.WaitCount("kestro/room/report", 5, 20000));
    sim->Vanish();
    // No signal is sent, so the bridge has to end by its own decision within the 20 seconds.
    const auto r = bridge.Proc.Wait(20000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("does not come back"), std::string::npos) << r.Err;
    Subscriber after(broker.Port);
    EXPECT_TRUE(after.WaitFor("kestro/room/availability", "offline", 5000));
}

TEST(BridgeCli, RefusalsAndBadAddressesEndTheBridge) {
    testfiles::TempDir dir;
    auto sim = StartModule((dir.Path / "module").string());

    for (const char* bad : {"127.0.0.1:1883", "mqtt://", "mqtt://host:99999", "tcp://host"}) {
        const auto r =
            testproc::Run({KESTRO_CLI, "bridge", "--port", sim->PortName(), "--mqtt", bad}, 10000);
        EXPECT_EQ(r.ExitCode, 2) << bad << ": " << r.Err;
        EXPECT_NE(r.Err.find("--mqtt"), std::string::npos) << r.Err;
    }

    // A broker that takes only known users: the wrong password is refused with its reason.
    const fs::path passwords = dir.Path / "passwords";
    {
        std::ofstream(passwords) << "";
        const auto r = testproc::Run(
            {"/usr/bin/mosquitto_passwd", "-b", passwords.string(), "bridge", "right-secret"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    Broker broker({"allow_anonymous false", "password_file " + passwords.string()});
    ASSERT_TRUE(broker.Running);
    const fs::path wrong = dir.Path / "wrong";
    std::ofstream(wrong) << "wrong-secret\n";
    auto r = testproc::Run({KESTRO_CLI, "bridge", "--port", sim->PortName(), "--mqtt", broker.Url(),
                            "--username", "bridge", "--password-file", wrong.string()},
                           20000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("not authorised"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("wrong-secret"), std::string::npos) << r.Err;

    // A password or configuration "file" that never ends, or is a folder, is refused at once.
    for (const std::string& file : {std::string("/dev/zero"), dir.Path.string()}) {
        r = testproc::Run({KESTRO_CLI, "bridge", "--port", sim->PortName(), "--mqtt", broker.Url(),
                           "--username", "bridge", "--password-file", file},
                          20000);
        EXPECT_FALSE(r.TimedOut) << file;
        EXPECT_EQ(r.ExitCode, 1) << file << ": " << r.Err;
        EXPECT_NE(r.Err.find("not a regular file"), std::string::npos) << r.Err;
        r = testproc::Run({KESTRO_CLI, "bridge", "--config", file}, 20000);
        EXPECT_FALSE(r.TimedOut) << file;
        EXPECT_EQ(r.ExitCode, 2) << file << ": " << r.Err;
        EXPECT_NE(r.Err.find("not a regular file"), std::string::npos) << r.Err;
    }

    // A CA "file" that is a FIFO used to hold the start for ever.
    const fs::path fifo = dir.Path / "ca-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    r = testproc::Run({KESTRO_CLI, "bridge", "--port", sim->PortName(), "--mqtt", broker.Url(),
                       "--tls-ca", fifo.string()},
                      20000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("not a regular file"), std::string::npos) << r.Err;

    // The right one gets in.
    const fs::path right = dir.Path / "right";
    std::ofstream(right) << "right-secret\n";
    Subscriber sub(broker.Port, "#", "bridge", "right-secret");
    BridgeProcess bridge(sim->PortName(), broker,
                         {"--username", "bridge", "--password-file", right.string()});
    EXPECT_TRUE(sub.WaitCount("kestro/room/report", 5, 20000));
    bridge.Proc.Signal(SIGTERM);
    r = bridge.Proc.Wait(10000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("connected to the broker"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("right-secret"), std::string::npos) << r.Err;
    // Made with the usual umask, it is readable by all: used, with a warning.
    EXPECT_NE(r.Err.find("can be read by other users"), std::string::npos) << r.Err;
}

// A broker whose certificate the given CA did not sign: exit 1 with the handshake's reason.
TEST(BridgeCli, TlsHandshakeRefused) {
    testfiles::TempDir dir;
    const auto d = dir.Path.string();
    ASSERT_TRUE(MakeCertificates(d));
    Broker broker({"allow_anonymous true", "cafile " + d + "/ca.crt",
                   "certfile " + d + "/server.crt", "keyfile " + d + "/server.key"});
    ASSERT_TRUE(broker.Running);
    auto sim = StartModule((dir.Path / "module").string());
    const auto r = testproc::Run({KESTRO_CLI, "bridge", "--port", sim->PortName(), "--mqtt",
                                  broker.Url(), "--tls-ca", d + "/other.crt"},
                                 20000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("TLS"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("certificate verify failed"), std::string::npos) << r.Err;
}

// mqtts:// trusts the system's CA store (OpenSSL's, here pointed at the test's CA by
// SSL_CERT_FILE), and the password comes from the service manager's credential.
TEST(BridgeCli, MqttsTrustsTheSystemCasAndTakesTheCredential) {
    testfiles::TempDir dir;
    const auto d = dir.Path.string();
    ASSERT_TRUE(MakeCertificates(d));
    const fs::path passwords = dir.Path / "passwords";
    std::ofstream(passwords) << "";
    ASSERT_EQ(testproc::Run(
                  {"/usr/bin/mosquitto_passwd", "-b", passwords.string(), "bridge", "right-secret"})
                  .ExitCode,
              0);
    // TLS for the bridge; a plain listener beside it for the test's own subscriber.
    const int plain = testmqtt::FreePort();
    Broker broker({"cafile " + d + "/ca.crt", "certfile " + d + "/server.crt",
                   "keyfile " + d + "/server.key",
                   "listener " + std::to_string(plain) + " 127.0.0.1", "allow_anonymous false",
                   "password_file " + passwords.string()});
    ASSERT_TRUE(broker.Running);
    const fs::path credentials = dir.Path / "credentials";
    fs::create_directory(credentials);
    std::ofstream(credentials / "mqtt-password") << "right-secret\n";
    auto sim = StartModule((dir.Path / "module").string());
    const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.Port);
    auto bridge = [&](const std::string& caFile) {
        return std::vector<std::string>{"/usr/bin/env",
                                        "SSL_CERT_FILE=" + d + "/" + caFile,
                                        "CREDENTIALS_DIRECTORY=" + credentials.string(),
                                        KESTRO_CLI,
                                        "bridge",
                                        "--port",
                                        sim->PortName(),
                                        "--mqtt",
                                        url,
                                        "--name",
                                        "room",
                                        "--username",
                                        "bridge"};
    };
    {
        Subscriber sub(plain, "#", "bridge", "right-secret");
        ASSERT_TRUE(sub.IsSubscribed());
        testproc::Child trusted(bridge("ca.crt"));
        EXPECT_TRUE(sub.WaitCount("kestro/room/report", 5, 20000));
        trusted.Signal(SIGTERM);
        const auto r = trusted.Wait(10000);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err.find("right-secret"), std::string::npos) << r.Err;
    }
    const auto r = testproc::Run(bridge("other.crt"), 20000);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("certificate verify failed"), std::string::npos) << r.Err;
}

// A module that stays plugged in but stops sending used to keep "online" (and its last presence)
// retained for ever: after --no-data-after it is offline, and its next report brings it back.
TEST(BridgeCli, ASilentModuleGoesOfflineUntilItReportsAgain) {
    Broker broker;
    testfiles::TempDir dir;
    auto sim = StartModule((dir.Path / "module").string());
    Subscriber sub(broker.Port);
    BridgeProcess bridge(sim->PortName(), broker, {"--no-data-after", "0.5"});
    ASSERT_TRUE(sub.WaitCount("kestro/room/report", 5, 20000));
    ASSERT_TRUE(sub.WaitFor("kestro/room/availability", "online", 5000));
    sim->SetQuiet(true);
    EXPECT_TRUE(sub.WaitFor("kestro/room/availability", "offline", 5000));
    sim->SetQuiet(false);
    EXPECT_TRUE(sub.WaitFor("kestro/room/availability", "online", 5000));
    const size_t reports = sub.Count("kestro/room/report");
    EXPECT_TRUE(sub.WaitCount("kestro/room/report", reports + 5, 10000));
    bridge.Proc.Signal(SIGTERM);
    const auto r = bridge.Proc.Wait(10000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("availability offline until it reports again"), std::string::npos)
        << r.Err;
}

// A TLS broker that closes each connection right after accepting it (a proxy before a broker
// that is still starting) is retried with back-off, as a refused TCP connection is.
TEST(BridgeCli, TlsConnectionClosedEarlyIsRetried) {
    testfiles::TempDir dir;
    const auto d = dir.Path.string();
    auto r = testproc::Run({"/bin/sh", "-c",
                            "cd " + d +
                                " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                                "/CN=ca -keyout ca.key -out ca.crt 2>&1"},
                           60000);
    ASSERT_EQ(r.ExitCode, 0) << r.Out;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::atomic<bool> done{false};
    std::atomic<int> accepted{0};
    std::thread closer([&] {
        while (!done.load()) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    ++accepted;
                    close(fd);
                }
            }
        }
    });
    auto sim = StartModule((dir.Path / "module").string());
    testproc::Child bridge({KESTRO_CLI, "bridge", "--port", sim->PortName(), "--mqtt",
                            "mqtt://127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                            "--tls-ca", d + "/ca.crt"});
    EXPECT_TRUE(WaitUntil([&] { return accepted.load() >= 5; }, 20000));
    bridge.Signal(SIGTERM);
    r = bridge.Wait(10000);
    done = true;
    closer.join();
    close(listener);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("during the TLS handshake"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("TLS handshake with the broker failed"), std::string::npos) << r.Err;
}

// Configuration files and names that used to get past the checks: a byte order mark took the
// first key ("--port is required"), "help = 1" ended with exit 0, and a name that is not UTF-8
// or is 70 kB long failed at run time (exit 1) instead of as a usage error.
TEST(BridgeCli, ConfigurationAndNameEdgesAreUsageErrors) {
    testfiles::TempDir dir;
    const auto conf = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.Path / name, std::ios::binary) << text;
        return (dir.Path / name).string();
    };
    struct Case {
        std::vector<std::string> Args;
        const char* ErrHas;
    };
    const Case cases[] = {
        {{"--config", conf("bom.conf", "\xEF\xBB\xBFport = /dev/null\nmqtt = tcp://x\n")},
         "--mqtt"},
        {{"--config", conf("help.conf", "port = /dev/null\nhelp = 1\n")}, "expected"},
        {{"--config", conf("version.conf", "version = true\n")}, "expected"},
        {{"--port", "/dev/null", "--mqtt", "mqtt://127.0.0.1:1", "--name", "\xff"}, "UTF-8"},
        {{"--port", "/dev/null", "--mqtt", "mqtt://127.0.0.1:1", "--name", std::string(70000, 'n')},
         "at most 256 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.back().substr(0, 40));
        std::vector<std::string> argv = {KESTRO_CLI, "bridge"};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        const auto r = testproc::Run(argv, 20000);
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
    }
}

// PREFIX/set writes the module only with --allow-config, with the result published back.
TEST(BridgeCli, ConfigurationOverMqttIsOptIn) {
    Broker broker;
    testfiles::TempDir dir;
    auto sim = StartModule((dir.Path / "module").string());
    Subscriber sub(broker.Port);
    {
        BridgeProcess bridge(sim->PortName(), broker);
        ASSERT_TRUE(sub.WaitCount("kestro/room/report", 5, 20000));
        sub.Publish("kestro/room/set", R"({"no_one_delay":9})");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        bridge.Proc.Signal(SIGTERM);
        EXPECT_EQ(bridge.Proc.Wait(10000).ExitCode, 0);
    }
    EXPECT_EQ(sim->Parameters().NoOneDelay, 5);
    EXPECT_EQ(sub.Count("kestro/room/set/result"), 0u);

    // A request left retained at the broker would be taken again on every reconnect: the bridge
    // that subscribes after it ignores it.
    sub.Publish("kestro/room/set", R"({"no_one_delay":8})", true);
    ASSERT_TRUE(Subscriber(broker.Port).WaitFor("kestro/room/set", R"({"no_one_delay":8})", 5000));
    BridgeProcess bridge(sim->PortName(), broker, {"--allow-config"});
    const size_t before = sub.Count("kestro/room/report");
    ASSERT_TRUE(sub.WaitCount("kestro/room/report", before + 5, 20000));
    sub.Publish("kestro/room/set", R"({"no_one_delay":9,"moving_sensitivity":[1,2,3]})");
    ASSERT_TRUE(sub.WaitCount("kestro/room/set/result", 1, 10000));
    auto result = nlohmann::json::parse(sub.Last("kestro/room/set/result"));
    EXPECT_EQ(result["ok"], false);
    EXPECT_NE(result["error"].get<std::string>().find("9 entries"), std::string::npos);
    EXPECT_EQ(sim->Parameters().NoOneDelay, 5);
    // A document far over the limit is refused whole.
    sub.Publish("kestro/room/set",
                R"({"no_one_delay":7,"pad":")" + std::string(1 << 20, 'x') + R"("})");
    ASSERT_TRUE(sub.WaitCount("kestro/room/set/result", 2, 10000));
    result = nlohmann::json::parse(sub.Last("kestro/room/set/result"));
    EXPECT_EQ(result["ok"], false);
    EXPECT_NE(result["error"].get<std::string>().find("larger than"), std::string::npos);
    EXPECT_EQ(sim->Parameters().NoOneDelay, 5);
    // Bytes that are not UTF-8, or junk after a NUL, are answered as refusals; the bridge lives.
    size_t answers = 2;
    for (const std::string& hostile : {std::string("\xff"), std::string("{\"\xc3\":1}"),
                                       std::string("{\"no_one_delay\":\"\xff\"}"),
                                       std::string("{\"no_one_delay\":6}\0junk", 23)}) {
        sub.Publish("kestro/room/set", hostile);
        ASSERT_TRUE(sub.WaitCount("kestro/room/set/result", ++answers, 10000));
        result = nlohmann::json::parse(sub.Last("kestro/room/set/result"));
        EXPECT_EQ(result["ok"], false) << result.dump();
    }
    EXPECT_EQ(sim->Parameters().NoOneDelay, 5);

    sub.Publish("kestro/room/set", R"({"no_one_delay":9,"farthest_moving_gate":6})");
    ASSERT_TRUE(sub.WaitCount("kestro/room/set/result", ++answers, 10000));
    result = nlohmann::json::parse(sub.Last("kestro/room/set/result"));
    EXPECT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["parameters"]["no_one_delay"], 9);
    EXPECT_EQ(sim->Parameters().NoOneDelay, 9);
    EXPECT_EQ(sim->Parameters().FarthestMovingGate, 6);
    // Streaming goes on after the write.
    const size_t afterWrite = sub.Count("kestro/room/report");
    EXPECT_TRUE(sub.WaitCount("kestro/room/report", afterWrite + 10, 10000));
}

// The service's configuration file gives the same options as the command line.
TEST(BridgeCli, ConfigurationFileGivesTheOptions) {
    Broker broker;
    testfiles::TempDir dir;
    auto sim = StartModule((dir.Path / "module").string());
    Subscriber sub(broker.Port);
    const fs::path conf = dir.Path / "bridge-hall.conf";
    // Mixes a comment, a blank line, and bare and quoted values, which the reader has to accept.
    // The temporary stream has closed the file before the bridge is started.
    std::ofstream(conf) << "# the hall\nport = " << sim->PortName() << "\nmqtt = \"" << broker.Url()
                        << "\"\n\nname = hall\nengineering = true\n";
    // Started directly because BridgeProcess would add port, broker and name on the command line,
    // and here they must come from the file.
    testproc::Child bridge({KESTRO_CLI, "bridge", "--config", conf.string()});
    ASSERT_TRUE(sub.WaitCount("kestro/hall/report", 3, 20000));
    EXPECT_NE(sub.Last("kestro/hall/report").find("\"type\":\"engineering\""), std::string::npos);
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(10000).ExitCode, 0);

    // A line without '=', a switch value other than true, and a key written with the command
    // line's dashes.
    for (const char* bad : {"port /dev/ttyUSB0\n", "engineering = yes\n", "--port = x\n"}) {
        std::ofstream(conf) << bad;
        const auto r = testproc::Run({KESTRO_CLI, "bridge", "--config", conf.string()}, 10000);
        EXPECT_EQ(r.ExitCode, 2) << bad;
        EXPECT_NE(r.Err.find(conf.string() + ":1"), std::string::npos) << r.Err;
    }
}
