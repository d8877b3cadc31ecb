// The capture entry points as decision tables: where a dragged region lands, what each
// entry does when the user cancels, picks or lacks access, and what reaches the
// clipboard, the history and the panel. The screen is a fake desktop; the pickers are
// the real overlays, clicked through their cards.

#include "capture/CaptureEntryPoints.h"

#include "CaptureFakes.h"
#include "OverlayTestSupport.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/HotkeyBindings.h"
#include "capture/SaveToDisk.h"
#include "capture/SourcePickerCards.h"
#include "capture/SourcePickerOverlayController.h"
#include "capture/SourcePickerOverlayView.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeScreenCapture.h"
#include "support/FakeSecretStore.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

using namespace std::chrono_literals;
using namespace overlaytest;

using namespace capturefakes;

namespace {

ScreenDisplay entryDisplay(quint32 id, QRect frame)
{
    ScreenDisplay d;
    d.displayID = id;
    d.name = QStringLiteral("OUT-%1").arg(id);
    d.frame = frame;
    d.isPrimary = id == 1;
    return d;
}

ScreenWindow appWindow(quint32 id, const QString &title, qint64 pid, const QString &app)
{
    ScreenWindow w;
    w.windowID = id;
    w.title = title;
    w.owningApplication = ScreenApplication{pid, app, app};
    w.frame = w.outerFrame = QRect(10, 10, 120, 80);
    return w;
}

class CaptureEntryPointsTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));
        screen->content.displays = {entryDisplay(1, QRect(0, 0, 200, 100))};
        coordinator = std::make_unique<CaptureCoordinator>(CaptureCoordinator::Services{
            settings, engine, history, clock, permissions, center, nullptr, nullptr, &hotkeys});
        CaptureSurfaces surfaces;
        surfaces.presentPanel = [this](const CaptureResult &result) { panels.append(result); };
        coordinator->setSurfaces(surfaces);
        entries = std::make_unique<CaptureEntryPoints>(
            CaptureEntryPoints::Services{*coordinator, settings, clock, permissions});
        entries->setRegionSelector([this]() -> QCoro::Task<std::optional<QRectF>> {
            ++selections;
            co_return nextRegion;
        });
        entries->setScreenLayoutSource([this] { return layout; });
        entries->setKeyWindowCloser([this] { ++keyWindowsClosed; });
        entries->install();
    }

    void TearDown() override
    {
        entries->sourcePicker().close();
        QTest::qWait(20);
    }

    // Awaits `task` while fake time moves on.
    void drive(QCoro::Task<> task)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { clock.advance(10ms); });
        ticker.start(1);
        awaitTask(std::move(task), 30000);
    }

    // Clicks card `index` of the picker shown and waits for the picked capture.
    void pick(qsizetype index)
    {
        SourcePickerOverlayView *view = entries->sourcePicker().window();
        ASSERT_TRUE(view);
        ASSERT_LT(index, view->cards().size());
        QSignalSpy finished(entries.get(), &CaptureEntryPoints::pickedCaptureFinished);
        PickerCard *card = view->cards().at(index);
        mouse(card, QEvent::MouseButtonPress, card->rect().center());
        mouse(card, QEvent::MouseButtonRelease, card->rect().center());
        EXPECT_FALSE(entries->sourcePicker().isShowing()); // closed before the capture
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                clock.advance(10ms);
                return !finished.isEmpty();
            },
            10000));
    }

    FakeClock clock;
    FakePermissionProbe permissions;
    FakeHotkeyTable hotkeys;
    std::shared_ptr<FakeScreenCapture> screen = std::make_shared<FakeScreenCapture>();
    CaptureEngine engine{screen};
    CaptureHistory history{settings, center, nullptr, false};
    std::unique_ptr<CaptureCoordinator> coordinator;
    std::unique_ptr<CaptureEntryPoints> entries;

    std::optional<QRectF> nextRegion;
    CaptureEntryPoints::ScreenLayout layout{{QRect(0, 0, 200, 100)}, QPoint(5, 5), 0};
    QList<CaptureResult> panels;
    int selections = 0;
    int keyWindowsClosed = 0;
};

} // namespace

TEST(CaptureEntryPointsRegionTest, ARegionLandsOnTheFirstScreenItOverlaps)
{
    const QRect mainScreen(0, 0, 1440, 1080);
    const QRect secondScreen(1440, 0, 1920, 1080);
    const ScreenDisplay a = entryDisplay(1, mainScreen);
    const ScreenDisplay b = entryDisplay(2, secondScreen);
    const ScreenDisplay elsewhere = entryDisplay(3, QRect(5000, 0, 800, 600));
    using Layout = CaptureEntryPoints::ScreenLayout;
    struct Row
    {
        const char *name;
        QRectF rect;
        Layout layout;
        QList<ScreenDisplay> displays;
        std::optional<quint32> display;
        QRectF local;
    } rows[] = {
        {"on the second screen",
         {1540, 200, 200, 100},
         {{mainScreen, secondScreen}, QPoint(0, 0), 0},
         {a, b},
         2,
         {100, 200, 200, 100}},
        {"across both: the first in order",
         {1400, 10, 100, 50},
         {{mainScreen, secondScreen}, QPoint(0, 0), 0},
         {b, a},
         1,
         {1400, 10, 100, 50}},
        {"on no screen: the one under the pointer",
         {9000, 10, 50, 50},
         {{mainScreen, secondScreen}, QPoint(1500, 5), 0},
         {a, b},
         2,
         {7560, 10, 50, 50}},
        {"on no screen, no pointer: the primary",
         {9000, 10, 50, 50},
         {{mainScreen, secondScreen}, std::nullopt, 1},
         {a, b},
         2,
         {7560, 10, 50, 50}},
        {"no display shows the screen: the first the region overlaps",
         {5100, 10, 50, 50},
         {{QRect(4900, 0, 300, 300)}, std::nullopt, 0},
         {a, elsewhere},
         3,
         {200, 10, 50, 50}},
        {"nothing matches: the first listed",
         {10, 10, 50, 50},
         {{QRect(0, 0, 300, 300)}, std::nullopt, 0},
         {b, elsewhere},
         2,
         {10, 10, 50, 50}},
        {"no screen at all",
         {10, 10, 50, 50},
         {{}, std::nullopt, std::nullopt},
         {a},
         std::nullopt,
         {}},
        {"no display at all",
         {10, 10, 50, 50},
         {{mainScreen}, std::nullopt, 0},
         {},
         std::nullopt,
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto target = CaptureEntryPoints::regionTarget(row.rect, row.layout, row.displays);
        ASSERT_EQ(target.has_value(), row.display.has_value());
        if (!target)
            continue;
        EXPECT_EQ(target->display.displayID, *row.display);
        EXPECT_EQ(target->localRect, row.local);
    }
}

TEST_F(CaptureEntryPointsTest, RegionCapturesByOutcome)
{
    struct Row
    {
        const char *name;
        std::function<void()> arrange;
        std::optional<QRectF> region;
        qsizetype panels;
        std::optional<QString> source;
        std::optional<QString> error;
    } rows[] = {
        {"cancelled", [] {}, std::nullopt, 0, std::nullopt, std::nullopt},
        {"dragged", [] {}, QRectF(10, 20, 50, 30), 1, s("Region 50×30"), std::nullopt},
        {"the displays cannot be listed",
         [this] {
             screen->failure =
                 ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("X went away"));
         },
         QRectF(10, 20, 50, 30), 0, std::nullopt, s("X went away")},
        {"no display", [this] { screen->failure.reset(), screen->content.displays.clear(); },
         QRectF(10, 20, 50, 30), 0, std::nullopt, s("No display found for capture.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        panels.clear();
        coordinator->setErrorMessage(std::nullopt);
        coordinator->setLastCapturedRegion(std::nullopt);
        row.arrange();
        nextRegion = row.region;
        const int closedBefore = keyWindowsClosed;
        drive(entries->captureRegionInteractive());
        EXPECT_EQ(keyWindowsClosed, closedBefore + 1);
        ASSERT_EQ(panels.size(), row.panels);
        if (row.source) {
            EXPECT_EQ(panels.first().source.description(), *row.source);
        }
        EXPECT_EQ(coordinator->errorMessage(), row.error);
        EXPECT_EQ(coordinator->lastCapturedRegion().has_value(), row.panels > 0);
    }
    // The remembered region is what the previous-area capture takes again.
    screen->content.displays = {entryDisplay(1, QRect(0, 0, 200, 100))};
    nextRegion = QRectF(10, 20, 50, 30);
    drive(entries->captureRegionInteractive());
    drive(coordinator->capturePreviousRegion());
    EXPECT_EQ(panels.last().source.description(), s("Previous Region 50×30"));
}

TEST_F(CaptureEntryPointsTest, AreaCopyAndAreaSaveBypassThePipeline)
{
    QGuiApplication::clipboard()->setText(s("before"));
    // Cancelled: neither the clipboard nor the last capture changes.
    nextRegion.reset();
    drive(entries->captureRegionAndCopy());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s("before"));
    EXPECT_FALSE(coordinator->lastCapture());

    nextRegion = QRectF(20, 10, 60, 40);
    drive(entries->captureRegionAndCopy());
    ASSERT_TRUE(coordinator->lastCapture());
    EXPECT_EQ(coordinator->lastCapture()->source.description(), s("Area & Copy"));
    EXPECT_EQ(coordinator->lastCapturedRegion()->rect, QRectF(20, 10, 60, 40));
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_TRUE(history.entries().isEmpty());
    if (onX11()) {
        const QImage pasted = QImage::fromData(
            readServingEvents(s("xclip"),
                              {s("-o"), s("-selection"), s("clipboard"), s("-t"), s("image/png")}),
            "PNG");
        EXPECT_EQ(pasted.size(), QSize(60, 40));
        EXPECT_EQ(pasted.pixelColor(3, 3), screen->displayColor);
    } else {
        EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(s("image/png")));
    }

    QStringList proposed;
    entries->saver().setFileChooser(
        [&](const QString &name, std::function<void(std::optional<QString>)> done) {
            proposed << name;
            done(home.path() + s("/area.png"));
        });
    QSignalSpy saved(&entries->saver(), &SaveToDisk::finished);
    drive(entries->captureRegionAndSave());
    EXPECT_EQ(coordinator->lastCapture()->source.description(), s("Area & Save"));
    EXPECT_EQ(proposed, QStringList{s("Capture ") +
                                    CaptureHelpers::formattedTimestamp(clock.now()) + s(".png")});
    ASSERT_TRUE(saved.count() > 0 || saved.wait(5000));
    EXPECT_EQ(QImage(home.path() + s("/area.png")).size(), QSize(60, 40));
    EXPECT_TRUE(panels.isEmpty());
}

TEST_F(CaptureEntryPointsTest, WithoutAccessTheRegionIsNeverAskedFor)
{
    permissions.granted = false;
    nextRegion = QRectF(20, 10, 60, 40);
    EXPECT_EQ(awaitTask(entries->captureRegionImage()), std::nullopt);
    drive(entries->captureRegionAndCopy());
    EXPECT_EQ(selections, 0);
    EXPECT_EQ(coordinator->errorMessage(),
              s("Screen recording permission required. Grant access in system settings."));
    EXPECT_FALSE(coordinator->lastCapture());
    EXPECT_FALSE(coordinator->lastCapturedRegion());
}

TEST_F(CaptureEntryPointsTest, TheDisplayPickIsSkippedWithOneDisplay)
{
    struct Row
    {
        const char *name;
        QList<ScreenDisplay> displays;
        bool failing;
        bool picker;
    } rows[] = {
        {"one display", {entryDisplay(1, QRect(0, 0, 200, 100))}, false, false},
        {"displays unreadable", {entryDisplay(1, QRect(0, 0, 200, 100))}, true, false},
        {"two displays",
         {entryDisplay(1, QRect(0, 0, 200, 100)), entryDisplay(2, QRect(200, 0, 120, 90))},
         false,
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        panels.clear();
        screen->content.displays = row.displays;
        if (row.failing)
            screen->failure = ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("unreadable"));
        drive(entries->pickAndCaptureScreen());
        screen->failure.reset();
        EXPECT_EQ(entries->sourcePicker().isShowing(), row.picker);
        if (!row.picker) {
            // Straight to the full-screen capture, which reports a failure itself.
            EXPECT_EQ(panels.size(), row.failing ? 0 : 1);
            if (row.failing) {
                EXPECT_TRUE(coordinator->errorMessage());
            }
            continue;
        }
        EXPECT_EQ(coordinator->availableDisplays(), row.displays);
        SourcePickerOverlayView *view = entries->sourcePicker().window();
        EXPECT_EQ(view->overlay().prompt, s("Select the monitor you want to capture"));
        EXPECT_EQ(view->overlay().verb, s("Capture"));
        ASSERT_EQ(view->cards().size(), 2);
        const QDateTime picked = clock.now();
        pick(1);
        ASSERT_EQ(panels.size(), 1);
        EXPECT_EQ(panels.first().image.size(), QSize(120, 90));
        EXPECT_GE(picked.msecsTo(clock.now()), 150); // after the desktop has repainted
    }
}

TEST_F(CaptureEntryPointsTest, WindowAndApplicationPicksCaptureWhatWasChosen)
{
    ScreenWindow tiny = appWindow(3, s("Tiny"), 30, s("Tools"));
    tiny.frame = QRect(0, 0, 20, 20);
    screen->content.windows = {appWindow(1, s("Notes"), 10, s("Editor")),
                               appWindow(2, s("Inbox"), 20, s("Mail")), tiny};
    screen->content.applications = {
        {20, s("Mail"), s("Mail")}, {10, s("Editor"), s("Editor")}, {30, s("Tools"), s("Tools")}};

    drive(entries->pickAndCaptureWindow());
    SourcePickerOverlayView *view = entries->sourcePicker().window();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->overlay().prompt, s("Select the window you want to capture"));
    ASSERT_EQ(view->cards().size(), 2); // the tiny window is no user window
    EXPECT_EQ(static_cast<PickerWindowCard *>(view->cards().at(1))->primary(), s("Inbox"));
    pick(1);
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.last().source.description(), s("Window: Inbox"));

    drive(entries->pickAndCaptureApplication());
    view = entries->sourcePicker().window();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->overlay().prompt, s("Select the application you want to capture"));
    ASSERT_EQ(view->cards().size(), 2);
    EXPECT_EQ(static_cast<PickerWindowCard *>(view->cards().at(0))->meta(), s("1 window"));
    pick(0);
    EXPECT_EQ(panels.last().source.description(), s("App: Editor"));
    EXPECT_EQ(screen->lastApplication, std::optional<qint64>(10));

    // Cancelling closes the picker and captures nothing.
    drive(entries->pickAndCaptureWindow());
    key(entries->sourcePicker().window(), Qt::Key_Escape);
    EXPECT_FALSE(entries->sourcePicker().isShowing());
    QTest::qWait(20);
    EXPECT_EQ(panels.size(), 2);

    // A window list that cannot be read leaves only the way out.
    screen->failure = ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("gone"));
    drive(entries->pickAndCaptureWindow());
    ASSERT_TRUE(entries->sourcePicker().window());
    EXPECT_TRUE(entries->sourcePicker().window()->cards().isEmpty());
    drive(entries->pickAndCaptureApplication());
    ASSERT_TRUE(entries->sourcePicker().window());
    EXPECT_TRUE(entries->sourcePicker().window()->cards().isEmpty());
}

TEST_F(CaptureEntryPointsTest, TheWindowHotkeyOpensThePicker)
{
    hotkeys.combos = {{HotkeyAction::CaptureWindow, HotkeyCombo{3, 0}}};
    coordinator->registerHotkeys();
    screen->content.windows = {appWindow(1, s("Notes"), 10, s("Editor"))};
    hotkeys.bindings.value(HotkeyCombo{3, 0})();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->sourcePicker().isShowing(); }, 3000));
    EXPECT_EQ(entries->sourcePicker().window()->overlay().kind, SourcePickerKind::Window);
}

TEST_F(CaptureEntryPointsTest, RestoringNeedsAnEarlierCapture)
{
    QList<std::pair<QUuid, std::optional<QUuid>>> opened;
    entries->setAnnotationEditorOpener(
        [&](const CaptureResult &result, std::optional<QUuid> entry) {
            opened.append({result.id, entry});
        });
    entries->restoreLastCapture();
    EXPECT_EQ(coordinator->errorMessage(), s("No capture to restore yet."));
    EXPECT_TRUE(opened.isEmpty());

    nextRegion = QRectF(0, 0, 40, 40);
    drive(entries->captureRegionInteractive());
    coordinator->setErrorMessage(std::nullopt);
    entries->restoreLastCapture();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first, coordinator->lastCapture()->id);
    EXPECT_EQ(opened.first().second, std::nullopt);
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
}

TEST_F(CaptureEntryPointsTest, ASampledColourReplacesTheClipboardText)
{
    std::function<void(std::optional<QColor>)> answer;
    entries->setColorPicker(
        [&](std::function<void(std::optional<QColor>)> done) { answer = std::move(done); });
    QGuiApplication::clipboard()->setText(s("before"));
    entries->sampleColor();
    ASSERT_TRUE(answer);
    answer(std::nullopt); // cancelled
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s("before"));

    LogCapture log;
    entries->sampleColor();
    answer(QColor::fromRgbF(1, 0.5, 0));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s("#FF7F00"));
    EXPECT_TRUE(log.contains(s("Color sampled: #FF7F00")));
    if (onX11()) {
        EXPECT_EQ(readServingEvents(s("xclip"), {s("-o"), s("-selection"), s("clipboard")}),
                  "#FF7F00");
    }
}

// The composer's captures: bare PNG pictures that leave the history, the clipboard, the
// panel and the last capture alone.

namespace {

using DataCapture = QCoro::Task<std::optional<QByteArray>> (CaptureEntryPoints::*)();

// A composer capture in flight, counting its answers: a wait resumed twice would
// answer twice (or crash).
struct Pending
{
    explicit Pending(QCoro::Task<std::optional<QByteArray>> started)
        : task(std::move(started)), counted(task.then([this](std::optional<QByteArray> png) {
              ++answers;
              result = std::move(png);
          }))
    {
    }
    QCoro::Task<std::optional<QByteArray>> task;
    int answers = 0;
    std::optional<QByteArray> result;
    QCoro::Task<> counted;
};

QImage decoded(const std::optional<QByteArray> &png)
{
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

class ComposerCapturesTest : public CaptureEntryPointsTest
{
protected:
    void SetUp() override
    {
        CaptureEntryPointsTest::SetUp();
        QGuiApplication::clipboard()->setText(s("before"));
        coordinator->setErrorMessage(s("earlier"));
    }

    // Nothing an ordinary screenshot brings has happened.
    void expectNothingElseTouched()
    {
        EXPECT_TRUE(history.entries().isEmpty());
        EXPECT_TRUE(panels.isEmpty());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), s("before"));
        EXPECT_FALSE(coordinator->lastCapture());
        EXPECT_FALSE(coordinator->isCapturing());
        EXPECT_FALSE(coordinator->countdownRemaining());
    }

    // Waits, with the clock standing still, until the capture answers or `ms` pass.
    bool answered(const Pending &pending, int ms = 3000)
    {
        return QTest::qWaitFor([&] { return pending.answers > 0; }, ms);
    }

    void press(qsizetype card)
    {
        SourcePickerOverlayView *view = entries->sourcePicker().window();
        ASSERT_TRUE(view);
        ASSERT_LT(card, view->cards().size());
        PickerCard *target = view->cards().at(card);
        mouse(target, QEvent::MouseButtonPress, target->rect().center());
        mouse(target, QEvent::MouseButtonRelease, target->rect().center());
    }

    const QString permissionText =
        s("Screen recording permission required. Grant access in system settings.");
};

} // namespace

TEST_F(ComposerCapturesTest, WithoutAccessEachAnswersNothingAtOnce)
{
    permissions.granted = false;
    screen->content.windows = {appWindow(1, s("Notes"), 10, s("Editor"))};
    nextRegion = QRectF(20, 10, 60, 40);
    const std::pair<const char *, DataCapture> captures[] = {
        {"full screen", &CaptureEntryPoints::captureFullScreenData},
        {"region", &CaptureEntryPoints::captureRegionData},
        {"window", &CaptureEntryPoints::captureWindowData},
    };
    for (const auto &[name, capture] : captures) {
        SCOPED_TRACE(name);
        coordinator->setErrorMessage(std::nullopt);
        QCoro::Task<std::optional<QByteArray>> task = (entries.get()->*capture)();
        EXPECT_TRUE(task.isReady());
        EXPECT_EQ(awaitTask(std::move(task)), std::nullopt);
        EXPECT_EQ(coordinator->errorMessage(), permissionText);
        EXPECT_FALSE(entries->sourcePicker().isShowing());
    }
    EXPECT_EQ(selections, 0);
    EXPECT_EQ(screen->contentQueries, 0);
    EXPECT_EQ(screen->displayCaptures, 0);
    EXPECT_FALSE(coordinator->lastCapturedRegion());
    expectNothingElseTouched();
}

TEST_F(ComposerCapturesTest, RegionDataByOutcome)
{
    const ScreenDisplay shown = entryDisplay(1, QRect(0, 0, 200, 100));
    const CaptureCoordinator::CapturedRegion earlier{QRectF(1, 2, 30, 20), shown};
    const QRectF dragged(20, 10, 60, 40);
    struct Row
    {
        const char *name;
        std::function<void()> arrange;
        std::optional<QRectF> region;
        bool picture;
        QString error;
        bool remembered;
    } rows[] = {
        {"Esc", [] {}, std::nullopt, false, s("earlier"), false},
        {"dragged", [] {}, dragged, true, s("earlier"), true},
        {"the displays cannot be listed",
         [this] { screen->failure = ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("X went away")); },
         dragged, false, s("X went away"), false},
        // No display to fall back on: nothing, with the reason.
        {"no display", [this] { screen->content.displays.clear(); }, dragged, false,
         s("No display found for capture."), false},
        // The region is remembered before the engine runs, as for the hotkey captures.
        {"the engine fails",
         [this] { screen->captureFailure = ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("grab refused")); },
         dragged, false, s("grab refused"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        screen->content.displays = {shown};
        screen->failure.reset();
        screen->captureFailure.reset();
        coordinator->setErrorMessage(s("earlier"));
        coordinator->setLastCapturedRegion(earlier);
        row.arrange();
        nextRegion = row.region;
        const std::optional<QByteArray> png = awaitTask(entries->captureRegionData());
        ASSERT_EQ(png.has_value(), row.picture);
        if (row.picture) {
            const QImage image = decoded(png);
            EXPECT_EQ(image.size(), QSize(60, 40));
            EXPECT_EQ(image.pixelColor(5, 5), screen->displayColor);
        }
        EXPECT_EQ(coordinator->errorMessage(), row.error);
        ASSERT_TRUE(coordinator->lastCapturedRegion());
        EXPECT_EQ(coordinator->lastCapturedRegion()->rect, row.remembered ? dragged : earlier.rect);
    }
    expectNothingElseTouched();

    // The previous-area hotkey takes the composer's region again.
    screen->captureFailure.reset();
    nextRegion = dragged;
    ASSERT_TRUE(awaitTask(entries->captureRegionData()));
    drive(coordinator->capturePreviousRegion());
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.last().source.description(), s("Previous Region 60×40"));
}

TEST_F(ComposerCapturesTest, FullScreenDataComesFromTheDisplayUnderThePointer)
{
    const ScreenDisplay first = entryDisplay(1, QRect(0, 0, 200, 100));
    const ScreenDisplay second = entryDisplay(2, QRect(200, 0, 120, 90));
    struct Row
    {
        const char *name;
        QList<ScreenDisplay> displays;
        std::optional<QPoint> pointer;
        std::function<void()> arrange;
        std::optional<QSize> picture;
        QString error;
    } rows[] = {
        {"on the second display", {first, second}, QPoint(250, 10), [] {}, QSize(120, 90), s("earlier")},
        {"on the shared edge: the right one", {first, second}, QPoint(200, 0), [] {}, QSize(120, 90),
         s("earlier")},
        {"on no display: the first", {first, second}, QPoint(900, 900), [] {}, QSize(200, 100),
         s("earlier")},
        {"no pointer: the first", {first, second}, std::nullopt, [] {}, QSize(200, 100), s("earlier")},
        {"no display: nothing, silently", {}, QPoint(5, 5), [] {}, std::nullopt, s("earlier")},
        {"the displays cannot be listed", {first}, QPoint(5, 5),
         [this] { screen->failure = ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("X went away")); },
         std::nullopt, s("X went away")},
        {"the engine fails", {first}, QPoint(5, 5),
         [this] { screen->captureFailure = ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("grab refused")); },
         std::nullopt, s("grab refused")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        screen->content.displays = row.displays;
        screen->pointer = row.pointer;
        screen->failure.reset();
        screen->captureFailure.reset();
        coordinator->setErrorMessage(s("earlier"));
        row.arrange();
        const std::optional<QByteArray> png = awaitTask(entries->captureFullScreenData());
        ASSERT_EQ(png.has_value(), row.picture.has_value());
        if (row.picture) {
            EXPECT_EQ(decoded(png).size(), *row.picture);
        }
        EXPECT_EQ(coordinator->errorMessage(), row.error);
    }
    EXPECT_EQ(selections, 0);
    EXPECT_FALSE(coordinator->lastCapturedRegion());
    expectNothingElseTouched();
}

TEST_F(ComposerCapturesTest, AWindowIsCapturedOnceThePickerHasGone)
{
    screen->content.windows = {appWindow(1, s("Notes"), 10, s("Editor")),
                               appWindow(2, s("Inbox"), 20, s("Mail"))};
    screen->content.windows[1].frame = QRect(40, 30, 90, 70);
    Pending pending(entries->captureWindowData());
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->sourcePicker().isShowing(); }, 3000));
    const SourcePickerOverlay &overlay = entries->sourcePicker().window()->overlay();
    EXPECT_EQ(overlay.prompt, s("Select the window you want to capture"));
    EXPECT_EQ(overlay.verb, s("Capture"));
    EXPECT_EQ(overlay.kind, SourcePickerKind::Window);
    EXPECT_TRUE(overlay.displays.isEmpty());
    EXPECT_TRUE(overlay.apps.isEmpty());
    ASSERT_EQ(entries->sourcePicker().window()->cards().size(), 2);

    press(1);
    EXPECT_FALSE(entries->sourcePicker().isShowing());
    // The desktop is given its moment to repaint under the picker first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 1; }, 3000));
    EXPECT_FALSE(answered(pending, 50));
    clock.advance(149ms);
    EXPECT_FALSE(answered(pending, 50));
    clock.advance(1ms);
    ASSERT_TRUE(answered(pending));
    const QImage image = decoded(pending.result);
    EXPECT_EQ(image.size(), QSize(90, 70));
    EXPECT_EQ(image.pixelColor(5, 5), screen->applicationColor);
    EXPECT_EQ(coordinator->errorMessage(), s("earlier"));
    QTest::qWait(30);
    EXPECT_EQ(pending.answers, 1);
    EXPECT_FALSE(coordinator->lastCapturedRegion());
    expectNothingElseTouched();
}

TEST_F(ComposerCapturesTest, EveryWayThePickerClosesAnswersOnce)
{
    screen->content.windows = {appWindow(1, s("Notes"), 10, s("Editor"))};
    struct Row
    {
        const char *name;
        std::function<void()> close;
    } rows[] = {
        {"Esc", [this] { key(entries->sourcePicker().window(), Qt::Key_Escape); }},
        {"closed by its owner", [this] { entries->sourcePicker().close(); }},
        {"replaced by the hotkey's picker", [this] { drive(entries->pickAndCaptureWindow()); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Pending pending(entries->captureWindowData());
        ASSERT_TRUE(QTest::qWaitFor([&] { return entries->sourcePicker().isShowing(); }, 3000));
        row.close();
        ASSERT_TRUE(answered(pending));
        EXPECT_EQ(pending.result, std::nullopt);
        clock.advance(1s);
        QTest::qWait(30);
        EXPECT_EQ(pending.answers, 1);
        EXPECT_EQ(coordinator->errorMessage(), s("earlier"));
        entries->sourcePicker().close();
    }

    // A second composer capture takes the picker over; the first answers nothing, the
    // second what is picked in its picker.
    Pending first(entries->captureWindowData());
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->sourcePicker().isShowing(); }, 3000));
    Pending second(entries->captureWindowData());
    ASSERT_TRUE(answered(first));
    EXPECT_EQ(first.result, std::nullopt);
    ASSERT_TRUE(entries->sourcePicker().isShowing());
    press(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(10ms);
            return second.answers > 0;
        },
        3000));
    EXPECT_EQ(decoded(second.result).size(), QSize(120, 80));
    QTest::qWait(30);
    EXPECT_EQ(first.answers, 1);
    EXPECT_EQ(second.answers, 1);
    expectNothingElseTouched();

    // The entry points go away with the picker up: the wait still ends, with nothing.
    Pending orphaned(entries->captureWindowData());
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->sourcePicker().isShowing(); }, 3000));
    entries.reset();
    ASSERT_TRUE(answered(orphaned));
    EXPECT_EQ(orphaned.result, std::nullopt);
    entries = std::make_unique<CaptureEntryPoints>(
        CaptureEntryPoints::Services{*coordinator, settings, clock, permissions});
}

TEST_F(ComposerCapturesTest, WindowPicksThatCannotBeCaptured)
{
    // The window list cannot be read: the picker offers nothing and only cancels.
    screen->failure = ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("no list"));
    Pending empty(entries->captureWindowData());
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->sourcePicker().isShowing(); }, 3000));
    EXPECT_TRUE(entries->sourcePicker().window()->cards().isEmpty());
    key(entries->sourcePicker().window(), Qt::Key_Escape);
    ASSERT_TRUE(answered(empty));
    EXPECT_EQ(empty.result, std::nullopt);
    EXPECT_EQ(coordinator->errorMessage(), s("earlier"));

    // The window closes between the pick and the capture: the engine's reason.
    screen->failure.reset();
    screen->content.windows = {appWindow(1, s("Notes"), 10, s("Editor"))};
    Pending gone(entries->captureWindowData());
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->sourcePicker().isShowing(); }, 3000));
    screen->captureFailure =
        ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("The window is no longer open."));
    press(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(10ms);
            return gone.answers > 0;
        },
        3000));
    EXPECT_EQ(gone.result, std::nullopt);
    EXPECT_EQ(coordinator->errorMessage(), s("The window is no longer open."));
    expectNothingElseTouched();
}
