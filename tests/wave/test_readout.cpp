// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include "WaveTestSupport.h"

namespace {

// Checks the text the chart shows for the sample nearest the mouse. The tests start from the
// fixture's shown 400 x 150 chart, with a flat threshold of 20 in wave 1 and energies in wave 0,
// and send mouse events straight to the widget, so the real cursor plays no part. GateX and ValueY
// turn a sample and a value into the pixel to aim at. After a mouse event the read-out can be
// checked at once; new data under a resting mouse needs the event loop to run first.
constexpr int kGates = 24;

int GateX(int k) {
    // Integer form of k * 349 / 23 rounded to nearest: for k = 3 it is 2117 / 46 = 46, so x = 96,
    // where plain division would give 45.
    return 50 + (k * 349 * 2 + 23) / 46;
}

// Row of a value 0..100 on the 126-row plot.
int ValueY(double v) {
    // Value 0 would land on row 126, one below the plot, so it is held at 125; 40 gives 75.6, row
    // 76.
    return std::min(125, static_cast<int>(std::lround(126.0 * (100.0 - v) / 100.0)));
}

struct Readout : testing::Test {
    void SetUp() override {
        chart.resize(400, 150);
        SetUpChart(chart, kGates, std::vector<int16_t>(kGates, 20));
        energies.assign(kGates, 0);
        energies[3] = 40;
        energies[7] = 20;  // level with the threshold
        chart.AddWaveData(0, energies.data(), kGates);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        QCoreApplication::processEvents();
    }

    void MoveTo(int x, int y) {
        const QPointF local(x, y);
        QMouseEvent move(QEvent::MouseMove, local, chart.mapToGlobal(local), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &move);
    }

    void Leave() {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&chart, &leave);
    }

    CWaveWnd chart;
    std::vector<int16_t> energies;
};

}  // namespace

TEST_F(Readout, NamesTheNearestWave) {
    struct Case {
        int x, y;
        const char* text;
    };
    // In the third case the mouse is on row 97, 21 rows from wave 0 (row 76) but 4 from wave 1
    // (row 101), so the threshold is named.
    const std::vector<Case> cases = {
        {GateX(3), ValueY(40), "Wave:0, Sample:3, Value:40.0"},
        {GateX(3) + 3, ValueY(40) + 5, "Wave:0, Sample:3, Value:40.0"},
        {GateX(3), ValueY(20) - 4, "Wave:1, Sample:3, Value:20.0"},
        {GateX(7), ValueY(20), "Wave:0, Sample:7, Value:20.0"},  // a tie names wave 0
        {GateX(7), 10, "Wave:0, Sample:7, Value:20.0"},
        {GateX(12), ValueY(0), "Wave:0, Sample:12, Value:0.0"},
        {399, ValueY(20), "Wave:1, Sample:23, Value:20.0"},
    };
    for (const Case& c : cases) {
        MoveTo(c.x, c.y);
        EXPECT_TRUE(chart.IsReadoutShown()) << c.text;
        EXPECT_EQ(chart.GetReadoutText(), c.text);
    }
}

TEST_F(Readout, FollowsTheMouseAndHidesOutsideThePlot) {
    MoveTo(GateX(3), ValueY(40));
    ASSERT_TRUE(chart.IsReadoutShown());
    MoveTo(20, 60);  // onto the left axis band
    EXPECT_FALSE(chart.IsReadoutShown());
    MoveTo(GateX(4), ValueY(0));
    EXPECT_TRUE(chart.IsReadoutShown());
    EXPECT_EQ(chart.GetReadoutText(), "Wave:0, Sample:4, Value:0.0");
    MoveTo(200, 140);  // the bottom axis band
    EXPECT_FALSE(chart.IsReadoutShown());
    MoveTo(GateX(3), ValueY(40));
    ASSERT_TRUE(chart.IsReadoutShown());
    Leave();
    EXPECT_FALSE(chart.IsReadoutShown());
}

TEST_F(Readout, SamePositionDoesNothingUntilTheNextPaint) {
    MoveTo(GateX(3), ValueY(40));
    energies[3] = 42;
    chart.AddWaveData(0, energies.data(), kGates);
    MoveTo(GateX(3), ValueY(40));  // the same position: no new read-out yet
    EXPECT_EQ(chart.GetReadoutText(), "Wave:0, Sample:3, Value:40.0");
    // The repaint the new data asked for refreshes the value while the mouse rests.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return chart.GetReadoutText() == "Wave:0, Sample:3, Value:42.0"; }, 5000));
}

TEST_F(Readout, HiddenOrExcludedWavesAreNeverNamed) {
    chart.ShowWave(0, false);
    MoveTo(GateX(3), ValueY(40));
    EXPECT_EQ(chart.GetReadoutText(), "Wave:1, Sample:3, Value:20.0");

    chart.ShowWave(0, true);
    chart.SetWaveReadout(0, false);
    // One row lower, since a move to the same position would be ignored until the next paint.
    MoveTo(GateX(3), ValueY(40) + 1);
    EXPECT_EQ(chart.GetReadoutText(), "Wave:1, Sample:3, Value:20.0");

    // No wave qualifies: the read-out keeps its previous state.
    chart.SetWaveReadout(1, false);
    MoveTo(GateX(5), ValueY(20));
    EXPECT_TRUE(chart.IsReadoutShown());
    EXPECT_EQ(chart.GetReadoutText(), "Wave:1, Sample:3, Value:20.0");
}

TEST_F(Readout, IgnoresWavesBeyondTheWaveCount) {
    chart.SetWaveCount(1);
    MoveTo(GateX(3), ValueY(20));  // on the (now unused) threshold curve
    // Wave 1 would be an exact hit here, yet wave 0, 25 rows away, is named.
    EXPECT_EQ(chart.GetReadoutText(), "Wave:0, Sample:3, Value:40.0");
}

// With a formatter the read-out names the sample under the cursor with every wave's value there,
// whichever curve is nearest; a hidden wave gives NaN.
TEST_F(Readout, FormatterGetsEveryWaveAtTheSample) {
    int gotIndex = -1;
    std::vector<double> got;
    chart.SetReadoutFormatter([&](int index, const std::vector<double>& values) {
        gotIndex = index;
        got = values;
        return QStringLiteral("gate %1").arg(index);
    });
    MoveTo(GateX(3), ValueY(20));  // on the threshold, far from the energy
    EXPECT_EQ(gotIndex, 3);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], 40.0);
    EXPECT_EQ(got[1], 20.0);
    EXPECT_EQ(chart.GetReadoutText(), "gate 3");

    chart.ShowWave(1, false);
    MoveTo(GateX(7), ValueY(50));
    EXPECT_EQ(gotIndex, 7);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], 20.0);
    EXPECT_TRUE(std::isnan(got[1]));
}
