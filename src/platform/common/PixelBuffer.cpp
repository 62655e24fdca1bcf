// SPDX-License-Identifier: MIT
#include "platform/common/PixelBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Makes zero-filled pixel buffers with padded rows, and paints clipped rectangles and lines into
// 32-bit pixel memory. CreateHBitmap gets its row size from PixelBufferStride and hands out a
// buffer that the caller returns to DeleteHBitmap. The drawing functions know nothing of that
// buffer: they take bare memory and a stride, and count y from the first row in memory, which in a
// bottom-up buffer is the picture's last row.
constexpr int64_t kMaxBufferBytes = int64_t{1} << 30;

bool SupportedDepth(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

// 0x00BBGGRR to the bytes of a 32-bit pixel in memory (B, G, R, A) read as one integer.
uint32_t GdiColorToPixel(uint32_t color) {
    const uint32_t red = color & 0xFFu;
    const uint32_t green = (color >> 8) & 0xFFu;
    const uint32_t blue = (color >> 16) & 0xFFu;
    // 0x00FF8040 has red 40, green 80 and blue FF, and becomes 0xFF4080FF. The top byte makes the
    // pixel opaque.
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

}  // namespace

int PixelBufferStride(int width, int bitsPerPixel) {
    if (width <= 0 || !SupportedDepth(bitsPerPixel)) {
        return 0;
    }
    // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // gives 3 words, so 12 bytes. The sum is done in 64 bits because a large width times the depth
    // does not fit an int.
    const int64_t stride = ((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4;
    return stride > kMaxBufferBytes ? 0 : static_cast<int>(stride);
}

PixelBuffer* CreateHBitmap(void* /*dc*/, int width, int height, int bitsPerPixel, void** bits,
                           int /*flags*/) {
    if (bits != nullptr) {
        *bits = nullptr;
    }
    // INT_MIN has no positive counterpart, so abs could not turn it into a row count.
    if (height == 0 || height == INT_MIN) {
        return nullptr;
    }
    const int stride = PixelBufferStride(width, bitsPerPixel);
    const int rows = std::abs(height);
    if (stride == 0 || static_cast<int64_t>(stride) * rows > kMaxBufferBytes) {
        return nullptr;
    }
    auto* buffer = new (std::nothrow) PixelBuffer;
    if (buffer == nullptr) {
        return nullptr;
    }
    // The nothrow new covers just the object; the vector's own memory can still throw, and callers
    // expect null instead.
    try {
        buffer->Pixels.assign(static_cast<size_t>(stride) * rows, 0);
    } catch (const std::bad_alloc&) {
        delete buffer;
        return nullptr;
    }
    buffer->Width = width;
    buffer->Height = rows;
    buffer->BitsPerPixel = bitsPerPixel;
    buffer->Stride = stride;
    buffer->TopDown = height < 0;
    // The pointer goes into Pixels, so it is good until the buffer is deleted or Pixels is
    // resized.
    if (bits != nullptr) {
        *bits = buffer->Pixels.data();
    }
    return buffer;
}

void DeleteHBitmap(PixelBuffer* buffer) {
    delete buffer;
}

void SetRectXY(RECT* rect, int x, int y, int width, int height) {
    if (rect == nullptr) {
        return;
    }
    rect->left = x;
    rect->top = y;
    rect->right = x + width;
    rect->bottom = y + height;
}

int BoundRect(RECT* rect, const RECT* bound) {
    if (rect == nullptr || bound == nullptr) {
        return 0;
    }
    rect->left = std::max(rect->left, bound->left);
    rect->top = std::max(rect->top, bound->top);
    rect->right = std::min(rect->right, bound->right);
    rect->bottom = std::min(rect->bottom, bound->bottom);
    // A rectangle that misses the bound comes out with crossed edges: 0 to 10 against 20 to 30
    // gives left 20 and right 10. Both axes are then collapsed to zero size, so no negative width
    // or height is left behind.
    if (rect->right <= rect->left || rect->bottom <= rect->top) {
        rect->right = rect->left;
        rect->bottom = rect->top;
        return 0;
    }
    return 1;
}

void DrawColorOnBuffer(uint32_t color, void* bits, const RECT* rect, int stride, int width,
                       int height) {
    if (bits == nullptr || rect == nullptr || stride <= 0) {
        return;
    }
    const int left = std::max(rect->left, 0);
    const int top = std::max(rect->top, 0);
    // A row holds stride / 4 whole pixels, so even without a width the fill cannot run on into the
    // next row.
    int right = std::min(rect->right, stride / 4);
    int bottom = rect->bottom;
    if (width >= 0) {
        right = std::min(right, width);
    }
    if (height >= 0) {
        bottom = std::min(bottom, height);
    }
    if (right <= left || bottom <= top) {
        return;
    }
    const uint32_t pixel = GdiColorToPixel(color);
    auto* base = static_cast<uint8_t*>(bits);
    for (int y = top; y < bottom; ++y) {
        auto* row = base + static_cast<size_t>(y) * stride;
        for (int x = left; x < right; ++x) {
            // Copied as bytes because bits need not be aligned for a 32-bit integer.
            std::memcpy(row + static_cast<size_t>(x) * 4, &pixel, 4);
        }
    }
}

void DrawLineOnBuffer(uint32_t color, void* bits, int width, int height, int stride, int x0, int y0,
                      int x1, int y1) {
    if (bits == nullptr || width <= 0 || height <= 0 || stride / 4 < width) {
        return;
    }
    // Clip to the buffer first (Liang-Barsky), so a far-away end point costs nothing.
    double ax = x0;
    double ay = y0;
    const double ddx = static_cast<double>(x1) - x0;
    const double ddy = static_cast<double>(y1) - y0;
    double t0 = 0.0;
    double t1 = 1.0;
    // One entry each for the left, right, top and bottom edge; the point at t lies inside an edge
    // while p * t <= q. With width 10 and a line from x = -5 to 5, the left edge has p = -10 and q
    // = -5, so t0 becomes 0.5 and drawing starts at x = 0.
    const double p[4] = {-ddx, ddx, -ddy, ddy};
    const double q[4] = {ax, (width - 1) - ax, ay, (height - 1) - ay};
    for (int i = 0; i < 4; ++i) {
        // The line runs parallel to this edge, so it is either wholly outside or not limited by
        // it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) {
        return;
    }
    const auto clampX = [width](double v) {
        return std::clamp(static_cast<int>(v + 0.5), 0, width - 1);
    };
    const auto clampY = [height](double v) {
        return std::clamp(static_cast<int>(v + 0.5), 0, height - 1);
    };
    // Rounding could push a clipped end just past the border, hence the clamp. The loop below
    // stays between these two ends and needs no bounds test of its own.
    int x = clampX(ax + t0 * ddx);
    int y = clampY(ay + t0 * ddy);
    const int xe = clampX(ax + t1 * ddx);
    const int ye = clampY(ay + t1 * ddy);
    const uint32_t pixel = GdiColorToPixel(color);
    auto* base = static_cast<uint8_t*>(bits);
    const int dx = std::abs(xe - x);
    const int dy = -std::abs(ye - y);
    const int sx = x < xe ? 1 : -1;
    const int sy = y < ye ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        std::memcpy(base + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, &pixel, 4);
        if (x == xe && y == ye) {
            break;
        }
        // Taken once, before err changes, so both tests see the same value and may step
        // diagonally. From (0, 0) to (3, 1), err starts at 2 and the pixels are (0, 0), (1, 0),
        // (2, 1) and (3, 1).
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}
