#include "OlvekKestroProToolDlg.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimerEvent>

#include "ASkinButton.h"
#include "AppSettings.h"
#include "ColorStatic.h"
#include "DigitalEdit.h"
#include "FileUtil.h"
#include "WaveWnd.h"

namespace {

QString Caption(const wchar_t* text) {
    return QString::fromWCharArray(text);
}

std::wstring CutPath(const std::wstring& path) {
    return path.size() > kSettingsMaxPathChars ? path.substr(0, kSettingsMaxPathChars) : path;
}

}  // namespace

COlvekKestroProToolDlg::COlvekKestroProToolDlg(const MainWindowContext& context, QWidget* parent)
    : QDialog(parent), Context(context) {
    Prompts = Context.Prompts != nullptr ? Context.Prompts : &DefaultPrompts;
    // The object name stands in for the window class name; X11 reports it as the class.
    setObjectName(QStringLiteral("Olvek_KestroProTool"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    CreateControls();
    OnInitDialog();
}

COlvekKestroProToolDlg::~COlvekKestroProToolDlg() {
    OnDestroy();
}

void COlvekKestroProToolDlg::CreateControls() {
    QString error;
    if (!LoadDialogTemplate(IDD_MAIN_DIALOG, GetResourceLanguage(), Dialog, &error) &&
        !LoadDialogTemplate(IDD_MAIN_DIALOG, UI_LANGUAGE_ENGLISH, Dialog, &error)) {
        qWarning("main dialog template: %s", qPrintable(error));
    }
    QFont font(Dialog.FontFace.isEmpty() ? QStringLiteral("黑体") : Dialog.FontFace);
    font.setPointSize(Dialog.FontPoints > 0 ? Dialog.FontPoints : 9);
    setFont(font);
    BaseUnits = DialogBaseUnits(font);
    setWindowTitle(Dialog.Caption);

    int unnamed = 0;
    for (const DialogControlTemplate& c : Dialog.Controls) {
        QWidget* w = nullptr;
        if (c.Kind == QLatin1String("label")) {
            auto* label = new QLabel(c.Text, this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = label;
        } else if (c.Kind == QLatin1String("button")) {
            auto* button = new QPushButton(c.Text, this);
            // Enter must never press a button by itself.
            button->setAutoDefault(false);
            button->setDefault(false);
            w = button;
        } else if (c.Kind == QLatin1String("combo")) {
            w = new QComboBox(this);
        } else if (c.Kind == QLatin1String("edit")) {
            QLineEdit* edit = nullptr;
            if (c.Id == IDC_EDIT_MOVING_MAX_GATE || c.Id == IDC_EDIT_MOTIONLESS_MAX_GATE) {
                auto* gate = new CDigitalEdit(this);
                gate->setText(c.Text);
                GateEdits[c.Id == IDC_EDIT_MOVING_MAX_GATE ? 0 : 1] = gate;
                edit = gate;
            } else {
                edit = new QLineEdit(c.Text, this);
            }
            edit->setReadOnly(c.HasFlag("readonly"));
            w = edit;
        } else if (c.Kind == QLatin1String("check")) {
            w = new QCheckBox(c.Text, this);
        } else if (c.Kind == QLatin1String("group")) {
            w = new QGroupBox(c.Text, this);
        } else if (c.Kind == QLatin1String("lamp")) {
            // A check box in the template: the skin button keeps its own check state.
            IndicatorLight = new CASkinButton(this, CASkinButton::KIND_CHECKBOX);
            w = IndicatorLight;
        } else if (c.Id == IDC_WAVE_MOVING || c.Id == IDC_WAVE_MOTIONLESS) {
            auto* chart = new CWaveWnd(this);
            (c.Id == IDC_WAVE_MOVING ? ChartMoving : ChartMotionless) = chart;
            w = chart;
        } else if (c.Id == IDC_STATIC_TARGET_INFO) {
            // Paints its own dark box; the template text is a placeholder.
            TargetInfo = new CColorStatic(this);
            w = TargetInfo;
        } else {
            auto* label = new QLabel(this);
            if (c.HasFlag("border")) {
                label->setFrameShape(QFrame::Box);
            }
            label->setAlignment(c.HasFlag("center") ? Qt::AlignCenter
                                                    : Qt::AlignLeft | Qt::AlignVCenter);
            w = label;
        }
        QRect rect = DialogUnitsToPixels(c.Units, BaseUnits);
        if (c.Kind == QLatin1String("combo")) {
            // The template height includes the dropped list; the closed box is one line high.
            rect.setHeight(DialogUnitsToPixels(QRect(0, 0, 0, 13), BaseUnits).height());
        }
        w->setGeometry(rect);
        if (c.HasFlag("disabled")) {
            w->setEnabled(false);
        }
        if (c.Id >= 0) {
            w->setObjectName(QStringLiteral("IDC_%1").arg(c.Id));
            Items[c.Id] = w;
        } else {
            w->setObjectName(QStringLiteral("IDC_STATIC_%1").arg(unnamed++));
        }
    }
    // Every id the handlers use exists even with a damaged template.
    static constexpr int kRequired[] = {IDC_EDIT_MOVING_MAX_GATE,
                                        IDC_EDIT_MOTIONLESS_MAX_GATE,
                                        IDC_EDIT_NO_ONE_DELAY,
                                        IDC_BUTTON_READ,
                                        IDC_BUTTON_CONFIG,
                                        IDC_BUTTON_RESET,
                                        IDC_BUTTON_SENSITIVITY,
                                        IDC_EDIT_CURRENT_MOVING,
                                        IDC_EDIT_CURRENT_MOTIONLESS,
                                        IDC_BUTTON_APPLY,
                                        IDC_COMBO_PORT,
                                        IDC_BUTTON_REFRESH,
                                        IDC_BUTTON_CONNECT,
                                        IDC_EDIT_BAUD_RATE,
                                        IDC_CHECK_ENGINEERING,
                                        IDC_BUTTON_START,
                                        IDC_BUTTON_REPLAY,
                                        IDC_CHECK_SAVE_DATA,
                                        IDC_EDIT_SAVE_PATH,
                                        IDC_BUTTON_BROWSE};
    for (int id : kRequired) {
        if (Items.count(id) == 0) {
            qWarning("main dialog template lacks control %d", id);
            QWidget* w = nullptr;
            if (id == IDC_COMBO_PORT) {
                w = new QComboBox(this);
            } else if (id == IDC_CHECK_ENGINEERING || id == IDC_CHECK_SAVE_DATA) {
                w = new QCheckBox(this);
            } else if (id >= IDC_BUTTON_READ && id <= IDC_BUTTON_SENSITIVITY) {
                w = new QPushButton(this);
            } else if (id == IDC_BUTTON_APPLY || id == IDC_BUTTON_REFRESH ||
                       id == IDC_BUTTON_CONNECT || id == IDC_BUTTON_START ||
                       id == IDC_BUTTON_REPLAY || id == IDC_BUTTON_BROWSE) {
                w = new QPushButton(this);
            } else if (id == IDC_EDIT_MOVING_MAX_GATE || id == IDC_EDIT_MOTIONLESS_MAX_GATE) {
                auto* gate = new CDigitalEdit(this);
                GateEdits[id == IDC_EDIT_MOVING_MAX_GATE ? 0 : 1] = gate;
                w = gate;
            } else {
                w = new QLineEdit(this);
            }
            w->hide();
            Items[id] = w;
        }
    }
    if (ChartMoving == nullptr) {
        ChartMoving = new CWaveWnd(this);
        ChartMoving->hide();
    }
    if (ChartMotionless == nullptr) {
        ChartMotionless = new CWaveWnd(this);
        ChartMotionless->hide();
    }
    if (IndicatorLight == nullptr) {
        IndicatorLight = new CASkinButton(this, CASkinButton::KIND_CHECKBOX);
        IndicatorLight->setEnabled(false);
        IndicatorLight->hide();
    }
    if (TargetInfo == nullptr) {
        TargetInfo = new CColorStatic(this);
        TargetInfo->hide();
    }
    Items[IDC_WAVE_MOVING] = ChartMoving;
    Items[IDC_WAVE_MOTIONLESS] = ChartMotionless;
    Items[IDC_INDICATOR_LIGHT] = IndicatorLight;
    Items[IDC_STATIC_TARGET_INFO] = TargetInfo;

    resize(DialogUnitsToPixels(QRect(QPoint(0, 0), Dialog.Units), BaseUnits).size());

    auto onClick = [this](int id, void (COlvekKestroProToolDlg::*handler)()) {
        if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
            connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
        }
    };
    onClick(IDC_BUTTON_REFRESH, &COlvekKestroProToolDlg::OnRefresh);
    onClick(IDC_BUTTON_CONNECT, &COlvekKestroProToolDlg::OnConnect);
    onClick(IDC_BUTTON_START, &COlvekKestroProToolDlg::OnStart);
    onClick(IDC_BUTTON_REPLAY, &COlvekKestroProToolDlg::OnReplay);
    onClick(IDC_BUTTON_READ, &COlvekKestroProToolDlg::OnRead);
    onClick(IDC_BUTTON_CONFIG, &COlvekKestroProToolDlg::OnConfig);
    onClick(IDC_BUTTON_RESET, &COlvekKestroProToolDlg::OnReset);
    onClick(IDC_BUTTON_SENSITIVITY, &COlvekKestroProToolDlg::OnSensitivities);
    onClick(IDC_BUTTON_APPLY, &COlvekKestroProToolDlg::OnApply);
    onClick(IDC_CHECK_SAVE_DATA, &COlvekKestroProToolDlg::OnSaveData);
    onClick(IDC_BUTTON_BROWSE, &COlvekKestroProToolDlg::OnBrowse);
}

void COlvekKestroProToolDlg::OnInitDialog() {
    // Window menu with the About item after a separator (the title bar's own menu belongs to the
    // window manager, so this one opens from the window's context menu and Alt+Space).
    SystemMenu = new QMenu(this);
    SystemMenu->addAction(tr("Minimize"), this, [this] { showMinimized(); });
    SystemMenu->addAction(tr("Maximize"), this,
                          [this] { isMaximized() ? showNormal() : showMaximized(); });
    SystemMenu->addAction(tr("Close"), this, [this] { close(); });
    const QString about = LoadString(IDS_ABOUTBOX);
    if (!about.isEmpty()) {
        SystemMenu->addSeparator();
        QAction* item = SystemMenu->addAction(about, this, [this] { OnAbout(); });
        item->setData(IDM_ABOUTBOX);
    }
    auto* menuKey = new QAction(this);
    menuKey->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    connect(menuKey, &QAction::triggered, this,
            [this] { SystemMenu->popup(mapToGlobal(QPoint(0, 0))); });
    addAction(menuKey);

    setWindowIcon(QIcon(QPixmap::fromImage(LoadPngImage(IDR_MAINFRAME))));

    AboutDlg = Olvek_EULADlg_Create(this, L"KestroProTool", nullptr);

    std::wstring programFile;
    GetProgramFileW(programFile);
    wchar_t version[260] = {};
    GetFileVersionW(programFile.c_str(), version, 260);
    setWindowTitle(QStringLiteral("%1 v%2").arg(windowTitle(), Caption(version)));

    SaveDataPath = CutPath(Context.SaveDataFolder);
    std::wstring replay;
    CombinePathNameW(replay, SaveDataPath.c_str(), L"ABDData.dat");
    LastReplayFile = CutPath(replay);

    Log.Open(Context.LogFolder);

    SensitivityDlg.Create(this);
    SensitivityDlg.SetListener(this, 0);
    SensitivityDlg.hide();

    // The maximum follows the gate count once the settings are loaded.
    for (CDigitalEdit* edit : GateEdits) {
        edit->SetValueType(DIGITAL_TYPE_UINT32);
        edit->SetMinValue(DigitalValue::FromUInt32(0), 1e-16);
    }

    OnRefresh();
    LoadSettings();
    SetEnabled(IDC_BUTTON_START, false);

    LoadIndicatorSkin(IndicatorLight, static_cast<int>(12 * DialogScale));
    TargetInfo->SetSkin(nullptr, static_cast<int>(9 * DialogScale));

    SetUpCharts();
    UpdateControls();
    RefreshTargetInfo();

    ResizeTool.Attach(this);

    Device = Olvek_Interface_RadarDevice_Serial_Create();
    Engine = std::make_unique<CAcquisitionEngine>(Device, Report, this, this);

    // Centred on the screen, as the template asks.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    for (const DialogControlTemplate& c : Dialog.Controls) {
        QWidget* w = c.Id >= 0 ? GetDlgItem(c.Id) : nullptr;
        if (w != nullptr && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
            w->setFocus();
            break;
        }
    }
    Initialised = true;
}

void COlvekKestroProToolDlg::OnDestroy() {
    if (Destroyed || !Initialised) {
        return;
    }
    Destroyed = true;
    if (AboutDlg != nullptr) {
        Olvek_EULADlg_Destroy(AboutDlg);
        AboutDlg = nullptr;
    }
    SensitivityDlg.hide();
    SaveSettings();
    KillStressTimer();
    StopAcquisition();
    Running = 0;
    ReplayMode = 0;
    // The engine refers to the handle; it goes first.
    Engine.reset();
    Olvek_Interface_RadarDevice_Serial_Close(Device);
    Olvek_Interface_RadarDevice_Serial_Destroy(Device);
    Device = nullptr;
    Connected = 0;
    Log.Close();
}

QWidget* COlvekKestroProToolDlg::GetDlgItem(int id) const {
    const auto it = Items.find(id);
    return it == Items.end() ? nullptr : it->second;
}

QString COlvekKestroProToolDlg::GetDlgItemText(int id) const {
    QWidget* w = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        return edit->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        return combo->currentText();
    }
    return QString();
}

bool COlvekKestroProToolDlg::IsLampOn() const {
    return IndicatorLight->GetCheck();
}

int COlvekKestroProToolDlg::EditInt(int id) const {
    return EditTextToInt32(GetDlgItemText(id).toStdWString());
}

void COlvekKestroProToolDlg::SetEditInt(int id, int value) {
    SetText(id, QString::number(value));
}

bool COlvekKestroProToolDlg::IsChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    return b != nullptr && b->isChecked();
}

void COlvekKestroProToolDlg::SetChecked(int id, bool checked) {
    if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
        b->setChecked(checked);
    }
}

void COlvekKestroProToolDlg::SetText(int id, const QString& text) {
    QWidget* w = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    }
}

void COlvekKestroProToolDlg::SetEnabled(int id, bool enabled) {
    if (QWidget* w = GetDlgItem(id)) {
        w->setEnabled(enabled);
    }
}

void COlvekKestroProToolDlg::UpdateControls() {
    const bool c = Connected != 0;
    const bool r = Running != 0;
    const bool p = ReplayMode != 0;
    const bool s = SaveData != 0;
    SetEnabled(IDC_BUTTON_CONNECT, !r);
    SetEnabled(IDC_BUTTON_START, c && !p);
    SetText(IDC_BUTTON_START, LoadString(r && !p ? IDS_STOP : IDS_START));
    SetEnabled(IDC_BUTTON_REPLAY, p || !r);
    SetText(IDC_BUTTON_REPLAY, LoadString(r && p ? IDS_STOP : IDS_REPLAY));
    SetEnabled(IDC_CHECK_ENGINEERING, !r);
    for (int id : {IDC_EDIT_MOVING_MAX_GATE, IDC_EDIT_MOTIONLESS_MAX_GATE, IDC_EDIT_NO_ONE_DELAY,
                   IDC_BUTTON_READ, IDC_BUTTON_CONFIG, IDC_BUTTON_RESET, IDC_BUTTON_SENSITIVITY}) {
        SetEnabled(id, c && !r);
    }
    SetEnabled(IDC_BUTTON_APPLY, c && r);
    SetEnabled(IDC_CHECK_SAVE_DATA, c && !p);
    SetEnabled(IDC_EDIT_SAVE_PATH, c && s && !p);
    SetEnabled(IDC_BUTTON_BROWSE, c && s && !p);
}

bool COlvekKestroProToolDlg::event(QEvent* e) {
    if (e->type() == WM_TARGET_REPORT) {
        OnTargetReportMessage();
        return true;
    }
    if (e->type() == WM_REPLAY_END) {
        OnReplayEndMessage();
        return true;
    }
    return QDialog::event(e);
}

void COlvekKestroProToolDlg::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            e->accept();  // OK and Cancel do nothing
            return;
        default:
            QDialog::keyPressEvent(e);
    }
}

void COlvekKestroProToolDlg::closeEvent(QCloseEvent* e) {
    QDialog::done(QDialog::Rejected);
    OnDestroy();
    e->accept();
}

void COlvekKestroProToolDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (!Initialised || Destroyed || isMinimized() || !isVisible()) {
        return;
    }
    double sx = 1.0;
    double sy = 1.0;
    if (ResizeTool.Resize(e->size().width(), e->size().height(), &sx, &sy)) {
        DialogScale = std::min(sx, sy);
        SetUpCharts();
    }
}

void COlvekKestroProToolDlg::contextMenuEvent(QContextMenuEvent* e) {
    // Only the window's own background opens the window menu; controls keep theirs.
    if (childAt(e->pos()) == nullptr) {
        SystemMenu->popup(e->globalPos());
        e->accept();
        return;
    }
    QDialog::contextMenuEvent(e);
}

void COlvekKestroProToolDlg::OnAbout() {
    Olvek_EULADlg_Show(AboutDlg, EULADLG_SW_SHOW);
}

void COlvekKestroProToolDlg::ShowMessage(int textId, int captionId, eMESSAGE_ICON icon,
                                         bool topmost, const QString& detail) {
    QString text = LoadString(textId);
    if (!detail.isEmpty()) {
        text += QLatin1Char('\n') + detail;
    }
    Prompts->MessageBox(this, text, LoadString(captionId), icon, topmost);
}

void COlvekKestroProToolDlg::TakeSavePathFromEdit() {
    SaveDataPath = CutPath(GetDlgItemText(IDC_EDIT_SAVE_PATH).toStdWString());
}

void COlvekKestroProToolDlg::LoadSettings() {
    AppSettings s = DefaultAppSettings(SaveDataPath);
    s.LastReplayFile = LastReplayFile;
    if (Context.Settings != nullptr) {
        ::LoadSettings(*Context.Settings, s);
    }
    SetEditInt(IDC_EDIT_BAUD_RATE, s.BaudRate);
    SetChecked(IDC_CHECK_ENGINEERING, s.DebugMode != 0);
    StressTest = s.StressTest;
    StressTestInterval = s.StressTestInterval;
    MCUResetEnable = s.MCUResetEnable;
    ReplayInterval = s.ReplayInterval;
    LastReplayFile = CutPath(s.LastReplayFile);
    SaveData = s.SaveData;
    SetChecked(IDC_CHECK_SAVE_DATA, SaveData != 0);
    OnSaveData();
    SaveDataPath = CutPath(s.SaveDataPath);
    SetText(IDC_EDIT_SAVE_PATH, QString::fromStdWString(SaveDataPath));
    SetEditInt(IDC_EDIT_MOVING_MAX_GATE, s.FarthestMovingGate);
    SetEditInt(IDC_EDIT_MOTIONLESS_MAX_GATE, s.FarthestMotionlessGate);
    SetEditInt(IDC_EDIT_NO_ONE_DELAY, s.NoOneDelay);
    Params.GateCount = std::clamp(s.GateCount, 1, RadarMaxGateCount);
    Params.MovingSensitivity = s.MovingSensitivity;
    Params.MotionlessSensitivity = s.MotionlessSensitivity;
    // The arrays always hold at least GateCount entries.
    const size_t n = static_cast<size_t>(Params.GateCount);
    if (Params.MovingSensitivity.size() < n) {
        Params.MovingSensitivity.resize(n, DefaultMovingSensitivity[0]);
    }
    if (Params.MotionlessSensitivity.size() < n) {
        Params.MotionlessSensitivity.resize(n, DefaultMotionlessSensitivity[0]);
    }
    PublishThresholds();
    SetEditLimits();
}

bool COlvekKestroProToolDlg::SaveSettings() {
    if (Context.Settings == nullptr) {
        return false;
    }
    AppSettings s = DefaultAppSettings(SaveDataPath);
    s.BaudRate = EditInt(IDC_EDIT_BAUD_RATE);
    s.DebugMode = IsChecked(IDC_CHECK_ENGINEERING) ? 1 : 0;
    s.LastReplayFile = LastReplayFile;
    s.SaveData = SaveData;
    TakeSavePathFromEdit();
    s.SaveDataPath = SaveDataPath;
    s.FarthestMovingGate = EditInt(IDC_EDIT_MOVING_MAX_GATE);
    s.FarthestMotionlessGate = EditInt(IDC_EDIT_MOTIONLESS_MAX_GATE);
    s.NoOneDelay = EditInt(IDC_EDIT_NO_ONE_DELAY);
    s.GateCount = Params.GateCount;
    s.MovingSensitivity = Params.MovingSensitivity;
    s.MotionlessSensitivity = Params.MotionlessSensitivity;
    return ::SaveSettings(s, *Context.Settings, Context.SettingsPath);
}

void COlvekKestroProToolDlg::SetEditLimits() {
    const auto farthest = static_cast<uint32_t>(std::max(Params.GateCount - 1, 0));
    for (CDigitalEdit* edit : GateEdits) {
        edit->ClearMaxValues();
        edit->SetMaxValue(DigitalValue::FromUInt32(farthest), 1e-16);
    }
}

RadarScalarFields COlvekKestroProToolDlg::ReadScalarFields() const {
    return RadarScalarFields{EditInt(IDC_EDIT_MOVING_MAX_GATE),
                             EditInt(IDC_EDIT_MOTIONLESS_MAX_GATE), EditInt(IDC_EDIT_NO_ONE_DELAY)};
}

void COlvekKestroProToolDlg::WriteScalarFields(const RadarScalarFields& fields) {
    SetEditInt(IDC_EDIT_MOVING_MAX_GATE, fields.FarthestMovingGate);
    SetEditInt(IDC_EDIT_MOTIONLESS_MAX_GATE, fields.FarthestMotionlessGate);
    SetEditInt(IDC_EDIT_NO_ONE_DELAY, fields.NoOneDelay);
}
