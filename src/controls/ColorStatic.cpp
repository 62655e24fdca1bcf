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
    const int margin = static_cast<int>(innerMargin * QFontMetrics(font()).averageCharWidth());
    return margin > 0 && box.width() > 2 * margin ? box.adjusted(margin, 0, -margin, 0) : box;
}

QFont CColorStatic::LayoutFont() const {
    // Measuring every line is text shaping; the answer holds while text, font and width do.
    const int width = EffectiveTextRect().width();
    if (fittedWidth == width && fittedText == text() && fittedFor == font()) {
        return fitted;
    }
    fittedText = text();
    fittedFor = font();
    fittedWidth = width;
    fitted = FitFont();
    return fitted;
}

QFont CColorStatic::FitFont() const {
    QFont layoutFont = font();
    const std::vector<QString> lines = SplitLines(text());
    const qreal W = EffectiveTextRect().width();
    if (lines.empty() || W <= 0) {
        return layoutFont;
    }
    // Lines are never wrapped: when the widest is too wide, the whole text gets a smaller font,
    // so every line stays whole and the lines stay alike.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QFontMetricsF metrics(layoutFont);
        qreal widest = 0;
        for (const QString& line : lines) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        if (widest <= W) {
            break;
        }
        const qreal pixels = QFontInfo(layoutFont).pixelSize();
        const int smaller = static_cast<int>(std::floor(pixels * W / widest));
        if (smaller < 1 || smaller >= pixels) {
            layoutFont.setPixelSize(std::max(1, static_cast<int>(pixels) - 1));
        } else {
            layoutFont.setPixelSize(smaller);
        }
    }
    return layoutFont;
}

std::vector<QRectF> CColorStatic::LayoutLines() const {
    return LayoutLines(nullptr);
}

// Each line is laid out once, and the same layout is drawn: shaping the text again for drawing
// cost as much as the layout itself, and the box is repainted with every report. A line whose
// text, font, width and alignment are those of the last layout keeps that layout.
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
    const Qt::Alignment alignment = textAlignment & Qt::AlignHorizontal_Mask;
    const QFont layoutFont = LayoutFont();
    if (laidOutFont != layoutFont || laidOutWidth != W || laidOutAlignment != alignment) {
        laidOut.clear();
        laidOutFont = layoutFont;
        laidOutWidth = W;
        laidOutAlignment = alignment;
    }
    laidOut.resize(lines.size());
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::NoWrap);
    float S = 0.0f;
    for (size_t i = 0; i < lines.size(); ++i) {
        LaidOutLine& cached = laidOut[i];
        if (!cached.Layout || cached.Text != lines[i]) {
            cached.Text = lines[i];
            cached.Layout = std::make_unique<QTextLayout>(
                lines[i].isEmpty() ? QStringLiteral(" ") : lines[i], layoutFont);
            QTextLayout& layout = *cached.Layout;
            layout.setTextOption(option);
            layout.beginLayout();
            qreal h = 0;
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                l.setLineWidth(W);
                l.setPosition(QPointF(0, h));
                h += l.height();
            }
            layout.endLayout();
            cached.Height = static_cast<float>(h);
        }
        S += cached.Height;
        if (layouts != nullptr) {
            layouts->push_back(cached.Layout.get());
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
    for (size_t i = 0; i < lines.size(); ++i) {
        const float h = laidOut[i].Height;
        placed.emplace_back(left, y, W, h);
        y += h + g;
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
        if (!laidOut[i].Text.isEmpty()) {
            layouts[i]->draw(&painter, boxes[i].topLeft());
        }
    }
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    screen.drawImage(0, 0, Render());
}
