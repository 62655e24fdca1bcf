// SPDX-License-Identifier: MIT
#include "main/LearnRoomDlg.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "main/Resources.h"

namespace {

// Runs a timed collection of reports and passes the outcome to the host. OnLearn() obtains a
// learner from the host, which feeds it; the dialog only reads its frame count and result. Ticker
// then drives OnTick() until the time is up or the host reports an interruption. The running
// Ticker is itself the mark of a learning in progress, so each way out, Finish(), Abandon() or the
// destructor, stops it and calls EndLearning() to pair with BeginLearning().
enum eLEARN_STRING : int {
    IDS_LEARN_CAPTION = 10051,
    IDS_LEARN_INFO = 10052,
    IDS_LEARN_SECONDS = 10053,
    IDS_LEARN_MARGIN = 10054,
    IDS_LEARN_START = 10055,
    IDS_LEARN_CANCEL = 10056,
    IDS_LEARN_RUNNING = 10059,
    IDS_LEARN_DONE = 10060,
    IDS_LEARN_CANCELLED = 10061,
    IDS_LEARN_NO_REPORTS = 10062,
    IDS_LEARN_TOO_FEW = 10063,
    IDS_LEARN_STOPPED = 10066,
};

constexpr int kDefaultSeconds = 10;
constexpr int kMaxSeconds = 3600;
constexpr int kTickMs = 100;

}  // namespace

CLearnRoomDlg::CLearnRoomDlg(ILearnRoomHost& host, QWidget* parent) : QDialog(parent), Host(host) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("LearnEmptyRoom"));
    setWindowTitle(LoadString(IDS_LEARN_CAPTION));
    setWindowModality(Qt::NonModal);

    auto* info = new QLabel(LoadString(IDS_LEARN_INFO), this);
    info->setWordWrap(true);
    Seconds = new QSpinBox(this);
    Seconds->setRange(1, kMaxSeconds);
    Seconds->setValue(kDefaultSeconds);
    Margin = new QSpinBox(this);
    Margin->setRange(0, kMaxSensitivity);
    Margin->setValue(kDefaultLearningMargin);
    Bar = new QProgressBar(this);
    // Counts thousandths of the chosen time.
    Bar->setRange(0, 1000);
    Bar->setValue(0);
    Bar->setTextVisible(false);
    Status = new QLabel(this);
    Status->setWordWrap(true);
    Learn = new QPushButton(LoadString(IDS_LEARN_START), this);
    Learn->setDefault(true);
    Cancel = new QPushButton(LoadString(IDS_LEARN_CANCEL), this);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(LoadString(IDS_LEARN_SECONDS), this), 0, 0);
    fields->addWidget(Seconds, 0, 1);
    fields->addWidget(new QLabel(LoadString(IDS_LEARN_MARGIN), this), 1, 0);
    fields->addWidget(Margin, 1, 1);
    fields->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Learn);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(fields);
    layout->addWidget(Bar);
    layout->addWidget(Status);
    layout->addLayout(buttons);
    setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 52);

    connect(Learn, &QPushButton::clicked, this, [this] { OnLearn(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    Ticker.setInterval(kTickMs);
    connect(&Ticker, &QTimer::timeout, this, [this] { OnTick(); });
}

// The host must still exist here if a learning is running.
CLearnRoomDlg::~CLearnRoomDlg() {
    if (IsLearning()) {
        Ticker.stop();
        Host.EndLearning();
    }
}

QString CLearnRoomDlg::StatusText() const {
    return Status->text();
}

// Overwrites the status line, clearing it when nothing is refused, so a caller with a message of
// its own has to set it afterwards.
void CLearnRoomDlg::RefreshRefusal() {
    const QString refusal = Host.LearningRefusal();
    Learn->setEnabled(refusal.isEmpty());
    Status->setText(refusal);
}

void CLearnRoomDlg::Open() {
    // Reopening during a learning leaves its progress and status alone.
    if (!IsLearning()) {
        Bar->setValue(0);
        RefreshRefusal();
    }
    show();
    raise();
    activateWindow();
}

void CLearnRoomDlg::OnLearn() {
    if (IsLearning()) {
        return;
    }
    // Asked again because the host's state may have changed since the dialog was opened.
    RefreshRefusal();
    if (!Learn->isEnabled()) {
        return;
    }
    Learner = Host.BeginLearning();
    // The ticker has not started yet, so there is nothing to end; the host is asked for the reason
    // instead.
    if (Learner == nullptr) {
        RefreshRefusal();
        return;
    }
    // At most 3600 * 1000 = 3600000, well within an int.
    DurationMs = Seconds->value() * 1000;
    Clock.start();
    Ticker.start();
    Seconds->setEnabled(false);
    Margin->setEnabled(false);
    Learn->setEnabled(false);
    Bar->setValue(0);
    Status->setText(LoadString(IDS_LEARN_RUNNING).arg(0));
}

void CLearnRoomDlg::OnTick() {
    // Part of a room is no room: a learning the stream failed under proposes nothing.
    if (const QString why = Host.LearningInterruption(); !why.isEmpty()) {
        Abandon(LoadString(IDS_LEARN_STOPPED).arg(why));
        return;
    }
    const qint64 elapsed = Clock.elapsed();
    // With 10000 ms chosen and 2500 elapsed this gives 250. The cap covers a tick that comes after
    // the end, and the lower bound of 1 rules out a division by zero.
    Bar->setValue(
        static_cast<int>(std::min<qint64>(elapsed * 1000 / std::max(DurationMs, 1), 1000)));
    Status->setText(LoadString(IDS_LEARN_RUNNING).arg(Learner->Frames()));
    if (elapsed >= DurationMs) {
        Finish();
    }
}

// Ends a learning that proposes nothing, and says why.
void CLearnRoomDlg::Abandon(const QString& status) {
    Ticker.stop();
    Host.EndLearning();
    Learner = nullptr;
    Seconds->setEnabled(true);
    Margin->setEnabled(true);
    Bar->setValue(0);
    // Sets the Learn button by the host's present state; its status text is then replaced by the
    // reason given.
    RefreshRefusal();
    Status->setText(status);
}

void CLearnRoomDlg::Finish() {
    Ticker.stop();
    Host.EndLearning();
    Seconds->setEnabled(true);
    Margin->setEnabled(true);
    Learn->setEnabled(true);
    // Read after EndLearning(), so the host has to keep the learner alive beyond that call. The
    // result is copied before the pointer is dropped.
    const RoomLearning learning = Learner->Result();
    Learner = nullptr;
    // With no frames or too few, the dialog stays open with its fields enabled, ready for another
    // try, and the host is handed nothing.
    if (learning.Frames == 0) {
        Status->setText(LoadString(IDS_LEARN_NO_REPORTS));
        return;
    }
    if (learning.Frames < kMinLearningFrames) {
        Status->setText(LoadString(IDS_LEARN_TOO_FEW)
                            .arg(learning.Frames)
                            .arg(static_cast<qulonglong>(kMinLearningFrames)));
        return;
    }
    Bar->setValue(1000);
    // Prefers the span the reports really covered, 9500 ms reading as 9.5, and falls back to the
    // time chosen when none is known.
    const double seconds = learning.CoveredMs ? static_cast<double>(*learning.CoveredMs) / 1000.0
                                              : DurationMs / 1000.0;
    Status->setText(
        LoadString(IDS_LEARN_DONE).arg(learning.Frames).arg(QString::number(seconds, 'f', 1)));
    Host.OnRoomLearned(learning, Margin->value());
    hide();
}

void CLearnRoomDlg::OnCancel() {
    // reject() leads here as well, so Esc during a learning cancels it but keeps the dialog open
    // with the message; only the next one hides it.
    if (IsLearning()) {
        Abandon(LoadString(IDS_LEARN_CANCELLED));
        return;
    }
    hide();
}
