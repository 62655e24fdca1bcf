// SPDX-License-Identifier: MIT
// Scaling, resizing, cutting and tiling bitmaps into new bitmaps.
#include <algorithm>

#include "imaging/ImagingInternal.h"

using kimg::Bitmap;
namespace d = kimg::detail;

namespace {

// Builds new bitmaps from a source bitmap without changing its pixels. A null or empty source
// gives null, otherwise the work follows one path: create the result, draw or tile the source into
// it, and return it to the caller. Gdiplus_DisposeBitmapByMode mostly chooses a rectangle or a
// mode and passes the work to the crop, resize and stretch functions, and the RECT form turns
// edges into a size before it calls the crop function. Copying keeps the source's alpha in the
// result, while the paths with a background colour blend over it.
bool Usable(const Bitmap* bitmap) {
    return bitmap != nullptr && !bitmap->Image.isNull();
}

}  // namespace

extern "C" {

Bitmap* Gdiplus_StretchBitmap(Bitmap* bitmap, int width, int height) {
    if (!Usable(bitmap) || width <= 0 || height <= 0) {
        return nullptr;
    }
    Bitmap* result = Gdiplus_CreateBitmap(width, height, PIXEL_FORMAT_32BPP_ARGB);
    if (result == nullptr) {
        return nullptr;
    }
    // Width and height scale independently, so proportions may change. Replacing rather than
    // blending carries partly transparent pixels over with their own alpha.
    d::DrawImage(result->Image, QRectF(0, 0, width, height), bitmap->Image,
                 QRectF(bitmap->Image.rect()), true);
    return result;
}

Bitmap* Gdiplus_ResizeBitmap(Bitmap* bitmap, int width, int height, int mode,
                             uint32_t argbBackground) {
    if (!Usable(bitmap) || width <= 0 || height <= 0 || mode < RESIZE_STRETCH ||
        mode > RESIZE_FIT_HEIGHT) {
        return nullptr;
    }
    const double sw = bitmap->Image.width();
    const double sh = bitmap->Image.height();
    int newWidth = width;
    int newHeight = height;
    double x0 = 0;
    double y0 = 0;
    if (mode != RESIZE_STRETCH) {
        // Target pixels per source pixel on each axis. A 400 x 200 source with a 100 x 100 request
        // has sx 0.25 and sy 0.5: RESIZE_FIT and RESIZE_FIT_WIDTH give 100 x 50, RESIZE_COVER and
        // RESIZE_FIT_HEIGHT give 200 x 100. The result takes the scaled size, not the requested
        // box.
        const double sx = width / sw;
        const double sy = height / sh;
        double s = 1.0;
        switch (mode) {
            case RESIZE_FIT:
                s = std::min(sx, sy);
                break;
            case RESIZE_COVER:
                s = std::max(sx, sy);
                break;
            case RESIZE_FIT_WIDTH:
                s = sx;
                break;
            // Only RESIZE_FIT_HEIGHT gets here, because the range check above has refused other
            // values.
            default:
                s = sy;
                break;
        }
        const double w = sw * s;
        const double h = sh * s;
        // Converting a double outside the int range is undefined, so this test has to stay ahead
        // of the casts.
        if (w >= 2147483647.0 || h >= 2147483647.0) {
            return nullptr;
        }
        newWidth = static_cast<int>(w);
        newHeight = static_cast<int>(h);
        x0 = static_cast<int>((sw - newWidth / s) * 0.5);
        y0 = static_cast<int>((sh - newHeight / s) * 0.5);
    }
    Bitmap* result = Gdiplus_CreateColorBmp(newWidth, newHeight, argbBackground);
    if (result == nullptr) {
        return nullptr;
    }
    // Blending lets argbBackground show through transparent source pixels, in RESIZE_STRETCH mode
    // too.
    d::DrawImage(result->Image, QRectF(0, 0, newWidth, newHeight), bitmap->Image,
                 QRectF(x0, y0, sw, sh), false);
    return result;
}

// Only the fit and centre modes use argbBackground; the others take every result pixel from the
// source.
Bitmap* Gdiplus_DisposeBitmapByMode(Bitmap* bitmap, int width, int height, int mode,
                                    uint32_t argbBackground) {
    if (!Usable(bitmap) || width <= 0 || height <= 0 || mode < DISPOSE_CROP ||
        mode > DISPOSE_STRETCH) {
        return nullptr;
    }
    const int sw = bitmap->Image.width();
    const int sh = bitmap->Image.height();
    switch (mode) {
        case DISPOSE_CROP: {
            // Here s is source pixels per target pixel, the inverse of the scale in
            // Gdiplus_ResizeBitmap. The smaller ratio gives the largest centred region with the
            // target's proportions: 400 x 200 into 100 x 100 has s = 2, so the 200 x 200 region at
            // (100, 0) is scaled down.
            const double s =
                std::min(static_cast<double>(sw) / width, static_cast<double>(sh) / height);
            const int cw = static_cast<int>(width * s);
            const int ch = static_cast<int>(height * s);
            return Gdiplus_GetBitmapFromBitmap(bitmap, (sw - cw) / 2, (sh - ch) / 2, cw, ch, width,
                                               height);
        }
        case DISPOSE_FIT:
            // The picture is not padded to the requested box, so one side of the result may be
            // shorter than asked.
            return Gdiplus_ResizeBitmap(bitmap, width, height, RESIZE_FIT, argbBackground);
        case DISPOSE_TILE: {
            Bitmap* result = Gdiplus_CreateBitmap(width, height, PIXEL_FORMAT_32BPP_ARGB);
            if (result == nullptr) {
                return nullptr;
            }
            // Whole tiles from the top-left corner, the last column and row cut at the edge.
            d::TileImage(result->Image, QRect(0, 0, width, height), bitmap->Image, true);
            return result;
        }
        case DISPOSE_CENTER: {
            Bitmap* result = Gdiplus_CreateColorBmp(width, height, argbBackground);
            if (result == nullptr) {
                return nullptr;
            }
            // Both rectangles get the same w x h, so nothing is scaled. A 300 x 50 source in a 100
            // x 100 result uses w = 100 and h = 50, taken from (100, 0) and drawn at (0, 25) with
            // background above and below.
            const int w = std::min(sw, width);
            const int h = std::min(sh, height);
            d::DrawImage(result->Image, QRectF((width - w) / 2, (height - h) / 2, w, h),
                         bitmap->Image, QRectF((sw - w) / 2, (sh - h) / 2, w, h), false);
            return result;
        }
        default:
            return Gdiplus_StretchBitmap(bitmap, width, height);
    }
}

Bitmap* Gdiplus_GetBitmapFromBitmap(Bitmap* bitmap, int x, int y, int width, int height,
                                    int outputWidth, int outputHeight) {
    if (!Usable(bitmap) || width <= 0 || height <= 0) {
        return nullptr;
    }
    // Only two zeros together select the region's own size; a single zero is passed on unchanged.
    if (outputWidth == 0 && outputHeight == 0) {
        outputWidth = width;
        outputHeight = height;
    }
    Bitmap* result = Gdiplus_CreateBitmap(outputWidth, outputHeight, PIXEL_FORMAT_32BPP_ARGB);
    if (result == nullptr) {
        return nullptr;
    }
    d::DrawImage(result->Image, QRectF(0, 0, outputWidth, outputHeight), bitmap->Image,
                 QRectF(x, y, width, height), true);
    return result;
}

Bitmap* Gdiplus_GetBitmapFromBitmapByRect(Bitmap* bitmap, const RECT* rect, int outputWidth,
                                          int outputHeight) {
    if (rect == nullptr) {
        return nullptr;
    }
    // Subtracting in 64 bits avoids int overflow: edges -2000000000 and 2000000000 give
    // 4000000000, which the check below refuses. Empty and reversed rectangles are refused there
    // as well.
    const int64_t width = static_cast<int64_t>(rect->right) - rect->left;
    const int64_t height = static_cast<int64_t>(rect->bottom) - rect->top;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
        return nullptr;
    }
    return Gdiplus_GetBitmapFromBitmap(bitmap, rect->left, rect->top, static_cast<int>(width),
                                       static_cast<int>(height), outputWidth, outputHeight);
}

}  // extern "C"
