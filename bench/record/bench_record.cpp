// SPDX-License-Identifier: MIT
// kestro-cli record's CPU per megabyte beside cat's on the same source: a simulated module serving
// engineering frames as fast as its pseudo-terminal takes, read for a few seconds by record (with
// JSONL printed to /dev/null, and without printing) and by cat into a file.
// 5 s each by default, --stream_seconds=N for another length.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sim/SimulatedModule.h"
#include "support/BenchProcess.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/ReportFrames.h"

namespace {

int gStreamSeconds = 5;

// CPU seconds of a process once it has ended (before it is reaped).
double CpuOfEnded(pid_t pid) {
    for (int i = 0; i < 2000 && !benchprocess::Ended(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return benchprocess::Ended(pid) ? benchprocess::CpuSeconds(pid) : -1;
}

struct Source {
    Source() {
        testframes::Bytes stream;
        for (uint16_t k = 0; stream.size() < (4u << 20); ++k) {
            testframes::Append(stream, testframes::EngineeringFrame(3, k, 50, 200, 40,
                                                                    testframes::Bytes(9, k & 0x7F),
                                                                    testframes::Bytes(9, 60)));
        }
        std::ofstream(Dir.Path / "source.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
        SimOptions o;
        o.ReportRateHz = 0;
        o.PlayFile = (Dir.Path / "source.dat").string();
        o.PlayLoop = true;
        o.LinkPath = (Dir.Path / "module").string();
        Module = std::make_unique<CSimulatedModule>(o);
    }
    testfiles::TempDir Dir;
    std::unique_ptr<CSimulatedModule> Module;
};

// Runs a shell line for the stream's length, then lets it end (SIGTERM for cat); CPU seconds and
// the bytes it stored.
void Measure(const std::string& line, bool stopIt, const std::filesystem::path& out, double& cpu,
             double& megabytes) {
    testproc::Child child({"/bin/sh", "-c", line});
    std::this_thread::sleep_for(std::chrono::seconds(gStreamSeconds));
    if (stopIt) {
        child.Signal(SIGTERM);
    }
    cpu = CpuOfEnded(child.Id());
    child.Wait(10000);
    std::error_code ec;
    megabytes = static_cast<double>(std::filesystem::file_size(out, ec)) / 1e6;
}

void BM_RecordBesideCat(benchmark::State& state) {
    for (auto _ : state) {
        Source source;
        if (!source.Module->Start()) {
            state.SkipWithError("the simulated module did not start");
            return;
        }
        const std::string port = source.Module->PortName();
        const auto dir = source.Dir.Path;
        const std::string seconds = std::to_string(gStreamSeconds);
        double jsonCpu = 0, jsonMb = 0, noneCpu = 0, noneMb = 0, catCpu = 0, catMb = 0;
        Measure(std::string("exec ") + KESTRO_CLI + " record --port " + port +
                    " --engineering --seconds " + seconds + " --format jsonl --out " +
                    (dir / "j.dat").string() + " >/dev/null 2>/dev/null",
                false, dir / "j.dat", jsonCpu, jsonMb);
        Measure(std::string("exec ") + KESTRO_CLI + " record --port " + port +
                    " --engineering --seconds " + seconds + " --format none --out " +
                    (dir / "n.dat").string() + " 2>/dev/null",
                false, dir / "n.dat", noneCpu, noneMb);
        // The line raw, as the device library sets it, before cat reads it.
        Measure(
            "stty raw -echo <" + port + " && exec cat <" + port + " >" + (dir / "c.dat").string(),
            true, dir / "c.dat", catCpu, catMb);
        const double catPerMb = catCpu / std::max(catMb, 1e-9);
        state.counters["jsonl_ms_per_mb"] = 1e3 * jsonCpu / std::max(jsonMb, 1e-9);
        state.counters["none_ms_per_mb"] = 1e3 * noneCpu / std::max(noneMb, 1e-9);
        state.counters["cat_ms_per_mb"] = 1e3 * catPerMb;
        state.counters["jsonl_of_cat"] = jsonCpu / std::max(jsonMb, 1e-9) / catPerMb;
        state.counters["none_of_cat"] = noneCpu / std::max(noneMb, 1e-9) / catPerMb;
        state.counters["jsonl_mb_per_s"] = jsonMb / gStreamSeconds;
        state.counters["cat_mb_per_s"] = catMb / gStreamSeconds;
        state.counters["jsonl_cpu_percent"] = 100 * jsonCpu / gStreamSeconds;
        state.counters["cat_cpu_percent"] = 100 * catCpu / gStreamSeconds;
    }
}
BENCHMARK(BM_RecordBesideCat)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    gStreamSeconds = benchprocess::StreamSeconds(argc, argv, gStreamSeconds);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
