// SPDX-License-Identifier: MIT
#include "main/HistoryWnd.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "main/Resources.h"

namespace {
enum eHISTORY_STRING : int {
    IDS_HISTORY_CAPTION = 10071,
    IDS_HISTORY_DISTANCE = 10072,
    IDS_HISTORY_ENERGY = 10073,
    IDS_HISTORY_PRESENCE = 10074,
    IDS_HISTORY_SECONDS_AGO = 10075,
    IDS_HISTORY_READOUT = 10076,
    IDS_HISTORY_EMPTY = 10077,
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
    texts.States = {LoadString(IDS_STATE_NONE), LoadString(IDS_STATE_MOVING),
                    LoadString(IDS_STATE_MOTIONLESS), LoadString(IDS_STATE_BOTH)};
    StripChart->SetTexts(texts);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(StripChart);
    resize(760, 420);
}

QRect CHistoryWnd::Placement() const {
    return QRect(pos(), size());
}

void CHistoryWnd::SetPlacement(const QRect& placement) {
    if (placement.width() < minimumSizeHint().width() / 2 || placement.height() < 50) {
        return;
    }
    resize(placement.size());
    // Only a place some screen still shows (a monitor may have gone since).
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(QRect(placement.topLeft(), QSize(40, 40)))) {
            move(placement.topLeft());
            return;
        }
    }
}

void CHistoryWnd::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Closed();
}
