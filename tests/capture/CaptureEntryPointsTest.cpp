// The capture entry points as decision tables: where a dragged region lands, what each
// entry does when the user cancels, picks or lacks access, and what reaches the
// clipboard, the history and the panel. The screen is a fake desktop; the pickers are
// the real overlays, clicked through their cards.

#include "capture/CaptureEntryPoints.h"

#include "OverlayTestSupport.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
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
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeScreenCapture.h"
#include "support/FakeSecretStore.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"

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

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

class FakePermissionProbe final : public PermissionProbe
{
public:
    bool granted = true;
    bool isGranted(Permission) const override { return granted; }
    bool openSettings(Permission) override { return true; }
};

class FakeHotkeyTable final : public HotkeyBindingTable
{
public:
    QHash<HotkeyAction, HotkeyCombo> combos;
    QHash<HotkeyCombo, std::function<void()>> bindings;
    void migrateAddScreenshotDefaultIfNeeded() override {}
    HotkeyCombo combo(HotkeyAction action) const override { return combos.value(action); }
    void removeAllBindings() override { bindings.clear(); }
    void bind(const HotkeyCombo &combo, std::function<void()> handler) override
    {
        bindings[combo] = handler;
    }
};

ScreenDisplay display(quint32 id, QRect frame)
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

// Runs `program` while this process keeps serving its event loop (the clipboard's
// owner has to answer the reader).
QByteArray readServingEvents(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.readAllStandardOutput();
}

class CaptureEntryPointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));
        screen->content.displays = {display(1, QRect(0, 0, 200, 100))};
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

    TempHome home;
    UserDefaults defaults{home.configHome() + s("/com.orvelo.capture/defaults.plist")};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    SettingsStore settings{defaults, keychain, center};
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
    const ScreenDisplay a = display(1, mainScreen);
    const ScreenDisplay b = display(2, secondScreen);
    const ScreenDisplay elsewhere = display(3, QRect(5000, 0, 800, 600));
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
    screen->content.displays = {display(1, QRect(0, 0, 200, 100))};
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
    drive(entries->captureRegionAndSave());
    EXPECT_EQ(coordinator->lastCapture()->source.description(), s("Area & Save"));
    EXPECT_EQ(proposed, QStringList{s("Capture ") +
                                    CaptureHelpers::formattedTimestamp(clock.now()) + s(".png")});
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
        {"one display", {display(1, QRect(0, 0, 200, 100))}, false, false},
        {"displays unreadable", {display(1, QRect(0, 0, 200, 100))}, true, false},
        {"two displays",
         {display(1, QRect(0, 0, 200, 100)), display(2, QRect(200, 0, 120, 90))},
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
