// Start and Stop, Replay, Save Data and Browse, the reader thread's notifications, the stress
// test timer.

#include <QApplication>
#include <QCoreApplication>

#include "AppSettings.h"
#include "OlvekKestroProToolDlg.h"
#include "StressTest.h"

namespace {
std::wstring CutPath(const std::wstring& path) {
    return path.size() > kSettingsMaxPathChars ? path.substr(0, kSettingsMaxPathChars) : path;
}
}  // namespace

int COlvekKestroProToolDlg::StartAcquisition() {
    // The window's half first, so the reader never races the chart set-up.
    Report.Clear();
    ClearLearnedCurves();  // a learned room is shown until the next start
    SetUpCharts();
    RefreshTargetInfo();
    SensibilityReady = 0;
    ReportCounter = 0;
    MovingEnergyHistory.fill(0);
    MotionlessEnergyHistory.fill(0);

    AcquisitionOptions options;
    options.ReplayMode = ReplayMode != 0;
    options.EngineeringMode = EngineeringMode != 0;
    options.ReplayInterval = ReplayInterval;
    options.ReplayFile = LastReplayFile;
    options.SaveData = SaveData != 0;
    if (!options.ReplayMode && options.SaveData) {
        TakeSavePathFromEdit();
    }
    options.SaveDataPath = SaveDataPath;
    if (!options.ReplayMode) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    Engine->StartAcquisition(options);
    if (!options.ReplayMode) {
        QApplication::restoreOverrideCursor();
    }
    return 1;
}

void COlvekKestroProToolDlg::StopAcquisition() {
    if (Engine) {
        Engine->StopAcquisition();
    }
    SensibilityReady = 0;
    // The thread is joined: nothing can be posted any more, so what is queued is stale.
    QCoreApplication::removePostedEvents(this, WM_TARGET_REPORT);
    QCoreApplication::removePostedEvents(this, WM_REPLAY_END);
    SetLamp(false);
}

void COlvekKestroProToolDlg::OnStart() {
    EngineeringMode = IsChecked(IDC_CHECK_ENGINEERING) ? 1 : 0;
    ReplayMode = 0;
    if (Running != 0) {
        KillStressTimer();
        StopAcquisition();
        Running = 0;
        SetText(IDC_BUTTON_START, LoadString(IDS_START));
    } else {
        SaveSettings();
        Running = StartAcquisition();
        if (StressTest != 0) {
            StartStressTimer();
        }
        SetText(IDC_BUTTON_START, LoadString(IDS_STOP));
    }
    UpdateControls();
}

void COlvekKestroProToolDlg::OnReplay() {
    if (Running != 0) {
        StopAcquisition();
        Running = 0;
        ReplayMode = 0;
        SetText(IDC_BUTTON_REPLAY, LoadString(IDS_REPLAY));
        UpdateControls();
        return;
    }
    const std::optional<QString> chosen =
        Prompts->GetOpenFileName(this, QString::fromStdWString(LastReplayFile),
                                 WindowsFilterToQt(LoadString(IDS_REPLAY_FILTER)));
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    LastReplayFile = CutPath(chosen->toStdWString());
    SaveSettings();
    ReplayMode = 1;
    Running = StartAcquisition();
    SetText(IDC_BUTTON_REPLAY, LoadString(IDS_STOP));
    UpdateControls();
}

void COlvekKestroProToolDlg::OnReplayEndMessage() {
    // A stop drains this message, so it belongs to the replay that is running.
    if (Running == 0 || ReplayMode == 0) {
        return;
    }
    StopAcquisition();
    Running = 0;
    ReplayMode = 0;
    SetText(IDC_BUTTON_REPLAY, LoadString(IDS_REPLAY));
    UpdateControls();
}

void COlvekKestroProToolDlg::OnSaveData() {
    SaveData = IsChecked(IDC_CHECK_SAVE_DATA) ? 1 : 0;
    const bool enable = ReplayMode == 0 && SaveData != 0 && Connected != 0;
    SetEnabled(IDC_EDIT_SAVE_PATH, enable);
    SetEnabled(IDC_BUTTON_BROWSE, enable);
}

void COlvekKestroProToolDlg::OnBrowse() {
    TakeSavePathFromEdit();
    const std::optional<QString> folder =
        Prompts->BrowseForFolder(this, QString::fromStdWString(SaveDataPath));
    if (!folder || folder->isEmpty()) {
        return;
    }
    SaveDataPath = CutPath(folder->toStdWString());
    SetText(IDC_EDIT_SAVE_PATH, QString::fromStdWString(SaveDataPath));
}

void COlvekKestroProToolDlg::OnTargetReport() {
    FeedHistory();
    QCoreApplication::postEvent(this, new QEvent(WM_TARGET_REPORT));
}

void COlvekKestroProToolDlg::OnReplayEnd() {
    QCoreApplication::postEvent(this, new QEvent(WM_REPLAY_END));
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
    if (!Engine) {
        return;
    }
    CStressReaderAdapter<CAcquisitionEngine> reader(*Engine);
    StressTestContext context;
    context.Handle = Device;
    context.Connected = Connected;
    context.EngineeringMode = EngineeringMode;
    context.MCUResetEnable = MCUResetEnable;
    context.Fields = ReadScalarFields();
    context.Parameters = &Params;
    RunStressTestStep(context, reader);
}
