// SPDX-License-Identifier: MIT
#include "ColorStatic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>

#include "ControlSupport.h"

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
        cached.Height = static_cast<float>(h);
        cached.Advance = lines[i].isEmpty() ? 0.0f : static_cast<float>(advance);
    }
    return laid;
}

std::vector<QRectF> CColorStatic::LayoutLines() const {
    return LayoutLines(nullptr);
}

// Each line is laid out once, and the same layout is measured for fitting and drawn: shaping the
// text again cost as much as the layout itself, and the box is repainted with every report. A
// line whose text, font, width and alignment are those of the last layout keeps that layout.
std::vector<QRectF> CColorStatic::LayoutLines(std::vector<const QTextLayout*>* layouts) const {
    const std::vector<QString> lines = SplitLines(text());
    std::vector<QRectF> placed;
    if (lines.empty()) {
        return placed;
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
        if (layouts != nullptr) {
            layouts->push_back(line.Text.isEmpty() ? nullptr : line.Layout.get());
        }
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
        placed.emplace_back(left, y, W, line.Height);
        y += line.Height + g;
    }
    return placed;
}

const QImage& CColorStatic::Background() const {
    if (background.size() != size() || backgroundFor != backgroundColor ||
        backgroundPicture != pictureGeneration) {
        background = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        backgroundFor = backgroundColor;
        backgroundPicture = pictureGeneration;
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

// The background is scaled and filled only when it changes, and the frame is reused, so a paint
// costs one copy and the text.
QImage CColorStatic::Render() const {
    const QImage& back = Background();
    if (back.isNull()) {
        return back;
    }
    if (frame.size() != back.size()) {
        frame = QImage(back.size(), back.format());
    }
    // A frame still shared with a caller of the last Render is copied here, not overwritten.
    std::memcpy(frame.bits(), back.constBits(), static_cast<size_t>(back.sizeInBytes()));
    PaintText(frame);
    return frame;
}

void CColorStatic::PaintText(QImage& image) const {
    // Ended before the image is handed on: an image copied while a painter is active on it is
    // copied deeply.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font());
    painter.setPen(ColorFromGdi(textColor));
    if (lineSpacing < 0) {
        if (!text().isEmpty()) {
            painter.drawText(EffectiveTextRect(),
                             static_cast<int>(textAlignment) | Qt::TextWordWrap, text());
        }
        return;
    }
    std::vector<const QTextLayout*> layouts;
    const std::vector<QRectF> boxes = LayoutLines(&layouts);
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (layouts[i] != nullptr) {
            layouts[i]->draw(&painter, boxes[i].topLeft());
        }
    }
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    screen.drawImage(0, 0, Render());
}
