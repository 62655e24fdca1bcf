#include "App.h"

#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QTimer>

#include "AppStartup.h"
#include "OlvekKestroProToolDlg.h"
#include "SimulatedModule.h"

COlvekKestroProToolApp::COlvekKestroProToolApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("KestroProTool"));
    setDesktopFileName(QStringLiteral("kestro-tool"));
}

COlvekKestroProToolApp::~COlvekKestroProToolApp() = default;

int COlvekKestroProToolApp::InitInstance() {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configure a human-presence radar module and watch its reports."));
    parser.addHelpOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Start a simulated module and list its port first."));
    const QCommandLineOption language(
        QStringLiteral("language"),
        QStringLiteral("Language for this run (ENG, CHS or a language name), instead of the "
                       "settings file's."),
        QStringLiteral("name"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Connect to the first port, start in engineering mode, save the window as "
                       "PNG after the delay and quit."),
        QStringLiteral("file"));
    const QCommandLineOption delay(QStringLiteral("screenshot-delay"),
                                   QStringLiteral("Milliseconds of streaming before the shot."),
                                   QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption play(
        QStringLiteral("play"),
        QStringLiteral("With --demo: the simulated module sends this recording's reports at their "
                       "recorded pace, again and again."),
        QStringLiteral("file"));
    parser.addOptions({demo, play, language, screenshot, delay});
    parser.process(arguments());

    InitKestroResources();
    StartupState startup;
    PrepareStartup(startup, ResolveAppFolders(), parser.value(language).toStdWString());
    SetResourceLanguage(startup.Language);
    if (!startup.LanguageName.empty()) {
        QLocale::setDefault(QLocale(QString::fromStdString(startup.LanguageName)));
    }
    InstallDialogFontSubstitutes();

    MainWindowContext context;
    context.Settings = &startup.Document;
    context.SettingsPath = startup.SettingsPath;
    context.LogFolder = LogFolderPath(startup.Folders);
    context.SaveDataFolder = SaveDataFolderPath(startup.Folders);
    CConsoleUserPrompts console;
    const bool unattended = parser.isSet(screenshot);
    if (unattended) {
        context.Prompts = &console;
    }
    if (parser.isSet(demo) || parser.isSet(play)) {
        SimOptions demoOptions;
        if (parser.isSet(play)) {
            demoOptions.PlayFile = parser.value(play).toStdString();
            demoOptions.PlayLoop = true;
        }
        Demo = std::make_unique<CSimulatedModule>(demoOptions);
        if (Demo->Start()) {
            context.PreferredPorts.push_back(Demo->PortName());
            std::fprintf(stderr, "Simulated radar module on %s\n", Demo->PortName().c_str());
            if (!Demo->PlayNote().empty()) {
                std::fprintf(stderr, "Playing without the recorded times: %s\n",
                             Demo->PlayNote().c_str());
            }
        } else {
            std::fprintf(stderr, "The simulated module did not start: %s\n",
                         Demo->LastError().c_str());
            Demo.reset();
        }
    }

    auto window = std::make_unique<COlvekKestroProToolDlg>(context);
    if (unattended) {
        COlvekKestroProToolDlg* w = window.get();
        const QString file = parser.value(screenshot);
        const int wait = std::max(0, parser.value(delay).toInt());
        QTimer::singleShot(200, w, [w, file, wait] {
            w->OnConnect();
            if (auto* engineering =
                    qobject_cast<QCheckBox*>(w->GetDlgItem(IDC_CHECK_ENGINEERING))) {
                engineering->setChecked(true);
            }
            if (w->IsConnected() != 0) {
                w->OnStart();
            }
            QTimer::singleShot(wait, w, [w, file] {
                if (!w->grab().save(file, "PNG")) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                }
                w->close();
            });
        });
    }
    window->exec();
    // The window's teardown (settings, acquisition, device, log) has run when it closed.
    window.reset();
    if (Demo) {
        Demo->Stop();
        Demo.reset();
    }
    return 0;
}
