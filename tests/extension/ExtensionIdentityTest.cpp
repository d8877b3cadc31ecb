// Which extension is the application's own, and which one started the host.

#include "extension/ConnectionRecord.h"
#include "platform/UserDefaults.h"
#include "settings/ExtensionIdentity.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "support/FakeSecretStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

const QString builtIn = ExtensionIdentity::builtInId;
const QString other = QStringLiteral("abcdefghijklmnopabcdefghijklmnop");

} // namespace

TEST(ExtensionIdentity, LaunchArgumentsAndOverridesDecideThePairing)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(u8("defaults.plist")));
    struct Row
    {
        QStringList arguments;
        QString overrideId;
        std::optional<QString> id;
        bool paired;
        QStringList origins;
    };
    const QString builtInOrigin = u8("chrome-extension://") + builtIn + u8("/");
    const QString otherOrigin = u8("chrome-extension://") + other + u8("/");
    const QList<Row> rows{
        {{builtInOrigin}, u8(""), builtIn, true, {builtInOrigin}},
        {{u8("--flag"), otherOrigin, builtInOrigin}, u8(""), other, false, {builtInOrigin}},
        {{otherOrigin}, u8(" \t") + other + u8("  "), other, true, {builtInOrigin, otherOrigin}},
        {{otherOrigin}, other + u8("\n"), other, false, {builtInOrigin, u8("chrome-extension://") + other + u8("\n/")}},
        {{builtInOrigin}, builtIn, builtIn, true, {builtInOrigin}},
        {{u8("chrome-extension://") + builtIn}, u8(""), builtIn, true, {builtInOrigin}},
        {{u8("chrome-extension://")}, u8(""), std::nullopt, false, {builtInOrigin}},
        {{u8("chrome-extension:///x")}, u8(""), std::nullopt, false, {builtInOrigin}},
        {{u8("moz-extension://") + builtIn + u8("/")}, u8(""), std::nullopt, false, {builtInOrigin}},
        {{}, u8("   "), std::nullopt, false, {builtInOrigin}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString() + " / override '" + row.overrideId.toStdString() + "'");
        defaults.set(SettingsKeys::chromeExtensionId, row.overrideId);
        const std::optional<QString> id = ExtensionIdentity::connectingExtensionId(row.arguments);
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(ExtensionIdentity::isPaired(id, defaults), row.paired);
        EXPECT_EQ(ExtensionIdentity::allowedOrigins(
                      ExtensionIdentity::effectiveIds(builtIn, ExtensionIdentity::overrideId(defaults))),
                  row.origins);
    }
}

TEST(ConnectionRecord, ConnectedOnlyWithServerKeyAndUserAndNeverTellsTheKey)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(u8("defaults.plist")));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    const auto record = [&] { return ConnectionRecord::read(defaults, keychain); };

    EXPECT_FALSE(record().connected);
    defaults.set(SettingsKeys::odooUrl, u8("https://erp.example.com/"));
    defaults.set(SettingsKeys::connectedUserName, u8("Dana"));
    EXPECT_FALSE(record().connected) << "no key";
    keychain.set(u8("k-123"), KeychainStore::apiKeyAccount);
    const ConnectionRecord signedIn = record();
    EXPECT_TRUE(signedIn.connected);
    EXPECT_EQ(signedIn.apiKey, u8("k-123"));
    EXPECT_EQ(signedIn.response(), (QJsonObject{{u8("type"), u8("connection_response")},
                                                {u8("connected"), true},
                                                {u8("server_url"), u8("https://erp.example.com/")},
                                                {u8("db"), u8("")},
                                                {u8("user_name"), u8("Dana")}}));
    defaults.set(SettingsKeys::connectedUserName, u8(""));
    EXPECT_EQ(record().response(), (QJsonObject{{u8("type"), u8("connection_response")}, {u8("connected"), false}}));
    defaults.set(SettingsKeys::connectedUserName, u8("Dana"));
    secrets.unavailable = true;
    EXPECT_FALSE(record().connected) << "a locked keyring reads as signed out";
}
