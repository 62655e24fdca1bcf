// SPDX-License-Identifier: MIT
#include "wave/CurveRaster.h"

#include <algorithm>
#include <cmath>

#include <QImage>

namespace {

// Clamped to 0 ... 1 without branches: inside and outside the line alternate too often along a
// row for a branch to be predicted.
inline float Unit(float v) {
    return std::min(std::max(v, 0.0f), 1.0f);
}

// colour over pixel by m / 255, red and blue in one step and green in another; m = 255 gives the
// colour itself, m = 0 the pixel unchanged.
inline uint32_t Over(uint32_t colour, uint32_t pixel, uint32_t m) {
    const uint32_t n = 255 - m;
    uint32_t rb = (colour & 0xFF00FFu) * m + (pixel & 0xFF00FFu) * n + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    uint32_t g = (colour & 0xFF00u) * m + (pixel & 0xFF00u) * n + 0x8000u;
    g = ((g + ((g >> 8) & 0xFF00u)) >> 8) & 0xFF00u;
    return 0xFF000000u | rb | g;
}

// floor and ceil without a library call (the chart's coordinates are far inside int's range).
inline int FloorInt(float v) {
    const int i = static_cast<int>(v);
    return i - (static_cast<float>(i) > v ? 1 : 0);
}

inline int CeilInt(float v) {
    const int i = static_cast<int>(v);
    return i + (static_cast<float>(i) < v ? 1 : 0);
}

// The pixel covered by coverage (0 ... 1) of colour.
inline void Put(uint32_t& pixel, uint32_t colour, float coverage) {
    const auto m = static_cast<uint32_t>(coverage * 255.0f + 0.5f);
    if (m >= 255) {
        pixel = 0xFF000000u | colour;
    } else if (m != 0) {
        pixel = Over(colour, pixel, m);
    }
}

struct Canvas {
    uchar* Bits;
    size_t Stride;
    int Width;
    int Height;
    uint32_t Colour;
    float Outer;   // coverage falls to 0 at this distance from the line's centre
    float Outer2;  // its square
};

// One segment of the line: pixels within half the width of it, with a one-pixel ramp at the
// edge. Inner ends are round (the joins); the line's own two ends are cut square through their
// points. Where two segments meet, the edge pixels are blended by both.
template <bool Flat>
void Segment(const Canvas& c, QPoint a, QPoint b, bool flatStart, bool flatEnd) {
    const float ax = static_cast<float>(a.x());
    const float ay = static_cast<float>(a.y());
    const float dx = static_cast<float>(b.x() - a.x());
    const float dy = static_cast<float>(b.y() - a.y());
    const float len2 = dx * dx + dy * dy;
    if (len2 == 0.0f) {
        return;
    }
    const float len = std::sqrt(len2);
    const float invLen2 = 1.0f / len2;
    const float nx = -dy / len;
    const float ny = dx / len;
    const float invNx = nx != 0.0f ? 1.0f / nx : 0.0f;
    const float invDx = dx != 0.0f ? 1.0f / dx : 0.0f;
    const float outer = c.Outer;

    // Pixels whose centres (x + 0.5, y + 0.5) lie within reach of the segment.
    const int x0 = std::max(0, CeilInt(std::min(ax, ax + dx) - outer - 0.5f));
    const int x1 = std::min(c.Width - 1, FloorInt(std::max(ax, ax + dx) + outer - 0.5f));
    const int y0 = std::max(0, CeilInt(std::min(ay, ay + dy) - outer - 0.5f));
    const int y1 = std::min(c.Height - 1, FloorInt(std::max(ay, ay + dy) + outer - 0.5f));
    for (int y = y0; y <= y1; ++y) {
        const float py = static_cast<float>(y) + 0.5f - ay;
        // Only the pixels of this row within reach of the infinite line.
        int from = x0;
        int to = x1;
        if (std::fabs(nx) > 1e-6f) {
            const float mid = -py * ny;
            const float e1 = (mid - outer) * invNx;
            const float e2 = (mid + outer) * invNx;
            from = std::max(from, CeilInt(ax + std::min(e1, e2) - 0.5f));
            to = std::min(to, FloorInt(ax + std::max(e1, e2) - 0.5f));
        }
        auto* line = reinterpret_cast<uint32_t*>(c.Bits + static_cast<size_t>(y) * c.Stride);
        // Near its two ends a pixel's nearest point of the segment is an end point; elsewhere it
        // is on the segment, and the distance is linear along the row. t(px) runs from 0 at a to
        // 1 at b.
        const float tRow = py * dy * invLen2;
        const float tStep = dx * invLen2;
        // The middle: pixels midLo ... midHi (before clipping to the row), which lie between
        // the perpendiculars through a and b.
        int midLo = from;
        int midHi = to;
        if (dx != 0.0f) {
            const float p0 = -py * dy * invDx;   // px where t = 0
            const float p1 = p0 + len2 * invDx;  // px where t = 1
            midLo = CeilInt(std::min(p0, p1) + ax - 0.5f);
            midHi = FloorInt(std::max(p0, p1) + ax - 0.5f);
        } else if (tRow < 0.0f || tRow > 1.0f) {
            midLo = to + 1;  // the whole row beyond one end
            midHi = to;
        }
        // Beyond an end of the segment the distance is to that end point (bx, by relative to a).
        auto end = [&](int x, bool atA) {
            const float px = static_cast<float>(x) + 0.5f - ax;
            float coverage;
            if (Flat && (atA ? flatStart : flatEnd)) {
                const float t = tRow + px * tStep;
                const float across = Unit(outer - std::fabs(px * nx + py * ny));
                coverage = across * Unit(0.5f + (atA ? t : 1.0f - t) * len);
            } else {
                const float ex = atA ? px : px - dx;
                const float ey = atA ? py : py - dy;
                const float d2 = ex * ex + ey * ey;
                coverage = d2 >= c.Outer2 ? 0.0f : Unit(outer - std::sqrt(d2));
            }
            Put(line[x], c.Colour, coverage);
        };
        // Left of the middle t < 0 (end a) when the segment runs rightwards, t > 1 otherwise; with
        // dx = 0 the whole row is on one side.
        const bool leftIsA = dx != 0.0f ? dx > 0.0f : tRow < 0.0f;
        const int leftTo = std::min(to, midLo - 1);
        for (int x = from; x <= leftTo; ++x) {
            end(x, leftIsA);
        }
        const int midFrom = std::max(from, midLo);
        const int midTo = std::min(to, midHi);
        // In the middle the distance s is linear along the row; where it is within inner the
        // pixel is wholly covered.
        int solidFrom = midTo + 1;
        int solidTo = midTo;
        const float inner = outer - 1.0f;
        if (nx != 0.0f) {
            const float mid = -py * ny;
            const float e1 = (mid - inner) * invNx;
            const float e2 = (mid + inner) * invNx;
            solidFrom = std::max(midFrom, CeilInt(ax + std::min(e1, e2) - 0.5f));
            solidTo = std::min(midTo, FloorInt(ax + std::max(e1, e2) - 0.5f));
        } else if (std::fabs(py * ny) <= inner) {
            solidFrom = midFrom;
            solidTo = midTo;
        }
        if (solidFrom > solidTo) {
            solidFrom = midTo + 1;
            solidTo = midTo;
        }
        auto fringe = [&](int x) {
            const float d = (static_cast<float>(x) + 0.5f - ax) * nx + py * ny;
            Put(line[x], c.Colour, Unit(outer - std::fabs(d)));
        };
        for (int x = midFrom; x < solidFrom; ++x) {
            fringe(x);
        }
        std::fill(line + solidFrom, line + solidTo + 1, 0xFF000000u | c.Colour);
        for (int x = solidTo + 1; x <= midTo; ++x) {
            fringe(x);
        }
        for (int x = std::max(from, midHi + 1); x <= to; ++x) {
            end(x, !leftIsA);
        }
    }
}

}  // namespace

void CCurveRaster::Draw(QImage& image, const std::vector<QPoint>& points, uint32_t rgb,
                        double width) {
    if (points.size() < 2 || image.isNull() || image.depth() != 32) {
        return;
    }
    const float half = static_cast<float>(std::max(width, 1.0) / 2.0);
    const float outer = half + 0.5f;
    const Canvas c{image.bits(),    static_cast<size_t>(image.bytesPerLine()),
                   image.width(),   image.height(),
                   rgb & 0xFFFFFFu, outer,
                   outer * outer};
    const size_t last = points.size() - 1;
    for (size_t k = 1; k <= last; ++k) {
        if (k == 1 || k == last) {
            Segment<true>(c, points[k - 1], points[k], k == 1, k == last);
        } else {
            Segment<false>(c, points[k - 1], points[k], false, false);
        }
    }
}
