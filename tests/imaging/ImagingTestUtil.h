// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

#include <memory>

#include "kestro_imaging_qt.h"

struct BitmapDeleter {
    void operator()(kimg::Bitmap* bitmap) const { Gdiplus_DeleteBitmap(bitmap); }
};
using BitmapPtr = std::unique_ptr<kimg::Bitmap, BitmapDeleter>;

struct GraphicsDeleter {
    void operator()(kimg::Graphics* graphics) const { Gdiplus_DeleteGraphics(graphics); }
};
using GraphicsPtr = std::unique_ptr<kimg::Graphics, GraphicsDeleter>;

// A 32-bit ARGB bitmap holding a copy of image.
inline BitmapPtr MakeBitmap(const QImage& image) {
    BitmapPtr bitmap(Gdiplus_CreateBitmap(image.width(), image.height(), PIXEL_FORMAT_32BPP_ARGB));
    if (bitmap) {
        bitmap->Image = image.convertToFormat(QImage::Format_ARGB32);
    }
    return bitmap;
}

// Every pixel tells where it came from: red = x, green = y (low bytes), blue = a mix of both.
inline QImage CoordinateImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgba(x & 0xFF, y & 0xFF, ((x >> 8) * 16 + (y >> 8)) & 0xFF, 255));
        }
    }
    return image;
}

inline QRgb PixelOf(const kimg::Bitmap* bitmap, int x, int y) {
    return bitmap->Image.pixel(x, y);
}
