// SPDX-License-Identifier: MIT
// libFuzzer target: decoding untrusted bytes must give a bitmap or null, never a crash or a read
// outside the input. Built by the fuzz preset and run by scripts/fuzz.
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestro_imaging.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Image plugins are found through the application's library paths.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kimg::Bitmap* bitmap = Gdiplus_LoadBitmapFromData(data, size);
    if (bitmap == nullptr) {
        return 0;
    }
    // Whatever decoded must be usable end to end.
    const int width = Gdiplus_GetBitmapWidth(bitmap);
    const int height = Gdiplus_GetBitmapHeight(bitmap);
    if (width > 0 && height > 0) {
        const RECT corner = {0, 0, width < 16 ? width : 16, height < 16 ? height : 16};
        std::vector<uint8_t> pixels(16 * 16 * 4);
        Gdiplus_GetBitmapBuffer(bitmap, &corner, PIXEL_FORMAT_32BPP_ARGB, pixels.data(), 16 * 4);
        // The whole-image operations walk every pixel; on the huge pictures a few header bytes
        // can declare they would only slow the search down, so they run on modest sizes.
        if (static_cast<int64_t>(width) * height <= (int64_t{1} << 20)) {
            Gdiplus_DeleteBitmap(Gdiplus_Gray(bitmap));
            Gdiplus_DeleteRgn(Gdiplus_CreateRgnFromBitmap(bitmap, 128));
        }
    }
    Gdiplus_DeleteBitmap(bitmap);
    return 0;
}
