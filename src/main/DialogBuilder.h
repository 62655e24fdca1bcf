// SPDX-License-Identifier: MIT
#pragma once

// Builds a dialog's controls from its template: the font and caption, one widget per control
// (made by the factory registered for its id, else for its kind, else a plain label), placed in
// dialog units and named by id. Both of the program's dialogs are built this way.

#include <functional>
#include <initializer_list>
#include <map>

#include <QRect>
#include <QSize>
#include <QString>

#include "main/Resources.h"

class QWidget;

class CDialogBuilder {
public:
    using Factory = std::function<QWidget*(const DialogControlTemplate& control, QWidget* parent)>;

    // Loads template templateId in the chosen language (English when that one is missing or
    // malformed) and applies its font and caption to dialog. A template that loads in neither
    // language is a start-up failure: the program cannot work without its controls.
    CDialogBuilder(int templateId, QWidget* dialog);

    void OnId(int id, Factory factory) { IdFactories[id] = std::move(factory); }
    void OnKind(const QString& kind, Factory factory) { KindFactories[kind] = std::move(factory); }
    // Adjusts where a control goes (its template rectangle in pixels is passed in).
    void SetPlacement(std::function<QRect(const DialogControlTemplate&, const QRect&)> placement) {
        Placement = std::move(placement);
    }

    // Makes every control of the template; returns the ones with an id. A control listed in
    // required that the template lacks is a start-up failure naming its id.
    std::map<int, QWidget*> Build(std::initializer_list<int> required);

    const DialogTemplate& Template() const { return Dialog; }
    QSize BaseUnits() const { return Base; }
    // A rectangle of the template in pixels of this dialog's font.
    QRect ToPixels(const QRect& units) const;

private:
    QWidget* Make(const DialogControlTemplate& control);

    QWidget* Owner;
    DialogTemplate Dialog;
    QSize Base;
    std::map<int, Factory> IdFactories;
    std::map<QString, Factory> KindFactories;
    std::function<QRect(const DialogControlTemplate&, const QRect&)> Placement;
};
