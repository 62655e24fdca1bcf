// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "wave/WaveBuffer.h"

namespace {

std::vector<int16_t> Ramp(int first, int count) {
    std::vector<int16_t> v(static_cast<size_t>(count));
    std::iota(v.begin(), v.end(), static_cast<int16_t>(first));
    return v;
}

std::vector<int> Xs(const std::vector<QPoint>& points) {
    std::vector<int> xs;
    for (const QPoint& p : points) {
        xs.push_back(p.x());
    }
    return xs;
}

}  // namespace

TEST(WaveBuffer, ShowsOnlyWholeFramesNewestWins) {
    CWaveBuffer b;
    b.SetSampleCount(9);
    const std::vector<int16_t> zeros(9, 0);

    const auto first = Ramp(1, 5);
    b.Append(first.data(), 5);
    EXPECT_EQ(b.GetSamples(), zeros);
    EXPECT_EQ(b.GetPendingCount(), 5);

    const auto rest = Ramp(6, 4);
    b.Append(rest.data(), 4);
    EXPECT_EQ(b.GetSamples(), Ramp(1, 9));
    EXPECT_EQ(b.GetPendingCount(), 0);

    // 21 samples: frames 0..8 and 9..17 are whole, the newest is shown, 18..20 wait.
    const auto chunk = Ramp(100, 21);
    b.Append(chunk.data(), 21);
    EXPECT_EQ(b.GetSamples(), Ramp(109, 9));
    EXPECT_EQ(b.GetPendingCount(), 3);

    // The pending three plus six more complete a frame that spans two chunks.
    const auto tail = Ramp(121, 6);
    b.Append(tail.data(), 6);
    EXPECT_EQ(b.GetSamples(), Ramp(118, 9));
    EXPECT_EQ(b.GetPendingCount(), 0);

    // Pending 4, then a chunk of 23: the frame 18..26 lies wholly in the chunk.
    const auto four = Ramp(0, 4);
    b.Append(four.data(), 4);
    const auto big = Ramp(500, 23);
    b.Append(big.data(), 23);
    EXPECT_EQ(b.GetSamples(), Ramp(514, 9));
    EXPECT_EQ(b.GetPendingCount(), 0);
}

TEST(WaveBuffer, NothingHappensWithoutStorageOrSamples) {
    CWaveBuffer b;
    const auto s = Ramp(1, 9);
    b.Append(s.data(), 9);
    EXPECT_TRUE(b.GetSamples().empty());
    EXPECT_EQ(b.GetPendingCount(), 0);

    b.SetSampleCount(9);
    b.Append(s.data(), 0);
    b.Append(nullptr, 9);
    b.Append(s.data(), -3);
    EXPECT_EQ(b.GetSamples(), std::vector<int16_t>(9, 0));
    EXPECT_EQ(b.GetPendingCount(), 0);
}

TEST(WaveBuffer, SampleCountAndClear) {
    CWaveBuffer b;
    b.SetSampleCount(4);
    const auto s = Ramp(1, 6);
    b.Append(s.data(), 6);  // frame 1..4 shown, 5 and 6 pending

    b.SetSampleCount(4);  // same count: nothing changes
    EXPECT_EQ(b.GetSamples(), Ramp(1, 4));
    EXPECT_EQ(b.GetPendingCount(), 2);

    b.Clear();
    EXPECT_EQ(b.GetSampleCount(), 4);
    EXPECT_EQ(b.GetSamples(), std::vector<int16_t>(4, 0));
    EXPECT_EQ(b.GetPendingCount(), 0);

    b.Append(s.data(), 6);
    b.SetSampleCount(3);  // another count: zeros, pending dropped
    EXPECT_EQ(b.GetSamples(), std::vector<int16_t>(3, 0));
    EXPECT_EQ(b.GetPendingCount(), 0);

    b.SetSampleCount(0);  // taken as 1
    EXPECT_EQ(b.GetSampleCount(), 1);
}

TEST(WaveBuffer, PointColumnsSpreadOverThePlot) {
    struct Case {
        int left, width, n;
        std::vector<int> xs;
        std::vector<int> sampleValues;  // value of the sample each point was taken from
    };
    const std::vector<Case> cases = {
        {0, 301, 9, {0, 38, 75, 113, 150, 188, 225, 263, 300}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {20, 301, 9, {20, 58, 95, 133, 170, 208, 245, 283, 320}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0, 5, 9, {0, 1, 2, 3, 4}, {0, 2, 4, 6, 8}},
        {0, 2, 3, {0, 1}, {0, 2}},
        {7, 50, 1, {7}, {0}},
        {0, 350, 24, {}, {}},  // checked below against the closed form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " n " << c.n);
        CWaveBuffer b;
        b.SetSampleCount(c.n);
        // Sample k holds k; a range of -1..1000 on a 1001-row plot puts it on row 1000 - k.
        const auto frame = Ramp(0, c.n);
        b.Append(frame.data(), c.n);
        std::vector<QPoint> points;
        const RECT plot{c.left, 10, c.left + c.width, 10 + 1001};
        b.BuildPoints(plot, -1.0, 1000.0, points);
        if (c.xs.empty()) {
            ASSERT_EQ(points.size(), static_cast<size_t>(c.n));
            for (int k = 0; k < c.n; ++k) {
                EXPECT_EQ(points[k].x(),
                          c.left + (k * (c.width - 1) * 2 + (c.n - 1)) / (2 * (c.n - 1)));
            }
            continue;
        }
        EXPECT_EQ(Xs(points), c.xs);
        ASSERT_EQ(points.size(), c.sampleValues.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].y(), 10 + 1000 - c.sampleValues[i]);
        }
    }
}

TEST(WaveBuffer, ValuesMapOntoPlotRows) {
    CWaveBuffer b;
    b.SetSampleCount(6);
    const std::vector<int16_t> frame = {100, 0, 250, -50, 50, 101};
    b.Append(frame.data(), 6);
    std::vector<QPoint> points;
    std::vector<QPoint> above;
    const RECT plot{0, 4, 301, 4 + 101};
    b.BuildPoints(plot, 0.0, 100.0, points, &above);
    ASSERT_EQ(points.size(), 6u);
    // 100 on the top row, 0 on the bottom row, beyond the range held on the plot.
    const std::vector<int> offsets = {0, 100, 0, 100, 51, 0};  // 101 * 50 / 100 = 50.5 -> 51
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(points[i].y() - plot.top, offsets[i]) << "sample " << i;
    }
    // Those above the range, however little, are marked; the top of the range itself is not.
    EXPECT_EQ(above, (std::vector<QPoint>{points[2], points[5]}));
}

TEST(WaveBuffer, NoPointsForUnusablePlots) {
    CWaveBuffer b;
    std::vector<QPoint> points;
    b.BuildPoints(RECT{0, 0, 100, 100}, 0, 100, points);  // no storage
    b.SetSampleCount(4);
    b.BuildPoints(RECT{0, 0, 1, 100}, 0, 100, points);    // narrower than 2
    b.BuildPoints(RECT{0, 0, 100, 0}, 0, 100, points);    // no rows
    b.BuildPoints(RECT{50, 0, 10, 100}, 0, 100, points);  // reversed
    b.BuildPoints(RECT{0, 0, 100, 100}, 5, 5, points);    // empty range
    EXPECT_TRUE(points.empty());
}

TEST(WaveBuffer, SampleAtEdges) {
    CWaveBuffer b;
    int index = -7;
    double value = 0;
    double y = 0;
    const RECT plot{30, 5, 30 + 301, 5 + 101};
    EXPECT_FALSE(b.SampleAt(plot, 0, 100, 10, &index, &value, &y));

    b.SetSampleCount(9);
    const std::vector<int16_t> frame = {0, 10, 20, 30, 40, 50, 60, 70, 100};
    b.Append(frame.data(), 9);
    EXPECT_FALSE(b.SampleAt(plot, 0, 100, -1, &index, &value, &y));
    EXPECT_FALSE(b.SampleAt(plot, 0, 100, 301, &index, &value, &y));

    ASSERT_TRUE(b.SampleAt(plot, 0, 100, 300, &index, &value, &y));
    EXPECT_EQ(index, 8);
    EXPECT_EQ(value, 100.0);
    EXPECT_EQ(y, 0.0);

    ASSERT_TRUE(b.SampleAt(plot, 0, 100, 0, &index, &value, &y));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(y, 100.0);

    // 112 * 8 / 300 = 2.99 -> sample 3, value 30 on row 101 * 0.7 = 70.7 -> 71.
    ASSERT_TRUE(b.SampleAt(plot, 0, 100, 112, &index, &value, &y));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(value, 30.0);
    EXPECT_EQ(y, 71.0);
}
