#!/bin/sh
# SPDX-License-Identifier: MIT
# Every Gdiplus_ function of the public header must be exported from the library under its
# plain C name, and no Gdiplus_ name may appear mangled.
set -eu
lib="$1"
header="$2"
exported=$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }')
declared=$(grep -o 'Gdiplus_[A-Za-z]*(' "$header" | tr -d '(' | sort -u)
status=0
count=0
for name in $declared; do
    count=$((count + 1))
    if ! printf '%s\n' "$exported" | grep -qx "$name"; then
        echo "not exported: $name"
        status=1
    fi
done
# The functions other programs were built against must all be declared.
for name in Gdiplus_Init Gdiplus_DeInit Gdiplus_GetEncoderClsidByFormatTypeW \
    Gdiplus_GetEncoderClsidByFormatTypeA Gdiplus_GetEncoderClsidByPictureType \
    Gdiplus_GetPictureTypeByFileNameW Gdiplus_GetPictureTypeByFileNameA \
    Gdiplus_ConvertImageFormatW Gdiplus_ConvertImageFormatA Gdiplus_CreateBitmap \
    Gdiplus_CreateColorBmp Gdiplus_CopyBitmap Gdiplus_ModifyBitmapFormat Gdiplus_GetHBitmap \
    Gdiplus_GetBitmapBuffer Gdiplus_StretchBitmap Gdiplus_ResizeBitmap \
    Gdiplus_DisposeBitmapByMode Gdiplus_GetBitmapFromBitmap Gdiplus_GetBitmapFromBitmapByRect \
    Gdiplus_LoadBitmapFromImageBits Gdiplus_LoadBitmapFromData Gdiplus_LoadBitmapFromResourceW \
    Gdiplus_LoadBitmapFromResourceA Gdiplus_LoadBitmapFromFileW Gdiplus_LoadBitmapFromFileA \
    Gdiplus_SaveBitmapToFileW Gdiplus_SaveBitmapToFileA Gdiplus_BitmapOK \
    Gdiplus_BitmapLastError Gdiplus_DeleteBitmap Gdiplus_DrawText Gdiplus_DrawBitmap \
    Gdiplus_DrawAlphaBitmap Gdiplus_FillRect Gdiplus_FillPolygon Gdiplus_DrawRect \
    Gdiplus_GetStringFormat Gdiplus_Gray Gdiplus_SetBitmapAlpha Gdiplus_CreateRgnFromBitmap; do
    if ! printf '%s\n' "$declared" | grep -qx "$name"; then
        echo "not declared: $name"
        status=1
    fi
done
if nm -D "$lib" | awk '{ print $NF }' | grep '^_Z' | grep -q 'Gdiplus_'; then
    echo "mangled Gdiplus_ symbols:"
    nm -D "$lib" | awk '{ print $NF }' | grep '^_Z' | grep 'Gdiplus_'
    status=1
fi
[ "$status" -eq 0 ] && echo "$count Gdiplus_ functions exported with C names"
exit "$status"
