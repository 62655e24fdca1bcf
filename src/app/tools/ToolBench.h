// SPDX-License-Identifier: MIT
#pragma once

// What each screenshot tool sets up before its window: its options, settings in a temporary
// folder of its own, the chosen language, and a simulated module listed first in the port list.

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include "app/AppStartup.h"
#include "main/OlvekKestroProToolDlg.h"
#include "main/PathText.h"
#include "main/UserPrompts.h"
#include "sim/SimulatedModule.h"

// The options every tool takes, --language and where its pictures go (one file or a folder), and
// any of its own.
class CToolOptions {
public:
    enum class eOutput { File, Folder };
    explicit CToolOptions(eOutput output)
        : Output(output == eOutput::File
                     ? QCommandLineOption(QStringLiteral("output"),
                                          QStringLiteral("PNG file to write."),
                                          QStringLiteral("file"))
                     : QCommandLineOption(QStringLiteral("output-dir"),
                                          QStringLiteral("Folder for the PNG files."),
                                          QStringLiteral("folder"))) {}

    // False, with the reason printed, when no place for the pictures was given.
    bool Parse(const QCoreApplication& app, const char* tool,
               const QList<QCommandLineOption>& extra = {}) {
        Parser.addHelpOption();
        Parser.addOptions({LanguageOption, Output});
        Parser.addOptions(extra);
        Parser.process(app);
        if (!Parser.isSet(Output)) {
            std::fprintf(stderr, "%s: --%s is required\n", tool,
                         qPrintable(Output.names().first()));
            return false;
        }
        return true;
    }

    QString Language() const { return Parser.value(LanguageOption); }
    // The file or folder the pictures go to.
    QString OutputPath() const { return Parser.value(Output); }
    // Ends the names of the pictures: "eng", "chs".
    QString Suffix() const { return Language().toLower().left(3); }
    QString Value(const QCommandLineOption& option) const { return Parser.value(option); }

private:
    QCommandLineParser Parser;
    const QCommandLineOption LanguageOption{QStringLiteral("language"),
                                            QStringLiteral("ENG, CHS or a language name."),
                                            QStringLiteral("name"), QStringLiteral("ENG")};
    const QCommandLineOption Output;
};

// Saves what the widget shows as a PNG and prints its path; false, said on stderr, when it cannot
// be written. A tip (a window of its own) is drawn where it stands over the widget.
inline bool SaveShot(QWidget* widget, const QString& file, const char* tool,
                     QWidget* tip = nullptr) {
    QPixmap shot = widget->grab();
    if (tip != nullptr && tip->isVisible()) {
        QPainter painter(&shot);
        painter.drawPixmap(widget->mapFromGlobal(tip->mapToGlobal(QPoint(0, 0))), tip->grab());
    }
    if (shot.isNull() || !shot.save(file, "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Answers the Open file dialog with one file, no folder for Browse and no About box; its
// messages go to the prompts Base shows them with.
template <class Base>
class CAnsweringPrompts final : public IUserPrompts {
public:
    explicit CAnsweringPrompts(QString file = {}) : File(std::move(file)) {}
    void MessageBox(QWidget* parent, const QString& text, const QString& caption,
                    eMESSAGE_ICON icon, bool topmost) override {
        Messages.MessageBox(parent, text, caption, icon, topmost);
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
    Base Messages;
};

class CToolBench {
public:
    // tool names the program in its messages; false, with the reason printed, when the folder or
    // the module could not be had.
    bool Start(const char* tool, const QString& language, const SimOptions& options = {}) {
        if (!Dir.isValid()) {
            std::fprintf(stderr, "%s: no temporary folder\n", tool);
            return false;
        }
        PrepareToolStartup(State, PathFromQString(Dir.path()), language.toStdWString());
        Sim = std::make_unique<CSimulatedModule>(options);
        if (!Sim->Start()) {
            std::fprintf(stderr, "%s: simulated module: %s\n", tool, Sim->LastError().c_str());
            return false;
        }
        return true;
    }

    CSimulatedModule& Module() { return *Sim; }
    // The private folder, for files a shot needs.
    QString Folder() const { return Dir.path(); }
    // The window's context with the module's port listed first; prompts are the tool's choice.
    MainWindowContext Context() {
        MainWindowContext context = WindowContextFrom(State);
        context.PreferredPorts.push_back(Sim->PortName());
        return context;
    }

private:
    QTemporaryDir Dir;
    StartupState State;
    std::unique_ptr<CSimulatedModule> Sim;
};
