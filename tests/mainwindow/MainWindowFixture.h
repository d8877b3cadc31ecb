#pragma once

#include "account/AuthGate.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "platform/UserDefaults.h"
#include "support/FakeSecretStore.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "ui/FontRegistrar.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

// A gate whose signed-in state the test sets, independently of the settings.
class ScriptedCredentials final : public AuthCredentialStore
{
public:
    bool configured = false;
    bool isConfigured() const override { return configured; }
    void logout() override { configured = false; }
};

// A Boolean owned by "another subsystem", changed by the test.
class TestFlag
{
public:
    bool value = false;
    void set(bool v)
    {
        value = v;
        for (const auto &[context, onChange] : std::as_const(m_observers)) {
            if (context)
                onChange();
        }
    }
    ObservedFlag flag()
    {
        return {[this] { return value; },
                [this](QObject *context, std::function<void()> onChange) {
                    m_observers.append({QPointer<QObject>(context), std::move(onChange)});
                }};
    }

private:
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_observers;
};

// Settings over a temporary home and an in-memory keyring, a gate the test switches,
// and an environment whose browser only records.
class MainWindowFixture : public ::testing::Test, protected SettingsHome
{
protected:
    MainWindowFixture() { FontRegistrar::registerAll(); }

    // Where SettingsHome keeps the defaults file, for a store read again as at a relaunch.
    static QString defaultsPath(const TempHome &home)
    {
        return home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist");
    }

    // Signs in as far as the settings go: address, key and user name stored.
    void storeConnection(const QString &address = QStringLiteral("https://odoo.example.com"),
                         const QString &userName = QStringLiteral("Ada Lovelace"))
    {
        defaults.set(SettingsKeys::odooUrl, address);
        settings.setApiKey(QStringLiteral("key-123"));
        settings.setConnectedUserName(userName);
    }

    void signIn(bool signedIn = true)
    {
        credentials.configured = signedIn;
        gate.refresh();
    }

    MainWindowEnvironment environment()
    {
        MainWindowEnvironment env;
        env.settings = &settings;
        env.notifications = &center;
        env.gate = &gate;
        env.openUrl = [this](const QUrl &url) { opened.append(url); };
        return env;
    }

    ScriptedCredentials credentials;
    AuthGate gate{credentials, center};
    QList<QUrl> opened;
};
