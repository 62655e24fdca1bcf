// SPDX-License-Identifier: MIT
// Photographs what an operator sees besides the main window, in the language given: the
// sensitivity dialog after reading a module, the message box of a connection refused because
// another program holds the port, the folder dialog of "Browse", the About box, the box of a
// recording that could not start (its folder lies under a plain file) and the box of a profile
// refused for a missing key, the Open dialog of Replay, the port list dropped open with long stable
// names, the Profile button's menu, the window menu, the window at its smallest, the balloon of a
// refused number and the whole screen with the window on it; the window's parameters after a
// failed read (unread), after Apply (pending), the neutral lamp after Stop (stopped), a
// sensitivity of 256 refused by Set (refused) and the question of Reset (reset). The main window
// runs in a private
// folder against a simulated module, with Qt's own boxes and dialogs. Usage: kestro-dialog-shot
// --language ENG|CHS --output FILE.png
//                           [--what sensitivity|message|folder|about|record|profile|open|ports|
//                                   profile-menu|window-menu|smallest|balloon|screen|unread|
//                                   pending|stopped|refused|reset]

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include "app/AppStartup.h"
#include "app/tools/ToolBench.h"
#include "controls/BalloonWnd.h"
#include "controls/DigitalEdit.h"
#include "main/OlvekKestroProToolDlg.h"
#include "platform/about/EULADlg.h"
#include "sim/SimulatedModule.h"

namespace {

constexpr const char* kTool = "kestro-dialog-shot";

// Grabs the box a modal call is showing once it has settled, saves it and closes it, which lets
// the modal call return.
void ShootModalBox(const QString& file, int& result) {
    QTimer::singleShot(800, [file, &result] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            std::fprintf(stderr, "%s: no box is showing\n", kTool);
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

// What the screen shows over the window and the popup standing beside it (a dropped list, a
// menu): both are windows of their own, so the screen is photographed, not the window.
QPixmap ScreenArea(QWidget* window, QWidget* popup) {
    QRect area = window->frameGeometry();
    if (popup != nullptr && popup->isVisible()) {
        area = area.united(popup->frameGeometry());
    }
    QScreen* screen = window->screen();
    return screen != nullptr
               ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
               : QPixmap();
}

bool SaveScreenArea(QWidget* window, QWidget* popup, const QString& file) {
    const QPixmap shot = ScreenArea(window, popup);
    return !shot.isNull() && shot.save(file, "PNG");
}

const QStringList kShots = {
    QStringLiteral("sensitivity"), QStringLiteral("message"),  QStringLiteral("folder"),
    QStringLiteral("about"),       QStringLiteral("record"),   QStringLiteral("profile"),
    QStringLiteral("open"),        QStringLiteral("ports"),    QStringLiteral("profile-menu"),
    QStringLiteral("window-menu"), QStringLiteral("smallest"), QStringLiteral("balloon"),
    QStringLiteral("screen"),      QStringLiteral("unread"),   QStringLiteral("pending"),
    QStringLiteral("stopped"),     QStringLiteral("refused"),  QStringLiteral("reset")};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CToolOptions options(CToolOptions::eOutput::File);
    const QCommandLineOption what(QStringLiteral("what"),
                                  QStringLiteral("sensitivity, message, folder, about, record, "
                                                 "profile, open, ports, profile-menu, "
                                                 "window-menu, smallest, balloon, screen, "
                                                 "unread, pending, stopped, refused or reset."),
                                  QStringLiteral("shot"), QStringLiteral("sensitivity"));
    if (!options.Parse(app, kTool, {what})) {
        return 2;
    }
    const QString shot = options.Value(what);
    if (!kShots.contains(shot)) {
        std::fprintf(stderr, "%s: unknown --what %s\n", kTool, qPrintable(shot));
        return 2;
    }

    CToolBench bench;
    SimOptions simOptions;
    if (shot == QLatin1String("unread")) {
        simOptions.RefuseCommands = {0x0061};  // the read on Connect fails
    }
    simOptions.ReportRateHz = 50;  // the current sensibility is ready within a second
    if (!bench.Start(kTool, options.Language(), simOptions)) {
        return 1;
    }
    CSimulatedModule& module = bench.Module();
    // Qt's own boxes and dialogs, as the operator gets them; the sensitivity dialog shows none.
    CConsoleUserPrompts console;
    // A profile without its gate count: refused, and the box says which key is missing.
    const QString profile = bench.Folder() + QStringLiteral("/room.json");
    std::ofstream(profile.toStdString())
        << R"({"farthest_moving_gate":5,"farthest_motionless_gate":4,"no_one_delay":7,)"
           R"("moving_sensitivity":[1,1,1,1,1,1,1,1,1],)"
           R"("motionless_sensitivity":[1,1,1,1,1,1,1,1,1]})";
    CAnsweringPrompts<CQtUserPrompts> answering(profile);
    MainWindowContext context = bench.Context();
    if (shot == QLatin1String("sensitivity") || shot.endsWith(QLatin1String("menu")) ||
        shot == QLatin1String("ports") || shot == QLatin1String("smallest") ||
        shot == QLatin1String("balloon") || shot == QLatin1String("screen") ||
        shot == QLatin1String("unread") || shot == QLatin1String("pending") ||
        shot == QLatin1String("stopped") || shot == QLatin1String("refused")) {
        context.Prompts = &console;
    } else if (shot == QLatin1String("profile")) {
        context.Prompts = &answering;
    } else {
        context.Prompts = nullptr;
    }

    int result = 1;
    {
        COlvekKestroProToolDlg window(context);
        window.show();
        const QString file = options.OutputPath();
        const auto finish = [&] {
            window.close();
            app.quit();
        };
        // Photographs the box the call shows, then ends.
        const auto shootBox = [&](const std::function<void()>& call) {
            ShootModalBox(file, result);
            call();
            finish();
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
            } else if (shot == QLatin1String("record")) {
                // Save Data into a folder under a plain file: it cannot be made.
                const QString plain = bench.Folder() + QStringLiteral("/notes.txt");
                std::ofstream(plain.toStdString()) << "x";
                window.OnConnect();
                if (auto* check =
                        qobject_cast<QCheckBox*>(window.GetDlgItem(IDC_CHECK_SAVE_DATA))) {
                    check->setChecked(true);
                }
                window.OnSaveData();
                if (auto* edit = qobject_cast<QLineEdit*>(window.GetDlgItem(IDC_EDIT_SAVE_PATH))) {
                    edit->setText(plain + QStringLiteral("/records"));
                }
                ShootModalBox(file, result);
                window.OnStart();
                if (window.IsRunning() != 0) {
                    window.OnStart();
                }
                finish();
            } else if (shot == QLatin1String("profile")) {
                shootBox([&] { window.OnLoadProfile(); });
            } else if (shot == QLatin1String("folder")) {
                window.OnConnect();
                shootBox([&] { window.OnBrowse(); });
            } else if (shot == QLatin1String("open")) {
                shootBox([&] { window.OnReplay(); });
            } else if (shot == QLatin1String("ports")) {
                // Ports as USB adapters list them: the kernel's name and a long stable one that
                // differs from its neighbours only near the end.
                auto* combo =
                    window.findChild<QComboBox*>(QStringLiteral("IDC_%1").arg(IDC_COMBO_PORT));
                for (const char* serial : {"A50285BI", "A50285BJ", "0001"}) {
                    combo->addItem(
                        QStringLiteral("/dev/ttyUSB%1  (usb-Olvek_Radar_Bridge_%2-if00-port0)")
                            .arg(combo->count())
                            .arg(QLatin1String(serial)));
                }
                combo->setCurrentIndex(combo->count() - 2);
                // The closed box above, the dropped list below.
                QTimer::singleShot(300, &window, [&, combo] {
                    const QPixmap closed = window.grab();
                    combo->showPopup();
                    QTimer::singleShot(800, &window, [&, combo, closed] {
                        const QPixmap open = ScreenArea(&window, combo->view()->window());
                        QPixmap both(std::max(closed.width(), open.width()),
                                     closed.height() + open.height());
                        both.fill(Qt::white);
                        QPainter painter(&both);
                        painter.drawPixmap(0, 0, closed);
                        painter.drawPixmap(0, closed.height(), open);
                        painter.end();
                        result = !open.isNull() && both.save(file, "PNG") ? 0 : 1;
                        combo->hidePopup();
                        finish();
                    });
                });
            } else if (shot.endsWith(QLatin1String("menu"))) {
                const QPoint at =
                    window.mapToGlobal(QPoint(window.width() / 3, window.height() / 3));
                QTimer::singleShot(800, &window, [&] {
                    QWidget* menu = QApplication::activePopupWidget();
                    result = menu != nullptr && SaveScreenArea(&window, menu, file) ? 0 : 1;
                    if (menu != nullptr) {
                        menu->close();
                    }
                    finish();
                });
                if (shot == QLatin1String("profile-menu")) {
                    auto* button = window.findChild<QPushButton*>(
                        QStringLiteral("IDC_%1").arg(IDC_BUTTON_PROFILE));
                    button->showMenu();
                } else {
                    QContextMenuEvent event(QContextMenuEvent::Mouse, window.mapFromGlobal(at), at);
                    QApplication::sendEvent(&window, &event);
                }
            } else if (shot == QLatin1String("balloon")) {
                // A farthest gate beyond the module's, typed and left.
                window.OnConnect();
                window.OnRead();
                auto* edit = window.findChild<CDigitalEdit*>(
                    QStringLiteral("IDC_%1").arg(IDC_EDIT_MOVING_MAX_GATE));
                edit->setFocus();
                edit->selectAll();
                for (const char* key : {"9", "9"}) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier,
                                    QLatin1String(key));
                    QApplication::sendEvent(edit, &press);
                }
                // The focus leaves it (the window need not be the active one for this).
                QFocusEvent away(QEvent::FocusOut, Qt::TabFocusReason);
                QApplication::sendEvent(edit, &away);
                QTimer::singleShot(800, &window, [&, edit] {
                    QWidget* balloon = edit->Balloon();
                    result = balloon != nullptr && balloon->isVisible() &&
                                     SaveScreenArea(&window, balloon, file)
                                 ? 0
                                 : 1;
                    finish();
                });
            } else if (shot == QLatin1String("unread")) {
                window.OnConnect();  // its read fails: the fields say they are not the module's
                QTimer::singleShot(800, &window, [&] {
                    result = window.grab().save(file, "PNG") ? 0 : 1;
                    finish();
                });
            } else if (shot == QLatin1String("pending") || shot == QLatin1String("stopped")) {
                window.OnConnect();
                window.OnStart();
                QTimer::singleShot(2500, &window, [&] {
                    if (shot == QLatin1String("pending")) {
                        window.OnApply();
                    }
                    window.OnStart();  // stopped: no report stands
                    QTimer::singleShot(500, &window, [&] {
                        result = window.grab().save(file, "PNG") ? 0 : 1;
                        finish();
                    });
                });
            } else if (shot == QLatin1String("refused")) {
                window.OnConnect();
                window.OnSensitivities();
                CSensingSettingDlg& dialog = window.SensitivityDialog();
                if (auto* field =
                        qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_SENSING_ALL_MOVING))) {
                    field->setText(QStringLiteral("256"));
                }
                QTimer::singleShot(500, &window, [&] {
                    dialog.OnSet();
                    QTimer::singleShot(800, &window, [&] {
                        QWidget* balloon = dialog.RefusalBalloon();
                        result = balloon != nullptr && balloon->isVisible() &&
                                         SaveScreenArea(&dialog, balloon, file)
                                     ? 0
                                     : 1;
                        finish();
                    });
                });
            } else if (shot == QLatin1String("reset")) {
                window.OnConnect();
                shootBox([&] { window.OnReset(); });
            } else if (shot == QLatin1String("screen")) {
                // The whole screen, to show where the window stands on it.
                window.OnConnect();
                window.OnStart();
                QTimer::singleShot(2500, &window, [&] {
                    QScreen* screen = window.screen();
                    result = screen != nullptr && screen->grabWindow(0).save(file, "PNG") ? 0 : 1;
                    window.OnStart();
                    finish();
                });
            } else if (shot == QLatin1String("smallest")) {
                window.OnConnect();
                window.OnStart();
                // Without a smallest size of its own, half the first size stands for a corner
                // dragged in.
                window.resize(window.minimumSize().isEmpty() ? window.size() / 2
                                                             : window.minimumSize());
                QTimer::singleShot(2500, &window, [&] {
                    result = window.grab().save(file, "PNG") ? 0 : 1;
                    window.OnStart();
                    finish();
                });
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
        std::fprintf(stderr, "%s: no picture of the %s\n", kTool, qPrintable(shot));
    }
    return result;
}
