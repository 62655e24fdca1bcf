// SPDX-License-Identifier: MIT
// GIF writing through giflib; Qt reads GIF but does not write it.
#include <gif_lib.h>

#include <QFile>
#include <QHash>

#include <vector>

#include "imaging/ImagingInternal.h"

namespace kimg::detail {

namespace {

// Writes one still picture as a GIF with a single global palette. WriteGif converts the source to
// 32-bit ARGB, BuildPalette reduces it to at most 256 colours with one index byte per pixel, and
// giflib encodes those rows, sending its output through WriteToQFile. Indices holds the rows top
// to bottom without padding, so pixel (x, y) is at y * width + x. Transparent is the palette index
// of the see-through entry, or -1 when no pixel needs one, in which case no transparency block is
// written.
struct Palette {
    std::vector<GifColorType> Colors;
    int Transparent = -1;
    std::vector<GifByteType> Indices;
};

// Cannot collide with a real colour, since Key gives opaque pixels alpha 255: opaque black is
// 0xFF000000.
constexpr QRgb kTransparentKey = 0x00000000u;

// Alpha below one half becomes the transparent entry; other pixels are taken as opaque.
QRgb Key(QRgb pixel) {
    return qAlpha(pixel) < 128 ? kTransparentKey : (pixel | 0xFF000000u);
}

// Exact palette when the picture has at most 256 colours (transparency counted as one),
// otherwise a fixed colour cube.
Palette BuildPalette(const QImage& image) {
    Palette palette;
    const int width = image.width();
    const int height = image.height();
    palette.Indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Maps each key to its palette index, numbered in order of first appearance.
    QHash<QRgb, int> exact;
    bool fits = true;
    for (int y = 0; y < height && fits; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb key = Key(row[x]);
            auto it = exact.find(key);
            if (it == exact.end()) {
                // Tested before inserting, so 256 distinct keys still fit and the highest index,
                // 255, fits in a byte. The 257th ends both loops.
                if (exact.size() == 256) {
                    fits = false;
                    break;
                }
                const int index = static_cast<int>(exact.size());
                it = exact.insert(key, index);
                palette.Colors.push_back({static_cast<GifByteType>(qRed(key)),
                                          static_cast<GifByteType>(qGreen(key)),
                                          static_cast<GifByteType>(qBlue(key))});
                if (key == kTransparentKey) {
                    palette.Transparent = index;
                }
            }
            palette.Indices[static_cast<size_t>(y) * width + x] = static_cast<GifByteType>(*it);
        }
    }
    if (fits) {
        return palette;
    }
    // 6 x 7 x 6 colour cube; entry 252 is kept for transparent pixels.
    palette.Colors.clear();
    // Red varies slowest and blue fastest, which puts a colour at r * 42 + g * 6 + b. The index
    // formula below depends on this order.
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 7; ++g) {
            for (int b = 0; b < 6; ++b) {
                palette.Colors.push_back({static_cast<GifByteType>(r * 51),
                                          static_cast<GifByteType>(g * 255 / 6),
                                          static_cast<GifByteType>(b * 51)});
            }
        }
    }
    constexpr int kCubeTransparent = 252;
    palette.Colors.push_back({0, 0, 0});
    // The abandoned exact pass may have left an index into the discarded palette here. It is set
    // again only if a transparent pixel turns up.
    palette.Transparent = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = row[x];
            int index = kCubeTransparent;
            if (qAlpha(pixel) < 128) {
                palette.Transparent = kCubeTransparent;
            } else {
                // Rounds each channel to its nearest level. For (200, 100, 30) the levels are 4, 2
                // and 1, so the index is 168 + 12 + 1 = 181, which holds (204, 85, 51).
                index = ((qRed(pixel) + 25) / 51) * 42 + ((qGreen(pixel) * 6 + 127) / 255) * 6 +
                        (qBlue(pixel) + 25) / 51;
            }
            palette.Indices[static_cast<size_t>(y) * width + x] = static_cast<GifByteType>(index);
        }
    }
    return palette;
}

int WriteToQFile(GifFileType* gif, const GifByteType* data, int length) {
    // UserData is the QFile pointer given to EGifOpen. A failed write returns -1, which giflib
    // sees as a count different from length.
    auto* file = static_cast<QFile*>(gif->UserData);
    return static_cast<int>(file->write(reinterpret_cast<const char*>(data), length));
}

}  // namespace

bool WriteGif(const QImage& source, const QString& path) {
    // GIF stores width and height in 16 bits.
    if (source.isNull() || source.width() > 0xFFFF || source.height() > 0xFFFF) {
        return false;
    }
    // BuildPalette reads scan lines as QRgb values with plain, not premultiplied, alpha, which
    // this format provides.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        return false;
    }
    Palette palette = BuildPalette(image);
    int colorCount = 2;
    int bits = 1;
    // GIF colour tables have a power-of-two size, at least 2. Five colours give 8 entries and 3
    // bits; the cube's 253 give 256 and 8 bits. The resize below pads with black so that giflib
    // can read colorCount entries.
    while (colorCount < static_cast<int>(palette.Colors.size())) {
        colorCount *= 2;
        ++bits;
    }
    palette.Colors.resize(static_cast<size_t>(colorCount), GifColorType{0, 0, 0});

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    int error = 0;
    GifFileType* gif = EGifOpen(&file, WriteToQFile, &error);
    if (gif == nullptr) {
        return false;
    }
    ColorMapObject* map = GifMakeMapObject(colorCount, palette.Colors.data());
    bool ok = map != nullptr;
    if (ok) {
        // Selects GIF89a, which graphics control extensions need. It must come before the screen
        // descriptor, because that call writes the version header.
        EGifSetGifVersion(gif, true);
        ok = EGifPutScreenDesc(gif, image.width(), image.height(), bits, 0, map) == GIF_OK;
    }
    // A graphics control block applies to the image that follows it, so it has to precede the
    // image descriptor.
    if (ok && palette.Transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = palette.Transparent;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
             GIF_OK;
    }
    if (ok) {
        // Without a local colour map the image uses the global one; without interlacing the rows
        // are sent in plain top-to-bottom order.
        ok = EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) == GIF_OK;
    }
    for (int y = 0; ok && y < image.height(); ++y) {
        ok = EGifPutLine(gif, palette.Indices.data() + static_cast<size_t>(y) * image.width(),
                         image.width()) == GIF_OK;
    }
    // Runs even after a failure, because it also frees gif. It still writes through the QFile, so
    // the file is closed only afterwards.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    // giflib keeps its own copy of the map, so this one is still ours to free.
    if (map != nullptr) {
        GifFreeMapObject(map);
    }
    file.close();
    // Removes the partial output, so a failed encode leaves no truncated GIF behind.
    if (!(ok && closed)) {
        file.remove();
        return false;
    }
    return true;
}

}  // namespace kimg::detail
