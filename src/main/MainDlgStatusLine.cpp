// SPDX-License-Identifier: MIT
// The status line along the bottom of the window: the port by its stable name, reports a
// second while streaming, the file recorded or replayed, and the last command's outcome, which
// stays after its box is closed.

#include <functional>

#include <QEvent>
#include <QLabel>
#include <QTime>
#include <QTimer>

#include "main/OlvekKestroProToolDlg.h"
#include "main/PathText.h"
#include "platform/common/SerialPortNames.h"
#include "platform/common/TimeUtil.h"

namespace {
constexpr int kStatusRefreshMs = 1000;
const QString kSeparator = QStringLiteral("   ·   ");

// Calls back when a watched widget is shown or hidden itself, moved or resized. Not when its
// parent is hidden: that is also how the window ends, and the window is half gone then.
class CGeometryWatch : public QObject {
public:
    CGeometryWatch(QObject* parent, std::function<void()> changed)
        : QObject(parent), Changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::Move:
            case QEvent::Resize:
                Changed();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> Changed;
};

}  // namespace

void COlvekKestroProToolDlg::CreateStatusLine() {
    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setTextFormat(Qt::PlainText);
    StatusLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StatusLine->setFont(font());
    StatusTimer = new QTimer(this);
    StatusTimer->setInterval(kStatusRefreshMs);
    connect(StatusTimer, &QTimer::timeout, this, [this] { RefreshStatusLine(); });
    StatusTimer->start();
    // The row is shared with the recording line and the replay bar: the line makes room for
    // them as they come and go.
    auto* watch = new CGeometryWatch(StatusLine, [this] { PlaceStatusLine(); });
    for (int id : {IDC_STATIC_RECORDING, IDC_BUTTON_REPLAY_PAUSE, IDC_COMBO_REPLAY_SPEED}) {
        if (QWidget* w = GetDlgItem(id)) {
            w->installEventFilter(watch);
        }
    }
}

void COlvekKestroProToolDlg::NoteOutcome(const QString& text) {
    QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString why = text.section(QLatin1Char('\n'), 1).simplified();
    if (!why.isEmpty()) {
        first += QStringLiteral(": ") + why;
    }
    LastOutcome = LoadString(IDS_STATUS_OUTCOME)
                      .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), first);
    RefreshStatusLine();
}

QString COlvekKestroProToolDlg::StatusLineText() {
    QStringList parts;
    if (IsRunning() && IsReplayMode()) {
        parts << LoadString(IDS_STATUS_REPLAYING).arg(PathToQString(LastReplayFile.filename()));
    } else if (IsConnected()) {
        // The name that stays when the adapter is plugged in again.
        const std::string stable = StableSerialPortName(Control.Port());
        parts << LoadString(IDS_STATUS_PORT)
                     .arg(QString::fromStdString(stable.empty() ? Control.Port() : stable));
    } else {
        parts << LoadString(IDS_STATUS_NOT_CONNECTED);
    }
    if (IsRunning()) {
        parts << LoadString(IDS_STATUS_RATE).arg(QString::number(ReportsPerSecond, 'f', 1));
        if (!IsReplayMode() && Session && Session->IsRecording()) {
            parts << LoadString(IDS_STATUS_RECORDING)
                         .arg(PathToQString(Session->RecordPath().filename()));
        }
    } else if (!ReplayEndedName.isEmpty()) {
        parts << LoadString(IDS_STATUS_REPLAY_ENDED).arg(ReplayEndedName);
    }
    if (!LastOutcome.isEmpty()) {
        parts << LastOutcome;
    }
    return parts.join(kSeparator);
}

void COlvekKestroProToolDlg::RefreshStatusLine() {
    if (StatusLine == nullptr || Destroyed) {
        return;
    }
    const uint64_t now = MS_GetTime();
    if (!IsRunning()) {
        ReportsPerSecond = 0.0;
        RateSince = 0;
    } else if (RateSince == 0) {
        RateSince = now;
        RateFrom = GetReportCounter();
    } else if (now - RateSince >= kStatusRefreshMs) {
        ReportsPerSecond = static_cast<double>(GetReportCounter() - RateFrom) * 1000.0 /
                           static_cast<double>(now - RateSince);
        RateSince = now;
        RateFrom = GetReportCounter();
    }
    StatusLine->setToolTip(StatusLineText());
    PlaceStatusLine();
}

// The bottom row holds the recording line on the left and the replay bar on the right while
// they show; the status line takes what they leave.
void COlvekKestroProToolDlg::PlaceStatusLine() {
    QWidget* left = GetDlgItem(IDC_STATIC_RECORDING);
    QWidget* first = GetDlgItem(IDC_BUTTON_REPLAY_PAUSE);
    QWidget* last = GetDlgItem(IDC_COMBO_REPLAY_SPEED);
    if (left == nullptr || first == nullptr || last == nullptr) {
        return;
    }
    const int top = std::min(left->geometry().top(), first->geometry().top());
    const int bottom = std::max(left->geometry().bottom(), last->geometry().bottom());
    int from = left->geometry().left();
    int to = last->geometry().right();
    if (first->isVisible()) {
        to = left->geometry().right();
    } else if (left->isVisible() && !left->property("text").toString().isEmpty()) {
        from = first->geometry().left();
    }
    StatusLine->setGeometry(QRect(QPoint(from, top), QPoint(to, bottom)));
    StatusLine->setText(StatusLine->fontMetrics().elidedText(StatusLine->toolTip(), Qt::ElideRight,
                                                             StatusLine->width()));
    StatusLine->show();
}
