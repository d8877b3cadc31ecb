// The real executable and the tracking data an earlier run of it left queued: killed
// with screenshots waiting, the next start sends each of them once, without the user
// touching the timer, as soon as its connection is current (at once, or when the
// keyring is unlocked later); killed midway through a pass, the next start sends only
// what the server had not accepted.

#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/PrivateKeyring.h"
#include "support/QStringPrinting.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tracking/SyncEngine.h"

#include <csignal>
#include <gtest/gtest.h>
#include <ostream>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString launchScreenshotPath = s("/api/v1/orvelo_capture/screenshot");
const QString launchActivityPath = s("/api/v1/orvelo_capture/activity/bulk");
const QString apiKey = s("tracking-launch-key");
const QByteArray launchRunningSession =
    R"({"session": {"session_id": 41, "state": "running", "project_id": 7, "project_name": "Harbour Bridge",
        "start_time": "2026-03-01 08:00:00", "total_paused_seconds": 0}})";

class TrackingQueueLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && temporary.isValid());
        defaults.set(SettingsKeys::termsAcceptedVersion, qlonglong(1));
        defaults.set(SettingsKeys::extensionInstallPromptShown, true);
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::odooDb, s("prod"));
        defaults.set(SettingsKeys::connectedUserName, s("Ada"));

        server.on("GET", s("/api/v1/orvelo_capture/session/active"),
                  FakeServer::Response::json(launchRunningSession));
        server.on("POST", launchScreenshotPath, [this](const FakeServer::Request &) {
            FakeServer::Response answer =
                up ? FakeServer::Response::json(R"({"screenshot_id": 5})")
                   : FakeServer::Response::json(R"({"error": "Maintenance"})", 503);
            if (up && ++acceptedScreenshots == cutAfter + 1)
                answer.after = never;
            return answer;
        });
        server.on("POST", launchActivityPath, [this](const FakeServer::Request &) {
            return up ? FakeServer::Response::json(R"({"created": 6, "ids": [1, 2, 3, 4, 5, 6]})")
                      : FakeServer::Response::json(R"({"error": "Maintenance"})", 503);
        });
    }

    void TearDown() override
    {
        kill();
        if (storedInSeatKeyring)
            runTool(s("secret-tool"), {s("clear"), s("service"), s("com.orvelo.Capture"),
                                       s("account"), s("odoo_api_key")});
    }

    QString dataHome() const { return home.filePath(s(".local/share")); }

    // What an earlier run queued under this connection: five screenshots and six spans.
    void queueAsAnEarlierRun()
    {
        FakeSecretStore secrets;
        KeychainStore keychain(secrets);
        NotificationCenter center;
        SettingsStore settings(defaults, keychain, center);
        settings.setApiKey(apiKey);
        FakeClock clock;
        SyncEngine earlier(settings, center, nullptr, clock,
                           dataHome() + s("/com.orvelo.capture/pending"));
        for (int i = 0; i < 6; ++i)
            earlier.queueActivity({41, s("2026-03-01T08:00:00Z"), s("2026-03-01T08:05:00Z"),
                                   s("app"), QString(), QStringLiteral("Editor %1").arg(i),
                                   QStringLiteral("Editor %1").arg(i)});
        for (int i = 0; i < 5; ++i)
            earlier.queueScreenshot({41, s("/9j/4AAQSkZJRg=="), s("desktop_capture"), QString(),
                                     QStringLiteral("s%1").arg(i), 20, s("2026-03-01T08:05:00Z")});
    }

    void storeKeyInSeatKeyring()
    {
        storedInSeatKeyring = true;
        ASSERT_EQ(runTool(s("secret-tool"),
                          {s("store"), s("--label=Orvelo test"), s("service"),
                           s("com.orvelo.Capture"), s("account"), s("odoo_api_key")},
                          apiKey.toUtf8())
                      .exitCode,
                  0);
    }

    void start(const QString &busAddress = QString())
    {
        output.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(s("HOME"), home.path());
        env.insert(s("XDG_CONFIG_HOME"), home.filePath(s(".config")));
        env.insert(s("XDG_DATA_HOME"), dataHome());
        env.insert(s("XDG_CACHE_HOME"), home.filePath(s(".cache")));
        env.insert(s("TMPDIR"), temporary.path());
        env.insert(s("QT_LOGGING_RULES"), s("com.orvelo.*=true"));
        if (!busAddress.isEmpty())
            env.insert(s("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(s(ORVELO_APP_EXECUTABLE));
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(waitFor([this] { return output.contains("Launched"); }, 30000))
            << output.toStdString();
    }

    void kill()
    {
        if (app.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(app.processId()), SIGKILL);
        app.waitForFinished(10000);
        output += app.readAll();
    }

    // Runs the fake server and reads the application's log while it waits.
    bool waitFor(const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > timeoutMs)
                return false;
            QTest::qWait(50);
            output += app.readAll();
        }
        return true;
    }

    // The app names of the screenshots the server received, in order.
    QStringList uploaded() const
    {
        QStringList names;
        for (const FakeServer::Request &request : server.requests()) {
            if (request.path == launchScreenshotPath)
                names.append(
                    QJsonDocument::fromJson(request.body).object().value(u"app_name").toString());
        }
        return names;
    }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const FakeServer::Request &request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    QStringList queuedScreenshots()
    {
        PendingDataStore store(dataHome() + s("/com.orvelo.capture/pending"));
        QStringList names;
        for (const ScreenshotUploadRequest &entry : store.loadScreenshots())
            names.append(entry.appName);
        return names;
    }

    const QStringList allFive{s("s0"), s("s1"), s("s2"), s("s3"), s("s4")};
    QTemporaryDir home;
    QTemporaryDir temporary;
    UserDefaults defaults{home.filePath(s(".config/com.orvelo.capture/defaults.plist"))};
    FakeServer server;
    bool up = true;
    // The screenshot after this many accepted ones gets no answer.
    int cutAfter = 1000;
    int acceptedScreenshots = 0;
    std::shared_ptr<FakeServer::Latch> never = std::make_shared<FakeServer::Latch>();
    bool storedInSeatKeyring = false;
    QProcess app;
    QByteArray output;
};

// Within the default upload interval of the running application.
constexpr int oneActivityInterval = 60000;

} // namespace

TEST_F(TrackingQueueLaunchTest, ScreenshotsQueuedBeforeAKillArriveOnceAtTheNextStart)
{
    storeKeyInSeatKeyring();
    queueAsAnEarlierRun();
    // The run that is killed finds the server down.
    up = false;
    start();
    ASSERT_TRUE(waitFor([this] { return requestsTo(launchScreenshotPath) >= 5; }, oneActivityInterval))
        << output.toStdString();
    kill();
    ASSERT_EQ(queuedScreenshots(), allFive);

    server.clearRequests();
    up = true;
    start();
    EXPECT_TRUE(waitFor([this] { return uploaded().size() >= 5 && requestsTo(launchActivityPath) >= 1; },
                        oneActivityInterval))
        << output.toStdString();
    // A little longer: nothing goes twice.
    waitFor([] { return false; }, 2000);
    EXPECT_EQ(uploaded(), allFive);
    EXPECT_EQ(requestsTo(launchActivityPath), 1);
    EXPECT_TRUE(queuedScreenshots().isEmpty());
}

TEST_F(TrackingQueueLaunchTest, AKeyringUnlockedAfterTheLaunchSendsTheQueueThen)
{
    PrivateKeyring keyring;
    const QString problem = keyring.start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QString locked =
        keyring.storeAndLock(s("com.orvelo.Capture"), s("odoo_api_key"), apiKey.toUtf8());
    ASSERT_TRUE(locked.isEmpty()) << locked.toStdString();
    queueAsAnEarlierRun();

    start(keyring.address());
    // Nothing can be sent while the key is locked away.
    waitFor([] { return false; }, 10000);
    EXPECT_TRUE(uploaded().isEmpty()) << output.toStdString();
    const QString unlocked = keyring.unlock();
    ASSERT_TRUE(unlocked.isEmpty()) << unlocked.toStdString();
    EXPECT_TRUE(waitFor([this] { return uploaded().size() >= 5 && requestsTo(launchActivityPath) >= 1; },
                        oneActivityInterval))
        << output.toStdString();
    waitFor([] { return false; }, 2000);
    EXPECT_EQ(uploaded(), allFive);
    EXPECT_EQ(requestsTo(launchActivityPath), 1);
}

TEST_F(TrackingQueueLaunchTest, APassKilledAfterTwoAcceptedSendsOnlyTheOtherThreeNextTime)
{
    storeKeyInSeatKeyring();
    queueAsAnEarlierRun();
    cutAfter = 2;
    start();
    ASSERT_TRUE(waitFor([this] { return uploaded().size() == 3; }, oneActivityInterval))
        << output.toStdString();
    // The server took the third but its answer never came: it is sent again, with the
    // two after it.
    waitFor([] { return false; }, 300);
    kill();
    EXPECT_EQ(queuedScreenshots(), QStringList({s("s2"), s("s3"), s("s4")}));

    server.clearRequests();
    cutAfter = 1000;
    start();
    EXPECT_TRUE(waitFor([this] { return uploaded().size() >= 3; }, oneActivityInterval))
        << output.toStdString();
    waitFor([] { return false; }, 2000);
    EXPECT_EQ(uploaded(), QStringList({s("s2"), s("s3"), s("s4")}));
    EXPECT_TRUE(queuedScreenshots().isEmpty());
}
