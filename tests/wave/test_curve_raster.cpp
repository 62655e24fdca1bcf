// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>

#include "wave/CurveRaster.h"

namespace {

constexpr int kSize = 128;

QImage Black() {
    QImage image(kSize, kSize, QImage::Format_RGB32);
    image.fill(0xFF000000u);
    return image;
}

// Coverage of a pixel drawn in white over black, 0 ... 1.
double Coverage(const QImage& image, int x, int y) {
    return qRed(image.pixel(x, y)) / 255.0;
}

double Length(QPoint d) {
    return std::hypot(d.x(), d.y());
}

// How far along a-b the centre of pixel (x, y) lies, in pixels from a (negative before a).
double Along(int x, int y, QPoint a, QPoint b) {
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return ((x + 0.5 - a.x()) * dx + (y + 0.5 - a.y()) * dy) / std::hypot(dx, dy);
}

// Distance from the centre of pixel (x, y) to the segment a-b.
double Distance(int x, int y, QPoint a, QPoint b) {
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    const double t = std::clamp(Along(x, y, a, b) / length, 0.0, 1.0);
    return std::hypot(x + 0.5 - a.x() - t * (b.x() - a.x()), y + 0.5 - a.y() - t * (b.y() - a.y()));
}

}  // namespace

// One segment at many angles, either way round: the covered area is its length times the width
// (its ends are cut square), pixels well inside are wholly the colour, pixels out of reach stay
// untouched.
TEST(CurveRaster, SegmentsOfEveryDirectionHaveTheirWidth) {
    const QPoint centre(64, 64);
    for (const QPoint d : {QPoint(40, 0), QPoint(0, 40), QPoint(30, 30), QPoint(-30, 20),
                           QPoint(10, -40), QPoint(40, 3), QPoint(-40, -1)}) {
        for (const double width : {1.0, 3.0, 5.0}) {
            QImage image = Black();
            const QPoint a = centre - d;
            const QPoint b = centre + d;
            CCurveRaster::Draw(image, {a, b}, 0xFFFFFF, width);
            // The shape does not depend on which way the segment runs...
            QImage reversed = Black();
            CCurveRaster::Draw(reversed, {b, a}, 0xFFFFFF, width);
            ASSERT_EQ(image, reversed) << d.x() << "," << d.y() << " width " << width;
            // Nor on which side of the image it lies: the mirrored segment gives the mirror image.
            QImage mirrored = Black();
            CCurveRaster::Draw(mirrored,
                               {QPoint(kSize - a.x(), a.y()), QPoint(kSize - b.x(), b.y())},
                               0xFFFFFF, width);
            ASSERT_EQ(image.mirrored(true, false), mirrored)
                << d.x() << "," << d.y() << " width " << width;
            double area = 0.0;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const double c = Coverage(image, x, y);
                    area += c;
                    const double r = Distance(x, y, a, b);
                    if (r >= width / 2 + 0.5) {
                        ASSERT_EQ(c, 0.0) << x << "," << y << " width " << width;
                    }
                    const double along = Along(x, y, a, b);
                    if (r <= width / 2 - 0.5 && along >= 0.5 && along <= 2 * Length(d) - 0.5) {
                        ASSERT_EQ(c, 1.0) << x << "," << y << " width " << width;
                    }
                }
            }
            const double length = 2 * Length(d);
            // A one-pixel line at 45 degrees samples its edge ramp at the same offsets in every
            // row, which overstates it by about a tenth; wider lines are within a few per cent.
            const double tolerance = width < 2 ? 0.15 : 0.04;
            EXPECT_NEAR(area, length * width, tolerance * length * width)
                << d.x() << "," << d.y() << " width " << width;
        }
    }
}

// A sharp V: the join is round (no notch on the outside of the bend), the two ends are square
// (nothing drawn beyond them), and the colour is laid over what was there.
TEST(CurveRaster, JoinsAreRoundEndsSquare) {
    QImage image = Black();
    const QPoint a(20, 100), v(64, 20), b(108, 100);
    CCurveRaster::Draw(image, {a, v, b}, 0x00FF00, 9.0);
    const double second = std::hypot(b.x() - v.x(), b.y() - v.y());
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double r = std::min(Distance(x, y, a, v), Distance(x, y, v, b));
            // Past the square ends, measured along the first and the last segment.
            const double beforeA = -Along(x, y, a, v);
            const double afterB = Along(x, y, v, b) - second;
            if (r <= 4.0 && beforeA <= -0.5 && afterB <= -0.5) {
                EXPECT_EQ(image.pixel(x, y), 0xFF00FF00u) << x << "," << y;
            }
            if (r >= 5.0 || beforeA >= 0.5 || afterB >= 0.5) {
                EXPECT_EQ(image.pixel(x, y), 0xFF000000u) << x << "," << y;
            }
        }
    }
}

// Lines running out of the image are drawn where they are inside it and nowhere else; too few
// points draw nothing.
TEST(CurveRaster, ClipsToTheImage) {
    QImage image = Black();
    CCurveRaster::Draw(image, {QPoint(-50, 64), QPoint(200, 64)}, 0xFFFFFF, 5.0);
    CCurveRaster::Draw(image, {QPoint(64, -1000), QPoint(64, 1000)}, 0xFFFFFF, 5.0);
    EXPECT_EQ(Coverage(image, 0, 64), 1.0);
    EXPECT_EQ(Coverage(image, kSize - 1, 64), 1.0);
    EXPECT_EQ(Coverage(image, 64, 0), 1.0);
    EXPECT_EQ(Coverage(image, 64, kSize - 1), 1.0);
    EXPECT_EQ(Coverage(image, 10, 10), 0.0);

    QImage untouched = Black();
    CCurveRaster::Draw(untouched, {QPoint(10, 10)}, 0xFFFFFF, 5.0);
    CCurveRaster::Draw(untouched, {}, 0xFFFFFF, 5.0);
    EXPECT_EQ(untouched, Black());
}
