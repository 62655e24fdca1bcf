// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QWidget>

#include "wave/HistoryChart.h"

// The History window: the strip chart of the last five minutes in a window of its own, opened
// from the main window, which keeps its place, size and open state in the settings.
class CHistoryWnd : public QWidget {
    Q_OBJECT

public:
    CHistoryWnd(const CPresenceHistory& history, QWidget* owner);

    CHistoryChart* Chart() const { return StripChart; }
    // Where the window is (its frame's place and its client size), for the settings.
    QRect Placement() const;
    // A placement from the settings; one that would put the window off every screen is dropped.
    void SetPlacement(const QRect& placement);
    bool HasPlacement() const { return Placed; }
    // Where a window of size goes beside owner (frame rectangles) within the screen's area: to
    // its right, else its left, below or above, shrunk to the room there down to minimum;
    // where no side has that room, the side with the most, overlapping as little as it can.
    static QRect BesideOwner(const QRect& owner, const QSize& size, const QSize& minimum,
                             const QRect& area);

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CHistoryChart* StripChart = nullptr;
    bool Placed = false;  // given a place from the settings
};
