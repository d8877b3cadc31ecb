#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// In-process notifications by name ("com.orvelo.capture.connectionChanged" and the
// like), so that a part can announce a change without knowing who listens. One
// instance is created by the application and handed to the parts that post or
// observe; tests create their own.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~NotificationCenter() override;

    // Delivers synchronously to observers on the posting thread and queued to
    // observers whose context lives on another thread. Safe from any thread.
    void post(const QString &name, const QVariantMap &userInfo = {});

    // Calls `handler` for every post of `name` until `context` is destroyed.
    QMetaObject::Connection observe(const QString &name, QObject *context,
                                    std::function<void(const QVariantMap &)> handler);
    // Whether some context observes `name` now, so that a request with nobody to act on
    // it need not be offered (a global shortcut, say). GUI thread only, as observe().
    bool hasObservers(const QString &name) const { return m_observers.value(name) > 0; }

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &userInfo);
    // `name` gained its first observer or lost its last.
    void observersChanged(const QString &name);

private:
    QHash<QString, int> m_observers;
    // The watches on observers' lifetimes; cut before the counts above go away, since
    // an observer may outlive this centre or be this centre.
    QList<QMetaObject::Connection> m_lifetimes;
};
