// SPDX-License-Identifier: MIT
#include "controls/WndResizeTool.h"

#include <algorithm>
#include <cmath>

// Records the place and font of the widgets below a window and lays them out again for a new
// client size. Attach stores the base size and lets Record walk the tree, each parent before its
// children; Resize then scales every entry that still exists. Widgets added later are not known
// until Attach runs again.
void CWndResizeTool::Attach(QWidget* window) {
    entries.clear();
    enabled = 0;
    parent = window;
    if (window == nullptr) {
        return;
    }
    baseWidth = window->width();
    baseHeight = window->height();
    Record(window);
    enabled = 1;
}

void CWndResizeTool::Record(QWidget* container) {
    for (QObject* object : container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Children that are not widgets, such as layouts, are passed over as well.
        if (child == nullptr || child->isWindow()) {
            continue;
        }
        const QRect g = child->geometry();
        const QFont f = child->font();
        // A font without a size of its own (neither points nor pixels) is left as it is.
        const bool hasFont = f.pointSizeF() > 0 || f.pixelSize() > 0;
        // The right and bottom edges are left + width and top + height, one more than QRect's own
        // right() and bottom().
        entries.push_back(
            {child, g.left(), g.top(), g.left() + g.width(), g.top() + g.height(), f, hasFont});
        Record(child);
    }
}

bool CWndResizeTool::Resize(int cx, int cy, double* scaleX, double* scaleY) {
    if (scaleX != nullptr) {
        *scaleX = 1.0;
    }
    if (scaleY != nullptr) {
        *scaleY = 1.0;
    }
    if (!enabled || !parent || baseWidth <= 0 || baseHeight <= 0 || cx <= 0 || cy <= 0) {
        return false;
    }
    const bool wasEnabled = parent->updatesEnabled();
    parent->setUpdatesEnabled(false);
    const double sx = static_cast<double>(cx) / baseWidth;
    const double sy = static_cast<double>(cy) / baseHeight;
    const double m = std::min(sx, sy);
    for (const Entry& entry : entries) {
        QWidget* w = entry.widget.data();
        // The widget has been deleted since Attach.
        if (w == nullptr) {
            continue;
        }
        const int x = static_cast<int>(std::trunc(entry.left * sx));
        const int y = static_cast<int>(std::trunc(entry.top * sy));
        // The width comes from the two scaled edges, so neighbours still meet: at factor 1.5 edges
        // 5 and 15 become 7 and 22, and a widget starting at 15 also moves to 22.
        const int width = static_cast<int>(std::trunc(entry.right * sx)) - x;
        const int height = static_cast<int>(std::trunc(entry.bottom * sy)) - y;
        w->setGeometry(x, y, width, height);
        if (entry.hasFont) {
            QFont scaled = entry.font;
            if (entry.font.pixelSize() > 0) {
                const int pixels = static_cast<int>(std::trunc(entry.font.pixelSize() * m));
                scaled.setPixelSize(std::max(pixels, 1));
            } else {
                // A point size stands for a whole number of pixels on this screen; that height
                // is scaled and truncated like a pixel size.
                const double dpi = w->logicalDpiY() > 0 ? w->logicalDpiY() : 96.0;
                // Nine points at 96 dpi are 12 pixels; a factor of 1.3 gives 15.6, cut to 15,
                // which is set as 11.25 points.
                const long recorded = std::lround(entry.font.pointSizeF() * dpi / 72.0);
                const long pixels =
                    std::max(1L, static_cast<long>(std::trunc(static_cast<double>(recorded) * m)));
                // An unchanged height keeps the recorded point size exactly.
                if (pixels != recorded) {
                    scaled.setPointSizeF(static_cast<double>(pixels) * 72.0 / dpi);
                }
            }
            w->setFont(scaled);
        }
    }
    // Puts back the earlier state, so a caller that had switched updates off keeps them off.
    parent->setUpdatesEnabled(wasEnabled);
    parent->update();
    if (scaleX != nullptr) {
        *scaleX = sx;
    }
    if (scaleY != nullptr) {
        *scaleY = sy;
    }
    return true;
}
