#include "extension/ExtensionConnectionMonitor.h"

#include "foundation/Clock.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ExtensionIdentity.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcExtensionMonitor, "com.orvelo.capture.ExtensionMonitor")

ExtensionConnectionMonitor::ExtensionConnectionMonitor(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(dependencies)
{
    m_deps.distributed->observe(activityNotification, this,
                                [this](const QVariantMap &userInfo) { handle(userInfo); });
    auto loop = recheckEvery(m_recheck.get_token());
    Q_UNUSED(loop);
}

ExtensionConnectionMonitor::~ExtensionConnectionMonitor()
{
    m_recheck.request_stop();
}

bool ExtensionConnectionMonitor::isConnected() const
{
    return m_fresh && ExtensionIdentity::isPaired(m_lastOrigin, *m_deps.defaults);
}

void ExtensionConnectionMonitor::handle(const QVariantMap &userInfo)
{
    // The host posts texts only; a user info holding anything else is taken as none.
    std::optional<QString> state;
    std::optional<QString> origin;
    const bool allTexts = std::all_of(userInfo.cbegin(), userInfo.cend(), [](const QVariant &value) {
        return value.typeId() == QMetaType::QString;
    });
    if (allTexts) {
        state = DistributedNotificationCenter::stringValue(userInfo, QStringLiteral("state"));
        origin = DistributedNotificationCenter::stringValue(userInfo, QStringLiteral("origin"));
    }

    if (state == QStringLiteral("inactive")) {
        if (m_lastSeen) {
            m_lastSeen.reset();
            m_lastSeenAt.reset();
            Q_EMIT lastSeenChanged();
        }
    } else {
        m_lastSeen = m_deps.clock->monotonicNow();
        m_lastSeenAt = m_deps.clock->now();
        Q_EMIT lastSeenChanged();
        // A heartbeat that names no extension leaves the one named before.
        if (origin && !origin->isEmpty() && origin != m_lastOrigin) {
            m_lastOrigin = origin;
            Q_EMIT lastOriginChanged(*origin);
        }
    }
    recompute();
}

void ExtensionConnectionMonitor::recompute()
{
    // On the monotonic clock a change of the system time neither ages nor revives a
    // heartbeat.
    const bool fresh = m_lastSeen && m_deps.clock->monotonicNow() - *m_lastSeen < freshnessWindow;
    if (fresh == m_fresh)
        return;
    m_fresh = fresh;
    qCInfo(lcExtensionMonitor) << "Browser extension heartbeat" << (fresh ? "fresh" : "stale");
    Q_EMIT freshChanged(fresh);
}

QCoro::Task<> ExtensionConnectionMonitor::recheckEvery(std::stop_token stop)
{
    QPointer<ExtensionConnectionMonitor> self(this);
    Clock &clock = *m_deps.clock;
    while (co_await clock.sleep(recheckInterval, stop)) {
        if (!self || stop.stop_requested())
            co_return;
        self->recompute();
    }
}
