// SPDX-License-Identifier: MIT
// Encoders, picture types, loading and saving.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <array>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "imaging/ImagingInternal.h"
#include "platform/common/BaseString.h"
#include "platform/common/FileUtil.h"

using kimg::Bitmap;
using kimg::CLSID;
namespace d = kimg::detail;

namespace {

// Loads pictures from memory, files and Qt resources, and saves bitmaps through a table of five
// codecs. The position in that table is the encoder number: FindEncoder returns it, EncoderId
// builds an identifier from it and SaveWithEncoder takes it back. Files and resources are read
// whole and end in Gdiplus_LoadBitmapFromData, the one place that decodes. Saving to a file goes
// from the extension to a picture type, then to an encoder, then to Qt's writer or WriteGif. The
// narrow-text calls convert their strings and leave the work to the wide ones.
struct Codec {
    int PictureType;
    const char* MimeType;
    const char* QtFormat;  // null: written by our own GIF writer
    const wchar_t* Extension;
};

// In the order encoders are searched.
constexpr std::array<Codec, 5> kCodecs = {{
    {PICTURE_TYPE_BMP, "image/bmp", "bmp", L"bmp"},
    {PICTURE_TYPE_JPEG, "image/jpeg", "jpeg", L"jpg"},
    {PICTURE_TYPE_GIF, "image/gif", nullptr, L"gif"},
    {PICTURE_TYPE_TIFF, "image/tiff", "tiff", L"tif"},
    {PICTURE_TYPE_PNG, "image/png", "png", L"png"},
}};

// Qt's formats can come from plugins, so a codec in the table may still be unavailable at run
// time. The question is asked anew on each call.
bool Installed(const Codec& codec) {
    if (codec.QtFormat == nullptr) {
        return true;
    }
    return QImageWriter::supportedImageFormats().contains(QByteArray(codec.QtFormat));
}

// The index appears twice, as a number in Data2 and as a digit at the end of Data4: index 4 gives
// 0x0104 and '4'. Reordering kCodecs therefore changes the identifiers callers receive, and the
// digit holds only for indices up to 9.
CLSID EncoderId(int index) {
    CLSID id{};
    id.Data1 = 0x6B696D67u;  // "kimg"
    id.Data2 = static_cast<uint16_t>(0x0100 + index);
    id.Data3 = 0x454Eu;
    const uint8_t tail[8] = {'E', 'N', 'C', 'O', 'D', 'E', 'R', static_cast<uint8_t>('0' + index)};
    std::memcpy(id.Data4, tail, sizeof tail);
    return id;
}

const Codec& CodecOfType(int pictureType) {
    for (const Codec& codec : kCodecs) {
        if (codec.PictureType == pictureType) {
            return codec;
        }
    }
    return kCodecs[0];  // anything unknown is written as BMP
}

// The text after the last dot of the name's last component, empty when there is none.
std::wstring FileExtension(const wchar_t* fileName) {
    if (fileName == nullptr) {
        return {};
    }
    const std::wstring name(fileName);
    const size_t slash = name.find_last_of(L'/');
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = name.find_last_of(L'.');
    // A dot before the last component belongs to a folder: in "/a.b/pic" the name starts at 5 and
    // the dot is at 2, so there is no extension.
    if (dot == std::wstring::npos || dot < start) {
        return {};
    }
    return name.substr(dot + 1);
}

// A regular file small enough to be read whole.
bool IsReadableImageFile(const wchar_t* fileName) {
    // The regular-file test keeps out folders, and also pipes and devices, which have no useful
    // size and could block a read.
    struct stat st {};
    return fileName != nullptr && ::stat(PathToNative(fileName).c_str(), &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_size <= d::kMaxBitmapBytes;
}

// Copies text with its terminator into a buffer of capacity units; false when it does not fit.
template <typename Char>
bool CopyOut(const std::basic_string<Char>& text, Char* out, size_t capacity) {
    // The terminator needs a place as well: with a capacity of 8, seven units fit and eight do
    // not.
    if (text.size() + 1 > capacity) {
        return false;
    }
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(Char));
    return true;
}

}  // namespace

namespace kimg::detail {

// Gives -1 both for an unknown MIME type and for a known one whose Qt writer is not installed.
int FindEncoder(const QString& mimeType) {
    for (size_t i = 0; i < kCodecs.size(); ++i) {
        if (mimeType.compare(QLatin1String(kCodecs[i].MimeType), Qt::CaseInsensitive) == 0 &&
            Installed(kCodecs[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// An unknown picture type ends up as BMP, but a known type that is not installed gives -1 and is
// not replaced by another format.
int EncoderForPictureType(int pictureType) {
    return FindEncoder(QLatin1String(CodecOfType(pictureType).MimeType));
}

// The bitmap must not be null. An index outside the table, the -1 of a failed search included, and
// a failed write each leave their own status on the bitmap.
bool SaveWithEncoder(Bitmap* bitmap, const QString& path, int encoder) {
    if (encoder < 0 || encoder >= static_cast<int>(kCodecs.size())) {
        bitmap->SetStatus(IMAGING_STATUS_INVALID_PARAMETER);
        return false;
    }
    const Codec& codec = kCodecs[static_cast<size_t>(encoder)];
    bool saved = false;
    if (codec.QtFormat == nullptr) {
        saved = WriteGif(bitmap->Image, path);
    } else {
        // The format is named explicitly, so the writer does not have to work it out from the
        // path's extension.
        QImageWriter writer(path, codec.QtFormat);
        saved = writer.write(bitmap->Image);
    }
    if (!saved) {
        bitmap->SetStatus(IMAGING_STATUS_WIN32_ERROR);
    }
    return saved;
}

}  // namespace kimg::detail

extern "C" {

// On failure clsid is left as it was, so the caller must look at the result before using it.
int Gdiplus_GetEncoderClsidByFormatTypeW(const wchar_t* mimeType, CLSID* clsid) {
    if (mimeType == nullptr || clsid == nullptr) {
        return 0;
    }
    const int index = d::FindEncoder(d::FromWide(mimeType));
    if (index < 0) {
        return 0;
    }
    *clsid = EncoderId(index);
    return 1;
}

// Only mimeType is tested, because it is converted here; a null clsid is caught by the wide call.
int Gdiplus_GetEncoderClsidByFormatTypeA(const char* mimeType, CLSID* clsid) {
    if (mimeType == nullptr) {
        return 0;
    }
    return Gdiplus_GetEncoderClsidByFormatTypeW(AnsiToWide(mimeType).c_str(), clsid);
}

// Searching by the codec's MIME type brings in the installed check. An unknown type gets the BMP
// encoder's identifier.
int Gdiplus_GetEncoderClsidByPictureType(int pictureType, CLSID* clsid) {
    const std::wstring mime = AnsiToWide(CodecOfType(pictureType).MimeType);
    return Gdiplus_GetEncoderClsidByFormatTypeW(mime.c_str(), clsid);
}

// Compares in lower case, so "PIC.JPG" counts as JPEG. Null, a name without an extension and an
// unlisted extension all give PNG, unlike CodecOfType, whose fallback is BMP.
int Gdiplus_GetPictureTypeByFileNameW(const wchar_t* fileName) {
    const QString ext = QString::fromStdWString(FileExtension(fileName)).toLower();
    if (ext == QLatin1String("bmp")) {
        return PICTURE_TYPE_BMP;
    }
    if (ext == QLatin1String("jpeg") || ext == QLatin1String("jpg")) {
        return PICTURE_TYPE_JPEG;
    }
    if (ext == QLatin1String("gif")) {
        return PICTURE_TYPE_GIF;
    }
    if (ext == QLatin1String("tiff")) {
        return PICTURE_TYPE_TIFF;
    }
    return PICTURE_TYPE_PNG;
}

int Gdiplus_GetPictureTypeByFileNameA(const char* fileName) {
    if (fileName == nullptr) {
        return Gdiplus_GetPictureTypeByFileNameW(nullptr);
    }
    return Gdiplus_GetPictureTypeByFileNameW(AnsiToWide(fileName).c_str());
}

// newName must have room for KIMG_MAX_PATH characters. It is filled before the source is loaded,
// so after a result of 0 it may name a file that was not written. Extension and encoder both go
// through CodecOfType and so agree for unknown types too.
int Gdiplus_ConvertImageFormatW(const wchar_t* source, wchar_t* newName, int pictureType) {
    if (source == nullptr || newName == nullptr) {
        return 0;
    }
    const Codec& codec = CodecOfType(pictureType);
    std::wstring name;
    const std::wstring extension = std::wstring(L".") + codec.Extension;
    if (!GetFileNameByDateW(name, extension.c_str(), L"Temp_", L"", 0, 0, 0) ||
        !CopyOut(name, newName, KIMG_MAX_PATH)) {
        return 0;
    }
    Bitmap* bitmap = Gdiplus_LoadBitmapFromFileW(source);
    if (bitmap == nullptr) {
        return 0;
    }
    const int encoder = d::EncoderForPictureType(pictureType);
    // A missing encoder is caught before the save. The bitmap is deleted either way, and a status
    // recorded on it goes with it.
    const bool saved = encoder >= 0 && d::SaveWithEncoder(bitmap, d::FromWide(newName), encoder);
    Gdiplus_DeleteBitmap(bitmap);
    return saved ? 1 : 0;
}

int Gdiplus_ConvertImageFormatA(const char* source, char* newName, int pictureType) {
    if (source == nullptr || newName == nullptr) {
        return 0;
    }
    wchar_t wideName[KIMG_MAX_PATH] = {};
    const int result =
        Gdiplus_ConvertImageFormatW(AnsiToWide(source).c_str(), wideName, pictureType);
    // An empty wide name means the call stopped before it had one to report. The narrow name is
    // measured again in its own units, as its length can differ.
    if (wideName[0] != L'\0' && !CopyOut(WideToAnsi(wideName), newName, KIMG_MAX_PATH)) {
        newName[0] = '\0';
        return 0;
    }
    return result;
}

Bitmap* Gdiplus_LoadBitmapFromData(const void* data, size_t size) {
    if (data == nullptr || size == 0 || size > static_cast<size_t>(d::kMaxBitmapBytes)) {
        return nullptr;
    }
    // Decoded completely here, so the bitmap never refers to the caller's bytes.
    const QByteArray bytes =
        QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
    // The raw byte array only wraps the caller's memory, which is enough because the buffer and
    // the reader both end with this call.
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    QImageReader reader(&buffer);
    QImage image;
    // No format is given to the reader, so the picture is recognised by its content, not by a file
    // name.
    if (!reader.read(&image)) {
        return nullptr;
    }
    return d::AdoptDecoded(std::move(image));
}

// The type is either a string or a small integer carried in the pointer, and the module is not
// used. Type 10 with id 101 opens ":/10/101".
Bitmap* Gdiplus_LoadBitmapFromResourceW(void* /*module*/, const wchar_t* type, int id) {
    if (type == nullptr || id == 0) {
        return nullptr;
    }
    const auto typeValue = reinterpret_cast<uintptr_t>(type);
    // Values below 0x10000 are numbers, not addresses, and must be told apart before anything is
    // read through the pointer.
    const QString typeName =
        typeValue < 0x10000 ? QString::number(typeValue) : QString::fromWCharArray(type);
    // Only the low 16 bits name the resource: 0x10065 becomes 0x65, which is 101.
    const unsigned resourceId = static_cast<unsigned>(id) & 0xFFFFu;
    QFile file(QStringLiteral(":/%1/%2").arg(typeName).arg(resourceId));
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    return Gdiplus_LoadBitmapFromData(bytes.constData(), static_cast<size_t>(bytes.size()));
}

Bitmap* Gdiplus_LoadBitmapFromResourceA(void* module, const char* type, int id) {
    if (type == nullptr || id <= 0) {
        return nullptr;
    }
    const auto typeValue = reinterpret_cast<uintptr_t>(type);
    // An integer type is handed on unchanged; converting it as text would read from that small
    // address.
    if (typeValue < 0x10000) {
        return Gdiplus_LoadBitmapFromResourceW(module, reinterpret_cast<const wchar_t*>(type), id);
    }
    return Gdiplus_LoadBitmapFromResourceW(module, AnsiToWide(type).c_str(), id);
}

Bitmap* Gdiplus_LoadBitmapFromFileW(const wchar_t* fileName) {
    // Type and size are checked before the read, so a huge file is turned away without being
    // loaded.
    if (!IsReadableImageFile(fileName)) {
        return nullptr;
    }
    unsigned char* data = nullptr;
    const int64_t size = ReadFileDataW(fileName, &data);
    Bitmap* bitmap = nullptr;
    if (data != nullptr && size > 0) {
        bitmap = Gdiplus_LoadBitmapFromData(data, static_cast<size_t>(size));
    }
    // The file's bytes can go at once, whether or not decoding worked, since the bitmap does not
    // refer to them.
    ReleaseFileData(data);
    return bitmap;
}

Bitmap* Gdiplus_LoadBitmapFromFileA(const char* fileName) {
    if (fileName == nullptr) {
        return nullptr;
    }
    return Gdiplus_LoadBitmapFromFileW(AnsiToWide(fileName).c_str());
}

// The extension picks the format. A result of 0 from the checks or from a missing encoder leaves
// no status on the bitmap; only SaveWithEncoder records one.
int Gdiplus_SaveBitmapToFileW(Bitmap* bitmap, const wchar_t* fileName) {
    if (bitmap == nullptr || fileName == nullptr || bitmap->Image.isNull()) {
        return 0;
    }
    const int encoder = d::EncoderForPictureType(Gdiplus_GetPictureTypeByFileNameW(fileName));
    if (encoder < 0) {
        return 0;
    }
    return d::SaveWithEncoder(bitmap, d::FromWide(fileName), encoder) ? 1 : 0;
}

int Gdiplus_SaveBitmapToFileA(Bitmap* bitmap, const char* fileName) {
    if (fileName == nullptr) {
        return 0;
    }
    return Gdiplus_SaveBitmapToFileW(bitmap, AnsiToWide(fileName).c_str());
}

}  // extern "C"
