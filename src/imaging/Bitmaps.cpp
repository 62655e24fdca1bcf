// SPDX-License-Identifier: MIT
// Bitmap creation, copies, pixel read-out and the status helpers.
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "imaging/ImagingInternal.h"
#include "platform/common/PixelBuffer.h"

using kimg::Bitmap;
namespace d = kimg::detail;

namespace kimg {
// Creates, copies, converts and reads out the bitmaps that the C interface hands out as pointers.
// New images pass through Adopt, which pairs a QImage with its pixel format code and turns a null
// image into a null pointer, so a failure further up needs no test of its own. Blank bitmaps take
// their format and size checks from BlankImage first; decoded pictures come in through
// AdoptDecoded. The caller owns the result and releases it with Gdiplus_DeleteBitmap. Gdiplus_Init
// and Gdiplus_DeInit must be paired, because they share one counter that decides how long the Qt
// application for text lives.
struct StartupRecord {
    uintptr_t Token = 0;
    int Version = 1;
};
}  // namespace kimg

namespace kimg::detail {

// A code without a Qt counterpart gives Format_Invalid, which the callers treat as a refusal. The
// 24-bit code maps to BGR888, not RGB888, because Gdiplus_Gray reads blue as the first byte in
// memory.
QImage::Format ToQtFormat(int pixelFormat) {
    switch (pixelFormat) {
        case PIXEL_FORMAT_32BPP_ARGB:
            return QImage::Format_ARGB32;
        case PIXEL_FORMAT_32BPP_PARGB:
            return QImage::Format_ARGB32_Premultiplied;
        case PIXEL_FORMAT_32BPP_RGB:
            return QImage::Format_RGB32;
        case PIXEL_FORMAT_24BPP_RGB:
            return QImage::Format_BGR888;
        case PIXEL_FORMAT_16BPP_RGB565:
            return QImage::Format_RGB16;
        case PIXEL_FORMAT_16BPP_RGB555:
            return QImage::Format_RGB555;
        case PIXEL_FORMAT_8BPP_INDEXED:
            return QImage::Format_Indexed8;
        case PIXEL_FORMAT_1BPP_INDEXED:
            return QImage::Format_Mono;
        default:
            return QImage::Format_Invalid;
    }
}

// The depth is part of the format code itself, in bits 8 to 15: a code with 0x20 there gives 32.
int BitsPerPixel(int pixelFormat) {
    return (pixelFormat >> 8) & 0xFF;
}

namespace {

// Does nothing for formats without a palette. Index i becomes grey level i, and in one-bit images
// 0 is black and 1 white, so a zero-filled image shows as black.
void SetDefaultPalette(QImage& image) {
    if (image.format() == QImage::Format_Indexed8) {
        QList<QRgb> grey(256);
        for (int i = 0; i < 256; ++i) {
            grey[i] = qRgb(i, i, i);
        }
        image.setColorTable(grey);
    } else if (image.format() == QImage::Format_Mono) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
}

bool SizeAllowed(int width, int height, int pixelFormat) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    // Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // gives 4 words, so 16 bytes.
    const qsizetype row = (static_cast<qsizetype>(width) * BitsPerPixel(pixelFormat) + 31) / 32 * 4;
    // Dividing the limit by the height avoids the product row * height, which could overflow; the
    // height is at least 1 here.
    return row > 0 && row <= kMaxBitmapBytes / height;
}

}  // namespace

// The pixelFormat must be the code that ToQtFormat maps to the image's format, since later calls
// branch on either of the two. When the allocation fails, the image is released with the parameter
// and the result is null.
Bitmap* Adopt(QImage image, int pixelFormat) {
    if (image.isNull()) {
        return nullptr;
    }
    auto* bitmap = new (std::nothrow) Bitmap;
    if (bitmap == nullptr) {
        return nullptr;
    }
    bitmap->Image = std::move(image);
    bitmap->PixelFormat = pixelFormat;
    return bitmap;
}

QImage BlankImage(int width, int height, int pixelFormat) {
    const QImage::Format format = ToQtFormat(pixelFormat);
    if (format == QImage::Format_Invalid || !SizeAllowed(width, height, pixelFormat)) {
        return {};
    }
    QImage image(width, height, format);
    if (image.isNull()) {
        return {};
    }
    // A new QImage holds undefined pixels until it is filled.
    image.fill(0);
    SetDefaultPalette(image);
    return image;
}

// Reduces whatever layout a decoder produced to one of four: 8-bit and 1-bit palette images stay
// indexed, pictures with alpha become 32-bit ARGB and the others 24-bit. A conversion that fails
// gives a null image, which Adopt turns into null.
Bitmap* AdoptDecoded(QImage image) {
    if (image.isNull()) {
        return nullptr;
    }
    // Measured at 32 bits per pixel whatever the decoded format, so the limit also covers the
    // widest layout the picture may be converted to below.
    if (!SizeAllowed(image.width(), image.height(), PIXEL_FORMAT_32BPP_ARGB)) {
        return nullptr;
    }
    switch (image.format()) {
        case QImage::Format_Indexed8:
            return Adopt(std::move(image), PIXEL_FORMAT_8BPP_INDEXED);
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            return Adopt(image.convertToFormat(QImage::Format_Mono), PIXEL_FORMAT_1BPP_INDEXED);
        default:
            break;
    }
    // Reached only by images that are not indexed, so a palette with transparent entries does not
    // turn an indexed picture into ARGB.
    if (image.hasAlphaChannel()) {
        return Adopt(image.convertToFormat(QImage::Format_ARGB32), PIXEL_FORMAT_32BPP_ARGB);
    }
    return Adopt(image.convertToFormat(QImage::Format_BGR888), PIXEL_FORMAT_24BPP_RGB);
}

void DrawImage(QImage& target, const QRectF& dstRect, const QImage& source, const QRectF& srcRect,
               bool replace) {
    QPainter painter;
    if (!painter.begin(&target)) {
        return;
    }
    // Source mode overwrites the target's pixels, alpha included; the default mode would blend the
    // image over what is there.
    if (replace) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    }
    // Smoothing matters only when scaling, so a copy at equal size keeps its exact pixels.
    if (dstRect.size() != srcRect.size()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter.drawImage(dstRect, source, srcRect);
}

void TileImage(QPainter& painter, const QRect& dstRect, const QImage& tile) {
    if (tile.isNull() || dstRect.isEmpty()) {
        return;
    }
    QBrush brush(tile);
    // A texture brush starts at the painter's origin. Without the shift, a rectangle at x = 10
    // with a tile 8 wide would begin at the tile's column 2 instead of column 0.
    brush.setTransform(QTransform::fromTranslate(dstRect.x(), dstRect.y()));
    painter.fillRect(dstRect, brush);
}

void TileImage(QImage& target, const QRect& dstRect, const QImage& tile, bool replace) {
    QPainter painter;
    if (!painter.begin(&target)) {
        return;
    }
    if (replace) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    }
    TileImage(painter, dstRect, tile);
}

QString FromWide(const wchar_t* text) {
    return text ? QString::fromWCharArray(text) : QString();
}

namespace {

// Fonts and text layout need a Qt GUI application. A caller that has none of its own (a plain C
// program) gets one from the first Gdiplus_Init, on the offscreen platform: it draws only into
// bitmaps, so it needs no display, whatever platform the environment asks for. It lives until
// the last record is released.
struct TextSupport {
    std::mutex Lock;
    int Records = 0;
    std::unique_ptr<QGuiApplication> Application;
    // QGuiApplication takes the count by reference and keeps using it and Argv, so both live
    // beside the application rather than on the stack of the call that creates it.
    int Argc = 3;
    char Program[16] = "kestro_imaging";
    char PlatformOption[16] = "-platform";
    char Platform[16] = "offscreen";
    char* Argv[4] = {Program, PlatformOption, Platform, nullptr};
};

TextSupport& Support() {
    static TextSupport support;
    return support;
}

}  // namespace

// Counts each caller, even when an application already exists, so that every release has its
// match. The lock covers the count and the construction together, which keeps two first callers
// from both building an application.
void AcquireTextSupport() {
    TextSupport& support = Support();
    std::lock_guard<std::mutex> lock(support.Lock);
    ++support.Records;
    if (QCoreApplication::instance() == nullptr) {
        // This Qt lets QT_QPA_PLATFORM win over -platform: it is set for the construction only,
        // so the caller's environment (and its children's) stays as it was.
        const bool hadPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
        // An unset variable and an empty one both read as empty here, hence the separate
        // hadPlatform flag.
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", support.Platform);
        support.Argc = 3;
        support.Application = std::make_unique<QGuiApplication>(support.Argc, support.Argv);
        if (hadPlatform) {
            qputenv("QT_QPA_PLATFORM", platform);
        } else {
            qunsetenv("QT_QPA_PLATFORM");
        }
    }
}

void ReleaseTextSupport() {
    TextSupport& support = Support();
    std::lock_guard<std::mutex> lock(support.Lock);
    // A surplus release is ignored instead of taking the count below zero. When the host supplied
    // the application, the pointer is empty and the reset leaves the host's object alone.
    if (support.Records > 0 && --support.Records == 0) {
        support.Application.reset();
    }
}

}  // namespace kimg::detail

extern "C" {

// The record is allocated before the count goes up, so a failed allocation leaves nothing to
// release.
kimg::StartupRecord* Gdiplus_Init(void) {
    auto* record = new (std::nothrow) kimg::StartupRecord;
    if (record == nullptr) {
        return nullptr;
    }
    record->Token = 1;
    d::AcquireTextSupport();
    return record;
}

void Gdiplus_DeInit(kimg::StartupRecord* handle) {
    // A null handle stands for an Init that failed and was not counted, so it must not lower the
    // count.
    if (handle != nullptr) {
        d::ReleaseTextSupport();
    }
    delete handle;
}

Bitmap* Gdiplus_CreateBitmap(int width, int height, int pixelFormat) {
    return d::Adopt(d::BlankImage(width, height, pixelFormat), pixelFormat);
}

Bitmap* Gdiplus_CreateColorBmp(int width, int height, uint32_t argb) {
    QImage image = d::BlankImage(width, height, PIXEL_FORMAT_32BPP_ARGB);
    if (image.isNull()) {
        return nullptr;
    }
    // The value is stored as it is, since the format is not premultiplied: 0x80FF0000 is pure red
    // at about half opacity.
    image.fill(argb);
    return d::Adopt(std::move(image), PIXEL_FORMAT_32BPP_ARGB);
}

// Only the image and its format code are carried over, not a status pending on the source. For a
// bitmap made over the caller's memory, the copy has memory of its own.
Bitmap* Gdiplus_CopyBitmap(Bitmap* bitmap) {
    if (bitmap == nullptr || bitmap->Image.isNull()) {
        return nullptr;
    }
    // A deep copy keeps every pixel, indexed bitmaps and their palettes included.
    return d::Adopt(bitmap->Image.copy(), bitmap->PixelFormat);
}

// Returns a new bitmap and leaves the source as it is. An equal format needs no conversion;
// otherwise BlankImage also serves as the check that the wanted format and size are allowed.
Bitmap* Gdiplus_ModifyBitmapFormat(Bitmap* bitmap, int pixelFormat) {
    if (bitmap == nullptr || bitmap->Image.isNull()) {
        return nullptr;
    }
    if (pixelFormat == bitmap->PixelFormat) {
        return Gdiplus_CopyBitmap(bitmap);
    }
    const QImage& source = bitmap->Image;
    QImage result = d::BlankImage(source.width(), source.height(), pixelFormat);
    if (result.isNull()) {
        return nullptr;
    }
    // The converted image replaces the blank one whole, so its palette is the one the conversion
    // yields, not the default grey or black and white.
    if (result.format() == QImage::Format_Indexed8 || result.format() == QImage::Format_Mono) {
        // Painting cannot target palettes; quantise instead.
        result = source.convertToFormat(result.format());
    } else {
        // Drawn over the zeroed bitmap: alpha is blended onto black when the target has none.
        d::DrawImage(result, QRectF(result.rect()), source, QRectF(source.rect()), false);
    }
    return d::Adopt(std::move(result), pixelFormat);
}

// Flattens the bitmap onto an opaque background, then copies it row by row into a new buffer,
// which the caller frees with Gdiplus_DeleteHBitmap. A 24-bit bitmap gives a 24-bit buffer and the
// other formats give 32 bits. Only failures after the argument check leave a status on the bitmap.
PixelBuffer* Gdiplus_GetHBitmap(Bitmap* bitmap, uint32_t argbBackground, int topDown) {
    if (bitmap == nullptr || bitmap->Image.isNull()) {
        return nullptr;
    }
    const QImage& source = bitmap->Image;
    const int width = source.width();
    const int height = source.height();
    const bool wide = bitmap->PixelFormat != PIXEL_FORMAT_24BPP_RGB;
    PixelBuffer* buffer =
        CreateHBitmap(nullptr, width, topDown ? -height : height, wide ? 32 : 24, nullptr, 0);
    if (buffer == nullptr) {
        bitmap->SetStatus(IMAGING_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    QImage canvas(width, height, wide ? QImage::Format_RGB32 : QImage::Format_BGR888);
    if (canvas.isNull()) {
        DeleteHBitmap(buffer);
        bitmap->SetStatus(IMAGING_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    canvas.fill(QColor::fromRgb(argbBackground | 0xFF000000u));
    {
        // The enclosing block ends the painter before the canvas rows are read.
        QPainter painter(&canvas);
        painter.drawImage(0, 0, source);
    }
    // Counts pixels only, without row padding, because the canvas and the buffer need not share a
    // stride: 5 pixels at 24 bits copy 15 bytes.
    const size_t rowBytes = static_cast<size_t>(width) * (wide ? 4 : 3);
    for (int y = 0; y < height; ++y) {
        std::memcpy(buffer->Row(y), canvas.constScanLine(y), rowBytes);
    }
    return buffer;
}

// Writes the region so that its top left pixel lands at dest, converting the format if needed. The
// caller must provide room for each row as rounded up to 4 bytes, since dest's size is not known
// here. A negative destStride works when dest points at the row highest in memory.
int Gdiplus_GetBitmapBuffer(Bitmap* bitmap, const RECT* rect, int pixelFormat, void* dest,
                            int destStride) {
    if (bitmap == nullptr || rect == nullptr || dest == nullptr || bitmap->Image.isNull()) {
        return 0;
    }
    RECT region = *rect;
    const RECT whole = {0, 0, bitmap->Image.width(), bitmap->Image.height()};
    const QImage::Format format = d::ToQtFormat(pixelFormat);
    if (!BoundRect(&region, &whole) || format == QImage::Format_Invalid) {
        bitmap->SetStatus(IMAGING_STATUS_INVALID_PARAMETER);
        return 0;
    }
    const int width = region.right - region.left;
    const int height = region.bottom - region.top;
    // Cutting the region out first moves its left edge to a byte boundary, which one-bit rows
    // need, and limits the conversion to the wanted pixels.
    QImage locked = bitmap->Image.copy(region.left, region.top, width, height);
    if (locked.format() != format) {
        locked = locked.convertToFormat(format);
    }
    if (locked.isNull()) {
        bitmap->SetStatus(IMAGING_STATUS_OUT_OF_MEMORY);
        return 0;
    }
    const qsizetype rowBytes =
        (static_cast<qsizetype>(width) * d::BitsPerPixel(pixelFormat) + 31) / 32 * 4;
    // The padding is copied too: 5 pixels at 24 bits write 16 bytes, not 15.
    const size_t copyBytes = static_cast<size_t>(std::min(rowBytes, locked.bytesPerLine()));
    auto* out = static_cast<uint8_t*>(dest);
    for (int y = 0; y < height; ++y) {
        std::memcpy(out + static_cast<ptrdiff_t>(y) * destStride, locked.constScanLine(y),
                    copyBytes);
    }
    return 1;
}

// Wraps the caller's pixels without copying them, so that memory must outlive the bitmap. The
// pointer is passed on as non-const on purpose: over const data Qt would make a private copy at
// the first write.
Bitmap* Gdiplus_LoadBitmapFromImageBits(void* firstRow, int width, int height, int stride,
                                        int pixelFormat) {
    if (firstRow == nullptr || width <= 0 || height <= 0 || stride <= 0) {
        return nullptr;
    }
    const QImage::Format format = d::ToQtFormat(pixelFormat);
    // The smallest row that holds the pixels, in whole bytes: 9 pixels at 1 bit give (9 + 7) / 8 =
    // 2. The caller's rows need no 4-byte rounding.
    const qsizetype minimum =
        (static_cast<qsizetype>(width) * d::BitsPerPixel(pixelFormat) + 7) / 8;
    if (format == QImage::Format_Invalid || stride < minimum) {
        return nullptr;
    }
    // The image reads and writes the caller's memory; nothing here may take a shallow copy
    // that a later write would detach.
    QImage image(static_cast<uchar*>(firstRow), width, height, stride, format);
    if (image.isNull()) {
        return nullptr;
    }
    // Same defaults as SetDefaultPalette; the caller's memory carries indices only.
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> grey(256);
        for (int i = 0; i < 256; ++i) {
            grey[i] = qRgb(i, i, i);
        }
        image.setColorTable(grey);
    } else if (format == QImage::Format_Mono) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    return d::Adopt(std::move(image), pixelFormat);
}

int Gdiplus_BitmapOK(Bitmap* bitmap) {
    if (bitmap == nullptr) {
        return 0;
    }
    return bitmap->TakeStatus() == IMAGING_STATUS_OK ? 1 : 0;
}

int Gdiplus_BitmapLastError(Bitmap* bitmap) {
    if (bitmap == nullptr) {
        return IMAGING_STATUS_GENERIC_ERROR;
    }
    return bitmap->TakeStatus();
}

void Gdiplus_DeleteBitmap(Bitmap* bitmap) {
    delete bitmap;
}

int Gdiplus_GetBitmapWidth(Bitmap* bitmap) {
    return bitmap ? bitmap->Image.width() : 0;
}
int Gdiplus_GetBitmapHeight(Bitmap* bitmap) {
    return bitmap ? bitmap->Image.height() : 0;
}
int Gdiplus_GetBitmapPixelFormat(Bitmap* bitmap) {
    return bitmap ? bitmap->PixelFormat : 0;
}

void Gdiplus_DeleteHBitmap(PixelBuffer* buffer) {
    DeleteHBitmap(buffer);
}

// Each output pointer may be null when that value is not wanted. The height is negative for a
// top-down buffer, the same sign Gdiplus_GetHBitmap passes when creating one. The bits point into
// the buffer, so they end with it.
int Gdiplus_GetHBitmapInfo(const PixelBuffer* buffer, int* width, int* height, int* bitsPerPixel,
                           int* stride, void** bits) {
    if (buffer == nullptr) {
        return 0;
    }
    if (width) {
        *width = buffer->Width;
    }
    if (height) {
        *height = buffer->TopDown ? -buffer->Height : buffer->Height;
    }
    if (bitsPerPixel) {
        *bitsPerPixel = buffer->BitsPerPixel;
    }
    if (stride) {
        *stride = buffer->Stride;
    }
    if (bits) {
        *bits = const_cast<uint8_t*>(buffer->Pixels.data());
    }
    return 1;
}

}  // extern "C"
