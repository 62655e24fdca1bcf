// SPDX-License-Identifier: MIT
// Photographs the recording line and the replay bar as an operator sees them: the main window in
// a private folder records a simulated module with Save Data on (shot one), then replays that
// recording, paused part-way (shot two).
// Usage: kestro-replay-shot --language ENG|CHS --output-dir DIR

#include <cstdio>
#include <filesystem>
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "AppStartup.h"
#include "OlvekKestroProToolDlg.h"
#include "SimulatedModule.h"
#include "ToolBench.h"

namespace {

// Answers the Open file dialog with the recording; everything else as on a console.
class CReplayPrompts final : public IUserPrompts {
public:
    void MessageBox(QWidget* parent, const QString& text, const QString& caption,
                    eMESSAGE_ICON icon, bool topmost) override {
        Console.MessageBox(parent, text, caption, icon, topmost);
    }
    std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&) override {
        return File;
    }
    std::optional<QString> BrowseForFolder(QWidget*, const QString&) override {
        return std::nullopt;
    }
    void ShowAbout(QWidget*, const QString&, const QString&) override {}
    QString File;

private:
    CConsoleUserPrompts Console;
};

bool Save(QWidget* widget, const QString& file) {
    const QPixmap shot = widget->grab();
    if (shot.isNull() || !shot.save(file, "PNG")) {
        std::fprintf(stderr, "kestro-replay-shot: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption language(QStringLiteral("language"),
                                      QStringLiteral("ENG, CHS or a language name."),
                                      QStringLiteral("name"), QStringLiteral("ENG"));
    const QCommandLineOption outputDir(QStringLiteral("output-dir"),
                                       QStringLiteral("Folder for the PNG files."),
                                       QStringLiteral("folder"));
    parser.addOptions({language, outputDir});
    parser.process(app);
    if (!parser.isSet(outputDir)) {
        std::fprintf(stderr, "kestro-replay-shot: --output-dir is required\n");
        return 2;
    }
    const QString suffix = parser.value(language).toLower().left(3);
    const QDir out(parser.value(outputDir));

    CToolBench bench;
    if (!bench.Start("kestro-replay-shot", parser.value(language))) {
        return 1;
    }
    CSimulatedModule& module = bench.Module();
    CReplayPrompts prompts;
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
            std::fprintf(stderr, "kestro-replay-shot: cannot connect\n");
            return 1;
        }
        qobject_cast<QCheckBox*>(window.GetDlgItem(IDC_CHECK_ENGINEERING))->setChecked(true);
        qobject_cast<QCheckBox*>(window.GetDlgItem(IDC_CHECK_SAVE_DATA))->setChecked(true);
        window.OnSaveData();
        window.OnStart();
        const QString recording = PathToQString(window.RecordFilePath());
        if (recording.isEmpty()) {
            std::fprintf(stderr, "kestro-replay-shot: nothing is recorded\n");
            return 1;
        }
        QTest::qWait(6500);
        window.RefreshReplayBar();
        QTest::qWait(100);
        ok = Save(&window, out.filePath(QStringLiteral("recording-%1.png").arg(suffix))) && ok;
        window.OnStart();  // Stop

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
