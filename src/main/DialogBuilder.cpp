// SPDX-License-Identifier: MIT
#include "main/DialogBuilder.h"

#include <QFont>
#include <QLabel>
#include <QWidget>

// Turns a loaded dialog template into live widgets. The constructor loads the template, sets the
// font and derives the base units from it, so that later pixel rectangles match the text size.
// Factories and the placement hook have to be registered before Build(), which runs Make() on each
// control in template order and returns those with an id.
CDialogBuilder::CDialogBuilder(int templateId, QWidget* dialog) : Owner(dialog) {
    QString error;
    if (!LoadDialogTemplate(templateId, GetResourceLanguage(), Dialog, &error) &&
        !LoadDialogTemplate(templateId, UI_LANGUAGE_ENGLISH, Dialog, &error)) {
        qFatal("dialog template %d: %s", templateId, qPrintable(error));
    }
    QFont font(Dialog.FontFace.isEmpty() ? QStringLiteral("黑体") : Dialog.FontFace);
    font.setPointSize(Dialog.FontPoints > 0 ? Dialog.FontPoints : 9);
    Owner->setFont(font);
    Base = DialogBaseUnits(font);
    Owner->setWindowTitle(Dialog.Caption);
}

QRect CDialogBuilder::ToPixels(const QRect& units) const {
    return DialogUnitsToPixels(units, Base);
}

QWidget* CDialogBuilder::Make(const DialogControlTemplate& control) {
    // An id factory wins over a kind factory; a negative id marks a control without one and skips
    // this lookup.
    if (const auto byId = IdFactories.find(control.Id);
        control.Id >= 0 && byId != IdFactories.end()) {
        return byId->second(control, Owner);
    }
    if (const auto byKind = KindFactories.find(control.Kind); byKind != KindFactories.end()) {
        return byKind->second(control, Owner);
    }
    return new QLabel(control.Text, Owner);
}

std::map<int, QWidget*> CDialogBuilder::Build(std::initializer_list<int> required) {
    std::map<int, QWidget*> items;
    int unnamed = 0;
    for (const DialogControlTemplate& c : Dialog.Controls) {
        QWidget* w = Make(c);
        if (w == nullptr) {
            continue;  // the factory declined (a second list, say)
        }
        const QRect rect = ToPixels(c.Units);
        // The hook's result replaces the template rectangle entirely.
        w->setGeometry(Placement ? Placement(c, rect) : rect);
        if (c.HasFlag("disabled")) {
            w->setEnabled(false);
        }
        if (c.Id >= 0) {
            w->setObjectName(QStringLiteral("IDC_%1").arg(c.Id));
            // If an id occurs twice, the map keeps the later widget.
            items[c.Id] = w;
        } else {
            w->setObjectName(QStringLiteral("IDC_STATIC_%1").arg(unnamed++));
        }
    }
    // A control whose factory returned null counts as lacking here too.
    for (int id : required) {
        if (items.count(id) == 0) {
            qFatal("dialog template %d lacks control %d", Dialog.Id, id);
        }
    }
    return items;
}
