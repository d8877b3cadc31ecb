#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Secret Service of our own on a bus of our own, with one login keyring, created and
// unlocked at start: locking it disturbs no other test on the seat's session keyring.
// Both processes end with the test process, even when it is killed.
class PrivateKeyring
{
public:
    static constexpr const char *password = "private-keyring-password";

    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Empty when all went well, else why not.
    QString start();

    // The private bus, for DBUS_SESSION_BUS_ADDRESS of what is to use this keyring.
    QString address() const { return m_address; }
    // The default collection's object path; empty while there is none.
    QString collection() const;

    // Stores an item as secret-tool does, then locks the keyring: nothing can be read
    // until unlock(). Empty when all went well, else why not.
    QString storeAndLock(const QString &service, const QString &account, const QByteArray &secret);
    // What a user's password entry does, without a prompt.
    QString unlock();

private:
    static QDBusMessage secrets(const QString &interface, const QString &method);

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    QDBusConnection m_connection{QStringLiteral("unconnected")};
};
