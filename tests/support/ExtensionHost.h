#pragma once

#include "platform/DistributedNotificationCenter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

// The browser extension's host process as the application sees it on the test
// session's bus: another process of this executable that posts notifications and
// stays on the bus until destroyed. Notifications are given as "verb", then
// "key=s:text", "key=i:42" or "key=b:true" for their user info; ";" starts the next.
class ExtensionHost
{
public:
    explicit ExtensionHost(const QStringList &notifications);
    ~ExtensionHost();

    // True once the bus has routed everything posted (the GUI thread keeps running).
    bool waitPosted();
    QByteArray output();

private:
    QProcess m_process;
    QByteArray m_output;
};

// What the application posts to the host, heard on a bus connection of its own.
class ExtensionHostInbox : public QObject
{
public:
    ExtensionHostInbox();
    ~ExtensionHostInbox() override;

    // The user info of the first notification of `verb` (without the common prefix),
    // waiting for it a while.
    std::optional<QVariantMap> waitFor(const QString &verb);
    std::optional<QVariantMap> find(const QString &verb) const;
    int count(const QString &verb) const;

    QList<std::pair<QString, QVariantMap>> received;

private:
    DistributedNotificationCenter m_center;
};
