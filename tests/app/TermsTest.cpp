#include "settings/KeychainStore.h"
#include "api/OdooAPIClient.h"
#include "app/AppDelegate.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "shell/TermsManager.h"
#include "shell/TermsWindowController.h"
#include "foundation/NotificationCenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QDBusConnection>
#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString acceptPath = QStringLiteral("/api/v1/orvelo_capture/terms/accept");

class TermsFixture : public ::testing::Test, protected SettingsHome
{
protected:
    void signIn()
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        settings.setApiKey(QStringLiteral("terms-test-key"));
    }
    TermsManager &manager()
    {
        if (!m_manager)
            m_manager = std::make_unique<TermsManager>(defaults, settings, center, [this] {
                return std::make_unique<OdooAPIClient>(settings, center);
            });
        return *m_manager;
    }
    qint64 syncedVersion() const { return defaults.integer(SettingsKeys::termsSyncedVersion); }
    int postCount() const
    {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path == acceptPath ? 1 : 0;
        return count;
    }
    // Waits for the report under way, if any.
    bool waitForReport()
    {
        QSignalSpy finished(&manager(), &TermsManager::reportFinished);
        return manager().isSyncing() ? finished.wait(10000) : true;
    }

    FakeServer server;

private:
    std::unique_ptr<TermsManager> m_manager;
};

} // namespace

TEST_F(TermsFixture, ReportsOnlyWhenAcceptedAndSignedIn)
{
    server.on("POST", acceptPath, FakeServer::Response::json(R"({"ok": true, "consent_id": 9})"));

    manager().syncIfNeeded(); // not accepted
    signIn();
    manager().syncIfNeeded(); // still not accepted
    EXPECT_FALSE(manager().isSyncing());

    manager().recordAcceptance();
    settings.setApiKey(QString()); // signed out: waits for the next connection change
    manager().syncIfNeeded();
    EXPECT_FALSE(manager().isSyncing());

    settings.setApiKey(QStringLiteral("terms-test-key")); // the connection change triggers it
    QSignalSpy finished(&manager(), &TermsManager::reportFinished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(syncedVersion(), 1);
    ASSERT_EQ(postCount(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server.requests().constLast().body).object();
    EXPECT_EQ(body, QJsonObject({{QStringLiteral("version"), 1},
                                 {QStringLiteral("purpose"), QStringLiteral("capture_terms")},
                                 {QStringLiteral("consent_method"), QStringLiteral("capture_macos")}}));

    // Once the server holds it, nothing more is sent.
    manager().syncIfNeeded();
    EXPECT_FALSE(manager().isSyncing());
    EXPECT_EQ(postCount(), 1);
}

TEST_F(TermsFixture, OnlyAConfirmedConsentCountsAsRecorded)
{
    struct Case
    {
        const char *name;
        int status;
        QByteArray answer;
        bool recorded;
    };
    const Case cases[] = {
        {"ok", 200, R"({"ok": true})", true},
        {"already held", 200, R"({"ok": false, "already": true})", true},
        {"refused with a text", 200, R"({"ok": false, "error": "no consent purpose"})", false},
        {"empty answer", 200, R"({})", false},
        {"server failure", 500, R"({"error": "boom"})", false},
        {"not JSON", 200, "<html>", false},
    };
    signIn();
    manager().recordAcceptance();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(SettingsKeys::termsSyncedVersion);
        server.on("POST", acceptPath, FakeServer::Response::json(c.answer, c.status));
        manager().syncIfNeeded();
        ASSERT_TRUE(waitForReport());
        EXPECT_EQ(syncedVersion(), c.recorded ? 1 : 0);
        server.clearRoutes();
    }
}

TEST_F(TermsFixture, TriggersWhileAReportIsInFlightAreDropped)
{
    signIn();
    manager().recordAcceptance();
    server.on("POST", acceptPath, FakeServer::Response::json(R"({"ok": true})"));
    manager().syncIfNeeded();
    for (int i = 0; i < 3; ++i) {
        center.post(SettingsStore::connectionChangedNotification);
        manager().syncIfNeeded();
    }
    ASSERT_TRUE(waitForReport());
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager().isSyncing());
    EXPECT_EQ(postCount(), 1);
}

namespace {

class DelegateFixture : public TermsFixture
{
protected:
    std::unique_ptr<AppDelegate> makeDelegate(QStringList arguments = {QStringLiteral("OrveloCapture")})
    {
        return std::make_unique<AppDelegate>(AppDelegate::Environment{
            arguments, &defaults, &keychain, &center, nullptr, nullptr, false});
    }
};

QPushButton *buttonNamed(QWidget *window, const QString &text)
{
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

TEST_F(DelegateFixture, LaunchRunsItsStepsInOrderAndSetsUpOnce)
{
    defaults.set(SettingsKeys::termsAcceptedVersion, qlonglong(1));
    defaults.set(SettingsKeys::retiredAnthropicApiKey, QStringLiteral("sk-old"));
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    delegate->setupGUI();
    delegate->finishSetupGUI();

    EXPECT_EQ(delegate->journal(),
              (QStringList{QStringLiteral("launched"), QStringLiteral("crash reporting"),
                           QStringLiteral("settings store"), QStringLiteral("retired key removed"),
                           QStringLiteral("URL handler installed"), QStringLiteral("GUI set up"), QStringLiteral("appearance"),
                           QStringLiteral("native messaging manifests"), QStringLiteral("foreground app tracker"), QStringLiteral("activity monitor"),
                           QStringLiteral("drawings"), QStringLiteral("daily reports"),
                           QStringLiteral("updater"), QStringLiteral("capture services"), QStringLiteral("tours"),
                           QStringLiteral("account services"), QStringLiteral("bridges")}));
    // The session's services and the update checks follow in the first task after set-up.
    QTest::qWait(20);
    EXPECT_EQ(delegate->journal().mid(17),
              (QStringList{QStringLiteral("session observation"), QStringLiteral("timer reconcile loop"),
                           QStringLiteral("tour recording"), QStringLiteral("update checks")}));
    EXPECT_FALSE(defaults.contains(SettingsKeys::retiredAnthropicApiKey));
    EXPECT_TRUE(delegate->guiDidSetUp());
    EXPECT_EQ(TermsWindowController::currentWindow(), nullptr);
}

TEST_F(DelegateFixture, HostRoleServesTheBrowserWithoutAGuiAndEndsWithItsInput)
{
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    const QString busName = QStringLiteral("host-role-test");
    auto distributed = std::make_unique<DistributedNotificationCenter>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, busName));
    AppDelegate::Environment environment{{QStringLiteral("OrveloCapture"), QStringLiteral("chrome-extension://abc/")},
                                         &defaults, &keychain, &center, distributed.get(), nullptr, false};
    environment.nativeMessagingInput = input[0];
    environment.nativeMessagingOutput = output[1];
    auto delegate = std::make_unique<AppDelegate>(std::move(environment));
    QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->journal().constLast(), QStringLiteral("host role"));
    EXPECT_FALSE(delegate->journal().contains(QStringLiteral("fonts registered")))
        << "the host draws nothing";
    EXPECT_FALSE(delegate->guiDidSetUp());
    EXPECT_FALSE(delegate->termsGateShown());
    EXPECT_FALSE(terminate.wait(300)) << "the host serves while its input is open";
    ::close(input[1]);
    EXPECT_TRUE(terminate.wait(5000));
    delegate.reset();
    distributed.reset();
    QDBusConnection::disconnectFromBus(busName);
    for (int fd : {input[0], output[0], output[1]})
        ::close(fd);
}

TEST_F(DelegateFixture, TermsGateShowsOneWindowAndAcceptContinues)
{
    for (qlonglong stored : {qlonglong(0), qlonglong(-3)}) {
        defaults.set(SettingsKeys::termsAcceptedVersion, stored);
        auto delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        QWidget *window = TermsWindowController::currentWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(delegate->guiDidSetUp());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvelo Desktop — Terms & Conditions"));

        // A reopen while it is up presents nothing new; closing from the title bar is refused.
        delegate->handleReopen();
        EXPECT_EQ(TermsWindowController::currentWindow(), window);
        window->close();
        EXPECT_TRUE(window->isVisible());

        QPushButton *accept = buttonNamed(window, QStringLiteral("Accept"));
        ASSERT_NE(accept, nullptr);
        accept->click();
        EXPECT_EQ(defaults.integer(SettingsKeys::termsAcceptedVersion), 1);
        EXPECT_TRUE(delegate->guiDidSetUp());
        EXPECT_EQ(TermsWindowController::currentWindow(), nullptr);
        defaults.remove(SettingsKeys::termsAcceptedVersion);
    }
}

TEST_F(DelegateFixture, DeclineAndEscapeQuitWithoutStoringAnything)
{
    for (bool useEscape : {false, true}) {
        SCOPED_TRACE(useEscape ? "Escape" : "Decline");
        auto delegate = makeDelegate();
        QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
        delegate->applicationDidFinishLaunching();
        QWidget *window = TermsWindowController::currentWindow();
        ASSERT_NE(window, nullptr);
        if (useEscape) {
            window->activateWindow();
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            buttonNamed(window, QStringLiteral("Decline"))->click();
        }
        EXPECT_EQ(terminate.count(), 1);
        EXPECT_FALSE(defaults.contains(SettingsKeys::termsAcceptedVersion));
        EXPECT_FALSE(delegate->guiDidSetUp());
        delete window; // the process would end here; the next row starts afresh
    }
}

TEST_F(DelegateFixture, TheTermsWindowAsTheWindowManagerAndTheKeyboardUseIt)
{
    // Dark windows from the first one on.
    defaults.set(SettingsKeys::appearance, QStringLiteral("Dark"));
    auto delegate = makeDelegate();
    QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
    delegate->applicationDidFinishLaunching();
    QWidget *window = TermsWindowController::currentWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 128);
    const QString id = QString::number(window->winId());

    // Minimised, it comes straight back: nothing else would lead to it.
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id}).exitCode, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isMinimized() && window->isVisible(); }, 3000));

    // Tab, Tab, Return still accepts: Accept is the default button.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (int tab = 0; tab < 2; ++tab) {
        QWidget *focus = window->focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
    }
    QWidget *focus = window->focusWidget();
    QTest::keyClick(focus ? focus : window, Qt::Key_Return);
    EXPECT_EQ(defaults.integer(SettingsKeys::termsAcceptedVersion), 1);
    EXPECT_TRUE(delegate->guiDidSetUp());
    EXPECT_EQ(terminate.count(), 0);
}

TEST_F(DelegateFixture, TheTitleBarsCloseButtonDeclines)
{
    auto delegate = makeDelegate();
    QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
    delegate->applicationDidFinishLaunching();
    QWidget *window = TermsWindowController::currentWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_EQ(runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"),
                                                 QString::number(window->winId())})
                  .exitCode,
              0);
    EXPECT_TRUE(terminate.wait(3000));
    EXPECT_FALSE(defaults.contains(SettingsKeys::termsAcceptedVersion));
    delete TermsWindowController::currentWindow();
}

TEST_F(DelegateFixture, QuitWaitsForPendingSavesWithinTheLimit)
{
    defaults.set(SettingsKeys::termsAcceptedVersion, qlonglong(1));
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    delegate->setSaveWaitLimit(std::chrono::milliseconds(300));

    bool saved = false;
    delegate->addPendingWorkBeforeQuit([&saved]() -> QCoro::Task<> {
        QTimer timer;
        timer.start(std::chrono::milliseconds(50));
        co_await timer;
        saved = true;
    });
    delegate->addPendingWorkBeforeQuit([]() -> QCoro::Task<> {
        QTimer never; // a save that hangs must not keep the application alive
        never.start(std::chrono::hours(1));
        co_await never;
    });
    QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
    QElapsedTimer elapsed;
    elapsed.start();
    delegate->requestTermination();
    ASSERT_TRUE(terminate.wait(5000));
    EXPECT_TRUE(saved);
    EXPECT_GE(elapsed.elapsed(), 250);
    EXPECT_LT(elapsed.elapsed(), 3000);
}
