// The X11 screen service's grabs and lists on the test session's display: a region
// read alone matches the crop of the whole display, pixels and format stay as callers
// know them, the displays follow RandR changes, a grown screen is read whole, and the
// window list reads every kind of window as it always has.

#include "CaptureEngineDesktopTest.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureError.h"
#include "support/AwaitTask.h"
#include "support/ToolRun.h"
#include "support/TwoApplicationsDesktop.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>

namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The first pixel, alpha included, where two images differ; empty when they are equal
// in size, format and every pixel.
QString firstDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    if (actual.format() != expected.format())
        return QStringLiteral("format %1, expected %2").arg(actual.format()).arg(expected.format());
    for (int y = 0; y < expected.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const auto *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < expected.width(); ++x) {
            if (a[x] != e[x])
                return QStringLiteral("(%1,%2) is %3, expected %4").arg(x).arg(y).arg(a[x], 8, 16).arg(e[x], 8, 16);
        }
    }
    return {};
}

class X11GrabTest : public CaptureEngineDesktopTest
{
protected:
    void setProperty(quint32 window, const char *name, xcb_atom_t type, int format, const QByteArray &value)
    {
        xcb_connection_t *c = desktop->connection();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, name), type, uint8_t(format),
                            uint32_t(value.size() / (format / 8)), value.constData());
    }

    void deleteProperty(quint32 window, const char *name)
    {
        xcb_delete_property(desktop->connection(), window, internAtom(desktop->connection(), name));
    }
};

} // namespace

TEST_F(X11GrabTest, ARegionReadAloneIsTheCropOfTheWholeDisplay)
{
    const auto w = openWindow(X11TestDesktop::pattern(QSize(320, 240), 21), QPoint(100, 90), appA,
                              s("OrveloGrabA"), s("Grab pattern"));
    const ScreenDisplay display = screen->displays().first();
    const QSize size = display.frame.size();
    // The pointer sits over the pattern so some regions hold part of it.
    desktop->warpPointer(w.frame.topLeft() + QPoint(40, 30));
    desktop->sync();
    ScreenDisplay right = display; // a display that starts halfway across the screen
    right.frame = QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height());
    ScreenDisplay overhanging = display; // reaches past the screen: its image is smaller
    overhanging.frame = QRect(0, 0, size.width() + 200, size.height() + 100);

    struct Case
    {
        const char *name;
        ScreenDisplay display;
        QRectF rect;
    };
    const QPointF in = QPointF(w.frame.topLeft()) - QPointF(display.frame.topLeft());
    const Case cases[] = {
        {"inside", display, QRectF(in + QPointF(10, 12), QSizeF(200, 150))},
        {"under the pointer", display, QRectF(in + QPointF(20, 10), QSizeF(64, 64))},
        {"fractional", display, QRectF(in + QPointF(10.4, 12.6), QSizeF(100.3, 80.2))},
        {"half-pixel edges", display, QRectF(in + QPointF(0.5, 0.5), QSizeF(1.0, 1.0))},
        {"off the top-left", display, QRectF(-30.5, -20.25, 200, 150)},
        {"off the bottom-right", display, QRectF(size.width() - 50.5, size.height() - 40, 300, 200)},
        {"dragged backwards", display, QRectF(in + QPointF(200, 150), QSizeF(-120, -90))},
        {"whole display", display, QRectF(QPointF(0, 0), QSizeF(size))},
        {"on a display further right", right, QRectF(10.7, 20.2, 300, 200)},
        {"on a display larger than the screen", overhanging, QRectF(in, QSizeF(160.5, 120))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage whole = screen->captureDisplay(c.display, true);
        const auto crop = CaptureEngine::regionCropRect(c.rect, QRectF(c.display.frame), whole.size());
        ASSERT_TRUE(crop);
        const QImage expected = whole.copy(*crop);
        const QImage part = screen->captureDisplayPart(
            c.display, [&](QSize s) { return CaptureEngine::regionCropRect(c.rect, QRectF(c.display.frame), s); },
            true);
        EXPECT_EQ(firstDifference(part, expected), QString());
        EXPECT_EQ(firstDifference(awaitTask(engine->captureRegion(c.rect, c.display)), expected), QString());
    }

    // Less than a pixel on the display fails as the crop always has.
    const QRectF outside[] = {QRectF(-300, -300, 100, 100), QRectF(size.width() + 5.0, 10, 50, 50),
                              QRectF(10, 10, 0.6, 40)};
    for (const QRectF &rect : outside) {
        EXPECT_THROW(awaitTask(engine->captureRegion(rect, display)), CaptureError);
        EXPECT_TRUE(screen->captureDisplayPart(
                              display, [&](QSize s) { return CaptureEngine::regionCropRect(rect, QRectF(display.frame), s); },
                              false)
                        .isNull());
    }
}

TEST_F(X11GrabTest, GrabsKeepTheirPixelsFormatAndOpaqueAlpha)
{
    const QImage picture = X11TestDesktop::pattern(QSize(256, 192), 22);
    const auto w = openWindow(picture, QPoint(140, 110), appA, s("OrveloGrabA"), s("Grab pattern"));
    const ScreenDisplay display = screen->displays().first();
    const QImage first = screen->captureDisplay(display, false);
    EXPECT_EQ(first.format(), QImage::Format_RGB32);
    EXPECT_EQ(first.size(), display.frame.size());
    const QImage expected = picture.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(firstDifference(first.copy(w.frame.translated(-display.frame.topLeft())), expected), QString());

    // Every pixel is opaque, whatever the server leaves in the unused byte.
    bool opaque = true;
    for (int y = 0; y < first.height() && opaque; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(first.constScanLine(y));
        for (int x = 0; x < first.width(); ++x)
            opaque = opaque && qAlpha(row[x]) == 255;
    }
    EXPECT_TRUE(opaque);

    // An image handed out keeps its pixels when later grabs read something else.
    const QImage kept = first.copy();
    desktop->close(w);
    opened.clear();
    const auto other = openWindow(X11TestDesktop::pattern(QSize(256, 192), 23), QPoint(140, 110), appB,
                                  s("OrveloGrabB"), s("Other pattern"));
    const QImage second = screen->captureDisplay(display, false);
    const QImage region = screen->captureDisplayPart(display, [&](QSize) { return std::optional(other.frame); }, false);
    EXPECT_NE(firstDifference(second, kept), QString());
    EXPECT_EQ(firstDifference(first, kept), QString());
    EXPECT_EQ(firstDifference(region, other.picture.convertToFormat(QImage::Format_RGB32)), QString());
}

TEST_F(X11GrabTest, TheDisplaysFollowMonitorsSetAndRemoved)
{
    const QList<ScreenDisplay> before = screen->displays();
    ASSERT_FALSE(before.isEmpty());
    const QRect whole = before.first().frame;
    const int half = whole.width() / 2;
    runTool(s("xrandr"), {s("--setmonitor"), s("orvelo-grab-left"),
                          QStringLiteral("%1/200x%2/200+0+0").arg(half).arg(whole.height()), s("none")});
    const QList<ScreenDisplay> split = screen->displays();
    const ShareableContent content = screen->shareableContent(false, true);
    runTool(s("xrandr"), {s("--delmonitor"), s("orvelo-grab-left")});
    const QList<ScreenDisplay> after = screen->displays();

    EXPECT_EQ(after, before);
    EXPECT_EQ(content.displays, split);
    const auto left = std::find_if(split.begin(), split.end(),
                                   [](const ScreenDisplay &d) { return d.name == s("orvelo-grab-left"); });
    if (left == split.end())
        GTEST_SKIP() << "this X server keeps no monitors set by xrandr";
    EXPECT_EQ(left->frame, QRect(0, 0, half, whole.height()));
    EXPECT_EQ(split.size(), before.size() + 1);
}

// The screen shrinks and grows back while one service reads it: its displays and
// grabs follow, and the grab after growing is read whole.
TEST_F(X11GrabTest, AResizedScreenIsListedAndReadAtItsNewSize)
{
    const QRect original = screen->displays().first().frame;
    const QSize smaller = original.size() - QSize(320, 180);
    const QString fb = QStringLiteral("%1x%2");
    // Xvfb resizes the screen though it cannot place its output on the smaller one.
    runTool(s("xrandr"), {s("--fb"), fb.arg(smaller.width()).arg(smaller.height())});
    const auto restore = [&] {
        runTool(s("xrandr"), {s("--fb"), fb.arg(original.width()).arg(original.height()), s("--output"), s("screen"),
                              s("--mode"), fb.arg(original.width()).arg(original.height())});
    };
    const QList<ScreenDisplay> shrunk = screen->displays();
    QImage small;
    try {
        small = screen->captureDisplay(shrunk.value(0), false);
    } catch (const ScreenCaptureError &error) {
        ADD_FAILURE() << qPrintable(error.userFacingMessage());
    }
    restore();
    const auto w = openWindow(X11TestDesktop::pattern(QSize(200, 150), 24),
                              QPoint(original.width() - 260, original.height() - 200), appA, s("OrveloGrabA"),
                              s("Corner pattern"));
    const QList<ScreenDisplay> grown = screen->displays();

    if (shrunk.value(0).frame.size() == original.size())
        GTEST_SKIP() << "this X server does not resize its screen";
    ASSERT_EQ(shrunk.size(), 1);
    EXPECT_EQ(shrunk.first().frame, QRect(QPoint(0, 0), smaller));
    EXPECT_EQ(small.size(), smaller);
    ASSERT_FALSE(grown.isEmpty());
    EXPECT_EQ(grown.first().frame, original);
    const QImage big = screen->captureDisplay(grown.first(), false);
    ASSERT_EQ(big.size(), original.size());
    EXPECT_EQ(firstDifference(big, makeX11ScreenCapture()->captureDisplay(grown.first(), false)), QString());
    EXPECT_EQ(firstDifference(big.copy(w.frame), w.picture.convertToFormat(QImage::Format_RGB32)), QString());
}

// Windows of every kind the walk tells apart, listed front to back with what they say
// of themselves.
TEST_F(X11GrabTest, TheWindowListReadsEveryKindOfWindow)
{
    QProcess none;
    const auto plain = openWindow(X11TestDesktop::pattern(QSize(200, 140), 31), QPoint(60, 60), appA,
                                  s("OrveloListA"), s("Plain ✓ window"));
    const auto noPid = openWindow(X11TestDesktop::pattern(QSize(180, 120), 32), QPoint(300, 60), none,
                                  s("OrveloListNoPid"), s("No process"));
    const auto legacy = openWindow(X11TestDesktop::pattern(QSize(160, 120), 33), QPoint(520, 60), appB,
                                   s("OrveloListB"), s("unused"));
    const auto nameless = openWindow(X11TestDesktop::pattern(QSize(150, 110), 34), QPoint(60, 260), none,
                                     QString(), s("unused"));
    const auto dialog = openWindow(X11TestDesktop::pattern(QSize(170, 130), 35), QPoint(260, 260), appB,
                                   s("OrveloListB"), s("A dialog"));
    // Only WM_NAME, in Latin-1; no title at all; a typed window.
    deleteProperty(legacy.id, "_NET_WM_NAME");
    setProperty(legacy.id, "WM_NAME", XCB_ATOM_STRING, 8, QByteArray("Caf\xe9 legacy"));
    deleteProperty(nameless.id, "_NET_WM_NAME");
    xcb_connection_t *c = desktop->connection();
    const xcb_atom_t dialogType = internAtom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
    setProperty(dialog.id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32,
                QByteArray(reinterpret_cast<const char *>(&dialogType), 4));
    desktop->sync();

    const ShareableContent content = screen->shareableContent(true, true);
    QList<ScreenWindow> ours;
    for (const ScreenWindow &window : content.windows) {
        for (const auto &w : {plain, noPid, legacy, nameless, dialog}) {
            if (window.windowID == w.id)
                ours.append(window);
        }
    }
    ASSERT_EQ(ours.size(), 5);
    // Front to back: the last opened is in front.
    const quint32 order[] = {dialog.id, nameless.id, legacy.id, noPid.id, plain.id};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ours.at(i).windowID, order[i]) << i;

    const auto byId = [&](quint32 id) {
        return *std::find_if(ours.begin(), ours.end(), [&](const ScreenWindow &w) { return w.windowID == id; });
    };
    struct Expected
    {
        X11TestDesktop::Window window;
        std::optional<QString> title;
        std::optional<ScreenApplication> application;
        ScreenWindowType type;
    };
    const ScreenApplication a{appA.processId(), s("OrveloListA"), s("OrveloListA")};
    const ScreenApplication b{appB.processId(), s("OrveloListB"), s("OrveloListB")};
    const qint64 classOnly = -qint64(qHash(s("OrveloListNoPid")) & 0x7fffffff) - 1;
    const ScreenApplication noProcess{classOnly, s("OrveloListNoPid"), s("OrveloListNoPid")};
    const Expected expected[] = {
        {plain, s("Plain ✓ window"), a, ScreenWindowType::Normal},
        {noPid, s("No process"), noProcess, ScreenWindowType::Normal},
        {legacy, QString::fromLatin1("Caf\xe9 legacy"), b, ScreenWindowType::Normal},
        {nameless, std::nullopt, std::nullopt, ScreenWindowType::Normal},
        {dialog, s("A dialog"), b, ScreenWindowType::Dialog},
    };
    for (const Expected &e : expected) {
        const ScreenWindow listed = byId(e.window.id);
        SCOPED_TRACE(qPrintable(listed.title.value_or(s("(untitled)"))));
        EXPECT_EQ(listed.frame, e.window.frame);
        EXPECT_EQ(listed.title, e.title);
        EXPECT_EQ(listed.owningApplication, e.application);
        EXPECT_EQ(listed.type, e.type);
        EXPECT_EQ(listed.windowLayer, 0);
        EXPECT_TRUE(listed.isOnScreen);
        // The window manager's frame holds the client and is a child of the root.
        EXPECT_NE(listed.topLevelID, listed.windowID);
        EXPECT_TRUE(listed.outerFrame.contains(listed.frame));
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, listed.topLevelID), nullptr);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->parent, tree->root);
        std::free(tree);
    }
    for (const ScreenApplication &app : {a, b, noProcess})
        EXPECT_TRUE(content.applications.contains(app)) << qPrintable(app.bundleIdentifier);
}

// The screen read two ways, composited by the server into shared memory and read with
// GetImage, gives one picture; an image stays whole and writable after the service
// that grabbed it has gone, and later grabs never write into a kept one.
TEST_F(X11GrabTest, BothWaysOfReadingTheScreenAgreeAndImagesOutliveTheirService)
{
    const QImage picture = X11TestDesktop::pattern(QSize(256, 192), 31);
    const auto w = openWindow(picture, QPoint(90, 70), appA, s("OrveloGrabA"), s("Two ways"));
    const ScreenDisplay display = screen->displays().first();
    qputenv("ORVELO_X11_NO_RENDER_GRAB", "1");
    const std::shared_ptr<ScreenCapture> plain = makeX11ScreenCapture();
    qunsetenv("ORVELO_X11_NO_RENDER_GRAB");
    std::shared_ptr<ScreenCapture> composited = makeX11ScreenCapture();

    QImage whole = composited->captureDisplay(display, false);
    const QImage region =
        composited->captureDisplayPart(display, [&](QSize) { return std::optional(w.frame); }, false);
    const QImage again = composited->captureDisplay(display, false);
    composited.reset();

    const QImage expected = picture.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(firstDifference(whole, plain->captureDisplay(display, false)), QString());
    EXPECT_EQ(firstDifference(region, expected), QString());
    EXPECT_EQ(firstDifference(again, whole), QString());
    EXPECT_EQ(whole.format(), QImage::Format_RGB32);
    whole.fill(Qt::red);
    EXPECT_EQ(QColor(whole.pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(firstDifference(again.copy(w.frame.translated(-display.frame.topLeft())), expected), QString());
}
