// SPDX-License-Identifier: MIT
#include "bridge/MqttBridge.h"

#include "bridge/ClientSetup.h"
#include "bridge/DeviceIdentity.h"
#include "bridge/RetainedCleanup.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <mosquitto.h>
#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

bool ParseMqttAddress(const std::string& text, MqttAddress& address, std::string& error) {
    static const std::string plain = "mqtt://", secure = "mqtts://";
    const bool tls = text.compare(0, secure.size(), secure) == 0;
    if (!tls && text.compare(0, plain.size(), plain) != 0) {
        error = "the broker address must look like mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        return false;
    }
    std::string rest = text.substr(tls ? secure.size() : plain.size());
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    std::string host, port;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "unclosed '[' in the broker address";
            return false;
        }
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "unexpected text after the host in the broker address";
                return false;
            }
            port = after.substr(1);
            if (port.empty()) {
                error = "empty port in the broker address";
                return false;
            }
        }
    } else {
        const size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) {
                error = "empty port in the broker address";
                return false;
            }
        }
    }
    if (host.empty()) {
        error = "no host in the broker address";
        return false;
    }
    if (host.find_first_of("/@?# ") != std::string::npos) {
        error = "the broker address must look like mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        return false;
    }
    int number = tls ? 8883 : 1883;
    if (!port.empty()) {
        const auto r = std::from_chars(port.data(), port.data() + port.size(), number);
        if (r.ec != std::errc() || r.ptr != port.data() + port.size() || number < 1 ||
            number > 65535) {
            error = "the broker's port must be a number from 1 to 65535";
            return false;
        }
    }
    address.Host = host;
    address.Port = number;
    address.Tls = tls;
    return true;
}

bool IsValidTopicPrefix(const std::string& prefix, std::string& error) {
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/') {
        error = "the topic prefix must not be empty or begin or end with '/'";
        return false;
    }
    if (prefix.find_first_of("+#") != std::string::npos) {
        error = "the topic prefix must not hold the wildcards '+' or '#'";
        return false;
    }
    // Topics reach the library as C strings, so a NUL inside the prefix would cut off the rest of
    // it and the leaf that Topic appends.
    if (prefix.find('\0') != std::string::npos || prefix.size() > 1024) {
        error = "the topic prefix is not a usable topic";
        return false;
    }
    return true;
}

// /dev/ttyUSB0 gives ttyUSB0 and /dev/pts/3/ gives 3. Trailing slashes go first because filename()
// is empty for a path that ends in one; a lone / is left in place and yields the fallback name.
std::string BridgeNameFromPort(const std::string& port) {
    std::string trimmed = port;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const std::string last = std::filesystem::path(trimmed).filename().string();
    std::string name;
    for (char c : last) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        name.push_back(plain ? c : '_');
    }
    return name.empty() ? std::string("module") : name;
}

namespace {

// The state field of a report line, or -1.
int StateOfLine(const std::string& line) {
    static const std::string key = "\"state\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) {
        return -1;
    }
    // from_chars leaves state alone when no number starts right at begin, so -1 survives as the
    // result. It skips no blanks: "state":2 gives 2, while a space after the colon gives -1.
    int state = -1;
    const char* begin = line.data() + at + key.size();
    std::from_chars(begin, line.data() + line.size(), state);
    return state;
}

// Waits until a TCP connection to the broker could be made, so that the library's own blocking
// connect never hangs on a host that drops packets. False when the host is unreachable or stop
// was asked for.
bool BrokerAnswers(const MqttAddress& address, int timeoutMs, const std::atomic<bool>& stop,
                   std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.Port);
    const int rc = getaddrinfo(address.Host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        why = std::string("cannot resolve ") + address.Host + ": " + gai_strerror(rc);
        return false;
    }
    bool ok = false;
    why = "no address of " + address.Host;
    // Each address gets the full timeout in turn: at 5000 ms, two silent addresses take about ten
    // seconds. why ends up with the reason of the last address that failed.
    for (addrinfo* a = found; a != nullptr && !ok && !stop.load(); a = a->ai_next) {
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
            why = "no answer within " + std::to_string(timeoutMs / 1000) + " s";
            while (!stop.load() && Clock::now() < end) {
                pollfd p{fd, POLLOUT, 0};
                if (poll(&p, 1, 100) > 0) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    // poll also reports the socket as ready when the connection was refused, so
                    // the socket's pending error decides: 0 means connected.
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    ok = err == 0;
                    if (!ok) {
                        why = std::strerror(err);
                    }
                    break;
                }
            }
        } else {
            why = std::strerror(errno);
        }
        close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

// The library's words for an error; it has none for a missed keep-alive.
std::string ErrorText(int rc) {
    if (rc == MOSQ_ERR_KEEPALIVE) {
        return "no answer within the keep-alive time";
    }
    return mosquitto_strerror(rc);
}

struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
};

}  // namespace

struct CMqttBridge::Impl {
    explicit Impl(const BridgeConfig& config) : Config(config), State(config.StateRate) {}

    const BridgeConfig& Config;
    SetHandler OnSet;
    CommandHandler OnCommand;
    std::atomic<bool> ScanDone{false};
    std::set<std::string> Cleared;  // the network thread's: topics this run has cleared
    LogHandler Log;
    mosquitto* Mosq = nullptr;
    std::thread Network;
    // Raised by Stop and SetFatal and never cleared, so a stopped bridge cannot be started again.
    std::atomic<bool> StopRequest{false};
    std::atomic<bool> IsConnected{false};
    std::mutex WaitMutex;
    std::condition_variable WakeUp;

    // Held while reports are taken from the backlog and handed to the library, so that they go
    // out in the order they came. Never taken inside the library's callbacks.
    std::mutex SendOrder;

    mutable std::mutex M;  // everything below
    bool Streaming = false;
    int Presence = -1;  // 0 off, 1 on, -1 not known yet
    std::optional<std::string> Fatal;
    BridgeCounts Counts;
    std::string PendingLine;  // newest report held back by the rate limit
    bool LinePending = false;
    Clock::time_point NextSlot{};
    std::string LastLibraryError;  // the library's last error line (TLS failures say why here)
    int OfflineMid = -1;
    bool OfflineAcked = false;
    std::string Firmware;  // of the module, once known
    std::string DeviceId;
    int GateCount = 0;
    bool ModuleKnown = false;
    bool Engineering = false;
    CStateThrottle State;
    CReportRate Rate;
    std::map<std::string, std::string> Retained;  // PREFIX/LEAF documents, by leaf
    CleanupIdentity Cleanup;
    std::vector<std::string> ScanFilters;
    bool Scanning = false;
    struct Waiting {
        std::string Line;
        bool Held = false;  // came while the broker was away
    };
    std::deque<Waiting> Backlog;  // reports not yet handed to the library, oldest first
    size_t BacklogBytes = 0;
    bool BacklogOverflowSaid = false;  // once per outage
    // Reports handed to the library and not yet acknowledged, by message id; the library sends
    // them again after a reconnect.
    std::unordered_map<int, bool> InFlight;
    // Acknowledgements that came before their report's id was noted (the network thread may send
    // and hear back before the publishing thread gets the lock); a few recent ones suffice.
    std::array<int, 64> EarlyAcks{};
    size_t EarlyAckNext = 0;
    bool Draining = false;
    Clock::time_point DrainEnd{};

    void Say(const std::string& line) {
        if (Log) {
            Log(line);
        }
    }

    // Keeps the first reason. It is stored before StopRequest is raised, so that Run, once that
    // flag ends its loop, finds Fatal set and skips GoOffline.
    void SetFatal(const std::string& why) {
        {
            std::lock_guard lock(M);
            if (!Fatal) {
                Fatal = why;
            }
        }
        StopRequest = true;
        WakeUp.notify_all();
    }

    int Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                int* mid = nullptr) {
        return mosquitto_publish(Mosq, mid, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), qos, retain);
    }

    std::string Topic(const char* leaf) const { return Config.Prefix + "/" + leaf; }

    // With M held: the discovery input of what is known of the module now.
    DiscoveryInput DiscoveryLocked() const {
        DiscoveryInput in = Config.Discovery;
        in.Prefix = Config.Prefix;
        in.Firmware = Firmware;
        in.DeviceId = DeviceId;
        in.GateCount = GateCount;
        return in;
    }

    // The device's discovery, once the module is known (its revision and gates are in it).
    void PublishDiscovery() {
        DiscoveryInput in;
        {
            std::lock_guard lock(M);
            if (!ModuleKnown) {
                return;
            }
            in = DiscoveryLocked();
        }
        const std::vector<DiscoveryMessage> messages = DiscoveryMessages(in, Config.Form);
        {
            std::lock_guard lock(M);
            Cleanup.Current.clear();
            for (const DiscoveryMessage& m : messages) {
                Cleanup.Current.insert(m.Topic);
            }
        }
        // The look at what is retained comes before this run's documents replace any of it.
        if (!ScanDone.exchange(true)) {
            StartCleanupScan();
        }
        for (const DiscoveryMessage& m : messages) {
            Publish(m.Topic, m.Payload, 1, true);
        }
    }

    // On the first connection: the broker's retained discovery documents say what this bridge
    // left under an earlier name or id; the sync message ends the look.
    void StartCleanupScan() {
        {
            std::lock_guard lock(M);
            Cleanup.DeviceId = DeviceId;
            Cleanup.LegacyNodeId = LegacyNodeId(Config.Name);
            Cleanup.Prefix = Config.Prefix;
            ScanFilters = CleanupFilters(Cleanup);
            Scanning = true;
        }
        for (const std::string& f : ScanFilters) {
            mosquitto_subscribe(Mosq, nullptr, f.c_str(), 1);
        }
        mosquitto_subscribe(Mosq, nullptr, Topic("sync").c_str(), 1);
        Publish(Topic("sync"), "scan", 1, false);
    }

    void OnScanMessage(const mosquitto_message* message) {
        const std::string topic = message->topic;
        if (topic == Topic("sync")) {
            for (const std::string& f : ScanFilters) {
                mosquitto_unsubscribe(Mosq, nullptr, f.c_str());
            }
            mosquitto_unsubscribe(Mosq, nullptr, Topic("sync").c_str());
            std::lock_guard lock(M);
            Scanning = false;
            return;
        }
        if (!message->retain) {
            return;  // the bridge's own fresh documents and anyone's live ones say nothing old
        }
        CleanupIdentity identity;
        {
            std::lock_guard lock(M);
            identity = Cleanup;
        }
        const std::string payload(static_cast<const char*>(message->payload),
                                  static_cast<size_t>(std::max(message->payloadlen, 0)));
        for (const std::string& t : TopicsToClear(identity, topic, payload)) {
            if (Cleared.insert(t).second) {
                Say("clearing " + t + ", left by an earlier name or id of this bridge");
                Publish(t, "", 1, true);
            }
        }
    }

    // Everything retained of the device's state, again (after a reconnect).
    void PublishRetainedState() {
        std::vector<std::pair<std::string, std::string>> docs;
        std::string state;
        {
            std::lock_guard lock(M);
            docs.assign(Retained.begin(), Retained.end());
            state = State.Last();
        }
        if (!state.empty()) {
            Publish(Topic(bridgetopic::kState), state, 1, true);
        }
        for (const auto& [leaf, payload] : docs) {
            Publish(Config.Prefix + "/" + leaf, payload, 1, true);
        }
    }

    void FlushStateIfDue() {
        std::optional<std::string> doc;
        {
            std::lock_guard lock(M);
            doc = State.Due(Clock::now());
        }
        if (doc && IsConnected.load()) {
            Publish(Topic(bridgetopic::kState), *doc, 1, true);
        }
    }

    // On the network thread, inside the library's loop.
    void OnConnect(int rc) {
        if (rc == 3) {
            // "Server unavailable" passes; the broker closes the connection and the loop
            // tries again after its pause.
            Say(std::string("the broker answered: ") + mosquitto_connack_string(rc));
            return;
        }
        if (rc != 0) {
            SetFatal(std::string("the broker refused the connection: ") +
                     mosquitto_connack_string(rc));
            return;
        }
        bool streaming;
        int presence;
        {
            std::lock_guard lock(M);
            ++Counts.Connects;
            streaming = Streaming;
            presence = Presence;
        }
        IsConnected = true;
        // Everything retained goes out again: the broker may have lost it in a restart.
        PublishDiscovery();
        Publish(Topic("availability"), streaming ? "online" : "offline", 1, true);
        if (presence >= 0) {
            Publish(Topic("presence"), presence ? "ON" : "OFF", 1, true);
        }
        PublishRetainedState();
        if (Config.AllowConfig) {
            mosquitto_subscribe(Mosq, nullptr, Topic("set").c_str(), 1);
            mosquitto_subscribe(Mosq, nullptr, Topic("set/+").c_str(), 1);
        }
        Say("connected to the broker at " + Config.Address.Host + ":" +
            std::to_string(Config.Address.Port));
    }

    void OnMessage(const mosquitto_message* message) {
        if (message->topic == nullptr) {
            return;
        }
        bool scanning;
        {
            std::lock_guard lock(M);
            scanning = Scanning;
        }
        if (scanning && std::string(message->topic).rfind(Topic("set"), 0) != 0) {
            OnScanMessage(message);
            return;
        }
        const std::string commandStem = Topic("set/");
        if (Config.AllowConfig && std::string(message->topic).rfind(commandStem, 0) == 0) {
            const std::string leaf = std::string(message->topic).substr(commandStem.size());
            if (leaf == "result" || leaf.empty()) {
                return;
            }
            if (message->retain) {
                Say("ignored a retained message on " + std::string(message->topic));
                return;
            }
            if (OnCommand) {
                OnCommand(leaf, std::string(static_cast<const char*>(message->payload),
                                            static_cast<size_t>(std::max(message->payloadlen, 0))));
            }
            return;
        }
        if (!Config.AllowConfig || Topic("set") != message->topic) {
            return;
        }
        // Retained commands would be replayed on every reconnect; only fresh ones are taken.
        if (message->retain) {
            Say("ignored a retained message on " + Topic("set"));
            return;
        }
        if (OnSet) {
            OnSet(std::string(static_cast<const char*>(message->payload),
                              static_cast<size_t>(std::max(message->payloadlen, 0))));
        }
    }

    void OnPublish(int mid) {
        std::lock_guard lock(M);
        if (mid == OfflineMid) {
            OfflineAcked = true;
        }
        if (!AckLocked(mid)) {
            EarlyAcks[EarlyAckNext++ % EarlyAcks.size()] = mid;
        }
    }

    // With M held: counts the report of this id as published; false when it is none in flight.
    bool AckLocked(int mid) {
        const auto it = InFlight.find(mid);
        if (it == InFlight.end()) {
            return false;
        }
        ++Counts.ReportsPublished;
        Counts.ReportsHeld += it->second ? 1 : 0;
        InFlight.erase(it);
        return true;
    }

    // With M held: a report the library has taken, under the id it gave.
    void NoteInFlightLocked(int mid, bool held) {
        InFlight.emplace(mid, held);
        for (int& early : EarlyAcks) {
            if (early == mid) {
                early = 0;  // the library never uses id 0
                AckLocked(mid);
                return;
            }
        }
    }

    void OnLibraryLog(int level, const char* text) {
        if (level == MOSQ_LOG_ERR && text != nullptr) {
            std::lock_guard lock(M);
            LastLibraryError = text;
        }
    }

    // The handshake may fail in the connect or in the first loop; the library's error line
    // holds the reason (an unknown CA, a name that does not match).
    void SetTlsFatal() {
        std::string detail;
        {
            std::lock_guard lock(M);
            detail = LastLibraryError;
        }
        SetFatal("the TLS handshake with the broker failed" +
                 (detail.empty() ? std::string() : ": " + detail));
    }

    // A broker (or a proxy before it) that closes the connection during the handshake has
    // not judged our certificate: that is an outage like a refused TCP connection, not a
    // failed handshake.
    bool TlsClosedEarly() {
        std::lock_guard lock(M);
        return LastLibraryError.empty() ||
               LastLibraryError.find("unexpected eof") != std::string::npos;
    }

    // Waits for ms or until stopped; false when stopped.
    bool Pause(int ms) {
        std::unique_lock lock(WaitMutex);
        return !WakeUp.wait_for(lock, std::chrono::milliseconds(ms),
                                [this] { return StopRequest.load(); });
    }

    // Sends the held line once its slot has come, so the last report of a burst is not stuck until
    // another arrives. At MaxRate 2 a slot is 500 ms: of reports at 0, 100 and 200 ms the first
    // goes at once, the second is replaced by the third, and that one goes at about 500 ms.
    void FlushPendingIfDue() {
        std::string line;
        {
            std::lock_guard lock(M);
            if (!LinePending || Clock::now() < NextSlot) {
                return;
            }
            line.swap(PendingLine);
            LinePending = false;
            NextSlot = Clock::now() + SlotLength();
        }
        SendReport(line);
    }

    Clock::duration SlotLength() const {
        // A rate so low that its slot overflows the clock (1e-12) must not lift the limit: a
        // day a message is as slow as it gets.
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(std::min(1.0 / Config.MaxRate, 86400.0)));
    }

    // QoS 1: the broker's acknowledgement is what makes the report published.
    bool TrySend(const std::string& line, bool held) {
        int mid = 0;
        if (Publish(Topic("report"), line, 1, false, &mid) != MOSQ_ERR_SUCCESS) {
            return false;
        }
        std::lock_guard lock(M);
        NoteInFlightLocked(mid, held);
        return true;
    }

    // Under a rate limit: a report that cannot go now is not kept.
    void SendReport(const std::string& line) {
        bool room;
        {
            std::lock_guard lock(M);
            room = InFlight.size() < static_cast<size_t>(Config.MaxInFlight);
        }
        if (!room || !TrySend(line, false)) {
            std::lock_guard lock(M);
            ++Counts.ReportsUnsent;
        }
    }

    // With M held.
    bool HoldLocked(Waiting w) {
        BacklogBytes += w.Line.size();
        Backlog.push_back(std::move(w));
        bool overflowed = false;
        while (BacklogBytes > Config.BacklogMaxBytes && !Backlog.empty()) {
            BacklogBytes -= Backlog.front().Line.size();
            Backlog.pop_front();
            ++Counts.ReportsUnsent;
            overflowed = true;
        }
        const bool say = overflowed && !BacklogOverflowSaid;
        BacklogOverflowSaid = BacklogOverflowSaid || overflowed;
        return say;
    }

    // Every report in the order it came, through the backlog: it goes out at once while the
    // broker keeps up, and waits while it is away or behind.
    void OfferInOrder(const std::string& line) {
        bool say;
        {
            std::lock_guard lock(M);
            say = HoldLocked({line, !IsConnected.load()});
        }
        if (say) {
            Say("the broker has been away or behind too long to keep every report; the oldest "
                "are dropped");
        }
        Pump();
    }

    // Hands waiting reports to the library while connected and fewer than MaxInFlight wait for
    // their acknowledgement; from any thread.
    void Pump() {
        std::lock_guard order(SendOrder);
        while (IsConnected.load()) {
            Waiting w;
            {
                std::lock_guard lock(M);
                if (Backlog.empty()) {
                    BacklogOverflowSaid = false;
                    return;
                }
                if (InFlight.size() >= static_cast<size_t>(Config.MaxInFlight)) {
                    return;
                }
                w = std::move(Backlog.front());
                Backlog.pop_front();
                BacklogBytes -= w.Line.size();
            }
            if (!TrySend(w.Line, w.Held)) {
                std::lock_guard lock(M);
                BacklogBytes += w.Line.size();
                Backlog.push_front(std::move(w));
                return;
            }
        }
    }

    // After a stop request: true while a connected broker still has reports to take and the
    // drain's time is not up.
    bool DrainGoesOn() {
        std::lock_guard lock(M);
        if (!Draining) {
            Draining = true;
            DrainEnd = Clock::now() + std::chrono::milliseconds(Config.DrainTimeoutMs);
        }
        return !Fatal && IsConnected.load() && (!Backlog.empty() || !InFlight.empty()) &&
               Clock::now() < DrainEnd;
    }

    int LoopTimeoutMs() {
        std::lock_guard lock(M);
        if (!Backlog.empty() || Draining) {
            return 10;
        }
        if (const auto slot = State.NextSlot()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*slot - Clock::now()).count();
            if (!LinePending || *slot < NextSlot) {
                return static_cast<int>(std::clamp<long long>(left, 1, 250));
            }
        }
        if (!LinePending) {
            return 250;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(NextSlot - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 1, 250));
    }

    void Run() {
        int backoff = Config.MinBackoffMs;
        bool everConnected = false;
        bool connectedAtStop = false;
        while (!StopRequest.load()) {
            std::string why;
            if (!BrokerAnswers(Config.Address, Config.ConnectTimeoutMs, StopRequest, why)) {
                if (StopRequest.load()) {
                    break;
                }
                Say("broker " + Config.Address.Host + ":" + std::to_string(Config.Address.Port) +
                    " unreachable (" + why + "); trying again in " + std::to_string(backoff) +
                    " ms");
                Pause(backoff);
                backoff = std::min(backoff * 2, Config.MaxBackoffMs);
                continue;
            }
            {
                std::lock_guard lock(M);
                LastLibraryError.clear();
            }
            int rc = everConnected
                         ? mosquitto_reconnect(Mosq)
                         : mosquitto_connect(Mosq, Config.Address.Host.c_str(), Config.Address.Port,
                                             Config.KeepAliveSeconds);
            everConnected = everConnected || rc == MOSQ_ERR_SUCCESS;
            if (rc == MOSQ_ERR_TLS && !TlsClosedEarly()) {
                SetTlsFatal();
                break;
            }
            if (rc != MOSQ_ERR_SUCCESS) {
                Say(std::string("cannot connect to the broker: ") +
                    (rc == MOSQ_ERR_TLS ? "it closed the connection during the TLS handshake"
                                        : ErrorText(rc)) +
                    "; trying again in " + std::to_string(backoff) + " ms");
                Pause(backoff);
                backoff = std::min(backoff * 2, Config.MaxBackoffMs);
                continue;
            }
            while (!StopRequest.load() || DrainGoesOn()) {
                rc = mosquitto_loop(Mosq, LoopTimeoutMs(), 1);
                if (rc != MOSQ_ERR_SUCCESS) {
                    break;
                }
                if (IsConnected.load()) {
                    backoff = Config.MinBackoffMs;
                    Pump();
                }
                FlushPendingIfDue();
                FlushStateIfDue();
            }
            const bool was = IsConnected.exchange(false);
            {
                // A look cut short by the lost connection is made again on the next one.
                std::lock_guard lock(M);
                if (Scanning) {
                    Scanning = false;
                    ScanDone = false;
                }
            }
            if (StopRequest.load()) {
                connectedAtStop = was;
                break;
            }
            if (rc == MOSQ_ERR_TLS && !TlsClosedEarly()) {
                SetTlsFatal();
                break;
            }
            Say(std::string(was ? "lost the broker connection: "
                                : "the broker closed the "
                                  "connection: ") +
                (rc == MOSQ_ERR_TLS ? "closed during the TLS handshake" : ErrorText(rc)) +
                "; reconnecting in " + std::to_string(backoff) + " ms");
            Pause(backoff);
            backoff = std::min(backoff * 2, Config.MaxBackoffMs);
        }
        bool fatal;
        {
            std::lock_guard lock(M);
            fatal = Fatal.has_value();
        }
        if (connectedAtStop && !fatal) {
            GoOffline();
        }
        std::lock_guard lock(M);
        Counts.ReportsUnsent += Backlog.size() + InFlight.size();
        Backlog.clear();
        InFlight.clear();
        BacklogBytes = 0;
    }

    // A clean exit: availability offline (the broker does not send the will on a clean
    // disconnect), waited for, then the disconnect.
    void GoOffline() {
        int mid = -1;
        if (Publish(Topic("availability"), "offline", 1, true, &mid) == MOSQ_ERR_SUCCESS) {
            {
                std::lock_guard lock(M);
                OfflineMid = mid;
                OfflineAcked = false;
            }
            const auto end = Clock::now() + std::chrono::seconds(2);
            // Run's inner loop has ended, so the library has to be turned here for OnPublish to
            // see the acknowledgement. The deadline keeps a silent broker from holding up Stop.
            while (Clock::now() < end) {
                if (mosquitto_loop(Mosq, 50, 1) != MOSQ_ERR_SUCCESS) {
                    break;
                }
                std::lock_guard lock(M);
                if (OfflineAcked) {
                    break;
                }
            }
        }
        mosquitto_disconnect(Mosq);
        mosquitto_loop(Mosq, 50, 1);
    }
};

CMqttBridge::CMqttBridge(BridgeConfig config, SetHandler onSet, LogHandler log)
    : Config(std::move(config)) {
    if (Config.Discovery.DeviceId.empty()) {
        Config.Discovery.DeviceId = DeviceIdentityFor("", Config.Name).Id;
    }
    if (Config.Discovery.DeviceName.empty()) {
        Config.Discovery.DeviceName = Config.Name;
    }
    P = std::make_unique<Impl>(Config);
    P->OnSet = std::move(onSet);
    P->Log = std::move(log);
}

CMqttBridge::~CMqttBridge() {
    Stop();
    if (P->Mosq != nullptr) {
        mosquitto_destroy(P->Mosq);
    }
}

bool CMqttBridge::Start(std::string& error) {
    static LibraryInit init;
    const std::string clientId =
        // Two names that differ only outside ASCII must not share a client id, or the broker
        // would drop one bridge whenever the other connects.
        Config.ClientId.empty() ? "kestro-bridge-" + DiscoverySlug(Config.Name) : Config.ClientId;
    P->Mosq = mosquitto_new(clientId.c_str(), true, P.get());
    if (P->Mosq == nullptr) {
        error = std::string("cannot create the MQTT client: ") + std::strerror(errno);
        return false;
    }
    mosquitto_threaded_set(P->Mosq, true);
    // The bridge bounds what is in flight itself; the library's own limit would only queue the
    // rest where it cannot be counted or dropped.
    mosquitto_max_inflight_messages_set(P->Mosq, 0);
    mosquitto_connect_callback_set(
        P->Mosq, [](mosquitto*, void* self, int rc) { static_cast<Impl*>(self)->OnConnect(rc); });
    mosquitto_message_callback_set(P->Mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
        static_cast<Impl*>(self)->OnMessage(m);
    });
    mosquitto_publish_callback_set(
        P->Mosq, [](mosquitto*, void* self, int mid) { static_cast<Impl*>(self)->OnPublish(mid); });
    mosquitto_log_callback_set(P->Mosq, [](mosquitto*, void* self, int level, const char* text) {
        static_cast<Impl*>(self)->OnLibraryLog(level, text);
    });
    const std::string availability = Topic("availability");
    if (mosquitto_will_set(P->Mosq, availability.c_str(), 7, "offline", 1, true) !=
        MOSQ_ERR_SUCCESS) {
        error = "the topic prefix is not a usable topic";
        return false;
    }
    if (!ConfigureClient(P->Mosq, Config, error)) {
        return false;
    }
    P->Network = std::thread([this] { P->Run(); });
    return true;
}

// May be called twice or without Start, as joinable() guards the join. It returns after Run has
// finished, GoOffline included. A handler running on the network thread must not call it, since
// the thread would then join itself.
void CMqttBridge::Stop() {
    P->StopRequest = true;
    P->WakeUp.notify_all();
    if (P->Network.joinable()) {
        P->Network.join();
    }
}

// Counts the report, updates presence and picks the way out: without a rate limit OfferInOrder
// takes each line in turn, with one just the newest line is held. The choice is made under M and
// carried out after its release, because the senders lock M themselves.
void CMqttBridge::PublishReport(const std::string& line, int state) {
    if (state < 0) {
        state = StateOfLine(line);
    }
    bool presenceChanged = false;
    bool sendNow = false;
    const bool connected = P->IsConnected.load();
    {
        std::lock_guard lock(P->M);
        ++P->Counts.ReportsIn;
        // State 0 is off and a positive state is on, so a change from 1 to 3 publishes no
        // presence. A negative state, as from a line without one, leaves presence alone.
        const int presence = state > 0 ? 1 : 0;
        if (state >= 0 && presence != P->Presence) {
            P->Presence = presence;
            presenceChanged = true;
        }
        if (Config.MaxRate <= 0) {
            // Handled below, in order with the backlog.
        } else if (connected && !P->LinePending && Clock::now() >= P->NextSlot) {
            sendNow = true;
            P->NextSlot = Clock::now() + P->SlotLength();
        } else {
            // No connection, a line already waiting, or no slot yet: the newest line takes the
            // single place, and FlushPendingIfDue sends it later.
            if (P->LinePending) {
                ++P->Counts.ReportsSuperseded;
            }
            P->PendingLine = line;
            P->LinePending = true;
        }
    }
    if (Config.MaxRate <= 0) {
        P->OfferInOrder(line);
    } else if (sendNow) {
        P->SendReport(line);
    }
    // Sent outside the rate limit, so a change is not delayed by it. While disconnected the stored
    // value is enough, since OnConnect publishes it.
    if (presenceChanged && connected) {
        P->Publish(Topic("presence"), state > 0 ? "ON" : "OFF", 1, true);
    }
}

// The value is stored before the connection is looked at, so OnConnect can send it when the broker
// is away. Repeating the same value does nothing.
void CMqttBridge::SetStreaming(bool streaming) {
    {
        std::lock_guard lock(P->M);
        if (P->Streaming == streaming) {
            return;
        }
        P->Streaming = streaming;
    }
    if (P->IsConnected.load()) {
        P->Publish(Topic("availability"), streaming ? "online" : "offline", 1, true);
    }
}

// Results are neither retained nor queued: one that comes up while the broker is away is dropped.
void CMqttBridge::PublishSetResult(const std::string& json) {
    if (P->IsConnected.load()) {
        P->Publish(Topic("set/result"), json, 1, false);
    }
}

void CMqttBridge::SetCommandHandler(CommandHandler onCommand) {
    P->OnCommand = std::move(onCommand);
}

void CMqttBridge::SetModuleInfo(const std::string& firmware, int gateCount,
                                const std::string& deviceId) {
    const std::string id = deviceId.empty() ? Config.Discovery.DeviceId : deviceId;
    {
        std::lock_guard lock(P->M);
        if (P->ModuleKnown && P->Firmware == firmware && P->GateCount == gateCount &&
            P->DeviceId == id) {
            return;
        }
        P->ModuleKnown = true;
        P->Firmware = firmware;
        P->GateCount = gateCount;
        P->DeviceId = id;
    }
    if (P->IsConnected.load()) {
        P->PublishDiscovery();
    }
}

void CMqttBridge::PublishState(const StateValues& values) {
    std::optional<std::string> doc;
    {
        std::lock_guard lock(P->M);
        const auto now = Clock::now();
        P->Rate.Add(now);
        doc = P->State.Offer(
            StateDocument(values, P->Firmware, P->Rate.PerSecond(now), P->Engineering), now);
    }
    // Not connected: the newest document goes out with the reconnect.
    if (doc && P->IsConnected.load()) {
        P->Publish(Topic(bridgetopic::kState), *doc, 1, true);
    }
}

void CMqttBridge::SetEngineering(bool engineering) {
    std::lock_guard lock(P->M);
    P->Engineering = engineering;
}

void CMqttBridge::PublishRetained(const std::string& leaf, const std::string& payload) {
    {
        std::lock_guard lock(P->M);
        P->Retained[leaf] = payload;
    }
    if (P->IsConnected.load()) {
        P->Publish(Config.Prefix + "/" + leaf, payload, 1, true);
    }
}

std::optional<std::string> CMqttBridge::FatalError() const {
    std::lock_guard lock(P->M);
    return P->Fatal;
}

bool CMqttBridge::Connected() const {
    return P->IsConnected.load();
}

BridgeCounts CMqttBridge::Counts() const {
    std::lock_guard lock(P->M);
    return P->Counts;
}
