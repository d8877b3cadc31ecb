#pragma once

#include "account/AuthGate.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeSecretStore.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"

#include <QNetworkAccessManager>

// A settings store over a throw-away home and an in-memory keyring, the gate reading
// it, and the application's network manager: what the account parts are built from.
struct AccountFixture : public SettingsHome
{
    SettingsCredentialStore credentials{settings};
    AuthGate gate{credentials, center};
    QNetworkAccessManager network;

    QString storedKey() const
    {
        return secrets.items.value({KeychainStore::service, KeychainStore::apiKeyAccount});
    }
    QString stored(const QString &key) const { return defaults.string(key).value_or(QString()); }
    bool has(const QString &key) const { return defaults.string(key).has_value(); }

    // Signed in to `server` with `key`, the gate following.
    void signIn(const QString &server, const QString &key, const QString &user = QString())
    {
        defaults.set(SettingsKeys::odooUrl, server);
        settings.setConnectedUserName(user);
        settings.setApiKey(key);
    }
};
