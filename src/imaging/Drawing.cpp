// SPDX-License-Identifier: MIT
// Drawing on surfaces, the grey copy, the alpha rewrite and regions from bitmaps.
#include <QGuiApplication>
#include <QPolygon>
#include <QTextOption>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/ImagingInternal.h"
#include "platform/common/PixelBuffer.h"

using kimg::Bitmap;
using kimg::Brush;
using kimg::Color;
using kimg::Font;
using kimg::Graphics;
using kimg::HRGN;
using kimg::Point;
using kimg::RectF;
using kimg::StringFormat;
namespace d = kimg::detail;

namespace {

// Draws bitmaps, shapes and text on a surface through the QPainter it holds, and works on pixels
// directly for grey copies, alpha changes and regions. The drawing calls check their arguments
// first and then ask Ready whether the surface can draw, which records a status when it cannot.
// The painter is shared by successive calls, so settings made for one drawing are wrapped in save
// and restore. Fonts and text also need a running GUI application, such as the one Gdiplus_Init
// provides. Objects from the create calls belong to the caller and have matching delete calls.
bool HasGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A rectangle with positive width and height as x, y, width, height; false when empty.
bool ToRect(const RECT* rect, QRect& out) {
    if (rect == nullptr) {
        return false;
    }
    // Widened before subtracting, because the distance between two 32-bit edges can exceed 32
    // bits: from -2000000000 to 2000000000 it is 4000000000.
    const int64_t width = static_cast<int64_t>(rect->right) - rect->left;
    const int64_t height = static_cast<int64_t>(rect->bottom) - rect->top;
    // Reversed and empty rectangles fail here, and out keeps its old value.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
        return false;
    }
    out = QRect(rect->left, rect->top, static_cast<int>(width), static_cast<int>(height));
    return true;
}

// Surfaces that cannot draw record it and report false.
bool Ready(Graphics* graphics) {
    if (graphics == nullptr) {
        return false;
    }
    if (!graphics->IsActive()) {
        graphics->SetStatus(IMAGING_STATUS_WRONG_STATE);
        return false;
    }
    return true;
}

// Sets the smoothing hint both ways, off for equal sizes so that pixels are copied exactly, and
// restores the painter's earlier hint afterwards.
void Blit(QPainter& painter, const QRectF& dst, const QImage& image, const QRectF& src) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, dst.size() != src.size());
    painter.drawImage(dst, image, src);
    painter.restore();
}

// The weights add up to 256, so white stays 255 and the result fits a byte for inputs from 0 to
// 255. Pure red gives 77 * 255 / 256 = 76.
int Luma(int red, int green, int blue) {
    return (77 * red + 150 * green + 29 * blue) / 256;
}

}  // namespace

extern "C" {

// The surface gets the address of the bitmap's own image, not a copy, so the bitmap must stay
// alive until the surface is deleted. Palette bitmaps are refused, as painting produces colours
// and not indices.
Graphics* Gdiplus_CreateGraphicsFromBitmap(Bitmap* bitmap) {
    if (bitmap == nullptr || bitmap->Image.isNull() ||
        bitmap->Image.format() == QImage::Format_Indexed8 ||
        bitmap->Image.format() == QImage::Format_Mono) {
        return nullptr;
    }
    auto* graphics = new (std::nothrow) Graphics(&bitmap->Image);
    // A surface whose painter did not start is deleted at once, so the caller gets null instead of
    // an object that cannot draw.
    if (graphics != nullptr && !graphics->IsActive()) {
        delete graphics;
        return nullptr;
    }
    return graphics;
}

void Gdiplus_DeleteGraphics(Graphics* graphics) {
    delete graphics;
}

// Reading resets the status: a second call in a row returns IMAGING_STATUS_OK. Null reports a
// generic error.
int Gdiplus_GraphicsLastError(Graphics* graphics) {
    if (graphics == nullptr) {
        return IMAGING_STATUS_GENERIC_ERROR;
    }
    const int status = graphics->LastStatus;
    graphics->LastStatus = IMAGING_STATUS_OK;
    return status;
}

Brush* Gdiplus_CreateSolidBrush(uint32_t argb) {
    auto* brush = new (std::nothrow) Brush;
    if (brush != nullptr) {
        // fromRgba keeps the alpha byte; fromRgb would make the brush opaque.
        brush->Value = QBrush(QColor::fromRgba(argb));
    }
    return brush;
}

void Gdiplus_DeleteBrush(Brush* brush) {
    delete brush;
}

// The size test is written as a negated comparison so that NaN is refused along with zero and
// negative sizes.
Font* Gdiplus_CreateFontW(const wchar_t* family, float emSize, int style, int unit) {
    // Fonts need the font database of a running GUI application.
    if (family == nullptr || !(emSize > 0.0f) || emSize > 10000.0f || !HasGuiApplication()) {
        return nullptr;
    }
    auto* font = new (std::nothrow) Font;
    if (font == nullptr) {
        return nullptr;
    }
    font->Value = QFont(QString::fromWCharArray(family));
    if (unit == FONT_UNIT_PIXEL) {
        // Pixel sizes are whole numbers of at least 1 in Qt: 12.5 becomes 13, and 0.3 would round
        // to 0 and is raised to 1.
        font->Value.setPixelSize(std::max(1, static_cast<int>(emSize + 0.5f)));
    } else {
        // Every unit other than pixels is taken as points, where fractions are kept.
        font->Value.setPointSizeF(emSize);
    }
    font->Value.setBold((style & FONT_STYLE_BOLD) != 0);
    font->Value.setItalic((style & FONT_STYLE_ITALIC) != 0);
    font->Value.setUnderline((style & FONT_STYLE_UNDERLINE) != 0);
    font->Value.setStrikeOut((style & FONT_STYLE_STRIKEOUT) != 0);
    return font;
}

void Gdiplus_DeleteFont(Font* font) {
    delete font;
}

// The values are stored unchecked. Gdiplus_DrawText decides what they mean and treats an alignment
// it does not know as near.
StringFormat* Gdiplus_CreateStringFormat(int flags, int alignment, int lineAlignment) {
    auto* format = new (std::nothrow) StringFormat;
    if (format != nullptr) {
        format->Flags = flags;
        format->Alignment = alignment;
        format->LineAlignment = lineAlignment;
    }
    return format;
}

void Gdiplus_DeleteStringFormat(StringFormat* format) {
    delete format;
}

// Missing or empty text is not an error and leaves the status alone. A missing layout or colour
// records an invalid parameter; a missing GUI application or an inactive surface records a wrong
// state.
void Gdiplus_DrawText(Graphics* graphics, const wchar_t* text, const RectF* layout,
                      const Color* color, const StringFormat* format, const Font* font) {
    if (graphics == nullptr || text == nullptr || text[0] == L'\0') {
        return;
    }
    if (layout == nullptr || color == nullptr) {
        graphics->SetStatus(IMAGING_STATUS_INVALID_PARAMETER);
        return;
    }
    if (!HasGuiApplication()) {
        graphics->SetStatus(IMAGING_STATUS_WRONG_STATE);
        return;
    }
    if (!Ready(graphics)) {
        return;
    }
    QPainter& painter = *graphics->Painter;
    // The anti-aliasing hint stays on the surface, as for any later text.
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on, font and pen changes are undone by the restore at the end.
    painter.save();
    // Stands in for a null format, so the code below reads its options from one place.
    const StringFormat plain;
    const StringFormat& f = format ? *format : plain;
    QTextOption option;
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (f.Alignment == STRING_ALIGNMENT_CENTER) {
        horizontal = Qt::AlignHCenter;
    } else if (f.Alignment == STRING_ALIGNMENT_FAR) {
        horizontal = Qt::AlignRight;
    }
    Qt::Alignment vertical = Qt::AlignTop;
    if (f.LineAlignment == STRING_ALIGNMENT_CENTER) {
        vertical = Qt::AlignVCenter;
    } else if (f.LineAlignment == STRING_ALIGNMENT_FAR) {
        vertical = Qt::AlignBottom;
    }
    // Only left and right trade places; centred text has no side to swap.
    const bool rightToLeft = (f.Flags & STRING_FORMAT_DIRECTION_RIGHT_TO_LEFT) != 0;
    if (rightToLeft) {
        // Near is the right-hand side in right-to-left reading.
        if (horizontal == Qt::AlignLeft) {
            horizontal = Qt::AlignRight;
        } else if (horizontal == Qt::AlignRight) {
            horizontal = Qt::AlignLeft;
        }
        option.setTextDirection(Qt::RightToLeft);
    }
    option.setAlignment(horizontal | vertical);
    // With wrapping on, a word too long for the line may be broken inside.
    option.setWrapMode((f.Flags & STRING_FORMAT_NO_WRAP)
                           ? QTextOption::NoWrap
                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (font != nullptr) {
        painter.setFont(font->Value);
    }
    // The pen gives text its colour, and the alpha of the given value is kept.
    painter.setPen(QColor::fromRgba(color->Argb));
    painter.drawText(QRectF(layout->X, layout->Y, layout->Width, layout->Height),
                     QString::fromWCharArray(text), option);
    painter.restore();
}

// The checks both bitmap-drawing calls start with: a drawable surface, a bitmap, and rectangles
// that convert (the source defaults to the whole bitmap).
static bool PrepareBitmapDraw(Graphics* graphics, const RECT* dest, const Bitmap* bitmap,
                              const RECT* src, QRect& destRect, QRect& srcRect) {
    if (graphics == nullptr || bitmap == nullptr || bitmap->Image.isNull()) {
        return false;
    }
    // Set before src is looked at: ToRect overwrites it only when a src is given and valid.
    srcRect = bitmap->Image.rect();
    if (!ToRect(dest, destRect) || (src != nullptr && !ToRect(src, srcRect))) {
        return false;
    }
    // Asked last, so an inactive surface is recorded only when the rectangles are usable; a bad
    // rectangle draws nothing and leaves no status.
    return Ready(graphics);
}

// PrepareBitmapDraw guarantees widths and heights of at least 1, so the divisions below are never
// by zero. The modes differ only in which part of the source goes to which part of the
// destination.
void Gdiplus_DrawBitmap(Graphics* graphics, const RECT* dest, Bitmap* bitmap, const RECT* src,
                        int mode) {
    QRect destRect;
    QRect srcRect;
    if (!PrepareBitmapDraw(graphics, dest, bitmap, src, destRect, srcRect)) {
        return;
    }
    QPainter& painter = *graphics->Painter;
    const QImage& image = bitmap->Image;
    const int dx = destRect.x();
    const int dy = destRect.y();
    const int dw = destRect.width();
    const int dh = destRect.height();
    const int sx = srcRect.x();
    const int sy = srcRect.y();
    const int sw = srcRect.width();
    const int sh = srcRect.height();
    switch (mode) {
        case DISPOSE_CROP: {
            // The smaller ratio fills the destination and cuts what is left over. For a 400 x 200
            // source and a 100 x 100 destination, s = min(4, 2) = 2, so a 200 x 200 part is taken,
            // starting 100 pixels in from the source's left.
            const double s = std::min(static_cast<double>(sw) / dw, static_cast<double>(sh) / dh);
            const int cw = static_cast<int>(dw * s);
            const int ch = static_cast<int>(dh * s);
            Blit(painter, QRectF(destRect), image,
                 QRectF(sx + (sw - cw) / 2, sy + (sh - ch) / 2, cw, ch));
            break;
        }
        case DISPOSE_FIT: {
            // The larger ratio keeps the whole source visible. With the same 400 x 200 and 100 x
            // 100, s = 4, so the picture is drawn 100 x 50 with 25 free rows above and below.
            const double s = std::max(static_cast<double>(sw) / dw, static_cast<double>(sh) / dh);
            const int w = static_cast<int>(sw / s);
            const int h = static_cast<int>(sh / s);
            Blit(painter, QRectF(dx + (dw - w) / 2, dy + (dh - h) / 2, w, h), image,
                 QRectF(srcRect));
            break;
        }
        case DISPOSE_TILE: {
            // Every tile starts at the source rectangle's corner, so the texture is that part.
            const QImage tile = image.copy(srcRect);
            d::TileImage(painter, destRect, tile);
            break;
        }
        case DISPOSE_CENTER: {
            // Nothing is scaled: on each axis the longer side is trimmed evenly. A 400 x 200
            // source in a 100 x 300 destination shows its columns from 150 on, 100 wide, with 50
            // free rows above.
            const int w = std::min(sw, dw);
            const int h = std::min(sh, dh);
            Blit(painter, QRectF(dx + (dw - w) / 2, dy + (dh - h) / 2, w, h), image,
                 QRectF(sx + (sw - w) / 2, sy + (sh - h) / 2, w, h));
            break;
        }
        // An unknown mode stretches the source over the whole destination, without keeping its
        // proportions.
        default:
            Blit(painter, QRectF(destRect), image, QRectF(srcRect));
            break;
    }
}

void Gdiplus_DrawAlphaBitmap(Graphics* graphics, const RECT* dest, Bitmap* bitmap, const RECT* src,
                             int stretch, int alpha) {
    QRect destRect;
    QRect srcRect;
    if (!PrepareBitmapDraw(graphics, dest, bitmap, src, destRect, srcRect)) {
        return;
    }
    QPainter& painter = *graphics->Painter;
    painter.save();
    // Scales alpha by n / 256, so that 255 stays just short of fully opaque.
    painter.setOpacity((alpha & 0xFF) / 256.0);
    if (stretch) {
        Blit(painter, QRectF(destRect), bitmap->Image, QRectF(srcRect));
    } else {
        // Without stretching, the picture is centred in the destination but cut from the source's
        // top left corner, unlike DISPOSE_CENTER, which cuts from the middle. A source 60 wide in
        // a destination of 100 starts 20 in.
        const int w = std::min(destRect.width(), srcRect.width());
        const int h = std::min(destRect.height(), srcRect.height());
        Blit(painter,
             QRectF(destRect.x() + (destRect.width() - w) / 2,
                    destRect.y() + (destRect.height() - h) / 2, w, h),
             bitmap->Image, QRectF(srcRect.x(), srcRect.y(), w, h));
    }
    painter.restore();
}

void Gdiplus_FillRect(Graphics* graphics, const RECT* rect, const Brush* brush) {
    if (graphics == nullptr || brush == nullptr) {
        return;
    }
    QRect area;
    // An empty or missing rectangle means there is nothing to fill and records no status.
    if (!ToRect(rect, area) || !Ready(graphics)) {
        return;
    }
    graphics->Painter->fillRect(area, brush->Value);
}

// Fewer than three points enclose no area and count as an invalid parameter. The last point is
// joined to the first by Qt.
void Gdiplus_FillPolygon(Graphics* graphics, const Point* points, int count, const Brush* brush) {
    if (graphics == nullptr || brush == nullptr) {
        return;
    }
    if (points == nullptr || count < 3) {
        graphics->SetStatus(IMAGING_STATUS_INVALID_PARAMETER);
        return;
    }
    if (!Ready(graphics)) {
        return;
    }
    QPolygon polygon(count);
    for (int i = 0; i < count; ++i) {
        polygon.setPoint(i, points[i].X, points[i].Y);
    }
    QPainter& painter = *graphics->Painter;
    painter.save();
    // Without this, the painter's current pen would add an outline around the filled area.
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush->Value);
    // Odd-even filling leaves areas open that the outline encloses twice, such as the middle of a
    // five-pointed star drawn in one stroke.
    painter.drawPolygon(polygon, Qt::OddEvenFill);
    painter.restore();
}

void Gdiplus_DrawRect(Graphics* graphics, const RECT* rect, uint32_t argb, float width) {
    if (graphics == nullptr || rect == nullptr) {
        return;
    }
    if (!Ready(graphics)) {
        return;
    }
    // A stroked outline is larger than its geometry by the pen's width, so that width comes off
    // first: edges at 10 and 20 with a pen of 1 give a length of 9.
    const float w = static_cast<float>(rect->right - rect->left) - width;
    const float h = static_cast<float>(rect->bottom - rect->top) - width;
    // A pen as wide as the rectangle still passes with a length of 0; a wider one draws nothing.
    // The negated form also stops a NaN width.
    if (!(w >= 0.0f) || !(h >= 0.0f)) {
        return;
    }
    QPainter& painter = *graphics->Painter;
    painter.save();
    QPen pen(QColor::fromRgba(argb));
    pen.setWidthF(width);
    // Qt's default join cuts corners off; a miter join keeps them square.
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect->left, rect->top, w, h));
    painter.restore();
}

// Compares the low 16 bits with two exact ids, so other ids that share only part of those bits
// give 0. The result fits the flags of Gdiplus_CreateStringFormat.
int Gdiplus_GetStringFormat(int languageId) {
    const int language = languageId & 0xFFFF;
    return (language == 0x0401 || language == 0x040D) ? STRING_FORMAT_DIRECTION_RIGHT_TO_LEFT : 0;
}

// Returns a new bitmap in the source's own format. The common layouts are handled byte by byte or
// through their palette, and the rest take a detour over 32-bit ARGB. Alpha is kept where there is
// one.
Bitmap* Gdiplus_Gray(Bitmap* bitmap) {
    if (bitmap == nullptr || bitmap->Image.isNull()) {
        return nullptr;
    }
    const QImage& source = bitmap->Image;
    const int width = source.width();
    const int height = source.height();
    Bitmap* result = Gdiplus_CreateBitmap(width, height, bitmap->PixelFormat);
    if (result == nullptr) {
        return nullptr;
    }
    QImage& target = result->Image;
    switch (source.format()) {
        case QImage::Format_BGR888:
            for (int y = 0; y < height; ++y) {
                const uchar* in = source.constScanLine(y);
                uchar* out = target.scanLine(y);
                for (int x = 0; x < width; ++x, in += 3, out += 3) {
                    // BGR888 stores blue, green, red, so red is at offset 2.
                    const auto luma = static_cast<uchar>(Luma(in[2], in[1], in[0]));
                    out[0] = out[1] = out[2] = luma;
                }
            }
            break;
        case QImage::Format_ARGB32:
            for (int y = 0; y < height; ++y) {
                const uchar* in = source.constScanLine(y);
                uchar* out = target.scanLine(y);
                for (int x = 0; x < width; ++x, in += 4, out += 4) {
                    // Reads each 32-bit pixel as the bytes blue, green, red, alpha, which is its
                    // order on little-endian machines.
                    const auto luma = static_cast<uchar>(Luma(in[2], in[1], in[0]));
                    out[0] = out[1] = out[2] = luma;
                    out[3] = in[3];
                }
            }
            break;
        case QImage::Format_Indexed8:
        case QImage::Format_Mono: {
            // Same indices over a grey version of the source's own palette.
            for (int y = 0; y < height; ++y) {
                // The strides can differ when the source wraps a caller's memory. With 9 one-bit
                // pixels the source row may be 2 bytes and the target's 4; taking the smaller
                // avoids reading past the source.
                std::memcpy(
                    target.scanLine(y), source.constScanLine(y),
                    static_cast<size_t>(std::min(source.bytesPerLine(), target.bytesPerLine())));
            }
            // The new bitmap came with a default palette, which would give the copied indices the
            // wrong shades, so it is replaced by the source's entries turned grey.
            QList<QRgb> palette = source.colorTable();
            for (QRgb& entry : palette) {
                const int luma = Luma(qRed(entry), qGreen(entry), qBlue(entry));
                entry = qRgba(luma, luma, luma, qAlpha(entry));
            }
            target.setColorTable(palette);
            break;
        }
        default: {
            // Other layouts go through 32-bit ARGB and back.
            QImage argb = source.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    const int luma = Luma(qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
                    row[x] = qRgba(luma, luma, luma, qAlpha(row[x]));
                }
            }
            // Replaces the blank image whole. A failed conversion leaves it null, which the check
            // after the switch catches.
            target = argb.convertToFormat(source.format());
            break;
        }
    }
    if (target.isNull()) {
        Gdiplus_DeleteBitmap(result);
        return nullptr;
    }
    return result;
}

// Sets the alpha of pixels whose current alpha lies from minAlpha to maxAlpha, both included, and
// keeps their colour. Without a rectangle the whole bitmap is covered; the right and bottom edges
// are not part of the area. If minAlpha is above maxAlpha, nothing changes.
void Gdiplus_SetBitmapAlpha(Bitmap* bitmap, const RECT* rect, int alpha, int minAlpha,
                            int maxAlpha) {
    if (bitmap == nullptr || bitmap->Image.isNull()) {
        return;
    }
    QImage& image = bitmap->Image;
    RECT area = {0, 0, image.width(), image.height()};
    if (rect != nullptr) {
        area = *rect;
        const RECT whole = {0, 0, image.width(), image.height()};
        if (!BoundRect(&area, &whole)) {
            bitmap->SetStatus(IMAGING_STATUS_INVALID_PARAMETER);
            return;
        }
    }
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    if (image.format() != QImage::Format_ARGB32 && !premultiplied) {
        // No alpha channel to rewrite: every pixel reads back opaque whatever is written.
        return;
    }
    const auto newAlpha = static_cast<uchar>(alpha & 0xFF);
    for (int y = area.top; y < area.bottom; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = area.left; x < area.right; ++x) {
            // Premultiplied colour depends on alpha and must be scaled again: red 128 at alpha 128
            // is really 255, and at a new alpha of 64 it is stored as 64.
            QRgb pixel = premultiplied ? qUnpremultiply(row[x]) : row[x];
            const int current = qAlpha(pixel);
            if (current >= minAlpha && current <= maxAlpha) {
                pixel = qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), newAlpha);
                // Written only for matching pixels, so the others do not lose precision in the
                // round trip.
                row[x] = premultiplied ? qPremultiply(pixel) : pixel;
            }
        }
    }
}

// Collects the pixels whose alpha is at least the threshold into a region the caller frees with
// Gdiplus_DeleteRgn. A bitmap without alpha converts to opaque pixels, so its region is the full
// rectangle.
HRGN Gdiplus_CreateRgnFromBitmap(Bitmap* bitmap, int threshold) {
    if (bitmap == nullptr || bitmap->Image.isNull()) {
        return nullptr;
    }
    const QImage argb = bitmap->Image.format() == QImage::Format_ARGB32
                            ? bitmap->Image
                            : bitmap->Image.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull()) {
        bitmap->SetStatus(IMAGING_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    auto* region = new (std::nothrow) kimg::Region;
    if (region == nullptr) {
        return nullptr;
    }
    // Only the low byte is used. A limit of 0 accepts every pixel, fully transparent ones too.
    const int limit = threshold & 0xFF;
    // Runs of one row form a band; a row with the same runs as the band above extends it, so
    // the rectangles come out y-x banded and merged, ready for the region in one step.
    std::vector<QRect> rects;
    // Example: rows 0 and 1 hold the run [2, 5) and row 2 holds [0, 5). The first two share a band
    // and give a rectangle at (2, 0) of 3 x 2; row 2 closes it and gives one at (0, 2) of 5 x 1.
    std::vector<std::pair<int, int>> band;  // runs of the open band, as [x1, x2)
    std::vector<std::pair<int, int>> row;
    int bandTop = 0;
    int bandBottom = 0;
    const auto closeBand = [&]() {
        for (const auto& [x1, x2] : band) {
            rects.emplace_back(x1, bandTop, x2 - x1, bandBottom - bandTop);
        }
        band.clear();
    };
    const int width = argb.width();
    for (int y = 0; y < argb.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        row.clear();
        int x = 0;
        while (x < width) {
            while (x < width && qAlpha(pixels[x]) < limit) {
                ++x;
            }
            // The row ended in transparent pixels, so no further run starts; going on would record
            // an empty one.
            if (x == width) {
                break;
            }
            const int start = x;
            while (x < width && qAlpha(pixels[x]) >= limit) {
                ++x;
            }
            row.emplace_back(start, x);
        }
        if (!band.empty() && row == band && bandBottom == y) {
            bandBottom = y + 1;
            continue;
        }
        closeBand();
        // The swap makes this row the open band and reuses the old storage for the next row. A
        // fully transparent row leaves an empty band, which adds no rectangle when closed.
        band.swap(row);
        bandTop = y;
        bandBottom = y + 1;
    }
    // A band is otherwise closed only by a differing row below it, so the last one would be lost
    // without this call.
    closeBand();
    region->Value.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

void Gdiplus_DeleteRgn(HRGN region) {
    delete region;
}

// Returns the number of rectangles in the region, 0 when it is empty and -1 for a null region. The
// box is optional.
int Gdiplus_GetRgnBox(HRGN region, RECT* box) {
    if (region == nullptr) {
        return -1;
    }
    if (box != nullptr) {
        // QRect's right() and bottom() name the last pixel inside, while RECT edges lie one past
        // it, so they are computed as left plus width and top plus height. Columns 2 to 4 give 2
        // and 5.
        const QRect bounds = region->Value.boundingRect();
        *box = bounds.isEmpty() ? RECT{0, 0, 0, 0}
                                : RECT{bounds.left(), bounds.top(), bounds.left() + bounds.width(),
                                       bounds.top() + bounds.height()};
    }
    return static_cast<int>(region->Value.rectCount());
}

// A null region contains no point, so the answer is 0.
int Gdiplus_PtInRgn(HRGN region, int x, int y) {
    return region != nullptr && region->Value.contains(QPoint(x, y)) ? 1 : 0;
}

}  // extern "C"
