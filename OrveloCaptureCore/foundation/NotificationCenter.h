#pragma once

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

    // Delivers synchronously to observers on the posting thread and queued to
    // observers whose context lives on another thread. Safe from any thread.
    void post(const QString &name, const QVariantMap &userInfo = {});

    // Calls `handler` for every post of `name` until `context` is destroyed.
    QMetaObject::Connection observe(const QString &name, QObject *context,
                                    std::function<void(const QVariantMap &)> handler);

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &userInfo);
};
