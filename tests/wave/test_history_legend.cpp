// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "session/PresenceHistory.h"
#include "wave/HistoryChart.h"

// The time axis names the clock time under each "seconds ago" label, and the presence band's
// colours are explained on its title's line.
TEST(HistoryChart, ClockTimesUnderTheAxisAndALegendOfTheBand) {
    CPresenceHistory history;
    CHistoryChart chart(history);
    chart.SetClock([] { return int64_t{500000}; });
    chart.SetWallClock([] { return QDateTime(QDate(2027, 1, 2), QTime(12, 0, 30)); });
    chart.resize(900, 400);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    EXPECT_EQ(chart.ClockLabel(0), "12:00:30");
    EXPECT_EQ(chart.ClockLabel(60), "11:59:30");
    EXPECT_EQ(chart.ClockLabel(300), "11:55:30");

    const QImage image = chart.grab().toImage();
    const QRect band = chart.PresenceBand();
    const int line = chart.fontMetrics().height();
    // Two rows of text under the band: seconds ago, then the clock.
    const auto light = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (qGray(image.pixel(x, y)) > 150) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(light(QRect(band.left(), band.bottom() + 4, band.width(), line)));
    EXPECT_TRUE(light(QRect(band.left(), band.bottom() + 4 + line, band.width(), line)));
    EXPECT_LE(band.bottom() + 4 + 2 * line, chart.height());
    // Every state's colour shows above the band, where its title is.
    const QRect title(band.left(), band.top() - line - 4, band.width(), line + 4);
    for (int state = 0; state < 4; ++state) {
        const QRgb color = CHistoryChart::StateColor(state).rgb();
        bool found = false;
        for (int y = title.top(); y <= title.bottom() && !found; ++y) {
            for (int x = title.left(); x <= title.right() && !found; ++x) {
                found = image.pixel(x, y) == color;
            }
        }
        EXPECT_TRUE(found) << state;
    }
}
