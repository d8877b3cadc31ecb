#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>
#include <stop_token>

#include <qcoro/qcorotask.h>

class Clock;
class DistributedNotificationCenter;
class UserDefaults;

// Whether the companion browser extension is alive and is ours, as the GUI instance
// hears it: the extension's host posts "com.orvelo.capture.extensionActivity" every
// 5 seconds while a browser keeps it running ("state" "alive", "origin" the id of the
// extension that started it) and "inactive" when it stops. A heartbeat keeps the
// monitor fresh for 12 seconds; freshness is re-checked every 4 seconds, so a lost
// extension shows between 12 and 16 seconds after its last heartbeat, and at once when
// its host says it stopped.
//
// One per GUI process, made by the application at set-up and handed to its readers.
// Lives on the main thread; remembers nothing across launches.
class ExtensionConnectionMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds freshnessWindow{12000};
    static constexpr std::chrono::milliseconds recheckInterval{4000};
    static inline const QString activityNotification = QStringLiteral("com.orvelo.capture.extensionActivity");

    struct Dependencies
    {
        DistributedNotificationCenter *distributed = nullptr;
        // Where the id of a self-installed build of the extension is set.
        const UserDefaults *defaults = nullptr;
        Clock *clock = nullptr;
    };

    explicit ExtensionConnectionMonitor(Dependencies dependencies, QObject *parent = nullptr);
    ~ExtensionConnectionMonitor() override;

    // Fresh, and the last extension named is the built-in one or the one paired in
    // the settings (read now, so a new pairing counts without a new heartbeat).
    bool isConnected() const;

    // A heartbeat came less than 12 seconds ago (as of the last check).
    bool isFresh() const { return m_fresh; }
    // The extension named by the last heartbeat that named one; kept when it stops.
    std::optional<QString> lastOrigin() const { return m_lastOrigin; }
    // When the last heartbeat came; nothing before the first and after "inactive".
    std::optional<QDateTime> lastSeen() const { return m_lastSeenAt; }

Q_SIGNALS:
    void freshChanged(bool fresh);
    void lastOriginChanged(const QString &origin);
    // Every heartbeat, and the "inactive" notice.
    void lastSeenChanged();

private:
    void handle(const QVariantMap &userInfo);
    void recompute();
    QCoro::Task<> recheckEvery(std::stop_token stop);

    Dependencies m_deps;
    bool m_fresh = false;
    std::optional<QString> m_lastOrigin;
    std::optional<std::chrono::steady_clock::time_point> m_lastSeen;
    std::optional<QDateTime> m_lastSeenAt;
    std::stop_source m_recheck;
};
