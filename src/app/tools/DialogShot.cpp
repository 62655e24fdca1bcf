// SPDX-License-Identifier: MIT
// Photographs what an operator sees besides the main window, in the language given: the
// sensitivity dialog after reading a module, the message box of a connection refused because
// another program holds the port, the folder dialog of "Browse" and the About box. The main
// window runs in a private folder against a simulated module, with Qt's own boxes and dialogs.
// Usage: kestro-dialog-shot --language ENG|CHS --output FILE.png
//                           [--what sensitivity|message|folder|about]

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "AppStartup.h"
#include "EULADlg.h"
#include "OlvekKestroProToolDlg.h"
#include "SimulatedModule.h"
#include "ToolBench.h"

namespace {

// Grabs the box a modal call is showing once it has settled, saves it and closes it, which lets
// the modal call return.
void ShootModalBox(const QString& file, int& result) {
    QTimer::singleShot(800, [file, &result] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            std::fprintf(stderr, "kestro-dialog-shot: no box is showing\n");
            return;
        }
        result = box->grab().save(file, "PNG") ? 0 : 1;
        if (auto* dialog = qobject_cast<QDialog*>(box)) {
            dialog->reject();
        } else {
            box->close();
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption language(QStringLiteral("language"),
                                      QStringLiteral("ENG, CHS or a language name."),
                                      QStringLiteral("name"), QStringLiteral("ENG"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("PNG file to write."),
                                    QStringLiteral("file"));
    const QCommandLineOption what(QStringLiteral("what"),
                                  QStringLiteral("sensitivity, message, folder or about."),
                                  QStringLiteral("shot"), QStringLiteral("sensitivity"));
    parser.addOptions({language, output, what});
    parser.process(app);
    if (!parser.isSet(output)) {
        std::fprintf(stderr, "kestro-dialog-shot: --output is required\n");
        return 2;
    }
    const QString shot = parser.value(what);
    if (shot != QLatin1String("sensitivity") && shot != QLatin1String("message") &&
        shot != QLatin1String("folder") && shot != QLatin1String("about")) {
        std::fprintf(stderr, "kestro-dialog-shot: unknown --what %s\n", qPrintable(shot));
        return 2;
    }

    CToolBench bench;
    if (!bench.Start("kestro-dialog-shot", parser.value(language))) {
        return 1;
    }
    CSimulatedModule& module = bench.Module();
    // Qt's own boxes and dialogs, as the operator gets them; the sensitivity dialog shows none.
    CConsoleUserPrompts console;
    MainWindowContext context = bench.Context();
    context.Prompts = shot == QLatin1String("sensitivity") ? &console : nullptr;

    int result = 1;
    {
        COlvekKestroProToolDlg window(context);
        window.show();
        const QString file = parser.value(output);
        const auto finish = [&] {
            window.close();
            app.quit();
        };
        QTimer::singleShot(200, &window, [&] {
            if (shot == QLatin1String("sensitivity")) {
                window.OnConnect();
                if (window.IsConnected() != 0) {
                    window.OnRead();
                }
                window.OnSensitivities();
                QTimer::singleShot(800, &window, [&] {
                    result = window.SensitivityDialog().grab().save(file, "PNG") ? 0 : 1;
                    finish();
                });
            } else if (shot == QLatin1String("message")) {
                // Another program holds the port, as a serial terminal would.
                const int held = ::open(module.PortName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                if (held >= 0) {
                    ::flock(held, LOCK_EX | LOCK_NB);
                }
                ShootModalBox(file, result);
                window.OnConnect();
                if (held >= 0) {
                    ::close(held);
                }
                finish();
            } else if (shot == QLatin1String("folder")) {
                window.OnConnect();
                ShootModalBox(file, result);
                window.OnBrowse();
                finish();
            } else {
                window.OnAbout();
                QTimer::singleShot(500, &window, [&] {
                    if (auto* about = window.findChild<QDialog*>(kEULADlgObjectName)) {
                        result = about->grab().save(file, "PNG") ? 0 : 1;
                    }
                    finish();
                });
            }
        });
        app.exec();
    }
    module.Stop();
    if (result != 0) {
        std::fprintf(stderr, "kestro-dialog-shot: no picture of the %s\n", qPrintable(shot));
    }
    return result;
}
