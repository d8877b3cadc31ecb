// The trim strip: where its parts lie, what a click or a handle drag does (driven with
// QTest's mouse events on a strip 700 pixels wide), and what it draws.

#include "screenrecording/TrimStrip.h"

#include "ui/OV.h"

#include <gtest/gtest.h>
#include <vector>

#include <QTest>

namespace {

constexpr int kWidth = 700;

QPoint at(double x)
{
    return QPoint(int(std::lround(x)), TrimStrip::stripHeight / 2);
}

// Presses at `from`, moves through `to` and releases there.
void drag(QWidget &widget, QPoint from, const std::vector<QPoint> &to)
{
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, from);
    for (const QPoint &point : to)
        QTest::mouseMove(&widget, point);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, to.empty() ? from : to.back());
}

class TrimStripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        strip.resize(kWidth, TrimStrip::stripHeight);
        strip.onSeek = [this](double t) { seeks.push_back(t); };
        // The callbacks see the range already written.
        strip.onTrimStart = [this] { startsSeen.push_back(strip.trimStart()); };
        strip.onTrimEnd = [this] { endsSeen.push_back(strip.trimEnd()); };
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }

    TrimStrip strip;
    std::vector<double> seeks;
    std::vector<double> startsSeen;
    std::vector<double> endsSeen;
};

} // namespace

TEST(TrimStripGeometryTest, PositionsFollowTheDurationAndStayOnTheStrip)
{
    const TrimStripGeometry g{kWidth, 10, 14};
    const struct
    {
        const char *name;
        double currentTime;
        double playheadLeft;
    } rows[] = {
        {"before the start", -1, 0}, {"at 0", 0, 0},
        {"middle", 5, 349},          {"at the end", 10, kWidth - 2},
        {"beyond", 12, kWidth - 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(g.playheadLeft(row.currentTime), row.playheadLeft);
    }
    // The whole recording selected: handles flush with the ends.
    EXPECT_DOUBLE_EQ(g.handleLeft(g.xFor(0)), 0);
    EXPECT_DOUBLE_EQ(g.handleLeft(g.xFor(10)) + 14, kWidth);
    EXPECT_DOUBLE_EQ(g.handleLeft(g.xFor(5)), 343);
    EXPECT_DOUBLE_EQ(g.scrubTime(kWidth / 4.0), 2.5);

    // 14 pictures on 700 pixels: 50 each.
    for (int i = 0; i < 14; ++i) {
        const auto [left, width] = g.thumbnailCell(i, 14);
        EXPECT_DOUBLE_EQ(left, 50.0 * i);
        EXPECT_DOUBLE_EQ(width, 50);
    }

    // An empty recording divides by a millisecond.
    const TrimStripGeometry empty{kWidth, 0, 14};
    EXPECT_DOUBLE_EQ(empty.span(), 0.001);
    EXPECT_DOUBLE_EQ(empty.xFor(0.0005), 350);
    EXPECT_DOUBLE_EQ(empty.scrubTime(350), 0.0005);
    EXPECT_DOUBLE_EQ(empty.handleTime(kWidth), 0.001);
    EXPECT_DOUBLE_EQ(empty.playheadLeft(3), 0);
}

TEST(TrimStripGeometryTest, HandlesStopAGapApartAndInsideTheRecording)
{
    const struct
    {
        const char *name;
        bool start;
        double time;
        double other;
        double result;
    } rows[] = {
        {"start past the end", true, 8, 6, 5.9},
        {"start before 0", true, -3, 6, 0},
        {"start inside", true, 2, 6, 2},
        {"end before the start", false, 1, 2, 2.1},
        {"end past the recording", false, 14, 2, 10},
        {"end inside", false, 7, 2, 7},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const double result = row.start
                                  ? TrimStripGeometry::draggedStart(row.time, row.other, 0.1)
                                  : TrimStripGeometry::draggedEnd(row.time, 10, row.other, 0.1);
        EXPECT_NEAR(result, row.result, 1e-9);
    }
}

TEST_F(TrimStripTest, DraggingAHandleWritesTheRangeBeforeItsCallback)
{
    strip.setDuration(10);
    strip.setRange(0, 6);
    EXPECT_EQ(strip.startHandleRect(), QRectF(0, 0, 14, TrimStrip::stripHeight));

    // The start handle dragged to 8 s stops 0.1 s before the end at 6 s; then off the
    // strip's left edge, 0.
    drag(strip, at(7), {at(8 * 70), at(-50)});
    ASSERT_GE(startsSeen.size(), 2u);
    EXPECT_NEAR(startsSeen[startsSeen.size() - 2], 5.9, 1e-9);
    EXPECT_DOUBLE_EQ(startsSeen.back(), 0);
    EXPECT_DOUBLE_EQ(strip.trimStart(), 0);
    EXPECT_TRUE(endsSeen.empty());
    EXPECT_TRUE(seeks.empty());

    // With the start at 2, the end handle dragged to 1 s stops at 2.1; past the right
    // edge, the whole duration.
    strip.setRange(2, 10);
    drag(strip, strip.endHandleRect().center().toPoint(), {at(70)});
    EXPECT_NEAR(strip.trimEnd(), 2.1, 1e-9);
    EXPECT_NEAR(endsSeen.back(), 2.1, 1e-9);
    drag(strip, strip.endHandleRect().center().toPoint(), {at(kWidth + 40)});
    EXPECT_DOUBLE_EQ(strip.trimEnd(), 10);
    EXPECT_DOUBLE_EQ(endsSeen.back(), 10);
    EXPECT_TRUE(seeks.empty());
}

TEST_F(TrimStripTest, AClickOrDragOffTheHandlesScrubs)
{
    strip.setDuration(10);
    strip.setRange(0, 10);
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, at(kWidth / 4.0));
    ASSERT_FALSE(seeks.empty());
    EXPECT_DOUBLE_EQ(seeks.front(), 2.5);

    // A drag reports every place, also beyond the strip; the editor clamps.
    seeks.clear();
    drag(strip, at(350), {at(420), at(kWidth + 70)});
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_DOUBLE_EQ(seeks[0], 5);
    EXPECT_DOUBLE_EQ(seeks[1], 6);
    EXPECT_DOUBLE_EQ(seeks[2], 11);
    EXPECT_DOUBLE_EQ(strip.trimStart(), 0);
    EXPECT_DOUBLE_EQ(strip.trimEnd(), 10);

    // Nothing divides by an empty recording's zero length.
    seeks.clear();
    strip.setDuration(0);
    strip.setRange(0, 0.1);
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, at(350));
    ASSERT_FALSE(seeks.empty());
    EXPECT_DOUBLE_EQ(seeks.front(), 0.0005);
}

TEST_F(TrimStripTest, DrawsTheVeilsFramePlayheadAndHandlesOverThePictures)
{
    const QColor orange = OV::orange.resolved(&strip);
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
               std::abs(a.blue() - b.blue()) <= 6;
    };

    // No pictures: the plain surface, darker where veiled.
    strip.setDuration(10);
    strip.setRange(2, 8);
    strip.setCurrentTime(5);
    QImage drawn = strip.grab().toImage();
    const QColor plain = OV::surface2.resolved(&strip);
    EXPECT_TRUE(near(drawn.pixelColor(250, 45), plain));
    EXPECT_LT(drawn.pixelColor(60, 45).lightness(), plain.lightness() - 60);
    EXPECT_LT(drawn.pixelColor(640, 45).lightness(), plain.lightness() - 60);
    EXPECT_EQ(drawn.pixelColor(350, 45), QColor(Qt::white));
    EXPECT_TRUE(near(drawn.pixelColor(136, 45), orange));
    EXPECT_TRUE(near(drawn.pixelColor(563, 45), orange));
    EXPECT_TRUE(near(drawn.pixelColor(300, 0), orange)); // the range's frame

    // 14 pictures, each a colour of its own, one to a 50-pixel cell.
    QList<QImage> pictures;
    for (int i = 0; i < 14; ++i) {
        QImage picture(240, 135, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 25, 255, 255));
        pictures.append(picture);
    }
    strip.setThumbnails(pictures);
    strip.setRange(0, 10);
    strip.setCurrentTime(-1);
    drawn = strip.grab().toImage();
    for (int i = 1; i < 13; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near(drawn.pixelColor(50 * i + 4, 45), QColor::fromHsv(i * 25, 255, 255)));
        EXPECT_TRUE(near(drawn.pixelColor(50 * i + 46, 45), QColor::fromHsv(i * 25, 255, 255)));
    }

    // A playhead before the recording's start or past its end stays on the strip.
    strip.setRange(2, 8);
    strip.setCurrentTime(-1);
    drawn = strip.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(1, 45), QColor(Qt::white));
    EXPECT_NE(drawn.pixelColor(3, 45), QColor(Qt::white));
    strip.setCurrentTime(12);
    drawn = strip.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(kWidth - 2, 45), QColor(Qt::white));
    EXPECT_NE(drawn.pixelColor(kWidth - 4, 45), QColor(Qt::white));
}
