// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "analysis/TriggerAnalysis.h"
#include "session/PresenceHistory.h"

class QLabel;

// Texts of the history chart, in the window's language.
struct HistoryChartTexts {
    QString Distance = QStringLiteral("Distance (m)");
    QString Energy = QStringLiteral("Energy");
    QString Presence = QStringLiteral("Presence");
    QString SecondsAgo = QStringLiteral("s ago");
    QString Moving = QStringLiteral("Moving");
    QString Motionless = QStringLiteral("Motionless");
    QString Empty = QStringLiteral("No reports");
    // %1 seconds ago, %2 state, %3 moving distance (m), %4 its energy, %5 and %6 motionless.
    QString Readout =
        QStringLiteral("%1 s ago: %2\nMoving: %3 m, energy %4\nMotionless: %5 m, energy %6");
    // Over a presence onset: %1 is the gates that crossed, one line each.
    QString Onset = QStringLiteral("Presence onset:\n%1");
    // %1 moving or motionless, %2 gate, %3 energy, %4 threshold, %5 margin.
    QString Crossing = QStringLiteral("%1 gate %2: %3 >= %4 (+%5)");
    QString NoCrossing = QStringLiteral("no gate at or above its threshold");
    QString NoGateEnergies = QStringLiteral("no per-gate energies (engineering mode off)");
    QString NoThresholds = QStringLiteral("thresholds not read from the module");
    std::array<QString, 4> States = {QStringLiteral("None"), QStringLiteral("Moving"),
                                     QStringLiteral("Motionless"),
                                     QStringLiteral("Moving & Motionless")};
};

// A strip chart of the last minutes: moving and motionless distance, their energies, and the
// presence state as a coloured band, the time axis in seconds ago, and a cursor read-out. It
// repaints itself a few times a second while shown; the history is written elsewhere.
class CHistoryChart : public QWidget {
    Q_OBJECT

public:
    explicit CHistoryChart(const CPresenceHistory& history, QWidget* parent = nullptr);

    void SetTexts(const HistoryChartTexts& texts);
    // The clock "now" is read from (MS_GetTime by default; tests set their own).
    void SetClock(std::function<int64_t()> clock) { Clock = std::move(clock); }
    // The wall clock the time axis names beside "seconds ago" (the local time by default).
    void SetWallClock(std::function<QDateTime()> clock) { WallClock = std::move(clock); }
    // The clock time of the label agoSeconds before now, as the axis writes it.
    QString ClockLabel(int agoSeconds) const;
    // Where the read-out over an onset takes the thresholds from (none: not known).
    void SetThresholds(std::function<std::optional<TriggerThresholds>()> source) {
        Thresholds = std::move(source);
    }
    // Widget x of every presence onset shown, oldest first.
    std::vector<int> OnsetMarks() const;

    // The plot's parts in widget pixels, for tests and the read-out.
    QRect DistancePane() const { return Panes[0]; }
    QRect EnergyPane() const { return Panes[1]; }
    QRect PresenceBand() const { return Panes[2]; }
    // The read-out for a widget x (empty outside the plot or without a sample near it).
    QString ReadoutAt(int x) const;
    QString ReadoutText() const;
    bool IsReadoutShown() const;

    static QColor StateColor(int state);
    static constexpr QRgb kMovingColor = 0xFFFF5050;
    static constexpr QRgb kMotionlessColor = 0xFF50C8FF;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Layout();
    double XOf(int64_t ms, int64_t now) const;
    const PresenceSample* SampleAt(int x, const std::vector<PresenceSample>& samples,
                                   int64_t now) const;

    const CPresenceHistory& History;
    HistoryChartTexts Texts;
    std::function<int64_t()> Clock;
    std::function<QDateTime()> WallClock;
    std::function<std::optional<TriggerThresholds>()> Thresholds;
    QString OnsetText(const PresenceSample& s) const;
    QTimer Ticker;
    std::array<QRect, 3> Panes{};
    QRect Plot;
    int CursorX = -1;
    QLabel* Tip = nullptr;
};
