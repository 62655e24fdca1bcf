// SPDX-License-Identifier: MIT
// Scanner and decoder throughput on a generated stream of engineering frames, beside the
// machine's memchr rate over the same buffer. `bench_scanner --write-stream FILE [MB]` writes the
// stream to a file instead (for timing kestro-cli decode).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "device/ReportScanner.h"
#include "support/ReportFrames.h"

namespace {

std::vector<uint8_t> MakeStream(size_t megabytes) {
    std::vector<uint8_t> s;
    s.reserve(megabytes << 20);
    uint8_t k = 0;
    while (s.size() < (megabytes << 20)) {
        testframes::Append(
            s, testframes::EngineeringFrame(3, static_cast<uint16_t>(100 + k), k, 250, 40,
                                            testframes::Bytes(9, k), testframes::Bytes(9, 60)));
        k = static_cast<uint8_t>((k + 1) & 0x7F);  // keeps 0xE8 out of the stream
    }
    return s;
}

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> s = MakeStream(64);
    return s;
}

struct NullSink : ITargetReportSink {
    void OnTargetReport() override { ++Reports; }
    void OnGateEnergies(const GateEnergies& e) override { Gates += e.Moving.size(); }
    uint64_t Reports = 0;
    uint64_t Gates = 0;
};

void ScanDecode(benchmark::State& state) {
    const auto& s = Stream();
    const size_t chunk = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        TargetReport report;
        NullSink sink;
        CReportFrameHandler handler(report, &sink);
        CReportScanner scanner(handler);
        for (size_t pos = 0; pos < s.size(); pos += chunk) {
            scanner.Feed(s.data() + pos, static_cast<int>(std::min(chunk, s.size() - pos)));
        }
        benchmark::DoNotOptimize(sink.Reports);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(ScanDecode)->Arg(1024)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void Memchr(benchmark::State& state) {
    const auto& s = Stream();
    for (auto _ : state) {
        // 0xE8 never occurs, so memchr reads the whole buffer.
        const uint8_t* p = s.data();
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(std::memchr(p, 0xE8, s.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(Memchr)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--write-stream") == 0) {
        const size_t mb = argc >= 4 ? std::stoul(argv[3]) : 64;
        const auto s = MakeStream(mb);
        FILE* f = std::fopen(argv[2], "wb");
        if (f == nullptr || std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fclose(f)) {
            std::perror(argv[2]);
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
