#include "settings/AccountNotifications.h"
#include "account/AuthGate.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

namespace {

// A credential store whose state the test sets; counts logouts.
class ScriptedStore final : public AuthCredentialStore
{
public:
    bool configured = false;
    int logouts = 0;
    bool isConfigured() const override { return configured; }
    void logout() override
    {
        ++logouts;
        configured = false;
    }
};

class AuthGateTest : public ::testing::Test
{
protected:
    void connectionChanged() { center.post(SettingsStore::connectionChangedNotification); }

    ScriptedStore store;
    NotificationCenter center;
};

TEST_F(AuthGateTest, SignedInPassesWithoutTouchingState)
{
    store.configured = true;
    AuthGate gate(store, center);
    int presented = 0;
    gate.presentLogin = [&] { ++presented; };

    EXPECT_TRUE(gate.ensureLoggedIn(AuthGate::Reason::capture, QUrl(QStringLiteral("file:///a.png"))));
    EXPECT_FALSE(gate.message());
    EXPECT_FALSE(gate.pendingURL());
    EXPECT_EQ(presented, 0);
}

TEST_F(AuthGateTest, FirstRememberedUrlOpensOnceAfterSignIn)
{
    AuthGate gate(store, center);
    gate.setPlaceholderSection(MainSection::record);
    int presented = 0, loggedIn = 0;
    QList<QUrl> opened;
    gate.presentLogin = [&] { ++presented; };
    gate.onLoggedIn = [&] { ++loggedIn; };
    gate.openPendingURL = [&](const QUrl &url) {
        EXPECT_FALSE(gate.pendingURL()) << "cleared before the callback runs";
        opened.append(url);
    };

    const QUrl first(QStringLiteral("file:///tmp/first.orvcap"));
    EXPECT_FALSE(gate.ensureLoggedIn(AuthGate::Reason::openFile, first));
    EXPECT_FALSE(gate.ensureLoggedIn(AuthGate::Reason::capture));
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(gate.message(), AuthGate::prompt(AuthGate::Reason::capture));
    EXPECT_FALSE(gate.placeholderSection());
    EXPECT_EQ(gate.pendingURL(), first);

    // Key, then user name: two notifications, one transition.
    store.configured = true;
    connectionChanged();
    connectionChanged();
    EXPECT_TRUE(gate.isLoggedIn());
    EXPECT_EQ(loggedIn, 1);
    EXPECT_EQ(opened, QList<QUrl>{first});
    EXPECT_FALSE(gate.message());
}

TEST_F(AuthGateTest, RepeatedRefusalsSignOutOnce)
{
    store.configured = true;
    AuthGate gate(store, center);
    int loggedOut = 0, presented = 0;
    gate.onLoggedOut = [&] { ++loggedOut; };
    gate.presentLogin = [&] { ++presented; };

    for (int i = 0; i < 3; ++i)
        center.post(AccountNotifications::authRejected);

    EXPECT_FALSE(gate.isLoggedIn());
    EXPECT_EQ(store.logouts, 1);
    EXPECT_EQ(loggedOut, 1);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(gate.message(), QStringLiteral("Your session has expired. Please log in again."));
}

TEST_F(AuthGateTest, InitialStateIsReadWithoutCallbacksAndGateOutlivesNothing)
{
    store.configured = true;
    {
        AuthGate gate(store, center);
        EXPECT_TRUE(gate.isLoggedIn());
    }
    // The destroyed gate's observers are gone with it.
    center.post(AccountNotifications::authRejected);
    EXPECT_EQ(store.logouts, 0);
}

TEST(AuthGateInitials, Table)
{
    const struct
    {
        QString name;
        QString initials;
    } cases[] = {
        {QStringLiteral("Ada King Lovelace"), QStringLiteral("AL")},
        {QStringLiteral("cher"), QStringLiteral("C")},
        {QStringLiteral("   \t "), QString()},
        {QStringLiteral("42 7"), QString()},
        {QStringLiteral("7 of 9 Annika"), QStringLiteral("OA")},
        {QStringLiteral("  \u00e9mile   zola "), QStringLiteral("\u00c9Z")},
        // No-break and em spaces separate words like any other white space.
        {QStringLiteral("Ada\u00a0Lovelace"), QStringLiteral("AL")},
        {QStringLiteral("Grace\u2003Murray\u3000Hopper"), QStringLiteral("GH")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AuthGate::initials(c.name), c.initials) << c.name.toStdString();
}

} // namespace
