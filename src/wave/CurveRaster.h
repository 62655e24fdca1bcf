// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include <QPoint>

class QImage;

// Draws anti-aliased wide polylines straight into a 32-bit image: round joins, flat ends. The
// general painter strokes each wide segment and paints each round join as a separate path, and
// that setup costs several times the pixels themselves; here each segment visits only the pixels
// within reach of it and blends them at once.
class CCurveRaster {
public:
    // points in image pixels (pixel corners, as the painter takes them); colour 0x00RRGGBB;
    // width in pixels. Pixels outside the image are skipped. Fewer than two points draw nothing.
    static void Draw(QImage& image, const std::vector<QPoint>& points, uint32_t rgb, double width);
};
