// SPDX-License-Identifier: MIT
// The language switch of the window menu and the status line along the bottom of the window.

#include <QAction>
#include <QMenu>
#include <QRegularExpression>

#include "WindowFixture.h"
#include "wave/WaveWnd.h"

namespace {

QAction* FindAction(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) {
            return a;
        }
        if (a->menu() != nullptr) {
            if (QAction* inner = FindAction(a->menu(), text)) {
                return inner;
            }
        }
    }
    return nullptr;
}

}  // namespace

// The first start writes the language it chose; the window menu's switch stores the other one,
// says in it when it takes effect, and the next start uses it.
TEST_F(WindowTest, TheLanguageSwitchWritesTheSettingAndTheNextStartUsesIt) {
    Open({"/nonexistent/ttyKestro0"});
    EXPECT_TRUE(ReadSettings().find("Language=\"ENG\"") != std::string::npos) << ReadSettings();
    QAction* english = FindAction(Window->WindowMenu(), "English");
    QAction* chinese = FindAction(Window->WindowMenu(), QStringLiteral("中文"));
    ASSERT_NE(english, nullptr);
    ASSERT_NE(chinese, nullptr);
    EXPECT_TRUE(english->isChecked());
    EXPECT_FALSE(chinese->isChecked());

    chinese->trigger();
    EXPECT_TRUE(ReadSettings().find("Language=\"CHS\"") != std::string::npos) << ReadSettings();
    ASSERT_EQ(Prompts.Boxes.size(), 1u);
    EXPECT_EQ(Prompts.Boxes[0].Text, QStringLiteral("新的语言将在程序下次启动时使用。"));
    EXPECT_EQ(Prompts.Boxes[0].Icon, MESSAGE_ICON_INFORMATION);
    // The window goes on in its language until then.
    EXPECT_EQ(Text(IDC_BUTTON_CONNECT), "Connect");

    Window.reset();
    Open({"/nonexistent/ttyKestro0"});
    EXPECT_EQ(GetResourceLanguage(), UI_LANGUAGE_CHINESE_SIMPLIFIED);
    EXPECT_EQ(Text(IDC_BUTTON_CONNECT), QStringLiteral("连接设备"));
    EXPECT_TRUE(FindAction(Window->WindowMenu(), QStringLiteral("中文"))->isChecked());
    // Closing keeps the choice among the other settings.
    Window.reset();
    EXPECT_TRUE(ReadSettings().find("Language=\"CHS\"") != std::string::npos) << ReadSettings();
}

// The status line names the port, the report rate while streaming, the file recorded or
// replayed and the end of a replay, and keeps the last command's outcome after its box.
TEST_F(WindowTest, TheStatusLineTellsPortRateFilesAndTheLastOutcome) {
    SimOptions options;
    options.ReportRateHz = 20;
    StartSim(options);
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig ReplayInterval=\"1\" />\n");
    Open();
    Window->RefreshStatusLine();
    EXPECT_EQ(Window->StatusText(), "Not connected");
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    Window->RefreshStatusLine();
    EXPECT_EQ(Window->StatusText(), "Port " + QString::fromStdString(Sim->PortName()));

    Click(IDC_BUTTON_READ);
    ASSERT_EQ(Prompts.Boxes.size(), 1u);
    const QRegularExpression readOk(
        QStringLiteral("[0-9]{2}:[0-9]{2}:[0-9]{2} ") +
        QRegularExpression::escape(Prompts.Boxes[0].Text.section('\n', 0, 0)));
    EXPECT_TRUE(Window->StatusText().contains(readOk)) << Window->StatusText().toStdString();

    SetCheck(IDC_CHECK_SAVE_DATA, true);
    Click(IDC_BUTTON_START);
    const std::filesystem::path file = Window->RecordFilePath();
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= 5; }));
    QTest::qWait(1100);
    Window->RefreshStatusLine();
    QTest::qWait(1100);
    Window->RefreshStatusLine();
    const QString live = Window->StatusText();
    EXPECT_TRUE(live.contains("Recording " + QString::fromStdString(file.filename().string())))
        << live.toStdString();
    const QRegularExpression rate(QStringLiteral("([0-9.]+) reports/s"));
    const auto m = rate.match(live);
    ASSERT_TRUE(m.hasMatch()) << live.toStdString();
    EXPECT_GT(m.captured(1).toDouble(), 5.0);
    EXPECT_LT(m.captured(1).toDouble(), 60.0);
    EXPECT_TRUE(live.contains(readOk)) << live.toStdString();  // still there
    Click(IDC_BUTTON_START);

    Prompts.OpenAnswers.push_back(QString::fromStdString(file.string()));
    Click(IDC_BUTTON_REPLAY);
    ASSERT_EQ(Window->IsReplayMode(), 1);
    Window->RefreshStatusLine();
    const QString name = QString::fromStdString(file.filename().string());
    EXPECT_TRUE(Window->StatusText().startsWith("Replaying " + name))
        << Window->StatusText().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Window->IsRunning() == 0; }));
    Window->RefreshStatusLine();
    EXPECT_TRUE(Window->StatusText().contains("Replay of " + name + " ended"))
        << Window->StatusText().toStdString();
    // The line sits in the window's bottom row, below the charts.
    EXPECT_TRUE(Window->StatusLineWidget()->isVisible());
    EXPECT_GT(Window->StatusLineWidget()->geometry().top(),
              Window->MotionlessChart()->geometry().bottom());
}

// Shortcuts press their buttons, only where a click could, and are named in the tooltips; Tab
// goes down the left column before it moves to the right side.
TEST_F(WindowTest, ShortcutsPressTheirButtonsAndTabFollowsTheLayout) {
    StartSim();
    Open();
    EXPECT_EQ(Item(IDC_BUTTON_CONNECT)->toolTip(), "Shortcut: Ctrl+L");
    EXPECT_EQ(Item(IDC_BUTTON_REPLAY)->toolTip(),
              "Shortcut: " + QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText));
    QTest::keySequence(Window.get(), QKeySequence(Qt::Key_F5));  // Start needs a connection
    EXPECT_EQ(Window->IsRunning(), 0);
    QTest::keySequence(Window.get(), COlvekKestroProToolDlg::ShortcutOf(IDC_BUTTON_CONNECT));
    ASSERT_TRUE(WaitFor([&] { return Window->IsConnected() == 1; }, 5000));
    QTest::keySequence(Window.get(), COlvekKestroProToolDlg::ShortcutOf(IDC_BUTTON_READ));
    ASSERT_TRUE(WaitFor([&] { return !Prompts.Boxes.empty(); }, 5000));
    EXPECT_EQ(Prompts.Boxes.back().Caption, "Note");
    QTest::keySequence(Window.get(), COlvekKestroProToolDlg::ShortcutOf(IDC_BUTTON_START));
    ASSERT_TRUE(WaitFor([&] { return Window->IsRunning() == 1; }, 5000));
    QTest::keySequence(Window.get(), COlvekKestroProToolDlg::ShortcutOf(IDC_BUTTON_START));
    ASSERT_TRUE(WaitFor([&] { return Window->IsRunning() == 0; }, 5000));

    // From History, Tab goes to Replay beside it, and from the left column's last control to
    // the right side's first.
    const auto next = [&](int id) {
        QWidget* w = Item(id)->nextInFocusChain();
        while (w != nullptr && ((w->focusPolicy() & Qt::TabFocus) == 0 || !w->isEnabled())) {
            w = w->nextInFocusChain();
        }
        return w;
    };
    EXPECT_EQ(next(IDC_BUTTON_HISTORY), Item(IDC_BUTTON_REPLAY));
    EXPECT_EQ(next(IDC_BUTTON_APPLY), Item(IDC_CHECK_SAVE_DATA));
    EXPECT_EQ(next(IDC_BUTTON_READ), Item(IDC_BUTTON_CONFIG));
}
