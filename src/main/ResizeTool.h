#pragma once

// Scales a dialog's controls with its client size: positions and sizes in proportion to the
// recorded ones (truncated), fonts by the smaller ratio. Interim tool until the controls library
// provides its own with the same calls.

#include <vector>

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class CDialogResizeTool {
public:
    virtual ~CDialogResizeTool() = default;

    // Forgets earlier entries, records the parent's client size and every child widget below it.
    void Attach(QWidget* parent);
    // Scales to the client size cx x cy. False (factors 1.0) before Attach.
    bool Resize(int cx, int cy, double* scaleX, double* scaleY);

private:
    struct Entry {
        QPointer<QWidget> Widget;
        QRect Rect;
        QFont Font;
        bool HasFont = false;
    };
    bool Enabled = false;
    QPointer<QWidget> Parent;
    std::vector<Entry> Entries;
    int BaseWidth = 0;
    int BaseHeight = 0;
};
