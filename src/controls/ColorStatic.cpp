#include "ColorStatic.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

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
    backgroundColor = 0x3C322A;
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
    return lines;
}

QRect CColorStatic::EffectiveTextRect() const {
    return textRect.isEmpty() ? rect() : textRect;
}

std::vector<QRectF> CColorStatic::LayoutLines() const {
    const std::vector<QString> lines = SplitLines(text());
    std::vector<QRectF> placed;
    if (lines.empty()) {
        return placed;
    }
    const QRect box = EffectiveTextRect();
    const QFontMetricsF metrics(font());
    const float left = static_cast<float>(box.x());
    const float top = static_cast<float>(box.y());
    const float W = static_cast<float>(box.width());
    const float H = static_cast<float>(box.height());
    std::vector<float> heights;
    float S = 0.0f;
    for (const QString& line : lines) {
        const QRectF layout(left, top, W, H);
        const float h = static_cast<float>(
            metrics
                .boundingRect(layout, Qt::TextWordWrap, line.isEmpty() ? QStringLiteral(" ") : line)
                .height());
        heights.push_back(h);
        S += h;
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
    for (float h : heights) {
        placed.emplace_back(left, y, W, h);
        y += h + g;
    }
    return placed;
}

QImage CColorStatic::Render() const {
    QImage frame(size(), QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull()) {
        return frame;
    }
    frame.fill(ColorFromGdi(backgroundColor));
    QPainter painter(&frame);
    if (picture && !picture->Image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(rect(), picture->Image);
    }
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font());
    painter.setPen(ColorFromGdi(textColor));
    const Qt::Alignment horizontal = textAlignment & Qt::AlignHorizontal_Mask;
    if (lineSpacing < 0) {
        if (!text().isEmpty()) {
            painter.drawText(EffectiveTextRect(),
                             static_cast<int>(textAlignment) | Qt::TextWordWrap, text());
        }
        return frame;
    }
    const std::vector<QString> lines = SplitLines(text());
    const std::vector<QRectF> boxes = LayoutLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty()) {
            painter.drawText(
                boxes[i], static_cast<int>(horizontal | Qt::AlignTop) | Qt::TextWordWrap, lines[i]);
        }
    }
    return frame;
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    screen.drawImage(0, 0, Render());
}
