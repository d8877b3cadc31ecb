#include "settings/KeychainStore.h"
#include "shell/ExtensionInstallPrompt.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/FakeSecretStore.h"
#include "support/TempHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(ExtensionInstallPrompt, OffersOnceAfterTenSecondsUnlessConnected)
{
    struct Case
    {
        const char *name;
        bool alreadyShown;
        bool connected;
        int answer; // button index the user presses
        std::optional<QString> browser;
        QStringList expectedAlerts;
        QList<QUrl> expectedOpened;
        bool flagAfter;
    };
    const QString offer = QStringLiteral("Install the Orvelo browser extension");
    const QString noBrowser = QStringLiteral("No compatible browser found");
    const Case cases[] = {
        {"shown before", true, false, 0, QStringLiteral("chromium"), {}, {}, true},
        {"heartbeat within the wait", false, true, 0, QStringLiteral("chromium"), {}, {}, true},
        {"not now", false, false, 1, QStringLiteral("chromium"), {offer}, {}, true},
        {"install in a browser", false, false, 0, QStringLiteral("chromium"), {offer},
         {ExtensionInstallPrompt::storePage()}, true},
        {"install without a browser", false, false, 0, std::nullopt, {offer, noBrowser}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        UserDefaults defaults(home.configHome() + QStringLiteral("/d.plist"));
        FakeSecretStore secrets;
        KeychainStore keychain(secrets);
        NotificationCenter center;
        SettingsStore settings(defaults, keychain, center);
        settings.setExtensionInstallPromptShown(c.alreadyShown);
        FakeClock clock;
        QStringList alerts;
        QList<QUrl> opened;
        bool flagWhenAlerted = false;
        ExtensionInstallPrompt prompt({&settings, &clock, [&] { return c.connected; },
                                       [&] { return c.browser; },
                                       [&](const QUrl &url, const QString &) { opened.append(url); },
                                       [&](const QString &message, const QString &, const QStringList &) {
                                           alerts.append(message);
                                           flagWhenAlerted = settings.extensionInstallPromptShown();
                                           return c.answer;
                                       }});
        bool done = false;
        QCoro::connect(prompt.run(), qApp, [&] { done = true; });
        QCoreApplication::processEvents();
        if (!c.alreadyShown) {
            clock.advance(9s);
            EXPECT_TRUE(alerts.isEmpty());
            clock.advance(1s);
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(done);
        EXPECT_EQ(alerts, c.expectedAlerts);
        EXPECT_EQ(opened, c.expectedOpened);
        EXPECT_EQ(settings.extensionInstallPromptShown(), c.flagAfter);
        if (!alerts.isEmpty()) {
            EXPECT_TRUE(flagWhenAlerted); // stored before the alert shows
        }
    }
    EXPECT_EQ(ExtensionInstallPrompt::storePage(),
              QUrl(QStringLiteral("https://www.orvelo.com/extension/detail/kplbmadgfljmppdpfafmfmdkijpinjhh")));
}
