// SPDX-License-Identifier: MIT
// The window's costs: start-up to the first shown frame (aim: under 100 ms), CPU time while
// streaming engineering reports at 20 per second (aim: under 1.5 % of one core) with the resident
// memory at its end (aim: under 60 MB), and the delay from a frame leaving the simulated module to
// the target text changing (aim: median under 3 ms, p95 under 5 ms).

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include "WindowBench.h"
#include "sim/SimulatedModule.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes the first paint of a widget.
class CFirstPaint : public QObject {
public:
    bool Painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            Painted = true;
        }
        return false;
    }
};

void BM_StartUpToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        const auto begin = Clock::now();
        BenchFolder folder;
        WindowRig rig(folder.Root, {"/nonexistent/ttyBench0"});
        CFirstPaint paint;
        rig.Window->installEventFilter(&paint);
        rig.Window->show();
        if (!QTest::qWaitFor([&] { return paint.Painted; }, 10000)) {
            state.SkipWithError("the window was never painted");
            return;
        }
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        rig.Window->removeEventFilter(&paint);
    }
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StreamingCpu(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QProcess sim;
        const std::optional<std::string> port = StartSimulatorProcess(sim, 20);
        if (!port) {
            state.SkipWithError("the simulated module did not start");
            return;
        }
        BenchFolder folder;
        WindowRig rig(folder.Root, {*port});
        if (!rig.ConnectAndStream()) {
            state.SkipWithError("no connection to the simulated module");
            return;
        }
        QTest::qWait(1000);  // settled
        const double cpu0 = ProcessCpuSeconds();
        const uint64_t reports0 = rig.Window->GetReportCounter();
        QElapsedTimer wall;
        wall.start();
        RunEventLoopFor(seconds * 1000);
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
        state.SetIterationTime(elapsed);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / elapsed;
        state.counters["reports_per_s"] =
            static_cast<double>(rig.Window->GetReportCounter() - reports0) / elapsed;
        state.counters["rss_mib"] = ResidentMiB();
        rig.Window->OnStart();
        rig.Window->close();
        sim.terminate();
        sim.waitForFinished(5000);
    }
}
BENCHMARK(BM_StreamingCpu)->Arg(30)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_FrameToTextLatency(benchmark::State& state) {
    for (auto _ : state) {
        SimOptions options;
        options.ReportRateHz = 20;
        CSimulatedModule sim(options);
        if (!sim.Start()) {
            state.SkipWithError("the simulated module did not start");
            return;
        }
        BenchFolder folder;
        WindowRig rig(folder.Root, {sim.PortName()});
        // Each change of the text is timed from the moment the module handed its latest frame
        // to the line, as the module itself noted it.
        std::vector<double> delays;
        uint64_t lastFrame = 0;
        QObject::connect(
            rig.Window.get(), &COlvekKestroProToolDlg::TargetInfoChanged, rig.Window.get(), [&] {
                const auto now = Clock::now();
                Clock::time_point sentAt;
                const uint64_t frame = sim.FramesSent(sentAt);
                if (frame != 0 && frame != lastFrame) {
                    lastFrame = frame;
                    delays.push_back(
                        std::chrono::duration<double, std::milli>(now - sentAt).count());
                }
            });
        if (!rig.ConnectAndStream()) {
            state.SkipWithError("no connection to the simulated module");
            return;
        }
        // The program's own event loop, which wakes when the report arrives; QTest::qWait would
        // look only every 10 ms and add half of that to every figure.
        RunEventLoopFor(10000);
        rig.Window->OnStart();
        if (delays.empty()) {
            state.SkipWithError("the text never changed");
            return;
        }
        std::sort(delays.begin(), delays.end());
        state.SetIterationTime(delays[delays.size() / 2] / 1000.0);
        state.counters["median_ms"] = delays[delays.size() / 2];
        state.counters["p95_ms"] = delays[delays.size() * 95 / 100];
        state.counters["samples"] = static_cast<double>(delays.size());
        rig.Window->close();
        sim.Stop();
    }
}
BENCHMARK(BM_FrameToTextLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv);
}
