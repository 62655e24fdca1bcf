// SPDX-License-Identifier: MIT
#include "main/UserPrompts.h"

#include <cstdio>

#include <QFileDialog>
#include <QMessageBox>

// Puts messages, questions and file choices to the operator through Qt's modal boxes, or prints
// messages to standard error for unattended runs. The Qt calls return only when the operator has
// answered, and the choosers turn a cancelled dialog into an empty optional. A separate helper
// rewrites pipe-separated file filters into the form that Qt's file dialogs take.
void CQtUserPrompts::MessageBox(QWidget* parent, const QString& text, const QString& caption,
                                eMESSAGE_ICON icon, bool topmost) {
    QMessageBox box(icon == MESSAGE_ICON_ERROR ? QMessageBox::Critical : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, parent);
    // Set before exec() shows the box, because changing window flags hides a widget that is
    // already visible.
    if (topmost) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    box.exec();
}

// Escape or the close box also counts as No, the only button with a rejecting role.
bool CQtUserPrompts::Ask(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // A slip of Enter must not answer a question that erases something.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> CQtUserPrompts::GetOpenFileName(QWidget* parent, const QString& initialFile,
                                                       const QString& filter) {
    QFileDialog dialog(parent, QString(), initialFile, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Preselects the file, so that accepting at once returns it.
    if (!initialFile.isEmpty()) {
        dialog.selectFile(initialFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> CQtUserPrompts::GetSaveFileName(QWidget* parent, const QString& initialFile,
                                                       const QString& filter) {
    QFileDialog dialog(parent, QString(), initialFile, filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added to a name typed without a suffix: "room" becomes "room.json".
    dialog.setDefaultSuffix(QStringLiteral("json"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> CQtUserPrompts::BrowseForFolder(QWidget* parent,
                                                       const QString& initialFolder) {
    const QString folder = QFileDialog::getExistingDirectory(parent, QString(), initialFolder);
    // The static dialog reports cancelling as an empty string.
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

void CQtUserPrompts::ShowAbout(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::about(parent, caption, text);
}

// Icon and topmost have no meaning on a console and are ignored. The call returns at once.
void CConsoleUserPrompts::MessageBox(QWidget*, const QString& text, const QString& caption,
                                     eMESSAGE_ICON, bool) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

QString WindowsFilterToQt(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Walks name and pattern pairs; a last piece without a partner is skipped. "A|*.a|B|*.b;*.c||"
    // splits into six pieces, the final two empty, which ends the loop with "A (*.a);;B (*.b
    // *.c)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts.at(i).trimmed();
        const QString patterns = parts.at(i + 1).trimmed();
        if (name.isEmpty() || patterns.isEmpty()) {
            break;
        }
        QString spaced = patterns;
        spaced.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses, so a name that already has some is used as
        // it stands and its separate pattern list is dropped.
        out << (name.contains(QLatin1Char('('))
                    ? name
                    : name + QStringLiteral(" (") + spaced + QLatin1Char(')'));
    }
    return out.join(QStringLiteral(";;"));
}
