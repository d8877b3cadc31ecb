#pragma once

// A host child started the way a browser starts the host, with the test as the
// browser (its pipes) and as the GUI (the session bus).

#include "platform/DistributedNotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "settings/ExtensionIdentity.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "support/ExtensionHost.h"
#include "support/NativeMessagingPort.h"
#include "support/TempHome.h"
#include "support/Utf8.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

inline QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Every key of `part` is in `whole` with the same value.
inline bool holds(const QJsonObject &whole, const QJsonObject &part)
{
    for (auto it = part.begin(); it != part.end(); ++it) {
        if (whole.value(it.key()) != it.value())
            return false;
    }
    return true;
}

inline QString builtInOrigin()
{
    return ExtensionIdentity::allowedOrigins({ExtensionIdentity::builtInId}).first();
}

class HostSession : public ::testing::Test
{
protected:
    static inline const QString sentinelKey = QStringLiteral("sentinel-key-7f3a9c51d2e8");

    void TearDown() override { keychain.remove(KeychainStore::apiKeyAccount); }

    void signIn(const QString &server = QStringLiteral("https://erp.example.com"))
    {
        defaults.set(SettingsKeys::odooUrl, server);
        defaults.set(SettingsKeys::odooDb, QStringLiteral("prod"));
        defaults.set(SettingsKeys::connectedUserName, QStringLiteral("Dana Reyes"));
        keychain.set(sentinelKey, KeychainStore::apiKeyAccount);
    }

    // A host started for `arguments`; waits until it is on the bus (its first
    // heartbeat), so notifications posted from now on reach it.
    std::unique_ptr<NativeMessagingPort> startHost(const QStringList &arguments = {builtInOrigin()})
    {
        inbox.received.clear();
        auto port = std::make_unique<NativeMessagingPort>(NativeMessagingPort::Child{s("nativeMessagingHost")},
                                                          arguments);
        const std::optional<QVariantMap> alive = inbox.waitFor(s("extensionActivity"));
        EXPECT_TRUE(alive) << "no heartbeat; stderr: " << port->standardError().constData();
        return port;
    }

    // The frames that arrive before `marker`.
    static QList<QJsonObject> framesUntil(NativeMessagingPort &port, const QJsonObject &marker)
    {
        QList<QJsonObject> before;
        while (const std::optional<QJsonObject> message = port.next()) {
            if (*message == marker)
                return before;
            before.append(*message);
        }
        ADD_FAILURE() << "the marker never came back";
        return before;
    }

    // Sends a message that always gets an answer and returns every frame before that
    // answer: what the messages sent before it produced, and nothing else.
    QList<QJsonObject> framesBeforeMarker(NativeMessagingPort &port)
    {
        port.send(json(R"({"type":"request_activity_level"})"));
        return framesUntil(port, json(R"({"type":"activity_level_response","activity_level":0})"));
    }

    // The same for notifications: the bus delivers one sender's signals in order.
    QList<QJsonObject> framesBeforeBusMarker(NativeMessagingPort &port)
    {
        gui.post(DistributedNotificationCenter::namePrefix + s("dictationError"), {{s("error"), s("marker")}});
        return framesUntil(port, json(R"({"type":"dictation_error","error":"marker"})"));
    }

    int inactiveCount() const
    {
        int count = 0;
        for (const auto &[verb, info] : inbox.received)
            count += verb == s("extensionActivity") && info.value(s("state")) == s("inactive");
        return count;
    }

    TempHome home;
    UserDefaults defaults{UserDefaults::standardFilePath()};
    std::unique_ptr<SecretStore> secrets = makeSystemSecretStore();
    KeychainStore keychain{*secrets};
    ExtensionHostInbox inbox;
    // The test's own posts, as the GUI instance's.
    DistributedNotificationCenter gui;
};
