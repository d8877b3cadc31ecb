#include "updates/UpdateChannelController.h"

#include "api/OdooAPIClient.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunDetached.h"
#include "settings/SettingsStore.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUpdateChannel, "com.orvelo.capture.Updater")

namespace {

QCoro::Task<> refreshEvery(Clock &clock, std::stop_token stop,
                           QPointer<UpdateChannelController> controller)
{
    for (;;) {
        const std::chrono::milliseconds interval = UpdateChannelController::refreshInterval;
        const std::stop_token sleepStop = stop;
        const bool elapsed = co_await clock.sleep(interval, sleepStop);
        if (!elapsed || stop.stop_requested() || !controller)
            co_return;
        auto refresh = controller->refresh();
        co_await std::move(refresh);
    }
}

QCoro::Task<UpdateChannelResponse>
fetchWith(std::function<std::unique_ptr<OdooAPIClient>()> makeClient)
{
    // The client lives until its answer is in.
    const std::unique_ptr<OdooAPIClient> client = makeClient();
    const QString path = UpdateChannels::endpointPath;
    const QByteArray method = "GET";
    auto request = client->request<UpdateChannelResponse>(path, method);
    co_return co_await std::move(request);
}

} // namespace

UpdateChannelController::UpdateChannelController(SettingsStore &settings,
                                                 NotificationCenter &notifications, Clock &clock,
                                                 Fetch fetch, QObject *parent)
    : QObject(parent), m_settings(settings), m_notifications(notifications), m_clock(clock),
      m_fetch(std::move(fetch))
{
}

UpdateChannelController::~UpdateChannelController()
{
    m_timer.request_stop();
}

UpdateChannelController::Fetch
UpdateChannelController::serverFetch(std::function<std::unique_ptr<OdooAPIClient>()> makeClient)
{
    return [makeClient = std::move(makeClient)]() { return fetchWith(makeClient); };
}

void UpdateChannelController::start()
{
    if (m_started)
        return;
    m_started = true;
    refreshDetached();
    runDetached(refreshEvery(m_clock, m_timer.get_token(), this), lcUpdateChannel(),
                "The channel's daily refresh");
    m_notifications.observe(SettingsStore::connectionChangedNotification, this,
                            [this](const QVariantMap &) { refreshDetached(); });
}

void UpdateChannelController::refreshDetached()
{
    auto task = [](QCoro::Task<UpdateChannelState> refresh) -> QCoro::Task<> {
        co_await std::move(refresh);
    };
    runDetached(task(refresh()), lcUpdateChannel(), "The channel refresh");
}

QCoro::Task<UpdateChannelState> UpdateChannelController::setChannel(UpdateChannel channel)
{
    m_settings.setUpdateChannelChoice(rawValue(channel));
    return refresh();
}

QCoro::Task<UpdateChannelState> UpdateChannelController::refresh()
{
    return refreshOf(this);
}

QCoro::Task<UpdateChannelState>
UpdateChannelController::refreshOf(QPointer<UpdateChannelController> self)
{
    const QString choice = self->m_settings.updateChannelChoice();
    const Fetch fetch = self->m_fetch;
    UpdateChannelState next;
    try {
        if (fetch) {
            auto answer = fetch();
            const UpdateChannelResponse response = co_await std::move(answer);
            next = UpdateChannels::resolve(response, choice);
        }
    } catch (...) {
        // Every failure means the stable feed; the stored choice counts again later.
        next = UpdateChannelState{};
    }
    if (!self)
        co_return next;
    self->apply(next);
    self->m_refreshed = true;
    Q_EMIT self->refreshEnded(self->m_state);
    co_return self->m_state;
}

void UpdateChannelController::apply(const UpdateChannelState &next)
{
    if (next == m_state)
        return;
    m_state = next;
    qCInfo(lcUpdateChannel).noquote()
        << QStringLiteral("Following the %1 update channel").arg(displayName(m_state.channel));
    Q_EMIT stateChanged(m_state);
}
