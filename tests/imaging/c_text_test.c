// SPDX-License-Identifier: MIT
/* A plain C program, no Qt application of its own: after Gdiplus_Init it draws text into a bitmap
 * and finds it there. */
#include <stdio.h>
#include <wchar.h>

#include "kestro_imaging.h"

static int failures = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

enum { WIDTH = 160, HEIGHT = 48 };

/* Dark pixels (text drawn black on white) in columns [from, to) of a 32-bit ARGB buffer. */
static int DarkPixels(unsigned char pixels[HEIGHT][WIDTH * 4], int from, int to) {
    int dark = 0;
    int x;
    int y;
    for (y = 0; y < HEIGHT; ++y) {
        for (x = from; x < to; ++x) {
            const unsigned char* p = &pixels[y][x * 4];
            dark += (p[0] < 100 && p[1] < 100 && p[2] < 100) ? 1 : 0;
        }
    }
    return dark;
}

int main(void) {
    static unsigned char pixels[HEIGHT][WIDTH * 4];
    StartupRecord* startup = Gdiplus_Init();
    Bitmap* bitmap = Gdiplus_CreateColorBmp(WIDTH, HEIGHT, 0xFFFFFFFFu);
    Graphics* graphics = NULL;
    Font* font = NULL;
    StringFormat* format = NULL;
    RectF left = {4.0f, 4.0f, 72.0f, 40.0f};
    Color black = {0xFF000000u};
    RECT all = {0, 0, WIDTH, HEIGHT};

    CHECK(startup != NULL);
    CHECK(bitmap != NULL);
    graphics = Gdiplus_CreateGraphicsFromBitmap(bitmap);
    CHECK(graphics != NULL);
    font = Gdiplus_CreateFontW(L"Sans Serif", 20.0f, FONT_STYLE_BOLD, FONT_UNIT_PIXEL);
    CHECK(font != NULL);
    format = Gdiplus_CreateStringFormat(0, STRING_ALIGNMENT_NEAR, STRING_ALIGNMENT_NEAR);
    CHECK(format != NULL);

    Gdiplus_DrawText(graphics, L"KESTRO", &left, &black, format, font);
    CHECK(Gdiplus_GraphicsLastError(graphics) == IMAGING_STATUS_OK);
    Gdiplus_DeleteGraphics(graphics); /* the drawing is finished in the bitmap */

    CHECK(Gdiplus_GetBitmapBuffer(bitmap, &all, PIXEL_FORMAT_32BPP_ARGB, pixels, WIDTH * 4) == 1);
    /* Ink in the layout rectangle, none to its right (the text is cut to its rectangle). */
    CHECK(DarkPixels(pixels, 4, 76) > 40);
    CHECK(DarkPixels(pixels, 80, WIDTH) == 0);

    Gdiplus_DeleteStringFormat(format);
    Gdiplus_DeleteFont(font);
    Gdiplus_DeleteBitmap(bitmap);
    Gdiplus_DeInit(startup);

    /* A second start after the first ended works as well. */
    startup = Gdiplus_Init();
    font = Gdiplus_CreateFontW(L"Sans Serif", 12.0f, FONT_STYLE_REGULAR, FONT_UNIT_POINT);
    CHECK(font != NULL);
    Gdiplus_DeleteFont(font);
    Gdiplus_DeInit(startup);

    if (failures == 0) {
        printf("C text drawing: all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
