// SPDX-License-Identifier: MIT
// kestro-cli report over a generated engineering recording of an hour and of a day at 10 reports
// a second, with its timing companion: the time it takes and the process's peak memory, which
// should not grow with the recording's length.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "device/TimingCompanion.h"
#include "support/ReportFrames.h"

namespace {

// An empty room at 10 reports a second with a burst at gate 4 every ten minutes; one companion
// line a second.
std::filesystem::path WriteRecording(const std::filesystem::path& folder, int hours) {
    // Both the early return here and the caller rely on the path: a full path means the recording
    // is ready, an empty one that it could not be opened for writing. A second call for the same
    // hours reuses the file.
    const auto dat = folder / ("room_" + std::to_string(hours) + "h.dat");
    if (std::filesystem::exists(dat)) {
        return dat;
    }
    FILE* out = std::fopen(dat.c_str(), "wb");
    CTimingCompanionWriter times;
    if (out == nullptr || !times.Open(dat)) {
        return {};
    }
    // The fixed seed gives the same noise on every run, so timings compare like with like.
    std::mt19937 rng(5);
    testframes::Bytes second;
    const int64_t reports = int64_t{hours} * 3600 * 10;
    for (int64_t k = 0; k < reports; ++k) {
        testframes::Bytes moving(9), still(9);
        for (auto& e : moving) {
            e = static_cast<uint8_t>(rng() % 12);
        }
        for (auto& e : still) {
            e = static_cast<uint8_t>(rng() % 20);
        }
        // At 10 reports a second 6000 reports are ten minutes, so the first burst falls five
        // minutes in, at k = 3000.
        const bool burst = k % 6000 == 3000;
        if (burst) {
            moving[4] = 88;
        }
        // The target state lasts 50 reports, five seconds: k = 3000 to 3049, then 9000 to 9049.
        const uint8_t state = k % 6000 >= 3000 && k % 6000 < 3050 ? 1 : 0;
        testframes::Append(
            second, testframes::EngineeringFrame(state, state ? 337 : 0, state ? 88 : 0, 0, 0,
                                                 moving, still));
        // Ten frames go out as one block with one time: k = 9 writes the block for 0, k = 19 the
        // one for 1000. The report count is a multiple of ten, so no frames are left over after
        // the loop.
        if (k % 10 == 9) {
            std::fwrite(second.data(), 1, second.size(), out);
            times.Append(second.data(), second.size(), (k / 10) * 1000);
            second.clear();
        }
    }
    times.Close();
    std::fclose(out);
    return dat;
}

std::filesystem::path Folder() {
    // Made once, on the first call; the process id keeps runs side by side apart.
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() /
                 ("kestro-bench-report-" + std::to_string(getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

void ReportOf(benchmark::State& state) {
    const int hours = static_cast<int>(state.range(0));
    const auto dat = WriteRecording(Folder(), hours);
    if (dat.empty()) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    const std::string png = (Folder() / "report.png").string();
    double peakMib = 0;
    for (auto _ : state) {
        // Started before the fork, so the figure includes launching the program.
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            execl(KESTRO_CLI, KESTRO_CLI, "report", dat.c_str(), "--out", png.c_str(), nullptr);
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers
            // copied from the parent, and 127 fails the status check below.
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        // wait4 returns the usage of this one child, so an earlier run's peak cannot carry over.
        wait4(child, &status, 0, &usage);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("kestro-cli report failed");
            return;
        }
        // Linux gives ru_maxrss in KiB.
        peakMib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    state.counters["peak_rss_mib"] = peakMib;
    state.counters["file_mib"] =
        static_cast<double>(std::filesystem::file_size(dat)) / (1024.0 * 1024.0);
}
// Manual time, because the work happens in the child.
BENCHMARK(ReportOf)->Arg(1)->Arg(24)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    return 0;
}
