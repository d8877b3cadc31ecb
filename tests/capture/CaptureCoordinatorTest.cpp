#include "capture/CaptureCoordinator.h"

#include "CaptureFakes.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationRenderer.h"
#include "api/OdooAPIClient.h"
#include "capture/AIDescriptionService.h"
#include "capture/CaptureEngine.h"
#include "capture/ClipboardPNG.h"
#include "capture/HotkeyBindings.h"
#include "capture/HotkeyNotifications.h"
#include "capture/PNGBandEncoder.h"
#include "capture/TextRecognizer.h"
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
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <atomic>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace std::chrono_literals;

using namespace capturefakes;

namespace {

class FakeTextRecognizer final : public TextRecognizer
{
public:
    QString text;
    int calls = 0;
    QCoro::Task<QString> extractAllText(const QImage &, const QStringList &languages) override
    {
        ++calls;
        EXPECT_EQ(languages, QStringList{QStringLiteral("en-US")});
        co_return text;
    }
};

class FakeCountdown final : public CountdownOverlay
{
public:
    explicit FakeCountdown(QList<int> &shown, bool &visible) : m_shown(shown), m_visible(visible) {}
    void orderFront() override { m_visible = true; }
    void setCount(std::optional<int> count) override
    {
        if (count)
            m_shown.append(*count);
    }
    void orderOut() override { m_visible = false; }

private:
    QList<int> &m_shown;
    bool &m_visible;
};

class FakeOverlay final : public TrackingOverlay
{
public:
    explicit FakeOverlay(int &running) : m_running(running) {}
    void start() override { ++m_running; }
    void stop() override { --m_running; }

private:
    int &m_running;
};

HotkeyCombo key(quint16 code)
{
    return HotkeyCombo{code, 0};
}

// The white sheet after a capture is a window of the X server's own painting, found by
// its name among the root's children.
bool flashOnScreen()
{
    QProcess tree;
    tree.start(s("xwininfo"), {s("-root"), s("-children")});
    tree.waitForFinished();
    return tree.readAllStandardOutput().contains("\"captureFlash\"");
}

class CaptureCoordinatorTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        settings.setApiKey(s("key-1"));
        ScreenDisplay display;
        display.displayID = 7;
        display.frame = QRect(0, 0, 200, 100);
        screen->content.displays = {display};
        coordinator = std::make_unique<CaptureCoordinator>(CaptureCoordinator::Services{
            settings, engine, history, clock, permissions, center, &captions, &ocr, &hotkeys});
        CaptureSurfaces surfaces;
        surfaces.presentPanel = [this](const CaptureResult &result) { panels.append(result); };
        surfaces.hideTransientUI = [this] { ++transientHides; };
        surfaces.showPermissions = [this] { ++permissionWindows; };
        surfaces.makeCountdownOverlay = [this] {
            return std::make_unique<FakeCountdown>(countdownShown, countdownVisible);
        };
        surfaces.makeMouseHighlight = [this] {
            return std::make_unique<FakeOverlay>(overlaysRunning);
        };
        coordinator->setSurfaces(surfaces);
        coordinator->setPermissionAlert([this] {
            ++alerts;
            return true;
        });
    }

    void TearDown() override { QTest::qWait(20); }

    // Awaits `task` while fake time moves on in small steps.
    void drive(QCoro::Task<> task, std::chrono::milliseconds step = 10ms)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { clock.advance(step); });
        ticker.start(1);
        awaitTask(std::move(task), 30000);
    }

    void captureDisplay() { drive(coordinator->captureDisplay(screen->content.displays.first())); }

    FakeServer server;
    OdooAPIClient api{settings, center};
    FakeClock clock;
    AIDescriptionService captions{api, clock};
    FakeTextRecognizer ocr;
    FakePermissionProbe permissions;
    FakeHotkeyTable hotkeys;
    std::shared_ptr<FakeScreenCapture> screen = std::make_shared<FakeScreenCapture>();
    CaptureEngine engine{screen};
    CaptureHistory history{settings, center, nullptr, false};
    std::unique_ptr<CaptureCoordinator> coordinator;

    QList<CaptureResult> panels;
    int transientHides = 0;
    QList<int> countdownShown;
    bool countdownVisible = false;
    int overlaysRunning = 0;
    int alerts = 0;
    int permissionWindows = 0;
};

} // namespace

TEST_F(CaptureCoordinatorTest, ACaptureIsStoredCopiedFlashedAndShown)
{
    QSignalSpy capturing(coordinator.get(), &CaptureCoordinator::isCapturingChanged);
    const QDateTime started = clock.now();
    captureDisplay();

    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.first().source.description(), s("Full Display"));
    ASSERT_TRUE(coordinator->lastCapture());
    EXPECT_EQ(coordinator->lastCapture()->id, panels.first().id);
    EXPECT_EQ(coordinator->lastCapture()->recognizedText, std::nullopt);
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
    EXPECT_FALSE(coordinator->isCapturing());
    EXPECT_EQ(capturing.size(), 2);
    EXPECT_EQ(transientHides, 1);
    EXPECT_TRUE(countdownShown.isEmpty());
    // Stored under the time of storing, with no countdown: at once.
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries().first().sourceDescription,
              CaptureHistory::defaultScreenshotName(started));
    // The panel follows the storing by 0.15 seconds.
    EXPECT_GE(started.msecsTo(clock.now()), 150);

    EXPECT_TRUE(flashOnScreen());
    // It goes by itself.
    EXPECT_TRUE(QTest::qWaitFor([] { return !flashOnScreen(); }, 3000));

    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip && clip->hasFormat(s("image/png")));
    EXPECT_EQ(QImage::fromData(clip->data(s("image/png"))).pixelColor(5, 5), screen->displayColor);
    if (QGuiApplication::platformName() == u"xcb") {
        // Another program reads the clipboard as the user's paste would.
        const QByteArray png = readServingEvents(
            s("xclip"), {s("-o"), s("-selection"), s("clipboard"), s("-t"), s("image/png")});
        const QImage pasted = QImage::fromData(png, "PNG");
        EXPECT_EQ(pasted.size(), QSize(200, 100));
        EXPECT_EQ(pasted.pixelColor(5, 5), screen->displayColor);
    }
}

TEST_F(CaptureCoordinatorTest, SettingsSwitchOffClipboardAndFlash)
{
    defaults.set(SettingsKeys::captureAutoClipboard, false);
    defaults.set(SettingsKeys::captureFlashEnabled, false);
    QGuiApplication::clipboard()->setText(s("kept"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !flashOnScreen(); }, 3000));
    captureDisplay();
    EXPECT_EQ(panels.size(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s("kept"));
    EXPECT_FALSE(flashOnScreen());
}

TEST_F(CaptureCoordinatorTest, CountdownShowsWholeSecondsThenCapturesAfterTheOverlayHasGone)
{
    struct Row
    {
        std::optional<double> delay;
        int setting;
        QList<int> shown;
    } rows[] = {
        {std::nullopt, 0, {}}, {std::nullopt, 3, {3, 2, 1}}, {0.4, 3, {}}, {0.5, 0, {1}},
        {1.4, 0, {1}},         {2.5, 0, {3, 2, 1}},          {-2, 5, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.delay.value_or(-99) * 100 + row.setting);
        defaults.set(SettingsKeys::screenshotCountdownDuration, row.setting);
        countdownShown.clear();
        QList<std::optional<int>> remaining;
        const auto watch =
            QObject::connect(coordinator.get(), &CaptureCoordinator::countdownRemainingChanged,
                             [&] { remaining.append(coordinator->countdownRemaining()); });
        const int capturesBefore = screen->displayCaptures;
        const QDateTime started = clock.now();
        drive(coordinator->captureFullScreen(row.delay));
        QObject::disconnect(watch);
        EXPECT_EQ(countdownShown, row.shown);
        EXPECT_FALSE(countdownVisible);
        EXPECT_EQ(coordinator->countdownRemaining(), std::nullopt);
        if (!row.shown.isEmpty()) {
            EXPECT_EQ(remaining.last(), std::nullopt);
            EXPECT_GE(started.msecsTo(clock.now()), row.shown.size() * 1000 + 300);
        }
        EXPECT_EQ(screen->displayCaptures, capturesBefore + 1);
    }
}

TEST_F(CaptureCoordinatorTest, ASecondCaptureIsRefusedWhileOneRuns)
{
    defaults.set(SettingsKeys::screenshotCountdownDuration, 2);
    QCoro::Task<> first = coordinator->captureDisplay(screen->content.displays.first());
    EXPECT_TRUE(coordinator->isCapturing());
    EXPECT_EQ(coordinator->countdownRemaining(), std::optional<int>(2));
    LogCapture log;
    drive(coordinator->captureDisplay(screen->content.displays.first())); // returns at once
    drive(std::move(first));
    EXPECT_EQ(panels.size(), 1);
    EXPECT_EQ(history.entries().size(), 1);
    EXPECT_EQ(screen->displayCaptures, 1);
}

TEST_F(CaptureCoordinatorTest, WithoutPermissionNothingStartsAndALaterRequestTriesAgain)
{
    permissions.granted = false;
    QSignalSpy capturing(coordinator.get(), &CaptureCoordinator::isCapturingChanged);
    defaults.set(SettingsKeys::screenshotCountdownDuration, 3);
    captureDisplay();
    EXPECT_EQ(coordinator->errorMessage(),
              s("Screen recording permission required. Grant access in system settings."));
    EXPECT_EQ(capturing.size(), 0);
    EXPECT_TRUE(countdownShown.isEmpty());
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(screen->displayCaptures, 0);
    EXPECT_EQ(permissionWindows, 1);

    permissions.granted = true;
    defaults.set(SettingsKeys::screenshotCountdownDuration, 0);
    captureDisplay();
    EXPECT_EQ(panels.size(), 1);
    EXPECT_EQ(coordinator->errorMessage(), std::nullopt);
}

TEST_F(CaptureCoordinatorTest, FailuresAreReportedAndLeaveEverythingElseAlone)
{
    captureDisplay();
    const QUuid previous = coordinator->lastCapture()->id;
    QGuiApplication::clipboard()->setText(s("untouched"));
    struct Row
    {
        const char *name;
        std::function<void()> arrange;
        QString message;
        int alerts;
    } rows[] = {
        {"refused access",
         [&] {
             screen->failure =
                 ScreenCaptureError(ScreenCaptureError::Kind::AccessDenied, s("denied"));
         },
         s("Screen recording permission required."), 1},
        {"tcc in the text",
         [&] {
             screen->failure =
                 ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("TCC refused"));
         },
         s("Screen recording permission required."), 1},
        {"no display",
         [&] {
             screen->failure.reset();
             screen->content.displays.clear();
         },
         s("No display found for capture."), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        alerts = 0;
        permissions.settingsOpened = 0;
        LogCapture log;
        drive(coordinator->captureFullScreen());
        EXPECT_EQ(coordinator->errorMessage(), row.message);
        EXPECT_EQ(alerts, row.alerts);
        EXPECT_EQ(permissions.settingsOpened, row.alerts); // "open settings" was chosen
        EXPECT_FALSE(coordinator->isCapturing());
        EXPECT_TRUE(log.contains(s("Capture failed: ")));
        EXPECT_EQ(coordinator->lastCapture()->id, previous);
        EXPECT_EQ(history.entries().size(), 1);
        EXPECT_EQ(panels.size(), 1);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), s("untouched"));
    }
}

TEST_F(CaptureCoordinatorTest, TextRecognitionAndCaptionsFollowTheSettings)
{
    server.on("GET", s("/api/v1/orvelo_capture/config"),
              FakeServer::Response::json(
                  R"({"screenshot_interval_seconds": 300, "activity_sync_interval_seconds": 60,
                  "idle_threshold_seconds": 300, "screenshot_quality": 80, "blur_screenshots": false,
                  "ai_captions": true})"));
    struct Row
    {
        const char *name;
        bool ocrOn;
        QString recognised;
        bool captionsOn;
        FakeServer::Response caption;
        std::optional<QString> expected;
        int captionCalls;
    } rows[] = {
        {"text found, no caption asked", true, s("Hello\nWorld"), true,
         FakeServer::Response::json(R"({"caption": "c"})"), s("Hello\nWorld"), 0},
        {"blank text counts as text", true, s(" \n"), true,
         FakeServer::Response::json(R"({"caption": "c"})"), s(" \n"), 0},
        {"nothing found, captioned", true, s(""), true,
         FakeServer::Response::json(R"({"caption": "A cat"})"), s("A cat"), 1},
        {"caption fails: nothing rather than empty", true, s(""), true,
         FakeServer::Response::json("{}", 500), std::nullopt, 1},
        {"recognition off, captioned", false, s("unused"), true,
         FakeServer::Response::json(R"({"caption": "Dog"})"), s("Dog"), 1},
        {"both off", false, s("unused"), false, FakeServer::Response::json(R"({"caption": "x"})"),
         std::nullopt, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        defaults.set(SettingsKeys::captureOcrEnabled, row.ocrOn);
        defaults.set(SettingsKeys::aiDescriptionsEnabled, row.captionsOn);
        ocr.text = row.recognised;
        ocr.calls = 0;
        server.clearRequests();
        server.clearRoutes();
        server.on("GET", s("/api/v1/orvelo_capture/config"),
                  FakeServer::Response::json(R"({"screenshot_interval_seconds": 300,
                      "activity_sync_interval_seconds": 60, "idle_threshold_seconds": 300,
                      "screenshot_quality": 80, "blur_screenshots": false, "ai_captions": true})"));
        server.on("POST", s("/api/v1/orvelo_capture/caption"), row.caption);
        captureDisplay();
        EXPECT_EQ(ocr.calls, row.ocrOn ? 1 : 0);
        EXPECT_EQ(coordinator->lastCapture()->recognizedText, row.expected);
        EXPECT_EQ(panels.last().recognizedText, row.expected);
        int captionCalls = 0;
        for (const auto &request : server.requests())
            captionCalls += request.path.endsWith(u"/caption");
        EXPECT_EQ(captionCalls, row.captionCalls);
    }
}

TEST_F(CaptureCoordinatorTest, AScreenshotTheHistoryCannotKeepIsStillCopiedAndShownWithItsError)
{
    QTest::qWait(50); // the reload that setting the save folder started
    QDir(home.path() + s("/Captures/Screenshots")).removeRecursively();
    QDir().mkpath(home.path() + s("/Captures"));
    QFile blocker(home.path() + s("/Captures/Screenshots"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    captureDisplay();
    ASSERT_TRUE(coordinator->errorMessage());
    EXPECT_TRUE(coordinator->errorMessage()->startsWith(s("The screenshot could not be saved")))
        << qPrintable(*coordinator->errorMessage());
    EXPECT_EQ(panels.size(), 1);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(s("image/png")));
    EXPECT_TRUE(history.entries().isEmpty());
}

TEST_F(CaptureCoordinatorTest, OnlyTransientCaptureUIIsHiddenBeforeThePanel)
{
    QWidget document;
    document.setWindowTitle(s("Document"));
    document.show();
    QMenu menu;
    menu.addAction(s("Capture Screen"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    captureDisplay();
    EXPECT_TRUE(document.isVisible());
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(transientHides, 1);
}

TEST_F(CaptureCoordinatorTest, PreviousRegionCapturesTheRememberedRegionElseTheFullScreen)
{
    drive(coordinator->capturePreviousRegion());
    EXPECT_EQ(panels.last().source.description(), s("Full Display"));

    const ScreenDisplay display = screen->content.displays.first();
    drive(coordinator->captureRegion(QRectF(10, 20, 50, 30), display));
    EXPECT_EQ(panels.last().source.description(), s("Region 50×30"));
    EXPECT_EQ(panels.last().image.size(), QSize(50, 30));
    ASSERT_TRUE(coordinator->lastCapturedRegion());
    EXPECT_EQ(coordinator->lastCapturedRegion()->rect, QRectF(10, 20, 50, 30));

    drive(coordinator->capturePreviousRegion());
    EXPECT_EQ(panels.last().source.description(), s("Previous Region 50×30"));

    // A region whose capture fails is still remembered.
    drive(coordinator->captureRegion(QRectF(500, 500, 10, 10), display));
    EXPECT_EQ(coordinator->errorMessage(), s("Failed to crop the captured image."));
    EXPECT_EQ(coordinator->lastCapturedRegion()->rect, QRectF(500, 500, 10, 10));
}

TEST_F(CaptureCoordinatorTest, ApplicationCapturesAreLabelledWithTheApplicationsName)
{
    ScreenApplication app{42, s("Files"), s("Files")};
    drive(coordinator->captureApplication(app));
    EXPECT_EQ(panels.last().source.description(), s("App: Files"));
    EXPECT_EQ(history.entries().first().sourceDescription.left(11), s("Screenshot-"));
}

TEST_F(CaptureCoordinatorTest, HotkeysAreBoundInOrderGatedAndRoutedToTheComposer)
{
    hotkeys.combos = {
        {HotkeyAction::CaptureFullScreen, key(1)}, {HotkeyAction::CaptureRegion, key(2)},
        {HotkeyAction::CaptureWindow, key(3)},     {HotkeyAction::CapturePreviousArea, key(4)},
        {HotkeyAction::SelfTimer, key(5)},         {HotkeyAction::RecordScreen, key(6)},
        {HotkeyAction::StopRecording, key(1)},     {HotkeyAction::RecordRegion, key(0xFFFF)}};
    // Record Screen and Stop Recording only post requests: with nothing to act on them
    // they are not bound, and key 1 stays Capture Full Screen's.
    coordinator->registerHotkeys();
    EXPECT_EQ(hotkeys.bindings.size(), 5);
    // Once a part observes them they are bound, without being asked again.
    QObject recorder;
    for (const QString &request :
         {HotkeyNotifications::recordScreenRequested, HotkeyNotifications::stopRecordingRequested})
        center.observe(request, &recorder, [](const QVariantMap &) {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return hotkeys.bindings.size() == 6; }, 5000));
    EXPECT_EQ(hotkeys.bindings.size(), 6); // key 1 is shared; 0xFFFF is unbound

    QStringList posted;
    QList<int> kinds;
    QObject::connect(
        &center, &NotificationCenter::posted, [&](const QString &name, const QVariantMap &info) {
            posted << name;
            if (info.contains(CaptureCoordinator::composerCaptureKindKey))
                kinds << info.value(CaptureCoordinator::composerCaptureKindKey).toInt();
        });
    // The later registration of a shared combination wins.
    hotkeys.press(key(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !posted.isEmpty(); }, 5000));
    EXPECT_EQ(posted, QStringList{HotkeyNotifications::stopRecordingRequested});

    // Signed out: gated keys do nothing but ask the gate; notification keys still post.
    int gateAsked = 0;
    coordinator->setSignedInGate([&] {
        ++gateAsked;
        return false;
    });
    posted.clear();
    hotkeys.press(key(4));
    hotkeys.press(key(6));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gateAsked > 0 && !posted.isEmpty(); }, 5000));
    EXPECT_EQ(gateAsked, 1);
    EXPECT_EQ(posted, QStringList{HotkeyNotifications::recordScreenRequested});
    EXPECT_TRUE(panels.isEmpty());

    // Signed in with the composer on screen: capture keys ask the composer instead.
    coordinator->setSignedInGate([] { return true; });
    coordinator->setComposerCaptureActive(true);
    posted.clear();
    hotkeys.press(key(2));
    hotkeys.press(key(3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted.size() >= 2; }, 5000));
    EXPECT_EQ(posted, (QStringList{HotkeyNotifications::composerCaptureRequested,
                                   HotkeyNotifications::composerCaptureRequested}));
    EXPECT_EQ(kinds,
              (QList<int>{int(ComposerCaptureKind::Region), int(ComposerCaptureKind::Window)}));
    // The previous-area key ignores the composer: without a region, the full screen.
    hotkeys.press(key(4));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(10ms);
            return !panels.isEmpty();
        },
        5000));
    EXPECT_EQ(panels.last().source.description(), s("Full Display"));

    // A changed binding takes effect without a restart.
    hotkeys.combos[HotkeyAction::StopRecording] = key(9);
    center.post(HotkeyNotifications::hotkeyBindingsChanged);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hotkeys.bindings.contains(key(9)); }, 5000));
}

TEST_F(CaptureCoordinatorTest, SelfTimerWaitsAtLeastFiveSeconds)
{
    hotkeys.combos = {{HotkeyAction::SelfTimer, key(5)}};
    coordinator->registerHotkeys();
    for (const auto &[setting, expected] : {std::pair{3, 5}, std::pair{10, 10}}) {
        SCOPED_TRACE(setting);
        defaults.set(SettingsKeys::screenshotCountdownDuration, setting);
        countdownShown.clear();
        const qsizetype before = panels.size();
        hotkeys.press(key(5));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                clock.advance(50ms);
                return panels.size() > before;
            },
            10000));
        ASSERT_FALSE(countdownShown.isEmpty());
        EXPECT_EQ(countdownShown.first(), expected);
    }
}

TEST_F(CaptureCoordinatorTest, SavesRunOneAfterAnotherInTheOrderQueued)
{
    QStringList order;
    Clock &fakeClock = clock;
    QCoro::Task<> first = coordinator->enqueueSave([&]() -> QCoro::Task<> {
        order << s("first started");
        co_await fakeClock.sleep(1s);
        order << s("first done");
    });
    QCoro::Task<> second = coordinator->enqueueSave([&]() -> QCoro::Task<> {
        order << s("second");
        co_return;
    });
    QCoro::Task<> waited = coordinator->waitForPendingSaves();
    drive(std::move(waited), 100ms);
    EXPECT_EQ(order, (QStringList{s("first started"), s("first done"), s("second")}));
}

TEST_F(CaptureCoordinatorTest, TogglesAndObservedStateChangeOnlyOnNewValues)
{
    coordinator->toggleMouseHighlight();
    EXPECT_TRUE(coordinator->mouseHighlightEnabled());
    EXPECT_EQ(overlaysRunning, 1);
    coordinator->toggleMouseHighlight();
    EXPECT_FALSE(coordinator->mouseHighlightEnabled());
    EXPECT_EQ(overlaysRunning, 0);
    // Without a keystroke panel the state still toggles.
    coordinator->toggleKeystrokeDisplay();
    EXPECT_TRUE(coordinator->keystrokeDisplayEnabled());

    QSignalSpy entry(coordinator.get(), &CaptureCoordinator::inlineEditorEntryIDChanged);
    const QUuid id = QUuid::createUuid();
    coordinator->setInlineEditorEntryID(id);
    coordinator->setInlineEditorEntryID(id);
    coordinator->setInlineEditorEntryID(std::nullopt);
    coordinator->setInlineEditorEntryID(std::nullopt);
    EXPECT_EQ(entry.size(), 2);
}

TEST_F(CaptureCoordinatorTest, AFailedWindowListKeepsThePreviousOne)
{
    ScreenWindow w;
    w.windowID = 5;
    w.frame = w.outerFrame = QRect(0, 0, 300, 200);
    w.title = s("Notes");
    w.owningApplication = ScreenApplication{9, s("Notes"), s("Notes")};
    screen->content.windows = {w};
    awaitTask(coordinator->refreshWindowList());
    ASSERT_EQ(coordinator->availableWindows().size(), 1);
    screen->failure = ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("gone"));
    LogCapture log;
    awaitTask(coordinator->refreshWindowList());
    EXPECT_EQ(coordinator->availableWindows().size(), 1);
    EXPECT_TRUE(log.contains(s("Failed to list windows: gone")));
    EXPECT_TRUE(awaitTask(CaptureCoordinator::listApplications(engine)).isEmpty());
}

namespace {

// A frame with detail in every row and column, so that any other encoding shows in the
// bytes.
QImage detailedFrame()
{
    QImage image(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 255, (x * y) & 255, (y * 13 + x / 3) & 255));
    }
    return image;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray jpegBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpeg", 70);
    return bytes;
}

} // namespace

TEST_F(CaptureCoordinatorTest, TheDocumentPreviewAndClipboardOfACaptureAreTheFramesOneEncoding)
{
    const QImage frame = detailedFrame();
    screen->displayPicture = frame;
    std::atomic<int> encodes = 0;
    coordinator->setPNGEncoder([&](const QImage &image) {
        ++encodes;
        return AnnotationDocument::encodePNG(image);
    });
    captureDisplay();
    ASSERT_EQ(history.entries().size(), 1);
    const CaptureHistoryEntry entry = history.entries().first();
    const QByteArray png = *AnnotationDocument::encodePNG(frame);
    const AnnotationDocument unannotated(frame);

    EXPECT_EQ(fileBytes(entry.filePath), unannotated.encodeOrvCap())
        << "the same document file as ever";
    // The preview of a capture without annotations is its base image: the same pixels
    // the renderer gives, from the same bytes.
    const QByteArray preview = fileBytes(entry.fullImagePath);
    EXPECT_EQ(preview, png);
    EXPECT_EQ(QImage::fromData(preview, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied),
              AnnotationRenderer::render(unannotated));
    EXPECT_EQ(fileBytes(entry.thumbnailPath),
              jpegBytes(CaptureHistory::thumbnail(AnnotationRenderer::render(unannotated))));

    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->formats(), QStringList{s("image/png")});
    EXPECT_EQ(clip->data(s("image/png")), png);
    if (QGuiApplication::platformName() == u"xcb") {
        EXPECT_EQ(readServingEvents(s("xclip"), {s("-o"), s("-selection"), s("clipboard"), s("-t"),
                                                 s("image/png")}),
                  png);
    }
    EXPECT_EQ(encodes, 1);
}

TEST_F(CaptureCoordinatorTest,
       ASlowEncoderLeavesTheGuiThreadServingAndTheClipboardStillYieldsTheImage)
{
    const QImage frame = detailedFrame();
    screen->displayPicture = frame;
    constexpr int encoderMs = 800;
    std::atomic<int> encodes = 0;
    coordinator->setPNGEncoder([&](const QImage &image) {
        ++encodes;
        QThread::msleep(encoderMs);
        return AnnotationDocument::encodePNG(image);
    });
    // A timer on the GUI thread: any wait for the encoder there shows as a long gap.
    QElapsedTimer sinceBeat;
    qint64 longestGap = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceBeat.restart()); });
    sinceBeat.start();
    beat.start();
    QElapsedTimer took;
    took.start();
    captureDisplay();
    beat.stop();

    EXPECT_GE(took.elapsed(), encoderMs) << "the capture was stored with the slow encoder's bytes";
    EXPECT_LT(longestGap, encoderMs / 4);
    ASSERT_EQ(history.entries().size(), 1);
    ASSERT_EQ(panels.size(), 1);
    if (QGuiApplication::platformName() == u"xcb") {
        const QByteArray pasted = readServingEvents(
            s("xclip"), {s("-o"), s("-selection"), s("clipboard"), s("-t"), s("image/png")});
        EXPECT_EQ(QImage::fromData(pasted, "PNG"), frame);
    } else {
        EXPECT_EQ(
            QImage::fromData(QGuiApplication::clipboard()->mimeData()->data(s("image/png")), "PNG"),
            frame);
    }
    EXPECT_EQ(encodes, 1);
}

TEST_F(CaptureCoordinatorTest,
       APasteWhileTheImageIsEncodingIsAnsweredOnceItIsDoneWithoutStallingTheGuiThread)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "other programs paste through the X server's selection";
    // Large enough that Qt hands the bytes over in increments.
    screen->content.displays.first().frame = QRect(0, 0, 1280, 720);
    const QImage frame = detailedFrame().scaled(1280, 720).convertToFormat(QImage::Format_RGB32);
    screen->displayPicture = frame;
    constexpr int encoderMs = 700;
    std::atomic<bool> encoded = false;
    coordinator->setPNGEncoder([&](const QImage &image) {
        QThread::msleep(encoderMs);
        std::optional<QByteArray> png = PNGBandEncoder::encode(image);
        encoded = true;
        return png;
    });

    // A clipboard manager: it asks for the image as soon as the clipboard changes hands.
    const QStringList paste{s("-o"), s("-selection"), s("clipboard"), s("-t"), s("image/png")};
    QProcess early;
    bool askedWhileEncoding = false;
    bool answeredAfterEncoding = false;
    QObject::connect(&early, &QProcess::finished, [&] { answeredAfterEncoding = encoded; });
    const QMetaObject::Connection changed =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] {
            if (early.state() == QProcess::NotRunning && !askedWhileEncoding) {
                askedWhileEncoding = !encoded;
                early.start(s("xclip"), paste);
            }
        });
    QElapsedTimer sinceBeat;
    qint64 longestGap = 0;
    QTimer beat;
    beat.setInterval(2);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 gap = sinceBeat.restart();
        if (early.state() != QProcess::NotRunning)
            longestGap = std::max(longestGap, gap);
    });
    sinceBeat.start();
    beat.start();
    captureDisplay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return early.state() == QProcess::NotRunning; }, 10000));
    beat.stop();
    QObject::disconnect(changed);

    EXPECT_TRUE(askedWhileEncoding);
    EXPECT_TRUE(answeredAfterEncoding) << "the paste waited for the encoder, off the GUI thread";
    // Waiting for the encoder would stall the GUI thread for most of its 700 ms; the
    // frame-time figure (16 ms) is bench_capture_path's, where a loaded machine's
    // scheduling does not decide a test.
    EXPECT_LT(longestGap, encoderMs / 10);
    EXPECT_EQ(QImage::fromData(early.readAllStandardOutput(), "PNG")
                  .convertToFormat(QImage::Format_RGB32),
              frame);
    EXPECT_EQ(ClipboardPNG::heldRequests(), 0);
    // And once encoded, a paste is answered straight away.
    EXPECT_EQ(QImage::fromData(readServingEvents(s("xclip"), paste), "PNG")
                  .convertToFormat(QImage::Format_RGB32),
              frame);
}
