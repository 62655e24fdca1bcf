// SPDX-License-Identifier: MIT
#include "controls/ColorStatic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>

#include "controls/ControlSupport.h"

namespace {

uint32_t GdiFromColor(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

}  // namespace

CColorStatic::CColorStatic(QWidget* parent)
    : QLabel(parent),
      backgroundColor(GdiFromColor(QApplication::palette().color(QPalette::Button))),
      textColor(GdiFromColor(QApplication::palette().color(QPalette::ButtonText))) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CColorStatic::~CColorStatic() = default;

void CColorStatic::SetSkin(kimg::Bitmap* newPicture, int pointSize) {
    textRect = QRect();
    setFont(MakeControlFont(pointSize, this));
    textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    lineSpacing = 0;
    textColor = 0xFFFFFF;
    picture.reset(newPicture != nullptr ? Gdiplus_CopyBitmap(newPicture) : nullptr);
    ++pictureGeneration;
    backgroundColor = 0x3C322A;
    // The text keeps half a character's distance from the box's left and right borders.
    innerMargin = 0.5;
    setText(QString());
    update();
}

std::vector<QString> CColorStatic::SplitLines(const QString& text) {
    std::vector<QString> lines;
    if (text.isEmpty()) {
        return lines;
    }
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        lines.push_back(line);
    }
    // A line break ends the last line; it does not begin one more (which would push the text up).
    if (lines.size() > 1 && lines.back().isEmpty()) {
        lines.pop_back();
    }
    return lines;
}

QRect CColorStatic::EffectiveTextRect() const {
    const QRect box = textRect.isEmpty() ? rect() : textRect;
    // Measuring the average character width asks the font engine; it changes only with the font.
    if (marginFont != font() || averageCharWidth == 0) {
        marginFont = font();
        averageCharWidth = QFontMetrics(font()).averageCharWidth();
    }
    const int margin = static_cast<int>(innerMargin * averageCharWidth);
    return margin > 0 && box.width() > 2 * margin ? box.adjusted(margin, 0, -margin, 0) : box;
}

QFont CColorStatic::LayoutFont() const {
    const std::vector<QString> lines = SplitLines(text());
    if (lines.empty()) {
        return font();
    }
    return FitLines(lines, static_cast<float>(EffectiveTextRect().width()),
                    textAlignment & Qt::AlignHorizontal_Mask)
        .Font;
}

// Lines are never wrapped: when the widest is too wide, the whole text gets a smaller font, so
// every line stays whole and the lines stay alike.
const CColorStatic::LineLayouts& CColorStatic::FitLines(const std::vector<QString>& lines,
                                                        float width,
                                                        Qt::Alignment alignment) const {
    QFont layoutFont = font();
    if (width <= 0) {
        return LayOut(lines, layoutFont, width, alignment);
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const LineLayouts& laid = LayOut(lines, layoutFont, width, alignment);
        float widest = 0.0f;
        for (const LaidOutLine& line : laid.Lines) {
            widest = std::max(widest, line.Advance);
        }
        if (widest <= width) {
            return laid;
        }
        const qreal pixels = QFontInfo(layoutFont).pixelSize();
        const int smaller = static_cast<int>(std::floor(pixels * width / widest));
        if (smaller < 1 || smaller >= pixels) {
            layoutFont.setPixelSize(std::max(1, static_cast<int>(pixels) - 1));
        } else {
            layoutFont.setPixelSize(smaller);
        }
    }
    return LayOut(lines, layoutFont, width, alignment);
}

const CColorStatic::LineLayouts& CColorStatic::LayOut(const std::vector<QString>& lines,
                                                      const QFont& layoutFont, float width,
                                                      Qt::Alignment alignment) const {
    LineLayouts& laid = layoutCache[layoutFont == font() ? 0 : 1];
    if (laid.Font != layoutFont || laid.Width != width || laid.Alignment != alignment) {
        laid.Lines.clear();
        laid.Recent.clear();
        laid.Font = layoutFont;
        laid.Width = width;
        laid.Alignment = alignment;
    }
    laid.Lines.resize(lines.size());
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::NoWrap);
    for (size_t i = 0; i < lines.size(); ++i) {
        LaidOutLine& cached = laid.Lines[i];
        if (cached.Layout && cached.Text == lines[i]) {
            continue;
        }
        if (cached.Layout) {
            if (laid.Recent.size() >= kRecentLines) {
                laid.Recent.erase(laid.Recent.begin());
            }
            laid.Recent.push_back(std::move(cached));
            cached = LaidOutLine{};
        }
        const auto again =
            std::find_if(laid.Recent.rbegin(), laid.Recent.rend(),
                         [&](const LaidOutLine& line) { return line.Text == lines[i]; });
        if (again != laid.Recent.rend()) {
            cached = std::move(*again);
            laid.Recent.erase(std::next(again).base());
            continue;
        }
        cached.Text = lines[i];
        cached.Layout = std::make_unique<QTextLayout>(
            lines[i].isEmpty() ? QStringLiteral(" ") : lines[i], layoutFont);
        QTextLayout& layout = *cached.Layout;
        layout.setTextOption(option);
        // Keeps the shaped glyphs after the layout, for drawing: without it drawing shapes the
        // text once more.
        layout.setCacheEnabled(true);
        layout.beginLayout();
        qreal h = 0;
        qreal advance = 0;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            l.setPosition(QPointF(0, h));
            h += l.height();
            advance = std::max(advance, l.horizontalAdvance());
        }
        layout.endLayout();
        // The line's box takes the ascent and descent of every font the line uses; a margin keeps
        // the edge smoothing and any glyph that stands out a little.
        QRectF ink;
        if (!lines[i].isEmpty()) {
            const qreal margin = std::max<qreal>(2.0, h / 8);
            ink = QRectF(0, 0, advance, h).adjusted(-margin, -margin, margin, margin);
        }
        cached.Ink = ink;
        cached.Height = static_cast<float>(h);
        cached.Advance = lines[i].isEmpty() ? 0.0f : static_cast<float>(advance);
    }
    return laid;
}

std::vector<QRectF> CColorStatic::LayoutLines() const {
    std::vector<QRectF> boxes;
    PlaceLines(boxes);
    return boxes;
}

// Each line is laid out once, and the same layout is measured for fitting and drawn: shaping the
// text again cost as much as the layout itself, and the box is repainted with every report. A
// line whose text, font, width and alignment are those of the last layout keeps that layout.
const CColorStatic::LineLayouts* CColorStatic::PlaceLines(std::vector<QRectF>& boxes) const {
    const std::vector<QString> lines = SplitLines(text());
    boxes.clear();
    if (lines.empty()) {
        return nullptr;
    }
    const QRect box = EffectiveTextRect();
    const float left = static_cast<float>(box.x());
    const float top = static_cast<float>(box.y());
    const float W = static_cast<float>(box.width());
    const float H = static_cast<float>(box.height());
    const LineLayouts& laid = FitLines(lines, W, textAlignment & Qt::AlignHorizontal_Mask);
    float S = 0.0f;
    for (const LaidOutLine& line : laid.Lines) {
        S += line.Height;
    }
    const float n = static_cast<float>(lines.size());
    const float g = lineSpacing != 0 ? static_cast<float>(lineSpacing) : (H - S) / (n + 1.0f);
    float y = 0.0f;
    if (textAlignment & Qt::AlignBottom) {
        y = top + H - S - n * g;
    } else if (textAlignment & Qt::AlignTop) {
        y = top + g;
    } else {
        y = top + g + (H - S - (n + 1.0f) * g) / 2.0f;
    }
    for (const LaidOutLine& line : laid.Lines) {
        boxes.emplace_back(left, y, W, line.Height);
        y += line.Height + g;
    }
    return &laid;
}

const QImage& CColorStatic::Background() const {
    // At the screen's pixel ratio, so the text stays sharp on a scaled screen.
    const qreal ratio = devicePixelRatioF();
    if (background.size() != size() * ratio || background.devicePixelRatio() != ratio ||
        backgroundFor != backgroundColor || backgroundPicture != pictureGeneration) {
        background = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        background.setDevicePixelRatio(ratio);
        backgroundFor = backgroundColor;
        backgroundPicture = pictureGeneration;
        ++backgroundGeneration;
        if (!background.isNull()) {
            background.fill(ColorFromGdi(backgroundColor));
            if (picture && !picture->Image.isNull()) {
                QPainter painter(&background);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(rect(), picture->Image);
            }
        }
    }
    return background;
}

// The background is scaled and filled only when it changes, and the frame is reused.
QImage CColorStatic::Render() const {
    const QImage& back = Background();
    if (back.isNull()) {
        return back;
    }
    if (frame.size() != back.size() || frame.devicePixelRatio() != back.devicePixelRatio()) {
        frame = QImage(back.size(), back.format());
        frame.setDevicePixelRatio(back.devicePixelRatio());
        drawnBackground = -1;
    }
    PaintText();
    return frame;
}

namespace {

// Rows first ... last - 1 of from copied into to (same size and format).
void CopyRows(const QImage& from, QImage& to, int first, int last) {
    if (last > first) {
        const auto stride = static_cast<size_t>(from.bytesPerLine());
        // A frame still shared with a caller of the last Render is copied by bits(), not
        // overwritten.
        std::memcpy(to.bits() + static_cast<size_t>(first) * stride,
                    from.constBits() + static_cast<size_t>(first) * stride,
                    static_cast<size_t>(last - first) * stride);
    }
}

}  // namespace

// Two of the three lines change with a report, and drawing glyphs is most of a paint: a line
// whose text, place, font and colour are unchanged stays as it is in the frame. The rows a changed
// line's glyphs reach, before and after, are restored from the background, and every line whose
// glyphs reach into them is drawn again, clipped to them, in the order of a full paint, so the
// pixels are those a full paint gives.
void CColorStatic::PaintText() const {
    const QImage& back = background;
    const int height = back.height();  // device rows
    const qreal ratio = back.devicePixelRatio();
    std::vector<QRectF> boxes;
    const LineLayouts* laid = lineSpacing < 0 ? nullptr : PlaceLines(boxes);
    const size_t n = boxes.size();
    const bool same = laid != nullptr && drawnBackground == backgroundGeneration &&
                      drawnColor == textColor && drawnFont == laid->Font && drawn.size() == n &&
                      std::equal(boxes.begin(), boxes.end(), drawn.begin(),
                                 [](const QRectF& b, const DrawnLine& d) { return b == d.Box; });
    // Row ranges to paint again, [first, last).
    std::vector<std::pair<int, int>> rows;
    if (!same) {
        rows.emplace_back(0, height);
    } else {
        for (size_t i = 0; i < n; ++i) {
            if (drawn[i].Text != laid->Lines[i].Text) {
                const QRectF reach =
                    drawn[i].Ink | laid->Lines[i].Ink.translated(boxes[i].topLeft());
                if (!reach.isEmpty()) {
                    rows.emplace_back(
                        std::max(0, static_cast<int>(std::floor(reach.top() * ratio))),
                        std::min(height, static_cast<int>(std::ceil(reach.bottom() * ratio))));
                }
            }
        }
        if (rows.empty()) {
            return;
        }
        std::sort(rows.begin(), rows.end());
    }

    // Ended before the image is handed on: an image copied while a painter is active on it is
    // copied deeply.
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font());
    painter.setPen(ColorFromGdi(textColor));
    drawn.clear();
    drawnBackground = -1;
    if (!same) {
        CopyRows(back, frame, 0, height);
        if (lineSpacing < 0 && !text().isEmpty()) {
            painter.drawText(EffectiveTextRect(),
                             static_cast<int>(textAlignment) | Qt::TextWordWrap, text());
        }
    }
    if (laid == nullptr) {
        return;
    }
    for (size_t r = 0; r < rows.size();) {
        // Overlapping ranges are painted as one.
        int first = rows[r].first;
        int last = rows[r].second;
        for (++r; r < rows.size() && rows[r].first <= last; ++r) {
            last = std::max(last, rows[r].second);
        }
        if (same) {
            CopyRows(back, frame, first, last);
            painter.setClipRect(
                QRectF(0, first / ratio, back.width() / ratio, (last - first) / ratio));
        }
        for (size_t k = 0; k < n; ++k) {
            const LaidOutLine& line = laid->Lines[k];
            const QRectF ink = line.Ink.translated(boxes[k].topLeft());
            if (!line.Text.isEmpty() &&
                (!same || (ink.bottom() * ratio > first && ink.top() * ratio < last))) {
                line.Layout->draw(&painter, boxes[k].topLeft());
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        drawn.push_back(
            {laid->Lines[i].Text, boxes[i], laid->Lines[i].Ink.translated(boxes[i].topLeft())});
    }
    drawnBackground = backgroundGeneration;
    drawnFont = laid->Font;
    drawnColor = textColor;
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    screen.drawImage(0, 0, Render());
}
