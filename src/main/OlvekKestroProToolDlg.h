// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include <string>
#include <vector>
#include "analysis/TriggerAnalysis.h"

#include <QDialog>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QString>

#include "config/RadarParameterCommands.h"
#include "config/StressTest.h"
#include "controller/WindowController.h"
#include "controls/BalloonWnd.h"
#include "controls/WndResizeTool.h"
#include "device/TargetReport.h"
#include "log/DiagnosticLog.h"
#include "main/ControlIds.h"
#include "main/HistoryWnd.h"
#include "main/LearnRoomDlg.h"
#include "main/ReplayBar.h"
#include "main/Resources.h"
#include "main/SensingSettingDlg.h"
#include "main/UserPrompts.h"
#include "platform/about/EULADlg.h"
#include "platform/common/BaseString.h"
#include "platform/device/RadarModule.h"
#include "session/AcquisitionSession.h"
#include "session/ParameterState.h"
#include "session/TargetPresenter.h"

class CASkinButton;
class CColorStatic;
class CDigitalEdit;
class CWaveWnd;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class XMLParser;

// What the start-up routine hands the main window.
struct MainWindowContext {
    XMLParser* Settings = nullptr;       // the document held for the whole run
    std::filesystem::path SettingsPath;  // appConfig.xml
    std::filesystem::path LogFolder;
    LogRetention LogKeep;                  // how much of the log folder is kept
    std::filesystem::path SaveDataFolder;  // default record folder
    IUserPrompts* Prompts = nullptr;       // null: Qt's own boxes
    // Ports listed before the system's (the simulated module of --demo).
    std::vector<std::string> PreferredPorts;
    // A port named on the command line: listed first, listed or not by the system (a link, say),
    // and selected at start.
    std::string StartPort;
};

// The charts' third curve: the learned empty room's highest energies, thin and yellow.
inline constexpr int kLearnedWave = 2;

// One entry of the port list.
struct ListedPort {
    std::string Name;
    std::string Description;
    std::string StableName;  // the /dev/serial/by-id/... link, when the port has one
    bool Simulated = false;  // a simulated module's: described in the window's language
    friend bool operator==(const ListedPort&, const ListedPort&) = default;
};
inline constexpr uint32_t kLearnedWaveColor = 0x00E0FF;
// A module that sends no report for this long while streaming shows no report.
inline constexpr int kNoDataAfterMs = 3000;

// The program's main window: the port and baud rate, connection, acquisition and
// replay, the parameter group, the presence lamp, the target text and the two charts. It owns the
// hidden sensitivity dialog and answers it as its listener.
class COlvekKestroProToolDlg : public QDialog,
                               public ISensingSettingDlgListener,
                               public ILearnRoomHost,
                               private IReplayBarListener {
    Q_OBJECT

public:
    explicit COlvekKestroProToolDlg(const MainWindowContext& context, QWidget* parent = nullptr);
    ~COlvekKestroProToolDlg() override;

    // The window's controls by template id (null for an unknown id).
    QWidget* GetDlgItem(int id) const;
    QString GetDlgItemText(int id) const;
    const DialogTemplate& Template() const { return Dialog; }
    QSize DialogBaseUnitsPx() const { return BaseUnits; }
    QMenu* WindowMenu() const { return SystemMenu; }
    // The edit menu of a field while it is open (null otherwise).
    QMenu* OpenEditMenu() const { return EditMenu; }
    // The status line's whole text (its label may show it shortened) and the label itself.
    QString StatusText() const { return StatusLine != nullptr ? StatusLine->toolTip() : QString(); }
    QLabel* StatusLineWidget() const { return StatusLine; }
    void RefreshStatusLine();
    // The keys of a button's shortcut (empty for one without).
    static QKeySequence ShortcutOf(int id);
    // The right-click menu of a chart or of History, once opened (tests).
    QMenu* ChartContextMenu() const { return ChartMenu.get(); }

    // State for observers (tests, benchmarks), all of it the controller's.
    const CWindowController& Controller() const { return Control; }
    bool IsConnected() const { return Control.IsConnected(); }
    bool IsRunning() const { return Control.IsRunning(); }
    bool IsReplayMode() const { return Control.IsReplay(); }
    bool IsSensibilityReady() const { return Control.IsSensibilityReady(); }
    uint64_t GetReportCounter() const { return Control.ReportCount(); }
    // The session's state (idle, live, replay, link lost, reconnecting).
    SessionState AcquisitionState() const { return Control.State(); }
    bool IsLampOn() const;
    // The lamp shows neither colour: no report stands.
    bool IsLampNeutral() const;
    const RadarParameterSet& Parameters() const { return Control.Parameters(); }
    // Whether the parameters shown were read from the module, and what is not written yet.
    const CParameterState& ParameterStatus() const { return ParamState; }
    // The balloon that refuses a value out of range (null before the first refusal).
    CBalloonWnd* RefusalBalloon() const { return Refusal.get(); }
    double GetDialogScale() const { return DialogScale; }
    // The module while its port is open (null otherwise).
    CRadarModule* DeviceModule() const {
        return Session->IsOpen() ? &Control.Session().Module() : nullptr;
    }
    bool IsStressTimerActive() const { return StressTimerId != 0; }
    std::filesystem::path RecordFilePath() const {
        return Session->IsAcquiring() ? Session->RecordPath() : std::filesystem::path();
    }
    // The replay bar and the replay it steers (tests set the player's clock while idle).
    CReplayBar* ReplayBar() const { return ReplayBarUi.get(); }
    CReplayPlayer* ReplayPlayer() const { return &Session->ReplaySource().Player(); }
    // Brings the replay bar and the recording line up to date (a timer does so while running).
    void RefreshReplayBar();
    CWaveWnd* MovingChart() const { return ChartMoving; }
    CWaveWnd* MotionlessChart() const { return ChartMotionless; }
    CASkinButton* Lamp() const { return IndicatorLight; }
    CSensingSettingDlg& SensitivityDialog() { return SensitivityDlg; }
    OLVEK_EULADLG_HANDLE AboutHandle() const { return AboutDlg; }

    // Handlers, also reachable through the buttons.
    void OnRefresh();
    // Selects the remembered port in the port list, else the first one.
    void SelectRememberedPort();
    void OnConnect();
    void OnStart();
    void OnReplay();
    void OnSaveData();
    void OnBrowse();
    void OnRead();
    void OnConfig();
    void OnReset();
    void OnSensitivities();
    void OnApply();
    void OnAbout();
    // Parameter profiles: the parameter JSON of kestro-cli. Loading fills the fields, the arrays
    // and the dialog; the module is written by Config or Confirm as ever.
    void OnSaveProfile();
    void OnLoadProfile();
    QMenu* ProfileButtonMenu() const { return ProfileMenu; }
    // History: the window with the strip chart of the last five minutes (shown, raised).
    void OnHistory();
    CHistoryWnd* HistoryWindow() const { return HistoryWnd.get(); }
    const CPresenceHistory& PresenceHistory() const { return Session->PresenceHistory(); }

    // The sensitivity dialog's owner side: the default pair of a gate (left as they are for a
    // gate at or beyond GateCount), and a confirmed list, one (moving, motionless) text pair per
    // row, which goes into the arrays, the threshold curves and then to the module.
    void GetDefaultSensitivity(int gate, int& moving, int& motionless) const override;
    void OnSensitivityConfirmed(intptr_t context) override;
    void OnSensitivityConfirmed(const std::vector<std::pair<QString, QString>>& rows);
    // "Sens....": the dialog refilled from the arrays and shown.
    void ShowSensitivities();

    // "Learn empty room…" of the sensitivity dialog, and the learning it runs.
    void OnLearnEmptyRoom(intptr_t context) override;
    QString LearningRefusal() const override;
    const CRoomLearner* BeginLearning() override;
    void EndLearning() override;
    void OnRoomLearned(const RoomLearning& learning, int margin) override;
    QString LearningInterruption() const override;
    CLearnRoomDlg* LearnDialog() const { return LearnDlg.get(); }
    // The learned highest energies drawn on the charts (empty when none), moving and motionless.
    std::vector<int16_t> LearnedCurve(bool moving) const;

    void UpdateControls();
    void SetUpCharts();
    void RefreshTargetInfo();
    void LoadSettings();
    bool SaveSettings();

    // On the reader thread, when the session has events: a wake-up posted to the window.
    void OnSessionEvents();

signals:
    // After the target text of 1176 changed (benchmarks measure the delay to this).
    void TargetInfoChanged();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

    // The language switch in the window menu; the choice is saved at once.
    void AddLanguageMenu(QMenu& menu);
    bool ChooseLanguage(eUI_LANGUAGE language, const char* setting);
    // The status line.
    void CreateStatusLine();
    void NoteOutcome(const QString& text);
    QString StatusLineText();
    void PlaceStatusLine();
    // Shortcuts and the Tab order.
    void InstallShortcuts();
    void OrderTabs();
    // Chart and History right-click menus: picture and values to keep.
    void InstallChartMenus();
    void InstallHistoryMenu();
    void AddPictureEntries(QMenu& menu, QWidget* source, const wchar_t* suffix);
    void OpenChartMenu(std::unique_ptr<QMenu> menu, const QPoint& global);
    void SavePicture(const QImage& image, const wchar_t* suffix);
    void SaveValues(const std::string& csv, const wchar_t* suffix);
    std::optional<std::filesystem::path> AskExportPath(const wchar_t* suffix,
                                                       const wchar_t* extension, int filterId);
    void ShowExportFailure(const std::filesystem::path& path);
    bool eventFilter(QObject* watched, QEvent* e) override;

public slots:
    // Enter and Escape do nothing: the window closes only by its close box or the window menu.
    void accept() override {}
    void reject() override {}

private:
    void CreateControls();
    void CreateReplayBar();
    // IReplayBarListener: the bar's steering goes to the replay that runs.
    void OnReplayPause(bool paused) override;
    void OnReplaySeek(bool timed, int64_t value) override;
    void OnReplaySpeed(double speed) override;
    CReplayPlayer* SteeredReplay() const;
    void OnInitDialog();
    void OnDestroy();
    // False when the operator chose not to stream after the recording could not start.
    bool StartAcquisition(bool replay);
    // Save Data as the box shows it and the acquisition uses it.
    void SetSaveData(bool on);
    void StopAcquisition();
    void OnSessionEventsMessage();
    void OnReportSnapshot();
    void OnLinkLost();
    // Why the link went away, in the window's language.
    QString LossWords(const RadarLinkLoss& loss) const;
    // "Waiting for the module on PORT…", the port shortened to fit the target box.
    QString WaitingLine(const QString& port) const;
    void OnLinkBack();
    void OnRecordWriteFailed(const SessionEvent& e);
    void OnReplayEndMessage();
    void ShowGateEnergies(const GateEnergies& energies);
    void ShowLinkState(const TargetDisplay& display);
    void WatchPorts();
    std::vector<ListedPort> PortList() const;
    void RunStressTimer();
    void KillStressTimer();
    void StartStressTimer();
    void SetUpChart(CWaveWnd* chart, const std::vector<int16_t>& threshold,
                    const std::vector<int16_t>& learned, int titleId, int axisFont);
    static void AddLearnedWave(CWaveWnd* chart, const std::vector<int16_t>& learned, int count);
    void UpdateThresholdCurves(bool resizeToGateCount);
    void PublishThresholds();
    void SetLamp(bool on);
    void SetLampNoData();
    void SetEditLimits();
    void ShowMessage(int textId, int captionId, eMESSAGE_ICON icon, bool topmost,
                     const QString& detail = QString());
    QString ConnectFailureDetail(const QString& port) const;
    RadarScalarFields ReadScalarFields() const;
    void WriteScalarFields(const RadarScalarFields& fields);
    void TakeSavePathFromEdit();
    // Writes fields and the set; the box says what reached the module when it fails. True when
    // every step was accepted.
    bool ConfigRoutine(const RadarScalarFields& fields);
    // The three fields as values the module can hold, or a balloon under the first that is not.
    std::optional<RadarScalarFields> CheckedScalarFields();
    void ShowRefusal(QWidget* field, radar_protocol::ParamRange range);
    // Reads the module's parameters into the fields, the list and the curves; box says whether
    // to show the success box. A failure is always told, with its reason.
    bool ReadParameters(bool box);
    QString WriteFailureWords(const RadarWriteResult& result) const;
    // The parameter note, the fields', the list's and the curves' look from ParamState.
    void ShowParameterState();
    void WatchParameterFields();
    int EditInt(int id) const;
    void SetEditInt(int id, int value);
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    void SetText(int id, const QString& text);
    void SetEnabled(int id, bool enabled);

    MainWindowContext Context;
    // Connection, acquisition, the link, the report on show and the parameter set: the window
    // renders the controller's state and keeps no copy of its own.
    CWindowController Control;
    CAcquisitionSession* const Session;
    RadarParameterSet& Params;
    CQtUserPrompts DefaultPrompts;
    IUserPrompts* Prompts = nullptr;
    DialogTemplate Dialog;
    QSize BaseUnits;
    std::map<int, QWidget*> Items;
    QMenu* SystemMenu = nullptr;
    QMenu* EditMenu = nullptr;
    std::unique_ptr<QMenu> ChartMenu;
    QLabel* StatusLine = nullptr;
    QTimer* StatusTimer = nullptr;
    QString LastOutcome;      // time and text of the last command's box
    QString ReplayEndedName;  // the file of a replay that ended by itself, until the next start
    double ReportsPerSecond = 0.0;
    uint64_t RateSince = 0;  // MS_GetTime of the last rate sample
    uint64_t RateFrom = 0;   // the report count then
    QMenu* ProfileMenu = nullptr;
    std::filesystem::path LastProfileFile;
    CWndResizeTool ResizeTool;
    OLVEK_EULADLG_HANDLE AboutDlg = nullptr;
    CSensingSettingDlg SensitivityDlg;
    bool Initialised = false;
    bool Destroyed = false;
    double DialogScale = 1.0;

    CWaveWnd* ChartMoving = nullptr;
    CWaveWnd* ChartMotionless = nullptr;
    CASkinButton* IndicatorLight = nullptr;
    CColorStatic* TargetInfo = nullptr;
    CDigitalEdit* GateEdits[2] = {nullptr, nullptr};  // 1154, 1155

    int StressTest = 0;
    int MCUResetEnable = 0;
    int SaveData = 0;
    int StressTestInterval = 5000;
    int ReplayInterval = 100;
    std::filesystem::path LastReplayFile;
    // The port last connected, by its stable name where it has one; selected again when listed.
    std::wstring RememberedPort;
    std::filesystem::path SaveDataPath;
    CDiagnosticLog Log;
    CParameterState ParamState;
    std::unique_ptr<CBalloonWnd> Refusal;
    int StressTimerId = 0;
    std::unique_ptr<CReplayBar> ReplayBarUi;
    QTimer* BarTimer = nullptr;

    uint64_t GatesSeen = 0;
    GateEnergies GateScratch;
    uint64_t LastMergedNotice = 0;
    // The port list as last enumerated, to see ports come and go.
    std::vector<ListedPort> ListedPorts;
    QTimer* PortWatch = nullptr;

    // Threshold curves of the sensitivities, redrawn when a report changes the gate count.
    std::vector<int16_t> MovingThreshold;
    std::vector<int16_t> MotionlessThreshold;
    std::vector<int16_t> EnergyScratch;
    // The learned highest energies, a third curve on each chart until the next Start.
    std::vector<int16_t> LearnedMoving;
    std::vector<int16_t> LearnedMotionless;

    // Room learning: the session feeds its learner while the dialog's learning runs.
    std::unique_ptr<CLearnRoomDlg> LearnDlg;
    bool LearningStartedStream = false;
    void ClearLearnedCurves();

    // The History window over the session's presence history.
    std::unique_ptr<CHistoryWnd> HistoryWnd;
    // The report of what History holds, as the path's extension says (HTML, PNG or SVG).
    void SaveHistoryReport();
    std::optional<TriggerThresholds> KnownThresholds() const;
    void CreateHistoryWindow();
    void LoadHistorySettings();
    // True when an attribute changed.
    bool StoreHistorySettings();
};
