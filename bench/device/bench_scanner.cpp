// SPDX-License-Identifier: MIT
// Scanner and decoder throughput on a generated stream of engineering frames, beside the
// machine's memchr rate over the same buffer; and how many undamaged frames of a garbled stream
// are decoded. `bench_scanner --write-stream FILE [MB]` and `--write-garbled FILE [MB]` write the
// streams to a file instead (for timing kestro-cli decode).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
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

// Frames of nine gates like those of the clean stream, each numbered in its two distances, with a
// fraction of the bytes replaced by random ones (as a noisy line does) and now and then a run of
// stray bytes between frames. Intact lists the numbers of the frames that arrived unchanged.
struct GarbledStream {
    std::vector<uint8_t> Bytes;
    std::vector<bool> Intact;
    size_t IntactCount = 0;
};

GarbledStream MakeGarbledStream(size_t megabytes, double rate) {
    GarbledStream g;
    std::mt19937 rng(2027);
    std::bernoulli_distribution garble(rate);
    std::uniform_int_distribution<int> any(0, 255);
    auto& s = g.Bytes;
    s.reserve(megabytes << 20);
    for (uint32_t k = 0; s.size() < (megabytes << 20); ++k) {
        auto frame = testframes::EngineeringFrame(
            3, static_cast<uint16_t>(k & 0xFFFF), 50, static_cast<uint16_t>(k >> 16), 40,
            testframes::Bytes(9, static_cast<uint8_t>(k & 0x7F)), testframes::Bytes(9, 60));
        bool intact = true;
        for (auto& byte : frame) {
            if (garble(rng)) {
                const auto was = byte;
                byte = static_cast<uint8_t>(any(rng));
                intact = intact && byte == was;
            }
        }
        g.Intact.push_back(intact);
        g.IntactCount += intact ? 1 : 0;
        testframes::Append(s, frame);
        if (rng() % 200 == 0) {
            for (int n = static_cast<int>(rng() % 64); n > 0; --n) {
                s.push_back(rng() % 8 == 0 ? 0xF4 : static_cast<uint8_t>(any(rng)));
            }
        }
    }
    return g;
}

constexpr double GarbleRate = 0.003;

const GarbledStream& Garbled() {
    static const GarbledStream g = MakeGarbledStream(16, GarbleRate);
    return g;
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

// Counts the intact frames found again by their numbers; a damaged frame may decode to any number,
// so only numbers of intact frames, each once, count.
struct IntactSink : ITargetReportSink {
    IntactSink(const TargetReport& r, const std::vector<bool>& intact)
        : Report(r), Intact(intact), Seen(intact.size()) {}
    void OnTargetReport() override {
        const auto k = static_cast<size_t>(Report.MovingDistance.load()) |
                       static_cast<size_t>(Report.MotionlessDistance.load()) << 16;
        if (k < Intact.size() && Intact[k] && !Seen[k]) {
            Seen[k] = true;
            ++Found;
        }
    }
    void OnGateEnergies(const GateEnergies&) override {}
    const TargetReport& Report;
    const std::vector<bool>& Intact;
    std::vector<bool> Seen;
    uint64_t Found = 0;
};

void GarbledScanDecode(benchmark::State& state) {
    const auto& g = Garbled();
    const size_t chunk = 1024;
    uint64_t found = 0;
    for (auto _ : state) {
        TargetReport report;
        IntactSink sink(report, g.Intact);
        CReportFrameHandler handler(report, &sink);
        CReportScanner scanner(handler);
        for (size_t pos = 0; pos < g.Bytes.size(); pos += chunk) {
            scanner.Feed(g.Bytes.data() + pos,
                         static_cast<int>(std::min(chunk, g.Bytes.size() - pos)));
        }
        found = sink.Found;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.Bytes.size()));
    state.counters["intact_sent"] = static_cast<double>(g.IntactCount);
    state.counters["intact_decoded"] = static_cast<double>(found);
    state.counters["frames_sent"] = static_cast<double>(g.Intact.size());
    state.counters["garble_rate"] = GarbleRate;
}
BENCHMARK(GarbledScanDecode)->Unit(benchmark::kMillisecond);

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
    const bool garbled = argc >= 3 && std::strcmp(argv[1], "--write-garbled") == 0;
    if (garbled || (argc >= 3 && std::strcmp(argv[1], "--write-stream") == 0)) {
        const size_t mb = argc >= 4 ? std::stoul(argv[3]) : garbled ? 16 : 64;
        const auto s = garbled ? MakeGarbledStream(mb, GarbleRate).Bytes : MakeStream(mb);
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
