// SPDX-License-Identifier: MIT
#include "wave/Coordinate.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace {

int Rnd(double v) {
    return static_cast<int>(std::lround(v));
}

// More digits than this add nothing a 16-bit sample range could show, and keep 10^d finite.
constexpr int kMaxDecimals = 10;

}  // namespace

QColor ColorFromColorRef(uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

uint32_t ColorRefFromColor(const QColor& color) {
    return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
           (static_cast<uint32_t>(color.blue()) << 16);
}

QFont CCoordinate::MakePointFont(double pointSize) {
    QFont f;
    f.setFamilies({QStringLiteral("黑体"), QStringLiteral("SimHei"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                   QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(std::max(pointSize, 1.0));
    return f;
}

CCoordinate::CCoordinate() : font(MakePointFont(8.0)) {
    if (qGuiApp != nullptr) {
        textColor = ColorRefFromColor(QGuiApplication::palette().color(QPalette::WindowText));
    }
}

double CCoordinate::Step() const {
    // A single label has no step; dividing by zero would make its value NaN.
    return labelCount > 1 ? (max - min) / static_cast<double>(labelCount - 1) : 0.0;
}

double CCoordinate::Spacing() const {
    if (labelCount < 2) {
        return 0.0;
    }
    const int extent = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    return static_cast<double>(extent) / static_cast<double>(labelCount - 1);
}

QString CCoordinate::GetLabelText(int i) const {
    const int n = labelCount;
    const double step = Step();
    int d = decimals;
    if (d < 0) {
        d = 0;
        double f = step;
        while (std::fabs(f) < 1.0 && d < kMaxDecimals) {
            f *= 10.0;
            ++d;
        }
    }
    d = std::min(d, kMaxDecimals);
    double v = vertical ? min + static_cast<double>(n - 1 - i) * step
                        : min + static_cast<double>(i) * step;
    // Rounded before formatting, so 2.5 prints "3" rather than the formatter's "2".
    const double p = std::pow(10.0, d);
    v = std::round(p * v) / p;
    v += 0.0;  // no "-0"
    // Locale-independent fixed-point, as the C locale's "%.<d>f" would print it.
    return QString::number(v, 'f', d);
}

RECT CCoordinate::GetLabelCell(int i) const {
    const int n = labelCount;
    const double s = Spacing();
    int from = 0;
    int to = 0;
    if (i == 0) {
        to = Rnd(s);
    } else if (i == n - 1) {
        from = Rnd(static_cast<double>(n - 2) * s);
        to = Rnd(static_cast<double>(n - 1) * s);
    } else {
        from = Rnd((static_cast<double>(i) - 0.5) * s);
        to = Rnd((static_cast<double>(i) + 0.5) * s);
    }
    RECT cell = rect;
    if (vertical) {
        cell.top = rect.top + from;
        cell.bottom = rect.top + to;
    } else {
        cell.left = rect.left + from;
        cell.right = rect.left + to;
    }
    return cell;
}

Qt::Alignment CCoordinate::GetLabelAlignment(int i) const {
    const int n = labelCount;
    if (vertical) {
        const Qt::Alignment across = afterPlot ? Qt::AlignLeft : Qt::AlignRight;
        if (i == 0) {
            return across | Qt::AlignTop;
        }
        return across | (i == n - 1 ? Qt::AlignBottom : Qt::AlignVCenter);
    }
    const Qt::Alignment along = afterPlot ? Qt::AlignTop : Qt::AlignBottom;
    if (i == 0) {
        return along | Qt::AlignLeft;
    }
    return along | (i == n - 1 ? Qt::AlignRight : Qt::AlignHCenter);
}

void CCoordinate::DrawLabels(QPainter& painter) const {
    const QFontMetrics metrics = painter.fontMetrics();
    for (int i = 0; i < labelCount; ++i) {
        const RECT cell = GetLabelCell(i);
        const QRect box(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
        if (box.width() <= 0 || box.height() <= 0) {
            continue;
        }
        const QString text = metrics.elidedText(GetLabelText(i), Qt::ElideRight, box.width());
        // Without TextDontClip the text stays inside its cell.
        painter.drawText(box, static_cast<int>(GetLabelAlignment(i)) | Qt::TextSingleLine, text);
    }
}
