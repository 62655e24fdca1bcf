// SPDX-License-Identifier: MIT
#include <QMouseEvent>
#include <QRegularExpression>

#include "WindowFixture.h"
#include "wave/WaveWnd.h"

namespace {

void MoveTo(CWaveWnd* chart, QPoint p) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), chart->mapToGlobal(QPointF(p)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &move);
}

}  // namespace

// Streaming a 9-gate module in the Chinese window: the gate axis names gates 0 .. 8, and the
// read-out under the pointer names the gate, its distance and that gate's energy and threshold.
TEST_F(WindowTest, ChartsNameWholeGatesAndTheReadoutNamesGateDistanceEnergyAndThreshold) {
    WriteLanguage("CHS");
    SimOptions options;
    options.ReportRateHz = 20;
    StartSim(options);
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
    CWaveWnd* chart = Window->MovingChart();
    const auto labels = [chart] {
        const CCoordinate& axis = chart->GetAxis(CWaveWnd::Bottom);
        QStringList texts;
        for (const CCoordinate::Label& l : axis.Labels(QFontMetrics(axis.font))) {
            texts << l.text;
        }
        return texts.join(' ');
    };
    // The gate count known from a read, before any report.
    Click(IDC_BUTTON_READ);
    ASSERT_EQ(Window->Parameters().GateCount, 9);
    QCoreApplication::processEvents();
    EXPECT_EQ(labels(), "0 1 2 3 4 5 6 7 8");

    SetCheck(IDC_CHECK_ENGINEERING, true);
    Click(IDC_BUTTON_START);
    ASSERT_TRUE(WaitFor([&] { return chart->GetSampleCount() == 9; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(labels(), "0 1 2 3 4 5 6 7 8");

    const RECT plot = chart->GetPlotRect();
    const int x = plot.left + 3 * (plot.right - plot.left - 1) / 8;
    MoveTo(chart, QPoint(x, plot.bottom - 2));
    const QString text = chart->GetReadoutText();
    const int threshold = chart->GetWaveSamples(1)[3];
    EXPECT_TRUE(text.startsWith(QStringLiteral("距离门 3（2.25 米）\n能量 ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("能量 \\d+，"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("门限 %1").arg(threshold))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Wave")));
}
