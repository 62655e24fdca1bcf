// SPDX-License-Identifier: MIT
#include "app/App.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSocketNotifier>
#include <QTimer>

#include "app/AppStartup.h"
#include "main/OlvekKestroProToolDlg.h"
#include "sim/SimulatedModule.h"

// Carries the program from start-up to teardown. The constructor only gives Qt the application's
// names; InitInstance does the rest in order. It settles resources, settings and language, starts
// the optional simulated module, builds the window and runs it until it closes, then releases
// notifier, window and module in the reverse order of their creation. The window's context points
// at locals of InitInstance (the settings document, the console prompts), which therefore have to
// outlive the window.
COlvekKestroProToolApp::COlvekKestroProToolApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("KestroProTool"));
    setDesktopFileName(QStringLiteral("kestro-tool"));
}

COlvekKestroProToolApp::~COlvekKestroProToolApp() = default;

int COlvekKestroProToolApp::InitInstance(const ToolCommandLine& options) {
    InitKestroResources();
    StartupState startup;
    PrepareStartup(startup, ResolveAppFolders(),
                   QString::fromStdString(options.Language).toStdWString());
    // PrepareStartup has to come first, since it chooses the language, and the window is built
    // only after this.
    SetResourceLanguage(startup.Language);
    // An empty name means the language came from the system, so Qt's default locale is left as it
    // is.
    if (!startup.LanguageName.empty()) {
        QLocale::setDefault(QLocale(QString::fromStdString(startup.LanguageName)));
    }
    InstallDialogFontSubstitutes();
    if (!InstallQtTranslations(startup.Language)) {
        std::fprintf(stderr,
                     "kestro-tool: Qt's own Chinese texts are not installed "
                     "(qt6-translations-l10n); its buttons and dialogs stay English\n");
    }

    MainWindowContext context = WindowContextFrom(startup);
    // Declared ahead of the window because the context may hold its address; locals are destroyed
    // in reverse order.
    CConsoleUserPrompts console;
    const bool unattended = !options.Screenshot.empty();
    if (unattended) {
        context.Prompts = &console;
    }
    if (options.Demo || !options.Play.empty()) {
        SimOptions demoOptions;
        // Nobody observes the demo's module: it keeps nothing of what it handles.
        demoOptions.KeepReportBytes = 0;
        demoOptions.KeepCommands = 0;
        if (!options.Play.empty()) {
            demoOptions.PlayFile = options.Play;
            demoOptions.PlayLoop = true;
        }
        Demo = std::make_unique<CSimulatedModule>(demoOptions);
        // A module that fails to start is reported and dropped, and the window still opens, only
        // without the preferred port.
        if (Demo->Start()) {
            context.PreferredPorts.push_back(Demo->PortName());
            std::fprintf(stderr, "kestro-tool: simulated radar module on %s\n",
                         Demo->PortName().c_str());
            if (!Demo->PlayNote().empty()) {
                std::fprintf(stderr, "kestro-tool: playing without the recorded times: %s\n",
                             Demo->PlayNote().c_str());
            }
        } else {
            std::fprintf(stderr, "kestro-tool: the simulated module did not start: %s\n",
                         Demo->LastError().c_str());
            Demo.reset();
        }
    }

    context.StartPort = options.Port;
    auto window = std::make_unique<COlvekKestroProToolDlg>(context);
    if (unattended) {
        COlvekKestroProToolDlg* w = window.get();
        const QString file = QString::fromStdString(options.Screenshot);
        const int wait = std::max(0, options.ScreenshotDelayMs);
        // Fires only once events are being processed, inside exec() below. Naming w as the context
        // object cancels the call if the window is destroyed first.
        QTimer::singleShot(200, w, [w, file, wait] {
            w->OnConnect();
            if (auto* engineering =
                    qobject_cast<QCheckBox*>(w->GetDlgItem(IDC_CHECK_ENGINEERING))) {
                engineering->setChecked(true);
            }
            if (w->IsConnected() != 0) {
                w->OnStart();
            }
            // The wait counts from here, after connecting and starting, so a delay of 3000 puts
            // the shot at least 3200 ms after the outer timer was set. It is armed without a
            // connection too, so an unattended run still closes itself.
            QTimer::singleShot(wait, w, [w, file] {
                if (!w->grab().save(file, "PNG")) {
                    std::fprintf(stderr, "kestro-tool: cannot write %s\n", qPrintable(file));
                }
                w->close();
            });
        });
    }
    // SIGTERM and SIGINT close the window as its close box does: settings saved, acquisition
    // stopped, port unlocked. A second signal of a kind ends the program at once.
    static int closePipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> closeRequest;
    // Non-blocking at both ends: the handler's write cannot hang on a full pipe, and the draining
    // read below ends when the pipe is empty. If no pipe can be made, both signals keep their
    // existing action.
    if (pipe2(closePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        // A handler may call only async-signal-safe functions, so it writes a byte and leaves the
        // closing to the event loop. It captures nothing, as a plain function pointer requires,
        // which is why closePipe is static. errno is put back for whatever code was interrupted.
        action.sa_handler = [](int) {
            const int saved = errno;
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = write(closePipe[1], &byte, 1);
            errno = saved;
        };
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND restores the default action for the delivered signal alone: SIGTERM
        // followed by SIGINT reaches the pipe twice, while a second SIGTERM kills the process.
        // SA_RESTART resumes interrupted system calls where the system allows it.
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        closeRequest = std::make_unique<QSocketNotifier>(closePipe[0], QSocketNotifier::Read);
        COlvekKestroProToolDlg* w = window.get();
        QObject::connect(closeRequest.get(), &QSocketNotifier::activated, w, [w] {
            char byte = 0;
            // The notifier fires as long as bytes are waiting, so the pipe is emptied before
            // closing.
            while (read(closePipe[0], &byte, 1) > 0) {
            }
            w->close();
        });
    }
    window->exec();
    // Goes before the window, because its connection calls into it.
    closeRequest.reset();
    // The window's teardown (settings, acquisition, device, log) has run when it closed.
    window.reset();
    // Stopped last, so that the window is gone before the port it may have been using.
    if (Demo) {
        Demo->Stop();
        Demo.reset();
    }
    return 0;
}
