#pragma once

#include <QObject>

#include <functional>
#include <memory>

class NotificationCenter;
class OdooAPIClient;
class SettingsStore;
class UserDefaults;

// Records that the user accepted the terms and reports it to the connected server.
// The report is retried on every GUI start and every connection change until the
// server confirms it holds the consent; one report at a time.
class TermsManager : public QObject
{
    Q_OBJECT
public:
    using ClientFactory = std::function<std::unique_ptr<OdooAPIClient>()>;

    TermsManager(UserDefaults &defaults, SettingsStore &settings, NotificationCenter &notifications,
                 ClientFactory makeClient, QObject *parent = nullptr);

    // The accepted version, 0 when the terms were never accepted.
    int acceptedVersion() const;
    void recordAcceptance();

    // Starts a report when one is due (accepted, not yet confirmed, signed in, none
    // in flight); returns at once.
    void syncIfNeeded();
    bool isSyncing() const { return m_syncing; }

Q_SIGNALS:
    // A report ended; `recorded` tells whether the server confirmed the consent.
    void reportFinished(bool recorded);

private:
    void report(int version);

    UserDefaults &m_defaults;
    SettingsStore &m_settings;
    ClientFactory m_makeClient;
    bool m_syncing = false;
};
