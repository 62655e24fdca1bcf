// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QFont>
#include <QImage>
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
    // A line's text laid out for a font, width and alignment; kept from paint to paint, since
    // most reports change only some of the lines.
    struct LaidOutLine {
        QString Text;
        std::unique_ptr<QTextLayout> Layout;
        float Height = 0.0f;
        float Advance = 0.0f;  // the width the text takes, 0 for an empty line
        QRectF Ink;            // where its glyphs may paint, from the layout's origin
    };
    struct LineLayouts {
        QFont Font;
        float Width = -1.0f;
        Qt::Alignment Alignment;
        std::vector<LaidOutLine> Lines;
        // Lines laid out before and replaced since, newest last: a report often brings a line
        // back that was shown a moment ago.
        std::vector<LaidOutLine> Recent;
    };
    static constexpr size_t kRecentLines = 48;

    // The line rectangles, and the layouts they were placed from (null without lines; valid
    // until the next call).
    const LineLayouts* PlaceLines(std::vector<QRectF>& boxes) const;
    // The lines laid out in the largest font (the control's own or smaller) in which the widest
    // fits the width; the fitting is decided from the same layouts that are drawn.
    const LineLayouts& FitLines(const std::vector<QString>& lines, float width,
                                Qt::Alignment alignment) const;
    // The lines laid out in one font; unchanged lines keep their layouts.
    const LineLayouts& LayOut(const std::vector<QString>& lines, const QFont& layoutFont,
                              float width, Qt::Alignment alignment) const;
    // The background (colour and picture) at the current size, made again only when it changed.
    const QImage& Background() const;
    // The text in the frame: all of it over a fresh copy of the background, or, when only some
    // lines changed, just the rows their glyphs reach, old and new.
    void PaintText() const;

    std::unique_ptr<kimg::Bitmap, BitmapDeleter> picture;
    int pictureGeneration = 0;  // changes with every new picture
    uint32_t backgroundColor;
    uint32_t textColor;
    Qt::Alignment textAlignment = Qt::AlignCenter;
    QRect textRect;
    int lineSpacing = -1;
    double innerMargin = 0.0;

    // [0] in the control's own font, [1] in a smaller one a too-wide line needed: a text that
    // keeps needing the smaller font finds its unchanged lines in both.
    mutable LineLayouts layoutCache[2];
    mutable QFont marginFont;  // the font the average character width was measured for
    mutable int averageCharWidth = 0;
    mutable QImage background;
    mutable uint32_t backgroundFor = 0;
    mutable int backgroundPicture = -1;
    mutable int backgroundGeneration = 0;  // changes whenever the background is made again
    mutable QImage frame;                  // what the last paint showed, reused by the next
    // What the frame shows: the lines as drawn, on which background, in which font and colour
    // (drawnBackground -1: nothing known, the next paint draws everything).
    struct DrawnLine {
        QString Text;
        QRectF Box;
        QRectF Ink;  // in the frame
    };
    mutable std::vector<DrawnLine> drawn;
    mutable int drawnBackground = -1;
    mutable QFont drawnFont;
    mutable uint32_t drawnColor = 0;
};
