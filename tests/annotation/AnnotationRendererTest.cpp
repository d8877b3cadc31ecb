#include "annotation/AnnotationRenderer.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationSamples.h"
#include "annotation/AnnotationText.h"

#include <cmath>
#include <gtest/gtest.h>

#include <QtConcurrent>

namespace {

using S = AnnotationShape;

const QColor grey(128, 128, 128);
const QColor red(255, 0, 0);
const QColor rendererBlue(0, 0, 255);

QImage greyImage(int width = 60, int height = 40)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(grey);
    return image;
}

// A picture whose every pixel differs, to see where pixels land.
QImage patterned(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x * y) % 256));
    }
    return image;
}

QImage renderShapes(const QList<AnnotationShape> &shapes, const QImage &base = greyImage())
{
    AnnotationDocument document(base);
    QList<Annotation> annotations;
    for (const AnnotationShape &shape : shapes)
        annotations.append(Annotation::make(shape));
    document.setAnnotations(annotations);
    return AnnotationRenderer::render(document);
}

::testing::AssertionResult isColour(const QImage &image, QPoint at, const QColor &expected,
                                    int tolerance = 2)
{
    const QColor actual = image.pixelColor(at);
    const int difference = std::max(
        {std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
         std::abs(actual.blue() - expected.blue()), std::abs(actual.alpha() - expected.alpha())});
    if (difference <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << at.x() << ", " << at.y() << ") is "
           << actual.name(QColor::HexArgb).toStdString() << ", expected "
           << expected.name(QColor::HexArgb).toStdString();
}

QColor darkened(const QColor &colour, double times)
{
    const double f = std::pow(0.45, times);
    return QColor(qRound(colour.red() * f), qRound(colour.green() * f), qRound(colour.blue() * f));
}

// Pixels of `image` that differ from the grey background.
QRect changedArea(const QImage &image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != grey)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace

TEST(AnnotationRenderer, WithoutAnnotationsItCopiesTheBaseImage)
{
    const QImage base = patterned(30, 20);
    const QImage out = renderShapes({}, base);
    ASSERT_EQ(out.size(), base.size());
    EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(out.convertToFormat(QImage::Format_RGB32), base);

    AnnotationDocument empty{QImage()};
    EXPECT_TRUE(AnnotationRenderer::render(empty).isNull());
    EXPECT_TRUE(AnnotationRenderer::render(empty, {{1, 50, 50}}, 20).isNull());
}

TEST(AnnotationRenderer, PaintsEachKindOfLine)
{
    struct Case
    {
        const char *name;
        AnnotationShape shape;
        QList<QPoint> painted;
        QColor colour;
        QList<QPoint> untouched;
    };
    const Case cases[] = {
        {"stroke with round ends",
         S::Stroke{{{10, 20}, {50, 20}}, red, 6},
         {{30, 20}, {8, 20}, {51, 20}},
         red,
         {{30, 15}, {5, 20}}},
        {"line",
         S::Line{{10, 20}, {50, 20}, rendererBlue, 4},
         {{30, 20}, {49, 20}},
         rendererBlue,
         {{30, 16}, {40, 13}}},
        {"arrow shaft and two open arms 16 long",
         S::Arrow{{10, 20}, {50, 20}, rendererBlue, 2},
         {{30, 20}, {43, 16}, {43, 23}},
         rendererBlue,
         {{30, 12}, {38, 20 - 11}, {54, 20}}},
        {"redaction stroke is black at 0.88",
         S::RedactStroke{{{10, 20}, {50, 20}}, 6},
         {{30, 20}},
         QColor(15, 15, 15),
         {{30, 15}}},
        {"a single point paints nothing",
         S::Stroke{{{30, 20}}, red, 10},
         {},
         red,
         {{30, 20}, {27, 20}}},
        {"no points paint nothing", S::Highlighter{{}, red, 10}, {}, red, {{0, 0}, {5, 5}}},
        {"one point of a redaction stroke paints nothing",
         S::RedactStroke{{{30, 20}}, 10},
         {},
         red,
         {{30, 20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = renderShapes({c.shape});
        for (const QPoint &p : c.painted)
            EXPECT_TRUE(isColour(out, p, c.colour, 3));
        for (const QPoint &p : c.untouched)
            EXPECT_TRUE(isColour(out, p, grey, 0));
    }
}

TEST(AnnotationRenderer, HighlighterMultipliesSoDarkPixelsStayDark)
{
    QImage base(40, 20, QImage::Format_RGB32);
    base.fill(Qt::white);
    for (int y = 0; y < 20; ++y) {
        for (int x = 20; x < 40; ++x)
            base.setPixelColor(x, y, Qt::black);
    }
    const QImage out =
        renderShapes({S::Highlighter{{{0, 10}, {40, 10}}, QColor(255, 255, 0), 10}}, base);
    // Yellow at 0.35 over white keeps red and green and takes blue down to 0.65.
    EXPECT_TRUE(isColour(out, {10, 10}, QColor(255, 255, 166)));
    // Text under a highlighter stays black; plain blending would lift it to (89, 89, 0).
    EXPECT_TRUE(isColour(out, {30, 10}, QColor(0, 0, 0)));
    EXPECT_TRUE(isColour(out, {10, 2}, QColor(255, 255, 255), 0));
}

TEST(AnnotationRenderer, PaintsRectanglesAndEllipses)
{
    const QRectF area(10, 10, 40, 20);
    struct Case
    {
        const char *name;
        AnnotationShape shape;
        QList<QPoint> painted;
        QList<QPoint> untouched;
    };
    const Case cases[] = {
        {"outline straddles the edge",
         S::Rect{area, red, 4},
         {{30, 10}, {30, 8}, {30, 11}, {10, 20}, {50, 20}},
         {{30, 20}, {30, 5}, {5, 20}}},
        {"filled", S::FilledRect{area, red}, {{30, 20}, {10, 10}, {49, 29}}, {{30, 5}, {9, 20}}},
        {"ellipse outline inscribed",
         S::Ellipse{area, red, 4},
         {{10, 20}, {49, 20}, {30, 10}},
         {{30, 20}, {11, 11}}},
        {"filled ellipse", S::FilledEllipse{area, red}, {{30, 20}, {12, 20}}, {{11, 11}, {48, 28}}},
        {"a backwards rectangle is the same rectangle",
         S::FilledRect{QRectF(50, 30, -40, -20), red},
         {{30, 20}},
         {{30, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = renderShapes({c.shape});
        for (const QPoint &p : c.painted)
            EXPECT_TRUE(isColour(out, p, red, 3));
        for (const QPoint &p : c.untouched)
            EXPECT_TRUE(isColour(out, p, grey, 0));
    }
}

TEST(AnnotationRenderer, TextStaysInsideItsMeasuredBox)
{
    const QString content = QStringLiteral("Wrap these words");
    const QImage out =
        renderShapes({S::Text{content, {4, 3}, Qt::black, 12, 10}}, greyImage(80, 120));
    const QSizeF measured = AnnotationText::measure(content, 12, 24);
    const QRect inked = changedArea(out);
    ASSERT_FALSE(inked.isEmpty());
    // A width of 10 wraps at 24 pixels: the words stack.
    EXPECT_GE(inked.left(), 4);
    EXPECT_GE(inked.top(), 3);
    EXPECT_LE(inked.right(), 4 + 24 + 2);
    EXPECT_LE(inked.bottom(), 3 + int(measured.height()));
    EXPECT_GT(inked.height(), 2 * 12);

    EXPECT_TRUE(
        changedArea(renderShapes({S::Text{QString(), {4, 3}, Qt::black, 12, 100}})).isEmpty());
}

TEST(AnnotationRenderer, StepMarkerIsADiscWithAWhiteNumber)
{
    const QImage out = renderShapes({S::NumberedStep{7, {30, 20}, 14, red}});
    EXPECT_TRUE(isColour(out, {18, 20}, red));
    EXPECT_TRUE(isColour(out, {30, 8}, red));
    EXPECT_TRUE(isColour(out, {30, 4}, grey, 0));
    EXPECT_TRUE(isColour(out, {46, 20}, grey, 0));
    int white = 0;
    for (int y = 10; y < 30; ++y) {
        for (int x = 20; x < 40; ++x)
            white += out.pixelColor(x, y).lightness() > 230 ? 1 : 0;
    }
    EXPECT_GT(white, 10);
}

TEST(AnnotationRenderer, SpotlightsDarkenOutsideTheirCircles)
{
    const QImage one = renderShapes({S::Spotlight{{20, 20}, 10}});
    EXPECT_TRUE(isColour(one, {20, 20}, grey, 0));
    EXPECT_TRUE(isColour(one, {55, 35}, darkened(grey, 1)));

    const QImage two = renderShapes({S::Spotlight{{15, 20}, 8}, S::Spotlight{{45, 20}, 8}});
    // Each circle is darkened once, by the other; outside both twice.
    EXPECT_TRUE(isColour(two, {15, 20}, darkened(grey, 1)));
    EXPECT_TRUE(isColour(two, {45, 20}, darkened(grey, 1)));
    EXPECT_TRUE(isColour(two, {30, 5}, darkened(grey, 2)));
}

TEST(AnnotationRenderer, BlurPixelatesWithAlignedCells)
{
    const QImage base = patterned(48, 32);
    // Strength 8 over (8, 0, 32, 32): cells 8 wide with a corner on the part's centre.
    const QImage out = renderShapes({S::BlurRect{{8, 0, 32, 32}, 8}}, base);
    for (QPoint cellOrigin : {QPoint(8, 0), QPoint(24, 8), QPoint(32, 24)}) {
        SCOPED_TRACE(cellOrigin.x() * 100 + cellOrigin.y());
        long sum[3] = {0, 0, 0};
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const QColor c = base.pixelColor(cellOrigin + QPoint(x, y));
                sum[0] += c.red();
                sum[1] += c.green();
                sum[2] += c.blue();
            }
        }
        // The softening (8 / 6 pixels) leaves a cell's middle at the cell's mean colour.
        const QColor mean(int((sum[0] + 32) / 64), int((sum[1] + 32) / 64),
                          int((sum[2] + 32) / 64));
        EXPECT_TRUE(isColour(out, cellOrigin + QPoint(4, 4), mean, 4));
    }
    // Outside the rectangle nothing changes.
    EXPECT_EQ(out.pixelColor(5, 5), base.pixelColor(5, 5));
    EXPECT_EQ(out.pixelColor(44, 20), base.pixelColor(44, 20));
}

TEST(AnnotationRenderer, BlurStrengthSetsCellsAndSoftening)
{
    // Strength 1 still pixelates with 2-pixel cells, softened by a third of a pixel.
    QImage stripes(8, 8, QImage::Format_RGB32);
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y)
            stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
    }
    const QImage fine = AnnotationRenderer::pixelatedRegion(stripes, {0, 0, 8, 8}, 1);
    ASSERT_EQ(fine.size(), QSize(8, 8));
    for (int x = 0; x < 8; ++x)
        EXPECT_NEAR(fine.pixelColor(x, 4).red(), 128, 2) << x;

    // Strength 40: cells 40 wide through the centre (50, 50), softening capped at 4, so
    // the middle of a cell is flat.
    const QImage base = patterned(100, 100);
    const QImage coarse = AnnotationRenderer::pixelatedRegion(base, {0, 0, 100, 100}, 40);
    EXPECT_EQ(coarse.pixelColor(25, 25), coarse.pixelColor(35, 35));
    EXPECT_EQ(coarse.pixelColor(65, 65), coarse.pixelColor(75, 75));
    EXPECT_NE(coarse.pixelColor(30, 30), coarse.pixelColor(70, 70));
}

TEST(AnnotationRenderer, BlurReachingOutsideDrawsOnlyItsClippedPart)
{
    const QImage base = patterned(40, 30);
    const QRectF reaching(30.5, -10, 20, 20);
    const QImage out = renderShapes({S::BlurRect{reaching, 4}}, base);

    QPoint placedAt;
    const QImage region = AnnotationRenderer::pixelatedRegion(base, reaching, 4, &placedAt);
    ASSERT_EQ(placedAt, QPoint(30, 0));
    ASSERT_EQ(region.size(), QSize(10, 10));
    // Drawn one to one where it came from, not stretched over the whole rectangle.
    EXPECT_EQ(out.copy(30, 0, 10, 10), region);
    EXPECT_EQ(out.copy(0, 10, 40, 20), base.copy(0, 10, 40, 20).convertToFormat(out.format()));

    // Entirely outside: nothing at all.
    EXPECT_TRUE(AnnotationRenderer::pixelatedRegion(base, {50, 50, 10, 10}, 4).isNull());
    EXPECT_TRUE(AnnotationRenderer::pixelatedRegion(base, {1e300, 0, 10, 10}, 4).isNull());
    EXPECT_EQ(renderShapes({S::BlurRect{{-100, -100, 20, 20}, 4}}, base)
                  .convertToFormat(QImage::Format_RGB32),
              base);

    // The same region again comes from the cache.
    EXPECT_EQ(AnnotationRenderer::pixelatedRegion(base, reaching, 4).cacheKey(), region.cacheKey());
}

TEST(AnnotationRenderer, CalloutTailLeavesTheSideFacingTheTip)
{
    const QRectF bubble(0, 0, 100, 50);
    struct Case
    {
        const char *name;
        QPointF tip;
        QPointF anchor;
    };
    const Case cases[] = {
        {"left", {-100, 30}, {0, 25}},
        {"right", {300, 0}, {100, 25}},
        {"above", {50, -80}, {50, 0}},
        {"below", {60, 200}, {50, 50}},
        {"a tie goes to top or bottom", {100, 50}, {50, 50}},
        {"a tip at the centre gives the bottom", {50, 25}, {50, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnnotationRenderer::calloutTailAnchor(bubble, c.tip), c.anchor);
    }
}

TEST(AnnotationRenderer, CalloutOutlinedOrFilledWithATail)
{
    const QRectF bubble(10, 5, 60, 30);
    const QImage outlined =
        renderShapes({S::Callout{bubble, {40, 75}, QString(), red, 10, false}}, greyImage(90, 80));
    EXPECT_TRUE(isColour(outlined, {40, 5}, red, 3));   // top edge
    EXPECT_TRUE(isColour(outlined, {40, 20}, grey, 0)); // inside stays clear
    EXPECT_TRUE(isColour(outlined, {40, 55}, red, 3));  // tail from the bottom middle
    EXPECT_TRUE(isColour(outlined, {80, 20}, grey, 0));

    const QImage filled =
        renderShapes({S::Callout{bubble, {40, 75}, QString(), red, 10, true}}, greyImage(90, 80));
    EXPECT_TRUE(isColour(filled, {40, 20}, red, 3));
    EXPECT_TRUE(isColour(filled, {40, 55}, red, 3));
    // The shadow darkens just below the bubble, beside the tail.
    EXPECT_LT(filled.pixelColor(20, 37).lightness(), grey.lightness());
    EXPECT_TRUE(isColour(filled, {85, 5}, grey, 0));
}

TEST(AnnotationRenderer, CalloutShadowsFromTheCacheEqualFreshOnes)
{
    // Each case alone on a fresh cache, then all of them twice over on a warm one: a
    // shadow handed to the wrong bubble, font size or output shows as a difference.
    struct Case
    {
        const char *name;
        S::Callout callout;
        QSize output;
    };
    const QRectF bubble(20, 15, 70, 35);
    const Case cases[] = {
        {"plain", S::Callout{bubble, {40, 95}, QString(), red, 10, true}, {120, 100}},
        {"a third of a pixel right",
         S::Callout{bubble.translated(0.33, 0), {40, 95}, QString(), red, 10, true},
         {120, 100}},
        {"a shade lower",
         S::Callout{bubble.translated(0, 1e-6), {40, 95}, QString(), red, 10, true},
         {120, 100}},
        {"taller",
         S::Callout{bubble.adjusted(0, 0, 0, 9), {40, 95}, QString(), red, 10, true},
         {120, 100}},
        {"small enough for tighter corners",
         S::Callout{{20, 15, 12, 9}, {40, 95}, QString(), red, 10, true},
         {120, 100}},
        {"larger type blurs more",
         S::Callout{bubble, {40, 95}, QString(), red, 30, true},
         {120, 100}},
        {"cut by a smaller output",
         S::Callout{bubble, {40, 95}, QString(), red, 10, true},
         {95, 60}},
        {"other colour and tip, same shadow",
         S::Callout{bubble, {110, 10}, QString(), rendererBlue, 10, true},
         {120, 100}},
    };
    QList<QImage> fresh;
    for (const Case &c : cases) {
        AnnotationRenderer::clearShadowCache();
        fresh.append(renderShapes({c.callout}, greyImage(c.output.width(), c.output.height())));
    }
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            const QImage warm = renderShapes(
                {cases[i].callout}, greyImage(cases[i].output.width(), cases[i].output.height()));
            EXPECT_EQ(warm, fresh[qsizetype(i)]);
        }
    }
    // The cases do differ from the first, so the comparisons above can fail.
    EXPECT_NE(fresh[1], fresh[0]);
    EXPECT_NE(fresh[5], fresh[0]);
}

TEST(AnnotationRenderer, CutsOnlyToTheAppliedCrop)
{
    const QImage base = patterned(200, 100);
    AnnotationDocument document(base);
    document.setAnnotations({Annotation::make(S::FilledRect{{0, 0, 5, 5}, red}),
                             Annotation::make(S::Crop{{10.4, 20.6, 100.2, 50.1}})});

    // A crop annotation whose crop is not applied cuts nothing: the editor shows it all.
    EXPECT_EQ(AnnotationRenderer::render(document).size(), base.size());

    document.setCropApplied(true);
    const QImage cut = AnnotationRenderer::render(document);
    ASSERT_EQ(cut.size(), QSize(101, 51));
    EXPECT_EQ(cut.pixelColor(0, 0), base.pixelColor(10, 20));
    EXPECT_EQ(cut.pixelColor(100, 50), base.pixelColor(110, 70));

    // The marker variant never cuts.
    EXPECT_EQ(AnnotationRenderer::render(document, {{1, 50, 50}}, 10).size(), base.size());

    // A crop entirely outside the image leaves it whole.
    document.setAnnotations({Annotation::make(S::Crop{{500, 500, 10, 10}})});
    EXPECT_EQ(AnnotationRenderer::render(document).size(), base.size());
}

TEST(AnnotationRenderer, MarkersAreBadgesAtPercentPositions)
{
    AnnotationDocument document(greyImage(100, 80));
    const QColor orange = AnnotationRenderer::brandOrange();
    // The fill is the colour at 0.7 over the image.
    const auto fillOver = [](const QColor &c) {
        return QColor(qRound(0.7 * c.red() + 0.3 * 128), qRound(0.7 * c.green() + 0.3 * 128),
                      qRound(0.7 * c.blue() + 0.3 * 128));
    };

    // A radius below 9 draws radius 8 with a ring 1 wide.
    const QImage small = AnnotationRenderer::render(document, {{3, 50, 50}}, 5);
    EXPECT_TRUE(isColour(small, {50 - 6, 40}, fillOver(orange), 3));
    // The white ring, 1 wide, straddles the edge.
    EXPECT_GT(small.pixelColor(50 - 8, 40).lightness(), fillOver(orange).lightness() + 15);
    EXPECT_TRUE(isColour(small, {50 - 10, 40}, grey, 0));

    const QImage large = AnnotationRenderer::render(document, {{12, 50, 50}}, 24, rendererBlue);
    EXPECT_TRUE(isColour(large, {50 - 20, 40}, fillOver(rendererBlue), 3));
    EXPECT_TRUE(isColour(large, {50 - 24, 40}, QColor(255, 255, 255), 40));
    EXPECT_TRUE(isColour(large, {50 - 27, 40}, grey, 0));

    // Corners: centred on the top-left and bottom-right pixels' corners.
    const QImage corners = AnnotationRenderer::render(document, {{1, 0, 0}, {2, 100, 100}}, 10);
    EXPECT_TRUE(isColour(corners, {3, 3}, fillOver(orange), 3));
    EXPECT_TRUE(isColour(corners, {96, 76}, fillOver(orange), 3));
    EXPECT_TRUE(isColour(corners, {50, 40}, grey, 0));
}

TEST(AnnotationRenderer, LoadsAndRendersOffTheGuiThread)
{
    AnnotationDocument document(sampleImage(200, 120));
    document.setAnnotations(everyKind());
    const QByteArray file = document.encodeOrvCap();
    const QImage expected = AnnotationRenderer::render(*AnnotationDocument::decodeOrvCap(file));
    ASSERT_EQ(expected.size(), QSize(60, 30)); // the stored crop is applied on loading

    QList<QFuture<QImage>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.append(QtConcurrent::run([file] {
            AnnotationRenderer::clearBlurCache();
            return AnnotationRenderer::render(*AnnotationDocument::decodeOrvCap(file));
        }));
    }
    for (QFuture<QImage> &run : runs)
        EXPECT_EQ(run.result(), expected);
}

// Values a file may carry that no editor makes: the renderer stays within the image.
TEST(AnnotationRenderer, ExtremeValuesStayCheap)
{
    const double far = 1e12;
    const QList<AnnotationShape> shapes = {
        S::Text{QStringLiteral("Hello"), {0, 0}, red, 1e9, 100},
        S::NumberedStep{7, {30, 20}, 1e7, red},
        S::Callout{{10, 10, 20, 20}, {15, 15}, QStringLiteral("x"), red, 1e8, true},
        S::Callout{{-far, -far, 2 * far, 2 * far}, {far, far}, QStringLiteral("x"), red, 40, true},
        S::Stroke{{{-far, -far}, {far, far}}, red, far},
        S::BlurRect{{-1e300, -1e300, 2e300, 2e300}, 1e300},
        S::Spotlight{{30, 20}, 1e15},
    };
    for (const AnnotationShape &shape : shapes) {
        SCOPED_TRACE(S::kindName(shape.kind()).toStdString());
        EXPECT_EQ(renderShapes({shape}).size(), greyImage().size());
    }
}
