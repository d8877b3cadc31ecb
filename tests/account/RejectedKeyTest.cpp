#include "settings/AccountNotifications.h"
#include "account/AuthGate.h"
#include "settings/KeychainStore.h"
#include "account/LoginView.h"
#include "api/OdooAPIClient.h"
#include "api/OdooError.h"
#include "app/AccountWiring.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowAccountViews.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QNetworkAccessManager>
#include <QTest>

namespace {

// Counts sign-outs of the settings store the gate reads.
class CountingStore final : public AuthCredentialStore
{
public:
    explicit CountingStore(SettingsCredentialStore &inner) : m_inner(inner) {}
    bool isConfigured() const override { return m_inner.isConfigured(); }
    void logout() override
    {
        ++logouts;
        m_inner.logout();
    }
    int logouts = 0;

private:
    SettingsCredentialStore &m_inner;
};

QCoro::Task<> callAndSwallow(QCoro::Task<QUrl> call, int &refusals)
{
    try {
        co_await std::move(call);
    } catch (const OdooError &error) {
        if (error.statusCode() == 401)
            ++refusals;
    }
}

QCoro::Task<> callAndSwallowTour(QCoro::Task<RecordedTourFetchResponse> call, int &refusals)
{
    try {
        co_await std::move(call);
    } catch (const OdooError &error) {
        if (error.statusCode() == 401)
            ++refusals;
    }
}

} // namespace

// Calls bounced to the server's login page sign the user out once, and the sign-in
// screen comes up with the expiry prompt.
TEST(RejectedKey, ALoginBounceOnAnyCallSignsOutOnceAndShowsTheSignInScreen)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist"));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    NotificationCenter center;
    SettingsStore settings(defaults, keychain, center);
    SettingsCredentialStore credentials(settings);
    QNetworkAccessManager network;
    FakeServer server;
    server.on({}, QStringLiteral("/web/login"), FakeServer::Response::json("<html>login</html>"));
    for (const QString &path : {QStringLiteral("/api/v1/orvelo_capture/docs/link"),
                                QStringLiteral("/api/v1/orvelo_capture/recorded_tour/7")})
        server.on({}, path,
                  FakeServer::Response::redirect(QStringLiteral("/web/login?redirect=x")));

    CountingStore store(credentials);
    AuthGate gate(store, center);
    defaults.set(SettingsKeys::odooUrl, server.url().toString());
    settings.setApiKey(QStringLiteral("refused-key"));
    ASSERT_TRUE(gate.isLoggedIn());

    QList<std::optional<MainSection>> opened;
    AccountServices::Dependencies dependencies;
    dependencies.settings = &settings;
    dependencies.notifications = &center;
    dependencies.network = &network;
    dependencies.gate = &gate;
    dependencies.openMainWindow = [&](std::optional<MainSection> section) {
        opened.append(section);
    };
    MainWindowAccountViews views;
    const auto account = wireAccountServices(dependencies, views);
    int signedOut = 0;
    const auto clearAvatar = gate.onLoggedOut;
    gate.onLoggedOut = [&] {
        ++signedOut;
        clearAvatar();
    };

    OdooAPIClient client(settings, center, &network);
    int refusals = 0;
    // Three calls in flight at once, all bounced.
    QCoro::Task<> first = callAndSwallow(client.createDocsLink(QStringLiteral("/docs")), refusals);
    QCoro::Task<> second = callAndSwallowTour(client.getRecordedTour(7), refusals);
    QCoro::Task<> third =
        callAndSwallow(client.createDocsLink(QStringLiteral("/docs/2")), refusals);
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    awaitTask(std::move(third));
    QTest::qWait(50);

    EXPECT_EQ(refusals, 3);
    EXPECT_FALSE(gate.isLoggedIn());
    EXPECT_EQ(store.logouts, 1);
    EXPECT_EQ(signedOut, 1);
    EXPECT_TRUE(secrets.items.isEmpty());
    EXPECT_EQ(defaults.string(SettingsKeys::odooUrl), server.url().toString())
        << "the address is kept";
    EXPECT_EQ(opened, (QList<std::optional<MainSection>>{std::nullopt}));

    // What the main window then shows: the sign-in screen with the expiry prompt.
    std::unique_ptr<QWidget> login(views.makeLoginView(nullptr));
    auto *message = login->findChild<QLabel *>(QStringLiteral("gateMessageText"));
    ASSERT_TRUE(message);
    EXPECT_FALSE(login->findChild<QWidget *>(QStringLiteral("gateMessage"))->isHidden());
    EXPECT_EQ(message->text(), QStringLiteral("Your session has expired. Please log in again."));
}

// A call the extension host proxied was refused: this instance signs out as well.
TEST(RejectedKey, ARefusedProxiedCallSignsOut)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist"));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    NotificationCenter center;
    SettingsStore settings(defaults, keychain, center);
    SettingsCredentialStore credentials(settings);
    AuthGate gate(credentials, center);
    DistributedNotificationCenter distributed;
    ASSERT_TRUE(distributed.isConnected());
    defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://erp.orvelo.com"));
    settings.setApiKey(QStringLiteral("k"));

    AccountServices::Dependencies dependencies;
    dependencies.settings = &settings;
    dependencies.notifications = &center;
    dependencies.distributed = &distributed;
    dependencies.gate = &gate;
    MainWindowAccountViews views;
    const auto account = wireAccountServices(dependencies, views);

    ASSERT_TRUE(distributed.post(AccountNotifications::proxyAuthRejected));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gate.isLoggedIn(); }, 5000));
    EXPECT_EQ(gate.message(), QStringLiteral("Your session has expired. Please log in again."));
}
