// SPDX-License-Identifier: MIT
/* Compiled as C after X11's headers, which declare Font and Region of their own: the public header
 * must then keep to its prefixed names, and the program's own names must stay X11's. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>

#include "kestro_imaging.h"

/* Names a program may well have of its own; without the short names nothing of ours takes them. */
typedef struct Point {
    double Latitude;
    double Longitude;
} Point;
typedef int Bitmap;

int main(void) {
    int failures = 0;
    Font xfont = (Font)0;   /* X11's XID */
    Region xregion = NULL;  /* X11's struct _XRegion* */
    Point here = {1.5, 2.5};
    Bitmap count = 3;
    kimg_Bitmap* bitmap = Gdiplus_CreateColorBmp(2, 2, 0xFF00FF00u);
    kimg_RECT all = {0, 0, 2, 2};
    unsigned char pixels[2][8];
    kimg_HRGN region = NULL;

    if (bitmap == NULL || Gdiplus_GetBitmapWidth(bitmap) != 2) {
        fprintf(stderr, "no bitmap\n");
        ++failures;
    }
    if (Gdiplus_GetBitmapBuffer(bitmap, &all, KIMG_PIXEL_FORMAT_32BPP_ARGB, pixels, 8) != 1 ||
        pixels[0][1] != 0xFF || pixels[0][2] != 0x00) {
        fprintf(stderr, "wrong pixels\n");
        ++failures;
    }
    region = Gdiplus_CreateRgnFromBitmap(bitmap, 1);
    if (region == NULL || Gdiplus_PtInRgn(region, 1, 1) != 1) {
        fprintf(stderr, "wrong region\n");
        ++failures;
    }
    Gdiplus_DeleteRgn(region);
    Gdiplus_DeleteBitmap(bitmap);
    (void)xfont;
    (void)xregion;
    return failures == 0 && here.Longitude > here.Latitude && count == 3 ? 0 : 1;
}
