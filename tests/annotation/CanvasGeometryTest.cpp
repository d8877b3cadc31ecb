#include "annotation/CanvasGeometry.h"

#include <gtest/gtest.h>

namespace {

struct MappingCase
{
    const char *name;
    QSizeF bounds;
    QSizeF image;
    std::optional<QRectF> crop;
    QRectF fitted;
    qreal scale;
    QPointF view;
    QPointF image_point;
};

void expectNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

} // namespace

TEST(CanvasGeometryTest, FitsAndMapsBetweenViewAndImage)
{
    const MappingCase cases[] = {
        {"small image scaled up",
         {800, 800},
         {400, 300},
         std::nullopt,
         {0, 100, 800, 600},
         2,
         {400, 400},
         {200, 150}},
        {"cropped part fills the width",
         {800, 800},
         {400, 300},
         QRectF(100, 50, 200, 100),
         {0, 200, 800, 400},
         4,
         {0, 200},
         {100, 50}},
        {"large image scaled down",
         {400, 400},
         {4000, 3000},
         std::nullopt,
         {0, 50, 400, 300},
         0.1,
         {200, 200},
         {2000, 1500}},
        {"tall image centred across",
         {300, 100},
         {50, 100},
         std::nullopt,
         {125, 0, 50, 100},
         1,
         {150, 50},
         {25, 50}},
        // A crop with no area shows the whole image.
        {"empty crop ignored",
         {200, 200},
         {100, 100},
         QRectF(10, 10, 0, 40),
         {0, 0, 200, 200},
         2,
         {100, 100},
         {50, 50}},
    };
    for (const MappingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasGeometry g{c.bounds, c.image, c.crop};
        EXPECT_EQ(g.fitted(), c.fitted);
        EXPECT_DOUBLE_EQ(g.drawScale(), c.scale);
        expectNear(g.viewToImage(c.view), c.image_point);
        expectNear(g.toViewPoint(c.image_point), c.view);
        const QRectF r = g.toViewRect(QRectF(c.image_point, QSizeF(10, 5)));
        expectNear(r.topLeft(), c.view);
        EXPECT_DOUBLE_EQ(r.width(), 10 * c.scale);
        EXPECT_DOUBLE_EQ(r.height(), 5 * c.scale);
    }
}

TEST(CanvasGeometryTest, DegenerateImagesFallBackInsteadOfFailing)
{
    const CanvasGeometry empty{{300, 200}, {0, 0}, std::nullopt};
    EXPECT_EQ(empty.fitted(), QRectF(0, 0, 300, 200));
    EXPECT_DOUBLE_EQ(empty.drawScale(), 1);
    EXPECT_DOUBLE_EQ(empty.hitScale(), 1);

    const CanvasGeometry noView{{0, 0}, {100, 100}, std::nullopt};
    EXPECT_EQ(noView.viewToImage(QPointF(7, 9)), QPointF(7, 9)); // identity without a view
    EXPECT_DOUBLE_EQ(noView.hitScale(), 0.0001);                 // never zero
}

TEST(CanvasGeometryTest, HitRadiusAndStepsFollowTheZoom)
{
    // 11 view points at scale 0.1 are 110 image pixels.
    const CanvasGeometry g{{400, 400}, {4000, 3000}, std::nullopt};
    EXPECT_NEAR(11 / g.hitScale(), 110, 1e-9);
}

TEST(CanvasGeometryTest, ClampsIntoTheShownPartAndTheWholeImage)
{
    const CanvasGeometry g{{500, 500}, {400, 300}, QRectF(100, 50, 200, 100)};
    EXPECT_EQ(g.clampedToSource(QPointF(-5, 500)), QPointF(100, 150));
    // Bubbles keep their size where it fits and are pushed inside the shown part.
    EXPECT_EQ(g.clampRectToImage(QRectF(250, 20, 80, 40)), QRectF(220, 50, 80, 40));
    EXPECT_EQ(g.clampRectToImage(QRectF(0, 0, 500, 10)), QRectF(100, 50, 200, 10));
    // Crop rectangles live in the whole image.
    EXPECT_EQ(g.clampedToImage(QRectF(350, -20, 100, 60), true), QRectF(300, 0, 100, 60));
    EXPECT_EQ(g.clampedToImage(QRectF(350, -20, 100, 60), false), QRectF(350, 0, 50, 40));
    EXPECT_EQ(g.clampedToImage(QRectF(450, 10, -100, 20), false), QRectF(350, 10, 50, 20));
}

TEST(CanvasGeometryTest, CalloutBubblesLieTowardsTheDrag)
{
    struct Case
    {
        const char *name;
        QPointF to;
        qreal fontSize;
        QRectF bubble;
    };
    const QPointF tip(500, 500);
    const Case cases[] = {
        {"short drag right: minimum size", {520, 505}, 14, {530, 484, 60, 32}},
        {"larger font: larger minimum", {520, 505}, 20, {530, 478, 80, 44}},
        {"to the left", {300, 510}, 14, QRectF(270, 484, 200, 32)},
        {"downwards", {510, 700}, 14, {470, 530, 60, 200}},
        {"upwards", {505, 380}, 14, QRectF(470, 350, 60, 120)},
    };
    const CanvasGeometry g{{1000, 1000}, {1000, 1000}, std::nullopt};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [bubble, at] = g.calloutGeometry(tip, c.to, c.fontSize);
        EXPECT_EQ(at, tip);
        EXPECT_EQ(bubble, c.bubble);
    }
    // A drag of 12 view points or less does not make a callout.
    const CanvasGeometry half{{500, 500}, {1000, 1000}, std::nullopt};
    EXPECT_FALSE(half.calloutDragQualifies({0, 0}, {20, 0}));
    EXPECT_TRUE(half.calloutDragQualifies({0, 0}, {26, 0}));
}

TEST(CanvasGeometryTest, CropHandlesAreHitInOrderAndResizeFlips)
{
    const QRectF v(100, 100, 200, 100);
    const auto points = CanvasGeometry::cropHandlePoints(v);
    ASSERT_EQ(points.size(), 8);
    EXPECT_EQ(points[0], std::make_pair(CropHandle::tl, QPointF(100, 100)));
    EXPECT_EQ(points[3], std::make_pair(CropHandle::r, QPointF(300, 150)));
    EXPECT_EQ(points[7], std::make_pair(CropHandle::l, QPointF(100, 150)));

    EXPECT_EQ(CanvasGeometry::cropHandleHit({110, 112}, v), CropHandle::tl);
    EXPECT_EQ(CanvasGeometry::cropHandleHit({200, 205}, v), CropHandle::b);
    EXPECT_EQ(CanvasGeometry::cropHandleHit({113, 100}, v), std::nullopt);

    // Dragging the bottom-right corner past the top-left turns the rectangle over.
    EXPECT_EQ(CanvasGeometry::resizedCropRect(QRectF(10, 10, 50, 40), CropHandle::br, {0, 5}),
              QRectF(0, 5, 10, 5));
    EXPECT_EQ(CanvasGeometry::resizedCropRect(QRectF(10, 10, 50, 40), CropHandle::t, {30, 0}),
              QRectF(10, 0, 50, 50));
}
