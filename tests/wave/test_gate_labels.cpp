// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "WaveTestSupport.h"
#include "wave/Coordinate.h"

namespace {

// A bottom axis of gate numbers 0 .. gates - 1 over a band of the given width from x = 50.
CCoordinate GateAxis(int gates, int width, double points) {
    CCoordinate c;
    c.vertical = 0;
    c.afterPlot = 1;
    c.min = 0;
    c.max = gates - 1;
    c.labelCount = 7;  // what the window set before the gate count was known
    c.decimals = 0;
    c.wholeNumbers = 1;
    c.rect = {50, 126, 50 + width, 150};
    c.font = CCoordinate::MakePointFont(points);
    return c;
}

}  // namespace

// Every label names a whole gate at the place its samples are drawn, none is cut or overlaps
// another, and as many are shown as fit.
TEST(GateLabels, WholeGatesThatFit) {
    struct Case {
        int gates, width;
        double points;
        std::vector<double> expected;  // empty: only the invariants
    };
    const std::vector<Case> cases = {
        {9, 350, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {24, 350, 8, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},
        {24, 700, 8, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                      12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {24, 120, 8, {}},
        {9, 60, 12, {}},
        {2, 350, 8, {0, 1}},
        {1, 350, 8, {0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.gates << " gates in " << k.width << " px");
        const CCoordinate c = GateAxis(k.gates, k.width, k.points);
        const QFontMetrics metrics(c.font);
        const auto labels = c.Labels(metrics);
        ASSERT_FALSE(labels.empty());
        std::vector<double> values;
        int lastRight = c.rect.left;
        for (const CCoordinate::Label& l : labels) {
            values.push_back(l.value);
            EXPECT_EQ(l.value, std::floor(l.value));
            EXPECT_GE(l.value, 0);
            EXPECT_LE(l.value, k.gates - 1);
            EXPECT_EQ(l.text, QString::number(static_cast<int>(l.value)));
            EXPECT_GE(l.cell.left, lastRight);  // in order, no overlap
            EXPECT_LE(l.cell.right, c.rect.right);
            EXPECT_LE(metrics.horizontalAdvance(l.text), l.cell.right - l.cell.left);
            lastRight = l.cell.right;
        }
        if (!k.expected.empty()) {
            EXPECT_EQ(values, k.expected);
        }
        if (values.size() > 2) {
            // One step throughout, from the set 1, 2, 5, 10 ...
            const double step = values[1] - values[0];
            EXPECT_TRUE(step == 1 || step == 2 || step == 5 || step == 10) << step;
            for (size_t i = 1; i < values.size(); ++i) {
                EXPECT_EQ(values[i] - values[i - 1], step);
            }
        }
        // An interior label is centred on its gate's column.
        if (labels.size() > 2) {
            const CCoordinate::Label& mid = labels[labels.size() / 2];
            const double x = 50 + mid.value * (k.width - 1) / (k.gates - 1);
            EXPECT_NEAR((mid.cell.left + mid.cell.right) / 2.0, x, 1.5);
        }
    }
}

// The window's chart, once the module's gate count is known: whole gates drawn, the last one
// inside the window.
TEST(GateLabels, ChartDrawsTheLastLabelUncut) {
    for (int gates : {9, 24}) {
        SCOPED_TRACE(gates);
        CWaveWnd chart;
        chart.resize(400, 150);
        SetUpChart(chart, gates, std::vector<int16_t>(static_cast<size_t>(gates), 30));
        chart.SetAxisWholeNumbers(CWaveWnd::Bottom, true);
        const QImage& frame = chart.RenderFrame();
        const CCoordinate& axis = chart.GetAxis(CWaveWnd::Bottom);
        const auto labels = axis.Labels(QFontMetrics(axis.font));
        ASSERT_FALSE(labels.empty());
        const RECT last = labels.back().cell;
        EXPECT_LE(last.right, 400);
        EXPECT_TRUE(HasLightPixel(
            frame, QRect(last.left, last.top, last.right - last.left, last.bottom - last.top)));
        // Nothing is written past the last label's cell: the text is not cut at the edge.
        EXPECT_FALSE(HasLightPixel(frame, QRect(last.right, 126, 400 - last.right, 24)));
    }
}
