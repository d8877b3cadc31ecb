// The composer's captures on the real desktop: the full screen, a region dragged and a
// window clicked with real pointer events (xdotool, through XTEST), each PNG read back
// by Pillow and compared pixel for pixel with the pictures the X server shows.

#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureEntryPoints.h"
#include "capture/OverlayTestSupport.h"
#include "capture/RegionSelectorWindow.h"
#include "capture/SourcePickerCards.h"
#include "capture/SourcePickerOverlayController.h"
#include "capture/SourcePickerOverlayView.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/ShownTopLevel.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "support/X11CaptureStack.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QScreen>

using namespace overlaytest;

namespace {

bool xdotool(const QStringList &arguments)
{
    return runTool(s("xdotool"), arguments).exitCode == 0;
}

// The PNG as Pillow decodes it, as RGB; a null image when it cannot.
QImage pillowDecoded(const QByteArray &png)
{
    const ToolRun run = runTool(s("/usr/bin/python3"), {s("-c"), s(R"(
import io, sys
from PIL import Image
image = Image.open(io.BytesIO(sys.stdin.buffer.read()))
sys.stdout.buffer.write(b"%s %d %d\n" % (image.format.encode(), image.width, image.height))
sys.stdout.buffer.write(image.convert("RGB").tobytes())
)")},
                                png);
    const qsizetype end = run.output.indexOf('\n');
    if (run.exitCode != 0 || end < 0) {
        ADD_FAILURE() << "Pillow cannot read the PNG: " << run.errors.toStdString();
        return {};
    }
    const QList<QByteArray> header = run.output.left(end).split(' ');
    if (header.size() != 3 || header[0] != "PNG") {
        ADD_FAILURE() << "not a PNG: " << run.output.left(end).toStdString();
        return {};
    }
    const int width = header[1].toInt();
    const int height = header[2].toInt();
    const QByteArray pixels = run.output.mid(end + 1);
    if (pixels.size() != qsizetype(width) * height * 3) {
        ADD_FAILURE() << "short pixel data";
        return {};
    }
    return QImage(reinterpret_cast<const uchar *>(pixels.constData()), width, height, width * 3,
                  QImage::Format_RGB888)
        .copy();
}

// The number of pixels whose colour differs, with the first; -1 for another size.
std::pair<int, QString> differences(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return {-1, QStringLiteral("size %1x%2").arg(actual.width()).arg(actual.height())};
    int count = 0;
    QString first;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            if ((a & 0xFFFFFF) != (e & 0xFFFFFF) && count++ == 0)
                first = QStringLiteral("(%1,%2) is %3, expected %4").arg(x).arg(y).arg(a, 8, 16).arg(e, 8, 16);
        }
    }
    return {count, first};
}

#define EXPECT_SAME_PIXELS(actual, expected)                                                       \
    do {                                                                                           \
        const auto diff_ = differences((actual), (expected));                                      \
        EXPECT_EQ(diff_.first, 0) << qPrintable(diff_.second);                                     \
    } while (false)


class ComposerCapturesX11Test : public ::testing::Test, protected X11CaptureStack
{
protected:
    void SetUp() override
    {
        if (!onX11())
            GTEST_SKIP() << "needs the test session's X display";
        makeCoordinator();
        CaptureSurfaces surfaces;
        surfaces.presentPanel = [this](const CaptureResult &) { ++panels; };
        coordinator->setSurfaces(surfaces);
        entries = std::make_unique<CaptureEntryPoints>(
            CaptureEntryPoints::Services{*coordinator, settings, clock, permissions});
        desktop = std::make_unique<X11TestDesktop>();
        QGuiApplication::clipboard()->setText(s("before"));
    }

    void TearDown() override
    {
        if (!desktop)
            return;
        entries->sourcePicker().close();
        for (const X11TestDesktop::Window &w : std::as_const(opened))
            desktop->close(w);
        // Nothing an ordinary screenshot brings came with the composer's pictures.
        EXPECT_EQ(panels, 0);
        EXPECT_TRUE(history.entries().isEmpty());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), s("before"));
        EXPECT_FALSE(coordinator->lastCapture());
    }

    X11TestDesktop::Window open(QSize size, QPoint at, int seed, const QString &title)
    {
        const X11TestDesktop::Window w = desktop->open(X11TestDesktop::pattern(size, seed), at, title,
                                                       7272, s("OrveloComposerTest"));
        opened.append(w);
        return w;
    }

    std::unique_ptr<CaptureEntryPoints> entries;
    std::unique_ptr<X11TestDesktop> desktop;
    QList<X11TestDesktop::Window> opened;
    int panels = 0;
};

} // namespace

TEST_F(ComposerCapturesX11Test, TheFullScreenIsTheScreenUnderThePointer)
{
    const X11TestDesktop::Window shown = open(QSize(240, 160), QPoint(500, 300), 21, s("Full"));
    // The pointer is drawn into display pictures: keep it off the window.
    desktop->warpPointer(QPoint(1400, 880));
    desktop->sync();

    const std::optional<QByteArray> png = awaitTask(entries->captureFullScreenData());
    ASSERT_TRUE(png);
    const QImage image = pillowDecoded(*png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_SAME_PIXELS(image.copy(shown.frame), shown.picture);
}

TEST_F(ComposerCapturesX11Test, ADraggedRegionIsExactlyItsPixels)
{
    const X11TestDesktop::Window shown = open(QSize(300, 200), QPoint(200, 150), 22, s("Region"));

    QCoro::Task<std::optional<QByteArray>> capture = entries->captureRegionData();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownTopLevel<RegionSelectorWindow>() != nullptr; }, 3000));
    ASSERT_TRUE(waitForKeyboard(true));
    // Inside the window, away from its edges so nothing snaps.
    const QPoint from = shown.frame.topLeft() + QPoint(40, 30);
    const QPoint to = from + QPoint(120, 90);
    auto at = [](QPoint p) { return QStringList{s("mousemove"), QString::number(p.x()), QString::number(p.y())}; };
    ASSERT_TRUE(xdotool(at(from)));
    ASSERT_TRUE(xdotool({s("mousedown"), s("1")}));
    for (int step = 1; step <= 4; ++step)
        ASSERT_TRUE(xdotool(at(from + (to - from) * step / 4)));
    ASSERT_TRUE(xdotool({s("mouseup"), s("1")}));
    // The pointer is drawn into the screen's picture: out of the way before confirming.
    ASSERT_TRUE(xdotool(at(QPoint(1400, 880))));
    ASSERT_TRUE(xdotool({s("key"), s("Return")}));

    const std::optional<QByteArray> png = awaitTask(std::move(capture), 10000);
    ASSERT_TRUE(png);
    EXPECT_SAME_PIXELS(pillowDecoded(*png), shown.picture.copy(40, 30, 120, 90));
    ASSERT_TRUE(coordinator->lastCapturedRegion());
    EXPECT_EQ(coordinator->lastCapturedRegion()->rect, QRectF(QRect(from, QSize(120, 90))));
    EXPECT_TRUE(waitForKeyboard(false));
}

TEST_F(ComposerCapturesX11Test, AClickedWindowIsCapturedWithoutThePicker)
{
    const X11TestDesktop::Window shown = open(QSize(260, 180), QPoint(300, 250), 23, s("Pick me"));

    QCoro::Task<std::optional<QByteArray>> capture = entries->captureWindowData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->sourcePicker().isShowing(); }, 3000));
    ASSERT_TRUE(waitForKeyboard(true));
    SourcePickerOverlayView *view = entries->sourcePicker().window();
    PickerCard *card = nullptr;
    for (PickerCard *each : view->cards()) {
        if (static_cast<PickerWindowCard *>(each)->primary() == s("Pick me"))
            card = each;
    }
    ASSERT_TRUE(card) << "the test window is not offered";
    // The picker covers the window it offers: what is captured comes after it has gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 3000));
    const QPoint centre = card->mapToGlobal(card->rect().center());
    ASSERT_TRUE(xdotool({s("mousemove"), QString::number(centre.x()), QString::number(centre.y())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == centre; }, 5000));
    ASSERT_TRUE(xdotool({s("click"), s("1")}));

    const std::optional<QByteArray> png = awaitTask(std::move(capture), 10000);
    ASSERT_TRUE(png);
    EXPECT_FALSE(entries->sourcePicker().isShowing());
    EXPECT_SAME_PIXELS(pillowDecoded(*png), shown.picture);
    EXPECT_TRUE(waitForKeyboard(false));
}

// The sources of a suite may be compiled as one; the check stays with this file.
#undef EXPECT_SAME_PIXELS
