// Photographs the sensitivity dialog as an operator sees it after reading a module: the main
// window in a private folder, connected to a simulated module, Read, then "Sens....".
// Usage: kestro-dialog-shot --language ENG|CHS --output FILE.png

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <QTimer>

#include "AppStartup.h"
#include "OlvekKestroProToolDlg.h"
#include "SimulatedModule.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption language(QStringLiteral("language"),
                                      QStringLiteral("ENG, CHS or a language name."),
                                      QStringLiteral("name"), QStringLiteral("ENG"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("PNG file to write."),
                                    QStringLiteral("file"));
    parser.addOptions({language, output});
    parser.process(app);
    if (!parser.isSet(output)) {
        std::fprintf(stderr, "kestro-dialog-shot: --output is required\n");
        return 2;
    }

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "kestro-dialog-shot: no temporary folder\n");
        return 1;
    }
    InitKestroResources();
    const std::wstring root = folder.path().toStdWString();
    StartupState startup;
    PrepareStartup(startup, AppFolders{root, root}, parser.value(language).toStdWString());
    SetResourceLanguage(startup.Language);
    InstallDialogFontSubstitutes();
    InstallQtTranslations(startup.Language);

    CSimulatedModule module;
    if (!module.Start()) {
        std::fprintf(stderr, "kestro-dialog-shot: simulated module: %s\n",
                     module.LastError().c_str());
        return 1;
    }
    CConsoleUserPrompts prompts;
    MainWindowContext context;
    context.Settings = &startup.Document;
    context.SettingsPath = startup.SettingsPath;
    context.LogFolder = LogFolderPath(startup.Folders);
    context.SaveDataFolder = SaveDataFolderPath(startup.Folders);
    context.Prompts = &prompts;
    context.PreferredPorts.push_back(module.PortName());

    int result = 1;
    {
        COlvekKestroProToolDlg window(context);
        window.show();
        const QString file = parser.value(output);
        QTimer::singleShot(200, &window, [&] {
            window.OnConnect();
            if (window.IsConnected() != 0) {
                window.OnRead();
            }
            window.OnSensitivities();
            QTimer::singleShot(800, &window, [&] {
                if (window.SensitivityDialog().grab().save(file, "PNG")) {
                    result = 0;
                } else {
                    std::fprintf(stderr, "kestro-dialog-shot: cannot write %s\n", qPrintable(file));
                }
                window.close();
                app.quit();
            });
        });
        app.exec();
    }
    module.Stop();
    return result;
}
