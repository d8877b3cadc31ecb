#include "app/IncomingURLInbox.h"

#include "app/URLRouter.h"
#include "foundation/NotificationCenter.h"

#include <QFileInfo>
#include <QUrl>

IncomingURLInbox::IncomingURLInbox(NotificationCenter &notifications, QObject *parent)
    : QObject(parent), m_notifications(notifications)
{
    m_notifications.observe(URLRouter::readyNotification, this, [this](const QVariantMap &) {
        m_routerReady = true;
        deliver();
    });
}

QStringList IncomingURLInbox::urlsFor(const QStringList &items)
{
    QStringList urls;
    for (const QString &item : items) {
        if (item.isEmpty() || item.startsWith(u'-'))
            continue;
        const QUrl url(item, QUrl::StrictMode);
        // A scheme of one letter is a drive, not a scheme; no scheme is a file path.
        if (url.isValid() && url.scheme().size() > 1) {
            urls.append(url.toString(QUrl::FullyEncoded));
            continue;
        }
        urls.append(
            QUrl::fromLocalFile(QFileInfo(item).absoluteFilePath()).toString(QUrl::FullyEncoded));
    }
    return urls;
}

void IncomingURLInbox::receive(const QStringList &items)
{
    m_pending.append(urlsFor(items));
    if (m_routerReady)
        deliver();
}

void IncomingURLInbox::deliver()
{
    if (m_pending.isEmpty())
        return;
    const QStringList items = std::exchange(m_pending, QStringList());
    m_notifications.post(URLRouter::openRequestedNotification, {{QStringLiteral("items"), items}});
}
