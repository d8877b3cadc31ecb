#pragma once

#include <QObject>
#include <QStringList>

class NotificationCenter;

// Collects what the application is asked to open before anything can route it: the
// links and files of its own launch, and those a later launch hands over. Everything
// is kept, in order, until the URL router announces itself, then handed to it; from
// then on each batch goes straight through.
class IncomingURLInbox : public QObject
{
    Q_OBJECT
public:
    explicit IncomingURLInbox(NotificationCenter &notifications, QObject *parent = nullptr);

    // Launch arguments or forwarded items: URLs as they are, anything else as a file
    // path (made absolute against the current folder). Options ("-…") are skipped.
    static QStringList urlsFor(const QStringList &items);

    int pendingCount() const { return int(m_pending.size()); }

public Q_SLOTS:
    void receive(const QStringList &items);

private:
    void deliver();

    NotificationCenter &m_notifications;
    QStringList m_pending;
    bool m_routerReady = false;
};
