// SPDX-License-Identifier: MIT
#include "main/HistoryWnd.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "main/Resources.h"

namespace {
// Wraps one history chart in a window of its own and works out where that window goes. The
// constructor hands the chart its words in the interface language and ties the close keys to the
// same close() path as the title bar, which ends in the Closed signal. For its position,
// SetPlacement() restores a saved rectangle and records whether the place was usable, while
// BesideOwner() computes one from rectangles alone, without touching the window.
enum eHISTORY_STRING : int {
    IDS_HISTORY_CAPTION = 10071,
    IDS_HISTORY_DISTANCE = 10072,
    IDS_HISTORY_ENERGY = 10073,
    IDS_HISTORY_PRESENCE = 10074,
    IDS_HISTORY_SECONDS_AGO = 10075,
    IDS_HISTORY_READOUT = 10076,
    IDS_HISTORY_EMPTY = 10077,
    IDS_HISTORY_ONSET = 10640,
    IDS_HISTORY_CROSSING = 10641,
    IDS_HISTORY_NO_CROSSING = 10642,
    IDS_HISTORY_NO_GATE_ENERGIES = 10643,
    IDS_HISTORY_NO_THRESHOLDS = 10644,
    IDS_STATE_NONE = 10015,
    IDS_STATE_MOVING = 10016,
    IDS_STATE_MOTIONLESS = 10017,
    IDS_STATE_BOTH = 10018,
};
}  // namespace

CHistoryWnd::CHistoryWnd(const CPresenceHistory& history, QWidget* owner)
    : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(LoadString(IDS_HISTORY_CAPTION));
    StripChart = new CHistoryChart(history, this);
    HistoryChartTexts texts;
    texts.Distance = LoadString(IDS_HISTORY_DISTANCE);
    texts.Energy = LoadString(IDS_HISTORY_ENERGY);
    texts.Presence = LoadString(IDS_HISTORY_PRESENCE);
    texts.SecondsAgo = LoadString(IDS_HISTORY_SECONDS_AGO);
    texts.Moving = LoadString(IDS_STATE_MOVING);
    texts.Motionless = LoadString(IDS_STATE_MOTIONLESS);
    texts.Readout = LoadString(IDS_HISTORY_READOUT);
    texts.Empty = LoadString(IDS_HISTORY_EMPTY);
    texts.Onset = LoadString(IDS_HISTORY_ONSET);
    texts.Crossing = LoadString(IDS_HISTORY_CROSSING);
    texts.NoCrossing = LoadString(IDS_HISTORY_NO_CROSSING);
    texts.NoGateEnergies = LoadString(IDS_HISTORY_NO_GATE_ENERGIES);
    texts.NoThresholds = LoadString(IDS_HISTORY_NO_THRESHOLDS);
    texts.States = {LoadString(IDS_STATE_NONE), LoadString(IDS_STATE_MOVING),
                    LoadString(IDS_STATE_MOTIONLESS), LoadString(IDS_STATE_BOTH)};
    StripChart->SetTexts(texts);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(StripChart);
    resize(760, 420);
    // Esc and the platform's close keys close it like its title bar's button.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        auto* close = new QShortcut(keys, this);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }
}

QRect CHistoryWnd::BesideOwner(const QRect& owner, const QSize& size, const QSize& minimum,
                               const QRect& area) {
    constexpr int kGap = 8;
    struct Room {
        QRect rect;
        bool horizontal;
    };
    // The order is the order of preference, and place() tells the left and upper rooms by their
    // address in this array. QRect's right() and bottom() are the last pixel inside, hence the
    // ones: an owner at x 100, 400 wide, has right() 499, so the right-hand room starts at 508 and
    // pixels 500 to 507 stay free.
    const Room rooms[] = {
        {QRect(QPoint(owner.right() + 1 + kGap, area.top()), area.bottomRight()), true},
        {QRect(area.topLeft(), QPoint(owner.left() - 1 - kGap, area.bottom())), true},
        {QRect(QPoint(area.left(), owner.bottom() + 1 + kGap), area.bottomRight()), false},
        {QRect(area.topLeft(), QPoint(area.right(), owner.top() - 1 - kGap)), false},
    };
    const auto place = [&](const Room& room, QSize s) {
        // Bounding by the area as well keeps the upper limits of the clamps below from falling
        // under their lower limits, which std::clamp requires.
        s = s.boundedTo(room.rect.size()).boundedTo(area.size());
        // Level with the owner along the side, kept within the room.
        QPoint at = room.horizontal ? QPoint(room.rect.left(), owner.top())
                                    : QPoint(owner.left(), room.rect.top());
        // Left of the owner the window sits against the room's inner edge, next to the owner,
        // rather than at the far side of the screen.
        if (&room == &rooms[1]) {
            at.setX(room.rect.right() + 1 - s.width());
        }
        if (&room == &rooms[3]) {
            at.setY(room.rect.bottom() + 1 - s.height());
        }
        at.setX(std::clamp(at.x(), area.left(), area.right() + 1 - s.width()));
        at.setY(std::clamp(at.y(), area.top(), area.bottom() + 1 - s.height()));
        return QRect(at, s);
    };
    // First pass: a side that takes the full size wins, even if an earlier side would do with
    // shrinking.
    for (const Room& room : rooms) {
        if (room.rect.width() >= size.width() && room.rect.height() >= size.height()) {
            return place(room, size);
        }
    }
    // Second pass: the first side that holds the minimum, with place() cutting the size down. A
    // room 500 wide turns a wanted 760 into 500 when the minimum is 400.
    for (const Room& room : rooms) {
        if (room.rect.width() >= minimum.width() && room.rect.height() >= minimum.height()) {
            return place(room, size);
        }
    }
    // No side has room: the widest side, the window pushed into the screen over the owner.
    const Room& widest = rooms[0].rect.width() >= rooms[1].rect.width() ? rooms[0] : rooms[1];
    QRect r = place(widest, size);
    // Undoes the shrinking by place(). Only the width can grow, since a side room is as tall as
    // the area, so the y already chosen still fits.
    r.setSize(size.boundedTo(area.size()));
    // Pushed to the screen edge away from the owner, which keeps the overlap smallest.
    if (&widest == &rooms[0]) {
        r.moveRight(area.right());
    } else {
        r.moveLeft(area.left());
    }
    return r;
}

QRect CHistoryWnd::Placement() const {
    // pos() includes the window frame and size() does not; move() and resize() in SetPlacement()
    // take the same pair, so a saved placement does not creep.
    return QRect(pos(), size());
}

void CHistoryWnd::SetPlacement(const QRect& placement) {
    // Ignores a missing or absurdly small rectangle; the window keeps its size and Placed stays
    // false.
    if (placement.width() < minimumSizeHint().width() / 2 || placement.height() < 50) {
        return;
    }
    // The size is restored even when no screen shows the saved place.
    resize(placement.size());
    // Only a place some screen still shows (a monitor may have gone since).
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Tests the 40 by 40 pixels at the top left corner, not the whole window. At x 1900 on a
        // screen 1920 wide it passes; at x -50, with no screen to the left, it fails although the
        // window's right part would show.
        if (screen->availableGeometry().intersects(QRect(placement.topLeft(), QSize(40, 40)))) {
            move(placement.topLeft());
            Placed = true;
            return;
        }
    }
}

void CHistoryWnd::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Closed();
}
