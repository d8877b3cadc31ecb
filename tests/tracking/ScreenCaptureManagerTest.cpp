#include "foundation/NotificationCenter.h"
#include "platform/ScreenCapture.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "tracking/ScreenCaptureManager.h"
#include "tracking/SyncEngine.h"

#include "support/FakeClock.h"
#include "support/FakeScreenCapture.h"
#include "support/FakeSecretStore.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr std::chrono::seconds interval = 900s;

class ScreenCaptureManagerTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        defaults.set(SettingsKeys::odooUrl, u"http://127.0.0.1:9"_s);
        defaults.set(SettingsKeys::odooDb, u"prod"_s);
        defaults.set(SettingsKeys::connectedUserName, u"Ada"_s);
        settings.setApiKey(u"k3y-5ecr3t-0dd"_s);
    }

    ScreenCaptureManager::Loop loopFor(qint64 sessionId)
    {
        ScreenCaptureManager::Loop loop;
        loop.interval = interval;
        loop.sessionId = sessionId;
        loop.syncEngine = &engine;
        loop.sampleActivityLevel = [this] {
            ++samples;
            return 37;
        };
        loop.currentAppName = [] { return u"Text Editor"_s; };
        loop.isPaused = [this] { return paused; };
        return loop;
    }

    qsizetype queued() { return engine.store().loadScreenshots().size(); }

    // One cycle of the loop. Returns whether it went back to sleep at once, which a
    // cycle that captures never does: its capture runs on another thread first.
    bool cycleSkipped()
    {
        clock.advance(interval);
        return clock.sleeperCount() == 1;
    }

    bool waitForQueued(qsizetype count)
    {
        return QTest::qWaitFor([&] { return queued() == count; }, 10000);
    }

    FakeClock clock;
    SyncEngine engine{settings, center, nullptr, clock};
    ScreenCaptureManager manager{[] { return makeX11ScreenCapture(); }, settings, clock};
    int samples = 0;
    bool paused = false;
};

TEST_F(ScreenCaptureManagerTest, EachCycleQueuesAHalfSizeJpegOfTheDisplayWithItsContext)
{
    struct Case
    {
        const char *name;
        std::optional<int> quality;
        const char *captureTime;
        int jpegQuality;
    };
    const Case cases[] = {
        {"quality not set", std::nullopt, "2026-03-01T09:15:00Z", 50},
        {"quality 80", 80, "2026-03-01T09:30:00Z", 80},
    };
    QTemporaryDir dir;
    manager.startPeriodicCapture(loopFor(42));
    qsizetype count = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.quality)
            defaults.set(SettingsKeys::screenshotQuality, *c.quality);
        else
            defaults.remove(SettingsKeys::screenshotQuality);

        clock.advance(interval);
        ASSERT_TRUE(waitForQueued(++count));

        // The newest entry as Python reads it; its image decoded strictly.
        const QString jpeg = dir.filePath(u"shot.jpg"_s);
        const ToolRun entry = runTool(
            u"python3"_s,
            {u"-c"_s,
             u"import base64, json, sys\n"
             "e = json.load(open(sys.argv[1]))[-1]\n"
             "open(sys.argv[2], 'wb').write(base64.b64decode(e['image'], validate=True))\n"
             "print(e['session_id'], e['source'], repr(e['url']), e['app_name'], e['activity_level'], "
             "e['capture_time'], sep='|')\n"_s,
             engine.store().screenshotsFile(), jpeg});
        ASSERT_EQ(entry.exitCode, 0) << entry.errors.toStdString();
        EXPECT_EQ(QString::fromUtf8(entry.output).trimmed(),
                  u"42|desktop_capture|''|Text Editor|37|"_s + QString::fromUtf8(c.captureTime));

        const ToolRun identify = runTool(u"identify"_s, {u"-format"_s, u"%m %w %h %Q"_s, jpeg});
        ASSERT_EQ(identify.exitCode, 0) << identify.errors.toStdString();
        EXPECT_EQ(QString::fromUtf8(identify.output), u"JPEG 720 450 %1"_s.arg(c.jpegQuality));
    }
    EXPECT_EQ(samples, 2);
}

TEST_F(ScreenCaptureManagerTest, ACycleIsSkippedWhileOffPausedOrSignedOutAndTheNextOneCaptures)
{
    struct Case
    {
        const char *name;
        std::function<void()> hold;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"screenshots switched off", [&] { defaults.set(SettingsKeys::screenshotsEnabled, false); },
         [&] { defaults.set(SettingsKeys::screenshotsEnabled, true); }},
        {"session paused", [&] { paused = true; }, [&] { paused = false; }},
        {"signed out", [&] { settings.logout(); },
         [&] {
             defaults.set(SettingsKeys::odooDb, u"prod"_s);
             defaults.set(SettingsKeys::connectedUserName, u"Ada"_s);
             settings.setApiKey(u"k3y-5ecr3t-0dd"_s);
         }},
    };
    manager.startPeriodicCapture(loopFor(42));
    qsizetype count = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int samplesBefore = samples;
        c.hold();
        EXPECT_TRUE(cycleSkipped());
        EXPECT_TRUE(cycleSkipped());
        EXPECT_EQ(samples, samplesBefore) << "no activity sample is taken";
        EXPECT_EQ(queued(), count);

        c.release();
        clock.advance(interval);
        ASSERT_TRUE(waitForQueued(++count));
        EXPECT_EQ(samples, samplesBefore + 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 1; }, 5000));
    }
    EXPECT_TRUE(manager.isCapturing());
}

TEST_F(ScreenCaptureManagerTest, ASecondStartLeavesOneLoopWithTheNewValuesAndStopEndsIt)
{
    manager.startPeriodicCapture(loopFor(1));
    manager.startPeriodicCapture(loopFor(2));
    // The replaced loop wakes from its sleep through the event loop and ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 1; }, 1000));
    QTest::qWait(20);
    EXPECT_EQ(clock.sleeperCount(), 1);

    clock.advance(interval);
    ASSERT_TRUE(waitForQueued(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 1; }, 5000));
    QTest::qWait(100);
    const QList<ScreenshotUploadRequest> entries = engine.store().loadScreenshots();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().sessionId, 2);

    manager.stopPeriodicCapture();
    EXPECT_FALSE(manager.isCapturing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 0; }, 1000));
    clock.advance(interval);
    QTest::qWait(100);
    EXPECT_EQ(queued(), 1);
}

TEST_F(ScreenCaptureManagerTest, ACycleThatCannotCaptureQueuesNothingAndSaysWhy)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeScreenCapture &)> arrange;
        QString logLine;
    };
    const Case cases[] = {
        {"no display", [](FakeScreenCapture &) {}, u"No displays found"_s},
        {"capture refused",
         [](FakeScreenCapture &screen) {
             screen.content.displays = {{1, u"Virtual-1"_s, QRect(0, 0, 1440, 900), true}};
             screen.failure = ScreenCaptureError(ScreenCaptureError::Kind::AccessDenied,
                                                 u"Screen access was refused."_s);
         },
         u"Screenshot capture failed: Screen access was refused."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<FakeScreenCapture>();
        c.arrange(*screen);
        ScreenCaptureManager fake{[screen] { return screen; }, settings, clock};
        LogCapture log;
        fake.startPeriodicCapture(loopFor(42));
        clock.advance(interval);
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(c.logLine); }, 5000))
            << log.lines().join(u'\n').toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 1; }, 5000));
        EXPECT_EQ(queued(), 0);
        EXPECT_EQ(samples, 0);
        fake.stopPeriodicCapture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 0; }, 1000));
    }
}

} // namespace
