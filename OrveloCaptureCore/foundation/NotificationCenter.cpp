#include "NotificationCenter.h"

NotificationCenter::~NotificationCenter()
{
    for (const QMetaObject::Connection &lifetime : std::as_const(m_lifetimes))
        disconnect(lifetime);
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    Q_EMIT posted(name, userInfo);
}

QMetaObject::Connection NotificationCenter::observe(const QString &name, QObject *context,
                                                    std::function<void(const QVariantMap &)> handler)
{
    if (++m_observers[name] == 1)
        Q_EMIT observersChanged(name);
    // Watches of observers already gone are empty now.
    m_lifetimes.removeIf([](const QMetaObject::Connection &lifetime) { return !bool(lifetime); });
    m_lifetimes.append(connect(context, &QObject::destroyed, this, [this, name] {
        if (--m_observers[name] == 0) {
            m_observers.remove(name);
            Q_EMIT observersChanged(name);
        }
    }));
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const QString &posted,
                                                        const QVariantMap &userInfo) {
                       if (posted == name)
                           handler(userInfo);
                   });
}
