// SPDX-License-Identifier: MIT
// "Learn empty room…" of the sensitivity dialog against a simulated empty room: proposals marked
// in the list, nothing written before Confirm, the learned curve on the charts until Start.
// (Named after WindowTest: whole windows are left out of the ThreadSanitizer run, as Qt's own
// threads report there.)

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "WindowFixture.h"
#include "main/LearnRoomDlg.h"
#include "wave/WaveWnd.h"

namespace {
// Drives the sensitivity dialog and its learning dialog with real clicks while a simulated module
// streams known energies. Reports flow from the simulator through the learning into marked
// proposals in the list, and go back to the simulator's parameters on Confirm. Each test calls
// OpenConnected first, since it starts the simulator, connects and brings up both dialogs. The
// tests then follow the ways a learning can end: completed, cancelled, continued on a stream the
// operator restarted, or cut off by a lost module.
const std::vector<int> kRoomMoving = {5, 12, 30, 44, 8, 0, 3, 60, 95};
// Both lists are indexed by gate, 0 to 8, and must keep nine entries, because the loops below
// index them by gate.
const std::vector<int> kRoomMotionless = {20, 33, 1, 50, 7, 7, 64, 2, 15};
}  // namespace

class WindowTestRoomLearning : public WindowTest {
protected:
    // The order matters: the room is described before the simulator starts, and the engineering
    // box is set before Connect. The learning dialog is reached through the sensitivity dialog's
    // own button, so that dialog has to be visible first.
    void OpenConnected(bool engineering = true) {
        SimOptions options;
        // At 50 reports a second, a learning of one second has about 50 reports to work from.
        options.ReportRateHz = 50;
        options.Room.Nobody = true;
        options.Room.Moving = kRoomMoving;
        options.Room.Motionless = kRoomMotionless;
        StartSim(options);
        Open();
        SetCheck(IDC_CHECK_ENGINEERING, engineering);
        Click(IDC_BUTTON_CONNECT);
        ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
        Click(IDC_BUTTON_SENSITIVITY);
        ASSERT_TRUE(Window->SensitivityDialog().isVisible());
        auto* learn =
            qobject_cast<QPushButton*>(Window->SensitivityDialog().GetDlgItem(IDC_SENSING_LEARN));
        ASSERT_NE(learn, nullptr);
        QTest::mouseClick(learn, Qt::LeftButton);
        ASSERT_NE(Learn(), nullptr);
        ASSERT_TRUE(Learn()->isVisible());
    }
    CLearnRoomDlg* Learn() const { return Window->LearnDialog(); }
    CXListCtrl* List() const { return Window->SensitivityDialog().ListCtrl(); }
};

TEST_F(WindowTestRoomLearning, ProposalsAreMarkedInTheListAndReachTheModuleOnlyOnConfirm) {
    OpenConnected();
    EXPECT_EQ(Learn()->SecondsBox()->value(), 10);
    EXPECT_EQ(Learn()->MarginBox()->value(), 10);
    ASSERT_TRUE(Learn()->LearnButton()->isEnabled()) << Learn()->StatusText().toStdString();
    // Shortens the run from the default 10 seconds. The margin stays at its default of 10, which
    // the expected values below add to each energy.
    Learn()->SecondsBox()->setValue(1);
    QTest::mouseClick(Learn()->LearnButton(), Qt::LeftButton);
    ASSERT_TRUE(Learn()->IsLearning());
    EXPECT_EQ(Window->IsRunning(), 1);  // the learning streams by itself
    ASSERT_TRUE(WaitFor([&] { return !Learn()->IsLearning(); }));
    EXPECT_EQ(Window->IsRunning(), 0) << "the stream the learning started ends with it";
    // A completed learning closes its own dialog, leaving the proposals in the sensitivity list as
    // the result.
    EXPECT_FALSE(Learn()->isVisible()) << Learn()->StatusText().toStdString();
    EXPECT_EQ(Learn()->Progress()->value(), Learn()->Progress()->maximum());

    // The window holds the module's 9 gates (read on Connect). Each shows highest + 10, marked
    // with the value it replaces, and the window says they are not written yet.
    ASSERT_EQ(List()->GetItemCount(), 9);
    for (int g = 0; g < 9; ++g) {
        // The cap matters at gate 8: 95 + 10 = 105 is shown as 100. Gate 0 simply becomes 5 + 10 =
        // 15.
        const int moving = std::min(kRoomMoving[g] + 10, 100);
        const int motionless = std::min(kRoomMotionless[g] + 10, 100);
        EXPECT_EQ(List()->GetItemText(g, 1), QString::number(moving)) << g;
        EXPECT_EQ(List()->GetItemText(g, 2), QString::number(motionless)) << g;
        // A proposal equal to the old value carries no mark. That would take a highest energy of
        // 40 here, or 30 in the motionless column, so new room values can change which branch
        // applies.
        EXPECT_EQ(List()->GetItemMark(g, 1), moving == 50 ? "" : "was 50") << g;
        EXPECT_EQ(List()->GetItemMark(g, 2), motionless == 40 ? "" : "was 40") << g;
    }
    EXPECT_TRUE(Window->ParameterStatus().AreSensitivitiesPending());
    EXPECT_EQ(Window->GetDlgItemText(IDC_STATIC_PARAMS_NOTE), "Not written to the module yet");
    EXPECT_EQ(Sim->Parameters().MovingSensitivity[8], 50) << "nothing is written before Confirm";

    // The learned highest energies are the charts' third curve.
    const std::vector<int16_t> curve = Window->LearnedCurve(true);
    ASSERT_EQ(curve.size(), 9u);
    for (int g = 0; g < 9; ++g) {
        // The curve holds the measured energies without margin or cap: gate 8 is 95 here while the
        // list shows 100.
        EXPECT_EQ(curve[g], kRoomMoving[g]) << g;
    }
    // The points are read after a rendered frame, so the check covers what the chart draws and not
    // just the stored curve.
    Window->MovingChart()->RenderFrame();
    EXPECT_FALSE(Window->MovingChart()->GetWavePoints(kLearnedWave).empty());

    // An edited cell loses its mark; Confirm writes what the list shows.
    auto* confirm =
        qobject_cast<QPushButton*>(Window->SensitivityDialog().GetDlgItem(IDC_SENSING_CONFIRM));
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(Prompts.Last(), "Write Configuration Succeed | Note");
    EXPECT_FALSE(Window->ParameterStatus().IsAnythingPending());
    for (int g = 0; g < 9; ++g) {
        // Read from the simulator rather than the window, which proves that the values reached the
        // module.
        EXPECT_EQ(Sim->Parameters().MovingSensitivity[g], std::min(kRoomMoving[g] + 10, 100)) << g;
        EXPECT_EQ(Sim->Parameters().MotionlessSensitivity[g],
                  std::min(kRoomMotionless[g] + 10, 100))
            << g;
    }

    // The next Start takes the learned curve away.
    Click(IDC_BUTTON_START);
    EXPECT_TRUE(Window->LearnedCurve(true).empty());
    Window->MovingChart()->RenderFrame();
    EXPECT_TRUE(Window->MovingChart()->GetWavePoints(kLearnedWave).empty());
    Click(IDC_BUTTON_START);
}

// Starts with engineering mode off, where Learn is disabled, the status gives the reason and no
// stream has been started.
TEST_F(WindowTestRoomLearning, WithoutEngineeringModeItSaysSoAndCancelStopsALearning) {
    OpenConnected(false);
    EXPECT_FALSE(Learn()->LearnButton()->isEnabled());
    EXPECT_TRUE(Learn()->StatusText().contains("engineering mode"))
        << Learn()->StatusText().toStdString();
    EXPECT_EQ(Window->IsRunning(), 0);

    SetCheck(IDC_CHECK_ENGINEERING, true);
    // Opened again after the mode changed, and this time Learn is enabled.
    Learn()->Open();
    ASSERT_TRUE(Learn()->LearnButton()->isEnabled());
    QTest::mouseClick(Learn()->LearnButton(), Qt::LeftButton);
    // Lets several reports arrive before the cancel, so the empty marks and curve below show that
    // collected data was dropped, not that none had come. Four reports take about 80 ms, far less
    // than the default 10 seconds.
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() > 3; }));
    QTest::mouseClick(Learn()->CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(Learn()->IsLearning());
    EXPECT_EQ(Window->IsRunning(), 0);
    EXPECT_EQ(Learn()->Progress()->value(), 0);
    EXPECT_TRUE(Learn()->StatusText().contains("Cancelled"));
    for (int g = 0; g < List()->GetItemCount(); ++g) {
        EXPECT_EQ(List()->GetItemMark(g, 1), "") << g;
    }
    EXPECT_TRUE(Window->LearnedCurve(true).empty());
}

// The learning ends only a stream it still owns. Stop followed by Start hands the stream to the
// operator, so it must survive the end of the learning.
TEST_F(WindowTestRoomLearning, AStreamTheOperatorRestartsDuringALearningIsLeftRunning) {
    OpenConnected();
    // Two seconds leave room for both clicks before the learning would finish by itself.
    Learn()->SecondsBox()->setValue(2);
    QTest::mouseClick(Learn()->LearnButton(), Qt::LeftButton);
    ASSERT_EQ(Window->IsRunning(), 1);
    Click(IDC_BUTTON_START);  // Stop
    Click(IDC_BUTTON_START);  // and Start again: the operator's stream now
    ASSERT_TRUE(WaitFor([&] { return !Learn()->IsLearning(); }));
    EXPECT_EQ(Window->IsRunning(), 1);
    Click(IDC_BUTTON_START);
}

TEST_F(WindowTestRoomLearning, AModuleThatGoesAwayEndsTheLearningWithTheReasonAndNoProposals) {
    OpenConnected();
    // Long enough that the learning is still under way when the module vanishes after a few
    // reports, so its end comes from the loss and not from the time running out.
    Learn()->SecondsBox()->setValue(30);
    QTest::mouseClick(Learn()->LearnButton(), Qt::LeftButton);
    ASSERT_TRUE(Learn()->IsLearning());
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() > 3; }));
    Sim->Vanish();
    ASSERT_TRUE(WaitFor([&] { return !Learn()->IsLearning(); }));
    EXPECT_TRUE(Learn()->StatusText().contains("The learning stopped"))
        << Learn()->StatusText().toStdString();
    EXPECT_TRUE(Learn()->StatusText().contains("lost")) << Learn()->StatusText().toStdString();
    // Energies gathered before the loss must not turn into proposals: a partial run leaves the
    // list unmarked and the charts without a learned curve.
    for (int g = 0; g < List()->GetItemCount(); ++g) {
        EXPECT_EQ(List()->GetItemMark(g, 1), "") << g;
    }
    EXPECT_TRUE(Window->LearnedCurve(true).empty());
}
