#include "settings/KeychainStore.h"
#include "api/OdooAPIClient.h"
#include "shell/DocsLinks.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QTest>

#include <gtest/gtest.h>

TEST(DocsLinks, TrustsOnlyHttpsEntryLinksOnTheDocumentationSite)
{
    struct Case
    {
        const char *name;
        const char *url;
        bool trusted;
    };
    const Case cases[] = {
        {"docs host", "https://docs.orvelo.com/enter?token=abc", true},
        {"other host in the domain", "https://eu.orvelo.com/enter", true},
        {"upper-case host", "https://DOCS.Orvelo.com/enter", true},
        {"domain without the dot", "https://evilorvelo.com/enter", false},
        {"domain as a prefix", "https://docs.orvelo.com.attacker.example/enter", false},
        {"plain http", "http://docs.orvelo.com/enter", false},
        {"other path", "https://docs.orvelo.com/enter/more", false},
        {"no path", "https://docs.orvelo.com", false},
        {"user name", "https://someone@docs.orvelo.com/enter", false},
        {"password", "https://:secret@docs.orvelo.com/enter", false},
        {"no host", "https:///enter", false},
        {"not a URL", "::::", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocsLinks::isTrustedEntryURL(QUrl(QString::fromLatin1(c.url))), c.trusted);
    }
}

TEST(DocsLinks, OpensTheEntryLinkOrFallsBackToThePlainPage)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist"));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    NotificationCenter center;
    SettingsStore settings(defaults, keychain, center);
    FakeServer server;
    QList<QUrl> opened;
    DocsLinks links({[&] { return settings.isConfigured(); },
                     [&] { return std::make_unique<OdooAPIClient>(settings, center); },
                     [&](const QUrl &url) { opened.append(url); }});
    const QString linkPath = QStringLiteral("/api/v1/orvelo_capture/docs/link");
    const QUrl plain = DocsLinks::plainPageURL(DocsLinks::desktopDocsPath);
    EXPECT_EQ(plain, QUrl(QStringLiteral("https://docs.orvelo.com/docs/desktop")));

    // Signed out: the plain page at once, and no request.
    links.open(DocsLinks::desktopDocsPath);
    EXPECT_EQ(opened, QList<QUrl>{plain});
    EXPECT_TRUE(server.requests().isEmpty());

    defaults.set(SettingsKeys::odooUrl, server.url().toString());
    settings.setApiKey(QStringLiteral("docs-test-key"));

    struct Case
    {
        const char *name;
        int status;
        QByteArray answer;
        QUrl expected;
        const char *logged; // nullptr: nothing particular
    };
    const QUrl entry(QStringLiteral("https://docs.orvelo.com/enter?t=1"));
    const Case cases[] = {
        {"trusted entry link", 200, R"({"url": "https://docs.orvelo.com/enter?t=1"})", entry, nullptr},
        {"foreign host", 200, R"({"url": "https://docs.orvelo.com.evil.example/enter"})", plain,
         "Ignoring a docs link that does not point at the docs site"},
        {"server error", 500, R"({"error": "down"})", plain, "No docs link ("},
        {"not a URL", 200, R"({"url": "http://[broken"})", plain, "No docs link ("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        opened.clear();
        server.clearRoutes();
        server.on("POST", linkPath, FakeServer::Response::json(c.answer, c.status));
        links.open(DocsLinks::desktopDocsPath);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 10000));
        EXPECT_EQ(opened.constFirst(), c.expected);
        if (c.logged) {
            EXPECT_TRUE(logs.contains(QString::fromLatin1(c.logged)));
        }
        EXPECT_EQ(server.requests().constLast().body, QByteArray(R"({"path":"/docs/desktop"})"));
    }
}
