// SPDX-License-Identifier: MIT
#pragma once

// A Mosquitto broker of the test's own on 127.0.0.1 and a subscribing client that keeps every
// message it receives.

#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"
#include "support/Process.h"

namespace testmqtt {

inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

inline bool PortAnswers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// mosquitto with a generated configuration; extra lines go after the listener line (the default
// lets anyone in, which the broker's listeners do not by themselves).
class Broker {
public:
    explicit Broker(std::vector<std::string> extra = {"allow_anonymous true"}, int port = 0)
        : Extra(std::move(extra)) {
        Port = port != 0 ? port : FreePort();
        Start();
    }
    ~Broker() { Stop(); }

    bool Start() {
        const auto conf = Dir.Path / "mosquitto.conf";
        std::ofstream out(conf);
        out << "listener " << Port << " 127.0.0.1\n";
        for (const auto& line : Extra) {
            out << line << "\n";
        }
        out << "persistence false\nlog_dest stderr\nlog_type error\nlog_type warning\n";
        if (geteuid() == 0) {
            // As root the broker would turn into its own user, who cannot read the test's files.
            out << "user root\n";
        }
        out.close();
        Proc = std::make_unique<testproc::Child>(
            std::vector<std::string>{"/usr/sbin/mosquitto", "-c", conf.string()});
        Running = WaitUntil([this] { return PortAnswers(Port); }, 10000);
        return Running;
    }
    void Stop() {
        if (Proc) {
            Proc->Signal(SIGTERM);
            Proc->Wait(10000);
            Proc.reset();
            Running = false;
        }
    }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(Port); }

    testfiles::TempDir Dir;
    int Port = 0;
    bool Running = false;

private:
    std::vector<std::string> Extra;
    std::unique_ptr<testproc::Child> Proc;
};

struct Message {
    std::string Topic, Payload;
    bool Retained = false;
};

// Subscribes to a topic filter and keeps what arrives, in order.
class Subscriber {
public:
    explicit Subscriber(int port, const std::string& filter = "#", const std::string& user = {},
                        const std::string& password = {})
        : Filter(filter) {
        mosquitto_lib_init();
        static std::atomic<int> n{0};
        const std::string id = "test-sub-" + std::to_string(getpid()) + "-" + std::to_string(n++);
        M = mosquitto_new(id.c_str(), true, this);
        mosquitto_connect_callback_set(M, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<Subscriber*>(self);
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, s->Filter.c_str(), 1);
            }
        });
        mosquitto_subscribe_callback_set(M, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->Mu);
            s->Subscribed = true;
        });
        mosquitto_message_callback_set(M, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->Mu);
            s->Got.push_back({m->topic,
                              std::string(static_cast<const char*>(m->payload),
                                          static_cast<size_t>(m->payloadlen)),
                              m->retain});
        });
        if (!user.empty()) {
            mosquitto_username_pw_set(M, user.c_str(), password.c_str());
        }
        mosquitto_connect(M, "127.0.0.1", port, 30);
        mosquitto_loop_start(M);
        WaitUntil([this] { return IsSubscribed(); }, 10000);
    }
    ~Subscriber() {
        mosquitto_disconnect(M);
        mosquitto_loop_stop(M, false);
        mosquitto_destroy(M);
    }
    bool IsSubscribed() {
        std::lock_guard lock(Mu);
        return Subscribed;
    }
    std::vector<Message> All() {
        std::lock_guard lock(Mu);
        return Got;
    }
    std::vector<Message> On(const std::string& topic) {
        std::vector<Message> r;
        for (auto& m : All()) {
            if (m.Topic == topic) {
                r.push_back(m);
            }
        }
        return r;
    }
    size_t Count(const std::string& topic) { return On(topic).size(); }
    // The last payload on topic, or "" when none came.
    std::string Last(const std::string& topic) {
        auto on = On(topic);
        return on.empty() ? std::string() : on.back().Payload;
    }
    bool WaitFor(const std::string& topic, const std::string& payload, int timeoutMs) {
        return WaitUntil([&] { return Last(topic) == payload; }, timeoutMs);
    }
    bool WaitCount(const std::string& topic, size_t n, int timeoutMs) {
        return WaitUntil([&] { return Count(topic) >= n; }, timeoutMs);
    }
    void Publish(const std::string& topic, const std::string& payload, bool retain = false) {
        mosquitto_publish(M, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, retain);
    }

private:
    std::string Filter;
    mosquitto* M = nullptr;
    std::mutex Mu;
    bool Subscribed = false;
    std::vector<Message> Got;
};

}  // namespace testmqtt
