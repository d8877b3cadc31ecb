#include "annotation/AnnotationDocument.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureHelpers.h"
#include "capture/UserAppWindows.h"
#include "history/CaptureSource.h"
#include "platform/ScreenCapture.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

ScreenDisplay modelDisplay(quint32 id, QRect frame)
{
    ScreenDisplay d;
    d.displayID = id;
    d.name = QStringLiteral("D%1").arg(id);
    d.frame = frame;
    return d;
}

ScreenWindow window(const QString &app, std::optional<QString> title, QRect frame = QRect(0, 0, 400, 300),
                    qint64 pid = 100)
{
    ScreenWindow w;
    w.windowID = quint32(pid * 10 + frame.x());
    w.frame = frame;
    w.outerFrame = frame;
    w.title = std::move(title);
    w.owningApplication = ScreenApplication{pid, app, app};
    return w;
}

QStringList describe(const QList<ScreenWindow> &windows)
{
    QStringList out;
    for (const ScreenWindow &w : windows)
        out << w.owningApplication->applicationName + u'/' + w.title.value_or(QStringLiteral("-"));
    return out;
}

} // namespace

TEST(CaptureSourceTest, DescriptionsNameWhatWasCaptured)
{
    const ScreenDisplay d = modelDisplay(1, QRect(0, 0, 1440, 900));
    struct Row
    {
        const char *name;
        CaptureSource source;
        QString expected;
    } rows[] = {
        {"display", CaptureSource::fullDisplay(d), s("Full Display")},
        {"titled window", CaptureSource::window(window(s("Files"), s("Home"))), s("Window: Home")},
        {"untitled window", CaptureSource::window(window(s("Files"), std::nullopt)), s("Window: Untitled")},
        {"empty title", CaptureSource::window(window(s("Files"), s(""))), s("Window: ")},
        {"region truncates", CaptureSource::region(QRectF(3, 4, 1439.6, 899.9), d), s("Region 1439×899")},
        {"previous region", CaptureSource::previousRegion(QRectF(0, 0, 800, 600), d), s("Previous Region 800×600")},
        {"negative size", CaptureSource::region(QRectF(10, 10, -20.7, -5), d), s("Region 20×5")},
        {"custom", CaptureSource::custom(s("Area & Copy")), s("Area & Copy")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.source.description(), row.expected);
    }
}

TEST(UserAppWindowsTest, KeepsOnlyApplicationWindows)
{
    ScreenWindow tooNarrow = window(s("A"), s("narrow"), QRect(0, 0, 49, 300));
    ScreenWindow tooLow = window(s("A"), s("low"), QRect(0, 0, 300, 49));
    ScreenWindow exact = window(s("A"), s("exact"), QRect(0, 0, 50, 50));
    ScreenWindow layered = window(s("A"), s("layer"));
    layered.windowLayer = 3;
    ScreenWindow hidden = window(s("A"), s("hidden"));
    hidden.isOnScreen = false;
    ScreenWindow orphan = window(s("A"), s("orphan"));
    orphan.owningApplication.reset();
    ScreenWindow dockApp = window(s("com.apple.dock"), s("dock id"));
    ScreenWindow dockCase = window(s("com.apple.Dock"), s("dock other case"));
    ScreenWindow panel = window(s("Xfce4-panel"), s("panel"));
    ScreenWindow dockType = window(s("Tray"), s("dock type"));
    dockType.type = ScreenWindowType::Dock;
    ScreenWindow desktopType = window(s("Desk"), s("desktop"));
    desktopType.type = ScreenWindowType::Desktop;
    ScreenWindow notification = window(s("Notes"), s("bubble"));
    notification.type = ScreenWindowType::Notification;
    ScreenWindow dialog = window(s("A"), s("dialog"));
    dialog.type = ScreenWindowType::Dialog;

    const QList<ScreenWindow> kept = userAppWindows({tooNarrow, tooLow, exact, layered, hidden, orphan, dockApp,
                                                     dockCase, panel, dockType, desktopType, notification, dialog});
    EXPECT_EQ(describe(kept), (QStringList{s("A/dialog"), s("A/exact"), s("com.apple.Dock/dock other case")}));
    EXPECT_TRUE(userAppWindows({}).isEmpty());
}

TEST(UserAppWindowsTest, OrdersByNameThenExactNameThenTitle)
{
    const QList<ScreenWindow> input = {
        window(s("Beta"), s("one")),   window(s("alpha"), s("x")),  window(s("Alpha"), s("b")),
        window(s("Alpha"), s("A")),    window(s("Alpha"), std::nullopt), window(s("zeta"), s("z")),
        window(s("Alpha"), s("a")),
    };
    // "Alpha" before "alpha" (exact names differ only in case: a strict, total key),
    // titles ignore case and an untitled window comes first; equal keys keep input order.
    EXPECT_EQ(describe(userAppWindows(input)),
              (QStringList{s("Alpha/-"), s("Alpha/A"), s("Alpha/a"), s("Alpha/b"), s("alpha/x"), s("Beta/one"),
                           s("zeta/z")}));
}

TEST(CaptureHelpersTest, PickerListsApplicationsWithUserWindowsSortedIgnoringCase)
{
    ShareableContent content;
    const ScreenApplication editor{11, s("editor"), s("editor")};
    const ScreenApplication browser{12, s("Browser"), s("Browser")};
    const ScreenApplication browser2{13, s("Browser"), s("Browser")};
    const ScreenApplication tiny{14, s("Tiny"), s("Tiny")};
    content.applications = {editor, browser, browser2, tiny};
    content.windows = {window(s("editor"), s("a"), QRect(0, 0, 300, 300), 11),
                       window(s("editor"), s("b"), QRect(10, 0, 300, 300), 11),
                       window(s("Browser"), s("c"), QRect(0, 0, 300, 300), 12),
                       window(s("Browser"), s("d"), QRect(0, 0, 300, 300), 13),
                       window(s("Tiny"), s("e"), QRect(0, 0, 20, 20), 14)};
    const QList<PickerApp> apps = CaptureHelpers::pickerApplications(content);
    ASSERT_EQ(apps.size(), 3);
    EXPECT_EQ(apps[0].id(), 12);
    EXPECT_EQ(apps[1].id(), 13);
    EXPECT_EQ(apps[2].id(), 11);
    EXPECT_EQ(apps[2].windowCount, 2);
}

TEST(CaptureHelpersTest, PointerBelongsToTheDisplayWhoseTopOrLeftEdgeItIsOn)
{
    // Two displays stacked vertically: the upper one ends where the lower one begins.
    const QList<ScreenDisplay> stacked = {modelDisplay(1, QRect(0, 0, 1440, 900)),
                                          modelDisplay(2, QRect(0, 900, 1440, 900))};
    struct Row
    {
        const char *name;
        QPointF point;
        std::optional<quint32> expected;
    } rows[] = {
        {"shared edge is the lower display's top", QPointF(100, 900), 2},
        {"just above the edge", QPointF(100, 899.5), 1},
        {"top-left corner", QPointF(0, 0), 1},
        {"right edge is outside", QPointF(1440, 10), std::nullopt},
        {"bottom edge is outside", QPointF(10, 1800), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = CaptureHelpers::displayContaining(stacked, row.point);
        EXPECT_EQ(found ? std::optional<quint32>(found->displayID) : std::nullopt, row.expected);
    }
}

TEST(CaptureHelpersTest, RegionsBecomeLocalToTheirDisplay)
{
    // Top-left coordinates: no flip, only the display's origin comes off.
    EXPECT_EQ(CaptureHelpers::displayLocalRect(QRectF(1540, 200, 200, 100), QRectF(1440, 0, 1920, 1080)),
              QRectF(100, 200, 200, 100));
}

TEST(CaptureHelpersTest, TimestampsUseAsciiDigitsAndHyphens)
{
    const QDateTime moment(QDate(2025, 3, 7), QTime(14, 5, 9));
    const QString text = CaptureHelpers::formattedTimestamp(moment);
    EXPECT_EQ(text, s("2025-03-07 14-05-09"));
    EXPECT_TRUE(QRegularExpression(s("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2}$")).match(text).hasMatch());
}

TEST(PngEncodingTest, RoundTripsAndRefusesANullImage)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 255));
    const auto png = AnnotationDocument::encodePNG(image);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(*png).pixel(2, 1), QColor(10, 20, 30).rgb());
    EXPECT_FALSE(AnnotationDocument::encodePNG(QImage()));
}

TEST(CaptureGeometryTest, CountdownRoundsHalvesAwayFromZero)
{
    const std::pair<double, int> rows[] = {{0, 0}, {0.4, 0}, {0.5, 1}, {1.4, 1}, {2.5, 3}, {3, 3}, {-2, 0}};
    for (const auto &[delay, seconds] : rows) {
        SCOPED_TRACE(delay);
        EXPECT_EQ(CaptureCoordinator::countdownSeconds(delay), seconds);
    }
}

TEST(CaptureGeometryTest, WindowOutputIsEvenSized)
{
    EXPECT_EQ(CaptureEngine::windowOutputSize(QRectF(0, 0, 801, 600.6)), QSize(802, 600));
    EXPECT_EQ(CaptureEngine::windowOutputSize(QRectF(0, 0, 640, 480)), QSize(640, 480));
}

TEST(CaptureGeometryTest, RegionCropMapsLocalPointsToPixels)
{
    const QRectF frame(1440, 0, 1000, 500);
    struct Row
    {
        const char *name;
        QRectF rect;
        QSize image;
        std::optional<QRect> expected;
    } rows[] = {
        {"inside", QRectF(10, 20, 100, 50), QSize(1000, 500), QRect(10, 20, 100, 50)},
        {"twice the pixels", QRectF(10, 20, 100, 50), QSize(2000, 1000), QRect(20, 40, 200, 100)},
        {"partly outside keeps the inside", QRectF(950, 480, 100, 100), QSize(1000, 500), QRect(950, 480, 50, 20)},
        {"fraction widens to whole pixels", QRectF(10.5, 20.2, 1, 1), QSize(1000, 500), QRect(10, 20, 2, 2)},
        {"exactly one pixel wide", QRectF(0, 0, 1, 40), QSize(1000, 500), QRect(0, 0, 1, 40)},
        {"under one pixel", QRectF(0, 0, 0.5, 40), QSize(1000, 500), std::nullopt},
        {"entirely outside", QRectF(1200, 0, 100, 100), QSize(1000, 500), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CaptureEngine::regionCropRect(row.rect, frame, row.image), row.expected);
    }
}

TEST(CaptureGeometryTest, ApplicationCropNeedsMoreThanOnePixel)
{
    const QRectF d(100, 0, 1000, 500);
    EXPECT_EQ(CaptureEngine::applicationCropRect(QRectF(200, 50, 300, 200), d, QSize(1000, 500)),
              QRect(100, 50, 300, 200));
    EXPECT_EQ(CaptureEngine::applicationCropRect(QRectF(1000, 400, 400, 400), d, QSize(1000, 500)),
              QRect(900, 400, 100, 100));
    EXPECT_EQ(CaptureEngine::applicationCropRect(QRectF(1099, 0, 300, 300), d, QSize(1000, 500)), std::nullopt);
}

TEST(CaptureGeometryTest, DisplayForProcessFollowsItsLargestWindow)
{
    ShareableContent content;
    content.displays = {modelDisplay(1, QRect(0, 0, 1000, 1000)),
                        modelDisplay(2, QRect(1000, 0, 1000, 1000))};
    const auto idOf = [&](std::optional<qint64> pid) {
        const auto d = CaptureEngine::displayForPID(pid, content);
        return d ? std::optional<quint32>(d->displayID) : std::nullopt;
    };
    content.windows = {window(s("A"), s("small"), QRect(100, 100, 100, 100), 7),
                       window(s("A"), s("large"), QRect(1200, 100, 400, 400), 7),
                       window(s("B"), s("tie 1"), QRect(1100, 0, 200, 200), 8),
                       window(s("B"), s("tie 2"), QRect(100, 0, 200, 200), 8),
                       window(s("C"), s("straddles"), QRect(900, 0, 200, 200), 9),
                       window(s("D"), s("off screen"), QRect(5000, 0, 200, 200), 10),
                       window(s("E"), s("sliver"), QRect(10, 10, 1, 500), 11)};
    EXPECT_EQ(idOf(std::nullopt), std::nullopt);
    EXPECT_EQ(idOf(7), 2u);
    EXPECT_EQ(idOf(8), 2u);             // equal areas: the window listed first decides
    EXPECT_EQ(idOf(9), 1u);             // equal overlaps: the display listed first wins
    EXPECT_EQ(idOf(10), std::nullopt);  // on no display
    EXPECT_EQ(idOf(11), std::nullopt);  // no sizable window
}

TEST(CaptureGeometryTest, PermissionRefusalsAreRecognised)
{
    const auto refusal = [](auto error) { return CaptureCoordinator::isPermissionRefusal(std::make_exception_ptr(error)); };
    EXPECT_TRUE(refusal(ScreenCaptureError(ScreenCaptureError::Kind::AccessDenied, s("denied"))));
    EXPECT_TRUE(refusal(ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("The TCC database said no"))));
    EXPECT_FALSE(refusal(ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("no display"))));
    EXPECT_FALSE(refusal(std::runtime_error("disk full")));
}
