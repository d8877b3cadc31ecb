#pragma once

#include "platform/BusPeerVerifier.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

// One running instance per user session. The first process claims a well-known
// name on the session bus; a later launch hands its links and files (or, with none,
// a plain "reopen") to that instance and exits, as launching an already running
// application is expected to do. Only processes of this user running this
// executable are heard.
class ApplicationInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvelo.capture.Application")
public:
    static inline const QString serviceName = QStringLiteral("com.orvelo.capture.Application");
    static inline const QString objectPath = QStringLiteral("/com/orvelo/capture/Application");

    explicit ApplicationInstance(QDBusConnection connection = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);
    ~ApplicationInstance() override;

    // Claims the name. False when another instance holds it or the bus is unreachable.
    bool claim();
    bool isPrimary() const { return m_primary; }

    // Hands `items` (links and absolute file paths; empty means "reopen") to the
    // instance that holds the name. False when there is none or it refused.
    bool forwardToPrimary(const QStringList &items);

public Q_SLOTS:
    // Called over the bus by a later launch.
    void Open(const QStringList &items);
    void Reopen();

Q_SIGNALS:
    void openRequested(const QStringList &items);
    void reopenRequested();

private:
    bool callerIsTrusted();

    QDBusConnection m_connection;
    BusPeerVerifier m_peers;
    bool m_primary = false;
};
