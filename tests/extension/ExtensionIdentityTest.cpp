// Which extension is the application's own, and which one started the host.

#include "extension/ConnectionRecord.h"
#include "platform/UserDefaults.h"
#include "settings/ExtensionIdentity.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "support/FakeSecretStore.h"
#include "support/Utf8.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString builtIn = ExtensionIdentity::builtInId;
const QString otherIdentity = QStringLiteral("abcdefghijklmnopabcdefghijklmnop");

} // namespace

TEST(ExtensionIdentity, LaunchArgumentsAndOverridesDecideThePairing)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(s("defaults.plist")));
    struct Row
    {
        QStringList arguments;
        QString overrideId;
        std::optional<QString> id;
        bool paired;
        QStringList origins;
    };
    const QString builtInOrigin = s("chrome-extension://") + builtIn + s("/");
    const QString otherOrigin = s("chrome-extension://") + otherIdentity + s("/");
    const QList<Row> rows{
        {{builtInOrigin}, s(""), builtIn, true, {builtInOrigin}},
        {{s("--flag"), otherOrigin, builtInOrigin}, s(""), otherIdentity, false, {builtInOrigin}},
        {{otherOrigin}, s(" \t") + otherIdentity + s("  "), otherIdentity, true, {builtInOrigin, otherOrigin}},
        {{otherOrigin}, otherIdentity + s("\n"), otherIdentity, false, {builtInOrigin, s("chrome-extension://") + otherIdentity + s("\n/")}},
        {{builtInOrigin}, builtIn, builtIn, true, {builtInOrigin}},
        {{s("chrome-extension://") + builtIn}, s(""), builtIn, true, {builtInOrigin}},
        {{s("chrome-extension://")}, s(""), std::nullopt, false, {builtInOrigin}},
        {{s("chrome-extension:///x")}, s(""), std::nullopt, false, {builtInOrigin}},
        {{s("moz-extension://") + builtIn + s("/")}, s(""), std::nullopt, false, {builtInOrigin}},
        {{}, s("   "), std::nullopt, false, {builtInOrigin}},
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
    UserDefaults defaults(folder.filePath(s("defaults.plist")));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    const auto record = [&] { return ConnectionRecord::read(defaults, keychain); };

    EXPECT_FALSE(record().connected);
    defaults.set(SettingsKeys::odooUrl, s("https://erp.example.com/"));
    defaults.set(SettingsKeys::connectedUserName, s("Dana"));
    EXPECT_FALSE(record().connected) << "no key";
    keychain.set(s("k-123"), KeychainStore::apiKeyAccount);
    const ConnectionRecord signedIn = record();
    EXPECT_TRUE(signedIn.connected);
    EXPECT_EQ(signedIn.apiKey, s("k-123"));
    EXPECT_EQ(signedIn.response(), (QJsonObject{{s("type"), s("connection_response")},
                                                {s("connected"), true},
                                                {s("server_url"), s("https://erp.example.com/")},
                                                {s("db"), s("")},
                                                {s("user_name"), s("Dana")}}));
    defaults.set(SettingsKeys::connectedUserName, s(""));
    EXPECT_EQ(record().response(), (QJsonObject{{s("type"), s("connection_response")}, {s("connected"), false}}));
    defaults.set(SettingsKeys::connectedUserName, s("Dana"));
    secrets.unavailable = true;
    EXPECT_FALSE(record().connected) << "a locked keyring reads as signed out";
}
