#include "app/URLRouter.h"

#include "account/AuthGate.h"
#include "settings/KeychainStore.h"
#include "account/OrveloAuthService.h"
#include "annotation/AnnotationDocument.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeSecretStore.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTest>

namespace {

// Alerts answered by the test, recorded as "kind: title | text".
class ScriptedAlerts final : public URLRouter::Alerts
{
public:
    void inform(const QString &title, const QString &text) override
    {
        shown.append(QStringLiteral("inform: ") + title + QStringLiteral(" | ") + text);
    }
    void warn(const QString &title, const QString &text) override
    {
        shown.append(QStringLiteral("warn: ") + title + QStringLiteral(" | ") + text);
    }
    bool confirm(const QString &title, const QString &text, const QString &accept,
                 const QString &cancel) override
    {
        shown.append(QStringLiteral("confirm: ") + title + QStringLiteral(" | ") + text +
                     QStringLiteral(" [") + accept + u'/' + cancel + u']');
        return answer;
    }
    QStringList shown;
    bool answer = false;
};

using Section = std::optional<MainSection>;

class URLRouterTest : public ::testing::Test, protected SettingsHome
{
protected:
    URLRouterTest()
    {
        URLRouter::Dependencies deps;
        deps.gate = &gate;
        deps.auth = &auth;
        deps.defaults = &defaults;
        deps.openMainWindow = [this](Section section) { opened.append(section); };
        deps.alerts = &alerts;
        deps.importTourFile = [this](const QUrl &url) { imported.append(url); };
        deps.presentInlineEditor = [this](const OpenedCapture &capture) {
            editing.append(capture);
        };
        router = std::make_unique<URLRouter>(std::move(deps));
        gate.openPendingURL = [this](const QUrl &url) { router->routeIncomingURL(url); };
    }

    void signInTo(const QString &server)
    {
        defaults.set(SettingsKeys::odooUrl, server);
        settings.setApiKey(QStringLiteral("key"));
    }

    QUrl file(const QString &name, const QByteArray &content = {}) const
    {
        const QString path = home.path() + u'/' + name;
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(content);
        return QUrl::fromLocalFile(path);
    }

    QUrl imageFile(const QString &name) const
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = home.path() + u'/' + name;
        image.save(path, "PNG");
        return QUrl::fromLocalFile(path);
    }

    static QUrl link(const char *text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); }

    SettingsCredentialStore credentials{settings};
    AuthGate gate{credentials, center};
    QNetworkAccessManager network;
    QList<QUrl> browser;
    OrveloAuthService auth{settings, &network, [this](const QUrl &url) {
                               browser.append(url);
                               return true;
                           }};
    ScriptedAlerts alerts;
    QList<Section> opened;
    QList<QUrl> imported;
    QList<OpenedCapture> editing;
    std::unique_ptr<URLRouter> router;
};

} // namespace

TEST_F(URLRouterTest, DeepLinksOpenTheirSection)
{
    const struct
    {
        const char *link;
        Section section;
    } rows[] = {
        {"orvelo-desktop://open#Record", MainSection::record},
        {"orvelo-desktop://open?section=tours", MainSection::sop},
        {"orvelo-desktop://x?section=composer", MainSection::sop},
        {"orvelo-desktop:#sop", MainSection::sop},
        {"orvelo-desktop://go#capture", MainSection::screenshot},
        {"orvelo-desktop://go#SCREENSHOT", MainSection::screenshot},
        {"orvelo-desktop://go#?section=record", std::nullopt},
        {"orvelo-desktop://go?section=record#", std::nullopt},
        {"orvelo-desktop://go", std::nullopt},
        {"orvelo-desktop://go?Section=record", std::nullopt},
        {"orvelo-desktop://go#drawings", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.link);
        opened.clear();
        router->routeIncomingURL(link(row.link));
        EXPECT_EQ(opened, QList<Section>{row.section});
    }
    // Links of other schemes lead nowhere.
    opened.clear();
    router->routeIncomingURL(link("https://example.com/#record"));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(URLRouterTest, SettingsLinkPassesTheGate)
{
    router->routeIncomingURL(link("ORVELO-DESKTOP://SETTINGS"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(gate.message(), QStringLiteral("Log in to use Orvelo Desktop."));
    EXPECT_FALSE(gate.pendingURL()) << "a signed-out settings link is not remembered";

    signInTo(QStringLiteral("https://erp.orvelo.com"));
    router->routeIncomingURL(link("ORVELO-DESKTOP://SETTINGS"));
    EXPECT_EQ(opened, QList<Section>{MainSection::settings});
}

TEST_F(URLRouterTest, FilesWaitForSignInThenOpenByType)
{
    const QUrl capture = imageFile(QStringLiteral("Shot.PNG"));
    router->routeIncomingURL(capture);
    EXPECT_TRUE(editing.isEmpty());
    EXPECT_EQ(gate.message(), QStringLiteral("Log in to view this file."));
    EXPECT_EQ(gate.pendingURL(), capture);

    signInTo(QStringLiteral("https://erp.orvelo.com"));
    ASSERT_EQ(editing.size(), 1) << "opened once after sign-in";
    EXPECT_EQ(editing.first().sourceDescription, QStringLiteral("Shot"));
    EXPECT_EQ(editing.first().image.size(), QSize(4, 3));
    EXPECT_FALSE(editing.first().document);
    EXPECT_EQ(opened, QList<Section>{MainSection::screenshot});

    // A tour goes to the library's import, later in the event loop.
    const QUrl tour = file(QStringLiteral("Onboarding.orvtour"), "x");
    router->routeIncomingURL(tour);
    EXPECT_TRUE(imported.isEmpty());
    QTest::qWait(10);
    EXPECT_EQ(imported, QList<QUrl>{tour});

    // Anything else is ignored once signed in.
    opened.clear();
    router->routeIncomingURL(file(QStringLiteral("notes.txt"), "hello"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(URLRouterTest, CaptureDocumentsOpenWithTheirAnnotationsAndUnreadableFilesSaySo)
{
    signInTo(QStringLiteral("https://erp.orvelo.com"));
    QImage base(5, 5, QImage::Format_ARGB32);
    base.fill(Qt::white);
    AnnotationDocument document(base);
    const QString path = home.path() + QStringLiteral("/Saved.orvcap");
    document.saveAsOrvCap(path);

    router->routeIncomingURL(QUrl::fromLocalFile(path));
    ASSERT_EQ(editing.size(), 1);
    ASSERT_TRUE(editing.first().document);
    EXPECT_EQ(editing.first().document->baseImage().size(), QSize(5, 5));
    EXPECT_EQ(editing.first().fileURL, QUrl::fromLocalFile(path));
    EXPECT_EQ(opened, QList<Section>{MainSection::screenshot});

    editing.clear();
    opened.clear();
    router->routeIncomingURL(file(QStringLiteral("Broken.orvcap"), "not a property list"));
    router->routeIncomingURL(file(QStringLiteral("Broken.jpg"), "not an image"));
    EXPECT_TRUE(editing.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_TRUE(alerts.shown.at(0).startsWith(QStringLiteral("warn: Could not open file | ")));
    EXPECT_GT(alerts.shown.at(0).size(), QStringLiteral("warn: Could not open file | ").size());
    EXPECT_EQ(alerts.shown.at(1), QStringLiteral("warn: Could not open image | "));
}

TEST_F(URLRouterTest, DocumentsAreRoutedBeforeTheLinksThatCameWithThem)
{
    signInTo(QStringLiteral("https://erp.orvelo.com"));
    router->openURLs({link("orvelo-desktop://go#record"), imageFile(QStringLiteral("a.png"))});
    EXPECT_EQ(opened, QList<Section>{MainSection::screenshot})
        << "the link waits for the event loop";
    QTest::qWait(10);
    EXPECT_EQ(opened, (QList<Section>{MainSection::screenshot, MainSection::record}));
}

TEST_F(URLRouterTest, AuthCallbackGoesToTheSignIn)
{
    auth.beginLogin(QStringLiteral("erp.orvelo.com"));
    router->routeIncomingURL(link("orvelo-desktop://AUTH-CALLBACK?state=wrong&code=c"));
    QTest::qWait(10);
    EXPECT_EQ(auth.lastError(), OrveloAuthService::stateMismatchMessage);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(URLRouterTest, ConnectLinks)
{
    using Setup = std::function<void()>;
    const QString current = QStringLiteral("https://erp.orvelo.com");
    const struct
    {
        const char *name;
        Setup setup;
        const char *link;
        bool confirmAnswer;
        QStringList alerts;
        QList<Section> opened;
        std::optional<QString> signingInTo;
        bool stillSignedIn;
        std::optional<QString> gateMessage;
    } rows[] = {
        {"refused while signed in",
         [&] { signInTo(current); },
         "orvelo-desktop://connect?server=https://evil.example.net",
         false,
         {QStringLiteral(
             "inform: Can't connect | This link can't be used to connect Orvelo Desktop. "
             "Enter your Orvelo address instead.")},
         {},
         std::nullopt,
         true,
         std::nullopt},
        {"refused while signed out",
         [] {},
         "orvelo-desktop://connect?server=http://erp.orvelo.com",
         false,
         {},
         {std::nullopt},
         std::nullopt,
         false,
         QStringLiteral("This link can't be used to connect Orvelo Desktop. Enter your Orvelo "
                        "address instead.")},
        {"same server only opens the window",
         [&] { signInTo(current); },
         "orvelo-desktop://connect?server=ERP.orvelo.com/",
         false,
         {},
         {std::nullopt},
         std::nullopt,
         true,
         std::nullopt},
        {"another server while tracking",
         [&] {
             signInTo(current);
             gate.isTracking = [] { return true; };
         },
         "orvelo-desktop://connect?server=https://crm.orvelo.com",
         true,
         {QStringLiteral(
             "inform: Stop tracking first | Orvelo Desktop is tracking time on erp.orvelo.com. "
             "Stop tracking, then connect to crm.orvelo.com again.")},
         {},
         std::nullopt,
         true,
         std::nullopt},
        {"another server, cancelled",
         [&] { signInTo(current); },
         "orvelo-desktop://connect?server=https://crm.orvelo.com",
         false,
         {QStringLiteral(
             "confirm: Switch to crm.orvelo.com? | Orvelo Desktop is signed in to erp.orvelo.com. "
             "Switching signs you out there and logs you in to crm.orvelo.com. [Switch/Cancel]")},
         {},
         std::nullopt,
         true,
         std::nullopt},
        {"another server, switched",
         [&] { signInTo(current); },
         "orvelo-desktop://connect?server=https://crm.orvelo.com",
         true,
         {QStringLiteral(
             "confirm: Switch to crm.orvelo.com? | Orvelo Desktop is signed in to erp.orvelo.com. "
             "Switching signs you out there and logs you in to crm.orvelo.com. [Switch/Cancel]")},
         {std::nullopt},
         QStringLiteral("https://crm.orvelo.com"),
         false,
         std::nullopt},
        {"signed out with another stored server, cancelled",
         [&] { defaults.set(SettingsKeys::odooUrl, current); },
         "orvelo-desktop://connect?server=https://crm.orvelo.com",
         false,
         {QStringLiteral(
             "confirm: Switch to crm.orvelo.com? | Orvelo Desktop was last connected to "
             "erp.orvelo.com. Logging in to crm.orvelo.com replaces that address. "
             "[Switch/Cancel]")},
         {},
         std::nullopt,
         false,
         std::nullopt},
        {"signed out with another stored server, switched",
         [&] { defaults.set(SettingsKeys::odooUrl, current); },
         "orvelo-desktop://connect?server=https://crm.orvelo.com",
         true,
         {QStringLiteral(
             "confirm: Switch to crm.orvelo.com? | Orvelo Desktop was last connected to "
             "erp.orvelo.com. Logging in to crm.orvelo.com replaces that address. "
             "[Switch/Cancel]")},
         {std::nullopt},
         QStringLiteral("https://crm.orvelo.com"),
         false,
         std::nullopt},
        {"signed out, same stored server",
         [&] { defaults.set(SettingsKeys::odooUrl, current); },
         "orvelo-desktop://connect?server=erp.orvelo.com",
         false,
         {},
         {std::nullopt},
         current,
         false,
         std::nullopt},
        {"signed out, nothing stored",
         [] {},
         "orvelo-desktop://connect?server=http://localhost:8069",
         false,
         {},
         {std::nullopt},
         QStringLiteral("http://localhost:8069"),
         false,
         std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        settings.logout();
        defaults.remove(SettingsKeys::odooUrl);
        gate.refresh();
        gate.setMessage(AuthGate::prompt(AuthGate::Reason::general));
        gate.isTracking = [] { return false; };
        auth.cancelLogin();
        alerts.shown.clear();
        alerts.answer = row.confirmAnswer;
        opened.clear();
        browser.clear();
        row.setup();

        router->routeIncomingURL(link(row.link));

        EXPECT_EQ(alerts.shown, row.alerts);
        EXPECT_EQ(opened, row.opened);
        EXPECT_EQ(auth.pendingServerURL(), row.signingInTo);
        EXPECT_EQ(browser.size(), row.signingInTo ? 1 : 0);
        EXPECT_EQ(gate.isLoggedIn(), row.stillSignedIn);
        if (row.gateMessage || row.signingInTo) {
            EXPECT_EQ(gate.message(), row.gateMessage);
        }
        // A refused or declined link never changes the stored address.
        if (!row.signingInTo && row.stillSignedIn) {
            EXPECT_EQ(defaults.string(SettingsKeys::odooUrl), current);
        }
    }
}
