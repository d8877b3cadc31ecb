// Pinned capture panels: their size, the fading slider, resizing, and that closing
// one releases it and its picture while the others stay.

#include "capture/PinnedCapturePanel.h"

#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QSlider>
#include <QTest>

namespace {

CaptureResult solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return {QUuid::createUuid(), image, CaptureSource::region(QRectF(QPointF(), QSizeF(size)), {}),
            QDateTime::currentDateTimeUtc(), std::nullopt};
}

void flushDeletes()
{
    QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(PinnedCapturePanelTest, TheImageFitsA400By300BoxAndTheBarIsAddedBelow)
{
    const struct
    {
        QSize image;
        QSize content;
    } rows[] = {
        {{4000, 3000}, {400, 344}},
        {{1000, 3000}, {100, 344}},
        {{100, 50}, {400, 244}},
        {{800, 600}, {400, 344}},
        {{0, 0}, {400, 344}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(qPrintable(s("%1x%2").arg(row.image.width()).arg(row.image.height())));
        EXPECT_EQ(FloatingPanelWindow::contentSize(row.image), row.content);
    }

    FloatingPanelWindow panel(solid({1000, 3000}, Qt::red));
    EXPECT_EQ(panel.size(), QSize(100, 344));
    EXPECT_EQ(panel.windowTitle(), s("Region 1000×3000"));
    EXPECT_FALSE(panel.isVisible()) << "built hidden";
}

TEST(PinnedCapturePanelTest, TheSliderFadesTheImageOnlyDownToTwentyPercent)
{
    FloatingPanelWindow panel(solid({400, 300}, Qt::red));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_DOUBLE_EQ(panel.imageOpacity(), 1.0);
    const QColor barBefore = panel.grab().toImage().pixelColor(panel.bar()->geometry().topLeft() + QPoint(2, 2));

    panel.opacitySlider()->setValue(panel.opacitySlider()->minimum());
    EXPECT_DOUBLE_EQ(panel.imageOpacity(), 0.2);
    panel.setImageOpacity(0.05);
    EXPECT_DOUBLE_EQ(panel.imageOpacity(), 0.2);

    const QImage shot = panel.grab().toImage();
    const QColor image = shot.pixelColor(panel.imageRect().center().toPoint());
    const QColor background = panel.palette().color(QPalette::Window);
    // A fifth of the red over the background.
    EXPECT_NEAR(image.red(), 0.2 * 255 + 0.8 * background.red(), 3);
    EXPECT_EQ(shot.pixelColor(panel.bar()->geometry().topLeft() + QPoint(2, 2)), barBefore) << "the bar does not fade";
}

TEST(PinnedCapturePanelTest, ResizingKeepsTheWholeImageWithItsAspectRatioAboveTheBar)
{
    FloatingPanelWindow panel(solid({400, 200}, Qt::blue));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    for (const QSize size : {QSize(600, 200), QSize(250, 500)}) {
        panel.resize(size);
        QApplication::processEvents();
        const QRectF image = panel.imageRect();
        EXPECT_NEAR(image.width() / image.height(), 2.0, 0.02);
        EXPECT_LE(image.bottom(), panel.bar()->geometry().top() + 0.5);
        EXPECT_GE(image.left(), -0.5);
        EXPECT_LE(image.right(), panel.width() + 0.5);
        EXPECT_EQ(panel.bar()->geometry().bottom(), panel.height() - 1) << "the bar stays at the bottom";
    }
}

TEST(PinnedCapturePanelTest, UnpinOrClosingReleasesThatPanelAndItsImageOnly)
{
    CaptureResult first = solid({300, 200}, Qt::green);
    CaptureResult second = solid({300, 200}, Qt::yellow);
    QImage firstPixels = first.image;
    QImage secondPixels = second.image;
    QPointer<FloatingPanelWindow> a = new FloatingPanelWindow(first);
    QPointer<FloatingPanelWindow> b = new FloatingPanelWindow(second);
    first = {};
    second = {};
    EXPECT_EQ(a->captureId() == b->captureId(), false);
    a->show();
    b->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a));
    EXPECT_FALSE(firstPixels.isDetached()) << "the panel shares the picture";

    QTest::mouseClick(a->unpinButton(), Qt::LeftButton);
    flushDeletes();
    EXPECT_TRUE(a.isNull()) << "the unpinned panel is released";
    EXPECT_TRUE(firstPixels.isDetached()) << "and its picture with it";
    ASSERT_FALSE(b.isNull());
    EXPECT_TRUE(b->isVisible()) << "other pins stay";

    b->close(); // the title bar's close button
    flushDeletes();
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(secondPixels.isDetached());
}

} // namespace
