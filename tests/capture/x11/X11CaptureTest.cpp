// Pixel tests of the X11 screen capture on the test session's display: windows whose
// pictures the X server paints itself, captured as a display, a window, a region and
// an application, compared pixel for pixel.

#include "CaptureEngineDesktopTest.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureHelpers.h"
#include "support/AwaitTask.h"
#include "support/ToolRun.h"
#include "support/TwoApplicationsDesktop.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>
#include <memory>

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The number of pixels where `actual` differs from `expected`, with the first one.
struct Difference
{
    int count = 0;
    QString first;
};

Difference compare(const QImage &actual, const QImage &expected)
{
    Difference d;
    if (actual.size() != expected.size()) {
        d.count = -1;
        d.first = QStringLiteral("size %1x%2, expected %3x%4")
                      .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
        return d;
    }
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            if (qRed(a) != qRed(e) || qGreen(a) != qGreen(e) || qBlue(a) != qBlue(e)) {
                if (d.count++ == 0)
                    d.first = QStringLiteral("(%1,%2) is %3, expected %4")
                                  .arg(x).arg(y).arg(a, 8, 16).arg(e, 8, 16);
            }
        }
    }
    return d;
}

#define EXPECT_SAME_PIXELS(actual, expected)                                                                        \
    do {                                                                                                            \
        const Difference diff_ = compare((actual), (expected));                                                    \
        EXPECT_EQ(diff_.count, 0) << qPrintable(diff_.first);                                                      \
    } while (false)

class X11CaptureTest : public CaptureEngineDesktopTest
{
protected:
    X11TestDesktop::Window open(QSize size, QPoint at, int seed, QProcess &owner, const QString &app)
    {
        return openWindow(X11TestDesktop::pattern(size, seed), at, owner, app,
                          app + QStringLiteral(" window ") + QString::number(seed));
    }

    ScreenDisplay displayHolding(const QRect &frame)
    {
        const QList<ScreenDisplay> displays = awaitTask(engine->listDisplays());
        for (const ScreenDisplay &d : displays) {
            if (d.frame.contains(frame))
                return d;
        }
        ADD_FAILURE() << "no display holds the window";
        return displays.value(0);
    }

    ScreenWindow listed(const X11TestDesktop::Window &w)
    {
        const ShareableContent content = awaitTask(engine->shareableContent(true, true));
        for (const ScreenWindow &window : content.windows) {
            if (window.windowID == w.id)
                return window;
        }
        ADD_FAILURE() << "window not listed";
        return {};
    }
};

} // namespace

TEST_F(X11CaptureTest, ListsTheWindowWithItsTitleApplicationAndFrame)
{
    const auto w = open(QSize(240, 160), QPoint(100, 120), 1, appA, s("OrveloPatternA"));
    const ScreenWindow window = listed(w);
    EXPECT_EQ(window.frame, w.frame);
    EXPECT_EQ(window.title, s("OrveloPatternA window 1"));
    ASSERT_TRUE(window.owningApplication);
    EXPECT_EQ(window.owningApplication->processID, appA.processId());
    EXPECT_EQ(window.owningApplication->bundleIdentifier, s("OrveloPatternA"));
    EXPECT_TRUE(window.isOnScreen);
    EXPECT_EQ(window.windowLayer, 0);
    const QList<ScreenWindow> capturable = awaitTask(engine->listCapturableWindows());
    EXPECT_TRUE(std::any_of(capturable.begin(), capturable.end(),
                            [&](const ScreenWindow &c) { return c.windowID == w.id; }));
}

TEST_F(X11CaptureTest, DisplayWindowAndRegionCapturesReturnTheWindowsPixels)
{
    const auto w = open(QSize(240, 160), QPoint(100, 120), 2, appA, s("OrveloPatternA"));
    const ScreenDisplay display = displayHolding(w.frame);

    const QImage whole = awaitTask(engine->captureDisplay(display));
    EXPECT_EQ(whole.size(), display.frame.size());
    EXPECT_SAME_PIXELS(whole.copy(w.frame.translated(-display.frame.topLeft())), w.picture);

    EXPECT_SAME_PIXELS(awaitTask(engine->captureWindow(listed(w))), w.picture);

    const QRectF local = CaptureHelpers::displayLocalRect(QRectF(w.frame), QRectF(display.frame));
    EXPECT_SAME_PIXELS(awaitTask(engine->captureRegion(local, display)), w.picture);
    const QRectF inner = local.adjusted(30, 20, -50, -40);
    EXPECT_SAME_PIXELS(awaitTask(engine->captureRegion(inner, display)), w.picture.copy(QRect(30, 20, 160, 100)));

    // An independent reader of the screen agrees.
    QTemporaryDir dir;
    const QString file = dir.filePath(s("root.png"));
    ASSERT_EQ(runTool(s("import"), {s("-window"), s("root"), file}).exitCode, 0);
    const QImage fromImport(file);
    EXPECT_SAME_PIXELS(fromImport.copy(w.frame), w.picture);
}

TEST_F(X11CaptureTest, OccludedWindowShowsWhatIsVisibleWithoutCompositingAndEverythingWith)
{
    ASSERT_FALSE(screen->keepsHiddenWindowContents()) << "the session runs no compositing manager";
    const auto under = open(QSize(240, 160), QPoint(400, 300), 3, appA, s("OrveloPatternA"));
    const auto over = open(QSize(120, 100), QPoint(under.frame.x() + 60, under.frame.y() + 40), 4, appB,
                           s("OrveloPatternB"));
    const QRect overlap = over.frame.intersected(under.frame).translated(-under.frame.topLeft());
    ASSERT_FALSE(overlap.isEmpty());

    // Without kept contents the capture is what the screen shows at the window's place:
    // the covering window with its decorations over the hidden part, the window's own
    // pixels everywhere else.
    const QImage visible = awaitTask(engine->captureWindow(listed(under)));
    QTemporaryDir dir;
    const QString file = dir.filePath(s("root.png"));
    ASSERT_EQ(runTool(s("import"), {s("-window"), s("root"), file}).exitCode, 0);
    EXPECT_SAME_PIXELS(visible, QImage(file).copy(under.frame));
    const QRect covered = listed(over).outerFrame.translated(-under.frame.topLeft());
    int ownMismatches = 0;
    int coveredShown = 0;
    for (int y = 0; y < under.picture.height(); ++y) {
        for (int x = 0; x < under.picture.width(); ++x) {
            const bool same = (visible.pixel(x, y) & 0xffffff) == (under.picture.pixel(x, y) & 0xffffff);
            if (covered.contains(x, y))
                coveredShown += same;
            else
                ownMismatches += !same;
        }
    }
    EXPECT_EQ(ownMismatches, 0);
    EXPECT_LT(coveredShown, covered.intersected(under.picture.rect()).width()); // the cover shows instead

    desktop->startCompositing();
    const auto hidden = open(QSize(200, 140), QPoint(700, 300), 5, appA, s("OrveloPatternA"));
    const auto cover = open(QSize(150, 120), QPoint(hidden.frame.x() + 20, hidden.frame.y() + 10), 6, appB,
                            s("OrveloPatternB"));
    ASSERT_TRUE(cover.frame.intersects(hidden.frame));
    ASSERT_TRUE(screen->keepsHiddenWindowContents());
    const QImage kept = awaitTask(engine->captureWindow(listed(hidden)));
    desktop->stopCompositing();
    EXPECT_SAME_PIXELS(kept, hidden.picture);
}

TEST_F(X11CaptureTest, ApplicationCaptureHoldsOnlyThatApplicationsWindows)
{
    const auto first = open(QSize(200, 120), QPoint(100, 500), 7, appA, s("OrveloPatternA"));
    const auto second = open(QSize(160, 100), QPoint(first.frame.right() + 60, first.frame.y() + 40), 8, appA,
                             s("OrveloPatternA"));
    // Another application's window lies over the first one.
    const auto foreign = open(QSize(80, 60), QPoint(first.frame.x() + 20, first.frame.y() + 20), 9, appB,
                              s("OrveloPatternB"));

    ScreenApplication app;
    app.processID = appA.processId();
    app.applicationName = s("OrveloPatternA");
    const QImage image = awaitTask(engine->captureApplication(app));
    const QRect united = first.frame.united(second.frame);
    ASSERT_EQ(image.size(), united.size());

    const QPoint firstAt = first.frame.topLeft() - united.topLeft();
    const QPoint secondAt = second.frame.topLeft() - united.topLeft();
    EXPECT_SAME_PIXELS(image.copy(QRect(secondAt, second.frame.size())), second.picture);
    // The foreign window's place holds none of its pixels; the rest of the first
    // window is there.
    // The foreign window with its decorations covers part of the first one: that part
    // stays empty.
    const QRect foreignInFirst =
        listed(foreign).outerFrame.intersected(first.frame).translated(-first.frame.topLeft());
    ASSERT_FALSE(foreignInFirst.isEmpty());
    int foreignPixels = 0;
    int firstMismatches = 0;
    for (int y = 0; y < first.picture.height(); ++y) {
        for (int x = 0; x < first.picture.width(); ++x) {
            const QRgb got = image.pixel(firstAt + QPoint(x, y));
            if (foreignInFirst.contains(x, y))
                foreignPixels += qAlpha(got) != 0;
            else if ((got & 0xffffff) != (first.picture.pixel(x, y) & 0xffffff))
                ++firstMismatches;
        }
    }
    EXPECT_EQ(foreignPixels, 0);
    EXPECT_EQ(firstMismatches, 0);
    // Between the two windows nothing of the desktop shows.
    EXPECT_EQ(qAlpha(image.pixel(first.frame.width() + 10, 5)), 0);
}

TEST_F(X11CaptureTest, TwoRandrMonitorsGiveTwoDisplays)
{
    const QList<ScreenDisplay> before = awaitTask(engine->listDisplays());
    ASSERT_FALSE(before.isEmpty());
    const QRect whole = before.first().frame;
    const int half = whole.width() / 2;
    const QString left = QStringLiteral("%1/200x%2/200+0+0").arg(half).arg(whole.height());
    const QString right = QStringLiteral("%1/200x%2/200+%1+0").arg(whole.width() - half).arg(whole.height());
    runTool(s("xrandr"), {s("--setmonitor"), s("orvelo-left"), left, s("none")});
    runTool(s("xrandr"), {s("--setmonitor"), s("orvelo-right"), right, s("none")});
    const QList<ScreenDisplay> after = awaitTask(engine->listDisplays());
    // Undo before asserting, so no other test sees the split screen.
    runTool(s("xrandr"), {s("--delmonitor"), s("orvelo-left")});
    runTool(s("xrandr"), {s("--delmonitor"), s("orvelo-right")});
    EXPECT_EQ(awaitTask(engine->listDisplays()), before);

    QStringList names;
    for (const ScreenDisplay &d : after)
        names << d.name;
    if (!names.contains(s("orvelo-left")))
        GTEST_SKIP() << "this X server keeps no monitors set by xrandr: " << qPrintable(names.join(u','));
    const auto byName = [&](const QString &name) {
        return *std::find_if(after.begin(), after.end(), [&](const ScreenDisplay &d) { return d.name == name; });
    };
    EXPECT_EQ(byName(s("orvelo-left")).frame, QRect(0, 0, half, whole.height()));
    EXPECT_EQ(byName(s("orvelo-right")).frame, QRect(half, 0, whole.width() - half, whole.height()));
}

TEST_F(X11CaptureTest, AWindowThatNamesNoProcessIsListedByItsClassAndCaptured)
{
    QProcess none; // the windows below name no process
    const auto w = open(QSize(200, 140), QPoint(120, 140), 11, none, s("OrveloNoPid"));
    const auto sibling = open(QSize(120, 90), QPoint(420, 140), 12, none, s("OrveloNoPid"));
    const ScreenWindow window = listed(w);
    ASSERT_TRUE(window.owningApplication);
    EXPECT_EQ(window.owningApplication->bundleIdentifier, s("OrveloNoPid"));
    EXPECT_EQ(window.owningApplication->applicationName, s("OrveloNoPid"));
    // Windows of one class are one application.
    ASSERT_TRUE(listed(sibling).owningApplication);
    EXPECT_EQ(listed(sibling).owningApplication->processID, window.owningApplication->processID);

    const QList<ScreenWindow> capturable = awaitTask(engine->listCapturableWindows());
    EXPECT_TRUE(std::any_of(capturable.begin(), capturable.end(),
                            [&](const ScreenWindow &c) { return c.windowID == w.id; }));
    EXPECT_SAME_PIXELS(awaitTask(engine->captureWindow(window)), w.picture);
    const QImage whole = awaitTask(engine->captureApplication(*window.owningApplication));
    EXPECT_EQ(whole.size(), w.frame.united(sibling.frame).size());
}

TEST_F(X11CaptureTest, AWindowClosedAfterListingIsNotReadFromTheScreen)
{
    const auto behind = open(QSize(300, 220), QPoint(140, 140), 14, appB, s("OrveloPatternB"));
    const auto w = desktop->open(X11TestDesktop::pattern(QSize(200, 140), 13), QPoint(160, 160),
                                 s("Closing"), appA.processId(), s("OrveloPatternA"));
    const ScreenWindow window = listed(w);
    desktop->close(w);
    // Its place now shows the window behind it, which is no picture of the closed one.
    try {
        awaitTask(engine->captureWindow(window));
        ADD_FAILURE() << "a closed window was captured";
    } catch (const ScreenCaptureError &error) {
        EXPECT_EQ(error.kind(), ScreenCaptureError::Kind::Failed);
        EXPECT_EQ(error.userFacingMessage(), s("The window is no longer open."));
    }
    // The window behind repaints what was uncovered when its expose arrives, which a
    // loaded machine may deliver after the close returned.
    QImage uncovered;
    (void)QTest::qWaitFor(
        [&] {
            uncovered = awaitTask(engine->captureWindow(listed(behind)));
            return compare(uncovered, behind.picture).count == 0;
        },
        5000);
    EXPECT_SAME_PIXELS(uncovered, behind.picture);
}

// The sources of a suite may be compiled as one; the check stays with this file.
#undef EXPECT_SAME_PIXELS
