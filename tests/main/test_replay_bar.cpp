// SPDX-License-Identifier: MIT
// The replay bar under the charts and the recording line, driven through their real widgets; a
// replay's pace is checked by a clock the test moves, never by wall time.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>

#include "WindowFixture.h"
#include "device/TimingCompanion.h"
#include "support/Files.h"
#include "support/ManualReplayClock.h"
#include "support/ReportFrames.h"

namespace {

// Frame k: moving distance 100 + k cm, arriving k * 100 ms after the recording began.
std::filesystem::path TenTimedFrames(const std::filesystem::path& dir, bool timed = true) {
    const auto dat = dir / "ten.dat";
    std::vector<testframes::Bytes> frames;
    testframes::Bytes all;
    for (int k = 0; k < 10; ++k) {
        frames.push_back(testframes::BasicFrame(1, static_cast<uint16_t>(100 + k), 50, 0, 0));
        testframes::Append(all, frames.back());
    }
    testfiles::WriteFile(dat, all);
    if (timed) {
        CTimingCompanionWriter writer;
        EXPECT_TRUE(writer.Open(dat.string()));
        for (int k = 0; k < 10; ++k) {
            writer.Append(frames[k].data(), frames[k].size(), k * 100);
        }
    }
    return dat;
}

}  // namespace

class ReplayBarTest : public WindowTest {
protected:
    void OpenOffline() {
        WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig ReplayInterval=\"100\" />\n");
        Open({"/nonexistent/ttyKestro0"});
        ASSERT_NE(Window->ReplayPlayer(), nullptr);
        Window->ReplayPlayer()->SetClock(Clock);
    }
    void StartReplay(const std::filesystem::path& file) {
        Prompts.OpenAnswers.push_back(QString::fromStdString(file.string()));
        Click(IDC_BUTTON_REPLAY);
        ASSERT_EQ(Window->IsReplayMode(), 1);
    }
    QPushButton* PauseButton() const {
        return qobject_cast<QPushButton*>(Item(IDC_BUTTON_REPLAY_PAUSE));
    }
    QSlider* Slider() const { return qobject_cast<QSlider*>(Item(IDC_SLIDER_REPLAY)); }
    QComboBox* Speed() const { return qobject_cast<QComboBox*>(Item(IDC_COMBO_REPLAY_SPEED)); }
    QString Position() {
        Window->RefreshReplayBar();
        return Text(IDC_STATIC_REPLAY_POSITION);
    }
    bool WaitReports(uint64_t n) {
        return WaitFor([&] { return Window->GetReportCounter() >= n; });
    }
    // A report shown too early would arrive during this short look.
    void ExpectStill(uint64_t n, const char* what) {
        QTest::qWait(30);
        EXPECT_EQ(Window->GetReportCounter(), n) << what;
    }
    CManualReplayClock Clock;
};

TEST_F(ReplayBarTest, BarSteersTheReplayByTheRecordingsClock) {
    const auto file = TenTimedFrames(Root);
    OpenOffline();
    EXPECT_FALSE(PauseButton()->isVisible()) << "no bar while idle";
    Speed()->setCurrentIndex(Speed()->findData(4.0));
    StartReplay(file);
    EXPECT_TRUE(PauseButton()->isVisible());
    EXPECT_TRUE(Slider()->isVisible());
    ASSERT_TRUE(WaitReports(1));
    EXPECT_EQ(Position(), "0:00.0 / 0:00.9");
    EXPECT_EQ(Slider()->maximum(), 900);

    // x4 by the companion's clock: a recorded 100 ms gap is 25 ms.
    Clock.Advance(24);
    ExpectStill(1, "a millisecond early");
    Clock.Advance(1);
    ASSERT_TRUE(WaitReports(2));
    Clock.Advance(50);
    ASSERT_TRUE(WaitReports(4));
    ExpectStill(4, "two gaps later");
    EXPECT_EQ(Position(), "0:00.3 / 0:00.9");
    EXPECT_EQ(Slider()->value(), 300);

    // Pause holds the position.
    EXPECT_EQ(PauseButton()->text(), "Pause");
    Click(IDC_BUTTON_REPLAY_PAUSE);
    EXPECT_EQ(PauseButton()->text(), "Resume");
    Clock.Advance(60000);
    ExpectStill(4, "paused");
    EXPECT_EQ(Position(), "0:00.3 / 0:00.9");

    // The slider let go at 650 ms: the frame on show then (frame 6, 1.06 m), at once, paused.
    Slider()->setValue(650);
    ASSERT_TRUE(WaitReports(5));
    ASSERT_TRUE(WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).contains("Distance: 1.06m"); }));
    EXPECT_EQ(Position(), "0:00.6 / 0:00.9");
    // And back.
    Slider()->setValue(100);
    ASSERT_TRUE(WaitReports(6));
    ASSERT_TRUE(WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).contains("Distance: 1.01m"); }));

    // Resumed: frame 2 one scaled gap later.
    Click(IDC_BUTTON_REPLAY_PAUSE);
    EXPECT_EQ(PauseButton()->text(), "Pause");
    Clock.Advance(25);
    ASSERT_TRUE(WaitReports(7));
    ASSERT_TRUE(WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).contains("Distance: 1.02m"); }));

    // The end of the file returns to idle as without the bar, and the bar goes.
    Speed()->setCurrentIndex(Speed()->findData(kReplayFastest));
    ASSERT_TRUE(WaitFor([&] { return Window->IsRunning() == 0; }));
    EXPECT_EQ(Window->GetReportCounter(), 14u);
    EXPECT_EQ(Text(IDC_BUTTON_REPLAY), "Replay");
    EXPECT_FALSE(PauseButton()->isVisible());
}

TEST_F(ReplayBarTest, StopWorksFromEveryState) {
    const auto file = TenTimedFrames(Root);
    OpenOffline();
    const std::function<void()> states[] = {
        [] {},  // waiting for the next frame
        [this] { Click(IDC_BUTTON_REPLAY_PAUSE); },
        [this] {
            Click(IDC_BUTTON_REPLAY_PAUSE);
            Slider()->setValue(500);
        },
        [this] { Speed()->setCurrentIndex(Speed()->findData(0.25)); },
    };
    int round = 0;
    for (const auto& into : states) {
        SCOPED_TRACE(round++);
        Speed()->setCurrentIndex(Speed()->findData(1.0));
        StartReplay(file);  // the report count starts again at 0
        ASSERT_TRUE(WaitReports(1));
        into();
        Click(IDC_BUTTON_REPLAY);  // "Stop"
        EXPECT_EQ(Window->IsRunning(), 0);
        EXPECT_EQ(Text(IDC_BUTTON_REPLAY), "Replay");
        EXPECT_FALSE(PauseButton()->isVisible());
    }
}

TEST_F(ReplayBarTest, WithoutAUsableCompanionTheBarCountsFrames) {
    const auto file = TenTimedFrames(Root, false);
    // A companion that describes other bytes: set aside with one line in the log.
    std::ofstream(file.string() + ".times") << "kestro-times 1\n5 0 00000000\n";
    OpenOffline();
    StartReplay(file);
    ASSERT_TRUE(WaitReports(1));
    EXPECT_EQ(Position(), "Frame 1 of 10");
    EXPECT_EQ(Slider()->maximum(), 9);
    // ReplayInterval paces it: 100 ms of the clock per frame.
    Clock.Advance(99);
    ExpectStill(1, "inside the interval");
    Clock.Advance(1);
    ASSERT_TRUE(WaitReports(2));
    Slider()->setValue(7);  // a frame index
    ASSERT_TRUE(WaitReports(3));
    ASSERT_TRUE(WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).contains("Distance: 1.07m"); }));
    EXPECT_EQ(Position(), "Frame 8 of 10");
    Click(IDC_BUTTON_REPLAY);
    // The log writes its lines within a fraction of a second.
    ASSERT_TRUE(WaitFor([&] {
        return LogText().find("Timing companion set aside") != std::string::npos;
    })) << LogText();
    const std::string log = LogText();
    const size_t first = log.find("Timing companion set aside");
    EXPECT_EQ(log.find("Timing companion set aside", first + 1), std::string::npos);
}

TEST_F(ReplayBarTest, SaveDataShowsTheTimeAndSizeRecorded) {
    StartSim();
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    SetCheck(IDC_CHECK_SAVE_DATA, true);
    std::filesystem::create_directories(Root / "SaveData");
    Click(IDC_BUTTON_START);
    ASSERT_FALSE(Window->RecordFilePath().empty());
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= 5; }));
    Window->RefreshReplayBar();
    auto* line = qobject_cast<QLabel*>(Item(IDC_STATIC_RECORDING));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_FALSE(PauseButton()->isVisible());
    EXPECT_TRUE(
        line->text().contains(QRegularExpression("^Recording 0:0[0-9], [0-9.]+ (bytes|KB)$")))
        << line->text().toStdString();
    Click(IDC_BUTTON_START);  // Stop
    Window->RefreshReplayBar();
    EXPECT_FALSE(line->isVisible());
    // Live without Save Data: no recording line.
    SetCheck(IDC_CHECK_SAVE_DATA, false);
    Click(IDC_BUTTON_START);
    Window->RefreshReplayBar();
    EXPECT_FALSE(line->isVisible());
    Click(IDC_BUTTON_START);
}

TEST(ReplayBarTexts, DurationsAndSizesInBothLanguages) {
    const std::tuple<int64_t, bool, const char*> durations[] = {
        {0, true, "0:00.0"},      {4567, true, "0:04.5"},      {65000, false, "1:05"},
        {599999, true, "9:59.9"}, {3600000, false, "1:00:00"}, {3725000, true, "1:02:05"},
        {-5, true, "0:00.0"},
    };
    for (const auto& [ms, tenths, text] : durations) {
        EXPECT_EQ(CReplayBar::FormatDuration(ms, tenths), text) << ms;
    }
    SetResourceLanguage(UI_LANGUAGE_ENGLISH);
    EXPECT_EQ(CReplayBar::FormatSize(512), "512 bytes");
    EXPECT_EQ(CReplayBar::FormatSize(1536), "1.5 KB");
    EXPECT_EQ(CReplayBar::FormatSize(5 * 1024 * 1024 + 300 * 1024), "5.3 MB");
    SetResourceLanguage(UI_LANGUAGE_CHINESE_SIMPLIFIED);
    EXPECT_EQ(CReplayBar::FormatSize(512), QString::fromUtf8("512 字节"));
    EXPECT_EQ(LoadString(IDS_RECORDING_STATUS).arg("1:05", "1.5 KB"),
              QString::fromUtf8("正在记录 1:05，1.5 KB"));
    EXPECT_EQ(LoadString(IDS_REPLAY_FRAME_OF).arg("8", "10"),
              QString::fromUtf8("第 8 帧，共 10 帧"));
    SetResourceLanguage(UI_LANGUAGE_ENGLISH);
}
