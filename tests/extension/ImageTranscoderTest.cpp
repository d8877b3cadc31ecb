#include "extension/ImageTranscoder.h"

#include "support/ChildProcess.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using Kind = ImageTranscoderError::Kind;
using ImageTranscoder::hostMaxBytes;
using ImageTranscoder::hostMaxPixels;

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::tooLarge:
        return "tooLarge";
    case Kind::decodeFailed:
        return "decodeFailed";
    case Kind::encodeFailed:
        return "encodeFailed";
    case Kind::dimensionsExceed:
        return "dimensionsExceed";
    }
    return "?";
}

// "png" when the transcoder returned PNG bytes, else the error it threw, so a table
// row fails with both outcomes named.
std::string outcome(const QByteArray &data, qint64 maxBytes, qint64 maxPixels)
{
    try {
        const QByteArray png = ImageTranscoder::jpegToPNG(data, maxBytes, maxPixels);
        return png.startsWith(pngSignature) ? "png" : "not a PNG";
    } catch (const ImageTranscoderError &error) {
        return kindName(error.kind());
    }
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// Runs a PIL snippet that writes its image to sys.argv[1]; the file's bytes.
QByteArray madeByPIL(const QTemporaryDir &dir, const QString &name, const char *script)
{
    const QString path = dir.filePath(name);
    const ToolRun run = runTool(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromUtf8(script), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return readFile(path);
}

// An RGB PNG of `width` x `height` black pixels, streamed by zlib so that neither
// Python nor this process holds the bitmap. Small on disk whatever it declares.
QByteArray blackPNG(const QTemporaryDir &dir, int width, int height)
{
    static const char script[] = R"(
import struct, sys, zlib
width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
packer = zlib.compressobj(9)
row = bytes(1 + 3 * width)
idat = b''.join(packer.compress(row) for _ in range(height)) + packer.flush()
with open(path, 'wb') as out:
    out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
              + chunk(b'IDAT', idat) + chunk(b'IEND', b''))
)";
    const QString path = dir.filePath(QStringLiteral("black-%1x%2.png").arg(width).arg(height));
    const ToolRun run = runTool(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromLatin1(script),
                                 QString::number(width), QString::number(height), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return readFile(path);
}

// What PIL sees in a PNG: mode, size, the keys of its info (text, profile, EXIF) and
// the RGBA values at the given points.
struct Seen
{
    std::string format;
    std::string mode;
    QSize size;
    QStringList infoKeys;
    QList<QList<int>> pixels;
};

Seen seenByPIL(const QTemporaryDir &dir, const QByteArray &png, const QList<QPoint> &points)
{
    static const char script[] = R"(
import json, sys
from PIL import Image
image = Image.open(sys.argv[1])
points = json.loads(sys.argv[2])
rgba = image.convert('RGBA')
print(json.dumps({'format': image.format, 'mode': image.mode, 'size': image.size,
                  'info': sorted(image.info.keys()),
                  'pixels': [list(rgba.getpixel((x, y))) for x, y in points]}))
)";
    const QString path = dir.filePath(QStringLiteral("seen.png"));
    put(path, png);
    QJsonArray pointList;
    for (const QPoint &point : points)
        pointList.append(QJsonArray{point.x(), point.y()});
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QString::fromLatin1(script), path,
                 QString::fromUtf8(QJsonDocument(pointList).toJson(QJsonDocument::Compact))});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(run.output).object();
    Seen seen;
    seen.format = object.value(QStringLiteral("format")).toString().toStdString();
    seen.mode = object.value(QStringLiteral("mode")).toString().toStdString();
    const QJsonArray size = object.value(QStringLiteral("size")).toArray();
    seen.size = QSize(size.at(0).toInt(), size.at(1).toInt());
    for (const QJsonValue &key : object.value(QStringLiteral("info")).toArray())
        seen.infoKeys.append(key.toString());
    for (const QJsonValue &pixel : object.value(QStringLiteral("pixels")).toArray()) {
        QList<int> channels;
        for (const QJsonValue &channel : pixel.toArray())
            channels.append(channel.toInt());
        seen.pixels.append(channels);
    }
    return seen;
}

// The chunk types of a PNG in file order, as pngcheck (which also checks the CRCs)
// lists them.
QStringList chunksOf(const QTemporaryDir &dir, const QByteArray &png)
{
    const QString path = dir.filePath(QStringLiteral("chunks.png"));
    put(path, png);
    const ToolRun run = runTool(QStringLiteral("pngcheck"), {QStringLiteral("-v"), path});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    QStringList chunks;
    static const QRegularExpression chunkLine(QStringLiteral(R"(chunk (\w{4}) at offset)"));
    auto it = chunkLine.globalMatch(QString::fromUtf8(run.output));
    while (it.hasNext())
        chunks.append(it.next().captured(1));
    return chunks;
}

const QStringList metadataChunks{QStringLiteral("tEXt"), QStringLiteral("zTXt"),
                                 QStringLiteral("iTXt"), QStringLiteral("iCCP"),
                                 QStringLiteral("eXIf")};

void expectNoMetadataChunks(const QStringList &chunks)
{
    ASSERT_FALSE(chunks.isEmpty());
    for (const QString &chunk : metadataChunks)
        EXPECT_FALSE(chunks.contains(chunk))
            << chunk.toStdString() << " in " << chunks.join(u' ').toStdString();
}

bool near(const QList<int> &actual, const QList<int> &expected, int tolerance)
{
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return false;
    }
    return true;
}

std::string describe(const QList<int> &pixel)
{
    QStringList parts;
    for (int channel : pixel)
        parts.append(QString::number(channel));
    return parts.join(u',').toStdString();
}

} // namespace

TEST(ImageTranscoderTest, JpegWithOrientationTagComesOutAsStoredWithoutMetadata)
{
    QTemporaryDir dir;
    // Stored 40 x 20, left half red, right half blue; orientation 6 would turn it
    // to 20 x 40. GPS-like and camera fields ride along in the EXIF block.
    const QByteArray jpeg = madeByPIL(dir, QStringLiteral("oriented.jpg"), R"(
import sys
from PIL import Image
image = Image.new('RGB', (40, 20), (255, 0, 0))
image.paste((0, 0, 255), (20, 0, 40, 20))
exif = Image.Exif()
exif[0x0112] = 6
exif[0x010F] = 'Maker'
exif[0x0131] = 'Editor 1.0'
image.save(sys.argv[1], 'JPEG', quality=95, exif=exif.tobytes())
)");
    ASSERT_FALSE(jpeg.isEmpty());
    ASSERT_TRUE(jpeg.contains("Exif"));

    const QByteArray png = ImageTranscoder::jpegToPNG(jpeg, hostMaxBytes, hostMaxPixels);

    const Seen seen = seenByPIL(dir, png, {{5, 10}, {35, 10}});
    EXPECT_EQ(seen.format, "PNG");
    EXPECT_EQ(seen.mode, "RGBA");
    EXPECT_EQ(seen.size, QSize(40, 20));
    EXPECT_FALSE(seen.infoKeys.contains(QStringLiteral("exif")))
        << seen.infoKeys.join(u' ').toStdString();
    ASSERT_EQ(seen.pixels.size(), 2);
    EXPECT_TRUE(near(seen.pixels[0], {255, 0, 0, 255}, 12)) << describe(seen.pixels[0]);
    EXPECT_TRUE(near(seen.pixels[1], {0, 0, 255, 255}, 12)) << describe(seen.pixels[1]);
    EXPECT_FALSE(png.contains("Maker"));
    EXPECT_FALSE(png.contains("Editor 1.0"));
    expectNoMetadataChunks(chunksOf(dir, png));
}

TEST(ImageTranscoderTest, PngInputLosesTextProfileAndExifChunks)
{
    QTemporaryDir dir;
    const QByteArray source = madeByPIL(dir, QStringLiteral("tagged.png"), R"(
import sys
from PIL import Image, ImageCms, PngImagePlugin
image = Image.new('RGB', (16, 8), (255, 0, 0))
info = PngImagePlugin.PngInfo()
info.add_text('Comment', 'home address')
info.add_text('Author', 'someone', zip=True)
info.add_itxt('Title', 'private title')
profile = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
exif = Image.Exif()
exif[0x010F] = 'Maker'
image.save(sys.argv[1], 'PNG', pnginfo=info, icc_profile=profile, exif=exif.tobytes())
)");
    ASSERT_FALSE(source.isEmpty());
    const QStringList sourceChunks = chunksOf(dir, source);
    for (const QString &chunk : metadataChunks)
        ASSERT_TRUE(sourceChunks.contains(chunk)) << chunk.toStdString();

    const QByteArray png = ImageTranscoder::jpegToPNG(source, hostMaxBytes, hostMaxPixels);

    EXPECT_NE(png, source);
    expectNoMetadataChunks(chunksOf(dir, png));
    for (const char *secret : {"home address", "someone", "private title", "Maker"})
        EXPECT_FALSE(png.contains(secret)) << secret;
    const Seen seen = seenByPIL(dir, png, {{3, 3}});
    EXPECT_EQ(seen.mode, "RGBA");
    EXPECT_EQ(seen.size, QSize(16, 8));
    for (const char *key : {"icc_profile", "exif", "Comment", "Author", "Title"})
        EXPECT_FALSE(seen.infoKeys.contains(QString::fromLatin1(key))) << key;
    ASSERT_EQ(seen.pixels.size(), 1);
    EXPECT_EQ(seen.pixels[0], (QList<int>{255, 0, 0, 255}));
}

TEST(ImageTranscoderTest, ColourProfileIsAppliedThenDropped)
{
    QTemporaryDir dir;
    QImage wide(8, 8, QImage::Format_RGB32);
    wide.fill(QColor(200, 60, 60));
    wide.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray source = encoded(wide, "PNG");
    ASSERT_TRUE(chunksOf(dir, source).contains(QStringLiteral("iCCP")));

    // The same pixel converted to sRGB by an independent colour engine.
    const QString sourcePath = dir.filePath(QStringLiteral("adobe.png"));
    put(sourcePath, source);
    const ToolRun converted =
        runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import io, sys
from PIL import Image, ImageCms
image = Image.open(sys.argv[1])
profile = ImageCms.ImageCmsProfile(io.BytesIO(image.info['icc_profile']))
srgb = ImageCms.profileToProfile(image, profile, ImageCms.createProfile('sRGB'))
print(*srgb.getpixel((2, 2)))
)"),
                                                     sourcePath});
    ASSERT_EQ(converted.exitCode, 0) << converted.errors.toStdString();
    QList<int> expected;
    for (const QByteArray &channel : converted.output.trimmed().split(' '))
        expected.append(channel.toInt());
    expected.append(255);
    ASSERT_FALSE(near(expected, {200, 60, 60, 255}, 10))
        << "the profile makes no visible difference: " << describe(expected);

    const QByteArray png = ImageTranscoder::jpegToPNG(source, hostMaxBytes, hostMaxPixels);

    expectNoMetadataChunks(chunksOf(dir, png));
    const Seen seen = seenByPIL(dir, png, {{2, 2}});
    ASSERT_EQ(seen.pixels.size(), 1);
    EXPECT_TRUE(near(seen.pixels[0], expected, 3))
        << describe(seen.pixels[0]) << " against " << describe(expected);
}

TEST(ImageTranscoderTest, OfSeveralImagesTheFirstIsTaken)
{
    QTemporaryDir dir;
    // Red first, blue second, in each format that holds more than one image.
    const QByteArray gif = madeByPIL(dir, QStringLiteral("two.gif"), R"(
import sys
from PIL import Image
first, second = Image.new('RGB', (7, 5), (255, 0, 0)), Image.new('RGB', (9, 6), (0, 0, 255))
first.save(sys.argv[1], 'GIF', save_all=True, append_images=[second], duration=100, loop=0)
)");
    const QByteArray tiff = madeByPIL(dir, QStringLiteral("two.tiff"), R"(
import sys
from PIL import Image
first, second = Image.new('RGB', (7, 5), (255, 0, 0)), Image.new('RGB', (9, 6), (0, 0, 255))
first.save(sys.argv[1], 'TIFF', save_all=True, append_images=[second])
)");
    for (const auto &[name, source] : {std::pair{"GIF", gif}, std::pair{"TIFF", tiff}}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(source.isEmpty());
        const QByteArray png = ImageTranscoder::jpegToPNG(source, hostMaxBytes, hostMaxPixels);
        const Seen seen = seenByPIL(dir, png, {{6, 4}});
        EXPECT_EQ(seen.size, QSize(7, 5));
        ASSERT_EQ(seen.pixels.size(), 1);
        EXPECT_EQ(seen.pixels[0], (QList<int>{255, 0, 0, 255}));
    }
}

TEST(ImageTranscoderTest, TransparencySurvives)
{
    QTemporaryDir dir;
    const QByteArray source = madeByPIL(dir, QStringLiteral("alpha.png"), R"(
import sys
from PIL import Image
image = Image.new('RGBA', (4, 2), (0, 128, 255, 255))
image.putpixel((1, 0), (200, 100, 50, 128))
image.putpixel((2, 0), (10, 20, 30, 0))
image.putpixel((3, 1), (255, 255, 255, 1))
image.save(sys.argv[1], 'PNG')
)");
    ASSERT_FALSE(source.isEmpty());

    const QByteArray png = ImageTranscoder::jpegToPNG(source, hostMaxBytes, hostMaxPixels);

    const Seen seen = seenByPIL(dir, png, {{0, 0}, {1, 0}, {2, 0}, {3, 1}});
    EXPECT_EQ(seen.mode, "RGBA");
    ASSERT_EQ(seen.pixels.size(), 4);
    EXPECT_EQ(seen.pixels[0], (QList<int>{0, 128, 255, 255}));
    // Premultiplied drawing rounds the colour of a half-transparent pixel, not its alpha.
    EXPECT_TRUE(near(seen.pixels[1], {200, 100, 50, 128}, 2)) << describe(seen.pixels[1]);
    EXPECT_EQ(seen.pixels[2][3], 0);
    EXPECT_EQ(seen.pixels[3][3], 1);
}

TEST(ImageTranscoderTest, GuardsAndUndecodableInput)
{
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(Qt::green);
    const QByteArray png = encoded(small, "PNG");
    const QByteArray bmp = encoded(small, "BMP");
    const QByteArray randomBytes = [] {
        QByteArray bytes(4096, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        return bytes;
    }();
    // A PNG cut inside its header chunk: recognisable, but no size can be read.
    const QByteArray noSize = pngSignature + QByteArray("\0\0\0\x0dIHDR\0\0", 10);
    // The header is whole, the pixel data is not deflate data.
    QByteArray brokenPixels = png;
    const qsizetype idat = brokenPixels.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    for (qsizetype i = idat + 4; i < idat + 20; ++i)
        brokenPixels[i] = char(0xA5);
    const qint64 n = png.size();

    struct Case
    {
        const char *name;
        QByteArray data;
        qint64 maxBytes;
        qint64 maxPixels;
        std::string expected;
    };
    const Case cases[] = {
        {"well within both limits", png, hostMaxBytes, hostMaxPixels, "png"},
        {"another format Qt reads", bmp, hostMaxBytes, hostMaxPixels, "png"},
        {"exactly maxBytes", png, n, hostMaxPixels, "tooLarge"},
        {"one byte under maxBytes", png, n + 1, hostMaxPixels, "png"},
        {"maxBytes 0, empty input", QByteArray(), 0, hostMaxPixels, "tooLarge"},
        {"maxBytes 0", png, 0, hostMaxPixels, "tooLarge"},
        {"negative maxBytes", png, -1, hostMaxPixels, "tooLarge"},
        {"empty input", QByteArray(), hostMaxBytes, hostMaxPixels, "decodeFailed"},
        {"random bytes", randomBytes, hostMaxBytes, hostMaxPixels, "decodeFailed"},
        {"header without a size", noSize, hostMaxBytes, hostMaxPixels, "dimensionsExceed"},
        {"broken pixel data", brokenPixels, hostMaxBytes, hostMaxPixels, "decodeFailed"},
        {"exactly maxPixels", png, hostMaxBytes, 100, "dimensionsExceed"},
        {"one pixel under maxPixels", png, hostMaxBytes, 101, "png"},
        {"maxPixels 0", png, hostMaxBytes, 0, "dimensionsExceed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.data, c.maxBytes, c.maxPixels), c.expected);
    }
}

TEST(ImageTranscoderTest, ErrorsSayWhatWentWrong)
{
    const struct
    {
        Kind kind;
        const char *message;
    } cases[] = {
        {Kind::tooLarge, "Image input too large (decompression-bomb guard)."},
        {Kind::decodeFailed, "Source data could not be decoded as an image."},
        {Kind::encodeFailed, "Re-encoding as PNG failed."},
        {Kind::dimensionsExceed, "Decoded image dimensions exceed the safety limit."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(kindName(c.kind));
        const ImageTranscoderError error(c.kind);
        EXPECT_EQ(error.userFacingMessage(), QString::fromLatin1(c.message));
        EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(ImageTranscoderError(Kind::tooLarge), ImageTranscoderError(Kind::tooLarge));
    EXPECT_FALSE(ImageTranscoderError(Kind::tooLarge) == ImageTranscoderError(Kind::encodeFailed));
}

// Transcodes the file in argv[0] with the host's limits after capping the address
// space a little above what the process has mapped, so a decoded 50-megapixel bitmap
// cannot be allocated. Reports the transcoder's outcome and whether a bitmap of that
// size was refused, which shows the cap bites.
ORVELO_TEST_CHILD(transcodeUnderAddressSpaceCap)
{
    const QByteArray data = readFile(args.value(0));
    const QByteArray status = readFile(QStringLiteral("/proc/self/status"));
    const QRegularExpression vmSize(QStringLiteral(R"(VmSize:\s+(\d+) kB)"));
    const QRegularExpressionMatch match = vmSize.match(QString::fromLatin1(status));
    if (data.isEmpty() || !match.hasMatch())
        return 2;
    const rlim_t cap = match.captured(1).toULongLong() * 1024 + rlim_t(96) * 1024 * 1024;
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;
    reportToParent("bitmapAllocation", QImage(10000, 5000, QImage::Format_RGB32).isNull()
                                           ? QStringLiteral("refused")
                                           : QStringLiteral("allowed"));
    reportToParent("outcome", QString::fromStdString(outcome(data, hostMaxBytes, hostMaxPixels)));
    return 0;
}

TEST(ImageTranscoderTest, DeclaredPixelCountIsRefusedBeforeDecoding)
{
    QTemporaryDir dir;
    const QByteArray bomb = blackPNG(dir, 10000, 5000);
    ASSERT_TRUE(bomb.startsWith(pngSignature));
    ASSERT_LT(bomb.size(), 1024 * 1024);

    // Under AddressSanitizer an allocation the cap refuses ends the child unless the
    // sanitizer is told to return null, as malloc itself does.
    const bool hadSanitizerOptions = qEnvironmentVariableIsSet("ASAN_OPTIONS");
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":allocator_may_return_null=1");
    const ChildResult child = runChild(QStringLiteral("transcodeUnderAddressSpaceCap"),
                                       {dir.filePath(QStringLiteral("black-10000x5000.png"))});
    if (hadSanitizerOptions)
        qputenv("ASAN_OPTIONS", sanitizerOptions);
    else
        qunsetenv("ASAN_OPTIONS");
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    const QMap<QString, QString> fields = reportedFields(child.output);
    EXPECT_EQ(fields.value(QStringLiteral("bitmapAllocation")).toStdString(), "refused");
    EXPECT_EQ(fields.value(QStringLiteral("outcome")).toStdString(), "dimensionsExceed");

    // One column less is under the limit and is decoded and redrawn in full.
    const QByteArray justUnder = blackPNG(dir, 9999, 5000);
    ASSERT_TRUE(justUnder.startsWith(pngSignature));
    const QByteArray png = ImageTranscoder::jpegToPNG(justUnder, hostMaxBytes, hostMaxPixels);
    QImage readBack;
    ASSERT_TRUE(readBack.loadFromData(png, "PNG"));
    EXPECT_EQ(readBack.size(), QSize(9999, 5000));
    EXPECT_TRUE(readBack.hasAlphaChannel());
    EXPECT_EQ(readBack.pixel(9998, 4999), qRgba(0, 0, 0, 255));
}
