// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "session/PresenceHistory.h"
#include "wave/HistoryChart.h"

namespace {
PresenceSample At(int64_t ms, uint8_t state, uint16_t movingCm = 0, uint16_t movingEnergy = 0,
                  uint16_t stillCm = 0, uint16_t stillEnergy = 0) {
    return {ms, state, movingCm, movingEnergy, stillCm, stillEnergy};
}
}  // namespace

TEST(PresenceHistory, KeepsTheSpanMergesFloodsAndStaysBounded) {
    CPresenceHistory history(60000);
    history.Add(At(1000, 1, 100, 30));
    history.Add(At(1005, 2, 120, 10, 80, 55));  // within the merge time: one sample
    ASSERT_EQ(history.Size(), 1u);
    auto snap = history.Snapshot(1005);
    EXPECT_EQ(snap[0].State, 3);             // both states seen
    EXPECT_EQ(snap[0].MovingDistance, 120);  // the newest distance
    EXPECT_EQ(snap[0].MovingEnergy, 30);     // the highest energy
    EXPECT_EQ(snap[0].MotionlessEnergy, 55);

    history.Add(At(1100, 0));
    history.Add(At(70000, 1));  // 69 s later: the first two fall out of the span
    snap = history.Snapshot(70000);
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0].Ms, 70000);
    // A snapshot for a later "now" holds what lies in its span, and only that.
    EXPECT_EQ(history.Snapshot(129000).size(), 1u);
    EXPECT_TRUE(history.Snapshot(140000).empty());

    // A flood of one report a millisecond for two minutes keeps at most span / merge samples.
    CPresenceHistory flood(60000);
    for (int64_t t = 0; t < 120000; ++t) {
        flood.Add(At(t, static_cast<uint8_t>(t % 4)));
    }
    EXPECT_LE(flood.Size(), static_cast<size_t>(60000 / CPresenceHistory::kMergeMs + 1));
    EXPECT_GE(flood.Size(), static_cast<size_t>(60000 / CPresenceHistory::kMergeMs - 1));
}

TEST(HistoryChart, BandShowsEachStateUntilTheNextReportAndGapsShowNoData) {
    CPresenceHistory history;
    const int64_t now = 1000000;
    // Moving from 60 s ago to 30 s ago, reported every 100 ms; then nothing for 20 s; then
    // motionless for the last 10 s.
    for (int64_t t = now - 60000; t < now - 30000; t += 100) {
        history.Add(At(t, 1, 250, 70));
    }
    for (int64_t t = now - 10000; t <= now; t += 100) {
        history.Add(At(t, 2, 0, 0, 120, 40));
    }
    CHistoryChart chart(history);
    chart.SetClock([&] { return now; });
    chart.resize(900, 400);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    const QImage image = chart.grab().toImage();
    const QRect band = chart.PresenceBand();
    const QRect plot = band.united(chart.DistancePane());
    auto xAgo = [&](double seconds) {
        return plot.right() + 1 - static_cast<int>(seconds / 300.0 * plot.width());
    };
    const int y = band.center().y();
    EXPECT_EQ(image.pixelColor(xAgo(45), y), CHistoryChart::StateColor(1));
    EXPECT_EQ(image.pixelColor(xAgo(5), y), CHistoryChart::StateColor(2));
    // The 20 s without reports and the time before the first report are plain plot, no state.
    EXPECT_EQ(image.pixelColor(xAgo(20), y), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(xAgo(200), y), QColor(Qt::black));

    // The read-out names the report in force under the cursor, in seconds ago.
    const QString moving = chart.ReadoutAt(xAgo(45));
    EXPECT_TRUE(moving.contains("Moving: 2.50 m, energy 70")) << moving.toStdString();
    // A pixel is a third of a second and reports come every 100 ms.
    EXPECT_NEAR(moving.section(' ', 0, 0).toDouble(), 45.0, 0.6) << moving.toStdString();
    EXPECT_TRUE(chart.ReadoutAt(xAgo(20)).isEmpty());
    QTest::mouseMove(&chart, QPoint(xAgo(5), y));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart.IsReadoutShown(); }, 5000));
    EXPECT_TRUE(chart.ReadoutText().contains("Motionless: 1.20 m, energy 40"))
        << chart.ReadoutText().toStdString();
}

TEST(HistoryChart, EachOnsetIsMarkedAndItsReadOutNamesTheGatesAndMargins) {
    CPresenceHistory history;
    const int64_t now = 1000000;
    // Quiet, then moving gate 2 at 90 (60 s ago), quiet again, then a basic report's onset.
    auto sample = [](int64_t ms, uint8_t state, uint8_t gate2, uint8_t still5, bool gates = true) {
        PresenceSample s = At(ms, state);
        s.Gates = gates ? 9 : 0;
        s.MovingGates.fill(gates ? 10 : 0);
        s.MotionlessGates.fill(gates ? 10 : 0);
        s.MovingGates[2] = gate2;
        s.MotionlessGates[5] = still5;
        return s;
    };
    for (int64_t t = now - 90000; t < now - 60000; t += 100) {
        history.Add(sample(t, 0, 10, 10));
    }
    history.Add(sample(now - 60000, 3, 90, 40));
    for (int64_t t = now - 59900; t < now - 20000; t += 100) {
        history.Add(sample(t, t < now - 55000 ? 1 : 0, 10, 10));
    }
    for (int64_t t = now - 20000; t <= now; t += 100) {
        history.Add(sample(t, 1, 0, 0, false));
    }
    CHistoryChart chart(history);
    chart.SetClock([&] { return now; });
    chart.resize(900, 400);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    const std::vector<int> marks = chart.OnsetMarks();
    ASSERT_EQ(marks.size(), 2u);
    const QRect plot = chart.PresenceBand().united(chart.DistancePane());
    auto xAgo = [&](double seconds) {
        return plot.right() + 1 - static_cast<int>(seconds / 300.0 * plot.width());
    };
    EXPECT_NEAR(marks[0], xAgo(60), 1);
    EXPECT_NEAR(marks[1], xAgo(20), 1);
    // The mark is drawn: the notch above the presence band.
    const QImage image = chart.grab().toImage();
    EXPECT_EQ(image.pixelColor(marks[0], chart.PresenceBand().top() - 3), QColor(0xFF, 0xC8, 0x3C));

    // Without thresholds the read-out says so; with them it names every gate at or above its own.
    EXPECT_TRUE(chart.ReadoutAt(marks[0]).endsWith("\nthresholds not read from the module"));
    TriggerThresholds t;
    t.Moving.assign(9, 50);
    t.Motionless.assign(9, 40);
    chart.SetThresholds([&] { return std::optional(t); });
    EXPECT_TRUE(chart.ReadoutAt(marks[0]).endsWith(
        "\nPresence onset:\nMoving gate 2: 90 >= 50 (+40)\nMotionless gate 5: 40 >= 40 (+0)"))
        << chart.ReadoutAt(marks[0]).toStdString();
    EXPECT_TRUE(
        chart.ReadoutAt(marks[1]).endsWith("\nno per-gate energies (engineering mode off)"));
    // Away from a mark, the read-out is the plain one.
    EXPECT_FALSE(chart.ReadoutAt(xAgo(40)).contains("onset"));
    t.FarthestMotionlessGate = 4;  // gate 5 no longer counts
    EXPECT_TRUE(chart.ReadoutAt(marks[0]).endsWith("onset:\nMoving gate 2: 90 >= 50 (+40)"));
}
