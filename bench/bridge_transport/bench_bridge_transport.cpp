// SPDX-License-Identifier: MIT
// What kestro-cli bridge costs per delivered message and what it keeps, against a broker of its
// own on 127.0.0.1 and a simulated module sending engineering reports:
// - flood, 2000 reports a second asked for: the bridge's CPU per delivered report beside
//   mosquitto_pub's on the same lines (QoS 1, as the bridge publishes, and QoS 0); after SIGTERM,
//   the bridge's published count beside the broker's own count of the messages it received;
// - slow broker, 1000 reports a second: the broker stopped nine tenths of every second, connected
//   throughout; the bridge's resident memory must stay level (its backlog is bounded).
// 10 s each by default, --stream_seconds=N for another length.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "bridge/Broker.h"
#include "sim/SimulatedModule.h"
#include "support/BenchProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
int gStreamSeconds = 10;
// Faster than any module (a USB one that ignores the baud rate sends about 1000 a second), within
// what the broker takes, so the bridge's own cost per message shows.
constexpr int kFloodHz = 2000;
// About what a USB module that ignores the baud rate sends. (As fast as the line takes, the
// device library's receive queue, not the bridge's backlog, would be what grows.)
constexpr int kSlowHz = 1000;

using benchprocess::CpuSeconds;
using benchprocess::ResidentMiB;

// The number after "key=" in the bridge's closing line.
double Closing(const std::string& err, const std::string& key) {
    const size_t at = err.rfind(" " + key + "=");
    return at == std::string::npos ? -1 : std::atof(err.c_str() + at + key.size() + 2);
}

struct Rig {
    Rig(const char* name, int rateHz)
        : Name(name),
          BrokerProcess({"allow_anonymous true", "sys_interval 1"}),
          Module([&] {
              SimOptions o;
              o.ReportRateHz = rateHz;
              o.LinkPath = (Dir.Path / "module").string();
              return o;
          }()),
          Everything(BrokerProcess.Port, "#") {}

    bool Start(benchmark::State& state) {
        if (!BrokerProcess.Running || !Module.Start()) {
            state.SkipWithError("the broker or the simulated module did not start");
            return false;
        }
        Bridge = std::make_unique<testproc::Child>(
            std::vector<std::string>{KESTRO_CLI, "bridge", "--port", Module.PortName(), "--mqtt",
                                     BrokerProcess.Url(), "--name", Name, "--engineering"});
        if (!Everything.WaitCount(Topic(), 1, 20000)) {
            state.SkipWithError("no report reached the broker");
            return false;
        }
        return true;
    }
    std::string Topic() const { return "kestro/" + Name + "/report"; }

    std::string Name;
    testfiles::TempDir Dir;
    testmqtt::Broker BrokerProcess;
    CSimulatedModule Module;
    testmqtt::Subscriber Everything;
    std::unique_ptr<testproc::Child> Bridge;
};

// mosquitto_pub -l over the file's lines: CPU seconds, and the messages that reached the broker.
void Yardstick(Rig& rig, const std::string& lines, int qos, size_t count, double& cpu,
               double& delivered) {
    const std::string topic = "yardstick/q" + std::to_string(qos);
    const size_t before = rig.Everything.Count(topic);
    testproc::Child pub({"/bin/sh", "-c",
                         "exec mosquitto_pub -h 127.0.0.1 -p " +
                             std::to_string(rig.BrokerProcess.Port) + " -q " + std::to_string(qos) +
                             " -t " + topic + " -l < " + lines});
    testmqtt::WaitUntil([&] { return benchprocess::Ended(pub.Id()); }, 120000);
    cpu = CpuSeconds(pub.Id());
    pub.Wait(10000);
    testmqtt::WaitUntil([&] { return rig.Everything.Count(topic) >= before + count; }, 20000);
    delivered = static_cast<double>(rig.Everything.Count(topic) - before);
}

void BM_BridgeFlood(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig("flood", kFloodHz);
        if (!rig.Start(state)) {
            return;
        }
        const pid_t pid = rig.Bridge->Id();
        const double cpu0 = CpuSeconds(pid);
        const size_t got0 = rig.Everything.Count(rig.Topic());
        std::this_thread::sleep_for(std::chrono::seconds(gStreamSeconds));
        const double cpu1 = CpuSeconds(pid);
        const size_t got1 = rig.Everything.Count(rig.Topic());
        rig.Bridge->Signal(SIGTERM);
        const auto result = rig.Bridge->Wait(30000);
        rig.Module.Stop();
        const double published = Closing(result.Err, "published");

        // The broker's own count, once it has published one after the bridge's exit; everything
        // it received that was not a report came to the subscriber of every topic too.
        testmqtt::Subscriber sys(rig.BrokerProcess.Port, "$SYS/broker/publish/messages/received");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        const double received =
            std::atof(sys.Last("$SYS/broker/publish/messages/received").c_str());
        const auto all = rig.Everything.All();
        double others = 0;
        std::set<std::string> reports;
        std::ofstream lines(rig.Dir.Path / "lines");
        for (const auto& m : all) {
            if (m.Topic == rig.Topic()) {
                reports.insert(m.Payload);
                lines << m.Payload << '\n';
            } else {
                ++others;
            }
        }
        lines.close();
        const double reportsAtBroker = received - others;

        double pubCpu1 = 0, pubGot1 = 0, pubCpu0 = 0, pubGot0 = 0;
        const std::string file = (rig.Dir.Path / "lines").string();
        Yardstick(rig, file, 1, all.size() - static_cast<size_t>(others), pubCpu1, pubGot1);
        Yardstick(rig, file, 0, all.size() - static_cast<size_t>(others), pubCpu0, pubGot0);

        const double delivered = static_cast<double>(got1 - got0);
        const double perMessage = (cpu1 - cpu0) / std::max(1.0, delivered);
        const double pubPerMessage1 = pubCpu1 / std::max(1.0, pubGot1);
        const double pubPerMessage0 = pubCpu0 / std::max(1.0, pubGot0);
        state.counters["delivered_per_s"] = delivered / gStreamSeconds;
        state.counters["bridge_cpu_percent"] = 100 * (cpu1 - cpu0) / gStreamSeconds;
        state.counters["bridge_us_per_msg"] = 1e6 * perMessage;
        state.counters["pub_q1_us_per_msg"] = 1e6 * pubPerMessage1;
        state.counters["pub_q0_us_per_msg"] = 1e6 * pubPerMessage0;
        state.counters["pub_q1_msgs"] = pubGot1;
        state.counters["of_pub_q1"] = perMessage / std::max(1e-12, pubPerMessage1);
        state.counters["published"] = published;
        state.counters["unsent"] = Closing(result.Err, "unsent");
        state.counters["broker_received_reports"] = reportsAtBroker;
        state.counters["broker_received"] = received;
        state.counters["other_messages"] = others;
        state.counters["subscriber_unique_reports"] = static_cast<double>(reports.size());
        state.counters["exit_code"] = result.ExitCode;
    }
}
BENCHMARK(BM_BridgeFlood)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BridgeSlowBroker(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig("slow", kSlowHz);
        if (!rig.Start(state)) {
            return;
        }
        const pid_t pid = rig.Bridge->Id();
        const double start = ResidentMiB(pid);
        double peak = start;
        const size_t got0 = rig.Everything.Count(rig.Topic());
        const auto end = Clock::now() + std::chrono::seconds(gStreamSeconds);
        while (Clock::now() < end) {
            rig.BrokerProcess.Signal(SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            rig.BrokerProcess.Signal(SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peak = std::max(peak, ResidentMiB(pid));
        }
        const double last = ResidentMiB(pid);
        const double delivered = static_cast<double>(rig.Everything.Count(rig.Topic()) - got0);
        rig.Bridge->Signal(SIGTERM);
        const auto result = rig.Bridge->Wait(30000);
        state.counters["rss_start_mib"] = start;
        state.counters["rss_peak_mib"] = peak;
        state.counters["rss_end_mib"] = last;
        state.counters["delivered_per_s"] = delivered / gStreamSeconds;
        state.counters["frames_per_s"] =
            static_cast<double>(rig.Module.FramesSent()) / gStreamSeconds;
        state.counters["published"] = Closing(result.Err, "published");
        state.counters["unsent"] = Closing(result.Err, "unsent");
        state.counters["connected"] = Closing(result.Err, "broker_connects");
    }
}
BENCHMARK(BM_BridgeSlowBroker)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    gStreamSeconds = benchprocess::StreamSeconds(argc, argv, gStreamSeconds);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
