// SPDX-License-Identifier: MIT
// Creating, copying, reading out, scaling and cutting bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImagingTestUtil.h"
#include "platform/common/PixelBuffer.h"

namespace {

// 200 x 100 in three bands: red x < 50, green 50..149, blue x >= 150.
QImage BandImage() {
    QImage image(200, 100, QImage::Format_ARGB32);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            // The bands are 50, 100 and 50 pixels wide, so a centred cut 100 pixels wide holds
            // green alone. A cut off by one column would take in red or blue.
            image.setPixel(x, y, x < 50 ? 0xFFFF0000u : (x < 150 ? 0xFF00FF00u : 0xFF0000FFu));
        }
    }
    return image;
}

// Bad arguments must give null, whether the fault is in a side, the format or the total size. The
// loop then checks that the three supported formats report back the size and format asked for.
TEST(ImagingCreate, RefusesBadSizesAndFormats) {
    EXPECT_EQ(Gdiplus_CreateBitmap(0, 10, PIXEL_FORMAT_32BPP_ARGB), nullptr);
    EXPECT_EQ(Gdiplus_CreateBitmap(10, -1, PIXEL_FORMAT_32BPP_ARGB), nullptr);
    EXPECT_EQ(Gdiplus_CreateBitmap(10, 10, 0x12345678), nullptr);
    // Both sides are positive here, but at four bytes a pixel the image would need 40,000,000,000
    // bytes, more than a 32-bit size can count.
    EXPECT_EQ(Gdiplus_CreateBitmap(100000, 100000, PIXEL_FORMAT_32BPP_ARGB), nullptr);
    EXPECT_EQ(Gdiplus_CreateColorBmp(-5, 5, 0xFF000000u), nullptr);

    for (int format :
         {PIXEL_FORMAT_32BPP_ARGB, PIXEL_FORMAT_24BPP_RGB, PIXEL_FORMAT_8BPP_INDEXED}) {
        // Seven pixels make rows of 21 bytes in 24-bit and 7 bytes in 8-bit, neither a multiple of
        // four. The width must therefore come back in pixels and not be worked out from a padded
        // row.
        BitmapPtr bitmap(Gdiplus_CreateBitmap(7, 3, format));
        ASSERT_TRUE(bitmap) << std::hex << format;
        EXPECT_EQ(Gdiplus_GetBitmapWidth(bitmap.get()), 7);
        EXPECT_EQ(Gdiplus_GetBitmapHeight(bitmap.get()), 3);
        EXPECT_EQ(Gdiplus_GetBitmapPixelFormat(bitmap.get()), format);
    }
}

TEST(ImagingCreate, ColourBitmapBytesAreBlueFirst) {
    // 0x80112233 is alpha 80, red 11, green 22, blue 33. With alpha at about half, premultiplied
    // bytes would show up: blue would read 0x1A and not 0x33.
    BitmapPtr bitmap(Gdiplus_CreateColorBmp(3, 2, 0x80112233u));
    ASSERT_TRUE(bitmap);
    const RECT all = {0, 0, 3, 2};
    uint8_t argb[2][12] = {};
    // The last argument is the row length of the output in bytes, 3 pixels * 4 = 12. The checks
    // below read the second row, so they also prove that the row length is honoured.
    ASSERT_EQ(Gdiplus_GetBitmapBuffer(bitmap.get(), &all, PIXEL_FORMAT_32BPP_ARGB, argb, 12), 1);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(argb[1][x * 4 + 0], 0x33);
        EXPECT_EQ(argb[1][x * 4 + 1], 0x22);
        EXPECT_EQ(argb[1][x * 4 + 2], 0x11);
        EXPECT_EQ(argb[1][x * 4 + 3], 0x80);
    }
    // 24-bit rows are padded to four bytes: 3 pixels take 9 bytes, the row 12.
    BitmapPtr opaque(Gdiplus_CreateColorBmp(3, 2, 0xFF112233u));
    uint8_t rgb[24];
    // The fill differs from the expected bytes, so a byte that was never written cannot pass.
    std::memset(rgb, 0xEE, sizeof rgb);
    ASSERT_EQ(Gdiplus_GetBitmapBuffer(opaque.get(), &all, PIXEL_FORMAT_24BPP_RGB, rgb, 12), 1);
    EXPECT_EQ(rgb[0], 0x33);
    EXPECT_EQ(rgb[1], 0x22);
    EXPECT_EQ(rgb[2], 0x11);
    // Byte 18 is the blue of the third pixel in the second row: 12 for the row, 2 * 3 for the
    // pixel. Rows packed at 9 bytes would end at byte 17 and leave the fill here.
    EXPECT_EQ(rgb[12 + 6], 0x33);
}

TEST(ImagingBuffer, ClipsToTheBitmapAndRefusesWhatIsOutside) {
    BitmapPtr bitmap = MakeBitmap(CoordinateImage(10, 10));
    const RECT partly = {8, -3, 20, 2};  // clipped to (8, 0) .. (10, 2)
    // Room for two rows of four pixels, matching the 16-byte row length passed below. The
    // rectangle asks for 12 x 5 pixels, so a copy that was not clipped would run past the end.
    std::vector<uint32_t> out(8, 0xDEADBEEFu);
    ASSERT_EQ(
        Gdiplus_GetBitmapBuffer(bitmap.get(), &partly, PIXEL_FORMAT_32BPP_ARGB, out.data(), 4 * 4),
        1);
    // Output starts at the clipped corner: the first pixel is (8, 0), with no gap left for the
    // rows at y = -3 to -1. In these test images red holds x and green holds y.
    EXPECT_EQ(out[0], qRgba(8, 0, 0, 255));
    EXPECT_EQ(out[1], qRgba(9, 0, 0, 255));
    EXPECT_EQ(out[2], 0xDEADBEEFu);  // nothing beyond the clipped width
    EXPECT_EQ(out[4], qRgba(8, 1, 0, 255));
    EXPECT_EQ(out[4 + 2], 0xDEADBEEFu);

    // Nothing is left of this rectangle after clipping, so the call returns 0 and records the
    // failure on the bitmap.
    const RECT outside = {20, 20, 30, 30};
    EXPECT_EQ(
        Gdiplus_GetBitmapBuffer(bitmap.get(), &outside, PIXEL_FORMAT_32BPP_ARGB, out.data(), 16),
        0);
    EXPECT_EQ(Gdiplus_BitmapLastError(bitmap.get()), IMAGING_STATUS_INVALID_PARAMETER);
    // A null rectangle is an error; it does not stand for the whole bitmap.
    EXPECT_EQ(
        Gdiplus_GetBitmapBuffer(bitmap.get(), nullptr, PIXEL_FORMAT_32BPP_ARGB, out.data(), 16), 0);
    EXPECT_EQ(Gdiplus_GetBitmapBuffer(bitmap.get(), &partly, PIXEL_FORMAT_32BPP_ARGB, nullptr, 16),
              0);
    EXPECT_EQ(Gdiplus_GetBitmapBuffer(nullptr, &partly, PIXEL_FORMAT_32BPP_ARGB, out.data(), 16),
              0);
}

TEST(ImagingCopy, KeepsEveryPixelAndTheFormat) {
    BitmapPtr source = MakeBitmap(CoordinateImage(12, 9));
    // One pixel with partial alpha, so the comparison would also catch a copy that flattens or
    // drops alpha.
    source->Image.setPixel(3, 4, qRgba(10, 20, 30, 77));
    BitmapPtr copy(Gdiplus_CopyBitmap(source.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Image, source->Image);
    EXPECT_EQ(Gdiplus_GetBitmapPixelFormat(copy.get()), PIXEL_FORMAT_32BPP_ARGB);
    copy->Image.setPixel(0, 0, 0u);
    // The source pixel is opaque black, 0xFF000000, so it differs from the zero just written to
    // the copy.
    EXPECT_NE(PixelOf(source.get(), 0, 0), 0u);  // a copy, not a view
    EXPECT_EQ(Gdiplus_CopyBitmap(nullptr), nullptr);

    // Indexed bitmaps keep their indices and palette.
    BitmapPtr indexed(Gdiplus_CreateBitmap(4, 2, PIXEL_FORMAT_8BPP_INDEXED));
    ASSERT_TRUE(indexed);
    indexed->Image.setColor(5, qRgb(200, 10, 10));
    // On an indexed image setPixel takes a palette index, not a colour, so the entry has to be set
    // first.
    indexed->Image.setPixel(1, 1, 5);
    BitmapPtr indexedCopy(Gdiplus_CopyBitmap(indexed.get()));
    ASSERT_TRUE(indexedCopy);
    EXPECT_EQ(Gdiplus_GetBitmapPixelFormat(indexedCopy.get()), PIXEL_FORMAT_8BPP_INDEXED);
    // The index and the colour it resolves to are checked separately, because a copy could keep
    // the index and lose the palette.
    EXPECT_EQ(indexedCopy->Image.pixelIndex(1, 1), 5);
    EXPECT_EQ(PixelOf(indexedCopy.get(), 1, 1), qRgb(200, 10, 10));
}

TEST(ImagingCopy, FormatChangeBlendsAlphaOverBlack) {
    BitmapPtr source = MakeBitmap(CoordinateImage(4, 4));
    source->Image.setPixel(0, 0, qRgba(255, 0, 0, 128));
    BitmapPtr rgb(Gdiplus_ModifyBitmapFormat(source.get(), PIXEL_FORMAT_24BPP_RGB));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->Image.format(), QImage::Format_BGR888);
    // Red 255 at alpha 128 over black gives 255 * 128 / 255 = 128, with one step allowed for
    // rounding. Simply dropping the alpha would leave 255.
    EXPECT_NEAR(qRed(PixelOf(rgb.get(), 0, 0)), 128, 1);
    // Opaque pixels have nothing to blend, so they must come through exactly.
    EXPECT_EQ(PixelOf(rgb.get(), 3, 2), qRgb(3, 2, 0));

    BitmapPtr indexed(Gdiplus_ModifyBitmapFormat(rgb.get(), PIXEL_FORMAT_8BPP_INDEXED));
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->Image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(Gdiplus_ModifyBitmapFormat(source.get(), 0x777), nullptr);
}

TEST(ImagingHBitmap, DrawsOverTheBackgroundInEitherRowOrder) {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixel(0, 0, 0xFF0000FFu);  // opaque blue at the top left
    BitmapPtr bitmap = MakeBitmap(image);
    for (int topDown : {0, 1}) {
        // The buffer is a raw pointer that the test releases itself, after the last read through
        // the bits pointer. The background is given as 0x00RRGGBB.
        PixelBuffer* buffer = Gdiplus_GetHBitmap(bitmap.get(), 0x00FF0000u, topDown);
        ASSERT_NE(buffer, nullptr);
        int width = 0;
        int height = 0;
        int bpp = 0;
        int stride = 0;
        void* bits = nullptr;
        ASSERT_EQ(Gdiplus_GetHBitmapInfo(buffer, &width, &height, &bpp, &stride, &bits), 1);
        EXPECT_EQ(width, 2);
        // A negative height marks rows stored top first, as in a Windows DIB header.
        EXPECT_EQ(height, topDown ? -2 : 2);
        EXPECT_EQ(bpp, 32);
        const auto* firstRow = static_cast<const uint8_t*>(bits);
        // In bottom-up order the first row in memory is the lowest one, so with two rows the top
        // row lies one stride further on.
        const uint8_t* top = topDown ? firstRow : firstRow + stride;
        EXPECT_EQ(top[0], 0xFF);  // blue pixel, bytes B, G, R
        EXPECT_EQ(top[2], 0x00);
        EXPECT_EQ(top[4 + 2], 0xFF);  // the red background shows through
        EXPECT_EQ(top[4 + 0], 0x00);
        Gdiplus_DeleteHBitmap(buffer);
    }
    BitmapPtr rgb(Gdiplus_ModifyBitmapFormat(bitmap.get(), PIXEL_FORMAT_24BPP_RGB));
    PixelBuffer* buffer = Gdiplus_GetHBitmap(rgb.get(), 0, 1);
    int bpp = 0;
    // Output pointers may be null when the caller wants only some of the values.
    Gdiplus_GetHBitmapInfo(buffer, nullptr, nullptr, &bpp, nullptr, nullptr);
    EXPECT_EQ(bpp, 24);
    Gdiplus_DeleteHBitmap(buffer);
    EXPECT_EQ(Gdiplus_GetHBitmap(nullptr, 0, 0), nullptr);
}

TEST(ImagingResize, ResultSizesByMode) {
    BitmapPtr source = MakeBitmap(BandImage());
    struct Case {
        int mode;
        int width;
        int height;
    };
    // The source is 200 x 100, so the scale is 0.5 by width and 1 by height. FIT takes the smaller
    // and gives 100 x 50, COVER takes the larger and gives 200 x 100. The result is neither
    // cropped nor padded to the requested box; only STRETCH scales each axis on its own.
    const Case cases[] = {{RESIZE_STRETCH, 100, 100},
                          {RESIZE_FIT, 100, 50},
                          {RESIZE_COVER, 200, 100},
                          {RESIZE_FIT_WIDTH, 100, 50},
                          {RESIZE_FIT_HEIGHT, 200, 100}};
    for (const Case& c : cases) {
        BitmapPtr result(Gdiplus_ResizeBitmap(source.get(), 100, 100, c.mode, 0xFF000000u));
        ASSERT_TRUE(result) << c.mode;
        EXPECT_EQ(Gdiplus_GetBitmapWidth(result.get()), c.width) << c.mode;
        EXPECT_EQ(Gdiplus_GetBitmapHeight(result.get()), c.height) << c.mode;
        EXPECT_EQ(Gdiplus_GetBitmapPixelFormat(result.get()), PIXEL_FORMAT_32BPP_ARGB);
    }
    // COVER at the source's own size is the source itself.
    BitmapPtr cover(Gdiplus_ResizeBitmap(source.get(), 100, 100, RESIZE_COVER, 0));
    // The larger scale is 1, so exact equality holds: no pixel may be altered by resampling.
    EXPECT_EQ(cover->Image, source->Image);
    // Left and right thirds keep their colour after the fit.
    BitmapPtr fit(Gdiplus_ResizeBitmap(source.get(), 100, 100, RESIZE_FIT, 0));
    // At half scale the band edges fall at x = 25 and x = 75. The samples at 10, 50 and 90 stay
    // well clear of them, where smoothing could mix two colours.
    EXPECT_EQ(PixelOf(fit.get(), 10, 25), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(fit.get(), 50, 25), 0xFF00FF00u);
    EXPECT_EQ(PixelOf(fit.get(), 90, 25), 0xFF0000FFu);

    // A zero or negative side, an unknown mode and a null source each give null, with no fallback
    // to a default.
    EXPECT_EQ(Gdiplus_ResizeBitmap(source.get(), 0, 100, RESIZE_FIT, 0), nullptr);
    EXPECT_EQ(Gdiplus_ResizeBitmap(source.get(), 100, -1, RESIZE_FIT, 0), nullptr);
    EXPECT_EQ(Gdiplus_ResizeBitmap(source.get(), 100, 100, 5, 0), nullptr);
    EXPECT_EQ(Gdiplus_ResizeBitmap(nullptr, 100, 100, RESIZE_FIT, 0), nullptr);
    EXPECT_EQ(Gdiplus_StretchBitmap(source.get(), 0, 10), nullptr);
}

TEST(ImagingDispose, CropCentreTileFitStretch) {
    BitmapPtr bands = MakeBitmap(BandImage());
    BitmapPtr crop(Gdiplus_DisposeBitmapByMode(bands.get(), 100, 100, DISPOSE_CROP, 0));
    ASSERT_TRUE(crop);
    QImage green(100, 100, QImage::Format_ARGB32);
    green.fill(0xFF00FF00u);
    // The height already matches, so the scale is 1 and 50 columns go from each side, leaving x =
    // 50 to 149, exactly the green band.
    EXPECT_EQ(crop->Image, green);  // the middle 100 x 100, unscaled here

    BitmapPtr coords = MakeBitmap(CoordinateImage(200, 100));
    BitmapPtr centre(Gdiplus_DisposeBitmapByMode(coords.get(), 100, 100, DISPOSE_CENTER, 0));
    ASSERT_TRUE(centre);
    // The offset is (200 - 100) / 2 = 50. Each column has its own red value here, so a shift of
    // even one pixel breaks the equality.
    EXPECT_EQ(centre->Image, coords->Image.copy(50, 0, 100, 100));

    // A smaller source is framed by the background.
    BitmapPtr small = MakeBitmap(CoordinateImage(10, 10));
    BitmapPtr framed(Gdiplus_DisposeBitmapByMode(small.get(), 20, 14, DISPOSE_CENTER, 0xFF123456u));
    // The margins are (20 - 10) / 2 = 5 and (14 - 10) / 2 = 2, so the source covers x = 5 to 14
    // and y = 2 to 11. The four samples sit at the outer corner, the first and last source pixels,
    // and just past the last one.
    EXPECT_EQ(PixelOf(framed.get(), 0, 0), 0xFF123456u);
    EXPECT_EQ(PixelOf(framed.get(), 5, 2), qRgba(0, 0, 0, 255));
    EXPECT_EQ(PixelOf(framed.get(), 14, 11), qRgba(9, 9, 0, 255));
    EXPECT_EQ(PixelOf(framed.get(), 15, 12), 0xFF123456u);

    BitmapPtr tile(Gdiplus_DisposeBitmapByMode(coords.get(), 30, 30, DISPOSE_TILE, 0xFFFFFFFFu));
    ASSERT_TRUE(tile);
    // When the source is larger than the target, tiling keeps its top left part unscaled.
    EXPECT_EQ(tile->Image, coords->Image.copy(0, 0, 30, 30));

    BitmapPtr fit(Gdiplus_DisposeBitmapByMode(coords.get(), 100, 100, DISPOSE_FIT, 0));
    ASSERT_TRUE(fit);
    // FIT returns the scaled size itself, 100 x 50, whereas CENTER fills the whole requested size
    // with background.
    EXPECT_EQ(fit->Image.size(), QSize(100, 50));
    BitmapPtr stretch(Gdiplus_DisposeBitmapByMode(coords.get(), 100, 100, DISPOSE_STRETCH, 0));
    ASSERT_TRUE(stretch);
    EXPECT_EQ(stretch->Image.size(), QSize(100, 100));

    EXPECT_EQ(Gdiplus_DisposeBitmapByMode(coords.get(), 100, 100, 5, 0), nullptr);
    EXPECT_EQ(Gdiplus_DisposeBitmapByMode(coords.get(), 0, 100, DISPOSE_CROP, 0), nullptr);
}

TEST(ImagingDispose, TileRepeatsAndCutsAtTheEdges) {
    BitmapPtr source = MakeBitmap(CoordinateImage(30, 30));
    source->Image.setPixel(29, 29, qRgba(1, 2, 3, 40));  // alpha is copied, not blended
    // 100 = 3 * 30 + 10 and 50 = 30 + 20, so the last tile is cut in both directions. Pixel (95,
    // 45), for example, must equal source pixel (5, 15). The white background would show if the
    // translucent corner were blended.
    BitmapPtr tile(Gdiplus_DisposeBitmapByMode(source.get(), 100, 50, DISPOSE_TILE, 0xFFFFFFFFu));
    ASSERT_TRUE(tile);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            // A fatal check, so a wrong tile stops at the first bad pixel and does not report
            // thousands.
            ASSERT_EQ(PixelOf(tile.get(), x, y), PixelOf(source.get(), x % 30, y % 30))
                << x << "," << y;
        }
    }
}

TEST(ImagingRegionCopy, StretchesTheRegionIntoTheOutputSize) {
    BitmapPtr source = MakeBitmap(CoordinateImage(40, 40));
    // An output size of 0 x 0 means the region's own size, here 10 x 8.
    BitmapPtr same(Gdiplus_GetBitmapFromBitmap(source.get(), 5, 6, 10, 8, 0, 0));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->Image, source->Image.copy(5, 6, 10, 8));
    // Right and bottom are exclusive: 15 - 5 = 10 and 14 - 6 = 8, the same region as above, now
    // doubled to 20 x 16.
    const RECT rect = {5, 6, 15, 14};
    BitmapPtr byRect(Gdiplus_GetBitmapFromBitmapByRect(source.get(), &rect, 20, 16));
    ASSERT_TRUE(byRect);
    EXPECT_EQ(byRect->Image.size(), QSize(20, 16));
    EXPECT_EQ(Gdiplus_GetBitmapFromBitmapByRect(source.get(), nullptr, 0, 0), nullptr);
    // Left lies beyond right, a width of -10. The edges are not swapped; the call gives null.
    const RECT inverted = {15, 6, 5, 14};
    EXPECT_EQ(Gdiplus_GetBitmapFromBitmapByRect(source.get(), &inverted, 0, 0), nullptr);
    EXPECT_EQ(Gdiplus_GetBitmapFromBitmap(source.get(), 0, 0, 0, 5, 0, 0), nullptr);
}

TEST(ImagingImageBits, SharesTheCallersMemory) {
    // The bitmap points into this vector, so the vector must outlive it and must not be resized
    // meanwhile. Declaring it first ensures that it is destroyed last.
    std::vector<uint32_t> pixels(4 * 3, 0xFF000000u);
    BitmapPtr bitmap(
        Gdiplus_LoadBitmapFromImageBits(pixels.data(), 4, 3, 16, PIXEL_FORMAT_32BPP_ARGB));
    ASSERT_TRUE(bitmap);
    // Index 5 is row 1, column 1: 1 * 4 + 1.
    pixels[5] = 0xFF00FF00u;  // changed underneath: the bitmap sees it
    EXPECT_EQ(PixelOf(bitmap.get(), 1, 1), 0xFF00FF00u);

    GraphicsPtr graphics(Gdiplus_CreateGraphicsFromBitmap(bitmap.get()));
    ASSERT_TRUE(graphics);
    kimg::Brush* red = Gdiplus_CreateSolidBrush(0xFFFF0000u);
    // With exclusive right and bottom edges this is the single pixel (3, 2), index 2 * 4 + 3 = 11,
    // the last in the vector.
    const RECT cell = {3, 2, 4, 3};
    Gdiplus_FillRect(graphics.get(), &cell, red);
    Gdiplus_DeleteBrush(red);
    // The graphics is released before the pixels are read, so the check looks at finished drawing.
    graphics.reset();
    EXPECT_EQ(pixels[11], 0xFFFF0000u);  // drawing wrote into the caller's memory

    EXPECT_EQ(Gdiplus_LoadBitmapFromImageBits(nullptr, 4, 3, 16, PIXEL_FORMAT_32BPP_ARGB), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromImageBits(pixels.data(), 0, 3, 16, PIXEL_FORMAT_32BPP_ARGB),
              nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromImageBits(pixels.data(), 4, 0, 16, PIXEL_FORMAT_32BPP_ARGB),
              nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromImageBits(pixels.data(), 4, 3, 0, PIXEL_FORMAT_32BPP_ARGB),
              nullptr);
    // Four 32-bit pixels need 16 bytes a row; 8 bytes hold only two.
    EXPECT_EQ(Gdiplus_LoadBitmapFromImageBits(pixels.data(), 4, 3, 8, PIXEL_FORMAT_32BPP_ARGB),
              nullptr);  // rows shorter than the width
}

TEST(ImagingStatus, HelpersReadAndResetTheLastStatus) {
    BitmapPtr bitmap(Gdiplus_CreateColorBmp(2, 2, 0xFF000000u));
    const RECT outside = {10, 10, 12, 12};
    uint32_t out[4];
    // This failure sets the status that the checks below rely on. The buffer holds 2 x 2 pixels at
    // 8 bytes a row.
    EXPECT_EQ(Gdiplus_GetBitmapBuffer(bitmap.get(), &outside, PIXEL_FORMAT_32BPP_ARGB, out, 8), 0);
    const RECT inside = {0, 0, 2, 2};
    // A later success leaves the failure in place.
    EXPECT_EQ(Gdiplus_GetBitmapBuffer(bitmap.get(), &inside, PIXEL_FORMAT_32BPP_ARGB, out, 8), 1);
    // The order matters: the first call reports the failure and clears it, so the second returns 1
    // and the last error then reads OK.
    EXPECT_EQ(Gdiplus_BitmapOK(bitmap.get()), 0);
    EXPECT_EQ(Gdiplus_BitmapOK(bitmap.get()), 1);
    EXPECT_EQ(Gdiplus_BitmapLastError(bitmap.get()), IMAGING_STATUS_OK);
    // Without a bitmap there is no stored status, so null reads as not OK and as a generic error.
    EXPECT_EQ(Gdiplus_BitmapOK(nullptr), 0);
    EXPECT_EQ(Gdiplus_BitmapLastError(nullptr), IMAGING_STATUS_GENERIC_ERROR);
    // Deleting null must be harmless, and so must ending with a null startup record below.
    Gdiplus_DeleteBitmap(nullptr);

    kimg::StartupRecord* startup = Gdiplus_Init();
    EXPECT_NE(startup, nullptr);
    Gdiplus_DeInit(startup);
    Gdiplus_DeInit(nullptr);
}

}  // namespace
