#pragma once

// The application as AppDelegate composes it, inside the test process: terms accepted,
// signed in to a fake server or not, on the session's display, tray, bus and keyring
// stand-in. Tests drive it with keys and clicks, not through hooks of their own.

#include "annotation/AnnotationDocument.h"
#include "app/AccountWiring.h"
#include "app/AppDelegate.h"
#include "app/URLRouter.h"
#include "app/CaptureServices.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowController.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "support/FakeClock.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QImage>
#include <QUrl>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class RunningAppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults.set(SettingsKeys::termsAcceptedVersion, qlonglong(1));
        // The one-time extension offer would put up a modal box once the clock has
        // passed 10 seconds; only the tests of the offer want it.
        defaults.set(SettingsKeys::extensionInstallPromptShown, true);
    }

    void TearDown() override
    {
        delegate.reset();
        QTest::qWait(20);
    }

    // A server address and an API key stored as a finished sign-in leaves them.
    void signIn()
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        keychain.set(QStringLiteral("running-app-key"), KeychainStore::apiKeyAccount);
    }

    // Launches the GUI role and lets the start-up tasks run.
    void launch(QStringList arguments = {QStringLiteral("OrveloCapture")})
    {
        AppDelegate::Environment environment{arguments, &defaults, &keychain, &center, distributed, nullptr, false};
        environment.clock = &clock;
#ifdef ORVELO_SHEET_VIEWER_EXECUTABLE
        environment.sheetViewerProgram = QStringLiteral(ORVELO_SHEET_VIEWER_EXECUTABLE);
#endif
        if (configure)
            configure(environment);
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        delegate->applicationDidFinishLaunching();
        QTest::qWait(50);
    }

    // Writes a small capture document and opens it as a double-click in the file
    // manager would; returns its picture.
    QImage openSketchDocument()
    {
        QImage picture(64, 48, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        const QString path = home.path() + QStringLiteral("/Sketch.orvcap");
        AnnotationDocument(picture).saveAsOrvCap(path);
        delegate->accountServices()->router().routeIncomingURL(QUrl::fromLocalFile(path));
        QTest::qWait(50);
        return picture;
    }

    QWidget *mainWindow() const { return delegate->mainWindowController().window(); }
    bool mainWindowShown() const { return mainWindow() && mainWindow()->isVisible(); }

    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist")};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    // The clock the application's loops sleep on: time moves when a test says.
    FakeClock clock;
    // Null: the application runs without the other process's notifications.
    DistributedNotificationCenter *distributed = nullptr;
    FakeServer server;
    // Fills in the parts of the environment a test stands in for (alerts, recorder, ...).
    std::function<void(AppDelegate::Environment &)> configure;
    std::unique_ptr<AppDelegate> delegate;
};
