// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

// Makes a window resizable by scaling its controls with it: positions and widths by the width
// ratio, vertical ones by the height ratio, fonts by the smaller of the two. Everything is
// computed from what was recorded at Attach, so repeated resizing does not drift.
class CWndResizeTool {
public:
    CWndResizeTool() = default;
    virtual ~CWndResizeTool() = default;
    CWndResizeTool(const CWndResizeTool&) = delete;
    CWndResizeTool& operator=(const CWndResizeTool&) = delete;

    // Forgets earlier entries and records parent's client size and every widget below it
    // (windows of their own, such as popups, are left alone).
    void Attach(QWidget* parent);
    // Scales to a client size of cx x cy. Factors are 1.0 and the result false before Attach,
    // for a parent that has gone, or for a size that is not positive.
    bool Resize(int cx, int cy, double* scaleX, double* scaleY);

    int EntryCount() const { return static_cast<int>(entries.size()); }
    QSize BaseSize() const { return {baseWidth, baseHeight}; }

private:
    struct Entry {
        QPointer<QWidget> widget;
        int left, top, right, bottom;  // in the coordinates of the widget's own parent
        QFont font;
        bool hasFont;
    };
    void Record(QWidget* container);

    int enabled = 0;
    QPointer<QWidget> parent;
    std::vector<Entry> entries;
    int baseWidth = 0;
    int baseHeight = 0;
};
