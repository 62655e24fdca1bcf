// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include "WaveTestSupport.h"

namespace {

// Gates run from 0 to 23, so the curve has 23 gaps between samples. The divisor 46 in GateX is
// twice that.
constexpr int kGates = 24;

// Sample k of a 350-pixel plot starting at x = 50: 50 + rnd(k * 349 / 23).
int GateX(int k) {
    // Adding 23, half the divisor 46, rounds to the nearest column in integer arithmetic. Gate 5
    // gives 50 + 3513 / 46 = 126, and gate 23 gives 50 + 349 = 399, the last column of a 400-pixel
    // window.
    return 50 + (k * 349 * 2 + 23) / 46;
}

// Row of a value 0..100 on the 126-row plot.
int ValueY(double v) {
    // Value 0 works out to row 126, one past the last row, so it is held at 125. Value 30 gives
    // 88.2, row 88. Values above 100 would give a negative row, so callers stay within 0..100.
    return std::min(125, static_cast<int>(std::lround(126.0 * (100.0 - v) / 100.0)));
}

std::vector<int16_t> Flat(int n, int16_t v) {
    return std::vector<int16_t>(static_cast<size_t>(n), v);
}

// True for an empty list as well, since front() is then never evaluated. Callers therefore assert
// the number of points first.
bool AllOnOneRow(const std::vector<QPoint>& points) {
    return std::all_of(points.begin(), points.end(),
                       [&](const QPoint& p) { return p.y() == points.front().y(); });
}

// Starts each test with a fresh 400 x 150 chart whose wave 1, the threshold, is flat at 30 (row
// 88). Wave 0, the energy, is left for the test to feed. The window is not shown here, so tests
// about paint events call show() themselves, while the others draw through RenderFrame().
struct Chart : testing::Test {
    void SetUp() override {
        chart.resize(400, 150);
        SetUpChart(chart, kGates, Flat(kGates, 30));
    }
    CWaveWnd chart;
};

}  // namespace

TEST(WaveWnd, LayoutOfPlotAndBands) {
    CWaveWnd chart;
    chart.resize(400, 150);
    chart.ShowAxis(CWaveWnd::Left, true, 50);
    chart.ShowAxis(CWaveWnd::Bottom, true, 24);
    chart.Initialize();
    // The plot gets what the bands leave: 400 - 50 = 350 columns and 150 - 24 = 126 rows. The
    // bottom band starts at x = 50, so the corner under the left band belongs to neither axis.
    const RECT plot = chart.GetPlotRect();
    EXPECT_EQ((std::vector{plot.left, plot.top, plot.right, plot.bottom}),
              (std::vector{50, 0, 400, 126}));
    const RECT left = chart.GetAxis(CWaveWnd::Left).rect;
    EXPECT_EQ((std::vector{left.left, left.top, left.right, left.bottom}),
              (std::vector{0, 0, 50, 126}));
    const RECT bottom = chart.GetAxis(CWaveWnd::Bottom).rect;
    EXPECT_EQ((std::vector{bottom.left, bottom.top, bottom.right, bottom.bottom}),
              (std::vector{50, 126, 400, 150}));
    // Hidden axes take no room; a right axis shown later takes its own.
    chart.ShowAxis(CWaveWnd::Right, true, 30);
    chart.RenderFrame();
    // The new band is 30 wide, so plot and axis meet at 400 - 30 = 370. As right is exclusive,
    // both rectangles carry the same number.
    EXPECT_EQ(chart.GetPlotRect().right, 370);
    EXPECT_EQ(chart.GetAxis(CWaveWnd::Right).rect.left, 370);
}

TEST_F(Chart, LiveFrameIsPainted) {
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    // Pending events are handled before the counter is attached, so that the paints from showing
    // the window are not taken for the one the data asks for.
    QCoreApplication::processEvents();
    EventCounter counter(&chart);

    std::vector<int16_t> energies = Flat(kGates, 0);
    // Two neighbouring gates share the value, which makes the curve level between them. The pixel
    // halfway, at x = 133, can then be checked on the exact row of 80, which is row 25.
    energies[5] = energies[6] = 80;
    chart.AddWaveData(0, energies.data(), kGates);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints.load() > 0; }, 5000));

    const QImage image = chart.grab().toImage();
    ASSERT_EQ(image.size(), QSize(400, 150));
    EXPECT_EQ(QColor(image.pixel(10, 140)), QColor(0x2A, 0x32, 0x3C));  // band, slate like the lamp
    EXPECT_EQ(QColor(image.pixel(390, 50)), QColor(Qt::black));         // plot background
    // Between gates 5 and 6 the energy (80, red) lies above the threshold (30, green).
    const int x = (GateX(5) + GateX(6)) / 2;
    EXPECT_TRUE(IsRed(image.pixel(x, ValueY(80)))) << std::hex << image.pixel(x, ValueY(80));
    EXPECT_TRUE(IsGreen(image.pixel(x, ValueY(30)))) << std::hex << image.pixel(x, ValueY(30));
    EXPECT_TRUE(HasLightPixel(image, QRect(0, 0, 50, 126)));     // value labels
    EXPECT_TRUE(HasLightPixel(image, QRect(50, 126, 350, 24)));  // gate labels
    EXPECT_TRUE(HasLightPixel(image, QRect(150, 0, 150, 22)));   // title
    // With 24 gates counted from 0, the label at the right end names gate 23.
    EXPECT_EQ(chart.GetAxis(CWaveWnd::Bottom).GetLabelText(6), "23");
}

TEST(WaveWnd, ZeroSizedChartPaintsNothing) {
    CWaveWnd chart;
    chart.resize(0, 0);
    SetUpChart(chart, kGates, Flat(kGates, 30));
    const auto energies = Flat(kGates, 50);
    // Data is still accepted at this size. It only yields no image and no points.
    chart.AddWaveData(0, energies.data(), kGates);
    EXPECT_TRUE(chart.RenderFrame().isNull());
    chart.repaint();
    EXPECT_TRUE(chart.grab().isNull());
    QCoreApplication::processEvents();
    EXPECT_TRUE(chart.GetWavePoints(0).empty());
}

TEST_F(Chart, WaveBeyondWaveCountIsIgnored) {
    const auto full = Flat(kGates, 100);
    // The fixture has two waves, so both 2 and -1 are out of range. Raising the count to 3
    // afterwards brings wave 2 into view: had its 100s been stored, its points would lie on row 0
    // instead of 125.
    chart.AddWaveData(2, full.data(), kGates);
    chart.AddWaveData(-1, full.data(), kGates);
    chart.SetWaveCount(3);
    chart.RenderFrame();
    const auto points = chart.GetWavePoints(2);
    ASSERT_EQ(points.size(), static_cast<size_t>(kGates));
    EXPECT_TRUE(AllOnOneRow(points));
    EXPECT_EQ(points.front().y(), 125);  // still zeros on the bottom row
}

TEST_F(Chart, EnergyAboveRangeLandsOnTopRow) {
    const auto energies = Flat(kGates, 255);
    chart.AddWaveData(0, energies.data(), kGates);
    const QImage& frame = chart.RenderFrame();
    const auto points = chart.GetWavePoints(0);
    ASSERT_EQ(points.size(), static_cast<size_t>(kGates));
    EXPECT_TRUE(AllOnOneRow(points));
    EXPECT_EQ(points.front().y(), 0);
    EXPECT_TRUE(IsRed(frame.pixel(GateX(10), 0)));
}

TEST_F(Chart, AnEmptyOrReversedRangeIsRefused) {
    chart.SetYRange(50, 50);
    chart.SetYRange(100, 0);
    const auto energies = Flat(kGates, 50);
    chart.AddWaveData(0, energies.data(), kGates);
    chart.RenderFrame();
    const auto points = chart.GetWavePoints(0);
    ASSERT_EQ(points.size(), static_cast<size_t>(kGates));
    // Neither call above may replace the range, so 50 still lands on row 126 * 50 / 100 = 63.
    EXPECT_EQ(points.front().y(), ValueY(50));  // still drawn in 0..100
}

TEST_F(Chart, LaterWaveIsDrawnOverEarlier) {
    const auto energies = Flat(kGates, 30);  // equal to the threshold
    chart.AddWaveData(0, energies.data(), kGates);
    const QImage& frame = chart.RenderFrame();
    // Both curves cover the same rows here, so the colour tells which was drawn last. The middle
    // column lies three pixels past gate 9, which checks a line segment and not just the sample
    // points.
    for (int x : {GateX(2), GateX(9) + 3, GateX(20)}) {
        EXPECT_TRUE(IsGreen(frame.pixel(x, ValueY(30)))) << x;
    }
}

TEST_F(Chart, CurveSettingsTakeEffectWithoutStaticRebuild) {
    const auto energies = Flat(kGates, 80);
    chart.AddWaveData(0, energies.data(), kGates);
    chart.RenderFrame();
    // Rendering has cleared the flag, so whatever it reads below is due to the one setting changed
    // just before.
    ASSERT_FALSE(chart.IsStaticLayerDirty());
    const int x = GateX(12);

    // Colours are in COLORREF order, 0x00BBGGRR, so the high byte is blue.
    chart.SetWaveColor(0, 0xFF0000);  // blue
    EXPECT_FALSE(chart.IsStaticLayerDirty());
    QRgb c = chart.RenderFrame().pixel(x, ValueY(80));
    EXPECT_TRUE(qBlue(c) > 180 && qRed(c) < 90) << std::hex << c;

    // Line width 5 reaches two rows beyond the curve; width 1 does not.
    EXPECT_NE(QColor(chart.RenderFrame().pixel(x, ValueY(80) + 2)), QColor(Qt::black));
    chart.SetLineWidth(1);
    EXPECT_FALSE(chart.IsStaticLayerDirty());
    EXPECT_EQ(QColor(chart.RenderFrame().pixel(x, ValueY(80) + 2)), QColor(Qt::black));

    // With one wave left the threshold is no longer drawn, and its row 88 shows the bare
    // background.
    chart.SetWaveCount(1);
    EXPECT_FALSE(chart.IsStaticLayerDirty());
    EXPECT_EQ(QColor(chart.RenderFrame().pixel(x, ValueY(30))), QColor(Qt::black));

    // The background belongs to the static layer, unlike the curve settings above, so this one
    // must mark the layer for rebuilding.
    chart.SetPlotBkColor(0x404040);
    EXPECT_TRUE(chart.IsStaticLayerDirty());
    EXPECT_EQ(QColor(chart.RenderFrame().pixel(x, ValueY(30))), QColor(0x40, 0x40, 0x40));
}

// A zigzag across the whole value range, shifted by phase.
std::vector<int16_t> Zigzag(int n, int phase) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Samples alternate between 0..4 and 95..99, and the next phase swaps high and low. With
        // phase 0, sample 0 is 0 and sample 1 is 95 + 7 % 5 = 97; with phase 1, sample 0 is 95 + 1
        // = 96.
        v[static_cast<size_t>(i)] =
            static_cast<int16_t>(((i + phase) % 2) * 95 + (i * 7 + phase) % 5);
    }
    return v;
}

// The front image is restored only where the last curves were: after any history of frames and
// curve settings it must equal what a fresh chart draws for the same final state.
TEST(WaveWnd, RepaintAfterChangesMatchesAFreshChart) {
    // One change to a chart, with the name reported on failure. Apply is a plain function pointer,
    // so the lambdas capture nothing and the same change can be run on both the used and the fresh
    // chart.
    struct Step {
        const char* Name;
        void (*Apply)(CWaveWnd&);
    };
    const Step steps[] = {
        {"new energies", [](CWaveWnd& c) { c.AddWaveData(0, Zigzag(kGates, 2).data(), kGates); }},
        {"a wave hidden", [](CWaveWnd& c) { c.ShowWave(0, false); }},
        {"thinner line", [](CWaveWnd& c) { c.SetLineWidth(1); }},
        {"one wave wider", [](CWaveWnd& c) { c.SetWaveLineWidth(1, 9); }},
        {"fewer gates",
         [](CWaveWnd& c) {
             // The count is changed before the data, so that the eight samples form a whole frame,
             // and both waves are then fed again at the new length.
             c.SetSampleCount(8);
             c.AddWaveData(0, Zigzag(8, 1).data(), 8);
             c.AddWaveData(1, Flat(8, 60).data(), 8);
         }},
        {"values off the range",
         [](CWaveWnd& c) { c.AddWaveData(0, Flat(kGates, 300).data(), kGates); }},
        {"static layer", [](CWaveWnd& c) { c.SetPlotBkColor(0x202020); }},
    };
    for (const Step& step : steps) {
        CWaveWnd chart;
        chart.resize(400, 150);
        SetUpChart(chart, kGates, Flat(kGates, 30));
        for (int phase = 0; phase < 4; ++phase) {
            chart.AddWaveData(0, Zigzag(kGates, phase).data(), kGates);
            chart.RenderFrame();
        }
        // RenderFrame() returns a reference to the chart's own image, which later renders draw
        // into, so the comparison needs a copy.
        const QImage before = chart.RenderFrame().copy();
        step.Apply(chart);
        const QImage after = chart.RenderFrame().copy();

        CWaveWnd fresh;
        fresh.resize(400, 150);
        SetUpChart(fresh, kGates, Flat(kGates, 30));
        // Phase 3 is the last one the used chart received, so both charts hold the same data when
        // the step is applied.
        fresh.AddWaveData(0, Zigzag(kGates, 3).data(), kGates);
        step.Apply(fresh);
        EXPECT_EQ(after, fresh.RenderFrame()) << step.Name;
        // The step must visibly change the picture, otherwise the match above would prove nothing.
        EXPECT_NE(after, before) << step.Name;
    }
}

// New data repaints only part of the window; every pixel the new frame changed must lie in it.
TEST_F(Chart, DataRepaintCoversEveryChangedPixel) {
    // Records the region of the newest paint event and counts the paints. The filter returns
    // false, so the chart still handles each event and really paints.
    struct PaintRegion : QObject {
        QRegion Last;
        int Paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                Last = static_cast<QPaintEvent*>(e)->region();
                ++Paints;
            }
            return false;
        }
    } region;
    // A wide line reaches several rows beyond its points, so the repainted region has to allow for
    // the width and not just for the points.
    chart.SetWaveLineWidth(0, 9);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    QCoreApplication::processEvents();
    chart.installEventFilter(&region);
    const std::vector<std::vector<int16_t>> frames = {Flat(kGates, 0), Flat(kGates, 100),
                                                      Zigzag(kGates, 0), Zigzag(kGates, 1)};
    for (const auto& frame : frames) {
        // What the window shows, taken by a paint of its own.
        const QImage before = chart.grab().toImage();
        // Read after the grab, whose own paint also passes through the filter, so that the wait
        // below ends only on a paint that came later.
        const int paints = region.Paints;
        chart.AddWaveData(0, frame.data(), kGates);
        ASSERT_TRUE(QTest::qWaitFor([&] { return region.Paints > paints; }, 5000));
        // Copied before the next grab, since that paint overwrites Last.
        const QRegion painted = region.Last;
        const QImage after = chart.grab().toImage();
        EXPECT_NE(painted.boundingRect(), chart.rect());  // not the whole window
        const bool flat =
            std::all_of(frame.begin(), frame.end(), [&](int16_t v) { return v == frame.front(); });
        if (flat) {
            // Flat curves at 0, 30 (threshold) and 100 leave the rows around 60 alone.
            EXPECT_FALSE(painted.contains(QPoint(GateX(12), ValueY(60))));
        }
        // Counts pixels that differ between the two grabs but lie outside the painted region. On
        // screen these would keep showing the old frame.
        int outside = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                outside +=
                    before.pixel(x, y) != after.pixel(x, y) && !painted.contains(QPoint(x, y));
            }
        }
        EXPECT_EQ(outside, 0);
    }
    chart.removeEventFilter(&region);
}

TEST_F(Chart, BurstOfDataPaintsOnceWithTheNewestFrame) {
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    QCoreApplication::processEvents();
    EventCounter counter(&chart);

    const auto feed = [&](int16_t last) {
        for (int i = 0; i < 500; ++i) {
            // The last of the 500 frames, i = 499, holds (last + 500) % 100 = last. feed(42)
            // therefore starts at 43 and ends at 42, and no events are handled in between.
            const auto energies = Flat(kGates, static_cast<int16_t>((last + 1 + i) % 100));
            chart.AddWaveData(0, energies.data(), kGates);
        }
    };
    feed(99);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints.load() > 0; }, 5000));
    // Gives a surplus second paint the chance to arrive before the exact count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints.load(), 1);
    EXPECT_EQ(chart.GetWavePoints(0).front().y(), ValueY(99));

    // After the paint the next burst asks again, and shows its own newest frame.
    const int paints = counter.paints.load();
    feed(42);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints.load() > paints; }, 5000));
    EXPECT_EQ(chart.GetWavePoints(0).front().y(), ValueY(42));
}

// A reader that delivers faster than anyone can watch gets at most 60 repaints a second, and the
// last data is still shown.
TEST_F(Chart, DataRepaintsAreHeldToTheRate) {
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    QCoreApplication::processEvents();
    EventCounter counter(&chart);
    QElapsedTimer clock;
    clock.start();
    int16_t value = 0;
    while (clock.elapsed() < 300) {
        // Each frame differs from the one before, so every call brings something new to show.
        value = static_cast<int16_t>((value + 7) % 100);
        const auto energies = Flat(kGates, value);
        chart.AddWaveData(0, energies.data(), kGates);
        QCoreApplication::processEvents();
    }
    const double elapsedMs = static_cast<double>(clock.elapsed());
    // At 60 paints a second, 300 ms allow 18, and the 2 on top leave room for paints at the edges
    // of the interval. The time is taken after the loop, so it covers every paint counted.
    EXPECT_LE(counter.paints.load(), elapsedMs * CWaveWnd::kMaxDataPaintsPerSecond / 1000 + 2);
    // The newest value may still be held back by the rate limit when the loop ends, so its arrival
    // is waited for.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return chart.GetWavePoints(0).front().y() == ValueY(value); }, 5000));
}

TEST_F(Chart, GateCountChangeRelabelsAndRespreadsTheCurves) {
    // What the main window does when an engineering report brings 8 gates.
    chart.SetSampleCount(8);
    chart.SetAxisLabelCount(CWaveWnd::Top, 8);
    chart.SetAxisLabelCount(CWaveWnd::Bottom, 8);
    chart.RequestRepaint();
    // Gates count from 0, so eight labels over 0..7 fall on whole gate numbers and label 7 reads
    // "7".
    chart.SetXRange(0, 7);
    const auto thresholds = Flat(8, 30);
    chart.AddWaveData(1, thresholds.data(), 8);
    const auto energies = Flat(8, 60);
    chart.AddWaveData(0, energies.data(), 8);
    EXPECT_EQ(chart.GetSampleCount(), 8);
    QCoreApplication::processEvents();

    const CCoordinate& bottom = chart.GetAxis(CWaveWnd::Bottom);
    EXPECT_EQ(bottom.labelCount, 8);
    EXPECT_EQ(bottom.GetLabelText(7), "7");
    EXPECT_EQ(chart.GetAxis(CWaveWnd::Top).labelCount, 8);
    // This window is never shown, so the curves are drawn explicitly before their points are read.
    chart.RenderFrame();
    const auto energy = chart.GetWavePoints(0);
    ASSERT_EQ(energy.size(), 8u);
    // Eight samples still span the whole plot, so the last one sits on column 50 + 349 = 399, just
    // as it does with 24.
    EXPECT_EQ(energy.back().x(), 399);
    EXPECT_EQ(energy.front().y(), ValueY(60));
    EXPECT_EQ(chart.GetWavePoints(1).front().y(), ValueY(30));
}
