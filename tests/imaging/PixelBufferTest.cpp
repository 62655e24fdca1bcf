// SPDX-License-Identifier: MIT
// The common layer's pixel buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/common/PixelBuffer.h"

namespace {

// Checks the layout of pixel buffers and the raw drawing into them, reading results back through
// PixelAt, which copies four bytes out of a row because Row hands out bytes, not pixels. Row hides
// whether rows are stored top-down or bottom-up, whereas the drawing calls get the bare memory
// with its stride and size. Buffers made by CreateHBitmap are released with DeleteHBitmap.
uint32_t PixelAt(const PixelBuffer& buffer, int x, int y) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, buffer.Row(y) + x * 4, 4);
    return pixel;
}

TEST(PixelBuffer, CreatesPaddedRowsInEitherOrder) {
    void* bits = nullptr;
    PixelBuffer* bottomUp = CreateHBitmap(nullptr, 3, 2, 24, &bits, 0);
    ASSERT_NE(bottomUp, nullptr);
    // Three pixels of 24 bits take 9 bytes and are padded to a multiple of four, 12.
    EXPECT_EQ(bottomUp->Stride, 12);
    EXPECT_FALSE(bottomUp->TopDown);
    EXPECT_EQ(bits, bottomUp->Pixels.data());
    EXPECT_EQ(bottomUp->Row(1), bottomUp->Pixels.data());  // the last row comes first
    DeleteHBitmap(bottomUp);

    PixelBuffer* topDown = CreateHBitmap(nullptr, 5, -4, 32, nullptr, 0);
    ASSERT_NE(topDown, nullptr);
    EXPECT_EQ(topDown->Height, 4);
    EXPECT_EQ(topDown->Stride, 20);
    EXPECT_EQ(topDown->Row(0), topDown->Pixels.data());
    DeleteHBitmap(topDown);

    // bits holds the address from the first call, so the null seen next shows that a refused call
    // clears it.
    EXPECT_EQ(CreateHBitmap(nullptr, 0, 5, 32, &bits, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(CreateHBitmap(nullptr, 5, 0, 32, nullptr, 0), nullptr);
    EXPECT_EQ(CreateHBitmap(nullptr, 5, 5, 12, nullptr, 0), nullptr);
    EXPECT_EQ(CreateHBitmap(nullptr, 1 << 20, 1 << 20, 32, nullptr, 0), nullptr);
}

TEST(PixelBuffer, RectanglesClip) {
    RECT rect{};
    SetRectXY(&rect, -5, 2, 10, 20);
    EXPECT_EQ(rect.right, 5);
    EXPECT_EQ(rect.bottom, 22);
    const RECT bound = {0, 0, 8, 8};
    // SetRectXY took a width and a height, so the right edge was -5 + 10 = 5. BoundRect cuts rect
    // in place and returns 0 if nothing is left.
    EXPECT_EQ(BoundRect(&rect, &bound), 1);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 2);
    EXPECT_EQ(rect.right, 5);
    EXPECT_EQ(rect.bottom, 8);
    RECT outside = {10, 10, 20, 20};
    EXPECT_EQ(BoundRect(&outside, &bound), 0);
    EXPECT_EQ(BoundRect(nullptr, &bound), 0);
}

TEST(PixelBuffer, FillsAndDrawsLinesInsideTheBuffer) {
    PixelBuffer* buffer = CreateHBitmap(nullptr, 8, -6, 32, nullptr, 0);
    ASSERT_NE(buffer, nullptr);
    const RECT rect = {6, 4, 100, 100};  // clipped to 8 x 6
    DrawColorOnBuffer(0x00332211u, buffer->Pixels.data(), &rect, buffer->Stride, 8, 6);
    EXPECT_EQ(PixelAt(*buffer, 7, 5), 0xFF112233u);  // GDI colour: red in the low byte
    EXPECT_EQ(PixelAt(*buffer, 5, 5), 0u);
    EXPECT_EQ(PixelAt(*buffer, 7, 3), 0u);

    // End points far outside cost nothing and only the visible part is drawn.
    DrawLineOnBuffer(0x000000FFu, buffer->Pixels.data(), 8, 6, buffer->Stride, -2000000000, 2,
                     2000000000, 2);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(PixelAt(*buffer, x, 2), 0xFFFF0000u) << x;
    }
    EXPECT_EQ(PixelAt(*buffer, 3, 1), 0u);
    // Both end points are drawn, so the diagonal has six pixels, 0 to 5.
    DrawLineOnBuffer(0x0000FF00u, buffer->Pixels.data(), 8, 6, buffer->Stride, 0, 0, 5, 5);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(PixelAt(*buffer, i, i), 0xFF00FF00u) << i;
    }
    DeleteHBitmap(buffer);
}

}  // namespace
