// SPDX-License-Identifier: MIT
#include "wave/Coordinate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace {

// Works out where the value labels of one axis go and what they say, then writes them with a
// painter. DrawLabels takes its list from Labels, which either combines GetLabelCell, GetLabelText
// and GetLabelAlignment for each evenly spread label or leaves the work to WholeLabels. Nothing is
// cached: every call reads the range, band and flags afresh, so a changed field shows at the next
// draw. Label 0 is the left or top end, so on a vertical axis it carries the max end of the range.
int Rnd(double v) {
    return static_cast<int>(std::lround(v));
}

// More digits than this add nothing a 16-bit sample range could show, and keep 10^d finite.
constexpr int kMaxDecimals = 10;

}  // namespace

// Red sits in the lowest byte: 0x00804020 gives red 0x20, green 0x40 and blue 0x80. The top byte
// is ignored.
QColor ColorFromColorRef(uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

// Alpha is dropped, so a translucent colour comes back opaque from a round trip.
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
    // Qt refuses a point size of zero or less, so the floor keeps the request valid.
    f.setPointSizeF(std::max(pointSize, 1.0));
    return f;
}

CCoordinate::CCoordinate() : font(MakePointFont(8.0)) {
    // The palette belongs to the GUI application. An axis built before that exists keeps textColor
    // at 0, which is black.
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
    // right and bottom are exclusive, so the plain difference is the pixel count. The spacing
    // stays fractional and is rounded only at each cell's border, so errors do not add up.
    const int extent = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    return static_cast<double>(extent) / static_cast<double>(labelCount - 1);
}

QString CCoordinate::GetLabelText(int i) const {
    const int n = labelCount;
    const double step = Step();
    int d = decimals;
    // Counts the tenfold steps that bring the label step to at least 1: a step of 0.25 becomes 2.5
    // after one, so one decimal is used. A zero step never gets there and stops at the cap.
    if (d < 0) {
        d = 0;
        double f = step;
        while (std::fabs(f) < 1.0 && d < kMaxDecimals) {
            f *= 10.0;
            ++d;
        }
    }
    d = std::min(d, kMaxDecimals);
    // Values grow upwards while i grows downwards, so the vertical case counts from the other end:
    // with 5 labels over 0 to 100, i = 0 gives 0 + 4 * 25 = 100.
    double v = vertical ? min + static_cast<double>(n - 1 - i) * step
                        : min + static_cast<double>(i) * step;
    // Rounded before formatting, so 2.5 prints "3" rather than the formatter's "2".
    const double p = std::pow(10.0, d);
    v = std::round(p * v) / p;
    // Rounding -0.3 to no decimals leaves negative zero; adding positive zero clears its sign.
    v += 0.0;  // no "-0"
    // Locale-independent fixed-point, as the C locale's "%.<d>f" would print it.
    return QString::number(v, 'f', d);
}

RECT CCoordinate::GetLabelCell(int i) const {
    const int n = labelCount;
    const double s = Spacing();
    int from = 0;
    int to = 0;
    // The end cells lie wholly inside the band and are one full spacing long. With 5 labels on 100
    // pixels the spacing is 25: cell 0 is 0 to 25, cell 1 is 13 to 38 and cell 4 is 75 to 100.
    if (i == 0) {
        to = Rnd(s);
    } else if (i == n - 1) {
        from = Rnd(static_cast<double>(n - 2) * s);
        to = Rnd(static_cast<double>(n - 1) * s);
    } else {
        // Inner cells are centred on their label's place. The end of one and the start of the next
        // round the same number, so they meet without a gap.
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
        // The end labels sit flush with the ends of the band, where a centred text would not match
        // its value's place. This pairs with the end cells of GetLabelCell.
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

std::vector<CCoordinate::Label> CCoordinate::Labels(const QFontMetrics& metrics) const {
    if (wholeNumbers) {
        return WholeLabels(metrics);
    }
    std::vector<Label> labels;
    for (int i = 0; i < labelCount; ++i) {
        const RECT cell = GetLabelCell(i);
        const int width = cell.right - cell.left;
        // A cell without area is left out, which also covers a single label, whose spacing is 0.
        if (width <= 0 || cell.bottom - cell.top <= 0) {
            continue;
        }
        const double step = Step();
        // The same formula as in GetLabelText but unrounded; both must change together or value
        // and text disagree.
        const double value = vertical ? min + static_cast<double>(labelCount - 1 - i) * step
                                      : min + static_cast<double>(i) * step;
        labels.push_back({value, metrics.elidedText(GetLabelText(i), Qt::ElideRight, width), cell,
                          GetLabelAlignment(i)});
    }
    return labels;
}

std::vector<CCoordinate::Label> CCoordinate::WholeLabels(const QFontMetrics& metrics) const {
    std::vector<Label> labels;
    // The whole values inside the range, whichever end is larger: 0.5 to 8.2 gives 1 to 8, while
    // 2.2 to 2.8 gives 3 and 2, so no label.
    const double lo = std::ceil(std::min(min, max));
    const double hi = std::floor(std::max(min, max));
    const int extent = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    const int across = vertical ? rect.right - rect.left : rect.bottom - rect.top;
    if (!(lo <= hi) || !std::isfinite(hi - lo) || extent <= 0 || across <= 0 || hi - lo > 1e6) {
        return labels;
    }
    const auto text = [](double v) { return QString::number(v + 0.0, 'f', 0); };
    // The room one label needs along the axis, with a gap of about one digit to the next.
    const int gap = metrics.horizontalAdvance(QLatin1Char('0'));
    // The longest whole number lies at one end of the range, so measuring the two ends is enough.
    const int need = vertical ? metrics.height()
                              : std::max(metrics.horizontalAdvance(text(lo)),
                                         metrics.horizontalAdvance(text(hi))) +
                                    gap;
    const double span = std::max(max - min, 0.0);
    // Pixels per unit, the same mapping a curve's samples use: the ends on the first and last
    // pixel of the band.
    const double scale = span > 0.0 ? static_cast<double>(extent - 1) / span : 0.0;
    // Never larger than the band, because std::clamp below needs extent - size to be at least 0.
    const int size = std::min(need, extent);
    const Qt::Alignment side = vertical ? (afterPlot ? Qt::AlignLeft : Qt::AlignRight)
                                        : (afterPlot ? Qt::AlignTop : Qt::AlignBottom);
    // The smallest of 1, 2, 5, 10, 20 ... whose labels all fit side by side.
    double step = 1.0;
    // k is raised before the factor is chosen, so the factors run 2, 2.5, 2 and repeat: 1, 2, 5,
    // 10, 20, 50.
    for (int k = 0; k < 60; ++k, step *= (k % 3 == 2 ? 2.5 : 2.0)) {
        labels.clear();
        bool fits = true;
        int lastEnd = std::numeric_limits<int>::min();
        // Starts on the first multiple of the step at or above lo: from 3 with a step of 5 it
        // starts at 5.
        for (double v = std::ceil(lo / step) * step; v <= hi && fits; v += step) {
            const int offset = Rnd((v - std::min(min, max)) * scale);
            const int along = vertical ? extent - 1 - offset : offset;
            // Centred on its place, pushed inside the band at the ends so no label is cut.
            const int from = std::clamp(along - size / 2, 0, extent - size);
            fits = from >= lastEnd;
            lastEnd = from + size;
            Label l;
            l.value = v;
            l.text = metrics.elidedText(text(v), Qt::ElideRight, vertical ? across : size);
            l.cell = rect;
            if (vertical) {
                l.cell.top = rect.top + from;
                l.cell.bottom = l.cell.top + size;
            } else {
                l.cell.left = rect.left + from;
                l.cell.right = l.cell.left + size;
            }
            l.alignment = side | (vertical ? Qt::AlignVCenter : Qt::AlignHCenter);
            labels.push_back(l);
        }
        if (fits) {
            break;
        }
        if (step > hi - lo) {
            labels.resize(1);  // not even two fit: the first alone
            break;
        }
    }
    if (vertical) {
        std::reverse(labels.begin(), labels.end());  // top end first, like the spread labels
    }
    return labels;
}

void CCoordinate::DrawLabels(QPainter& painter) const {
    // Measured with the painter's current font, so that font must be set before the call for the
    // cuts to match the drawn text.
    for (const Label& l : Labels(painter.fontMetrics())) {
        // QRect takes a width and a height, and its own right() is inclusive, so the exclusive
        // RECT edges are turned into sizes.
        const QRect box(l.cell.left, l.cell.top, l.cell.right - l.cell.left,
                        l.cell.bottom - l.cell.top);
        // Without TextDontClip the text stays inside its cell.
        painter.drawText(box, static_cast<int>(l.alignment) | Qt::TextSingleLine, l.text);
    }
}
