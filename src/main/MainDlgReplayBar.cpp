// SPDX-License-Identifier: MIT
// The replay bar under the charts and the recording line: what they show, and the steering they
// hand to the running replay.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "main/OlvekKestroProToolDlg.h"
#include "platform/common/TimeUtil.h"

namespace {
// Often enough for a position that reads smoothly, rarely enough to cost nothing.
constexpr int kBarRefreshMs = 200;
}  // namespace

CReplayPlayer* COlvekKestroProToolDlg::SteeredReplay() const {
    return Control.IsReplay() ? ReplayPlayer() : nullptr;
}

void COlvekKestroProToolDlg::OnReplayPause(bool paused) {
    if (CReplayPlayer* player = SteeredReplay()) {
        player->SetPaused(paused);
    }
    RefreshReplayBar();
}

void COlvekKestroProToolDlg::OnReplaySeek(bool timed, int64_t value) {
    if (CReplayPlayer* player = SteeredReplay()) {
        if (timed) {
            player->SeekTime(value);
        } else {
            player->SeekFrame(static_cast<size_t>(std::max<int64_t>(value, 0)));
        }
    }
}

void COlvekKestroProToolDlg::OnReplaySpeed(double speed) {
    // Kept by the player for the next replay too.
    if (CReplayPlayer* player = ReplayPlayer()) {
        player->SetSpeed(speed);
    }
}

void COlvekKestroProToolDlg::CreateReplayBar() {
    ReplayBarUi = std::make_unique<CReplayBar>(
        qobject_cast<QPushButton*>(GetDlgItem(IDC_BUTTON_REPLAY_PAUSE)),
        qobject_cast<QSlider*>(GetDlgItem(IDC_SLIDER_REPLAY)),
        qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_REPLAY_POSITION)),
        qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_REPLAY_SPEED)),
        qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_RECORDING)));
    ReplayBarUi->SetListener(this);
    BarTimer = new QTimer(this);
    BarTimer->setInterval(kBarRefreshMs);
    connect(BarTimer, &QTimer::timeout, this, [this] { RefreshReplayBar(); });
}

void COlvekKestroProToolDlg::RefreshReplayBar() {
    if (!ReplayBarUi) {
        return;
    }
    const bool running = Control.IsRunning();
    const bool replay = Control.IsReplay();
    const bool recording = running && !replay && Session->IsRecording();
    if (replay) {
        ReplayBarUi->ShowReplay(Session->ReplaySource().Progress());
    } else if (recording) {
        ReplayBarUi->ShowRecording(MS_GetTime() - Session->RecordStartMs(),
                                   Session->BytesRecorded());
    } else {
        ReplayBarUi->ShowNothing();
    }
    if (replay || recording) {
        if (!BarTimer->isActive()) {
            BarTimer->start();
        }
    } else {
        BarTimer->stop();
    }
}
