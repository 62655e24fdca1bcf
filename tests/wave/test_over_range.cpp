// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "WaveTestSupport.h"

// A threshold above the plot's range is held at the top edge and marked there, so it cannot be
// taken for a threshold at the top of the range; values inside the range carry no mark.
TEST(OverRange, ThresholdAboveTheRangeIsMarkedAtTheEdge) {
    constexpr int kGates = 9;
    std::vector<int16_t> thresholds(kGates, 50);
    thresholds[2] = 100;  // the top of the range: no mark
    thresholds[5] = 180;  // beyond it
    CWaveWnd chart;
    chart.resize(400, 150);
    SetUpChart(chart, kGates, thresholds);
    const QImage frame = chart.RenderFrame().copy();

    const auto marked = chart.GetOverRangePoints(1);
    ASSERT_EQ(marked.size(), 1u);
    const int x = 50 + (5 * 349 + 4) / 8;
    EXPECT_EQ(marked[0], QPoint(x, 0));
    EXPECT_TRUE(chart.GetOverRangePoints(0).empty());
    // The mark hangs below the line held on the top row, in the threshold's colour.
    int green = 0;
    for (int y = 4; y < 14; ++y) {
        green += IsGreen(frame.pixel(x, y)) ? 1 : 0;
    }
    EXPECT_GE(green, 3);
    const int x2 = 50 + (2 * 349 + 4) / 8;
    EXPECT_FALSE(IsGreen(frame.pixel(x2, 10)));

    // Back within the range, the mark goes.
    thresholds[5] = 60;
    chart.AddWaveData(1, thresholds.data(), kGates);
    const QImage after = chart.RenderFrame().copy();
    EXPECT_TRUE(chart.GetOverRangePoints(1).empty());
    EXPECT_FALSE(IsGreen(after.pixel(x, 10)));
}
