// SPDX-License-Identifier: MIT
#pragma once

// A Mosquitto broker of the test's own on 127.0.0.1 and a subscribing client that keeps every
// message it receives.

#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// Runs a real mosquitto process on a loopback port, offers a TCP relay that can drop the
// connections passing through it, and records what an MQTT client receives. Broker writes its
// configuration to a temporary folder, starts the process and polls the port until a connection
// succeeds; its port number is then handed to Relay or Subscriber. The relay serves its sockets on
// its own thread and takes orders from the test through atomic flags. The subscriber's callbacks
// run on the library's thread and share the message list with the test under a mutex. Waits here
// poll a condition with a time limit.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 from the initialiser, which asks the kernel for an unused port;
    // getsockname then reads back the one it picked.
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
    // A completed connect shows that something listens on the port; no MQTT is spoken before the
    // close.
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tried before the clock, so one that already holds succeeds even with a
    // timeout of 0, and it is tried once more after the last sleep.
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
    // A given extra list replaces the default, so it must bring its own access rule. Port 0 picks
    // a free port; a fixed one puts the broker where clients are already trying.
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
        // Without persistence a broker started again after Stop() has the same port but no
        // retained messages or sessions.
        out << "persistence false\nlog_dest stderr\nlog_type error\nlog_type warning\n";
        if (geteuid() == 0) {
            // As root the broker would turn into its own user, who cannot read the test's files.
            out << "user root\n";
        }
        // Closed before the process starts, because the text may still sit in the stream's buffer
        // when mosquitto reads the file.
        out.close();
        Proc = std::make_unique<testproc::Child>(
            std::vector<std::string>{"/usr/sbin/mosquitto", "-c", conf.string()});
        Running = WaitUntil([this] { return PortAnswers(Port); }, 10000);
        return Running;
    }
    // Resetting Proc makes a second call do nothing, as when the destructor follows an explicit
    // Stop().
    void Stop() {
        if (Proc) {
            Proc->Signal(SIGTERM);
            Proc->Wait(10000);
            Proc.reset();
            Running = false;
        }
    }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(Port); }
    // SIGSTOP stalls the broker as a network black hole would: connections stay open, nothing
    // is answered; SIGCONT ends the stall.
    void Signal(int signal) {
        if (Proc) {
            Proc->Signal(signal);
        }
    }

    testfiles::TempDir Dir;
    int Port = 0;
    bool Running = false;

private:
    std::vector<std::string> Extra;
    std::unique_ptr<testproc::Child> Proc;
};

// A TCP relay on 127.0.0.1 in front of the broker that the test can cut: Cut() closes every
// relayed connection and refuses new ones until Restore(), as a network outage would, while
// clients connected to the broker itself stay connected.
class Relay {
public:
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns; it waits in the listen queue until Run() accepts it.
    explicit Relay(int target) : Target(target) {
        Port = FreePort();
        Listen();
        Thread = std::thread([this] { Run(); });
    }
    // The join must come before CloseAll(), which touches Pairs and ListenFd without a lock.
    ~Relay() {
        Quit = true;
        Thread.join();
        CloseAll();
    }
    // Only asks for the cut; the relay's thread does the closing, and the wait holds the test
    // until IsCut confirms it.
    void Cut() {
        WantCut = true;
        WaitUntil([this] { return IsCut.load(); }, 10000);
    }
    void Restore() {
        WantCut = false;
        WaitUntil([this] { return !IsCut.load(); }, 10000);
    }

    int Port = 0;

private:
    struct Pair {
        int Client, Server;
    };

    void Listen() {
        // Close-on-exec keeps the socket out of child processes, where an inherited copy would
        // hold it open after a cut.
        ListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Lets Restore() bind the same port again while connections closed by the cut still linger
        // in TIME_WAIT.
        setsockopt(ListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(Port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(ListenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(ListenFd, 16);
    }
    void CloseAll() {
        for (const Pair& p : Pairs) {
            close(p.Client);
            close(p.Server);
        }
        Pairs.clear();
        if (ListenFd >= 0) {
            close(ListenFd);
            ListenFd = -1;
        }
    }
    // Moves at most one buffer per call and repeats short writes until it is all out. Of 20000
    // waiting bytes, up to 16384 go now and poll reports the rest next turn. False means end of
    // stream or an error, and the caller closes the pair.
    static bool Forward(int from, int to) {
        char buffer[16384];
        const ssize_t n = read(from, buffer, sizeof buffer);
        for (ssize_t done = 0; n > 0 && done < n;) {
            const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                return false;
            }
            done += w;
        }
        return n > 0;
    }
    void Run() {
        while (!Quit) {
            if (WantCut != IsCut) {
                if (WantCut) {
                    CloseAll();
                } else {
                    Listen();
                }
                // Set only after the sockets are closed or listening again, since Cut() and
                // Restore() return on this flag.
                IsCut = WantCut.load();
            }
            // Pair i sits at 2i and 2i+1 and the listener last: with three pairs, pair 1 is at 2
            // and 3 and the listener at 6.
            std::vector<pollfd> fds;
            for (const Pair& p : Pairs) {
                fds.push_back({p.Client, POLLIN, 0});
                fds.push_back({p.Server, POLLIN, 0});
            }
            if (ListenFd >= 0) {
                fds.push_back({ListenFd, POLLIN, 0});
            }
            // The 20 ms limit bounds how long a change of Quit or WantCut goes unnoticed on idle
            // connections.
            if (poll(fds.data(), fds.size(), 20) <= 0) {
                continue;
            }
            std::vector<Pair> alive;
            for (size_t i = 0; i < Pairs.size(); ++i) {
                const Pair p = Pairs[i];
                // Hang-ups and errors also set revents, so they reach Forward(), whose failing
                // read ends the pair.
                const bool ok = (!fds[2 * i].revents || Forward(p.Client, p.Server)) &&
                                (!fds[2 * i + 1].revents || Forward(p.Server, p.Client));
                if (ok) {
                    alive.push_back(p);
                } else {
                    close(p.Client);
                    close(p.Server);
                }
            }
            Pairs = alive;
            if (ListenFd >= 0 && fds.back().revents) {
                const int client = accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(static_cast<uint16_t>(Target));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // When the target does not answer, the client has already been accepted, so it
                // sees its connection closed rather than refused.
                if (client >= 0 &&
                    connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    Pairs.push_back({client, server});
                } else {
                    close(server);
                    if (client >= 0) {
                        close(client);
                    }
                }
            }
        }
    }

    int Target;
    int ListenFd = -1;
    std::vector<Pair> Pairs;  // the relay's thread only
    std::atomic<bool> WantCut{false}, IsCut{false}, Quit{false};
    std::thread Thread;
};

struct Message {
    std::string Topic, Payload;
    bool Retained = false;
};

// Subscribes to a topic filter and keeps what arrives, in order.
class Subscriber {
public:
    // Blocks until the broker has acknowledged the subscription or 10 s have passed, so what a
    // test publishes afterwards is not missed.
    explicit Subscriber(int port, const std::string& filter = "#", const std::string& user = {},
                        const std::string& password = {})
        : Filter(filter) {
        mosquitto_lib_init();
        static std::atomic<int> n{0};
        // Client ids must differ, because a broker drops the older of two clients with the same
        // id.
        const std::string id = "test-sub-" + std::to_string(getpid()) + "-" + std::to_string(n++);
        M = mosquitto_new(id.c_str(), true, this);
        // Subscribing on each connect renews the subscription after an automatic reconnect, which
        // a clean session would otherwise lose.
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
            // Copied because the library frees the message after the callback; the payload is
            // taken by length, as it need not end in a null.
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
        // The disconnect lets the network thread finish, so the unforced stop can join it; only
        // then may the client be destroyed.
        mosquitto_disconnect(M);
        mosquitto_loop_stop(M, false);
        mosquitto_destroy(M);
    }
    bool IsSubscribed() {
        std::lock_guard lock(Mu);
        return Subscribed;
    }
    // Returns a copy, so callers can walk it while further messages arrive.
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
    // Looks at the newest payload only, so one that is quickly followed by another can be missed;
    // wait for the last one expected.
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
