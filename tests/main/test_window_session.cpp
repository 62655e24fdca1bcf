// SPDX-License-Identifier: MIT
// The window over its acquisition session: what it shows when the module goes and comes back,
// the sensibility figures, the port list and the record folder.

#include <filesystem>

#include <QComboBox>
#include <QRegularExpression>

#include "WindowFixture.h"
#include "support/Files.h"
#include "support/ReportFrames.h"
#include "wave/WaveWnd.h"

namespace {

using testfiles::ReadAll;
using testfiles::WriteFile;

bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

QStringList ComboItems(QWidget* w) {
    QStringList items;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
    }
    return items;
}

}  // namespace

// The module goes away and comes back on the same link name: the window says so meanwhile, then
// streams again in the same mode into the same record file.
TEST_F(WindowTest, AModuleThatComesBackIsPickedUpInTheSameModeAndFile) {
    const std::string link = (Root / "ttyRADAR").string();
    SimOptions options;
    options.ReportRateHz = 50;
    options.LinkPath = link;
    StartSim(options);
    Open({link});
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
    SetCheck(IDC_CHECK_ENGINEERING, true);
    SetCheck(IDC_CHECK_SAVE_DATA, true);
    Click(IDC_BUTTON_START);
    const std::filesystem::path file = Window->RecordFilePath();
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= 10; }));
    ASSERT_TRUE(Window->MovingChart()->GetSampleCount() > 0);

    Sim->Vanish();
    const auto firstBytes = Sim->SentReportBytes();
    ASSERT_TRUE(WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).contains("Waiting for"); }));
    // The test folder's name is long: the box may shorten the port's path at its start.
    const QString waiting = Text(IDC_STATIC_TARGET_INFO).split('\n').last();
    EXPECT_TRUE(waiting.startsWith("Waiting for the module on ")) << waiting.toStdString();
    EXPECT_TRUE(waiting.endsWith("/ttyRADAR…")) << waiting.toStdString();
    EXPECT_FALSE(Window->IsLampOn());
    EXPECT_TRUE(Window->IsLampNeutral());
    EXPECT_EQ(Window->IsSensibilityReady(), 0);
    EXPECT_FALSE(Enabled(IDC_BUTTON_APPLY));
    const std::uintmax_t atLoss = std::filesystem::file_size(file);

    SimOptions second = options;
    second.Seed = 9;
    CSimulatedModule back(second);
    ASSERT_TRUE(back.Start()) << back.LastError();
    const uint64_t before = Window->GetReportCounter();
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= before + 10; }));
    EXPECT_EQ(Window->AcquisitionState(), SessionState::Live);
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO).startsWith("Firmware Revision:V1.02.22062416"));
    EXPECT_TRUE(back.EngineeringMode());
    Click(IDC_BUTTON_START);
    EXPECT_EQ(Window->IsConnected(), 1);

    const auto recorded = ReadAll(std::filesystem::path(file));
    ASSERT_GT(recorded.size(), atLoss);
    EXPECT_TRUE(
        IsPrefix({recorded.begin(), recorded.begin() + static_cast<long>(atLoss)}, firstBytes));
    EXPECT_TRUE(IsPrefix({recorded.begin() + static_cast<long>(atLoss), recorded.end()},
                         back.SentReportBytes()));
    Click(IDC_BUTTON_CONNECT);
}

TEST_F(WindowTest, TheLossIsSaidInChineseToo) {
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig Language=\"CHS\" />\n");
    ASSERT_NO_FATAL_FAILURE(OpenConnected(50));
    Click(IDC_BUTTON_START);
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= 3; }));
    Sim->Vanish();
    ASSERT_TRUE(WaitFor([&] {
        return Text(IDC_STATIC_TARGET_INFO).startsWith(QString::fromUtf8("与模块的连接已断开："));
    }));
    // A bare pseudo-terminal: the window says it will not come back, and why it was lost, all
    // in the window's language (no English words of the system's).
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO).contains(QString::fromUtf8("此伪终端不会恢复")))
        << Text(IDC_STATIC_TARGET_INFO).toStdString();
    EXPECT_FALSE(Text(IDC_STATIC_TARGET_INFO).contains(QRegularExpression("[A-Za-z]")))
        << Text(IDC_STATIC_TARGET_INFO).toStdString();
    EXPECT_FALSE(Window->IsLampOn());
    Click(IDC_BUTTON_START);
}

// A burst of reports the window cannot follow one by one: the fields show the maxima of the last
// 50 reports exactly, and only from the 50th report on.
TEST_F(WindowTest, SensibilityAppearsAtTheFiftiethReportWithTheExactMaxima) {
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig ReplayInterval=\"0\" />\n");
    Open({"/nonexistent/ttyKestro0"});
    for (const size_t count : {size_t{49}, size_t{50}, size_t{180}}) {
        SCOPED_TRACE(count);
        testframes::Bytes bytes;
        uint8_t moving = 0;
        uint8_t still = 0;
        for (size_t i = 0; i < count; ++i) {
            const auto m = static_cast<uint8_t>((i * 37) % 97);
            const auto s = static_cast<uint8_t>((i * 53 + 7) % 89);
            if (i + 50 >= count) {
                moving = std::max(moving, m);
                still = std::max(still, s);
            }
            testframes::Append(bytes, testframes::BasicFrame(3, 100, m, 150, s));
        }
        const auto file = Root / ("burst" + std::to_string(count) + ".dat");
        WriteFile(file, bytes);
        Window->GetDlgItem(IDC_EDIT_CURRENT_MOVING)->setProperty("text", "-");
        Window->GetDlgItem(IDC_EDIT_CURRENT_MOTIONLESS)->setProperty("text", "-");
        Prompts.OpenAnswers.push_back(QString::fromStdString(file.string()));
        Click(IDC_BUTTON_REPLAY);
        ASSERT_TRUE(WaitFor([&] { return Window->IsRunning() == 0; }));
        EXPECT_EQ(Window->GetReportCounter(), count);
        if (count < 50) {
            EXPECT_EQ(Text(IDC_EDIT_CURRENT_MOVING), "-");
            EXPECT_EQ(Text(IDC_EDIT_CURRENT_MOTIONLESS), "-");
        } else {
            EXPECT_EQ(Text(IDC_EDIT_CURRENT_MOVING), QString::number(moving));
            EXPECT_EQ(Text(IDC_EDIT_CURRENT_MOTIONLESS), QString::number(still));
        }
    }
}

TEST_F(WindowTest, TargetTextForMotionlessAndBothStates) {
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig ReplayInterval=\"2000\" />\n");
    const auto file = Root / "states.dat";
    testframes::Bytes bytes = testframes::BasicFrame(2, 999, 77, 250, 33);
    testframes::Append(bytes, testframes::BasicFrame(3, 120, 60, 345, 21));
    WriteFile(file, bytes);
    Open({"/nonexistent/ttyKestro0"});
    Prompts.OpenAnswers.push_back(QString::fromStdString(file.string()));
    Click(IDC_BUTTON_REPLAY);
    ASSERT_TRUE(WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).contains(": Motionless\n"); }));
    EXPECT_EQ(Text(IDC_STATIC_TARGET_INFO),
              "Firmware Revision:Unknown Target Info: Motionless\nMoving Target Info:     "
              "Distance: 0.00m Max. Energy: 0\nMotionless Target Info:       Distance: 2.50m Max. "
              "Energy:33");
    EXPECT_TRUE(Window->IsLampOn());
    ASSERT_TRUE(
        WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).contains("Moving & Motionless"); }));
    EXPECT_EQ(Text(IDC_STATIC_TARGET_INFO),
              "Firmware Revision:Unknown Target Info: Moving & Motionless\nMoving Target Info:     "
              "Distance: 1.20m Max. Energy: 60\nMotionless Target Info:       Distance: 3.45m Max. "
              "Energy:21");
    EXPECT_TRUE(Window->IsLampOn());
    Click(IDC_BUTTON_REPLAY);
}

// Stop drops what the reader had handed over and not yet shown: nothing later relights the lamp
// or makes the sensibility current again; Disconnect then clears the report.
TEST_F(WindowTest, StopDrainsPendingReportsAndDisconnectClearsTheReport) {
    ASSERT_NO_FATAL_FAILURE(OpenConnected(0));  // a flood
    Click(IDC_BUTTON_START);
    ASSERT_TRUE(WaitFor([&] { return Window->IsSensibilityReady() != 0; }));
    ASSERT_TRUE(WaitFor([&] { return Window->IsLampOn(); }));
    Click(IDC_BUTTON_START);
    EXPECT_FALSE(Window->IsLampOn());
    // After Stop no report stands: neither colour, and the text says so.
    EXPECT_TRUE(Window->IsLampNeutral());
    EXPECT_EQ(Text(IDC_STATIC_TARGET_INFO),
              "Firmware Revision:" + QString::fromStdString(Window->Controller().Firmware()) +
                  " Target Info: No current report");
    EXPECT_EQ(Window->IsSensibilityReady(), 0);
    const QString text = Text(IDC_STATIC_TARGET_INFO);
    const uint64_t counter = Window->GetReportCounter();
    QTest::qWait(200);
    EXPECT_FALSE(Window->IsLampOn());
    EXPECT_EQ(Window->IsSensibilityReady(), 0);
    EXPECT_EQ(Text(IDC_STATIC_TARGET_INFO), text);
    EXPECT_EQ(Window->GetReportCounter(), counter);

    Click(IDC_BUTTON_CONNECT);
    EXPECT_EQ(Text(IDC_STATIC_TARGET_INFO),
              "Firmware Revision:Unknown Target Info: No current report");
    EXPECT_FALSE(Window->IsLampOn());
    EXPECT_TRUE(Window->IsLampNeutral());
}

// A module that stays connected but stops sending used to keep its last report and lamp for
// ever: after a few seconds without a report no report stands, and the next one is shown again.
TEST_F(WindowTest, ASilentModuleShowsNoReportUntilItReportsAgain) {
    ASSERT_NO_FATAL_FAILURE(OpenConnected(20));
    Click(IDC_BUTTON_START);
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= 3; }));
    EXPECT_FALSE(Window->IsLampNeutral());
    Sim->SetQuiet(true);
    ASSERT_TRUE(WaitFor([&] { return Window->IsLampNeutral(); }, kNoDataAfterMs + 5000));
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO).endsWith("Target Info: No current report"));
    EXPECT_EQ(Window->AcquisitionState(), SessionState::Live);
    Sim->SetQuiet(false);
    ASSERT_TRUE(WaitFor([&] { return !Window->IsLampNeutral(); }));
    EXPECT_FALSE(Text(IDC_STATIC_TARGET_INFO).contains("No current report"));
    Click(IDC_BUTTON_START);
}

// A record file that fails mid-way (the file size limit stands in for a full disk): recording
// stops with a box that says why and names the file, which keeps what was written; streaming
// goes on.
TEST_F(WindowTest, ARecordWriteFailureStopsTheRecordingAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(OpenConnected(200));
    SetCheck(IDC_CHECK_SAVE_DATA, true);
    std::filesystem::path file;
    ASSERT_NO_FATAL_FAILURE(StartRecordingOnAFullDisk(file));
    EXPECT_TRUE(Prompts.Boxes[0].Text.startsWith("Recording stopped: "));
    EXPECT_TRUE(Prompts.Boxes[0].Text.contains(QString::fromStdString(file.string())));
    EXPECT_EQ(Prompts.Boxes[0].Caption, "Error");
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    // No longer recording, and Save Data says so.
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(Item(IDC_CHECK_SAVE_DATA))->isChecked());
    const uint64_t counter = Window->GetReportCounter();
    EXPECT_TRUE(WaitFor([&] { return Window->GetReportCounter() > counter + 5; }));
    EXPECT_EQ(Window->IsRunning(), 1);
    Click(IDC_BUTTON_START);
    EXPECT_EQ(Prompts.Boxes.size(), 1u);
}

// A recording that cannot start leaves Save Data unticked and asks; No starts nothing.
TEST_F(WindowTest, ARecordingThatCannotStartAsksAndNoStartsNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenConnected(50));
    SetCheck(IDC_CHECK_SAVE_DATA, true);
    Type(IDC_EDIT_SAVE_PATH, QString::fromStdString((Root / "no-such-folder").string()));
    Prompts.AskAnswers = {false};
    Click(IDC_BUTTON_START);
    ASSERT_EQ(Prompts.Questions.size(), 1u);
    EXPECT_TRUE(Prompts.Questions[0].startsWith("Recording not started: "));
    EXPECT_TRUE(Prompts.Questions[0].endsWith("Stream without recording?"));
    EXPECT_EQ(Window->IsRunning(), 0);
    EXPECT_EQ(Window->AcquisitionState(), SessionState::Idle);
    EXPECT_EQ(Text(IDC_BUTTON_START), "Start");
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(Item(IDC_CHECK_SAVE_DATA))->isChecked());
    EXPECT_TRUE(Window->IsLampNeutral());
}

// A folder typed into the Save Data edit, not chosen with Browse, is where Start records, and
// closing the window keeps it in the settings.
TEST_F(WindowTest, ATypedRecordFolderIsUsedAtStartAndSavedOnClose) {
    ASSERT_NO_FATAL_FAILURE(OpenConnected(50));
    SetCheck(IDC_CHECK_SAVE_DATA, true);
    const auto typed = Root / "typed";
    std::filesystem::create_directories(typed);
    Type(IDC_EDIT_SAVE_PATH, QString::fromStdString(typed.string()));
    Click(IDC_BUTTON_START);
    EXPECT_EQ(std::filesystem::path(Window->RecordFilePath()).parent_path(), typed);
    Click(IDC_BUTTON_START);
    const auto another = Root / "another";
    Type(IDC_EDIT_SAVE_PATH, QString::fromStdString(another.string()));
    Window->close();
    EXPECT_NE(ReadSettings().find("SaveDataPath=\"" + another.string() + "\""), std::string::npos)
        << ReadSettings();
}

// Names outside ASCII, chosen in the window's folder and file boxes, reach the files byte for
// byte: the recording lands in such a folder with its timing companion, and under such a name
// it replays.
TEST_F(WindowTest, RecordFolderAndReplayFileNamesOutsideAsciiReachTheFiles) {
    ASSERT_NO_FATAL_FAILURE(OpenConnected(50));
    SetCheck(IDC_CHECK_SAVE_DATA, true);
    const std::filesystem::path folder = Root / "数据-ü";
    std::filesystem::create_directories(folder);
    Prompts.BrowseAnswers.push_back(QString::fromUtf8(folder.c_str()));
    Click(IDC_BUTTON_BROWSE);
    Click(IDC_BUTTON_START);
    const std::filesystem::path recorded = Window->RecordFilePath();
    EXPECT_EQ(recorded.parent_path(), folder);
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= 20; }));
    Click(IDC_BUTTON_START);
    ASSERT_TRUE(Prompts.Boxes.empty());

    const std::filesystem::path file = folder / "录制-ü.bin";
    std::filesystem::rename(recorded, file);
    std::filesystem::rename(recorded.string() + ".times", file.string() + ".times");
    Prompts.OpenAnswers.push_back(QString::fromUtf8(file.c_str()));
    Click(IDC_BUTTON_REPLAY);
    ASSERT_EQ(Window->IsReplayMode(), 1);
    EXPECT_TRUE(Window->ReplayPlayer()->Progress().Timed) << "the companion was not found";
    ASSERT_TRUE(WaitFor([&] { return Window->IsRunning() == 0; }));
    EXPECT_GE(Window->GetReportCounter(), 20u);
    Window->close();
    EXPECT_NE(ReadSettings().find("LastReplayFile=\"" + file.string() + "\""), std::string::npos)
        << ReadSettings();
}

// Ports that appear and disappear show in the list without Refresh; the selection stays.
TEST_F(WindowTest, ThePortListFollowsPortsAndKeepsTheSelection) {
    StartPort = (Root / "named-on-the-command-line").string();
    Open({"/nonexistent/ttyKestro0"});
    ASSERT_EQ(Text(IDC_COMBO_PORT).toStdString(), StartPort);
    auto* combo = qobject_cast<QComboBox*>(Item(IDC_COMBO_PORT));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(1);
    SimOptions options;
    options.Announce = true;
    CSimulatedModule appearing(options);
    ASSERT_TRUE(appearing.Start()) << appearing.LastError();
    const QString name = QString::fromStdString(appearing.PortName());
    EXPECT_TRUE(WaitFor([&] { return ComboItems(combo).contains(name); }));
    EXPECT_EQ(Text(IDC_COMBO_PORT), "/nonexistent/ttyKestro0");
    appearing.Stop();
    EXPECT_TRUE(WaitFor([&] { return !ComboItems(combo).contains(name); }));
    EXPECT_EQ(Text(IDC_COMBO_PORT), "/nonexistent/ttyKestro0");
    EXPECT_EQ(ComboItems(combo).first().toStdString(), StartPort);
}

// A connected module that goes away while nothing streams: no reader would see it, the window's
// port watch does, and the window says it is not connected any more, and why.
TEST_F(WindowTest, AnIdleConnectionWhoseModuleGoesAwayEnds) {
    StartSim();
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    Sim->Vanish();
    ASSERT_TRUE(WaitFor([&] { return Window->IsConnected() == 0; }));
    EXPECT_EQ(Text(IDC_BUTTON_CONNECT), "Connect");
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO).startsWith("The link to the module is lost:\n"));
    EXPECT_FALSE(Text(IDC_STATIC_TARGET_INFO).contains("Waiting"));
    EXPECT_FALSE(Enabled(IDC_BUTTON_START));
    EXPECT_TRUE(Prompts.Boxes.empty());
}
