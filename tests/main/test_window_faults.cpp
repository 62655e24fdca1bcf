// SPDX-License-Identifier: MIT
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>

#include "WindowFixture.h"

// The module is unplugged while the window streams: the window keeps serving events, says the link
// is lost, Stop returns, and a new module connects and streams.
TEST_F(WindowTest, AVanishedModuleLeavesTheWindowResponsiveAndANewModuleConnects) {
    SimOptions options;
    options.ReportRateHz = 50;
    StartSim(options);
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
    Click(IDC_BUTTON_START);
    ASSERT_EQ(Window->IsRunning(), 1);
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= 5; }));

    Sim->Vanish();
    // A 10 ms timer on the GUI thread: a window blocked by the dead line would see next to none
    // of the ~250 ticks of this wait.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QTest::qWait(2500);
    timer.stop();
    EXPECT_GT(ticks, 25);
    const auto counter = Window->GetReportCounter();
    QTest::qWait(300);
    EXPECT_EQ(Window->GetReportCounter(), counter) << "no reports from a vanished module";
    // The window says what happened and shows no presence of a module that is not there.
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO)
                    .startsWith("The link to the module is lost:\nThe port hung up"))
        << Text(IDC_STATIC_TARGET_INFO).toStdString();
    // The module was reached by its bare pseudo-terminal, whose number is never reopened: no
    // promise of a wait.
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO).contains("press Stop, then Connect"))
        << Text(IDC_STATIC_TARGET_INFO).toStdString();
    EXPECT_FALSE(Window->IsLampOn());
    EXPECT_TRUE(Window->IsLampNeutral());  // green would say a report found nobody
    EXPECT_EQ(Window->AcquisitionState(), SessionState::LinkLost);

    QElapsedTimer stopping;
    stopping.start();
    Click(IDC_BUTTON_START);
    EXPECT_EQ(Window->IsRunning(), 0);
    // A deadline against a hang only; the Stop latency is measured by the benchmark.
    EXPECT_LT(stopping.elapsed(), 10000);
    // Stopping the wait leaves no open port: the window is not connected any more.
    EXPECT_EQ(Window->IsConnected(), 0);
    EXPECT_EQ(Text(IDC_BUTTON_CONNECT), "Connect");
    EXPECT_TRUE(Prompts.Boxes.empty()) << Prompts.Last().toStdString();

    // A new module, found through the port list, connects and streams.
    SimOptions second;
    second.ReportRateHz = 50;
    second.Announce = true;
    CSimulatedModule replacement(second);
    ASSERT_TRUE(replacement.Start()) << replacement.LastError();
    Click(IDC_BUTTON_REFRESH);
    auto* combo = qobject_cast<QComboBox*>(Item(IDC_COMBO_PORT));
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(QString::fromStdString(replacement.PortName()));
    ASSERT_GE(index, 0) << replacement.PortName();
    combo->setCurrentIndex(index);
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
    Click(IDC_BUTTON_START);
    const auto before = Window->GetReportCounter();
    EXPECT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= before + 5; }));
    Click(IDC_BUTTON_START);
    Click(IDC_BUTTON_CONNECT);
    replacement.Stop();
}

// A module unplugged while the window is connected but not acquiring: the window disconnects and
// says why, without a promise of a wait that no acquisition makes.
TEST_F(WindowTest, AModuleLostWhileOnlyConnectedIsSaidAndDisconnected) {
    StartSim();
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
    Sim->Vanish();
    ASSERT_TRUE(WaitFor([&] { return Window->IsConnected() == 0; }));
    EXPECT_EQ(Text(IDC_STATIC_TARGET_INFO), "The link to the module is lost:\nThe port hung up")
        << Text(IDC_STATIC_TARGET_INFO).toStdString();
    EXPECT_EQ(Text(IDC_BUTTON_CONNECT), "Connect");
    EXPECT_FALSE(Window->IsLampOn());
}
