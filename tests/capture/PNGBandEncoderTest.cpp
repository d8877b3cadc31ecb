#include "capture/PNGBandEncoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Noise over gradients: every filter and every band boundary changes the bytes. With
// `pureNoise` nothing deflates, so the bands are stored blocks.
QImage picture(QSize size, QImage::Format format, quint32 seed, bool pureNoise = false)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (pureNoise) {
                line[x] = random.generate();
                continue;
            }
            const int noise = int(random.bounded(40));
            line[x] = qRgba((x + noise) & 255, (y * 3) & 255, (x * y + noise) & 255,
                            255 - ((x + y) & 127));
        }
    }
    return image.convertToFormat(format);
}

struct Case
{
    const char *name;
    QSize size;
    QImage::Format format;
    PNGBandEncoder::Options options;
    bool pureNoise = false;
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class PNGBandEncoderTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(PNGBandEncoderTest, DecodesToTheSourcePixels)
{
    const Case &c = GetParam();
    const QImage source = picture(c.size, c.format, 7, c.pureNoise);
    const std::optional<QByteArray> png = PNGBandEncoder::encode(source, c.options);
    ASSERT_TRUE(png);
    const QImage decoded = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(decoded.isNull()) << "not a PNG a decoder reads";
    EXPECT_EQ(decoded.size(), c.size);
    EXPECT_EQ(decoded.hasAlphaChannel(), source.hasAlphaChannel());
    const QImage::Format compared =
        source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    EXPECT_EQ(decoded.convertToFormat(compared), source.convertToFormat(compared));
}

using F = PNGBandEncoder::Filter;
constexpr PNGBandEncoder::Deflater Z = PNGBandEncoder::Deflater::Zlib;
INSTANTIATE_TEST_SUITE_P(
    Images, PNGBandEncoderTest,
    ::testing::Values(
        Case{"ScreenOnAllThreads", {640, 400}, QImage::Format_RGB32, {}},
        Case{"OneThreadOneBand", {640, 400}, QImage::Format_RGB32, {1, F::Up, false, 1}},
        Case{"ManyBandsUnevenRows", {333, 1001}, QImage::Format_RGB32, {1, F::Up, false, 8}},
        Case{"SinglePixel", {1, 1}, QImage::Format_RGB32, {1, F::Paeth, false, 4}},
        Case{"OneColumn", {1, 300}, QImage::Format_RGB32, {1, F::Sub, false, 4}},
        Case{"NoFilterLevelNine", {257, 129}, QImage::Format_RGB32, {9, F::None, false, 3}},
        Case{"SubRunLength", {257, 129}, QImage::Format_RGB32, {1, F::Sub, true, 3}},
        Case{"PaethLevelThree", {300, 200}, QImage::Format_RGB32, {3, F::Paeth, false, 2}},
        Case{"TranslucentKeepsAlpha", {300, 200}, QImage::Format_ARGB32, {}},
        Case{"PremultipliedIsWrittenStraight", {300, 200}, QImage::Format_ARGB32_Premultiplied, {}},
        Case{"OtherFormatsAreConverted", {300, 200}, QImage::Format_RGB888, {}},
        Case{"StoredBlocksOfNoiseJoin",
             {700, 400},
             QImage::Format_ARGB32,
             {1, F::None, false, 5},
             true},
        Case{"ScreenSizedBandsOfManyBlocks",
             {1920, 1080},
             QImage::Format_RGB32,
             {1, F::Up, false, 2}},
        Case{"LibdeflateLevelTwelve", {257, 300}, QImage::Format_RGB32, {12, F::Up, false, 3}},
        Case{"ZlibBandsJoin", {333, 1001}, QImage::Format_RGB32, {1, F::Up, false, 8, Z}},
        Case{"ZlibBandsOfNoise", {700, 400}, QImage::Format_RGB32, {3, F::Sub, false, 4, Z}, true}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Qt's reader forgives some damage; pngcheck checks every chunk's CRC and inflates the
// joined stream to its end, Adler-32 included.
TEST(PNGBandEncoderTest, AStrictCheckerFindsEveryChecksumRight)
{
    const QString checker = QStandardPaths::findExecutable(QStringLiteral("pngcheck"));
    if (checker.isEmpty())
        GTEST_SKIP() << "pngcheck is not installed (scripts/setup installs it)";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bands.png"));
    PNGBandEncoder::Options options;
    options.threads = 6;
    const std::optional<QByteArray> png =
        PNGBandEncoder::encode(picture({500, 700}, QImage::Format_RGB32, 3), options);
    ASSERT_TRUE(png);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*png);
    file.close();
    QProcess check;
    check.start(checker, {QStringLiteral("-v"), path});
    ASSERT_TRUE(check.waitForFinished(10000));
    const QString report = QString::fromUtf8(check.readAllStandardOutput());
    EXPECT_EQ(check.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("No errors detected"))) << report.toStdString();
}

TEST(PNGBandEncoderTest, ANullImageHasNoEncoding)
{
    EXPECT_FALSE(PNGBandEncoder::encode(QImage()));
}

} // namespace
