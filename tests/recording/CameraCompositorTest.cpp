// The webcam disc stamped into screen frames, checked pixel by pixel on synthetic images:
// where the disc lands, what part of the camera it shows, its cached mask, and what makes
// it draw nothing.

#include "recording/CameraCompositor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include <QPainter>

namespace {

const QColor screenColour(90, 90, 90);
const QColor cameraColour(20, 200, 40);

QImage filled(QSize size, const QColor &colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// The smallest rectangle holding every pixel that differs between the two images.
QRect changedArea(const QImage &before, const QImage &after)
{
    QRect area;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

bool near(QRgb pixel, const QColor &colour, int tolerance = 3)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

std::string describe(QRgb pixel)
{
    return QColor(pixel).name().toStdString();
}

// Pixels of the disc that are fully camera, not its fading rim.
template <typename Visit> void forEachInnerPixel(const QRect &square, Visit visit)
{
    const QPointF centre = QRectF(square).center();
    const qreal inner = square.width() / 2.0 - 1.5;
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x) {
            if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) <= inner)
                visit(x, y);
        }
    }
}

} // namespace

TEST(CameraCompositor, placesTheDiscInTheTargetFromTheTopLeft)
{
    struct Row
    {
        const char *name;
        QRectF normRect;
        QRect square; // in a 200 × 100 frame; the changed pixels are exactly these
        bool whole = true;
    };
    const Row rows[] = {
        // y counts down from the top: a bottom-left origin would put this at the bottom.
        {"at y = 0 the disc touches the top", {0.25, 0, 0.2, 0.4}, {50, 0, 40, 40}},
        {"a wide target gets a disc of its height, centred",
         {0.1, 0.2, 0.5, 0.4},
         {50, 20, 40, 40}},
        {"a tall target gets a disc of its width, centred", {0.1, 0.1, 0.1, 0.8}, {20, 40, 20, 20}},
        {"a zero rectangle still gets a 2 × 2 disc", {0.5, 0.5, 0, 0}, {100, 50, 2, 2}, false},
        {"a target over the corner is cut at the frame",
         {0.9, 0.8, 0.2, 0.4},
         {180, 80, 20, 20},
         false},
    };
    const QImage camera = filled({64, 48}, cameraColour);
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(format);
            const QImage screen = filled({200, 100}, screenColour, format);
            QImage frame = screen;
            CameraCompositor compositor;
            ASSERT_TRUE(compositor.stamp(frame, camera, row.normRect));

            EXPECT_EQ(changedArea(screen, frame), row.square);
            EXPECT_EQ(frame.format(), format);
            for (const QRgb pixel :
                 {frame.pixel(row.square.topLeft()), frame.pixel(row.square.bottomRight())})
                EXPECT_EQ(qAlpha(pixel), 255);
            if (!row.whole)
                continue;
            // Camera in the middle, screen in the square's corners.
            EXPECT_TRUE(near(frame.pixel(row.square.center()), cameraColour))
                << describe(frame.pixel(row.square.center()));
            for (const QPoint corner : {row.square.topLeft(), row.square.topRight(),
                                        row.square.bottomLeft(), row.square.bottomRight()})
                EXPECT_EQ(frame.pixel(corner), screen.pixel(corner))
                    << corner.x() << "," << corner.y();
        }
    }
}

TEST(CameraCompositor, fillsTheDiscWithTheCentreOfTheCameraCropped)
{
    const QColor cut(230, 30, 30);
    struct Row
    {
        const char *name;
        QSize camera;
        QRect kept; // the square part of the camera that must fill the disc
    };
    const Row rows[] = {
        {"16:9, side bands cut away", {320, 180}, {70, 0, 180, 180}},
        {"4:3, side bands cut away", {240, 180}, {30, 0, 180, 180}},
        {"portrait, top and bottom cut away", {180, 320}, {0, 70, 180, 180}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage camera = filled(row.camera, cut);
        QPainter(&camera).fillRect(row.kept, cameraColour);
        QImage frame = filled({200, 100}, screenColour);
        CameraCompositor compositor;
        ASSERT_TRUE(compositor.stamp(frame, camera, {0.25, 0.05, 0.45, 0.9}));

        const QRect square(50, 5, 90, 90);
        int inner = 0;
        forEachInnerPixel(square, [&](int x, int y) {
            ++inner;
            EXPECT_TRUE(near(frame.pixel(x, y), cameraColour, 8))
                << x << "," << y << " " << describe(frame.pixel(x, y));
        });
        EXPECT_GT(inner, 5000);
    }
}

TEST(CameraCompositor, showsTheCameraUnmirrored)
{
    const QColor left(230, 30, 30);
    const QColor right(30, 30, 230);
    QImage camera = filled({100, 100}, left);
    QPainter(&camera).fillRect(50, 0, 50, 100, right);
    QImage frame = filled({200, 100}, screenColour);
    CameraCompositor compositor;
    ASSERT_TRUE(compositor.stamp(frame, camera, {0, 0, 0.5, 1}));

    EXPECT_TRUE(near(frame.pixel(20, 50), left, 8)) << describe(frame.pixel(20, 50));
    EXPECT_TRUE(near(frame.pixel(80, 50), right, 8)) << describe(frame.pixel(80, 50));
}

TEST(CameraCompositor, buildsOneMaskPerSideAndFadesOnlyItsLastPixel)
{
    const QImage camera = filled({64, 48}, cameraColour);
    QImage frame = filled({400, 200}, screenColour);
    CameraCompositor compositor;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(compositor.stamp(frame, camera, {0.1, 0.1, 0.1, 0.2}));
    EXPECT_EQ(compositor.maskBuilds(), 1);
    // Moving keeps the side, a resize does not.
    ASSERT_TRUE(compositor.stamp(frame, camera, {0.5, 0.5, 0.1, 0.2}));
    EXPECT_EQ(compositor.maskBuilds(), 1);
    ASSERT_TRUE(compositor.stamp(frame, camera, {0.5, 0.5, 0.15, 0.3}));
    EXPECT_EQ(compositor.maskBuilds(), 2);
    ASSERT_TRUE(compositor.stamp(frame, camera, {0.1, 0.1, 0.1, 0.2}));
    EXPECT_EQ(compositor.maskBuilds(), 3);

    const int side = 40;
    const QImage mask = compositor.circleMask(side);
    EXPECT_EQ(compositor.maskBuilds(), 3);
    ASSERT_EQ(mask.size(), QSize(side, side));
    const qreal radius = side / 2.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const qreal distance = std::hypot(x + 0.5 - radius, y + 0.5 - radius);
            const int alpha = qAlpha(mask.pixel(x, y));
            if (distance <= radius - 1)
                ASSERT_EQ(alpha, 255) << x << "," << y;
            else if (distance >= radius)
                ASSERT_EQ(alpha, 0) << x << "," << y;
            else
                ASSERT_NEAR(alpha, (radius - distance) * 255, 1) << x << "," << y;
        }
    }
}

TEST(CameraCompositor, drawsNothingWithoutAScreenACameraOrAPlace)
{
    const QImage camera = filled({64, 48}, cameraColour);
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    struct Row
    {
        const char *name;
        QImage screen;
        QImage camera;
        QRectF normRect;
    };
    const Row rows[] = {
        {"no screen", QImage(), camera, {0.1, 0.1, 0.2, 0.2}},
        {"no camera", filled({200, 100}, screenColour), QImage(), {0.1, 0.1, 0.2, 0.2}},
        {"a camera of no pixels",
         filled({200, 100}, screenColour),
         QImage(0, 0, QImage::Format_RGB32),
         {0.1, 0.1, 0.2, 0.2}},
        {"a target wholly outside", filled({200, 100}, screenColour), camera, {1.2, 0.1, 0.2, 0.2}},
        {"a target that is not a number",
         filled({200, 100}, screenColour),
         camera,
         {nan, 0.1, 0.2, 0.2}},
        {"a frame of another pixel layout",
         filled({200, 100}, screenColour, QImage::Format_RGB888),
         camera,
         {0.1, 0.1, 0.2, 0.2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CameraCompositor compositor;
        QImage frame = row.screen;
        EXPECT_FALSE(compositor.stamp(frame, row.camera, row.normRect));
        EXPECT_EQ(frame, row.screen);
        EXPECT_EQ(compositor.composite(row.screen, row.camera, row.normRect), nullptr);
    }
}

TEST(CameraCompositor, compositesIntoItsOwnReusedOutput)
{
    const QImage screen = filled({200, 100}, screenColour);
    const QRectF target(0.25, 0.1, 0.3, 0.8);
    const QPoint centre(80, 50);
    CameraCompositor compositor;

    const QImage *first = compositor.composite(screen, filled({64, 48}, cameraColour), target);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(screen, filled({200, 100}, screenColour));
    EXPECT_TRUE(near(first->pixel(centre), cameraColour)) << describe(first->pixel(centre));
    EXPECT_EQ(first->pixel(0, 0), screen.pixel(0, 0));
    const uchar *storage = first->constBits();

    // The next frame lands in the same storage; the last camera frame leaves no trace.
    const QColor other(200, 40, 200);
    const QImage *second = compositor.composite(screen, filled({64, 48}, other), target);
    ASSERT_EQ(second, first);
    EXPECT_EQ(second->constBits(), storage);
    EXPECT_TRUE(near(second->pixel(centre), other)) << describe(second->pixel(centre));

    // An output the caller kept is not overwritten by the frame after it.
    const QImage kept = *second;
    ASSERT_NE(compositor.composite(screen, filled({64, 48}, cameraColour), target), nullptr);
    EXPECT_TRUE(near(kept.pixel(centre), other)) << describe(kept.pixel(centre));
}
