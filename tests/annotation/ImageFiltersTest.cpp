#include "annotation/ImageFilters.h"

#include <gtest/gtest.h>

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
