// SPDX-License-Identifier: MIT
#include "main/OlvekKestroProToolDlg.h"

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
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QTimerEvent>

#include "controls/ASkinButton.h"
#include "controls/ColorStatic.h"
#include "controls/ControlSupport.h"
#include "controls/DigitalEdit.h"
#include "controls/PortComboBox.h"
#include "main/DialogBuilder.h"
#include "main/PathText.h"
#include "platform/common/FileUtil.h"
#include "settings/AppSettings.h"
#include "wave/WaveWnd.h"

namespace {

// How often the port list is compared with the system's.
constexpr int kPortWatchMs = 1000;

}  // namespace

// Session and Params point into Control, so Control has to stay declared before them in the class:
// members are initialised in the order of declaration. Writing to Params therefore changes the
// controller's own parameter set.
COlvekKestroProToolDlg::COlvekKestroProToolDlg(const MainWindowContext& context, QWidget* parent)
    : QDialog(parent),
      Context(context),
      Control([this] { OnSessionEvents(); }),
      Session(&Control.Session()),
      Params(Control.Parameters()) {
    // Prompts given by the context are not owned here and must outlive the window; DefaultPrompts
    // is a member and lives as long as it does.
    Prompts = Context.Prompts != nullptr ? Context.Prompts : &DefaultPrompts;
    // The object name stands in for the window class name; X11 reports it as the class.
    setObjectName(QStringLiteral("Olvek_KestroProTool"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    // The numeric fields' balloons, here and in the sensitivity list, speak the window's language.
    DigitalEditTexts edits;
    edits.InputError = LoadString(IDS_EDIT_INPUT_ERROR);
    edits.DataInvalid = LoadString(IDS_EDIT_DATA_INVALID);
    edits.InvalidCharacter = LoadString(IDS_EDIT_INVALID_CHARACTER);
    edits.MustAtLeast = LoadString(IDS_EDIT_MUST_AT_LEAST);
    edits.MustAtMost = LoadString(IDS_EDIT_MUST_AT_MOST);
    edits.SuggestAtLeast = LoadString(IDS_EDIT_SUGGEST_AT_LEAST);
    edits.SuggestAtMost = LoadString(IDS_EDIT_SUGGEST_AT_MOST);
    CDigitalEdit::SetTexts(edits);
    // The controls come first because OnInitDialog uses the lamp, the target box and the gate
    // fields without testing them for null.
    CreateControls();
    WatchParameterFields();
    OnInitDialog();
    ShowParameterState();
}

// After a normal close the work is already done and the Destroyed flag turns this call into a
// no-op; it matters for a window destroyed without having been closed.
COlvekKestroProToolDlg::~COlvekKestroProToolDlg() {
    OnDestroy();
}

// Factories are registered by control kind or by id, then Build creates the widgets from the
// dialog template and returns them by id. The click handlers can be connected only after that,
// since they find their buttons through Items.
void COlvekKestroProToolDlg::CreateControls() {
    CDialogBuilder builder(IDD_MAIN_DIALOG, this);
    builder.OnKind(QStringLiteral("label"), [](const DialogControlTemplate& c, QWidget* parent) {
        auto* label = new QLabel(c.Text, parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    });
    builder.OnKind(QStringLiteral("button"), [](const DialogControlTemplate& c, QWidget* parent) {
        auto* button = new QPushButton(c.Text, parent);
        // Enter must never press a button by itself, only the one that has the focus.
        button->setAutoDefault(false);
        button->setDefault(false);
        PressOnEnter(button);
        return button;
    });
    builder.OnKind(QStringLiteral("combo"), [](const DialogControlTemplate&, QWidget* parent) {
        return new CPortComboBox(parent);
    });
    builder.OnKind(QStringLiteral("edit"), [this](const DialogControlTemplate& c, QWidget* parent) {
        QLineEdit* edit = nullptr;
        if (c.Id == IDC_EDIT_MOVING_MAX_GATE || c.Id == IDC_EDIT_MOTIONLESS_MAX_GATE) {
            auto* gate = new CDigitalEdit(parent);
            gate->setText(c.Text);
            // Index 0 is the moving gate and index 1 the motionless one. The typed pointers are
            // kept because the limits are set through CDigitalEdit and not through the QLineEdit
            // that the factory returns.
            GateEdits[c.Id == IDC_EDIT_MOVING_MAX_GATE ? 0 : 1] = gate;
            edit = gate;
        } else {
            edit = new QLineEdit(c.Text, parent);
        }
        if (c.HasFlag("readonly")) {
            edit->setReadOnly(true);
            // On the window's own ground, as read-only fields are drawn, so it does not invite
            // typing; its text can still be selected and copied.
            QPalette look = edit->palette();
            look.setColor(QPalette::Base, look.color(QPalette::Window));
            edit->setPalette(look);
        }
        return edit;
    });
    builder.OnKind(QStringLiteral("slider"), [](const DialogControlTemplate&, QWidget* parent) {
        return new QSlider(Qt::Horizontal, parent);
    });
    builder.OnKind(QStringLiteral("check"), [](const DialogControlTemplate& c, QWidget* parent) {
        return new QCheckBox(c.Text, parent);
    });
    builder.OnKind(QStringLiteral("group"), [](const DialogControlTemplate& c, QWidget* parent) {
        return new QGroupBox(c.Text, parent);
    });
    builder.OnKind(QStringLiteral("lamp"), [this](const DialogControlTemplate&, QWidget* parent) {
        // A check box in the template: the skin button keeps its own check state.
        IndicatorLight = new CASkinButton(parent, CASkinButton::KIND_CHECKBOX);
        return IndicatorLight;
    });
    // One factory serves both charts and picks the member to fill by the control's id, so any
    // other id given to it would overwrite ChartMotionless.
    const auto chart = [this](const DialogControlTemplate& c, QWidget* parent) {
        auto* wave = new CWaveWnd(parent);
        (c.Id == IDC_WAVE_MOVING ? ChartMoving : ChartMotionless) = wave;
        return wave;
    };
    builder.OnId(IDC_WAVE_MOVING, chart);
    builder.OnId(IDC_WAVE_MOTIONLESS, chart);
    builder.OnId(IDC_STATIC_TARGET_INFO, [this](const DialogControlTemplate&, QWidget* parent) {
        // Paints its own dark box; the template text is a placeholder.
        TargetInfo = new CColorStatic(parent);
        return TargetInfo;
    });
    // The template's text is not handed to the label here, unlike in the factory for the kind
    // "label".
    builder.OnKind(QStringLiteral("static"), [](const DialogControlTemplate& c, QWidget* parent) {
        auto* label = new QLabel(parent);
        if (c.HasFlag("border")) {
            label->setFrameShape(QFrame::Box);
        }
        label->setAlignment(c.HasFlag("center") ? Qt::AlignCenter
                                                : Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    });
    // The lambda holds the builder by reference, so it may be called only while this function
    // runs.
    builder.SetPlacement([&builder](const DialogControlTemplate& c, const QRect& rect) {
        QRect placed = rect;
        if (c.Kind == QLatin1String("combo")) {
            // The template height includes the dropped list; the closed box is one line high.
            placed.setHeight(builder.ToPixels(QRect(0, 0, 0, 13)).height());
        }
        return placed;
    });
    Items = builder.Build({IDC_EDIT_MOVING_MAX_GATE,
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
                           IDC_BUTTON_BROWSE,
                           IDC_BUTTON_PROFILE,
                           IDC_BUTTON_HISTORY,
                           IDC_WAVE_MOVING,
                           IDC_WAVE_MOTIONLESS,
                           IDC_INDICATOR_LIGHT,
                           IDC_STATIC_TARGET_INFO,
                           IDC_BUTTON_REPLAY_PAUSE,
                           IDC_SLIDER_REPLAY,
                           IDC_STATIC_REPLAY_POSITION,
                           IDC_COMBO_REPLAY_SPEED,
                           IDC_STATIC_RECORDING,
                           IDC_STATIC_PARAMS_NOTE});
    Dialog = builder.Template();
    BaseUnits = builder.BaseUnits();

    // The template gives its size in dialog units, which depend on the font; BaseUnits converts
    // them to pixels and therefore has to be taken from the builder first.
    resize(DialogUnitsToPixels(QRect(QPoint(0, 0), Dialog.Units), BaseUnits).size());

    // An id without a button is passed over silently. The inner lambda takes no argument and so
    // drops the checked state that clicked carries, which the handlers have no parameter for.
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
    onClick(IDC_BUTTON_HISTORY, &COlvekKestroProToolDlg::OnHistory);
    // This button opens a menu instead of calling a handler. The cast is to QPushButton because
    // setMenu does not exist on QAbstractButton.
    if (auto* profile = qobject_cast<QPushButton*>(GetDlgItem(IDC_BUTTON_PROFILE))) {
        ProfileMenu = new QMenu(profile);
        ProfileMenu->addAction(LoadString(IDS_SAVE_PROFILE), this, [this] { OnSaveProfile(); });
        ProfileMenu->addAction(LoadString(IDS_LOAD_PROFILE), this, [this] { OnLoadProfile(); });
        profile->setMenu(ProfileMenu);
    }
    CreateReplayBar();
    CreateStatusLine();
}

// The order matters: the default paths and the port list are ready before the settings are loaded,
// the charts are set up from the loaded gate count and sensitivities, and the window is fitted to
// the screen only after that. Initialised is set last.
void COlvekKestroProToolDlg::OnInitDialog() {
    // Window menu with the About item after a separator. The title bar's own menu belongs to the
    // window manager, so this one opens from a right-click anywhere in the window and from
    // Alt+Space; F1 opens the About box directly.
    SystemMenu = new QMenu(this);
    SystemMenu->addAction(LoadString(IDS_MENU_MINIMIZE), this, [this] { showMinimized(); });
    QAction* maximize = SystemMenu->addAction(LoadString(IDS_MENU_MAXIMIZE), this, [this] {
        isMaximized() ? showNormal() : showMaximized();
    });
    // The wording is chosen at each opening, because the window can also be maximised or restored
    // from its title bar, without this menu.
    connect(SystemMenu, &QMenu::aboutToShow, this, [this, maximize] {
        maximize->setText(LoadString(isMaximized() ? IDS_MENU_RESTORE : IDS_MENU_MAXIMIZE));
    });
    SystemMenu->addAction(LoadString(IDS_MENU_CLOSE), this, [this] { close(); });
    SystemMenu->addSeparator();
    AddLanguageMenu(*SystemMenu);
    const QString about = LoadString(IDS_ABOUTBOX);
    if (!about.isEmpty()) {
        QAction* item = SystemMenu->addAction(about, this, [this] { OnAbout(); });
        item->setData(IDM_ABOUTBOX);
    }
    // The action belongs to the window itself and not to a menu, so the shortcut works although
    // nothing shows it. The menu opens at the top left corner of the window's contents.
    auto* menuKey = new QAction(this);
    menuKey->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    connect(menuKey, &QAction::triggered, this,
            [this] { SystemMenu->popup(mapToGlobal(QPoint(0, 0))); });
    addAction(menuKey);
    // Also while the sensitivity dialog or a box of the program has the focus.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this, [this] { OnAbout(); });
    help->setContext(Qt::ApplicationShortcut);
    // Fields have an edit menu of their own; the About item goes at its end.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        // This reaches the fields that exist at this moment, at any depth below the window. A
        // field created later has to have the filter installed separately.
        edit->installEventFilter(this);
    }
    InstallChartMenus();
    InstallShortcuts();
    OrderTabs();

    setWindowIcon(QIcon(QPixmap::fromImage(LoadPngImage(IDR_MAINFRAME))));

    // The handle is released by OnDestroy, which also sets it to null. The wide strings passed
    // below are temporaries that last only until the call returns.
    AboutDlg = Olvek_EULADlg_Create(this, L"KestroProTool", nullptr);
    Olvek_EULADlg_SetTexts(AboutDlg, LoadString(IDS_ABOUT_CAPTION).toStdWString().c_str(),
                           LoadString(IDS_ABOUT_VERSION).toStdWString().c_str(),
                           LoadString(IDS_ABOUT_LICENCE).toStdWString().c_str());

    // The version is appended to the title the window already has, so running this twice would
    // append it twice.
    setWindowTitle(
        QStringLiteral("%1 v%2").arg(windowTitle(), QStringLiteral(KESTRO_VERSION_TEXT)));

    // These defaults must be in place before LoadSettings, which starts from them and replaces
    // them with the stored values.
    SaveDataPath = CutSettingsPath(Context.SaveDataFolder);
    LastReplayFile = CutSettingsPath(SaveDataPath / "ABDData.dat");

    Log.Open(Context.LogFolder, Context.LogKeep);

    SensitivityDlg.Create(this);
    SensitivityDlg.SetListener(this, 0);
    SensitivityDlg.hide();

    // The maximum follows the gate count once the settings are loaded.
    for (CDigitalEdit* edit : GateEdits) {
        // Both gate fields accept whole numbers from 0 up, as gates are counted from 0.
        edit->SetValueType(DIGITAL_TYPE_UINT32);
        edit->SetMinValue(DigitalValue::FromUInt32(0), 1e-16);
    }

    // The list has to be filled before LoadSettings runs, because that selects the remembered port
    // in it.
    OnRefresh();
    PortWatch = new QTimer(this);
    connect(PortWatch, &QTimer::timeout, this, [this] { WatchPorts(); });
    PortWatch->start(kPortWatchMs);
    LoadSettings();
    SetEnabled(IDC_BUTTON_START, false);

    // DialogScale is still 1.0 at this point, so the sizes are 12 here and 9 for the target box.
    // The cast drops any fraction.
    LoadIndicatorSkin(IndicatorLight, static_cast<int>(12 * DialogScale));
    TargetInfo->SetSkin(nullptr, static_cast<int>(9 * DialogScale));

    SetUpCharts();
    UpdateControls();
    RefreshTargetInfo();

    // Attached while the window still has the size the template gave it, and before the fitting
    // below calls Resize.
    ResizeTool.Attach(this);
    // The fonts shrink with the window; below three quarters of its first size they are too
    // small to read. A screen smaller than that (a small laptop at a large scale) still gets the
    // whole window with its title bar: it starts scaled down to fit.
    QSize smallest = size() * 3 / 4;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize room = screen->availableGeometry().size();
        // The available area already leaves out the desktop's panels. The title bar and the two
        // side frames are taken off as well, because resize sets the size of the contents without
        // them.
        room.rheight() -= style()->pixelMetric(QStyle::PM_TitleBarHeight);
        room.rwidth() -= 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        // Each direction is limited on its own: 600 by 450 in a room of 500 by 700 becomes 500 by
        // 450.
        smallest = smallest.boundedTo(room);
        // Each way scaled on its own, so the window takes the whole room it is given, and laid
        // out at the size it ends with: the smallest size may still make it grow.
        if ((width() > room.width() || height() > room.height()) && room.width() > 0 &&
            room.height() > 0) {
            setMinimumSize(smallest);
            resize(std::min(width(), room.width()), std::min(height(), room.height()));
            double sx = 1.0;
            double sy = 1.0;
            // Called by hand because resizeEvent ignores size changes until Initialised is set.
            // With factors of 0.8 across and 1.0 down, DialogScale becomes 0.8, so that text sized
            // by it fits the tighter direction. The charts were set up before with the old scale
            // and are done again.
            if (ResizeTool.Resize(width(), height(), &sx, &sy)) {
                DialogScale = std::min(sx, sy);
                SetUpCharts();
            }
        }
    }
    // Covers the window that already fits and the case of no screen; after a shrink it repeats the
    // value set above.
    setMinimumSize(smallest);

    LoadHistorySettings();

    // Centred on the screen, as the template asks.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Done after the fitting, since it needs the final width and height.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    for (const DialogControlTemplate& c : Dialog.Controls) {
        // The focus goes to the first control in template order that can take it. This relies on
        // UpdateControls having set the enabled states already; controls with a negative id cannot
        // be looked up and are skipped.
        QWidget* w = c.Id >= 0 ? GetDlgItem(c.Id) : nullptr;
        if (w != nullptr && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
            w->setFocus();
            break;
        }
    }
    // Until this is set, resizeEvent leaves the layout alone and OnDestroy does nothing, so it has
    // to stay the last step.
    Initialised = true;
}

// Reached from closeEvent and from the destructor, and runs once. The settings are saved while the
// fields still hold their values, the acquisition is stopped before the port is disconnected, and
// the log stays open until both are done.
void COlvekKestroProToolDlg::OnDestroy() {
    if (Destroyed || !Initialised) {
        return;
    }
    Destroyed = true;
    // A learning that runs ends here; the acquisition it may have started is stopped below.
    Session->EndLearning();
    // Session is told directly and the flag is cleared, instead of calling the window's own
    // EndLearning, which could go through OnStart. Clearing it before the dialog is reset also
    // means that an EndLearning coming from the dialog finds no stream to stop.
    LearningStartedStream = false;
    LearnDlg.reset();
    if (AboutDlg != nullptr) {
        Olvek_EULADlg_Destroy(AboutDlg);
        AboutDlg = nullptr;
    }
    SensitivityDlg.hide();
    SaveSettings();
    KillStressTimer();
    StopAcquisition();
    if (PortWatch != nullptr) {
        PortWatch->stop();
    }
    Control.Disconnect();
    Log.Close();
}

// An id that was not built gives null. The getters and setters below rely on this: they return an
// empty or false value, or do nothing, instead of failing.
QWidget* COlvekKestroProToolDlg::GetDlgItem(int id) const {
    const auto it = Items.find(id);
    return it == Items.end() ? nullptr : it->second;
}

// The widget's type decides where the text comes from; push buttons and check boxes both count as
// QAbstractButton. Other types, such as the slider and the charts, give an empty string.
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

bool COlvekKestroProToolDlg::IsLampNeutral() const {
    return IndicatorLight->IsNeutral();
}

bool COlvekKestroProToolDlg::IsLampOn() const {
    return IndicatorLight->GetCheck();
}

int COlvekKestroProToolDlg::EditInt(int id) const {
    return EditTextToInt32(GetDlgItemText(id).toStdWString());
}

// Only a line edit is compared with the new text; buttons and labels go straight to SetText.
void COlvekKestroProToolDlg::SetEditInt(int id, int value) {
    // Set with every report while the value mostly stays: setting the same text again would
    // still rebuild the field's text layout and announce a change.
    const QString text = QString::number(value);
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
        edit != nullptr && edit->text() == text) {
        return;
    }
    SetText(id, text);
}

// An unknown id, or a control that is no button, counts as not checked.
bool COlvekKestroProToolDlg::IsChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    return b != nullptr && b->isChecked();
}

// Setting the state from code does not emit clicked, so the handler connected to the box does not
// run; a caller that needs its effect has to call it.
void COlvekKestroProToolDlg::SetChecked(int id, bool checked) {
    if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
        b->setChecked(checked);
    }
}

// Combo boxes are left alone here, although GetDlgItemText can read them.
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

// The enabled states and the two changing captions come from the controller's answer, so nothing
// is decided here. Call this after a change of connection, acquisition or Save Data. Start and
// Replay each double as the stop button, and their caption follows the same answer.
void COlvekKestroProToolDlg::UpdateControls() {
    const WindowControls w = Control.Controls(SaveData != 0);
    SetEnabled(IDC_BUTTON_CONNECT, w.Connect);
    SetEnabled(IDC_BUTTON_START, w.Start);
    SetText(IDC_BUTTON_START, LoadString(w.StartStops ? IDS_STOP : IDS_START));
    SetEnabled(IDC_BUTTON_REPLAY, w.Replay);
    SetText(IDC_BUTTON_REPLAY, LoadString(w.ReplayStops ? IDS_STOP : IDS_REPLAY));
    SetEnabled(IDC_CHECK_ENGINEERING, w.Engineering);
    // These controls share one flag, so the parameter group is enabled or disabled as a whole.
    for (int id : {IDC_EDIT_MOVING_MAX_GATE, IDC_EDIT_MOTIONLESS_MAX_GATE, IDC_EDIT_NO_ONE_DELAY,
                   IDC_BUTTON_READ, IDC_BUTTON_CONFIG, IDC_BUTTON_RESET, IDC_BUTTON_SENSITIVITY}) {
        SetEnabled(id, w.Parameters);
    }
    SetEnabled(IDC_BUTTON_APPLY, w.Apply);
    SetEnabled(IDC_CHECK_SAVE_DATA, w.SaveData);
    SetEnabled(IDC_EDIT_SAVE_PATH, w.SavePath);
    SetEnabled(IDC_BUTTON_BROWSE, w.SavePath);
    SetEnabled(IDC_BUTTON_PROFILE, w.Profile);
    RefreshReplayBar();
    RefreshStatusLine();
}

// The session's wake-ups are posted from the reader thread and arrive here on the window's thread,
// where widgets may be touched. Returning true marks them as handled, and everything else goes to
// QDialog.
bool COlvekKestroProToolDlg::event(QEvent* e) {
    if (e->type() == WM_TARGET_REPORT) {
        OnSessionEventsMessage();
        return true;
    }
    if (e->type() == WM_REPLAY_END) {
        OnReplayEndMessage();
        return true;
    }
    return QDialog::event(e);
}

// QDialog would press its default button on Enter and call reject on Escape. Both the main and the
// keypad Enter are caught, and the remaining keys keep their usual handling.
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

// QDialog's own closeEvent closes by calling reject, which this class overrides to do nothing, so
// the base done is called directly to hide the window and set its result. OnDestroy then saves and
// shuts down at once, without waiting for the destructor.
void COlvekKestroProToolDlg::closeEvent(QCloseEvent* e) {
    QDialog::done(QDialog::Rejected);
    OnDestroy();
    e->accept();
}

void COlvekKestroProToolDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // Sizes that arrive during setup, after the shutdown, or while the window is minimised or
    // hidden say nothing about the layout wanted and must not change the scale.
    if (!Initialised || Destroyed || isMinimized() || !isVisible()) {
        return;
    }
    double sx = 1.0;
    double sy = 1.0;
    if (ResizeTool.Resize(e->size().width(), e->size().height(), &sx, &sy)) {
        // The smaller factor is used: stretched to 1.5 across but only 1.1 down, the window gets a
        // scale of 1.1, so that text does not outgrow the tighter direction.
        DialogScale = std::min(sx, sy);
        SetUpCharts();
    }
}

void COlvekKestroProToolDlg::contextMenuEvent(QContextMenuEvent* e) {
    // Controls without a menu of their own pass the right-click on to the window.
    SystemMenu->popup(e->globalPos());
    e->accept();
}

// Replaces a field's own context menu with the same menu plus the About item. Returning true keeps
// the field from opening its standard menu as well.
bool COlvekKestroProToolDlg::eventFilter(QObject* watched, QEvent* e) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit != nullptr && e->type() == QEvent::ContextMenu && SystemMenu != nullptr) {
        auto* event = static_cast<QContextMenuEvent*>(e);
        // Qt hands the ownership of this menu to the caller, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        const QString about = LoadString(IDS_ABOUTBOX);
        if (!about.isEmpty()) {
            menu->addSeparator();
            menu->addAction(about, this, [this] { OnAbout(); })->setData(IDM_ABOUTBOX);
        }
        // exec runs an event loop of its own until the menu closes, and OpenEditMenu can reach the
        // menu during that time. The pointer is cleared before the menu is deleted at the end of
        // the block.
        EditMenu = menu.get();
        menu->exec(event->globalPos());
        EditMenu = nullptr;
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void COlvekKestroProToolDlg::OnAbout() {
    Olvek_EULADlg_Show(AboutDlg, EULADLG_SW_SHOW);
}

// A detail goes on a line of its own below the message, and the status line gets the same full
// text as the box.
void COlvekKestroProToolDlg::ShowMessage(int textId, int captionId, eMESSAGE_ICON icon,
                                         bool topmost, const QString& detail) {
    QString text = LoadString(textId);
    if (!detail.isEmpty()) {
        text += QLatin1Char('\n') + detail;
    }
    // Kept on the status line, where it stays after the box is closed.
    NoteOutcome(text);
    Prompts->MessageBox(this, text, LoadString(captionId), icon, topmost);
}

// The field is the source of the path, so text typed by hand counts too. SaveSettings calls this
// just before it stores the path.
void COlvekKestroProToolDlg::TakeSavePathFromEdit() {
    SaveDataPath = CutSettingsPath(PathFromQString(GetDlgItemText(IDC_EDIT_SAVE_PATH)));
}

// Starts from the defaults and lets the settings document replace them; without a document the
// defaults stand. The values then go to the fields, to the members and, through Params, into the
// controller's parameter set.
void COlvekKestroProToolDlg::LoadSettings() {
    AppSettings s = DefaultAppSettings(SaveDataPath);
    s.LastReplayFile = LastReplayFile;
    if (Context.Settings != nullptr) {
        ::LoadSettings(*Context.Settings, s);
    }
    SetEditInt(IDC_EDIT_BAUD_RATE, s.BaudRate);
    RememberedPort = s.PortName;
    // Needs RememberedPort from the line above and a filled port list.
    SelectRememberedPort();
    SetChecked(IDC_CHECK_ENGINEERING, s.DebugMode != 0);
    StressTest = s.StressTest;
    StressTestInterval = s.StressTestInterval;
    MCUResetEnable = s.MCUResetEnable;
    ReplayInterval = s.ReplayInterval;
    LastReplayFile = CutSettingsPath(s.LastReplayFile);
    SaveData = s.SaveData;
    SetChecked(IDC_CHECK_SAVE_DATA, SaveData != 0);
    // Called by hand because checking the box from code emits no click.
    OnSaveData();
    SaveDataPath = CutSettingsPath(s.SaveDataPath);
    SetText(IDC_EDIT_SAVE_PATH, PathToQString(SaveDataPath));
    SetEditInt(IDC_EDIT_MOVING_MAX_GATE, s.FarthestMovingGate);
    SetEditInt(IDC_EDIT_MOTIONLESS_MAX_GATE, s.FarthestMotionlessGate);
    SetEditInt(IDC_EDIT_NO_ONE_DELAY, s.NoOneDelay);
    // A stored 0 becomes 1 and a value above the limit becomes RadarMaxGateCount, so the code that
    // uses the count as a length gets at least one gate and no more than the maximum.
    Params.GateCount = std::clamp(s.GateCount, 1, RadarMaxGateCount);
    Params.MovingSensitivity = s.MovingSensitivity;
    Params.MotionlessSensitivity = s.MotionlessSensitivity;
    // The arrays always hold at least GateCount entries.
    const size_t n = static_cast<size_t>(Params.GateCount);
    // With 5 stored values and a GateCount of 9, the 4 missing ones take the default of gate 0. A
    // list longer than GateCount is not cut.
    if (Params.MovingSensitivity.size() < n) {
        Params.MovingSensitivity.resize(n, DefaultMovingSensitivity[0]);
    }
    if (Params.MotionlessSensitivity.size() < n) {
        Params.MotionlessSensitivity.resize(n, DefaultMotionlessSensitivity[0]);
    }
    // Both steps depend on what was settled above: the thresholds on the padded lists and the
    // fields' limits on the clamped gate count.
    PublishThresholds();
    SetEditLimits();
}

// False means that there is no settings document or that writing failed. Port, replay file and
// sensitivities come from the members, while the numbers and the save path are read back from the
// fields, so the controls must still exist.
bool COlvekKestroProToolDlg::SaveSettings() {
    if (Context.Settings == nullptr) {
        return false;
    }
    AppSettings s = DefaultAppSettings(SaveDataPath);
    s.BaudRate = EditInt(IDC_EDIT_BAUD_RATE);
    s.PortName = RememberedPort;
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
    // StoreHistorySettings reports whether an attribute changed. Only then is a second write
    // needed to bring it into the file; if the first write fails, the History step is skipped
    // altogether.
    const bool saved = ::SaveSettings(s, *Context.Settings, Context.SettingsPath);
    // The History window's attributes follow the others, and only once it has been opened.
    if (saved && StoreHistorySettings()) {
        return ::SaveSettings(s, *Context.Settings, Context.SettingsPath);
    }
    return saved;
}

// Gates are counted from 0, so 9 gates allow 8 as the farthest. The lower bound of 0 matters for
// the cast: with a count of 0, the result -1 would become 4294967295 and lift the limit. The
// earlier maximum is cleared before the new one is set.
void COlvekKestroProToolDlg::SetEditLimits() {
    const auto farthest = static_cast<uint32_t>(std::max(Params.GateCount - 1, 0));
    for (CDigitalEdit* edit : GateEdits) {
        edit->ClearMaxValues();
        edit->SetMaxValue(DigitalValue::FromUInt32(farthest), 1e-16);
    }
}

// The values are matched to the struct by position, so their order must follow its members. The
// numbers are passed on as typed, without a range check.
RadarScalarFields COlvekKestroProToolDlg::ReadScalarFields() const {
    return RadarScalarFields{EditInt(IDC_EDIT_MOVING_MAX_GATE),
                             EditInt(IDC_EDIT_MOTIONLESS_MAX_GATE), EditInt(IDC_EDIT_NO_ONE_DELAY)};
}

// Counterpart of ReadScalarFields. It goes through SetEditInt, so a field that already shows the
// value is not set again.
void COlvekKestroProToolDlg::WriteScalarFields(const RadarScalarFields& fields) {
    SetEditInt(IDC_EDIT_MOVING_MAX_GATE, fields.FarthestMovingGate);
    SetEditInt(IDC_EDIT_MOTIONLESS_MAX_GATE, fields.FarthestMotionlessGate);
    SetEditInt(IDC_EDIT_NO_ONE_DELAY, fields.NoOneDelay);
}
