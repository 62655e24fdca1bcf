// SPDX-License-Identifier: MIT
// Drawing on surfaces, grey copies, alpha rewrites and regions.
#include <gtest/gtest.h>

#include <QRegion>

#include "ImagingTestUtil.h"

namespace {

// Draws through the Gdiplus_ calls into small bitmaps held in memory and compares the resulting
// pixels with values worked out by hand. A Surface pairs a bitmap with a graphics object open on
// it: a test either samples through At, which keeps the surface usable, or resets Draw first and
// then reads Target directly. The grey, alpha and region tests need no surface and go from bitmap
// to bitmap or from bitmap to region. Null and empty arguments are tried beside ordinary ones,
// since the calls must answer them without harm.
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kGreen = 0xFF00FF00u;
constexpr QRgb kBlack = 0xFF000000u;

// Target is declared before Draw because members are built in that order and Draw's initializer
// reads Target.get(). Destruction runs the other way round, so the graphics object goes while its
// image still exists.
struct Surface {
    explicit Surface(int width, int height, uint32_t fill = kWhite)
        : Target(Gdiplus_CreateColorBmp(width, height, fill)),
          Draw(Gdiplus_CreateGraphicsFromBitmap(Target.get())) {}
    // Qt resets pen, brush, transform and clip when a painter begins, so settings made on the
    // painter before a sample are gone after it. Draw must still be held here: a test that has
    // reset it reads Target instead.
    QRgb At(int x, int y) {
        Draw->Painter->end();  // flush, then keep drawing on a fresh painter
        const QRgb pixel = PixelOf(Target.get(), x, y);
        Draw->Painter->begin(&Target->Image);
        return pixel;
    }
    BitmapPtr Target;
    GraphicsPtr Draw;
};

// 400 x 300: red bands x < 50 and x >= 350, green between, with a black 30 x 30 square in the
// middle (185..214, 135..164).
BitmapPtr Picture400x300() {
    QImage image(400, 300, QImage::Format_ARGB32);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            QRgb pixel = (x < 50 || x >= 350) ? 0xFFFF0000u : kGreen;
            if (x >= 185 && x < 215 && y >= 135 && y < 165) {
                pixel = kBlack;
            }
            image.setPixel(x, y, pixel);
        }
    }
    return MakeBitmap(image);
}

TEST(ImagingDrawBitmap, CropFillsTheDestinationUndistorted) {
    BitmapPtr picture = Picture400x300();
    Surface surface(200, 200);
    const RECT dest = {0, 0, 200, 200};
    // Column x of the result comes from source column 50 + 1.5 x, which puts the square at (185 -
    // 50) / 1.5 = 90 up to 110. The samples at 92 and 108 lie just inside, those at 86 and 114
    // just outside, with room for smoothing at the edge. Squeezing all 400 columns into 200 would
    // bring red to x = 3.
    Gdiplus_DrawBitmap(surface.Draw.get(), &dest, picture.get(), nullptr, DISPOSE_CROP);
    // The middle 300 x 300 scaled by 2/3: no red bands, the square 20 x 20 around the centre.
    EXPECT_EQ(surface.At(3, 3), kGreen);
    EXPECT_EQ(surface.At(196, 196), kGreen);
    EXPECT_EQ(surface.At(3, 196), kGreen);
    EXPECT_EQ(surface.At(100, 100), kBlack);
    EXPECT_EQ(surface.At(92, 92), kBlack);
    EXPECT_EQ(surface.At(108, 108), kBlack);
    EXPECT_EQ(surface.At(86, 100), kGreen);
    EXPECT_EQ(surface.At(114, 100), kGreen);
    EXPECT_EQ(surface.At(100, 86), kGreen);
    EXPECT_EQ(surface.At(100, 114), kGreen);
}

TEST(ImagingDrawBitmap, FitCentresWithEmptyBands) {
    BitmapPtr picture = Picture400x300();
    Surface surface(200, 200);
    const RECT dest = {0, 0, 200, 200};
    // The smaller of 200 / 400 and 200 / 300 sets the scale, 0.5, and (200 - 150) / 2 = 25 centres
    // the result. Rows 25 to 174 are covered; the samples keep a few pixels away from both
    // borders.
    Gdiplus_DrawBitmap(surface.Draw.get(), &dest, picture.get(), nullptr, DISPOSE_FIT);
    // 200 x 150 at y = 25: the red bands 25 pixels wide, 25 untouched rows above and below.
    EXPECT_EQ(surface.At(100, 23), kWhite);
    EXPECT_EQ(surface.At(100, 177), kWhite);
    EXPECT_EQ(surface.At(100, 28), kGreen);
    EXPECT_EQ(surface.At(100, 172), kGreen);
    EXPECT_EQ(surface.At(10, 100), 0xFFFF0000u);
    EXPECT_EQ(surface.At(190, 100), 0xFFFF0000u);
    EXPECT_EQ(surface.At(100, 100), kBlack);
}

TEST(ImagingDrawBitmap, CentreAndTileDrawUnscaled) {
    BitmapPtr coords = MakeBitmap(CoordinateImage(400, 300));
    Surface centre(200, 200);
    const RECT dest = {0, 0, 200, 200};
    Gdiplus_DrawBitmap(centre.Draw.get(), &dest, coords.get(), nullptr, DISPOSE_CENTER);
    centre.Draw.reset();
    // The cut starts at (400 - 200) / 2 = 100 and (300 - 200) / 2 = 50. It runs past column 255,
    // where red starts again from 0 and blue rises to 16, so a shift by 256 columns would show.
    EXPECT_EQ(centre.Target->Image, coords->Image.copy(100, 50, 200, 200));

    BitmapPtr small = MakeBitmap(CoordinateImage(30, 30));
    Surface tiles(120, 60);
    const RECT box = {0, 0, 100, 50};
    // Neither side of the box is a multiple of 30: across it holds three tiles and 10 columns of a
    // fourth, down it one tile and 20 rows of a second. The surface is larger than the box, so a
    // tile spilling over would show.
    Gdiplus_DrawBitmap(tiles.Draw.get(), &box, small.get(), nullptr, DISPOSE_TILE);
    tiles.Draw.reset();
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            const QRgb expected =
                (x < 100 && y < 50) ? PixelOf(small.get(), x % 30, y % 30) : kWhite;
            ASSERT_EQ(PixelOf(tiles.Target.get(), x, y), expected) << x << "," << y;
        }
    }
}

TEST(ImagingDrawBitmap, SourceRectangleAndEmptyArguments) {
    BitmapPtr coords = MakeBitmap(CoordinateImage(50, 50));
    Surface surface(20, 20);
    const RECT dest = {2, 3, 12, 13};
    const RECT src = {20, 30, 30, 40};
    Gdiplus_DrawBitmap(surface.Draw.get(), &dest, coords.get(), &src, 99);  // stretch, 1:1 here
    EXPECT_EQ(surface.At(2, 3), qRgba(20, 30, 0, 255));
    EXPECT_EQ(surface.At(11, 12), qRgba(29, 39, 0, 255));
    EXPECT_EQ(surface.At(12, 13), kWhite);

    Surface untouched(20, 20);
    const RECT empty = {5, 5, 5, 9};
    const RECT inverted = {9, 9, 5, 5};
    // Five calls with nothing to draw: a destination of zero width, a source with swapped edges,
    // then a null destination, bitmap and graphics object. None may change a pixel.
    Gdiplus_DrawBitmap(untouched.Draw.get(), &empty, coords.get(), nullptr, DISPOSE_CROP);
    Gdiplus_DrawBitmap(untouched.Draw.get(), &dest, coords.get(), &inverted, DISPOSE_CROP);
    Gdiplus_DrawBitmap(untouched.Draw.get(), nullptr, coords.get(), nullptr, DISPOSE_CROP);
    Gdiplus_DrawBitmap(untouched.Draw.get(), &dest, nullptr, nullptr, DISPOSE_CROP);
    Gdiplus_DrawBitmap(nullptr, &dest, coords.get(), nullptr, DISPOSE_CROP);
    untouched.Draw.reset();
    QImage white(20, 20, QImage::Format_ARGB32);
    white.fill(kWhite);
    EXPECT_EQ(untouched.Target->Image, white);
}

TEST(ImagingDrawAlpha, ScalesOpacityByAlphaOver256) {
    BitmapPtr white(Gdiplus_CreateColorBmp(10, 10, kWhite));
    Surface surface(30, 20, kBlack);
    const RECT dest = {0, 0, 30, 20};
    // With the stretch argument 0 the source keeps its size and covers (10, 5) to (19, 14). On
    // black the red channel directly gives the share of white: 255 * 255 / 256 is about 254. The
    // stretched case below gives 255 * 128 / 256 = 127.5, hence the tolerance.
    Gdiplus_DrawAlphaBitmap(surface.Draw.get(), &dest, white.get(), nullptr, 0, 255);
    // Unstretched: the 10 x 10 source centred at (10, 5); alpha 255 is 255/256, not opaque.
    EXPECT_EQ(qRed(surface.At(9, 9)), 0);
    EXPECT_NEAR(qRed(surface.At(10, 5)), 254, 1);
    EXPECT_NEAR(qRed(surface.At(19, 14)), 254, 1);
    EXPECT_EQ(qRed(surface.At(20, 15)), 0);

    Surface stretched(30, 20, kBlack);
    Gdiplus_DrawAlphaBitmap(stretched.Draw.get(), &dest, white.get(), nullptr, 1, 0x180);
    EXPECT_NEAR(qRed(stretched.At(15, 10)), 128, 1);  // only the low 8 bits: 0x80
}

TEST(ImagingShapes, FillRectPolygonAndOutline) {
    Surface surface(40, 40);
    kimg::Brush* green = Gdiplus_CreateSolidBrush(kGreen);
    const RECT rect = {2, 3, 6, 8};
    Gdiplus_FillRect(surface.Draw.get(), &rect, green);
    EXPECT_EQ(surface.At(2, 3), kGreen);
    EXPECT_EQ(surface.At(5, 7), kGreen);
    EXPECT_EQ(surface.At(6, 7), kWhite);
    EXPECT_EQ(surface.At(5, 8), kWhite);

    // A self-crossing star leaves its centre empty under the alternate rule.
    const kimg::Point star[] = {{20, 10}, {26, 30}, {10, 17}, {30, 17}, {14, 30}};
    Gdiplus_FillPolygon(surface.Draw.get(), star, 5, green);
    // The outline winds twice around the middle, an even count, so it stays empty; the tip at (20,
    // 13) is wound once and filled.
    EXPECT_EQ(surface.At(20, 21), kWhite);
    EXPECT_EQ(surface.At(20, 13), kGreen);
    EXPECT_EQ(Gdiplus_GraphicsLastError(surface.Draw.get()), IMAGING_STATUS_OK);
    // A failed call leaves its status on the graphics object, and reading the status clears it:
    // the first read returns the failure, the second is back to OK.
    Gdiplus_FillPolygon(surface.Draw.get(), nullptr, 5, green);
    EXPECT_EQ(Gdiplus_GraphicsLastError(surface.Draw.get()), IMAGING_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Gdiplus_GraphicsLastError(surface.Draw.get()), IMAGING_STATUS_OK);
    EXPECT_EQ(Gdiplus_GraphicsLastError(nullptr), IMAGING_STATUS_GENERIC_ERROR);
    Gdiplus_DeleteBrush(green);

    Surface outline(40, 40);
    const RECT box = {10, 10, 21, 21};  // outline rectangle (10, 10, 10, 10) with a 1-pixel pen
    // The width is right - left - 1 = 21 - 10 - 1 = 10, so the far edges run along x = 20 and y =
    // 20 and row 22 stays white. The edge checks ask for a change from white rather than the exact
    // pen colour, which leaves room for smoothing.
    Gdiplus_DrawRect(outline.Draw.get(), &box, 0xFF0000FFu, 1.0f);
    outline.Draw.reset();
    const QImage& image = outline.Target->Image;
    EXPECT_NE(image.pixel(15, 10), kWhite);  // top edge
    EXPECT_NE(image.pixel(10, 15), kWhite);  // left edge
    EXPECT_EQ(image.pixel(15, 15), kWhite);  // hollow
    EXPECT_EQ(image.pixel(15, 22), kWhite);
}

TEST(ImagingText, DrawsInTheLayoutRectangleWithTheColour) {
    Surface surface(120, 40, kBlack);
    const kimg::RectF layout = {10.0f, 5.0f, 100.0f, 30.0f};
    const kimg::Color red = {0xFFFF0000u};
    kimg::Font* font = Gdiplus_CreateFontW(L"Sans", 14.0f, FONT_STYLE_BOLD, FONT_UNIT_PIXEL);
    ASSERT_NE(font, nullptr);
    Gdiplus_DrawText(surface.Draw.get(), L"HHHH", &layout, &red, nullptr, font);
    surface.Draw.reset();
    int reddish = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x) {
            const QRgb pixel = PixelOf(surface.Target.get(), x, y);
            if (pixel != kBlack) {
                EXPECT_TRUE(x >= 10 && x < 110 && y >= 5 && y < 35) << x << "," << y;
                EXPECT_EQ(qGreen(pixel), 0);
                reddish += qRed(pixel) > 128 ? 1 : 0;
            }
        }
    }
    // Without this count the loop would also pass on an empty picture, as its checks run on
    // changed pixels only.
    EXPECT_GT(reddish, 20);

    Surface blank(20, 20, kBlack);
    Gdiplus_DrawText(blank.Draw.get(), L"", &layout, &red, nullptr, font);
    Gdiplus_DrawText(blank.Draw.get(), nullptr, &layout, &red, nullptr, font);
    Gdiplus_DrawText(nullptr, L"x", &layout, &red, nullptr, font);
    EXPECT_EQ(Gdiplus_GraphicsLastError(blank.Draw.get()), IMAGING_STATUS_OK);
    Gdiplus_DeleteFont(font);
}

TEST(ImagingText, StringFormatByLanguage) {
    EXPECT_EQ(Gdiplus_GetStringFormat(0x0401), 1);
    EXPECT_EQ(Gdiplus_GetStringFormat(0x040D), 1);
    EXPECT_EQ(Gdiplus_GetStringFormat(0x7F0401), 1);  // only the low 16 bits count
    EXPECT_EQ(Gdiplus_GetStringFormat(0x0409), 0);
    EXPECT_EQ(Gdiplus_GetStringFormat(0x0804), 0);
}

TEST(ImagingGray, WeightsChannelsAndKeepsAlpha) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 128));
    image.setPixel(1, 0, qRgba(10, 200, 30, 255));
    BitmapPtr source = MakeBitmap(image);
    BitmapPtr grey(Gdiplus_Gray(source.get()));
    ASSERT_TRUE(grey);
    // The weights 77, 150 and 29 add up to 256, so white would stay 255. Pure red gives 77 * 255 /
    // 256 = 76 after integer division, the second pixel 31640 / 256 = 123.
    EXPECT_EQ(PixelOf(grey.get(), 0, 0), qRgba(76, 76, 76, 128));
    const int y = (77 * 10 + 150 * 200 + 29 * 30) / 256;
    EXPECT_EQ(PixelOf(grey.get(), 1, 0), qRgba(y, y, y, 255));

    BitmapPtr rgb(Gdiplus_ModifyBitmapFormat(source.get(), PIXEL_FORMAT_24BPP_RGB));
    BitmapPtr greyRgb(Gdiplus_Gray(rgb.get()));
    ASSERT_TRUE(greyRgb);
    EXPECT_EQ(Gdiplus_GetBitmapPixelFormat(greyRgb.get()), PIXEL_FORMAT_24BPP_RGB);
    EXPECT_EQ(PixelOf(greyRgb.get(), 1, 0), qRgb(y, y, y));

    // Indexed: same indices, palette turned grey.
    BitmapPtr indexed(Gdiplus_CreateBitmap(2, 1, PIXEL_FORMAT_8BPP_INDEXED));
    indexed->Image.setColor(7, qRgb(255, 0, 0));
    // On an indexed image setPixel takes a palette index, not a colour. The copy must keep index 7
    // while entry 7 turns from red to grey 76.
    indexed->Image.setPixel(1, 0, 7);
    BitmapPtr greyIndexed(Gdiplus_Gray(indexed.get()));
    ASSERT_TRUE(greyIndexed);
    EXPECT_EQ(greyIndexed->Image.pixelIndex(1, 0), 7);
    EXPECT_EQ(PixelOf(greyIndexed.get(), 1, 0), qRgb(76, 76, 76));
    EXPECT_EQ(Gdiplus_Gray(nullptr), nullptr);
}

TEST(ImagingAlpha, RewritesOnlyPixelsInTheAlphaRange) {
    QImage image(4, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(1, 2, 3, 0));
    image.setPixel(1, 0, qRgba(4, 5, 6, 1));
    image.setPixel(2, 0, qRgba(7, 8, 9, 255));
    image.setPixel(3, 0, qRgba(0, 0, 0, 0));
    image.setPixel(0, 1, qRgba(0, 0, 0, 0));
    image.setPixel(1, 1, qRgba(0, 0, 0, 0));
    image.setPixel(2, 1, qRgba(0, 0, 0, 100));
    image.setPixel(3, 1, qRgba(0, 0, 0, 0));
    BitmapPtr bitmap = MakeBitmap(image);
    // The last two arguments bound the alpha values to be replaced, and a null rectangle stands
    // for the whole bitmap. With 0 and 0 the pixel of alpha 1 is just out of range; a replaced
    // pixel keeps its colour.
    Gdiplus_SetBitmapAlpha(bitmap.get(), nullptr, 0x1C8, 0, 0);  // low 8 bits: 200
    EXPECT_EQ(PixelOf(bitmap.get(), 0, 0), qRgba(1, 2, 3, 200));
    EXPECT_EQ(PixelOf(bitmap.get(), 1, 0), qRgba(4, 5, 6, 1));
    EXPECT_EQ(PixelOf(bitmap.get(), 2, 0), qRgba(7, 8, 9, 255));
    EXPECT_EQ(qAlpha(PixelOf(bitmap.get(), 3, 1)), 200);

    // A rectangle partly outside is clipped; the range is inclusive.
    BitmapPtr second = MakeBitmap(image);
    const RECT part = {2, 1, 10, 10};
    // Clipping the rectangle to 4 x 2 leaves (2, 1) and (3, 1). Pixel (1, 1) has a matching alpha
    // but lies outside; (2, 1) has alpha 100, the upper bound itself.
    Gdiplus_SetBitmapAlpha(second.get(), &part, 50, 0, 100);
    EXPECT_EQ(qAlpha(PixelOf(second.get(), 1, 1)), 0);
    EXPECT_EQ(qAlpha(PixelOf(second.get(), 2, 1)), 50);
    EXPECT_EQ(qAlpha(PixelOf(second.get(), 3, 1)), 50);
    EXPECT_EQ(qAlpha(PixelOf(second.get(), 0, 0)), 0);
    Gdiplus_SetBitmapAlpha(nullptr, nullptr, 1, 0, 255);
}

TEST(ImagingRegion, EqualsTheUnionOfRunsBeyondOneBatch) {
    // Every other pixel opaque: 50 runs a row, 5000 in all.
    QImage image(100, 100, QImage::Format_ARGB32);
    QRegion expected;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool on = (x + y) % 2 == 0;
            image.setPixel(x, y, on ? qRgba(0, 0, 0, 200) : qRgba(255, 255, 255, 10));
            if (on) {
                expected += QRect(x, y, 1, 1);
            }
        }
    }
    BitmapPtr bitmap = MakeBitmap(image);
    kimg::HRGN region = Gdiplus_CreateRgnFromBitmap(bitmap.get(), 0x180);  // threshold 128
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->Value.xored(expected).isEmpty());
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(Gdiplus_PtInRgn(region, x, y), (x + y) % 2 == 0 ? 1 : 0);
        }
    }
    RECT box{};
    // No two opaque pixels share a side, so no runs can merge and the returned rectangle count
    // equals the pixel count, 100 * 50. The box edges are exclusive, so column and row 99 give
    // 100.
    EXPECT_EQ(Gdiplus_GetRgnBox(region, &box), 5000);
    EXPECT_EQ(box.right, 100);
    EXPECT_EQ(box.bottom, 100);
    Gdiplus_DeleteRgn(region);

    kimg::HRGN whole = Gdiplus_CreateRgnFromBitmap(bitmap.get(), 0);
    EXPECT_TRUE(whole->Value.xored(QRegion(0, 0, 100, 100)).isEmpty());
    EXPECT_EQ(whole->Value.rectCount(), 1);  // equal rows merge into one rectangle
    Gdiplus_DeleteRgn(whole);
    // The highest alpha here is 200, so nothing qualifies. The result is an empty region, not
    // null, and still has to be deleted.
    kimg::HRGN none = Gdiplus_CreateRgnFromBitmap(bitmap.get(), 255);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->Value.isEmpty());
    // A pixel whose alpha is the threshold itself is inside.
    kimg::HRGN exact = Gdiplus_CreateRgnFromBitmap(bitmap.get(), 200);
    ASSERT_NE(exact, nullptr);
    EXPECT_TRUE(exact->Value.xored(expected).isEmpty());
    Gdiplus_DeleteRgn(exact);
    EXPECT_EQ(Gdiplus_GetRgnBox(none, nullptr), 0);
    Gdiplus_DeleteRgn(none);
    EXPECT_EQ(Gdiplus_CreateRgnFromBitmap(nullptr, 1), nullptr);
    EXPECT_EQ(Gdiplus_GetRgnBox(nullptr, nullptr), -1);
}

TEST(ImagingGraphics, IndexedBitmapsHaveNoSurface) {
    BitmapPtr indexed(Gdiplus_CreateBitmap(4, 4, PIXEL_FORMAT_8BPP_INDEXED));
    EXPECT_EQ(Gdiplus_CreateGraphicsFromBitmap(indexed.get()), nullptr);
    EXPECT_EQ(Gdiplus_CreateGraphicsFromBitmap(nullptr), nullptr);
    // A surface over a painter that is not drawing records the failure.
    QPainter idle;
    // The painter was never begun, and it is declared first so that it outlives the graphics
    // object. The failed fill is reported through the status on that object, which can be read
    // after the brush is gone.
    kimg::Graphics graphics(&idle);
    kimg::Brush* brush = Gdiplus_CreateSolidBrush(kGreen);
    const RECT rect = {0, 0, 2, 2};
    Gdiplus_FillRect(&graphics, &rect, brush);
    Gdiplus_DeleteBrush(brush);
    EXPECT_EQ(Gdiplus_GraphicsLastError(&graphics), IMAGING_STATUS_WRONG_STATE);
}

}  // namespace
