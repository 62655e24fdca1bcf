// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Rectangle of four ints, right and bottom exclusive. The imaging header declares the same
// layout under the same guard, so either header may come first.
#ifndef KESTRO_RECT_DEFINED
#define KESTRO_RECT_DEFINED
typedef struct kimg_RECT {
    int left;
    int top;
    int right;
    int bottom;
} kimg_RECT;
#endif
#ifndef KESTRO_RECT_SHORT_DEFINED
#define KESTRO_RECT_SHORT_DEFINED
typedef kimg_RECT RECT;
#endif

// A device-independent pixel buffer: rows padded to 32 bits, bytes blue first (B, G, R[, A]).
// A bottom-up buffer keeps the picture's last row first in memory.
struct PixelBuffer {
    int Width = 0;
    int Height = 0;  // always positive; TopDown tells the row order
    int BitsPerPixel = 0;
    int Stride = 0;  // bytes per row
    bool TopDown = true;
    std::vector<uint8_t> Pixels;

    // Memory of picture row y (0 = top), whatever the row order.
    uint8_t* Row(int y) {
        return Pixels.data() + static_cast<size_t>(TopDown ? y : Height - 1 - y) * Stride;
    }
    const uint8_t* Row(int y) const {
        return Pixels.data() + static_cast<size_t>(TopDown ? y : Height - 1 - y) * Stride;
    }
};

// Bytes per row of a padded buffer, 0 when the width or depth is not usable.
int PixelBufferStride(int width, int bitsPerPixel);

// New zero-filled buffer. A negative height makes it top-down; 1, 4, 8, 16, 24 and 32 bits per
// pixel are accepted. dc and flags are unused. bits (may be null) receives the first byte of
// memory. Null for a zero size, an unsupported depth or a size beyond 1 GiB.
PixelBuffer* CreateHBitmap(void* dc, int width, int height, int bitsPerPixel, void** bits,
                           int flags);
void DeleteHBitmap(PixelBuffer* buffer);

void SetRectXY(RECT* rect, int x, int y, int width, int height);
// Clips rect to bound in place. Non-zero when something is left.
int BoundRect(RECT* rect, const RECT* bound);

// Fills rect of a 32-bit buffer (stride in bytes, memory order) with a GDI colour 0x00BBGGRR,
// opaque. Negative coordinates are clipped; so are right and bottom when width and height are
// given (>= 0), otherwise the caller vouches that the rectangle lies inside the buffer.
void DrawColorOnBuffer(uint32_t color, void* bits, const RECT* rect, int stride, int width = -1,
                       int height = -1);
// One-pixel line from (x0, y0) to (x1, y1), both ends included, clipped to the buffer.
void DrawLineOnBuffer(uint32_t color, void* bits, int width, int height, int stride, int x0, int y0,
                      int x1, int y1);
