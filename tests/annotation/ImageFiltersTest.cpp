#include "annotation/ImageFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// One row whose pixels are grey levels 0, 30, 60, ...
QImage ramp(int width)
{
    QImage image(width, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < width; ++x)
        image.setPixelColor(x, 0, QColor(30 * x, 30 * x, 30 * x));
    return image;
}

QList<int> greys(const QImage &image)
{
    QList<int> out;
    for (int x = 0; x < image.width(); ++x)
        out.append(image.pixelColor(x, 0).red());
    return out;
}

// The blur as it was first written, one pixel and one channel at a time, columns read
// with a stride: saved, copied and exported images were made with it, so the filter
// must keep giving exactly its pixels however it is sped up.
namespace reference {

std::vector<float> gaussianKernel(qreal sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(double(i) * i) / (2 * sigma * sigma));
        kernel[size_t(i + radius)] = float(w);
        sum += w;
    }
    for (float &w : kernel)
        w = float(w / sum);
    return kernel;
}

void blurLines(uint32_t *data, int count, int length, qsizetype lineStep, qsizetype pixelStep,
               const std::vector<float> &kernel)
{
    const int radius = int(kernel.size() / 2);
    std::vector<std::array<float, 4>> padded(size_t(length + 2 * radius));
    for (int line = 0; line < count; ++line) {
        uint32_t *base = data + line * lineStep;
        for (int j = -radius; j < length + radius; ++j) {
            const uint32_t px = base[std::clamp(j, 0, length - 1) * pixelStep];
            padded[size_t(j + radius)] = {float(px >> 24), float((px >> 16) & 0xff),
                                          float((px >> 8) & 0xff), float(px & 0xff)};
        }
        for (int j = 0; j < length; ++j) {
            std::array<float, 4> acc{0, 0, 0, 0};
            const std::array<float, 4> *window = &padded[size_t(j)];
            for (size_t k = 0; k < kernel.size(); ++k) {
                const float w = kernel[k];
                acc[0] += w * window[k][0];
                acc[1] += w * window[k][1];
                acc[2] += w * window[k][2];
                acc[3] += w * window[k][3];
            }
            auto channel = [](float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
            base[j * pixelStep] = channel(acc[0]) << 24 | channel(acc[1]) << 16 |
                                  channel(acc[2]) << 8 | channel(acc[3]);
        }
    }
}

QImage gaussianBlur(const QImage &image, qreal sigma)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (out.isNull() || !(sigma >= 0.01))
        return out;
    const std::vector<float> kernel = gaussianKernel(sigma);
    auto *data = reinterpret_cast<uint32_t *>(out.bits());
    const qsizetype stride = out.bytesPerLine() / 4;
    blurLines(data, out.height(), out.width(), stride, 1, kernel);
    blurLines(data, out.width(), out.height(), 1, stride, kernel);
    return out;
}

} // namespace reference

// Premultiplied pixels of every level, alpha included, from a fixed seed.
QImage noise(int width, int height, uint32_t seed)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uint32_t bits = random();
            const uint32_t a = bits >> 24;
            line[x] = qRgba(int((bits & 0xff) * a / 255), int((bits >> 8 & 0xff) * a / 255),
                            int((bits >> 16 & 0xff) * a / 255), int(a));
        }
    }
    return image;
}

// An opaque block with hard edges on transparency, as a callout shadow's layer is
// before it is softened; colour and alpha jump from nothing to full at once.
QImage hardEdges(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = height / 4; y < height - height / 4; ++y) {
        for (int x = width / 3; x < width - width / 5; ++x)
            image.setPixel(x, y, (x + y) % 7 ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 46, 46));
    }
    return image;
}

// Stripes of text-like dark and light rows, opaque, in the 32-bit RGB format.
QImage stripes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (y / 3 + x / 11) % 2 ? qRgb(250, 248, 240) : qRgb(30, 30, 40));
    }
    return image;
}

} // namespace

TEST(ImageFilters, PixelateCellsAreAlignedOnTheAnchor)
{
    struct Case
    {
        const char *name;
        qreal cell;
        qreal anchor;
        QList<int> expected; // mean grey of each pixel's cell
    };
    const Case cases[] = {
        {"2-pixel cells through the centre", 2, 4, {15, 15, 75, 75, 135, 135, 195, 195}},
        {"odd anchor leaves single pixels at the ends", 2, 3, {0, 45, 45, 105, 105, 165, 165, 210}},
        {"cells wider than the image split at the anchor",
         100,
         4,
         {45, 45, 45, 45, 165, 165, 165, 165}},
        {"fractional cells", 2.5, 0, {15, 15, 90, 90, 90, 165, 165, 210}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(greys(ImageFilters::pixelate(ramp(8), c.cell, QPointF(c.anchor, 0))), c.expected);
    }
}

TEST(ImageFilters, BlurContinuesTheEdgesInsteadOfFadingThem)
{
    QImage uniform(12, 9, QImage::Format_ARGB32_Premultiplied);
    uniform.fill(QColor(200, 100, 50));
    const QImage blurred = ImageFilters::gaussianBlur(uniform, 4);
    // A blur that read zeros past the edges would darken and fade every border pixel.
    EXPECT_EQ(blurred, uniform);

    QImage dot(21, 21, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixelColor(10, 10, QColor(255, 255, 255));
    const QImage spread = ImageFilters::gaussianBlur(dot, 2);
    int total = 0;
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x)
            total += qAlpha(spread.pixel(x, y));
    }
    EXPECT_NEAR(total, 255, 40);
    EXPECT_LT(qAlpha(spread.pixel(10, 10)), 255);
    EXPECT_EQ(qAlpha(spread.pixel(8, 10)), qAlpha(spread.pixel(12, 10)));
    EXPECT_EQ(qAlpha(spread.pixel(10, 8)), qAlpha(spread.pixel(8, 10)));
    EXPECT_EQ(qAlpha(spread.pixel(0, 0)), 0);

    // A negligible strength leaves the image as it is.
    EXPECT_EQ(ImageFilters::gaussianBlur(dot, 0.001), dot);
}

TEST(ImageFilters, BlurGivesExactlyTheFirstImplementationsPixels)
{
    struct Content
    {
        const char *name;
        QImage (*make)(int, int);
    };
    const Content contents[] = {
        {"noise", [](int w, int h) { return noise(w, h, uint32_t(w * 7919 + h)); }},
        {"hard alpha edges", hardEdges},
        {"opaque stripes", stripes},
    };
    // Sizes down to one pixel in either direction, widths that are not a multiple of
    // any vector width, and sizes below the kernel's reach.
    const QSize sizes[] = {{1, 1},   {1, 37},  {29, 1},   {2, 3},    {5, 64},
                           {33, 17}, {100, 7}, {131, 90}, {317, 203}};
    // The two blur strengths the renderer uses (regions up to 4, shadows up to 32),
    // fractional ones, and the smallest that blurs at all.
    const qreal sigmas[] = {0.01, 0.3, 0.5, 1, 5.0 / 3, 10.0 / 3, 4, 6, 12.5, 32};
    for (const Content &content : contents) {
        for (const QSize size : sizes) {
            const QImage image = content.make(size.width(), size.height());
            for (const qreal sigma : sigmas) {
                SCOPED_TRACE(::testing::Message() << content.name << " " << size.width() << "x"
                                                  << size.height() << " sigma " << sigma);
                const QImage expected = reference::gaussianBlur(image, sigma);
                const QImage actual = ImageFilters::gaussianBlur(image, sigma);
                ASSERT_EQ(actual.format(), QImage::Format_ARGB32_Premultiplied);
                ASSERT_EQ(actual, expected);
            }
        }
    }
}

TEST(ImageFilters, BlurReadsImagesWithPaddedLinesAndOtherFormats)
{
    // Lines 9 pixels long stored 16 apart, the gap full of pixels that must not leak in.
    std::vector<uint32_t> storage(size_t(16 * 12), qRgba(255, 0, 0, 255));
    QImage padded(reinterpret_cast<uchar *>(storage.data()), 9, 12, 16 * 4,
                  QImage::Format_ARGB32_Premultiplied);
    const QImage inner = noise(9, 12, 5);
    for (int y = 0; y < 12; ++y)
        std::copy_n(reinterpret_cast<const uint32_t *>(inner.constScanLine(y)), 9,
                    storage.data() + y * 16);
    EXPECT_EQ(ImageFilters::gaussianBlur(padded, 2), reference::gaussianBlur(inner, 2));

    // Straight alpha is premultiplied first.
    const QImage straight = noise(23, 14, 9).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(ImageFilters::gaussianBlur(straight, 3), reference::gaussianBlur(straight, 3));
}
