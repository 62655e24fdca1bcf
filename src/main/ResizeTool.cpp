/*
 * Remembers the layout a window has when Attach runs and rebuilds it at other sizes. Attach walks
 * the widget tree below the parent and stores geometry and font of the widgets it finds. Resize
 * derives each new value from those stored ones and not from the current ones, so truncation does
 * not pile up over repeated calls. A widget deleted in the meantime leaves a null QPointer and is
 * skipped.
 */
#include "ResizeTool.h"

#include <algorithm>

namespace {
void Record(QWidget* w, std::vector<QWidget*>& out) {
    for (QObject* child : w->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget->isWindow()) {
            continue;  // popups and dialogs owned by the parent keep their place
        }
        out.push_back(widget);
        Record(widget, out);
    }
}
}  // namespace

void CDialogResizeTool::Attach(QWidget* parent) {
    Entries.clear();
    Parent = parent;
    Enabled = parent != nullptr;
    if (parent == nullptr) {
        return;
    }
    BaseWidth = parent->width();
    BaseHeight = parent->height();
    std::vector<QWidget*> widgets;
    Record(parent, widgets);
    for (QWidget* w : widgets) {
        Entry e;
        e.Widget = w;
        e.Rect = w->geometry();
        e.Font = w->font();
        // Set only for a font given to the widget itself. The others inherit theirs, and calling
        // setFont on them would cut that inheritance.
        e.HasFont = w->testAttribute(Qt::WA_SetFont);
        Entries.push_back(e);
    }
}

bool CDialogResizeTool::Resize(int cx, int cy, double* scaleX, double* scaleY) {
    if (scaleX != nullptr) {
        *scaleX = 1.0;
    }
    if (scaleY != nullptr) {
        *scaleY = 1.0;
    }
    if (!Enabled || Parent.isNull() || BaseWidth <= 0 || BaseHeight <= 0) {
        return false;
    }
    const double sx = static_cast<double>(cx) / BaseWidth;
    const double sy = static_cast<double>(cy) / BaseHeight;
    const double m = std::min(sx, sy);
    Parent->setUpdatesEnabled(false);
    for (const Entry& e : Entries) {
        if (e.Widget.isNull()) {
            continue;
        }
        const int x = static_cast<int>(e.Rect.left() * sx);
        const int y = static_cast<int>(e.Rect.top() * sy);
        // The width is the scaled right edge minus the scaled left one, so neighbours that touch
        // keep touching. At factor 1.5, left 5 and width 5 give x 7, right edge 15 and width 8.
        const int w = static_cast<int>((e.Rect.left() + e.Rect.width()) * sx) - x;
        const int h = static_cast<int>((e.Rect.top() + e.Rect.height()) * sy) - y;
        e.Widget->setGeometry(x, y, std::max(w, 0), std::max(h, 0));
        if (e.HasFont) {
            QFont scaled = e.Font;
            if (e.Font.pixelSize() > 0) {
                scaled.setPixelSize(std::max(1, static_cast<int>(e.Font.pixelSize() * m)));
            } else if (e.Font.pointSizeF() > 0) {
                scaled.setPointSizeF(std::max(1.0, e.Font.pointSizeF() * m));
            }
            e.Widget->setFont(scaled);
        }
    }
    Parent->setUpdatesEnabled(true);
    Parent->update();
    if (scaleX != nullptr) {
        *scaleX = sx;
    }
    if (scaleY != nullptr) {
        *scaleY = sy;
    }
    return true;
}
