#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QLabel>
#include <QRectF>

class QTextLayout;

#include "kestro_imaging_qt.h"

// A text label that paints its own background (a colour or a picture) and its text in one
// colour, laying multi-line text out line by line with even gaps.
class CColorStatic : public QLabel {
    Q_OBJECT

public:
    explicit CColorStatic(QWidget* parent = nullptr);
    ~CColorStatic() override;

    // Restyles for the dark information box: the picture (copied; may be null) or the slate
    // background, white text at pointSize, left-aligned lines centred vertically with automatic
    // spacing. Clears the text.
    void SetSkin(kimg::Bitmap* picture, int pointSize);

    void SetBkColor(uint32_t bgr) { backgroundColor = bgr; }
    void SetTextColor(uint32_t bgr) { textColor = bgr; }
    // Below 0: one block; 0: automatic spacing; above 0: fixed pixels between lines.
    void SetLineSpacing(int spacing) { lineSpacing = spacing; }
    int GetLineSpacing() const { return lineSpacing; }
    // An empty rectangle means the whole control.
    void SetTextRect(const QRect& rect) { textRect = rect; }
    // Distance kept from the left and right edges of the text rectangle, in average character
    // widths of the font (so it follows the font when the window is scaled).
    void SetInnerMargin(double characters) { innerMargin = characters; }
    void SetTextAlignment(Qt::Alignment alignment) { textAlignment = alignment; }

    // The lines split from the text at "\n" (a "\r" before it is dropped).
    static std::vector<QString> SplitLines(const QString& text);
    // Where each line goes in the current text rectangle, one rectangle per line. Lines are not
    // wrapped; see LayoutFont.
    std::vector<QRectF> LayoutLines() const;
    // The font the lines are laid out in: the control's own, or a smaller one when the widest
    // line would not fit the text rectangle otherwise.
    QFont LayoutFont() const;
    // The text rectangle with the inner margin taken off.
    QRect EffectiveTextRect() const;
    // What a paint shows.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct BitmapDeleter {
        void operator()(kimg::Bitmap* b) const { Gdiplus_DeleteBitmap(b); }
    };
    // The line rectangles; with layouts, also each line's text laid out for drawing.
    std::vector<QRectF> LayoutLines(std::vector<std::unique_ptr<QTextLayout>>* layouts) const;

    std::unique_ptr<kimg::Bitmap, BitmapDeleter> picture;
    uint32_t backgroundColor;
    uint32_t textColor;
    Qt::Alignment textAlignment = Qt::AlignCenter;
    QRect textRect;
    int lineSpacing = -1;
    double innerMargin = 0.0;
};
