// SPDX-License-Identifier: MIT
// Start and Stop, Replay, Save Data and Browse, the reader thread's notifications, the stress
// test timer.

#include <QApplication>
#include <QCoreApplication>

#include "config/StressTest.h"
#include "main/OlvekKestroProToolDlg.h"
#include "main/PathText.h"
#include "main/SystemErrorText.h"
#include "platform/common/FileUtil.h"
#include "settings/AppSettings.h"

bool COlvekKestroProToolDlg::StartAcquisition(bool replay) {
    ReplayEndedName.clear();
    // The window's half first, so that no report of this run meets the old set-up.
    ClearLearnedCurves();  // a learned room is shown until the next start
    SetUpCharts();
    GatesSeen = Session->Gates().CurrentVersion();

    if (replay) {
        ReplayOptions options;
        options.File = LastReplayFile;
        options.IntervalMs = ReplayInterval;
        Control.StartReplay(options);
        RefreshTargetInfo();
        return true;
    }
    LiveOptions options;
    options.EngineeringMode = IsChecked(IDC_CHECK_ENGINEERING);
    // The window waits for a lost module by itself, and says so meanwhile.
    options.Reconnect = true;
    options.NoDataAfterMs = kNoDataAfterMs;
    if (SaveData != 0) {
        TakeSavePathFromEdit();
        options.Record = true;
        options.RecordFolder = SaveDataPath;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const LiveStartResult started = Control.StartLive(options);
    QApplication::restoreOverrideCursor();
    RefreshTargetInfo();
    if (!started.RecordError.empty()) {
        // Nothing is recorded, so Save Data must not say so; the operator decides whether the
        // stream goes on without it.
        SetSaveData(false);
        const QString text = LoadString(IDS_RECORD_NOT_STARTED) + QLatin1Char('\n') +
                             PathToQString(SaveDataPath) + QLatin1Char('\n') +
                             SystemErrorWords(started.RecordErrno) + QLatin1Char('\n') +
                             LoadString(IDS_RECORD_GO_ON_WITHOUT);
        return Prompts->Ask(this, text, LoadString(IDS_ERROR));
    }
    return true;
}

void COlvekKestroProToolDlg::SetSaveData(bool on) {
    SaveData = on ? 1 : 0;
    SetChecked(IDC_CHECK_SAVE_DATA, on);
    UpdateControls();
}

void COlvekKestroProToolDlg::StopAcquisition() {
    // The reader is joined and its reports dropped: a wake-up still queued would find nothing of
    // this run but events that outlive it (a failed recording), which the stop hands back.
    const std::vector<SessionEvent> outliving = Control.Stop();
    QCoreApplication::removePostedEvents(this, WM_TARGET_REPORT);
    QCoreApplication::removePostedEvents(this, WM_REPLAY_END);
    RefreshTargetInfo();
    // A stop while the module was away leaves no open port: the window says it is not connected.
    if (!Control.IsConnected()) {
        SetText(IDC_BUTTON_CONNECT, LoadString(IDS_CONNECT));
    }
    for (const SessionEvent& e : outliving) {
        OnRecordWriteFailed(e);
    }
}

void COlvekKestroProToolDlg::OnStart() {
    // Start or Stop pressed during a learning makes the stream the operator's own.
    LearningStartedStream = false;
    if (Control.IsRunning()) {
        KillStressTimer();
        StopAcquisition();
    } else {
        SaveSettings();
        if (!StartAcquisition(false)) {
            StopAcquisition();  // not without the recording it was asked for
            UpdateControls();
            return;
        }
        if (StressTest != 0) {
            StartStressTimer();
        }
    }
    UpdateControls();
}

void COlvekKestroProToolDlg::OnReplay() {
    if (Control.IsRunning()) {
        StopAcquisition();
        UpdateControls();
        return;
    }
    const std::optional<QString> chosen = Prompts->GetOpenFileName(
        this, PathToQString(LastReplayFile), WindowsFilterToQt(LoadString(IDS_REPLAY_FILTER)));
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    LastReplayFile = CutSettingsPath(PathFromQString(*chosen));
    SaveSettings();
    // Looked at first: a FIFO or a device would hold the window up, a file that cannot be opened
    // would end the replay before it began, and the operator is told why instead.
    const SmallFileRead check = CheckReadableRegularFile(PathFromQString(*chosen));
    if (!check) {
        ShowMessage(
            IDS_REPLAY_NOT_STARTED, IDS_ERROR, MESSAGE_ICON_ERROR, true,
            QStringLiteral("%1\n%2").arg(*chosen, check.What == SmallFileRead::Kind::NotRegular
                                                      ? LoadString(IDS_PROFILE_NOT_A_FILE)
                                                      : SystemErrorWords(check.Errno)));
        return;
    }
    StartAcquisition(true);
    UpdateControls();
}

void COlvekKestroProToolDlg::OnReplayEndMessage() {
    // A stop drains this message, so it belongs to the replay that is running.
    if (!Control.IsReplay()) {
        return;
    }
    StopAcquisition();
    // The end is told on the status line, not only by the buttons coming back.
    ReplayEndedName = PathToQString(LastReplayFile.filename());
    UpdateControls();
}

void COlvekKestroProToolDlg::OnSaveData() {
    SaveData = IsChecked(IDC_CHECK_SAVE_DATA) ? 1 : 0;
    const bool enable = Control.Controls(SaveData != 0).SavePath;
    SetEnabled(IDC_EDIT_SAVE_PATH, enable);
    SetEnabled(IDC_BUTTON_BROWSE, enable);
}

void COlvekKestroProToolDlg::OnBrowse() {
    TakeSavePathFromEdit();
    const std::optional<QString> folder =
        Prompts->BrowseForFolder(this, PathToQString(SaveDataPath));
    if (!folder || folder->isEmpty()) {
        return;
    }
    SaveDataPath = CutSettingsPath(PathFromQString(*folder));
    SetText(IDC_EDIT_SAVE_PATH, PathToQString(SaveDataPath));
}

void COlvekKestroProToolDlg::OnSessionEvents() {
    // The session rings only when its mailbox was empty, so at most one wake-up is queued.
    QCoreApplication::postEvent(this, new QEvent(WM_TARGET_REPORT));
}

void COlvekKestroProToolDlg::StartStressTimer() {
    if (StressTimerId == 0) {
        StressTimerId = startTimer(std::max(0, StressTestInterval));
    }
}

void COlvekKestroProToolDlg::KillStressTimer() {
    if (StressTimerId != 0) {
        killTimer(StressTimerId);
        StressTimerId = 0;
    }
}

void COlvekKestroProToolDlg::timerEvent(QTimerEvent* e) {
    if (e->timerId() == StressTimerId && StressTimerId != 0) {
        KillStressTimer();
        RunStressTimer();
        StartStressTimer();
    }
    QDialog::timerEvent(e);
}

void COlvekKestroProToolDlg::RunStressTimer() {
    Control.RunStressStep(ReadScalarFields(), MCUResetEnable != 0);
}
