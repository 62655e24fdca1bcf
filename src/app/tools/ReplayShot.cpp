// SPDX-License-Identifier: MIT
// Photographs the recording line and the replay bar as an operator sees them: the main window in
// a private folder records a simulated module with Save Data on (shot one), then replays that
// recording, paused part-way (shot two).
// Usage: kestro-replay-shot --language ENG|CHS --output-dir DIR

#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include "app/AppStartup.h"
#include "app/tools/ToolBench.h"
#include "main/OlvekKestroProToolDlg.h"
#include "sim/SimulatedModule.h"

namespace {

// Runs one straight scenario in main: parse the options, start the bench, connect, record, save a
// picture, replay the same file, save a second picture. State passes from the first half to the
// second through the recording's path, which is read while recording and later given to the
// prompts object. OnStart and OnReplay are each called twice, first to begin and then to stop.
// Exit code 2 means no output folder was given; 1 means a failed setup step or picture.
constexpr const char* kTool = "kestro-replay-shot";

bool Save(QWidget* widget, const QString& file) {
    return SaveShot(widget, file, kTool);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CToolOptions options(CToolOptions::eOutput::Folder);
    if (!options.Parse(app, kTool)) {
        return 2;
    }
    const QString suffix = options.Suffix();
    const QDir out(options.OutputPath());

    CToolBench bench;
    if (!bench.Start(kTool, options.Language())) {
        return 1;
    }
    CSimulatedModule& module = bench.Module();
    // Must outlive the window, because the context handed to the window holds this object's
    // address.
    CAnsweringPrompts<CConsoleUserPrompts> prompts;
    MainWindowContext context = bench.Context();
    context.Prompts = &prompts;
    std::error_code ec;
    std::filesystem::create_directories(context.SaveDataFolder, ec);

    bool ok = true;
    {
        COlvekKestroProToolDlg window(context);
        window.show();
        QTest::qWait(300);
        window.OnConnect();
        if (window.IsConnected() == 0) {
            std::fprintf(stderr, "%s: cannot connect\n", kTool);
            return 1;
        }
        qobject_cast<QCheckBox*>(window.GetDlgItem(IDC_CHECK_ENGINEERING))->setChecked(true);
        qobject_cast<QCheckBox*>(window.GetDlgItem(IDC_CHECK_SAVE_DATA))->setChecked(true);
        window.OnSaveData();
        window.OnStart();
        const QString recording = PathToQString(window.RecordFilePath());
        if (recording.isEmpty()) {
            std::fprintf(stderr, "%s: nothing is recorded\n", kTool);
            return 1;
        }
        // qWait keeps the event loop running, so the window goes on handling events; a plain sleep
        // would freeze it.
        QTest::qWait(6500);
        window.RefreshReplayBar();
        QTest::qWait(100);
        // Save stands left of && so that the picture is attempted even after an earlier failure,
        // while ok stays false once it is false.
        ok = Save(&window, out.filePath(QStringLiteral("recording-%1.png").arg(suffix))) && ok;
        window.OnStart();  // Stop

        // GetOpenFileName returns whatever File holds at the time, so the path has to be set
        // before OnReplay.
        prompts.File = recording;
        window.OnReplay();
        QTest::qWait(2600);
        qobject_cast<QPushButton*>(window.GetDlgItem(IDC_BUTTON_REPLAY_PAUSE))->click();
        QTest::qWait(300);
        window.RefreshReplayBar();
        QTest::qWait(100);
        ok = Save(&window, out.filePath(QStringLiteral("replay-bar-%1.png").arg(suffix))) && ok;
        window.OnReplay();  // Stop
        window.close();
    }
    module.Stop();
    return ok ? 0 : 1;
}
