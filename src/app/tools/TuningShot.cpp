// SPDX-License-Identifier: MIT
// Photographs the room learning and the History window as an operator sees them: the main window
// in a private folder, connected to a simulated module in an empty room with a fan and a radiator,
// "Learn empty room…" run from the sensitivity dialog (its proposals marked, the learned curve on
// the charts), then a person walking in while the History window fills.
// Usage: kestro-tuning-shot --language ENG|CHS --output-dir DIR [--learn-seconds S]
//                           [--history-seconds S]

#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "app/AppStartup.h"
#include "app/tools/ToolBench.h"
#include "main/HistoryWnd.h"
#include "main/LearnRoomDlg.h"
#include "main/OlvekKestroProToolDlg.h"
#include "sim/SimulatedModule.h"

namespace {

constexpr const char* kTool = "kestro-tuning-shot";

bool Save(QWidget* widget, const QString& file, QWidget* tip = nullptr) {
    return SaveShot(widget, file, kTool, tip);
}

void Wait(int ms) {
    QTest::qWait(ms);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CToolOptions tool(CToolOptions::eOutput::Folder);
    const QCommandLineOption learnSeconds(QStringLiteral("learn-seconds"),
                                          QStringLiteral("Seconds to learn the room for."),
                                          QStringLiteral("s"), QStringLiteral("5"));
    const QCommandLineOption historySeconds(QStringLiteral("history-seconds"),
                                            QStringLiteral("Seconds to stream before the shot."),
                                            QStringLiteral("s"), QStringLiteral("60"));
    if (!tool.Parse(app, kTool, {learnSeconds, historySeconds})) {
        return 2;
    }
    const QString suffix = tool.Suffix();
    const QDir out(tool.OutputPath());

    SimOptions options;
    options.Room.Nobody = true;
    options.Room.Moving = {14, 22, 9, 31, 48, 12, 6, 5, 4};       // a fan near gate 4
    options.Room.Motionless = {25, 18, 12, 10, 9, 8, 36, 30, 7};  // a radiator at gates 6-7
    options.Room.Spread = 6;
    CToolBench bench;
    if (!bench.Start(kTool, tool.Language(), options)) {
        return 1;
    }
    CSimulatedModule& module = bench.Module();
    CConsoleUserPrompts prompts;
    MainWindowContext context = bench.Context();
    context.Prompts = &prompts;

    bool ok = true;
    {
        COlvekKestroProToolDlg window(context);
        window.show();
        Wait(300);
        window.OnConnect();
        if (window.IsConnected() == 0) {
            std::fprintf(stderr, "%s: cannot connect\n", kTool);
            return 1;
        }
        window.OnRead();
        window.OnSensitivities();
        window.SensitivityDialog().move(window.frameGeometry().topRight() + QPoint(8, 0));
        Wait(300);
        window.OnLearnEmptyRoom(0);
        CLearnRoomDlg* learn = window.LearnDialog();
        learn->SecondsBox()->setValue(tool.Value(learnSeconds).toInt());
        learn->move(window.SensitivityDialog().frameGeometry().bottomLeft() + QPoint(0, 8));
        learn->OnLearn();
        Wait(tool.Value(learnSeconds).toInt() * 500);
        ok = Save(learn, out.filePath(QStringLiteral("learn-running-%1.png").arg(suffix))) && ok;
        if (!QTest::qWaitFor([&] { return !learn->IsLearning(); }, 120000)) {
            std::fprintf(stderr, "%s: the learning did not end\n", kTool);
            ok = false;
        }
        Wait(500);
        window.SensitivityDialog().raise();
        Wait(300);
        ok = Save(&window.SensitivityDialog(),
                  out.filePath(QStringLiteral("learned-proposals-%1.png").arg(suffix))) &&
             ok;
        window.raise();
        window.activateWindow();
        Wait(500);
        ok = Save(&window, out.filePath(QStringLiteral("learned-curve-%1.png").arg(suffix))) && ok;

        // A person walks in; the History window fills for a minute.
        window.SensitivityDialog().hide();
        SimRoomProfile occupied = options.Room;
        occupied.Nobody = false;
        module.SetRoom(occupied);
        window.OnHistory();
        CHistoryWnd* history = window.HistoryWindow();
        history->move(40, 40);
        history->resize(900, 460);
        window.OnStart();
        Wait(tool.Value(historySeconds).toInt() * 1000);
        CHistoryChart* chart = history->Chart();
        const QRect band = chart->PresenceBand();
        const QPoint at(band.right() - band.width() / 20, chart->EnergyPane().center().y());
        QTest::mouseMove(chart, at);
        Wait(600);
        ok = Save(history, out.filePath(QStringLiteral("history-%1.png").arg(suffix)),
                  chart->findChild<QLabel*>()) &&
             ok;
        window.OnStart();
        window.close();
    }
    module.Stop();
    return ok ? 0 : 1;
}
