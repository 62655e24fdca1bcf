// SPDX-License-Identifier: MIT
// Picture types, encoders, loading, saving and conversion.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

#include "ImagingTestUtil.h"

namespace {

// Qt paths are QString while the W functions take wchar_t, so names pass through here.
// toStdWString produces whatever encoding wchar_t has on the platform.
std::wstring Wide(const QString& text) {
    return text.toStdWString();
}

// A file that can't be opened gives an empty array, so a startsWith check on the result fails
// instead of the helper reporting an error itself.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opaque blocks of eight colours, each one 16 x 16 coding unit, so that lossy coding stays
// close.
QImage BlockImage() {
    const QRgb colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu,
                            0xFF000000u, 0xFF808080u, 0xFFFFFF00u, 0xFF00FFFFu};
    QImage image(64, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The upper row of blocks takes colours 0 to 3 and the lower row 4 to 7. Pixel (40,
            // 20) has 40 / 16 = 2 and 20 / 16 = 1, so it gets colour 2 + 4 = 6, yellow.
            image.setPixel(x, y, colours[(x / 16 + (y / 16) * 4) % 8]);
        }
    }
    return image;
}

// GoogleTest builds a new fixture object for each test, so each one starts in an empty folder of
// its own, which QTemporaryDir removes again with the fixture. A fatal failure in SetUp keeps the
// test body from running without a folder.
class ImagingFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    // Joins the name to the folder without touching the disk, so it also serves for names that
    // must not exist. Names are read as Latin-1.
    std::wstring Path(const char* name) const {
        return Wide(Dir.filePath(QString::fromLatin1(name)));
    }
    QTemporaryDir Dir;
};

TEST(ImagingPictureType, ByExtension) {
    struct Case {
        const wchar_t* name;
        int type;
    };
    // Matching ignores case and looks at the last path component only: the dot in "some.dir" is no
    // extension. Unknown, empty and absent extensions fall back to PNG, and "tif" counts as
    // unknown here while "tiff" does not.
    const Case cases[] = {
        {L"photo.JPG", PICTURE_TYPE_JPEG},
        {L"a.jpeg", PICTURE_TYPE_JPEG},
        {L"scan.tif", PICTURE_TYPE_PNG},
        {L"scan.TIFF", PICTURE_TYPE_TIFF},
        {L"x.Bmp", PICTURE_TYPE_BMP},
        {L"anim.gif", PICTURE_TYPE_GIF},
        {L"noextension", PICTURE_TYPE_PNG},
        {L"some.dir/noextension", PICTURE_TYPE_PNG},
        {L"/tmp/a.b/c.bmp", PICTURE_TYPE_BMP},
        {L"trailing.", PICTURE_TYPE_PNG},
        {L"", PICTURE_TYPE_PNG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gdiplus_GetPictureTypeByFileNameW(c.name), c.type)
            << QString::fromWCharArray(c.name).toStdString();
    }
    EXPECT_EQ(Gdiplus_GetPictureTypeByFileNameA("photo.JPG"), PICTURE_TYPE_JPEG);
    // Bytes above 0x7F before the dot must not disturb the search for the extension. The dot also
    // ends the hex escape; a hex digit in its place would be swallowed by it.
    EXPECT_EQ(Gdiplus_GetPictureTypeByFileNameA("\xE5\x9B\xBE.gif"), PICTURE_TYPE_GIF);
    EXPECT_EQ(Gdiplus_GetPictureTypeByFileNameW(nullptr), PICTURE_TYPE_PNG);
}

TEST(ImagingEncoders, LookupByMimeTypeAndPictureType) {
    kimg::CLSID ids[5];
    // The order matters: the loop uses the index as the picture type, so each MIME type must stand
    // at the position equal to its PICTURE_TYPE value.
    const wchar_t* mimes[] = {L"image/bmp", L"image/jpeg", L"image/gif", L"image/tiff",
                              L"image/png"};
    for (int type = 0; type < 5; ++type) {
        // ids has no initialiser, so a failed lookup has to end the test before the memcmp below
        // reads the entry.
        ASSERT_EQ(Gdiplus_GetEncoderClsidByFormatTypeW(mimes[type], &ids[type]), 1) << type;
        kimg::CLSID byType{};
        ASSERT_EQ(Gdiplus_GetEncoderClsidByPictureType(type, &byType), 1);
        EXPECT_EQ(std::memcmp(&byType, &ids[type], sizeof byType), 0);
        // Comparing with the earlier entries covers each pair once, 1 + 2 + 3 + 4 = 10 in all, so
        // no two formats may share an encoder.
        for (int other = 0; other < type; ++other) {
            EXPECT_NE(std::memcmp(&ids[other], &ids[type], sizeof byType), 0);
        }
    }
    kimg::CLSID id{};
    EXPECT_EQ(Gdiplus_GetEncoderClsidByFormatTypeA("IMAGE/PNG", &id), 1);
    EXPECT_EQ(std::memcmp(&id, &ids[4], sizeof id), 0);
    EXPECT_EQ(Gdiplus_GetEncoderClsidByPictureType(42, &id), 1);  // unknown types are BMP
    EXPECT_EQ(std::memcmp(&id, &ids[0], sizeof id), 0);
    // Unlike an unknown picture type, an unknown MIME type has no fallback and reports 0, as do a
    // null name and a null output pointer.
    EXPECT_EQ(Gdiplus_GetEncoderClsidByFormatTypeW(L"image/xyz", &id), 0);
    EXPECT_EQ(Gdiplus_GetEncoderClsidByFormatTypeW(nullptr, &id), 0);
    EXPECT_EQ(Gdiplus_GetEncoderClsidByFormatTypeW(L"image/png", nullptr), 0);
}

TEST_F(ImagingFiles, SaveChoosesTheEncoderFromTheName) {
    BitmapPtr bitmap = MakeBitmap(BlockImage());
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), Path("out.bmp").c_str()), 1);
    // The unknown extension still saves successfully; the signature check below shows that the
    // content is PNG although the name stays "out.xyz".
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), Path("out.xyz").c_str()), 1);
    EXPECT_TRUE(ReadAll(Dir.filePath("out.bmp")).startsWith("BM"));
    EXPECT_TRUE(ReadAll(Dir.filePath("out.xyz")).startsWith("\x89PNG"));

    // Failing saves report 0 and leave their status in the bitmap.
    const std::wstring missing = Path("no/such/folder/out.png");
    EXPECT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), missing.c_str()), 0);
    // Reading the status also clears it. The first call returns the failure of the save, the
    // second returns 1, so a caller that needs the result must keep it.
    EXPECT_EQ(Gdiplus_BitmapOK(bitmap.get()), 0);
    EXPECT_EQ(Gdiplus_BitmapOK(bitmap.get()), 1);
    EXPECT_EQ(Gdiplus_SaveBitmapToFileW(nullptr, Path("x.png").c_str()), 0);
    EXPECT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), nullptr), 0);
    EXPECT_EQ(Gdiplus_SaveBitmapToFileA(bitmap.get(), nullptr), 0);
}

TEST_F(ImagingFiles, EveryPictureTypeRoundTrips) {
    const QImage original = BlockImage();
    BitmapPtr bitmap = MakeBitmap(original);
    // The tolerance is the largest difference allowed in one channel. A value above 0 also marks
    // the format as lossy and turns on the edge skipping below. GIF can demand 0 because eight
    // colours fit its palette of 256.
    struct Case {
        const char* name;
        int tolerance;
    };
    const Case cases[] = {
        {"rt.bmp", 0}, {"rt.jpg", 24}, {"rt.gif", 0}, {"rt.tiff", 0}, {"rt.png", 0}};
    for (const Case& c : cases) {
        const std::wstring path = Path(c.name);
        ASSERT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), path.c_str()), 1) << c.name;
        BitmapPtr loaded(Gdiplus_LoadBitmapFromFileW(path.c_str()));
        ASSERT_TRUE(loaded) << c.name;
        ASSERT_EQ(loaded->Image.size(), original.size()) << c.name;
        int worst = 0;
        for (int y = 0; y < original.height(); ++y) {
            for (int x = 0; x < original.width(); ++x) {
                // Lossy coding blurs colour across block edges; judge the block interiors.
                const bool edge = x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12;
                // Offsets 3 to 12 of each block are kept, a 10 x 10 interior. For x = 18 the
                // offset is 2 and the pixel is skipped; for x = 19 it is 3 and counts. Lossless
                // formats are compared at every pixel.
                if (c.tolerance > 0 && edge) {
                    continue;
                }
                const QRgb a = original.pixel(x, y);
                const QRgb b = loaded->Image.pixel(x, y);
                // Alpha is left out of this measure; the translucent picture further down checks
                // it.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.name;
    }

    // Alpha survives PNG, TIFF and (as transparency) GIF.
    QImage translucent = original;
    // QImage shares its data until written to. This first setPixel detaches the copy, so original
    // keeps its opaque corner and can still serve as the reference for the GIF.
    translucent.setPixel(0, 0, qRgba(10, 20, 30, 77));
    translucent.setPixel(1, 0, 0u);
    BitmapPtr alpha = MakeBitmap(translucent);
    for (const char* name : {"a.png", "a.tiff"}) {
        ASSERT_EQ(Gdiplus_SaveBitmapToFileW(alpha.get(), Path(name).c_str()), 1);
        BitmapPtr loaded(Gdiplus_LoadBitmapFromFileW(Path(name).c_str()));
        ASSERT_TRUE(loaded) << name;
        // QImage equality also compares the pixel format, so the loaded picture is brought to
        // ARGB32 first. Alpha 77 has to come back exactly.
        EXPECT_EQ(loaded->Image.convertToFormat(QImage::Format_ARGB32), translucent) << name;
    }
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(alpha.get(), Path("a.gif").c_str()), 1);
    BitmapPtr gif(Gdiplus_LoadBitmapFromFileW(Path("a.gif").c_str()));
    ASSERT_TRUE(gif);
    // GIF transparency is on or off, so nothing is asked of pixel (0, 0) with its alpha of 77. The
    // fully clear pixel must stay clear, and an untouched opaque one must keep its colour.
    EXPECT_EQ(qAlpha(gif->Image.pixel(1, 0)), 0);
    EXPECT_EQ(gif->Image.pixel(5, 5), original.pixel(5, 5));
}

TEST_F(ImagingFiles, GifOfManyColoursIsQuantisedClosely) {
    QImage image(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Each of the 64 x 64 positions gets a colour of its own, 4096 in all, far beyond a
            // GIF palette. The largest values are 63 * 4 = 252 and 126 * 2 = 252, so no channel
            // overflows.
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
        }
    }
    BitmapPtr bitmap = MakeBitmap(image);
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), Path("many.gif").c_str()), 1);
    BitmapPtr loaded(Gdiplus_LoadBitmapFromFileW(Path("many.gif").c_str()));
    ASSERT_TRUE(loaded);
    // Steps of 7 sample 0, 7, up to 63 on each axis: 100 pixels including all four corners, where
    // the channels reach their extremes.
    for (int y = 0; y < 64; y += 7) {
        for (int x = 0; x < 64; x += 7) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = loaded->Image.pixel(x, y);
            EXPECT_LE(std::abs(qRed(a) - qRed(b)), 26);
            EXPECT_LE(std::abs(qGreen(a) - qGreen(b)), 22);
            EXPECT_LE(std::abs(qBlue(a) - qBlue(b)), 26);
            EXPECT_EQ(qAlpha(b), 255);
        }
    }
}

TEST_F(ImagingFiles, ConversionWritesATempFileOfTheType) {
    BitmapPtr bitmap = MakeBitmap(BlockImage());
    const std::wstring source = Path("src.png");
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), source.c_str()), 1);
    const QString previous = QDir::currentPath();
    // The converter returns a relative name starting with "Temp_", so the current folder decides
    // where the file lands. Moving into the fixture's folder lets QTemporaryDir clean it up and
    // lets ReadAll open the name as it stands.
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));

    wchar_t name[KIMG_MAX_PATH] = {};
    EXPECT_EQ(Gdiplus_ConvertImageFormatW(source.c_str(), name, PICTURE_TYPE_TIFF), 1);
    const QString tiff = QString::fromWCharArray(name);
    EXPECT_TRUE(tiff.startsWith("Temp_")) << tiff.toStdString();
    EXPECT_TRUE(tiff.endsWith(".tif")) << tiff.toStdString();
    const QByteArray bytes = ReadAll(tiff);
    // TIFF data starts with its byte order, "II" for little-endian or "MM" for big-endian, and
    // either is accepted.
    EXPECT_TRUE(bytes.startsWith("II*") || bytes.startsWith("MM")) << tiff.toStdString();

    char narrow[KIMG_MAX_PATH] = {};
    EXPECT_EQ(Gdiplus_ConvertImageFormatA(QString::fromStdWString(source).toUtf8().constData(),
                                          narrow, 77),
              1);
    EXPECT_TRUE(QString::fromUtf8(narrow).endsWith(".bmp")) << narrow;  // unknown type: BMP
    EXPECT_TRUE(ReadAll(QString::fromUtf8(narrow)).startsWith("BM"));

    // A missing source, a null source and a null output buffer are each reported as 0.
    EXPECT_EQ(Gdiplus_ConvertImageFormatW(Path("missing.png").c_str(), name, PICTURE_TYPE_PNG), 0);
    EXPECT_EQ(Gdiplus_ConvertImageFormatW(nullptr, name, PICTURE_TYPE_PNG), 0);
    EXPECT_EQ(Gdiplus_ConvertImageFormatW(source.c_str(), nullptr, PICTURE_TYPE_PNG), 0);
    // The current folder belongs to the whole process. Between setCurrent and here the test uses
    // EXPECT only, since a failing ASSERT would return early and leave later tests in a folder
    // that is about to be deleted.
    QDir::setCurrent(previous);
}

TEST_F(ImagingFiles, LoadFromFileRefusesMissingNamesAndFolders) {
    EXPECT_EQ(Gdiplus_LoadBitmapFromFileW(nullptr), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromFileA(nullptr), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromFileW(Path("missing.png").c_str()), nullptr);
    // A folder exists on disk but is no picture, so an existence check alone would not be enough
    // to pass.
    EXPECT_EQ(Gdiplus_LoadBitmapFromFileW(Wide(Dir.path()).c_str()), nullptr);
    QFile junk(Dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    // QFile buffers its writes. Closing flushes them, so the loader sees the junk text and not an
    // empty file.
    junk.close();
    EXPECT_EQ(Gdiplus_LoadBitmapFromFileA(Dir.filePath("junk.png").toUtf8().constData()), nullptr);
}

// The result of save is ignored: a format that Qt can't write leaves the array empty, and callers
// that try several formats must test for that.
QByteArray Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(ImagingData, DecodedBitmapDoesNotDependOnTheBytes) {
    const QImage original = BlockImage();
    // Opaque pictures decode as 24-bit RGB, pictures with alpha as 32-bit ARGB.
    QByteArray png = Encode(original.convertToFormat(QImage::Format_RGB32), "PNG");
    // The copy gives the test a buffer that it can overwrite and release while the bitmap is still
    // alive.
    std::vector<char> bytes(png.begin(), png.end());
    BitmapPtr bitmap(Gdiplus_LoadBitmapFromData(bytes.data(), bytes.size()));
    ASSERT_TRUE(bitmap);
    // Overwriting comes before releasing, so a bitmap that still pointed into the buffer would
    // show wrong pixels even if the freed memory were left unchanged.
    std::fill(bytes.begin(), bytes.end(), '\x55');
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_EQ(bitmap->Image.convertToFormat(QImage::Format_ARGB32), original);
    EXPECT_EQ(Gdiplus_GetBitmapPixelFormat(bitmap.get()), PIXEL_FORMAT_24BPP_RGB);

    QImage withAlpha = original;
    withAlpha.setPixel(0, 0, qRgba(1, 2, 3, 4));
    png = Encode(withAlpha, "PNG");
    BitmapPtr argb(Gdiplus_LoadBitmapFromData(png.constData(), static_cast<size_t>(png.size())));
    ASSERT_TRUE(argb);
    EXPECT_EQ(Gdiplus_GetBitmapPixelFormat(argb.get()), PIXEL_FORMAT_32BPP_ARGB);
    // With alpha this low, a detour through premultiplied colour would show: 1 * 4 / 255 rounds to
    // 0 and the red value would be lost.
    EXPECT_EQ(PixelOf(argb.get(), 0, 0), qRgba(1, 2, 3, 4));
}

TEST(ImagingData, BadBytesGiveNullWithoutCrashing) {
    EXPECT_EQ(Gdiplus_LoadBitmapFromData(nullptr, 10), nullptr);
    const char one = 'x';
    EXPECT_EQ(Gdiplus_LoadBitmapFromData(&one, 0), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromData(&one, 1), nullptr);

    // Every prefix of every encoding: a bitmap or null, never a read past the bytes.
    const QImage image = BlockImage();
    for (const char* format : {"PNG", "BMP", "JPEG", "GIF", "TIFF"}) {
        QByteArray bytes = Encode(image, format);
        if (bytes.isEmpty()) {
            continue;  // Qt writes no GIF; GIF data is covered by the round trip
        }
        for (qsizetype length = 1; length < bytes.size(); length += 7) {
            // The prefix is copied into a heap block of exactly its own length, so a read past the
            // end leaves the allocation, where a memory checker can notice it. Lengths run 1, 8,
            // 15 and so on.
            std::vector<char> prefix(bytes.begin(), bytes.begin() + length);
            // Both outcomes are allowed, so the delete function has to accept null as well as a
            // bitmap.
            Gdiplus_DeleteBitmap(Gdiplus_LoadBitmapFromData(prefix.data(), prefix.size()));
        }
        // Corrupt the middle.
        for (qsizetype i = bytes.size() / 3; i < bytes.size() / 2; ++i) {
            // XOR with a non-zero value changes each byte it touches. The first third stays
            // intact, so the decoder gets past the header before it meets the damage.
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        }
        Gdiplus_DeleteBitmap(Gdiplus_LoadBitmapFromData(bytes.constData(), bytes.size()));
    }

    // A BMP header that claims 100000 x 100000 pixels is refused, not allocated.
    QByteArray bmp = Encode(QImage(2, 2, QImage::Format_RGB32), "BMP");
    const int32_t huge = 100000;
    // Width and height are 32-bit fields at offsets 18 and 22 of a BMP, after the 14-byte file
    // header and the 4-byte size of the info header. At 4 bytes a pixel the claim would amount to
    // 40 GB.
    std::memcpy(bmp.data() + 18, &huge, 4);
    std::memcpy(bmp.data() + 22, &huge, 4);
    EXPECT_EQ(Gdiplus_LoadBitmapFromData(bmp.constData(), static_cast<size_t>(bmp.size())),
              nullptr);
}

TEST(ImagingResource, LowSixteenBitsOfTheIdSelectTheResource) {
    BitmapPtr byW(Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", 191));
    ASSERT_TRUE(byW);
    EXPECT_EQ(byW->Image.size(), QSize(6, 4));
    EXPECT_EQ(PixelOf(byW.get(), 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(byW.get(), 5, 3), qRgba(0, 0, 255, 128));

    // -65345 + 65536 = 191, so the low 16 bits name the same resource as before. The W function
    // accepts this form, while the A function below takes the id as it is and finds nothing.
    BitmapPtr wrapped(Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", -65345));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->Image, byW->Image);
    EXPECT_EQ(Gdiplus_LoadBitmapFromResourceA(nullptr, "PNG", -65345), nullptr);
    BitmapPtr byA(Gdiplus_LoadBitmapFromResourceA(nullptr, "PNG", 191));
    EXPECT_TRUE(byA);

    EXPECT_EQ(Gdiplus_LoadBitmapFromResourceW(nullptr, nullptr, 191), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", 0), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", 192), nullptr);
    // The type is part of the lookup: id 191 exists under "PNG" but not under "GIF".
    EXPECT_EQ(Gdiplus_LoadBitmapFromResourceW(nullptr, L"GIF", 191), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromResourceA(nullptr, nullptr, 191), nullptr);
    // A numeric type is never read as text.
    EXPECT_EQ(Gdiplus_LoadBitmapFromResourceW(nullptr, reinterpret_cast<const wchar_t*>(10), 191),
              nullptr);
    // Windows passes integer resource types as small pointer values. Address 10 can't be read, so
    // the A function too must recognise the number before it treats the argument as a string.
    EXPECT_EQ(Gdiplus_LoadBitmapFromResourceA(nullptr, reinterpret_cast<const char*>(10), 191),
              nullptr);
}

}  // namespace
