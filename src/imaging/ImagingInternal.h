// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by the imaging sources; not part of the public interface.
#include <QImage>
#include <QRectF>

#include <string>

#include "kestro_imaging_qt.h"

namespace kimg::detail {

// Largest pixel memory one bitmap may take; larger requests fail as out of memory instead of
// exhausting the machine.
constexpr qsizetype kMaxBitmapBytes = qsizetype{1} << 30;

// Qt layout of a pixel format value; Format_Invalid for a format this library does not keep.
QImage::Format ToQtFormat(int pixelFormat);
int BitsPerPixel(int pixelFormat);

// A new bitmap owning image, or null when image is null.
Bitmap* Adopt(QImage image, int pixelFormat);
// Blank image of the format (zeroed; a grey or black-and-white palette for indexed formats),
// or a null image for bad sizes, unknown formats and sizes beyond kMaxBitmapBytes.
QImage BlankImage(int width, int height, int pixelFormat);
// A decoded picture brought to one of the kept formats: indexed stays indexed, pictures with
// alpha become 32-bit ARGB, the others 24-bit RGB.
Bitmap* AdoptDecoded(QImage image);

// Draws source's srcRect into target's dstRect (pixel units, smooth scaling when sizes
// differ). replace copies the pixels (alpha included) instead of blending them over.
void DrawImage(QImage& target, const QRectF& dstRect, const QImage& source, const QRectF& srcRect,
               bool replace);

// Fills dstRect with unscaled copies of tile, the first one at dstRect's top-left corner.
void TileImage(QImage& target, const QRect& dstRect, const QImage& tile, bool replace);
void TileImage(QPainter& painter, const QRect& dstRect, const QImage& tile);

QString FromWide(const wchar_t* text);
// Counted by Gdiplus_Init and Gdiplus_DeInit: a GUI application for fonts and text while a
// record is held and the caller has no Qt application of its own.
void AcquireTextSupport();
void ReleaseTextSupport();

// Encoders: index into the codec table for a MIME type, -1 when none is installed.
int FindEncoder(const QString& mimeType);
int EncoderForPictureType(int pictureType);
// Saves with the encoder of that index; a failure is stored in the bitmap.
bool SaveWithEncoder(Bitmap* bitmap, const QString& path, int encoder);
// GIF writing (giflib); false when the file cannot be written.
bool WriteGif(const QImage& image, const QString& path);

}  // namespace kimg::detail
