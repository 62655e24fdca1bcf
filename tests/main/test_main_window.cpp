// SPDX-License-Identifier: MIT
// The main window walked as an operator would, against the simulated module over a pty.

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <chrono>
#include <mutex>

#include "WindowFixture.h"
#include "config/RadarParameterCommands.h"
#include "controls/BalloonWnd.h"
#include "platform/about/EULADlg.h"
#include "platform/common/DbgOutput.h"
#include "support/ReportFrames.h"
#include "wave/WaveWnd.h"

namespace {

// "Connect=1 Start=0 ..." for the controls UpdateControls governs.
std::string EnableStates(const COlvekKestroProToolDlg& w) {
    // The labels are paired with kGovernedControls by position alone, so both lists must keep the
    // same order and length. A control added there needs a label here and in States, and one more
    // bit in each of the state constants below.
    const char* names[] = {"Connect",  "Start",  "Replay", "Engineering", "1154", "1155",
                           "1158",     "Read",   "Config", "Reset",       "Sens", "Apply",
                           "SaveData", "Folder", "Browse", "Refresh"};
    std::string out;
    int i = 0;
    for (int id : kGovernedControls) {
        out += std::string(names[i++]) + "=" + (w.GetDlgItem(id)->isEnabled() ? "1 " : "0 ");
    }
    return out;
}

// Expands a compact bit string into the text EnableStates builds, including the space after the
// last entry, so that a failed comparison prints control names instead of bare digits. The string
// must hold sixteen characters in label order: "1011..." becomes "Connect=1 Start=0 Replay=1
// Engineering=1 ...".
std::string States(const char* bits) {
    const char* names[] = {"Connect",  "Start",  "Replay", "Engineering", "1154", "1155",
                           "1158",     "Read",   "Config", "Reset",       "Sens", "Apply",
                           "SaveData", "Folder", "Browse", "Refresh"};
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += std::string(names[i]) + "=" + bits[i] + " ";
    }
    return out;
}

// No module and nothing running: Connect, Replay, Engineering and Refresh can be used.
const std::string kIdle = States("1011000000000001");
// Connected and stopped: everything but Apply, Folder and Browse. Apply waits for a live run, the
// other two for the save box.
const std::string kConnected = States("1111111111101001");
// As kConnected, with the save box ticked, which adds Folder and Browse.
const std::string kConnectedSaving = States("1111111111101111");
// During a live run only Start (which then reads "Stop"), Apply, SaveData and Refresh stay usable,
// so a test must stop the run before it clicks Read, Config or Reset.
const std::string kLive = States("0100000000011001");
// During a replay without a module only Replay (as its own stop button) and Refresh are left.
const std::string kReplayOffline = States("0010000000000001");

// Writes the bytes unchanged in binary mode and replaces an existing file. The stream closes on
// return, so the window can open the file straight away; empty input leaves a file of zero length.
void WriteFile(const std::filesystem::path& path, const testframes::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST_F(WindowTest, FirstStartCreatesTheFileAndClosingSavesEveryAttributeInOrder) {
    // The defaults checked below only mean something if no settings file from elsewhere was read,
    // so its absence is asserted before the window opens.
    ASSERT_FALSE(std::filesystem::exists(SettingsFile()));
    Open({"/nonexistent/ttyKestro0"});
    // The new file names the language it started with, so the setting can be found.
    EXPECT_EQ(ReadSettings(), "<?xml version=\"1.0\"?>\n<AppConfig Language=\"ENG\" />\n");
    EXPECT_EQ(EnableStates(*Window), kIdle);
    EXPECT_EQ(Text(IDC_BUTTON_CONNECT), "Connect");
    EXPECT_EQ(Text(IDC_EDIT_BAUD_RATE), "256000");
    // The field shows the highest gate index while the file holds a count: 23 here is saved as
    // MotionGateMax="24" on closing.
    EXPECT_EQ(Text(IDC_EDIT_MOVING_MAX_GATE), "23");
    EXPECT_EQ(Text(IDC_EDIT_NO_ONE_DELAY), "3");
    EXPECT_TRUE(Window->windowTitle().startsWith("Olvek_KestroProTool v"));
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO) ==
                "Firmware Revision:Unknown Target Info: No current report");

    // Enter and Escape in a control leave the window open.
    Item(IDC_EDIT_BAUD_RATE)->setFocus();
    QTest::keyClick(Item(IDC_EDIT_BAUD_RATE), Qt::Key_Return);
    QTest::keyClick(Item(IDC_EDIT_BAUD_RATE), Qt::Key_Escape);
    QTest::keyClick(Item(IDC_BUTTON_REFRESH), Qt::Key_Enter);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(Prompts.Boxes.empty());

    // The About item stands last in the window menu, after a separator and the language switch.
    const QList<QAction*> actions = Window->WindowMenu()->actions();
    // This has to stop the test when it fails, because the next lines index backwards from the end
    // of the list.
    ASSERT_GE(actions.size(), 3);
    EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
    EXPECT_NE(actions[actions.size() - 2]->menu(), nullptr);
    EXPECT_EQ(actions.back()->text(), "About(&A)...");
    EXPECT_EQ(actions.back()->data().toInt(), IDM_ABOUTBOX);
    // It opens the About box, without blocking, with the product name and our version.
    ASSERT_NE(Window->AboutHandle(), nullptr);
    // The box already exists as a hidden child of the window, so it is found by object name before
    // the menu item is triggered, and the same pointer shows the change from hidden to visible.
    auto* about = Window->findChild<QDialog*>(kEULADlgObjectName);
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->isVisible());
    actions.back()->trigger();
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(Prompts.AboutShown.empty());  // the library's box, not the prompt seam
    // Takes everything after the first " v" of the title, so a title ending in " v1.0" would give
    // "1.0". Without that separator the result is empty, and the label check below would then look
    // for "Version " alone; hence the assert.
    const QString version = Window->windowTitle().section(" v", 1);
    ASSERT_FALSE(version.isEmpty());
    QStringList shown;
    for (const QLabel* label : about->findChildren<QLabel*>()) {
        shown << label->text();
    }
    EXPECT_TRUE(shown.contains("KestroProTool")) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains("Version " + version)) << shown.join('|').toStdString();
    EXPECT_EQ(about->windowTitle(), "About KestroProTool");

    Window->close();
    std::string moving;
    std::string motionless;
    // Builds the expected lists of 24 gates. Each value is followed by a comma and a space, the
    // last one too, because the saved attribute ends that way.
    for (int i = 0; i < 24; ++i) {
        moving += "20, ";
        motionless += "40, ";
    }
    const std::string root = Root.string();
    // The whole file is compared as one string, so the order of the attributes is checked along
    // with their values. A new or moved attribute makes this fail until the text here is changed.
    // LastReplayFile already has a default inside the save folder although nothing was replayed.
    EXPECT_EQ(ReadSettings(),
              "<?xml version=\"1.0\"?>\n<AppConfig Language=\"ENG\" BaudRate=\"256000\" "
              "DebugMode=\"1\" LastReplayFile=\"" +
                  root + "/SaveData/ABDData.dat\" SaveData=\"0\" SaveDataPath=\"" + root +
                  "/SaveData\" MotionGateMax=\"24\" MotionlessGateMax=\"24\" "
                  "OffTime=\"3\" GateCount=\"24\" MotionSensing=\"" +
                  moving + "\" MotionlessSensing=\"" + motionless + "\" />\n");
    EXPECT_TRUE(std::filesystem::is_directory(Root / "SaveData"));
    // Closing does not destroy the window object; the fixture still owns it, so its state can be
    // asked for afterwards.
    EXPECT_EQ(Window->DeviceModule(), nullptr);
}

TEST_F(WindowTest, ChineseStartUpUsesTheChineseTemplate) {
    // The element is written in lower case on purpose: it must be found on reading and keep its
    // spelling when the attributes are added on closing.
    WriteSettings("<?xml version=\"1.0\"?>\n<appconfig Language=\"CHS\" />\n");
    Open({"/nonexistent/ttyKestro0"});
    ASSERT_EQ(Window->Template().Language, UI_LANGUAGE_CHINESE_SIMPLIFIED);
    EXPECT_EQ(Text(IDC_BUTTON_CONNECT), QString::fromUtf8("连接设备"));
    EXPECT_EQ(Text(IDC_BUTTON_START), QString::fromUtf8("开始"));
    EXPECT_EQ(Text(IDC_BUTTON_REPLAY), QString::fromUtf8("回放"));
    EXPECT_EQ(Text(IDC_CHECK_ENGINEERING), QString::fromUtf8("工程模式"));
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO) ==
                QString::fromUtf8("固件版本:未知 目标信息: 当前没有报告"));
    // Geometry from the Chinese table, converted with the dialog font's base units.
    const QSize base = Window->DialogBaseUnitsPx();
    // The rectangles are in dialog units and are converted with the base size the window reports.
    // No pixel values are fixed here, so the check holds whatever size the dialog font gets on the
    // machine.
    const std::pair<int, QRect> expected[] = {{IDC_BUTTON_START, QRect(60, 36, 25, 14)},
                                              {IDC_BUTTON_CONNECT, QRect(80, 18, 37, 14)},
                                              {IDC_EDIT_MOVING_MAX_GATE, QRect(87, 91, 25, 14)},
                                              {IDC_BUTTON_BROWSE, QRect(383, 68, 38, 14)}};
    for (const auto& [id, units] : expected) {
        EXPECT_EQ(Item(id)->geometry(), DialogUnitsToPixels(units, base)) << id;
    }
    EXPECT_EQ(Window->size(), DialogUnitsToPixels(QRect(0, 0, 425, 254), base).size());
    // The dialog font resolves to a face with Simplified Chinese glyphs.
    EXPECT_TRUE(QFontMetrics(Window->font()).inFont(QChar(0x8FDE)));  // 连
    // Settings element found in any case, and Language is never written back.
    Window->close();
    // The searched text runs from the element name through Language to BaudRate, so it fails if
    // the element were renamed, the language changed, or another attribute came between the two.
    EXPECT_NE(ReadSettings().find("<appconfig Language=\"CHS\" BaudRate="), std::string::npos);
}

TEST_F(WindowTest, EnglishTemplateGeometryAndScalingOnResize) {
    Open({"/nonexistent/ttyKestro0"});
    const QSize base = Window->DialogBaseUnitsPx();
    EXPECT_EQ(Item(IDC_STATIC_TARGET_INFO)->geometry(),
              DialogUnitsToPixels(QRect(210, 2, 211, 61), base));
    EXPECT_EQ(Item(IDC_WAVE_MOTIONLESS)->geometry(),
              DialogUnitsToPixels(QRect(139, 161, 282, 74), base));
    // Both sizes are taken before the first resize; they are the reference for the narrow layout
    // and for the return to full size.
    const QRect chart = Item(IDC_WAVE_MOVING)->geometry();
    const QSize full = Window->size();
    // As narrow as it goes: three quarters of the template's width.
    Window->resize(full.width() / 2, full.height());
    ASSERT_TRUE(WaitFor([&] { return Window->GetDialogScale() < 0.8; }));
    EXPECT_NEAR(Window->GetDialogScale(), 0.75, 0.01);
    // One pixel of tolerance allows for rounding. The height below has none, because only the
    // horizontal direction is scaled.
    EXPECT_NEAR(Item(IDC_WAVE_MOVING)->width(), chart.width() * 3 / 4, 1);
    EXPECT_EQ(Item(IDC_WAVE_MOVING)->height(), chart.height());
    EXPECT_EQ(Window->MovingChart()->GetSampleCount(), 24);
    Window->resize(full);
    // Exact equality is intended: back at the starting width the scale must be 1.0 again and the
    // chart must have its old rectangle, with no rounding error left over from the narrow layout.
    ASSERT_TRUE(WaitFor([&] { return Window->GetDialogScale() == 1.0; }));
    EXPECT_EQ(Item(IDC_WAVE_MOVING)->geometry(), chart);
}

TEST_F(WindowTest, ConnectErrorsAreShownAndTheTypedBaudRateIsKept) {
    Open({"/nonexistent/ttyKestro0"});
    Type(IDC_EDIT_BAUD_RATE, "115200");
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Prompts.Boxes.size(), 1u);
    EXPECT_TRUE(Prompts.Boxes[0].Text.startsWith("Connect to Device Failed\n"))
        << Prompts.Last().toStdString();
    // The text must be longer than its fixed first line, which means a reason follows it. The
    // reason itself is not compared.
    EXPECT_GT(Prompts.Boxes[0].Text.size(), QString("Connect to Device Failed\n").size());
    EXPECT_EQ(Prompts.Boxes[0].Caption, "Error");
    EXPECT_EQ(Prompts.Boxes[0].Icon, MESSAGE_ICON_ERROR);
    EXPECT_TRUE(Prompts.Boxes[0].Topmost);
    EXPECT_EQ(Window->IsConnected(), 0);
    // The typed rate is in the file although the connection failed and the window is still open,
    // so saving it depends neither on success nor on closing.
    EXPECT_NE(ReadSettings().find("BaudRate=\"115200\""), std::string::npos);

    // An empty port list leads to a different message from that of a port that cannot be opened.
    qobject_cast<QComboBox*>(Item(IDC_COMBO_PORT))->clear();
    Click(IDC_BUTTON_CONNECT);
    EXPECT_EQ(Prompts.Last(), "No Device Detected | Error");
    EXPECT_EQ(EnableStates(*Window), kIdle);
}

TEST_F(WindowTest, TheConnectedPortIsRememberedAndSelectedAtTheNextStart) {
    StartSim();
    // The usable port stands second, so that finding it selected after the restart cannot be
    // confused with the default choice of the first entry.
    const std::vector<std::string> ports = {"/nonexistent/ttyKestro0", Sim->PortName()};
    Open(ports);
    auto* combo = qobject_cast<QComboBox*>(Item(IDC_COMBO_PORT));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentIndex(), 0) << "nothing remembered yet: the first port";
    combo->setCurrentIndex(1);
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
    // The second click disconnects. The file is read while the window is still open, so the port
    // name must have been saved by now and not only on closing.
    Click(IDC_BUTTON_CONNECT);
    EXPECT_NE(ReadSettings().find("PortName=\"" + Sim->PortName() + "\""), std::string::npos)
        << ReadSettings();

    // Destroying the window also destroys its controls, so the combo pointer from above is invalid
    // from here on and has to be looked up again after Open.
    Window.reset();
    Open(ports);
    combo = qobject_cast<QComboBox*>(Item(IDC_COMBO_PORT));
    EXPECT_EQ(combo->currentText().toStdString(), Sim->PortName());
    Click(IDC_BUTTON_REFRESH);
    EXPECT_EQ(combo->currentText().toStdString(), Sim->PortName()) << "and after a refresh";
}

TEST_F(WindowTest, ConnectStreamInEngineeringModeAndDisconnect) {
    SimOptions options;
    // The sensibility fields need 50 notifications, so a high report rate keeps the waits below
    // short.
    options.ReportRateHz = 50;
    options.TimeScale = 2.0;
    StartSim(options);
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
    EXPECT_TRUE(Prompts.Boxes.empty());
    EXPECT_EQ(Text(IDC_BUTTON_CONNECT), "Disconn.");
    EXPECT_EQ(EnableStates(*Window), kConnected);
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO).startsWith("Firmware Revision:V1.02.22062416 "));

    SetCheck(IDC_CHECK_ENGINEERING, true);
    Click(IDC_BUTTON_START);
    EXPECT_EQ(Window->IsRunning(), 1);
    EXPECT_EQ(Text(IDC_BUTTON_START), "Stop");
    EXPECT_EQ(EnableStates(*Window), kLive);
    EXPECT_TRUE(Sim->EngineeringMode());

    // The simulated person walks in: the text, the lamp and both charts follow.
    ASSERT_TRUE(WaitFor([&] { return Window->IsLampOn(); }));
    EXPECT_FALSE(Text(IDC_STATIC_TARGET_INFO).contains("Target Info: None"));
    // The charts start with 24 samples, as a window without a module has, and must come down to
    // the 9 gates the module reports.
    ASSERT_TRUE(WaitFor([&] {
        return Window->MovingChart()->GetSampleCount() == 9 &&
               Window->MotionlessChart()->GetSampleCount() == 9;
    }));
    // The frame is rendered by hand on each poll, so the check does not depend on a paint event
    // arriving in time. Both curves, 0 and 1, must have one point per gate.
    ASSERT_TRUE(WaitFor([&] {
        Window->MovingChart()->RenderFrame();
        return Window->MovingChart()->GetWavePoints(0).size() == 9u &&
               Window->MovingChart()->GetWavePoints(1).size() == 9u;
    }));

    // Before 50 notifications the fields stay empty; from the 50th on they hold the maxima.
    EXPECT_TRUE(Text(IDC_EDIT_CURRENT_MOVING).isEmpty() || Window->GetReportCounter() >= 50);
    ASSERT_TRUE(WaitFor([&] { return Window->IsSensibilityReady() != 0; }));
    EXPECT_GE(Window->GetReportCounter(), 50u);
    EXPECT_FALSE(Text(IDC_EDIT_CURRENT_MOVING).isEmpty());
    EXPECT_FALSE(Text(IDC_EDIT_CURRENT_MOTIONLESS).isEmpty());

    // Apply copies the current sensibility to every gate.
    Click(IDC_BUTTON_APPLY);
    const int moving = Text(IDC_EDIT_CURRENT_MOVING).toInt();
    for (uint16_t v : Window->Parameters().MovingSensitivity) {
        EXPECT_EQ(v, moving);
    }

    Click(IDC_BUTTON_START);
    // Stopping does more than end the run: it switches the lamp off and clears the ready mark, so
    // Apply is disabled again until another live run.
    EXPECT_EQ(Window->IsRunning(), 0);
    EXPECT_EQ(Text(IDC_BUTTON_START), "Start");
    EXPECT_FALSE(Window->IsLampOn());
    EXPECT_EQ(Window->IsSensibilityReady(), 0);
    EXPECT_EQ(EnableStates(*Window), kConnected);
    // Nothing handled after the stop changes the text.
    const QString last = Text(IDC_STATIC_TARGET_INFO);
    // The wait lets events that were already queued be handled. A late report getting through
    // would overwrite the text saved just before.
    QTest::qWait(100);
    EXPECT_EQ(Text(IDC_STATIC_TARGET_INFO), last);

    Click(IDC_BUTTON_CONNECT);
    EXPECT_EQ(Window->IsConnected(), 0);
    EXPECT_EQ(Text(IDC_BUTTON_CONNECT), "Connect");
    // The revision belongs to the connection, so disconnecting puts it back to "Unknown".
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO).startsWith("Firmware Revision:Unknown "));
    EXPECT_EQ(EnableStates(*Window), kIdle);
}

// Connect reads the module, so the window holds its 9 gates; Confirm writes them and the curves
// show them; Apply only marks the curves as not written and sends nothing.
TEST_F(WindowTest, ConnectReadsTheModuleAndApplyMarksPendingWithoutSending) {
    // A fatal assertion inside a helper only returns from that helper; the macro makes it end this
    // test too, before the window is used without a connection.
    ASSERT_NO_FATAL_FAILURE(OpenConnected(50));
    EXPECT_EQ(Window->Parameters().GateCount, 9);
    EXPECT_TRUE(Window->ParameterStatus().IsRead());
    EXPECT_EQ(Text(IDC_EDIT_MOVING_MAX_GATE), "8");
    EXPECT_EQ(Text(IDC_EDIT_NO_ONE_DELAY), "5");
    EXPECT_EQ(Text(IDC_STATIC_PARAMS_NOTE), "");
    EXPECT_TRUE(Prompts.Boxes.empty()) << Prompts.Last().toStdString();  // no success box
    SetCheck(IDC_CHECK_ENGINEERING, true);
    Click(IDC_BUTTON_START);
    ASSERT_TRUE(WaitFor([&] {
        return Window->MovingChart()->GetSampleCount() == 9 &&
               Window->MotionlessChart()->GetSampleCount() == 9;
    }));

    std::vector<std::pair<QString, QString>> rows;
    std::vector<int16_t> moving;
    std::vector<int16_t> motionless;
    for (int gate = 0; gate < 9; ++gate) {
        // The moving values rise from 10 to 18 except at gate 3, which gets 44 instead of 13. The
        // break in the row would show a curve shifted by one gate, and 44 serves later as the mark
        // that the module still holds these values.
        const int m = gate == 3 ? 44 : 10 + gate;
        rows.emplace_back(QString::number(m), QString::number(60 + gate));
        moving.push_back(static_cast<int16_t>(m));
        motionless.push_back(static_cast<int16_t>(60 + gate));
    }
    // Called while the acquisition is running, so this also covers writing to the module in the
    // middle of a stream.
    Window->OnSensitivityConfirmed(rows);
    EXPECT_EQ(Prompts.Last(), "Write Configuration Succeed | Note");
    // Curve 1 of each chart is the threshold curve, so it must equal the confirmed values gate by
    // gate.
    EXPECT_EQ(Window->MovingChart()->GetWaveSamples(1), moving);
    EXPECT_EQ(Window->MotionlessChart()->GetWaveSamples(1), motionless);
    EXPECT_FALSE(Window->ParameterStatus().IsAnythingPending());

    ASSERT_TRUE(WaitFor([&] { return Window->IsSensibilityReady() != 0; }));
    // Taken after the confirmed write and just before Apply. It is compared only after Stop, so
    // neither Apply nor the stop may add a command.
    const size_t sent = Sim->ReceivedCommands().size();
    Click(IDC_BUTTON_APPLY);
    const std::vector<int16_t> applied(9,
                                       static_cast<int16_t>(Text(IDC_EDIT_CURRENT_MOVING).toInt()));
    EXPECT_EQ(Window->MovingChart()->GetWaveSamples(1), applied);
    EXPECT_TRUE(Window->ParameterStatus().AreSensitivitiesPending());
    EXPECT_EQ(Text(IDC_STATIC_PARAMS_NOTE), "Not written to the module yet");
    // The run has to be stopped before Config can be clicked, since that button is disabled during
    // a live run.
    Click(IDC_BUTTON_START);
    EXPECT_EQ(Sim->ReceivedCommands().size(), sent);  // Apply wrote nothing
    EXPECT_EQ(Sim->Parameters().MovingSensitivity[3], 44);
    // Config writes them and the mark goes.
    Click(IDC_BUTTON_CONFIG);
    EXPECT_EQ(Prompts.Last(), "Write Configuration Succeed | Note");
    EXPECT_FALSE(Window->ParameterStatus().IsAnythingPending());
    EXPECT_EQ(Text(IDC_STATIC_PARAMS_NOTE), "");
    EXPECT_EQ(Sim->Parameters().MovingSensitivity[3], applied[0]);
}

TEST_F(WindowTest, ReadConfigAndResetShowTheirBoxesAndChangeTheModule) {
    StartSim();
    Open();
    EXPECT_EQ(Text(IDC_STATIC_PARAMS_NOTE), "Not read from the module");
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);

    // Connecting has already read the module without a success box; only the explicit Read shows
    // one, and it is the first box of this test.
    Click(IDC_BUTTON_READ);
    EXPECT_EQ(Prompts.Last(), "Read Configuration Succeed | Note");
    EXPECT_EQ(Prompts.Boxes.back().Icon, MESSAGE_ICON_INFORMATION);
    EXPECT_EQ(Window->Parameters().GateCount, 9);
    EXPECT_EQ(Text(IDC_EDIT_MOVING_MAX_GATE), "8");
    EXPECT_EQ(Text(IDC_EDIT_MOTIONLESS_MAX_GATE), "8");
    EXPECT_EQ(Text(IDC_EDIT_NO_ONE_DELAY), "5");
    EXPECT_EQ(Window->Parameters().MovingSensitivity[3], 50);
    EXPECT_EQ(Window->MovingChart()->GetSampleCount(), 9);
    // The edit limit follows the gate count: 9 gates allow 0..8, so 12 becomes 8 on leaving.
    auto* gate = qobject_cast<CDigitalEdit*>(Item(IDC_EDIT_MOVING_MAX_GATE));
    ASSERT_NE(gate, nullptr);
    Type(IDC_EDIT_MOVING_MAX_GATE, "12");
    EXPECT_EQ(gate->text(), "8");
    ASSERT_NE(gate->Balloon(), nullptr);
    ASSERT_FALSE(gate->Balloon()->Messages().empty());
    EXPECT_EQ(gate->Balloon()->Messages().front().title, "Data Invalid");
    EXPECT_EQ(gate->Balloon()->Messages().front().text, "MaxValue Must <= 8");
    Type(IDC_EDIT_MOVING_MAX_GATE, "8");
    EXPECT_EQ(gate->text(), "8");
    // A minus sign is refused at once in the unsigned field.
    QTest::keyClicks(gate, "-");
    EXPECT_EQ(gate->text(), "8");
    EXPECT_EQ(gate->Balloon()->Messages().front().text, "Invalid character '-'");

    // 6 and 7 differ from the module's 8 and 5, so the write can be seen in the module now, and
    // the reset further down has something to undo.
    Type(IDC_EDIT_MOVING_MAX_GATE, "6");
    Type(IDC_EDIT_NO_ONE_DELAY, "7");
    EXPECT_EQ(Text(IDC_STATIC_PARAMS_NOTE), "Not written to the module yet");
    Click(IDC_BUTTON_CONFIG);
    EXPECT_EQ(Prompts.Last(), "Write Configuration Succeed | Note");
    EXPECT_EQ(Sim->Parameters().FarthestMovingGate, 6);
    EXPECT_EQ(Sim->Parameters().NoOneDelay, 7);
    EXPECT_EQ(Text(IDC_STATIC_PARAMS_NOTE), "");

    // Reset asks first: No sends nothing.
    const size_t sent = Sim->ReceivedCommands().size();
    Prompts.AskAnswers = {false};
    Click(IDC_BUTTON_RESET);
    ASSERT_EQ(Prompts.Questions.size(), 1u);
    EXPECT_TRUE(Prompts.Questions[0].startsWith("Reset the module to its factory defaults?"));
    EXPECT_EQ(Sim->ReceivedCommands().size(), sent);
    // The two boxes are those of Read and Config. The question is recorded separately in Questions
    // and a refused reset adds no box.
    EXPECT_EQ(Prompts.Boxes.size(), 2u);

    // Yes resets to the defaults of the module's own 9 gates and shows what it reads back.
    Prompts.AskAnswers = {true};
    Click(IDC_BUTTON_RESET);
    EXPECT_EQ(Prompts.Last(), "Write Configuration Succeed | Note");
    std::vector<SimCommand> commands = Sim->ReceivedCommands();
    // Drops what was sent before the reset. The count taken before the refused question still
    // fits, because answering No sent nothing, so only the reset's own commands remain.
    commands.erase(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(sent));
    int gateWrites = 0;
    for (const SimCommand& c : commands) {
        if (c.Word == 0x0060) {
            // farthest moving 8, farthest motionless 8, delay 5, as (word, u32) pairs
            EXPECT_EQ(c.Value,
                      (std::vector<uint8_t>{0, 0, 8, 0, 0, 0, 1, 0, 8, 0, 0, 0, 2, 0, 5, 0, 0, 0}));
        }
        gateWrites += c.Word == 0x0064 ? 1 : 0;
    }
    // One write for each of the module's 9 gates, not for the 24 the window starts with.
    EXPECT_EQ(gateWrites, 9);
    EXPECT_EQ(commands.back().Word, 0x00FE);
    // The read must come after the writes, with only the closing 0x00FE behind it. That way the
    // fields checked next show what the module answered and not just what was sent.
    EXPECT_EQ(commands[commands.size() - 2].Word, 0x0061);  // read back
    EXPECT_EQ(Text(IDC_EDIT_MOVING_MAX_GATE), "8");
    EXPECT_EQ(Text(IDC_EDIT_NO_ONE_DELAY), "5");
    EXPECT_EQ(Sim->Parameters().FarthestMovingGate, 8);
    EXPECT_EQ(Sim->Parameters().NoOneDelay, 5);
    EXPECT_EQ(Sim->Parameters().MovingSensitivity[8], 20);
    EXPECT_EQ(Sim->Parameters().MotionlessSensitivity[3], 40);
    EXPECT_EQ(Window->Parameters().GateCount, 9);
    EXPECT_EQ(Window->Parameters().MovingSensitivity[8], 20);
    EXPECT_EQ(Window->MovingChart()->GetSampleCount(), 9);
    // but redraws their threshold curves with the defaults it wrote.
    std::vector<int16_t> defaults;
    for (size_t g = 0; g < 9; ++g) {
        defaults.push_back(static_cast<int16_t>(DefaultMovingSensitivity[g]));
    }
    EXPECT_EQ(Window->MovingChart()->GetWaveSamples(1), defaults);
    // Read, Config and the confirmed reset gave one box each.
    EXPECT_EQ(Prompts.Boxes.size(), 3u);
}

// What the fields hold is checked before anything is sent: text that is not a number, and
// numbers the module cannot hold, are refused with the balloon naming the range.
TEST_F(WindowTest, ConfigRefusesFieldsTheModuleCannotHoldAndSendsNothing) {
    StartSim();
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    const size_t sent = Sim->ReceivedCommands().size();
    const struct {
        int Field;
        const char* Text;
        const char* Balloon;
    } cases[] = {
        {IDC_EDIT_NO_ONE_DELAY, "99999", "Enter a whole number from 0 to 65535."},
        {IDC_EDIT_NO_ONE_DELAY, "-1", "Enter a whole number from 0 to 65535."},
        {IDC_EDIT_NO_ONE_DELAY, "abc", "Enter a whole number from 0 to 65535."},
        {IDC_EDIT_NO_ONE_DELAY, "", "Enter a whole number from 0 to 65535."},
        {IDC_EDIT_MOVING_MAX_GATE, "", "Enter a whole number from 0 to 8."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The delay is set to a valid value before each case, so that the field under test is the
        // only one that can cause the refusal.
        Type(IDC_EDIT_NO_ONE_DELAY, "5");
        // The text is set directly and not typed, because a field can refuse or correct typed
        // input itself, as the minus sign and the 12 in the previous test show. Config's own check
        // would then not see the bad value.
        SetEditText(c.Field, c.Text);
        Click(IDC_BUTTON_CONFIG);
        ASSERT_NE(Window->RefusalBalloon(), nullptr);
        // Exactly one message is expected on each pass, so the refusals of earlier cases must not
        // pile up in the balloon.
        ASSERT_EQ(Window->RefusalBalloon()->Messages().size(), 1u);
        EXPECT_EQ(Window->RefusalBalloon()->Messages().front().title, "Input Error");
        EXPECT_EQ(Window->RefusalBalloon()->Messages().front().text, c.Balloon);
        EXPECT_TRUE(Item(c.Field)->hasFocus());
        // 5 is valid for the delay and for a gate limit of 8 alike, so this field cannot spoil the
        // next case.
        SetEditText(c.Field, "5");
    }
    EXPECT_EQ(Sim->ReceivedCommands().size(), sent);
    EXPECT_TRUE(Prompts.Boxes.empty()) << Prompts.Last().toStdString();
}

TEST_F(WindowTest, ConfirmedSensitivitiesAreRefusedWholeWhenOneIsBeyondAByte) {
    StartSim();
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    int moving = -1;
    int motionless = -1;
    Window->GetDefaultSensitivity(3, moving, motionless);
    EXPECT_EQ(moving, 20);
    EXPECT_EQ(motionless, 40);
    // -1 is no possible sensitivity, so it serves as a mark: if it is still there after the call,
    // the output was not written.
    moving = motionless = -1;
    Window->GetDefaultSensitivity(9, moving, motionless);  // beyond the module's gates: untouched
    EXPECT_EQ(moving, -1);

    const size_t sent = Sim->ReceivedCommands().size();
    // The cases cover a bad second row after a good first one, two bad values in one row, a bad
    // motionless value alone, and text that is no number. The message names the first gate at
    // fault, counted from 0, so the 256 in the second row is reported as gate 1.
    const struct {
        std::vector<std::pair<QString, QString>> Rows;
        const char* Words;
    } refused[] = {
        {{{"12", "40"}, {"256", "40"}}, "The sensitivity of gate 1 is not from 0 to 255"},
        {{{"300", "-1"}}, "The sensitivity of gate 0 is not from 0 to 255"},
        {{{"12", "-1"}}, "The sensitivity of gate 0 is not from 0 to 255"},
        {{{"letters", "7"}}, "The sensitivity of gate 0 is not from 0 to 255"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.Words);
        Window->OnSensitivityConfirmed(r.Rows);
        EXPECT_TRUE(Prompts.Last().startsWith("Write Configuration Failed\n"))
            << Prompts.Last().toStdString();
        EXPECT_TRUE(Prompts.Last().contains(r.Words)) << Prompts.Last().toStdString();
        // In the first case gate 0 has the valid value 12. It still reads 50 afterwards, so the
        // rows are all checked before any of them is taken over.
        EXPECT_EQ(Window->Parameters().MovingSensitivity[0], 50);
    }
    EXPECT_EQ(Sim->ReceivedCommands().size(), sent);

    // A plus sign and surrounding blanks are accepted, and 0 and 255 are the limits that still
    // pass. Only two rows are given for nine gates.
    Window->OnSensitivityConfirmed({{"+12", "255"}, {" 7 ", "0"}});
    EXPECT_EQ(Prompts.Last(), "Write Configuration Succeed | Note");
    // The third entry is gate 2, which had no row: it must keep the 50 and 40 it had before.
    const std::vector<uint16_t> expectMoving = {12, 7, 50};
    const std::vector<uint16_t> expectMotionless = {255, 0, 40};
    for (size_t i = 0; i < expectMoving.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Window->Parameters().MovingSensitivity[i], expectMoving[i]);
        EXPECT_EQ(Window->Parameters().MotionlessSensitivity[i], expectMotionless[i]);
        EXPECT_EQ(Sim->Parameters().MovingSensitivity[i], expectMoving[i]);
        EXPECT_EQ(Sim->Parameters().MotionlessSensitivity[i], expectMotionless[i]);
    }
}

TEST_F(WindowTest, RefusedCommandsEndInTheFailureBoxesWithTheirReason) {
    SimOptions options;
    // 0x61 is the read and 0x60 the write of the farthest gates and the delay. Connecting itself
    // does not depend on them, so the window counts as connected although the read fails.
    options.RefuseCommands = {0x61, 0x60};
    StartSim(options);
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    // The read on Connect failed: the fields stay marked as not read, the box says why.
    EXPECT_EQ(Prompts.Last(),
              "Read Configuration Failed\nReading the parameters failed: the module refused it "
              "(status 0x0001). | Error");
    EXPECT_FALSE(Window->ParameterStatus().IsRead());
    EXPECT_EQ(Text(IDC_STATIC_PARAMS_NOTE), "Not read from the module");
    Click(IDC_BUTTON_READ);
    EXPECT_TRUE(Prompts.Last().startsWith("Read Configuration Failed\n"));
    EXPECT_TRUE(Prompts.Boxes.back().Topmost);
    EXPECT_EQ(Text(IDC_EDIT_MOVING_MAX_GATE), "23");  // unchanged
    // Config goes ahead although the module was never read. The refused 0x60 comes before the gate
    // writes, which is why the box can say that nothing reached the module.
    Click(IDC_BUTTON_CONFIG);
    EXPECT_EQ(Prompts.Last(),
              "Write Configuration Failed\nThe farthest gates and the no-one delay were not "
              "accepted: the module refused it (status 0x0001). Nothing reached the module. | "
              "Error");
}

TEST_F(WindowTest, AWriteThatStopsAtAGateSaysWhatReachedTheModule) {
    SimOptions options;
    options.RefuseGate = 5;
    StartSim(options);
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    // The farthest gates and the delay are sent first, then the gates in rising order. With gate 5
    // refused, the new delay and gates 0 to 4 have therefore been accepted when the write stops,
    // and the box must list just these.
    Type(IDC_EDIT_NO_ONE_DELAY, "9");
    Click(IDC_BUTTON_CONFIG);
    EXPECT_EQ(Prompts.Last(),
              "Write Configuration Failed\nThe sensitivities of gate 5 (of 9 gates) were not "
              "accepted: the module refused it (status 0x0001).\nThe module already holds the new "
              "farthest gates, no-one delay and the sensitivities of gates 0 to 4. | Error");
    EXPECT_EQ(Sim->Parameters().NoOneDelay, 9);
    // The delay reached the module; the sensitivities stay marked as not written.
    EXPECT_FALSE(Window->ParameterStatus().AreScalarsPending());
    EXPECT_EQ(Text(IDC_STATIC_PARAMS_NOTE), "");
}

TEST_F(WindowTest, RecordingReplaysByItselfAndReturnsToIdle) {
    SimOptions options;
    options.ReportRateHz = 50;
    StartSim(options);
    // The interval of 1 lets the replay run to its end quickly. The next test uses 3000 to gain
    // time between two reports.
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig ReplayInterval=\"1\" />\n");
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    SetCheck(IDC_CHECK_SAVE_DATA, true);
    EXPECT_EQ(EnableStates(*Window), kConnectedSaving);
    // Browse offers the folder and takes the chosen one.
    const std::filesystem::path records = Root / "records";
    std::filesystem::create_directories(records);
    // The answer must be queued before the click, because the prompt is answered from this list
    // while the click is still being handled.
    Prompts.BrowseAnswers.push_back(QString::fromStdString(records.string()));
    Click(IDC_BUTTON_BROWSE);
    EXPECT_EQ(Prompts.BrowseInitial.toStdString(), (Root / "SaveData").string());
    EXPECT_EQ(Text(IDC_EDIT_SAVE_PATH).toStdString(), records.string());

    Click(IDC_BUTTON_START);
    // Kept as a copy, so the path is still at hand for the size check and the replay once the
    // recording has ended.
    const std::filesystem::path file = Window->RecordFilePath();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::filesystem::path(file).parent_path(), records);
    EXPECT_TRUE(QString::fromStdString(file.string())
                    .contains(QRegularExpression("/KestroProTool_[0-9_]+\\.dat$")));
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= 20; }));
    // Stopped before the file is measured and replayed, so that the recording is complete by then.
    Click(IDC_BUTTON_START);
    ASSERT_GT(std::filesystem::file_size(file), 0u);

    Prompts.OpenAnswers.push_back(QString::fromStdString(file.string()));
    Click(IDC_BUTTON_REPLAY);
    EXPECT_EQ(Prompts.OpenFilter, "ABD Data File(*.dat);;All Files (*.*)");
    EXPECT_EQ(Window->IsReplayMode(), 1);
    EXPECT_EQ(Text(IDC_BUTTON_REPLAY), "Stop");
    EXPECT_FALSE(Enabled(IDC_BUTTON_CONNECT));
    EXPECT_FALSE(Enabled(IDC_BUTTON_START));
    EXPECT_FALSE(Enabled(IDC_CHECK_ENGINEERING));
    EXPECT_TRUE(Enabled(IDC_BUTTON_REPLAY));
    // The replay ends by itself at the end of the file.
    ASSERT_TRUE(WaitFor([&] { return Window->IsRunning() == 0; }));
    EXPECT_GE(Window->GetReportCounter(), 20u);
    EXPECT_EQ(Text(IDC_BUTTON_REPLAY), "Replay");
    // The replay leaves the connection and the save box alone, so the controls return to the
    // connected state and not to kIdle.
    EXPECT_EQ(EnableStates(*Window), kConnectedSaving);
    EXPECT_NE(ReadSettings().find("LastReplayFile=\"" + file.string()), std::string::npos);

    // A cancelled dialog changes nothing.
    Click(IDC_BUTTON_REPLAY);
    EXPECT_EQ(Window->IsRunning(), 0);
    EXPECT_EQ(Prompts.OpenInitial.toStdString(), file.string());
}

TEST_F(WindowTest, TargetTextAndLampFollowTheReportStateDuringAReplay) {
    // No module: a replay needs no connection.
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig ReplayInterval=\"3000\" />\n");
    const std::filesystem::path file = Root / "states.dat";
    // The arguments are the state, then distance and energy of the moving and of the motionless
    // target. State 1 with 123 and 45 must appear as "1.23m" and "45" in the text below. The
    // second frame has state 7.
    testframes::Bytes bytes = testframes::BasicFrame(1, 123, 45, 0, 0);
    testframes::Append(bytes, testframes::BasicFrame(7, 10, 10, 10, 10));
    WriteFile(file, bytes);
    Open({"/nonexistent/ttyKestro0"});
    Prompts.OpenAnswers.push_back(QString::fromStdString(file.string()));
    Click(IDC_BUTTON_REPLAY);
    EXPECT_EQ(EnableStates(*Window), kReplayOffline);
    // The interval of 3000 leaves enough time to check the first report before the second replaces
    // its text.
    ASSERT_TRUE(
        WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).contains("Target Info: Moving\n"); }));
    EXPECT_EQ(Text(IDC_STATIC_TARGET_INFO),
              "Firmware Revision:Unknown Target Info: Moving\nMoving Target Info:     Distance: "
              "1.23m Max. Energy: 45\nMotionless Target Info:       Distance: 0.00m Max. Energy:0");
    EXPECT_TRUE(Window->IsLampOn());
    // State 7 empties the text and leaves the lamp as it was.
    ASSERT_TRUE(WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).isEmpty(); }));
    EXPECT_TRUE(Window->IsLampOn());
    // Stop during the pause returns at once and switches the lamp off.
    Click(IDC_BUTTON_REPLAY);
    EXPECT_EQ(Window->IsRunning(), 0);
    EXPECT_FALSE(Window->IsLampOn());
    // No module was connected, so the stopped replay goes back to kIdle.
    EXPECT_EQ(EnableStates(*Window), kIdle);
}

TEST_F(WindowTest, AnEmptyReplayFileEndsAtOnce) {
    const std::filesystem::path file = Root / "empty.dat";
    // An empty file holds no report, so the replay must end without the counter moving from 0.
    WriteFile(file, {});
    Open({"/nonexistent/ttyKestro0"});
    Prompts.OpenAnswers.push_back(QString::fromStdString(file.string()));
    Click(IDC_BUTTON_REPLAY);
    ASSERT_TRUE(WaitFor([&] { return Window->IsRunning() == 0; }));
    EXPECT_EQ(Text(IDC_BUTTON_REPLAY), "Replay");
    EXPECT_EQ(Window->GetReportCounter(), 0u);
}

TEST_F(WindowTest, ClosingDuringALiveAcquisitionStopsSavesAndClosesEverything) {
    StartSim();
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    Click(IDC_BUTTON_START);
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() > 2; }));
    // Ticked during the run and followed by no other action that could save it, so finding it in
    // the file proves that closing wrote the settings.
    SetCheck(IDC_CHECK_SAVE_DATA, true);  // kept only because closing saves
    Window->close();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Window->DeviceModule(), nullptr);
    EXPECT_NE(ReadSettings().find("SaveData=\"1\""), std::string::npos);
    // The log got the reports' lines and was closed: a line written now does not reach it.
    const std::string log = LogText();
    EXPECT_FALSE(log.empty());
    // The call itself must still be harmless after closing; only the log file no longer receives
    // the line.
    DbgOutputA(2, "after the close\r\n");
    EXPECT_EQ(LogText().find("after the close"), std::string::npos);
}

TEST_F(WindowTest, TheStressTimerRunsCyclesAndLogsThemOnlyWhenSet) {
    StartSim();
    WriteSettings(
        "<?xml version=\"1.0\"?>\n<AppConfig StressTest=\"1\" StressTestInterval=\"100\" />\n");
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    // The value is typed but Config is never clicked. The module can only get the 5 from the write
    // of a stress cycle, which is checked below.
    Type(IDC_EDIT_MOVING_MAX_GATE, "5");
    Click(IDC_BUTTON_START);
    EXPECT_TRUE(Window->IsStressTimerActive());
    // Two separate entries are needed to show that the timer repeats. The second search starts one
    // character behind the first hit, otherwise it would find the same entry again.
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = LogText();
        const size_t first = log.find("Stress Test Once ... \r\n");
        return first != std::string::npos &&
               log.find("Stress Test Once ... \r\n", first + 1) != std::string::npos;
    }));
    const std::string log = LogText();
    EXPECT_NE(log.find("WriteConfig ...\r\n"), std::string::npos);
    EXPECT_NE(log.find("ReadConfig ...\r\n"), std::string::npos);
    EXPECT_EQ(log.find("MCUReset"), std::string::npos);
    EXPECT_EQ(Sim->Parameters().FarthestMovingGate, 5);
    // Reading goes on between cycles.
    const uint64_t reports = Window->GetReportCounter();
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() > reports + 2; }));
    Click(IDC_BUTTON_START);
    EXPECT_FALSE(Window->IsStressTimerActive());

    // Replay never arms it.
    const std::filesystem::path file = Root / "one.dat";
    WriteFile(file, testframes::BasicFrame(1, 100, 20, 0, 0));
    // The setting is still on at this point, so it is the replay mode alone that keeps the timer
    // off.
    Prompts.OpenAnswers.push_back(QString::fromStdString(file.string()));
    Click(IDC_BUTTON_REPLAY);
    EXPECT_FALSE(Window->IsStressTimerActive());
}

// A cycle slower than the interval: the next cycle still waits the whole interval after the
// last one ended, so reading gets its time between cycles.
TEST_F(WindowTest, TheStressTimerWaitsItsIntervalAfterEachCycle) {
    // Collects the two marks with the time they were logged. Take is static because the log
    // expects a plain function, and it gets its object back through the user pointer. The mutex
    // lets the log call it from another thread while the test looks at the list.
    struct Marks {
        std::mutex M;
        std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> Lines;
        static int Take(void* user, int, const char* line, int length) {
            // Behind the log's time stamp.
            const std::string text(line, static_cast<size_t>(length));
            for (const char* mark : {"Stress Test Once ... \r\n", "ReadConfig ...\r\n"}) {
                if (text.ends_with(mark)) {
                    auto* self = static_cast<Marks*>(user);
                    std::lock_guard lock(self->M);
                    self->Lines.emplace_back(mark, std::chrono::steady_clock::now());
                }
            }
            return length;
        }
    } marks;
    SimOptions options;
    // Thirty commands at 20 ms each take about 600 ms, against an interval of 400. A timer
    // counting from the start of a cycle would already be due when the cycle ends.
    options.AckDelayMs = 20;  // some thirty commands a cycle: longer than the interval
    StartSim(options);
    constexpr int kIntervalMs = 400;
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig StressTest=\"1\" StressTestInterval=\"" +
                  std::to_string(kIntervalMs) + "\" />\n");
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    DbgOutputAddCallback(&Marks::Take, &marks);
    Click(IDC_BUTTON_START);
    const bool twoCycles = WaitFor([&] {
        std::lock_guard lock(marks.M);
        // Three marks are the start and the read of the first cycle and the start of the second,
        // which is enough to measure one gap.
        return marks.Lines.size() >= 3;
    });
    Click(IDC_BUTTON_START);
    // The callback points at a local object, so it is removed before the assert below can leave
    // the test. That is also why the result of the wait is kept in a variable and not asserted at
    // once.
    DbgOutputDelCallback(&Marks::Take);
    ASSERT_TRUE(twoCycles);
    std::lock_guard lock(marks.M);
    // The order is asserted first, because the difference below only means the pause between
    // cycles if these two marks are the read and the next start.
    ASSERT_EQ(marks.Lines[1].first, "ReadConfig ...\r\n");
    ASSERT_EQ(marks.Lines[2].first, "Stress Test Once ... \r\n");
    // The read-back is the cycle's last command but one; the gap after it is the interval.
    EXPECT_GE(marks.Lines[2].second - marks.Lines[1].second,
              std::chrono::milliseconds(kIntervalMs * 3 / 4));
}

TEST_F(WindowTest, WithoutTheSettingNoStressCycleRuns) {
    StartSim();
    Open();
    Click(IDC_BUTTON_CONNECT);
    Click(IDC_BUTTON_START);
    EXPECT_FALSE(Window->IsStressTimerActive());
    // Waiting for a few reports makes sure the acquisition really ran, so that the missing log
    // line is not just the result of looking too early.
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() > 3; }));
    EXPECT_EQ(LogText().find("Stress Test Once"), std::string::npos);
}
