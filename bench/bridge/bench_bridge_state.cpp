// SPDX-License-Identifier: MIT
// How often kestro-cli bridge writes its state topic while the module streams 20 engineering
// reports a second: the home automation stores every state message, the report feed stays whole.
// A broker of its own on 127.0.0.1; 20 s by default, --stream_seconds=N for another length.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bridge/Broker.h"
#include "sim/SimulatedModule.h"
#include "support/BenchProcess.h"

namespace {

int gStreamSeconds = 20;

void BM_BridgeStateTopicRate(benchmark::State& state) {
    for (auto _ : state) {
        testmqtt::Broker broker;
        if (!broker.Running) {
            state.SkipWithError("mosquitto did not start");
            return;
        }
        testfiles::TempDir dir;
        SimOptions o;
        o.ReportRateHz = 20;
        o.LinkPath = (dir.Path / "module").string();
        CSimulatedModule sim(o);
        if (!sim.Start()) {
            state.SkipWithError("the simulated module did not start");
            return;
        }
        testmqtt::Subscriber sub(broker.Port);
        testproc::Child bridge({KESTRO_CLI, "bridge", "--port", sim.PortName(), "--mqtt",
                                broker.Url(), "--name", "bench", "--engineering"});
        // Counted from the first report on, so start-up does not count.
        if (!sub.WaitCount("kestro/bench/report", 1, 20000)) {
            state.SkipWithError("no report reached the broker");
            return;
        }
        const size_t reports0 = sub.Count("kestro/bench/report");
        const size_t states0 = sub.Count("kestro/bench/state");
        std::this_thread::sleep_for(std::chrono::seconds(gStreamSeconds));
        const double reports = static_cast<double>(sub.Count("kestro/bench/report") - reports0);
        const double states = static_cast<double>(sub.Count("kestro/bench/state") - states0);
        bridge.Signal(SIGTERM);
        bridge.Wait(10000);
        state.counters["reports_per_s"] = reports / gStreamSeconds;
        state.counters["state_per_s"] = states / gStreamSeconds;
        state.counters["state_messages"] = states;
        state.counters["seconds"] = gStreamSeconds;
    }
}
BENCHMARK(BM_BridgeStateTopicRate)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    gStreamSeconds = benchprocess::StreamSeconds(argc, argv, gStreamSeconds);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
