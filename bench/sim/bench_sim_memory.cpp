// SPDX-License-Identifier: MIT
// Resident memory of `kestro-cli simulate` while it streams as fast as the line takes and a reader
// drains the line: it must stay flat however much goes through. 5 s by default;
// `bench_sim_memory --stream_seconds=60` for the minute-long run, --cli=PATH for another build.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int gStreamSeconds = 5;
const char* gCli = KESTRO_CLI;  // --cli=PATH measures another build

// VmRSS of a process in MiB, or a negative value when it cannot be read.
double ResidentMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return -1;
}

// Starts kestro-cli simulate and reads the port it prints.
pid_t StartSimulator(std::string& port) {
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(gCli, gCli, "simulate", "--no-announce", "--rate", "0", "--gates", "24",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        port += c;
    }
    close(out[0]);
    return pid;
}

void BM_SimulatorMemoryWhileStreaming(benchmark::State& state) {
    for (auto _ : state) {
        std::string port;
        const pid_t pid = StartSimulator(port);
        const int fd = port.empty() ? -1 : open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("the simulated module did not start");
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            return;
        }
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);

        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto nextSample = start + std::chrono::seconds(1);
        std::vector<char> buffer(1 << 16);
        uint64_t bytes = 0;
        double first = -1, last = -1, highest = 0;
        while (Clock::now() - start < std::chrono::seconds(gStreamSeconds)) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                const ssize_t n = read(fd, buffer.data(), buffer.size());
                if (n > 0) {
                    bytes += static_cast<uint64_t>(n);
                }
            }
            if (Clock::now() >= nextSample) {
                nextSample += std::chrono::seconds(1);
                last = ResidentMiB(pid);
                highest = std::max(highest, last);
                if (first < 0) {
                    first = last;  // after a second: start-up allocations are done
                }
            }
        }
        close(fd);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        state.counters["seconds"] = gStreamSeconds;
        state.counters["streamed_mib"] = static_cast<double>(bytes) / (1 << 20);
        state.counters["rss_after_1s_mib"] = first;
        state.counters["rss_end_mib"] = last;
        state.counters["rss_highest_mib"] = highest;
        state.counters["rss_growth_mib"] = last - first;
    }
}
BENCHMARK(BM_SimulatorMemoryWhileStreaming)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--stream_seconds=", 17) == 0) {
            gStreamSeconds = std::max(2, std::atoi(argv[i] + 17));
        } else if (std::strncmp(argv[i], "--cli=", 6) == 0) {
            gCli = argv[i] + 6;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
