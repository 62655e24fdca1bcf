// SPDX-License-Identifier: MIT
#pragma once

// The imaging types as seen from C++ and Qt: callers can read a bitmap's QImage, draw through a
// widget's QPainter with the Gdiplus_* drawing functions, and use a region as a QRegion.
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <memory>

#include "kestro_imaging.h"

namespace kimg {

struct Bitmap {
    QImage Image;
    int PixelFormat = KIMG_PIXEL_FORMAT_32BPP_ARGB;
    int LastStatus = KIMG_IMAGING_STATUS_OK;

    // A failure sticks until a status helper reads it.
    void SetStatus(int status) {
        if (status != KIMG_IMAGING_STATUS_OK) {
            LastStatus = status;
        }
    }
    int TakeStatus() {
        const int status = LastStatus;
        LastStatus = KIMG_IMAGING_STATUS_OK;
        return status;
    }
};

struct Graphics {
    // Draws through a painter the caller keeps alive (a widget's paint event, say).
    explicit Graphics(QPainter* painter) : Painter(painter) {}
    // Draws into a bitmap; the bitmap must outlive the surface.
    explicit Graphics(QImage* image) : Owned(std::make_unique<QPainter>()), Painter(Owned.get()) {
        Owned->begin(image);
    }

    bool IsActive() const { return Painter != nullptr && Painter->isActive(); }
    void SetStatus(int status) {
        if (status != KIMG_IMAGING_STATUS_OK) {
            LastStatus = status;
        }
    }

    std::unique_ptr<QPainter> Owned;
    QPainter* Painter = nullptr;
    int LastStatus = KIMG_IMAGING_STATUS_OK;
};

struct Font {
    QFont Value;
};

struct StringFormat {
    int Flags = 0;
    int Alignment = KIMG_STRING_ALIGNMENT_NEAR;
    int LineAlignment = KIMG_STRING_ALIGNMENT_NEAR;
};

struct Brush {
    QBrush Value;
};

struct Region {
    QRegion Value;
};

}  // namespace kimg
