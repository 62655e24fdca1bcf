// SPDX-License-Identifier: MIT
// Cost of painting a chart the size the main window gives it: 564 x 148 pixels, two waves of 24
// samples (energy and threshold), left and bottom labels and a title.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include "wave/WaveWnd.h"

namespace {

constexpr int kGates = 24;

void SetUp(CWaveWnd& chart) {
    chart.resize(564, 148);
    chart.SetBkColor(0x2A323C);
    chart.SetWaveCount(2);
    chart.SetWaveColor(0, 0x0000FF);
    chart.SetWaveColor(1, 0x00FF00);
    chart.SetPlotBkColor(0);
    chart.SetLineWidth(5);
    chart.SetYRange(0, 100);
    chart.SetSampleCount(kGates);
    chart.SetTitle(QStringLiteral("Moving Target"), 15, 0xFFFFFFFF);
    chart.ShowAxis(CWaveWnd::Left, true, 50);
    chart.ShowAxis(CWaveWnd::Bottom, true, 24);
    chart.SetXAxisFont(8);
    chart.SetYAxisFont(8);
    chart.SetAxisLabelCount(CWaveWnd::Bottom, 7);
    chart.SetXRange(0, kGates - 1);
    chart.Initialize();
    const std::vector<int16_t> thresholds(kGates, 40);
    chart.AddWaveData(1, thresholds.data(), kGates);
}

std::vector<int16_t> Energies(int64_t frame) {
    std::vector<int16_t> e(kGates);
    for (int i = 0; i < kGates; ++i) {
        e[static_cast<size_t>(i)] = static_cast<int16_t>((i * 37 + frame * 11) % 100);
    }
    return e;
}

// New energies and one repaint into the front image: static layer copy plus two curves.
void BM_DataOnlyRepaint(benchmark::State& state) {
    CWaveWnd chart;
    SetUp(chart);
    chart.RenderFrame();
    int64_t frame = 0;
    for (auto _ : state) {
        const auto e = Energies(frame++);
        chart.AddWaveData(0, e.data(), kGates);
        benchmark::DoNotOptimize(chart.RenderFrame().constBits());
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_DataOnlyRepaint)->Unit(benchmark::kMicrosecond);

// A repaint after a change that marks the static layer dirty: fills, labels and title again.
void BM_StaticLayerRebuild(benchmark::State& state) {
    CWaveWnd chart;
    SetUp(chart);
    chart.RenderFrame();
    uint32_t colour = 0x2A323C;
    for (auto _ : state) {
        chart.SetBkColor(colour ^= 1);
        benchmark::DoNotOptimize(chart.RenderFrame().constBits());
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_StaticLayerRebuild)->Unit(benchmark::kMicrosecond);

// The whole paint event of a shown chart, including the copy into the window's backing store.
void BM_PaintEventOnScreen(benchmark::State& state) {
    CWaveWnd chart;
    SetUp(chart);
    chart.show();
    QCoreApplication::processEvents();
    int64_t frame = 0;
    for (auto _ : state) {
        const auto e = Energies(frame++);
        chart.AddWaveData(0, e.data(), kGates);
        chart.repaint();
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_PaintEventOnScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Measured without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
