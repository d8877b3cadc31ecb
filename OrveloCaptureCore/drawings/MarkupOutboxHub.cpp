#include "drawings/MarkupOutboxHub.h"

#include "drawings/DrawingsServerFolder.h"
#include "drawings/MarkupHttpTransport.h"
#include "drawings/SQLiteMarkupOutboxStore.h"
#include "api/OdooError.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMarkupOutboxHub, "com.orvelo.capture.MarkupOutboxHub")

MarkupOutboxHub::MarkupOutboxHub(SettingsStore &settings, const Clock &clock,
                                 TransportFactory transports, std::function<double()> random)
    : m_settings(settings), m_clock(clock), m_transports(std::move(transports)),
      m_random(std::move(random))
{
}

MarkupOutboxHub::~MarkupOutboxHub() = default;

MarkupOutboxHub::TransportFactory MarkupOutboxHub::httpTransports(const SettingsStore &settings,
                                                                  QNetworkAccessManager &network)
{
    return [&settings, &network] {
        return std::make_unique<MarkupHttpTransport>(
            MarkupHttpTransport::connected(settings, &network));
    };
}

std::unique_ptr<MarkupOutboxHub> MarkupOutboxHub::overHttp(SettingsStore &settings,
                                                           const Clock &clock,
                                                           QNetworkAccessManager &network,
                                                           std::function<double()> random)
{
    return std::make_unique<MarkupOutboxHub>(settings, clock, httpTransports(settings, network),
                                             std::move(random));
}

QString MarkupOutboxHub::configuredServerKey(const SettingsStore &settings)
{
    const UserDefaults &defaults = settings.defaults();
    return DrawingsServerFolder::serverKey(
        defaults.string(SettingsKeys::odooUrl).value_or(QString()),
        defaults.string(SettingsKeys::odooDb).value_or(QString()));
}

std::shared_ptr<MarkupOutbox> MarkupOutboxHub::current()
{
    // Signed out, edits would be queued under the empty server's key and never sent.
    if (!m_settings.isConfigured())
        throw OdooError::notConfigured();

    const UserDefaults &defaults = m_settings.defaults();
    const QString key = configuredServerKey(m_settings);
    if (m_outbox && key == m_serverKey)
        return m_outbox;
    if (Entry held = takeHeld(key); held.outbox) {
        // Its queue is being pushed by it already: repairing inflight ops here would let
        // a second outbox send them again.
        m_held[m_serverKey] = {m_outbox, m_store};
        m_serverKey = key;
        m_outbox = std::move(held.outbox);
        m_store = std::move(held.store);
        return m_outbox;
    }

    std::shared_ptr<SQLiteMarkupOutboxStore> store =
        SQLiteMarkupOutboxStore::forConnectedServer(defaults);

    // A push that never finished (the application quit or crashed) left these inflight.
    QList<MarkupOp> interrupted;
    for (MarkupOp op : store->allOps()) {
        if (op.state != MarkupOpState::Inflight)
            continue;
        op.state = MarkupOpState::Pending;
        interrupted.append(op);
    }
    store->putOps(interrupted);
    if (!interrupted.isEmpty())
        qCInfo(lcMarkupOutboxHub) << "Put" << interrupted.size()
                                  << "interrupted markup op(s) back in the queue";

    std::shared_ptr<MarkupTransport> transport = m_transports();
    const QString deviceId = store->deviceId();
    auto outbox = std::make_shared<MarkupOutbox>(
        store, std::move(transport), MarkupOutbox::clientIdentifier, deviceId, m_clock, m_random);
    // One server's queue outlives a change of account on it. The account signed in to
    // another server is nobody here: a window still holding this outbox after a switch
    // must not record, take over or flag ops under it.
    SettingsStore &settings = m_settings;
    outbox->setCurrentUser([&settings, key] {
        if (configuredServerKey(settings) != key)
            return QString();
        return settings.defaults().string(SettingsKeys::connectedUserName).value_or(QString());
    });
    if (m_outbox)
        m_held[m_serverKey] = {m_outbox, m_store};
    m_serverKey = key;
    m_outbox = std::move(outbox);
    m_store = std::move(store);
    return m_outbox;
}

MarkupOutboxHub::Entry MarkupOutboxHub::takeHeld(const QString &key)
{
    std::erase_if(m_held, [](const auto &held) { return held.second.outbox.expired(); });
    const auto found = m_held.find(key);
    if (found == m_held.end())
        return {};
    Entry entry{found->second.outbox.lock(), found->second.store.lock()};
    m_held.erase(found);
    if (!entry.store)
        return {};
    return entry;
}
