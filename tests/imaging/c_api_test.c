// SPDX-License-Identifier: MIT
/* Compiled as C: the public header must stand alone and the library must link from C. */
#include <stdio.h>
#include <string.h>

#include "kestro_imaging.h"

// Drives the library from a single C main: a red bitmap is made, read back, turned grey and made
// into a region, then some lookups and null inputs are tried. This counter collects failed checks
// over the whole run and decides the exit code.
static int failures = 0;

// A failed check is printed and counted but does not stop the run. The do/while (0) makes the
// macro a single statement, so it also works in an if without braces.
#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

int main(void) {
    Bitmap* red = Gdiplus_CreateColorBmp(4, 3, 0xFFFF0000u);
    Bitmap* grey = NULL;
    RECT all = {0, 0, 4, 3};
    unsigned char pixels[3][16];
    CLSID id;
    HRGN region = NULL;
    RECT box = {0, 0, 0, 0};

    CHECK(red != NULL);
    CHECK(Gdiplus_BitmapOK(red) == 1);
    CHECK(Gdiplus_GetBitmapWidth(red) == 4);
    CHECK(Gdiplus_GetBitmapBuffer(red, &all, PIXEL_FORMAT_32BPP_ARGB, pixels, 16) == 1);
    // Bytes lie in the order blue, green, red, alpha, so opaque red reads 00 00 FF FF.
    CHECK(pixels[2][0] == 0x00 && pixels[2][2] == 0xFF && pixels[2][3] == 0xFF);

    grey = Gdiplus_Gray(red);
    CHECK(grey != NULL);
    CHECK(Gdiplus_GetBitmapBuffer(grey, &all, PIXEL_FORMAT_32BPP_ARGB, pixels, 16) == 1);
    // Red has a luma weight of about 0.299, and 0.299 * 255 = 76.2 gives 76 in the three colour
    // bytes.
    CHECK(pixels[0][0] == 76 && pixels[0][1] == 76 && pixels[0][2] == 76);

    region = Gdiplus_CreateRgnFromBitmap(red, 1);
    CHECK(region != NULL);
    CHECK(Gdiplus_GetRgnBox(region, &box) == 1); /* three equal rows, one rectangle */
    CHECK(box.right == 4 && box.bottom == 3);
    Gdiplus_DeleteRgn(region);

    CHECK(Gdiplus_GetPictureTypeByFileNameA("photo.JPG") == PICTURE_TYPE_JPEG);
    CHECK(Gdiplus_GetEncoderClsidByFormatTypeA("image/png", &id) == 1);
    CHECK(Gdiplus_GetStringFormat(0x0401) == 1);
    CHECK(Gdiplus_BitmapLastError(NULL) == IMAGING_STATUS_GENERIC_ERROR);
    CHECK(Gdiplus_LoadBitmapFromData(NULL, 0) == NULL);

    Gdiplus_DeleteBitmap(grey);
    Gdiplus_DeleteBitmap(red);
    if (failures == 0) {
        printf("C interface: all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
