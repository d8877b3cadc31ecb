#pragma once

#include "updates/UpdateChannel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

class Clock;
class NotificationCenter;
class OdooAPIClient;
class SettingsStore;

// Keeps the update channel the application follows current: one refresh at start, one
// a day on the clock, one on every change of connection and one whenever the About
// page's channel row shows. A refresh reads the stored choice, asks the server and
// applies what resolve() makes of both; any failure gives (stable, false) and leaves
// the stored choice alone. Refreshes are not serialised: the one that ends last wins.
// Made once by the application shell; GUI thread only.
class UpdateChannelController : public QObject
{
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<UpdateChannelResponse>()>;

    static constexpr std::chrono::milliseconds refreshInterval{std::chrono::seconds(86'400)};

    UpdateChannelController(SettingsStore &settings, NotificationCenter &notifications,
                            Clock &clock, Fetch fetch, QObject *parent = nullptr);
    ~UpdateChannelController() override;

    // The server's answer through a client made for the call: GET update_channel.
    static Fetch serverFetch(std::function<std::unique_ptr<OdooAPIClient>()> makeClient);

    UpdateChannelState state() const { return m_state; }
    // Whether a refresh has ended since creation, with an answer or a failure.
    bool hasRefreshed() const { return m_refreshed; }

    // One refresh now, then the daily one and the connection observer; later calls do
    // nothing.
    void start();
    bool isStarted() const { return m_started; }

    // Stores the choice, refreshes and returns the state that refresh applied.
    QCoro::Task<UpdateChannelState> setChannel(UpdateChannel channel);
    // One refresh; returns the state it applied.
    QCoro::Task<UpdateChannelState> refresh();

    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

Q_SIGNALS:
    void stateChanged(UpdateChannelState state);
    // Each refresh ended, after its state was applied, changed or not.
    void refreshEnded(UpdateChannelState state);

private:
    static QCoro::Task<UpdateChannelState> refreshOf(QPointer<UpdateChannelController> self);
    void refreshDetached();
    void apply(const UpdateChannelState &next);

    SettingsStore &m_settings;
    NotificationCenter &m_notifications;
    Clock &m_clock;
    Fetch m_fetch;
    UpdateChannelState m_state;
    bool m_started = false;
    bool m_refreshed = false;
    std::stop_source m_timer;
};
