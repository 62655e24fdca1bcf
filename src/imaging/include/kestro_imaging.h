// SPDX-License-Identifier: MIT
/* Imaging helpers: plain functions over bitmaps, exported with C linkage.
 *
 * Results: non-zero for success, 0 for failure; functions that return a bitmap return a new
 * object owned by the caller (release it with Gdiplus_DeleteBitmap), or null. No function takes
 * ownership of its arguments. Colours are ARGB values 0xAARRGGBB. Pixel memory is blue first:
 * 32-bit ARGB pixels are the bytes B, G, R, A; 24-bit RGB pixels B, G, R.
 *
 * Wide text is wchar_t; "A" forms take UTF-8, the narrow encoding of this platform.
 * From C++ the types live in namespace kimg; from C their names begin with kimg_. */
#ifndef KESTRO_IMAGING_H
#define KESTRO_IMAGING_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(KESTRO_IMAGING_BUILD)
#define KIMG_API __attribute__((visibility("default")))
#else
#define KIMG_API
#endif

/* Path buffers handed out by the conversion functions hold this many characters. */
#define KIMG_MAX_PATH 260

/* Picture types. */
#define KIMG_PICTURE_TYPE_BMP 0
#define KIMG_PICTURE_TYPE_JPEG 1
#define KIMG_PICTURE_TYPE_GIF 2
#define KIMG_PICTURE_TYPE_TIFF 3
#define KIMG_PICTURE_TYPE_PNG 4

/* Pixel formats; bits per pixel are bits 8 to 15 of the value. */
#define KIMG_PIXEL_FORMAT_1BPP_INDEXED 0x00030101
#define KIMG_PIXEL_FORMAT_8BPP_INDEXED 0x00030803
#define KIMG_PIXEL_FORMAT_16BPP_RGB555 0x00021005
#define KIMG_PIXEL_FORMAT_16BPP_RGB565 0x00021006
#define KIMG_PIXEL_FORMAT_24BPP_RGB 0x00021808
#define KIMG_PIXEL_FORMAT_32BPP_RGB 0x00022009
#define KIMG_PIXEL_FORMAT_32BPP_ARGB 0x0026200A
#define KIMG_PIXEL_FORMAT_32BPP_PARGB 0x000E200B

/* Modes of Gdiplus_ResizeBitmap. */
#define KIMG_RESIZE_STRETCH 0
#define KIMG_RESIZE_FIT 1
#define KIMG_RESIZE_COVER 2
#define KIMG_RESIZE_FIT_WIDTH 3
#define KIMG_RESIZE_FIT_HEIGHT 4

/* Modes of Gdiplus_DisposeBitmapByMode and Gdiplus_DrawBitmap (any other value stretches in
 * Gdiplus_DrawBitmap). */
#define KIMG_DISPOSE_CROP 0
#define KIMG_DISPOSE_FIT 1
#define KIMG_DISPOSE_TILE 2
#define KIMG_DISPOSE_CENTER 3
#define KIMG_DISPOSE_STRETCH 4

/* Status values kept by bitmaps and drawing surfaces. */
#define KIMG_IMAGING_STATUS_OK 0
#define KIMG_IMAGING_STATUS_GENERIC_ERROR 1
#define KIMG_IMAGING_STATUS_INVALID_PARAMETER 2
#define KIMG_IMAGING_STATUS_OUT_OF_MEMORY 3
#define KIMG_IMAGING_STATUS_WIN32_ERROR 7
#define KIMG_IMAGING_STATUS_WRONG_STATE 8
#define KIMG_IMAGING_STATUS_FILE_NOT_FOUND 10
#define KIMG_IMAGING_STATUS_UNKNOWN_IMAGE_FORMAT 13

/* Flags of Gdiplus_CreateStringFormat; 1 is also what Gdiplus_GetStringFormat answers for
 * right-to-left languages. */
#define KIMG_STRING_FORMAT_DIRECTION_RIGHT_TO_LEFT 0x0001
#define KIMG_STRING_FORMAT_NO_WRAP 0x1000
/* Alignments of Gdiplus_CreateStringFormat. */
#define KIMG_STRING_ALIGNMENT_NEAR 0
#define KIMG_STRING_ALIGNMENT_CENTER 1
#define KIMG_STRING_ALIGNMENT_FAR 2
/* Styles and units of Gdiplus_CreateFontW. */
#define KIMG_FONT_STYLE_REGULAR 0
#define KIMG_FONT_STYLE_BOLD 1
#define KIMG_FONT_STYLE_ITALIC 2
#define KIMG_FONT_STYLE_UNDERLINE 4
#define KIMG_FONT_STYLE_STRIKEOUT 8
#define KIMG_FONT_UNIT_PIXEL 2
#define KIMG_FONT_UNIT_POINT 3

/* Every name of this header carries the prefix kimg_ (types, in C) or KIMG_ (macros), or lives in
 * namespace kimg (types, in C++). The short names of earlier releases (Bitmap, Font, Region,
 * RECT, PIXEL_FORMAT_32BPP_ARGB, ...) are still declared for existing callers, unless the program
 * defines KIMG_NO_SHORT_NAMES before including this header, or has included X11's <X11/X.h>
 * (through <X11/Xlib.h>) first: X11 declares Font and Region of its own. */
#if !defined(KIMG_NO_SHORT_NAMES) && (defined(X_H) || defined(_X11_XLIB_H_))
#define KIMG_NO_SHORT_NAMES
#endif

/* Shared with the common layer's pixel buffers: right and bottom are exclusive. */
#ifndef KESTRO_RECT_DEFINED
#define KESTRO_RECT_DEFINED
typedef struct kimg_RECT {
    int left;
    int top;
    int right;
    int bottom;
} kimg_RECT;
#endif
#if !defined(KIMG_NO_SHORT_NAMES) && !defined(KESTRO_RECT_SHORT_DEFINED)
#define KESTRO_RECT_SHORT_DEFINED
typedef kimg_RECT RECT;
#endif

/* The common layer's pixel-buffer bitmap, returned by Gdiplus_GetHBitmap. */
#ifdef __cplusplus
struct PixelBuffer;
typedef PixelBuffer kimg_PixelBuffer;
#else
typedef struct kimg_PixelBuffer kimg_PixelBuffer;
#endif

/* KIMG_NAME declares a type: kimg::Name in C++, kimg_Name in C. */
#ifdef __cplusplus
#define KIMG_NAME(name) name
namespace kimg {
#else
#define KIMG_NAME(name) kimg_##name
#endif

typedef struct KIMG_NAME(Bitmap) KIMG_NAME(Bitmap);
typedef struct KIMG_NAME(Graphics) KIMG_NAME(Graphics);
typedef struct KIMG_NAME(Font) KIMG_NAME(Font);
typedef struct KIMG_NAME(StringFormat) KIMG_NAME(StringFormat);
typedef struct KIMG_NAME(Brush) KIMG_NAME(Brush);
typedef struct KIMG_NAME(Region) KIMG_NAME(Region);
typedef KIMG_NAME(Region) * KIMG_NAME(HRGN);
typedef struct KIMG_NAME(StartupRecord) KIMG_NAME(StartupRecord);

typedef struct KIMG_NAME(Color) {
    uint32_t Argb;
} KIMG_NAME(Color);

typedef struct KIMG_NAME(RectF) {
    float X;
    float Y;
    float Width;
    float Height;
} KIMG_NAME(RectF);

typedef struct KIMG_NAME(Point) {
    int X;
    int Y;
} KIMG_NAME(Point);

/* Identifies an encoder. */
typedef struct KIMG_NAME(CLSID) {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} KIMG_NAME(CLSID);

#undef KIMG_NAME
#ifdef __cplusplus
}  // namespace kimg
#define KIMG_T(name) ::kimg::name
extern "C" {
#else
#define KIMG_T(name) kimg_##name
#endif

#if !defined(KIMG_NO_SHORT_NAMES)
#ifndef __cplusplus
typedef kimg_PixelBuffer PixelBuffer;
typedef kimg_Bitmap Bitmap;
typedef kimg_Graphics Graphics;
typedef kimg_Font Font;
typedef kimg_StringFormat StringFormat;
typedef kimg_Brush Brush;
typedef kimg_Region Region;
typedef kimg_HRGN HRGN;
typedef kimg_StartupRecord StartupRecord;
typedef kimg_Color Color;
typedef kimg_RectF RectF;
typedef kimg_Point Point;
typedef kimg_CLSID CLSID;
#endif
#define PICTURE_TYPE_BMP KIMG_PICTURE_TYPE_BMP
#define PICTURE_TYPE_JPEG KIMG_PICTURE_TYPE_JPEG
#define PICTURE_TYPE_GIF KIMG_PICTURE_TYPE_GIF
#define PICTURE_TYPE_TIFF KIMG_PICTURE_TYPE_TIFF
#define PICTURE_TYPE_PNG KIMG_PICTURE_TYPE_PNG
#define PIXEL_FORMAT_1BPP_INDEXED KIMG_PIXEL_FORMAT_1BPP_INDEXED
#define PIXEL_FORMAT_8BPP_INDEXED KIMG_PIXEL_FORMAT_8BPP_INDEXED
#define PIXEL_FORMAT_16BPP_RGB555 KIMG_PIXEL_FORMAT_16BPP_RGB555
#define PIXEL_FORMAT_16BPP_RGB565 KIMG_PIXEL_FORMAT_16BPP_RGB565
#define PIXEL_FORMAT_24BPP_RGB KIMG_PIXEL_FORMAT_24BPP_RGB
#define PIXEL_FORMAT_32BPP_RGB KIMG_PIXEL_FORMAT_32BPP_RGB
#define PIXEL_FORMAT_32BPP_ARGB KIMG_PIXEL_FORMAT_32BPP_ARGB
#define PIXEL_FORMAT_32BPP_PARGB KIMG_PIXEL_FORMAT_32BPP_PARGB
#define RESIZE_STRETCH KIMG_RESIZE_STRETCH
#define RESIZE_FIT KIMG_RESIZE_FIT
#define RESIZE_COVER KIMG_RESIZE_COVER
#define RESIZE_FIT_WIDTH KIMG_RESIZE_FIT_WIDTH
#define RESIZE_FIT_HEIGHT KIMG_RESIZE_FIT_HEIGHT
#define DISPOSE_CROP KIMG_DISPOSE_CROP
#define DISPOSE_FIT KIMG_DISPOSE_FIT
#define DISPOSE_TILE KIMG_DISPOSE_TILE
#define DISPOSE_CENTER KIMG_DISPOSE_CENTER
#define DISPOSE_STRETCH KIMG_DISPOSE_STRETCH
#define IMAGING_STATUS_OK KIMG_IMAGING_STATUS_OK
#define IMAGING_STATUS_GENERIC_ERROR KIMG_IMAGING_STATUS_GENERIC_ERROR
#define IMAGING_STATUS_INVALID_PARAMETER KIMG_IMAGING_STATUS_INVALID_PARAMETER
#define IMAGING_STATUS_OUT_OF_MEMORY KIMG_IMAGING_STATUS_OUT_OF_MEMORY
#define IMAGING_STATUS_WIN32_ERROR KIMG_IMAGING_STATUS_WIN32_ERROR
#define IMAGING_STATUS_WRONG_STATE KIMG_IMAGING_STATUS_WRONG_STATE
#define IMAGING_STATUS_FILE_NOT_FOUND KIMG_IMAGING_STATUS_FILE_NOT_FOUND
#define IMAGING_STATUS_UNKNOWN_IMAGE_FORMAT KIMG_IMAGING_STATUS_UNKNOWN_IMAGE_FORMAT
#define STRING_FORMAT_DIRECTION_RIGHT_TO_LEFT KIMG_STRING_FORMAT_DIRECTION_RIGHT_TO_LEFT
#define STRING_FORMAT_NO_WRAP KIMG_STRING_FORMAT_NO_WRAP
#define STRING_ALIGNMENT_NEAR KIMG_STRING_ALIGNMENT_NEAR
#define STRING_ALIGNMENT_CENTER KIMG_STRING_ALIGNMENT_CENTER
#define STRING_ALIGNMENT_FAR KIMG_STRING_ALIGNMENT_FAR
#define FONT_STYLE_REGULAR KIMG_FONT_STYLE_REGULAR
#define FONT_STYLE_BOLD KIMG_FONT_STYLE_BOLD
#define FONT_STYLE_ITALIC KIMG_FONT_STYLE_ITALIC
#define FONT_STYLE_UNDERLINE KIMG_FONT_STYLE_UNDERLINE
#define FONT_STYLE_STRIKEOUT KIMG_FONT_STYLE_STRIKEOUT
#define FONT_UNIT_PIXEL KIMG_FONT_UNIT_PIXEL
#define FONT_UNIT_POINT KIMG_FONT_UNIT_POINT
#endif

/* ---- start-up, encoders, file types ---- */
/* Call once before using fonts or drawing text, and Gdiplus_DeInit with the record at the end,
 * after deleting the fonts, formats and surfaces. Nothing more is needed: in a program without a
 * Qt application of its own the library brings up what text drawing needs itself, on no display.
 * Bitmaps, pictures, regions and shapes work without it. */
KIMG_API KIMG_T(StartupRecord) * Gdiplus_Init(void);
KIMG_API void Gdiplus_DeInit(KIMG_T(StartupRecord) * handle);
KIMG_API int Gdiplus_GetEncoderClsidByFormatTypeW(const wchar_t* mimeType, KIMG_T(CLSID) * clsid);
KIMG_API int Gdiplus_GetEncoderClsidByFormatTypeA(const char* mimeType, KIMG_T(CLSID) * clsid);
KIMG_API int Gdiplus_GetEncoderClsidByPictureType(int pictureType, KIMG_T(CLSID) * clsid);
KIMG_API int Gdiplus_GetPictureTypeByFileNameW(const wchar_t* fileName);
KIMG_API int Gdiplus_GetPictureTypeByFileNameA(const char* fileName);
/* Writes "Temp_" + date + extension of the type in the current folder; newName (at least
 * KIMG_MAX_PATH characters) receives that name. */
KIMG_API int Gdiplus_ConvertImageFormatW(const wchar_t* source, wchar_t* newName, int pictureType);
KIMG_API int Gdiplus_ConvertImageFormatA(const char* source, char* newName, int pictureType);

/* ---- creating, copying, converting ---- */
KIMG_API KIMG_T(Bitmap) * Gdiplus_CreateBitmap(int width, int height, int pixelFormat);
KIMG_API KIMG_T(Bitmap) * Gdiplus_CreateColorBmp(int width, int height, uint32_t argb);
KIMG_API KIMG_T(Bitmap) * Gdiplus_CopyBitmap(KIMG_T(Bitmap) * bitmap);
KIMG_API KIMG_T(Bitmap) * Gdiplus_ModifyBitmapFormat(KIMG_T(Bitmap) * bitmap, int pixelFormat);
/* The bitmap drawn over an opaque background; 24 bits per pixel for 24-bit bitmaps, 32
 * otherwise. Release with Gdiplus_DeleteHBitmap. */
KIMG_API kimg_PixelBuffer* Gdiplus_GetHBitmap(KIMG_T(Bitmap) * bitmap, uint32_t argbBackground,
                                              int topDown);
/* Copies rect (clipped to the bitmap) converted to pixelFormat into dest, rows destStride bytes
 * apart. */
KIMG_API int Gdiplus_GetBitmapBuffer(KIMG_T(Bitmap) * bitmap, const kimg_RECT* rect,
                                     int pixelFormat, void* dest, int destStride);
KIMG_API KIMG_T(Bitmap) * Gdiplus_StretchBitmap(KIMG_T(Bitmap) * bitmap, int width, int height);
KIMG_API KIMG_T(Bitmap) * Gdiplus_ResizeBitmap(KIMG_T(Bitmap) * bitmap, int width, int height,
                                               int mode, uint32_t argbBackground);
KIMG_API KIMG_T(Bitmap) * Gdiplus_DisposeBitmapByMode(KIMG_T(Bitmap) * bitmap, int width,
                                                      int height, int mode,
                                                      uint32_t argbBackground);
/* outputWidth and outputHeight 0 take the region's size. */
KIMG_API KIMG_T(Bitmap) * Gdiplus_GetBitmapFromBitmap(KIMG_T(Bitmap) * bitmap, int x, int y,
                                                      int width, int height, int outputWidth,
                                                      int outputHeight);
KIMG_API KIMG_T(Bitmap) * Gdiplus_GetBitmapFromBitmapByRect(KIMG_T(Bitmap) * bitmap,
                                                            const kimg_RECT* rect, int outputWidth,
                                                            int outputHeight);

/* ---- loading and saving ---- */
/* Uses the caller's memory, which must outlive the bitmap; stride must be positive. */
KIMG_API KIMG_T(Bitmap) * Gdiplus_LoadBitmapFromImageBits(void* firstRow, int width, int height,
                                                          int stride, int pixelFormat);
KIMG_API KIMG_T(Bitmap) * Gdiplus_LoadBitmapFromData(const void* data, size_t size);
/* Resources are the program's compiled-in resources ":/<type>/<id>", id being the low 16 bits
 * of the argument; a type pointer below 0x10000 is a numeric type. module is unused. */
KIMG_API KIMG_T(Bitmap) *
    Gdiplus_LoadBitmapFromResourceW(void* module, const wchar_t* type, int id);
KIMG_API KIMG_T(Bitmap) * Gdiplus_LoadBitmapFromResourceA(void* module, const char* type, int id);
KIMG_API KIMG_T(Bitmap) * Gdiplus_LoadBitmapFromFileW(const wchar_t* fileName);
KIMG_API KIMG_T(Bitmap) * Gdiplus_LoadBitmapFromFileA(const char* fileName);
KIMG_API int Gdiplus_SaveBitmapToFileW(KIMG_T(Bitmap) * bitmap, const wchar_t* fileName);
KIMG_API int Gdiplus_SaveBitmapToFileA(KIMG_T(Bitmap) * bitmap, const char* fileName);

/* ---- status and lifetime ---- */
KIMG_API int Gdiplus_BitmapOK(KIMG_T(Bitmap) * bitmap);
KIMG_API int Gdiplus_BitmapLastError(KIMG_T(Bitmap) * bitmap);
KIMG_API void Gdiplus_DeleteBitmap(KIMG_T(Bitmap) * bitmap);
KIMG_API int Gdiplus_GetBitmapWidth(KIMG_T(Bitmap) * bitmap);
KIMG_API int Gdiplus_GetBitmapHeight(KIMG_T(Bitmap) * bitmap);
KIMG_API int Gdiplus_GetBitmapPixelFormat(KIMG_T(Bitmap) * bitmap);
KIMG_API void Gdiplus_DeleteHBitmap(kimg_PixelBuffer* buffer);
/* Size, depth, row length and memory of a pixel buffer (height negative for a top-down buffer);
 * non-zero for a non-null buffer. */
KIMG_API int Gdiplus_GetHBitmapInfo(const kimg_PixelBuffer* buffer, int* width, int* height,
                                    int* bitsPerPixel, int* stride, void** bits);

/* ---- drawing objects ---- */
/* A drawing surface over a bitmap of any non-indexed format; null for an indexed bitmap. The
 * bitmap must outlive it. */
KIMG_API KIMG_T(Graphics) * Gdiplus_CreateGraphicsFromBitmap(KIMG_T(Bitmap) * bitmap);
KIMG_API void Gdiplus_DeleteGraphics(KIMG_T(Graphics) * graphics);
/* The surface's last failing status, then reset; 1 for null. */
KIMG_API int Gdiplus_GraphicsLastError(KIMG_T(Graphics) * graphics);
KIMG_API KIMG_T(Brush) * Gdiplus_CreateSolidBrush(uint32_t argb);
KIMG_API void Gdiplus_DeleteBrush(KIMG_T(Brush) * brush);
/* Null for a bad family or size, and in a program without a Qt GUI application of its own before
 * Gdiplus_Init. */
KIMG_API KIMG_T(Font) *
    Gdiplus_CreateFontW(const wchar_t* family, float emSize, int style, int unit);
KIMG_API void Gdiplus_DeleteFont(KIMG_T(Font) * font);
KIMG_API KIMG_T(StringFormat) *
    Gdiplus_CreateStringFormat(int flags, int alignment, int lineAlignment);
KIMG_API void Gdiplus_DeleteStringFormat(KIMG_T(StringFormat) * format);

/* ---- drawing ---- */
KIMG_API void Gdiplus_DrawText(KIMG_T(Graphics) * graphics, const wchar_t* text,
                               const KIMG_T(RectF) * layout, const KIMG_T(Color) * color,
                               const KIMG_T(StringFormat) * format, const KIMG_T(Font) * font);
KIMG_API void Gdiplus_DrawBitmap(KIMG_T(Graphics) * graphics, const kimg_RECT* dest,
                                 KIMG_T(Bitmap) * bitmap, const kimg_RECT* src, int mode);
KIMG_API void Gdiplus_DrawAlphaBitmap(KIMG_T(Graphics) * graphics, const kimg_RECT* dest,
                                      KIMG_T(Bitmap) * bitmap, const kimg_RECT* src, int stretch,
                                      int alpha);
KIMG_API void Gdiplus_FillRect(KIMG_T(Graphics) * graphics, const kimg_RECT* rect,
                               const KIMG_T(Brush) * brush);
KIMG_API void Gdiplus_FillPolygon(KIMG_T(Graphics) * graphics, const KIMG_T(Point) * points,
                                  int count, const KIMG_T(Brush) * brush);
KIMG_API void Gdiplus_DrawRect(KIMG_T(Graphics) * graphics, const kimg_RECT* rect, uint32_t argb,
                               float width);
KIMG_API int Gdiplus_GetStringFormat(int languageId);

/* ---- grey, alpha, regions ---- */
KIMG_API KIMG_T(Bitmap) * Gdiplus_Gray(KIMG_T(Bitmap) * bitmap);
KIMG_API void Gdiplus_SetBitmapAlpha(KIMG_T(Bitmap) * bitmap, const kimg_RECT* rect, int alpha,
                                     int minAlpha, int maxAlpha);
/* Release with Gdiplus_DeleteRgn. */
KIMG_API KIMG_T(HRGN) Gdiplus_CreateRgnFromBitmap(KIMG_T(Bitmap) * bitmap, int threshold);
KIMG_API void Gdiplus_DeleteRgn(KIMG_T(HRGN) region);
/* Number of rectangles of the region, its bounding box in box (may be null); -1 for null. */
KIMG_API int Gdiplus_GetRgnBox(KIMG_T(HRGN) region, kimg_RECT* box);
KIMG_API int Gdiplus_PtInRgn(KIMG_T(HRGN) region, int x, int y);

#ifdef __cplusplus
}
#endif

#endif /* KESTRO_IMAGING_H */
