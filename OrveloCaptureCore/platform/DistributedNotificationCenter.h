#pragma once

#include "platform/BusPeerVerifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusMessage;

// Notifications between the processes of this application (the GUI instance and
// the browser-extension host), as session-bus signals: path "/com/orvelo/capture",
// interface "com.orvelo.capture", member = the verb, one a{sv} argument. A
// notification keeps its full name "com.orvelo.capture.<verb>" in code.
//
// Signals are accepted only from connections of the same user whose process runs
// this same executable; everything else on the bus is ignored. No notification may
// carry a secret.
class DistributedNotificationCenter : public QObject
{
    Q_OBJECT
public:
    static inline const QString namePrefix = QStringLiteral("com.orvelo.capture.");
    static inline const QString objectPath = QStringLiteral("/com/orvelo/capture");
    static inline const QString interfaceName = QStringLiteral("com.orvelo.capture");

    explicit DistributedNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                           QObject *parent = nullptr);

    bool isConnected() const;

    // Posts at once. User-info values must be strings, booleans, integers or reals.
    // Returns false (and logs) when the name or a value cannot be sent or the bus is
    // not reachable.
    bool post(const QString &name, const QVariantMap &userInfo = {});

    // Returns once the bus has routed everything posted so far, for a process about to
    // leave it: receivers accept only senders still on the bus.
    void waitUntilRouted();

    // The text under `key`; nothing when it is missing or of another type (values
    // arrive typed, and a number is not a text).
    static std::optional<QString> stringValue(const QVariantMap &userInfo, const QString &key);

    // Calls `handler` for every accepted notification of `name` until `context` dies.
    QMetaObject::Connection observe(const QString &name, QObject *context,
                                    std::function<void(const QVariantMap &)> handler);

Q_SIGNALS:
    void received(const QString &name, const QVariantMap &userInfo);

private Q_SLOTS:
    void handleSignal(const QDBusMessage &message);

private:
    QDBusConnection m_connection;
    BusPeerVerifier m_peers;
};
