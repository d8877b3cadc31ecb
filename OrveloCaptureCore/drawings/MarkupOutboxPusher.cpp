#include "drawings/MarkupOutboxPusher.h"

#include "api/NetworkMonitor.h"
#include "drawings/DrawingsServerFolder.h"
#include "drawings/MarkupOutbox.h"
#include "drawings/MarkupOutboxHub.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunDetached.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMarkupPusher, "com.orvelo.capture.MarkupOutboxPusher")

namespace {

// Whether the configured server has a markup queue on this computer at all (literals
// stay out of coroutine bodies: GCC 12).
bool hasQueueFile(const SettingsStore &settings)
{
    return QFileInfo::exists(DrawingsServerFolder::pathForConnectedServer(settings.defaults()) +
                             QStringLiteral("/markups.sqlite"));
}

} // namespace

MarkupOutboxPusher::MarkupOutboxPusher(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(dependencies)
{
}

MarkupOutboxPusher::~MarkupOutboxPusher()
{
    *m_alive = false;
}

void MarkupOutboxPusher::start()
{
    if (m_deps.notifications)
        m_deps.notifications->observe(SettingsStore::connectionChangedNotification, this,
                                      [this](const QVariantMap &) { schedule(); });
    if (m_deps.network)
        connect(m_deps.network, &NetworkMonitor::isConnectedChanged, this, [this](bool connected) {
            if (connected)
                schedule();
        });
    schedule();
}

void MarkupOutboxPusher::schedule()
{
    if (m_running) {
        m_again = true;
        return;
    }
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        runDetached(pushQueued(), lcMarkupPusher(), "Sending queued markups");
    });
}

QCoro::Task<> MarkupOutboxPusher::pushQueued()
{
    if (!m_deps.hub || !m_deps.settings || !m_deps.settings->isConfigured())
        co_return;
    // Offline, every batch would only be put off once more.
    if (m_deps.network && !m_deps.network->isConnected())
        co_return;
    if (!hasQueueFile(*m_deps.settings))
        co_return;
    const std::shared_ptr<MarkupOutbox> outbox = m_deps.hub->current();
    if (outbox->store().allOps().isEmpty())
        co_return;

    const std::shared_ptr<bool> alive = m_alive;
    m_running = true;
    std::exception_ptr failure;
    try {
        const QList<qint64> noOtherSheets;
        const MarkupPushReport report = co_await outbox->sync(noOtherSheets);
        qCInfo(lcMarkupPusher) << "Queued markups sent:" << report.applied << "of" << report.sent;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_running = false;
    if (m_again) {
        m_again = false;
        schedule();
    }
    if (failure)
        std::rethrow_exception(failure);
}
