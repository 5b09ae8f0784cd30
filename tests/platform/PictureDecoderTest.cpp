// The picture decoders on untrusted data: JPEG (tolerant opener, strict stream importer, reduced-scale
// decoding), GIF (first image only) and the general opener, each bounded by its budget of work. Every
// picture is made by the test.
#include "GifPicture.h"
#include "JpegImporter.h"
#include "ManyScanJpeg.h"
#include "PictureLoader.h"
#include "TestEnv.h"
#include "TestPictures.h"

#include <QBuffer>
#include <QDataStream>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <vector>

using namespace platform;

namespace {

QImage Pattern(QSize size, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), (x / 8 + y / 8) % 2 * 200));
        }
    }
    return image.convertToFormat(format);
}

QByteArray Jpeg(const QImage& image, bool progressive = false, int quality = 80) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// A GIF of `frames` images filling the screen, in four colours: pixel (x, y) of frame f has colour
// (x + y + f) % 4 (black, red, green, blue); `transparent` is an index or -1.
QByteArray Gif(QSize size, bool interlace, int transparent, int frames = 1) {
    QByteArray bytes;
    auto write = [](GifFileType* gif, const GifByteType* data, int n) {
        static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
        return n;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, write, &error);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, size.width(), size.height(), 2, 0, map);
    std::vector<GifPixelType> line(size_t(size.width()));
    for (int f = 0; f < frames; ++f) {
        if (transparent >= 0) {
            GraphicsControlBlock control{};
            control.TransparentColor = transparent;
            GifByteType extension[4];
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&control, extension)), extension);
        }
        EGifPutImageDesc(gif, 0, 0, size.width(), size.height(), interlace, nullptr);
        // Interlaced images are written in their pass order: the rows below in the order the file holds them.
        std::vector<int> rows;
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = start; interlace && y < size.height(); y += step) rows.push_back(y);
        }
        for (int y = 0; !interlace && y < size.height(); ++y) rows.push_back(y);
        for (int y : rows) {
            for (int x = 0; x < size.width(); ++x) line[size_t(x)] = GifPixelType((x + y + f) % 4);
            EGifPutLine(gif, line.data(), size.width());
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

struct Files {
    QTemporaryDir dir;
    int count = 0;
    QByteArray Write(const QByteArray& bytes) {
        const QByteArray path = QFile::encodeName(dir.path()) + "/p" + QByteArray::number(++count);
        WriteFile(path, bytes);
        return path;
    }
};

// The viewer's "jpg" chain (tolerant opener, then the strict importer on a stream), the GIF opener alone,
// and each decoder by itself, each with a budget of its own.
PicturePtr AsJpeg(const QByteArray& path, QSize fitInto = {}) {
    return DecodePicture(path, PictureRoute::Jpeg, fitInto, DecodeBudget());
}
PicturePtr AsGif(const QByteArray& path) {
    const LongBinaryStream file(AT_FDCWD, path);
    const DecodeBudget budget;
    auto gif = GifPicture::Open(file, {}, budget);
    return gif ? gif->MakeFirstPicture() : nullptr;
}
PicturePtr Opened(const QByteArray& path, JpegDecoder::Damage damage, QSize fitInto = {}) {
    return OpenAsJPEG(LongBinaryStream(AT_FDCWD, path), damage, fitInto, DecodeBudget());
}
PicturePtr Imported(const QByteArray& path, QSize fitInto = {}) {
    return JpegImporter().OpenFromStream(LongBinaryStream(AT_FDCWD, path), fitInto, DecodeBudget());
}
PicturePtr General(const QByteArray& path, QSize fitInto = {}) {
    return OpenAsPicture(LongBinaryStream(AT_FDCWD, path), fitInto, DecodeBudget());
}

struct Sample {
    const char* name;
    QByteArray bytes;
    QSize size;
    bool jpeg;
};

std::vector<Sample> Samples() {
    return {{"baseline JPEG", Jpeg(Pattern({24, 17})), {24, 17}, true},
            {"progressive JPEG", Jpeg(Pattern({19, 21}), true, 60), {19, 21}, true},
            {"grey JPEG", Jpeg(Pattern({9, 16}, QImage::Format_Grayscale8), false, 95), {9, 16}, true},
            {"GIF", Gif({13, 7}, false, -1), {13, 7}, false},
            {"interlaced transparent GIF of two frames", Gif({11, 14}, true, 2, 2), {11, 14}, false}};
}

// A picture that any decoder may give for damaged data: within the pixel limit, its pixels no more
// than its own size.
void ExpectBounded(const PicturePtr& picture, const std::string& where) {
    if (!picture) return;
    EXPECT_TRUE(AcceptablePixels(picture->Image().size())) << where;
    EXPECT_LE(picture->Image().width(), picture->Width()) << where;
    EXPECT_LE(picture->Image().height(), picture->Height()) << where;
}

QByteArray WithSize(QByteArray bytes, char marker, int width, int height) {
    const qsizetype at = bytes.indexOf(QByteArray("\xFF") + marker);
    EXPECT_GT(at, 0);
    bytes[at + 5] = char(height >> 8), bytes[at + 6] = char(height);
    bytes[at + 7] = char(width >> 8), bytes[at + 8] = char(width);
    return bytes;
}

// Where a JPEG's first scan's data begins: after the start-of-scan marker and its header.
qsizetype ScanData(const QByteArray& jpeg) {
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    EXPECT_GT(sos, 0);
    return sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3]));
}

int Grey(QRgb pixel) { return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3; }

}  // namespace

TEST(PictureDecoders, JpegIsDecodedAtTheLeastScaleItsFitNeeds) {
    Files files;
    const QByteArray file = files.Write(Jpeg(Pattern({1600, 1200}), false, 90));
    struct Case {
        QSize fitInto, pixels;
    } cases[] = {
        {{}, {1600, 1200}},          {{2000, 2000}, {1600, 1200}}, {{1000, 800}, {1000, 750}},
        {{401, 300}, {400, 300}},    {{100, 100}, {200, 150}},     {{1600, 10000}, {1600, 1200}},
    };
    for (const Case& c : cases) {
        for (bool streamed : {false, true}) {
            const PicturePtr picture = streamed ? Imported(file, c.fitInto) : Opened(file, JpegDecoder::Damage::Accept, c.fitInto);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->Image().size(), c.pixels) << c.fitInto.width() << " streamed " << streamed;
            EXPECT_EQ(QSize(picture->Width(), picture->Height()), QSize(1600, 1200));
            const QRgb centre = picture->Image().pixel(c.pixels.width() / 2, c.pixels.height() / 2);
            EXPECT_NEAR(qRed(centre), 128, 12);
            EXPECT_NEAR(qGreen(centre), 128, 12);
        }
    }
}

TEST(PictureDecoders, TruncatedJpegKeepsItsSizeWithTheMissingPartGreyButTheImporterRefusesIt) {
    Files files;
    QImage red(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) red.setPixel(x, y, qRgb(220 - (x * 7 + y * 13) % 16, 30, 30));
    }
    const QByteArray whole = Jpeg(red, false, 95);
    const qsizetype data = ScanData(whole);
    const QByteArray cut = files.Write(whole.left(data + (whole.size() - data) / 2));
    const PicturePtr picture = Opened(cut, JpegDecoder::Damage::Accept);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Image().size(), QSize(64, 64));
    EXPECT_NEAR(qRed(picture->Image().pixel(2, 2)), 220, 8);
    const QRgb missing = picture->Image().pixel(60, 60);
    EXPECT_NEAR(qRed(missing), 128, 4);
    EXPECT_NEAR(qBlue(missing), 128, 4);
    EXPECT_FALSE(Imported(cut));
    EXPECT_FALSE(Opened(cut, JpegDecoder::Damage::Refuse));
}

TEST(PictureDecoders, EveryTruncationGivesNothingOrThePictureAtItsFullSize) {
    Files files;
    for (const Sample& s : Samples()) {
        // A JPEG shows once its first scan has begun; a GIF once a row could be decoded, which these
        // small ones hold in one block of data.
        const qsizetype shows = s.jpeg ? ScanData(s.bytes) : s.bytes.size() - 1;
        for (qsizetype length = 0; length <= s.bytes.size(); ++length) {
            const QByteArray file = files.Write(s.bytes.left(length));
            const PicturePtr picture = s.jpeg ? AsJpeg(file) : AsGif(file);
            const std::string where = std::string(s.name) + " cut at " + std::to_string(length);
            if (picture) {
                EXPECT_EQ(QSize(picture->Width(), picture->Height()), s.size) << where;
                EXPECT_EQ(picture->Image().size(), s.size) << where;
            }
            if (length >= shows) {
                EXPECT_TRUE(picture) << where;
            }
            EXPECT_FALSE(s.jpeg ? AsGif(file) : AsJpeg(file)) << where;
        }
    }
}

TEST(PictureDecoders, BitFlipsGiveNothingOrABoundedPicture) {
    QLoggingCategory::setFilterRules("qt.gui.imageio.jpeg=false");  // Qt's reader reports every fault
    Files files;
    for (const Sample& s : Samples()) {
        for (qsizetype at = 0; at < s.bytes.size(); ++at) {
            for (int mask : {0x01, 0x10, 0x80, 0xFF}) {
                QByteArray flipped = s.bytes;
                flipped[at] = char(flipped[at] ^ mask);
                const QByteArray file = files.Write(flipped);
                const std::string where = std::string(s.name) + " byte " + std::to_string(at) + " ^ " + std::to_string(mask);
                ExpectBounded(AsJpeg(file, {320, 300}), where);
                ExpectBounded(AsJpeg(file), where);
                ExpectBounded(AsGif(file), where);
                ExpectBounded(General(file), where);
                ExpectBounded(General(file, {320, 300}), where);
            }
        }
    }
}

TEST(PictureDecoders, HugeDeclaredSizesGiveNothingOrAReducedPicture) {
    Files files;
    const QByteArray baseline = Jpeg(Pattern({16, 16}));
    const QByteArray progressive = Jpeg(Pattern({16, 16}), true);
    // Declared beyond what any decode accepts.
    for (const QByteArray& bytes : {WithSize(baseline, '\xC0', 65500, 65500), WithSize(progressive, '\xC2', 30000, 30000)}) {
        const QByteArray file = files.Write(bytes);
        EXPECT_FALSE(AsJpeg(file, {320, 300}));
        EXPECT_FALSE(AsJpeg(file));
    }
    // Within those limits, a file too short for the size it declares, and (found by fuzzing) a progressive
    // one whose coefficients would fill 450 MiB: nothing, and no memory spent on them.
    const long peakBefore = PeakResidentBytes();
    for (const QByteArray& bytes : {WithSize(baseline, '\xC0', 16000, 16000), WithSize(progressive, '\xC2', 2337, 64255)}) {
        const QByteArray file = files.Write(bytes);
        EXPECT_FALSE(Opened(file, JpegDecoder::Damage::Accept, {320, 300}));
        EXPECT_FALSE(Imported(file, {320, 300}));
    }
    EXPECT_FALSE(AsJpeg(files.Write(WithSize(progressive, '\xC2', 16000, 16000) + QByteArray(300000, '\0')), {320, 300}));
    EXPECT_LT(PeakResidentBytes() - peakBefore, 64L << 20);
    // A large declared size from enough data is decoded at a reduced scale, its missing data grey.
    const QByteArray padded = files.Write(WithSize(baseline, '\xC0', 8000, 8000) + QByteArray(20000, '\0'));
    const PicturePtr reduced = Opened(padded, JpegDecoder::Damage::Accept, {320, 300});
    ASSERT_TRUE(reduced);
    EXPECT_EQ(QSize(reduced->Width(), reduced->Height()), QSize(8000, 8000));
    EXPECT_EQ(reduced->Image().size(), QSize(1000, 1000));
    EXPECT_NEAR(Grey(reduced->Image().pixel(999, 999)), 128, 4);

    QByteArray screen = Gif({8, 8}, false, -1);
    screen[6] = screen[7] = screen[8] = screen[9] = char(0xFF);
    EXPECT_FALSE(AsGif(files.Write(screen)));
    // (Found by fuzzing) a screen within the limit that 12 KB cannot fill.
    QByteArray wide = Gif({8, 8}, false, -1) + QByteArray(12000, '\0');
    wide[6] = char(8000 & 0xFF), wide[7] = char(8000 >> 8), wide[8] = char(5000 & 0xFF), wide[9] = char(5000 >> 8);
    EXPECT_FALSE(AsGif(files.Write(wide)));
    // (Found by fuzzing) a BMP of 99 bytes that claims 8,192,008 x 6 pixels: the general opener made them
    // all and then scaled them down.
    const QByteArray bmp = QByteArray::fromBase64("Qk3GAABAAAAAADYAAAAoAAAACAB9AAYAAAABABgAAAAAAAAANgcAACgAAAAIAAAABgAAAAEAGAAA"
                                                  "AAAAagAAAGEPAABhDwAAABgAAAAAAAAANgcAAA8AAAAAAAAAvrgP3AAP");
    const long peakBeforeBmp = PeakResidentBytes();
    for (const QSize fitInto : {QSize(320, 300), QSize()}) EXPECT_FALSE(General(files.Write(bmp), fitInto));
    EXPECT_LT(PeakResidentBytes() - peakBeforeBmp, 64L << 20);

    // An image beyond the limit, and (found by fuzzing) one within it that a file of under 100 bytes cannot fill.
    for (auto [width, height] : {std::pair{65535, 2000}, {3072, 14848}}) {
        QByteArray image = Gif({12, 10}, false, -1);
        const qsizetype desc = image.indexOf(',');
        image[desc + 5] = char(width), image[desc + 6] = char(width >> 8);
        image[desc + 7] = char(height), image[desc + 8] = char(height >> 8);
        EXPECT_FALSE(AsGif(files.Write(image))) << width;
    }
}

TEST(PictureDecoders, GifGivesItsFirstImageWithTransparencyWhateverItsRowOrder) {
    Files files;
    const QSize size(11, 14);
    for (bool interlace : {false, true}) {
        const PicturePtr picture = AsGif(files.Write(Gif(size, interlace, 2, 3)));
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->Image().size(), size);
        const QRgb colors[] = {qRgb(0, 0, 0), qRgb(255, 0, 0), 0, qRgb(0, 0, 255)};
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                ASSERT_EQ(picture->Image().pixel(x, y), colors[(x + y) % 4]) << x << "," << y << " " << interlace;
            }
        }
    }
    // Not a GIF: no GIF object at all.
    const LongBinaryStream jpeg(AT_FDCWD, files.Write(Jpeg(Pattern({8, 8}))));
    const DecodeBudget budget;
    EXPECT_FALSE(GifPicture::Open(jpeg, {}, budget));
}

TEST(PictureDecoders, EveryDecoderGivesUpAFileOfManyScansAtItsBudget) {
    QLoggingCategory::setFilterRules("qt.gui.imageio.jpeg=false");
    Files files;
    // The same picture with its own scans only, then with many thousands more: only the repeats make it
    // slow. Small enough that the plain one decodes well within the budget in a sanitizer build too.
    const QSize size(2000, 2000);
    const QByteArray plain = files.Write(ManyScanJpeg(size, 0));
    const QByteArray hostile = files.Write(ManyScanJpeg(size, 16000));
    using Decoder = std::function<PicturePtr(const QByteArray&)>;
    const std::pair<const char*, Decoder> decoders[] = {
        {"tolerant opener", [](const QByteArray& p) { return Opened(p, JpegDecoder::Damage::Accept, {320, 300}); }},
        {"strict opener", [](const QByteArray& p) { return Opened(p, JpegDecoder::Damage::Refuse); }},
        {"importer", [](const QByteArray& p) { return Imported(p, {320, 300}); }},
        {"general opener", [](const QByteArray& p) { return General(p, {320, 300}); }},
        {"jpg chain", [](const QByteArray& p) { return AsJpeg(p, {320, 300}); }},
        {"other chain", [](const QByteArray& p) { return DecodePicture(p, PictureRoute::Other, {}, DecodeBudget()); }},
    };
    for (const auto& [name, decode] : decoders) {
        const PicturePtr picture = decode(plain);
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(QSize(picture->Width(), picture->Height()), size) << name;
        EXPECT_FALSE(decode(hostile)) << name;
    }
}

namespace {

// A 32-bit BMP of `image` with a version 5 header that names an alpha channel (its pixels uncompressed).
QByteArray Bmp32WithAlpha(const QImage& image) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 pixels = quint32(image.width() * image.height() * 4);
    out.writeRawData("BM", 2);
    out << quint32(14 + 124 + pixels) << quint32(0) << quint32(14 + 124);
    out << quint32(124) << qint32(image.width()) << qint32(image.height()) << quint16(1) << quint16(32) << quint32(0)
        << pixels << quint32(2835) << quint32(2835) << quint32(0) << quint32(0);
    out << quint32(0x00ff0000) << quint32(0x0000ff00) << quint32(0x000000ff) << quint32(0xff000000);
    out << quint32(0x73524742);  // sRGB
    for (int i = 0; i < 12 + 4; ++i) out << quint32(0);  // end points, gamma, intent, profile, reserved
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) out << quint32(image.pixel(x, y));
    }
    return bytes;
}

}  // namespace

// Every format that Qt reads here, cut anywhere, decoded just after noise of the same size: what the file
// did not give is plain (black, white, transparent, or the grey of missing JPEG data), never the noise
// left in memory. The pictures are grey, so a pixel of colour can only be noise.
TEST(PictureDecoders, WhatAFileDoesNotGiveIsPlainNeverMemoryOfAnEarlierPicture) {
    QLoggingCategory::setFilterRules("qt.gui.imageio*=false");
    Files files;
    const QSize size(40, 30);
    QImage grey(size, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    using Encode = std::function<QByteArray(const QImage&)>;
    auto qt = [](const char* format) { return [format](const QImage& image) { return Encoded(image, format); }; };
    const std::pair<const char*, Encode> kinds[] = {
        {"bmp", qt("bmp")},
        {"top-down bmp",
         [](const QImage& image) {
             QByteArray bytes = Encoded(image.mirrored(), "bmp");
             const qint32 height = -image.height();
             bytes.replace(22, 4, reinterpret_cast<const char*>(&height), 4);
             return bytes;
         }},
        {"32-bit bmp with alpha", Bmp32WithAlpha},
        {"ico", qt("ico")}, {"cur", qt("cur")}, {"png", qt("png")}, {"ppm", qt("ppm")}, {"pgm", qt("pgm")},
        {"pbm", qt("pbm")}, {"xbm", qt("xbm")}, {"xpm", qt("xpm")}, {"jpeg", qt("jpeg")},
        {"gif",
         [](const QImage& image) {  // four greys in place of the helper's colours
             QByteArray bytes = Gif(image.size(), false, -1);
             for (int i = 0; i < 12; ++i) bytes[13 + i] = char(64 + i / 3 * 40);
             return bytes;
         }},
    };
    const QByteArray noise = files.Write(Encoded(Noise(size), "bmp"));
    for (const auto& [name, encode] : kinds) {
        const QByteArray whole = encode(grey);
        const QByteArray noiseOfKind = files.Write(encode(Noise(size)));
        ASSERT_TRUE(General(files.Write(whole))) << name;
        for (qsizetype length = 0; length <= whole.size(); length += std::max<qsizetype>(1, whole.size() / 40)) {
            const QByteArray cut = files.Write(whole.left(length));
            for (const QSize fitInto : {QSize(), QSize(16, 16)}) {
                ASSERT_TRUE(General(noise));
                General(noiseOfKind);
                const PicturePtr picture = General(cut, fitInto);
                if (!picture) continue;
                const QImage pixels = picture->Image().convertToFormat(QImage::Format_ARGB32);
                int coloured = 0;
                for (int y = 0; y < pixels.height(); ++y) {
                    for (int x = 0; x < pixels.width(); ++x) {
                        const QRgb p = pixels.pixel(x, y);
                        coloured += std::abs(qRed(p) - qGreen(p)) > 8 || std::abs(qGreen(p) - qBlue(p)) > 8;
                    }
                }
                EXPECT_EQ(coloured, 0) << name << " cut at " << length << " fitted into " << fitInto.width();
            }
        }
    }
    // A BMP of 100 x 100 with its whole header and hardly any pixel data: its size, all of it plain.
    const QByteArray bmp = Encoded(grey.scaled(100, 100), "bmp");
    for (const qsizetype data : {10, 100}) {
        ASSERT_TRUE(General(files.Write(Encoded(Noise({100, 100}), "bmp"))));
        const PicturePtr picture = General(files.Write(bmp.left(54 + data)));
        ASSERT_TRUE(picture) << data;
        ASSERT_EQ(picture->Image().size(), QSize(100, 100));
        int plain = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) plain += picture->Image().pixel(x, y) == qRgb(0, 0, 0);
        }
        EXPECT_EQ(plain, 100 * 100) << data;
    }
}

// The size a file declares is not always that of the picture it holds: whatever it holds, the picture
// kept is at most the size it is to be fitted into, and knows its own size.
TEST(PictureDecoders, APictureLargerThanItsFitIsKeptReducedWhateverItsHeaderSays) {
    Files files;
    QImage flat(2000, 1500, QImage::Format_RGB32);
    flat.fill(qRgb(30, 90, 150));
    const QByteArray png = Encoded(flat, "png");
    // An icon directory of one entry that says 1 x 1 and holds the PNG.
    QByteArray ico("\0\0\1\0\1\0\1\1\0\0\1\0\x20\0", 14);
    const quint32 length = quint32(png.size()), offset = 22;
    ico.append(reinterpret_cast<const char*>(&length), 4).append(reinterpret_cast<const char*>(&offset), 4).append(png);
    // A 1 x 1 image on a screen of 8192 x 8192, with data enough for such a screen.
    QByteArray gif = Gif({1, 1}, false, -1);
    gif[6] = gif[8] = char(8192 & 0xFF), gif[7] = gif[9] = char(8192 >> 8);
    gif.append(QByteArray(30000, '\0'));
    const QSize fitInto(320, 300);
    const struct {
        const char* name;
        QByteArray bytes;
        QSize natural;
    } cases[] = {{"PNG", png, {2000, 1500}}, {"ICO holding a PNG", ico, {2000, 1500}}, {"GIF", gif, {8192, 8192}}};
    for (const auto& c : cases) {
        const PicturePtr picture = DecodePicture(files.Write(c.bytes), PictureRoute::Other, fitInto, DecodeBudget());
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(QSize(picture->Width(), picture->Height()), c.natural) << c.name;
        EXPECT_LE(picture->Image().width(), fitInto.width()) << c.name;
        EXPECT_LE(picture->Image().height(), fitInto.height()) << c.name;
    }
}
