#pragma once

#include "drawings/MarkupOutbox.h"
#include "drawings/MarkupTransport.h"

#include <functional>
#include <map>
#include <memory>

#include <QString>

class Clock;
class QNetworkAccessManager;
class SettingsStore;
class SQLiteMarkupOutboxStore;

// Hands out the one markup outbox of the configured server. On first use for a server
// it opens that server's store, puts ops left inflight by an interrupted push back to
// pending (their attempts kept) and builds the outbox; later calls with the same server
// return the same outbox. One entry is kept: switching servers builds the other one
// anew from its database, and a failure to build it keeps the previous entry. An outbox
// still held after a switch (an open sheet window keeps its own) is handed out again
// when its server is configured again, so one queue never has two outboxes pushing it.
//
// GUI thread only; current() never suspends.
class MarkupOutboxHub
{
public:
    // Makes the transport of a new outbox; it belongs to the server configured when it
    // is made.
    using TransportFactory = std::function<std::unique_ptr<MarkupTransport>()>;

    // `clock` must outlive the hub and its outboxes. `random` is the outboxes' back-off
    // jitter source (the system's when empty).
    MarkupOutboxHub(SettingsStore &settings, const Clock &clock, TransportFactory transports,
                    std::function<double()> random = {});
    ~MarkupOutboxHub();

    // The hub the application runs on: each new outbox talks to the server configured
    // when it is made, over `network` (not owned; it must outlive the hub's outboxes or
    // their calls end in status 0).
    static std::unique_ptr<MarkupOutboxHub> overHttp(SettingsStore &settings, const Clock &clock,
                                                     QNetworkAccessManager &network,
                                                     std::function<double()> random = {});
    // Makes HTTP transports bound to the server `settings` name when each is made.
    static TransportFactory httpTransports(const SettingsStore &settings,
                                           QNetworkAccessManager &network);
    MarkupOutboxHub(const MarkupOutboxHub &) = delete;
    MarkupOutboxHub &operator=(const MarkupOutboxHub &) = delete;

    // The configured server's outbox. Throws OdooError (not configured) while nobody is
    // signed in, so nothing is queued for no server; otherwise the error of opening the
    // store, reading or repairing its queue, or reading its device id.
    std::shared_ptr<MarkupOutbox> current();

    // The store of the outbox current() last returned, for the viewer's own keys (last
    // screen description, user id and name); null before the first success.
    std::shared_ptr<SQLiteMarkupOutboxStore> currentStore() const { return m_store; }

    // The key of the server (address and database) that `settings` name now; an outbox
    // or a window made for one server compares it with its own before touching data.
    static QString configuredServerKey(const SettingsStore &settings);

private:
    SettingsStore &m_settings;
    const Clock &m_clock;
    TransportFactory m_transports;
    std::function<double()> m_random;

    struct Entry
    {
        std::shared_ptr<MarkupOutbox> outbox;
        std::shared_ptr<SQLiteMarkupOutboxStore> store;
    };
    struct HeldEntry
    {
        std::weak_ptr<MarkupOutbox> outbox;
        std::weak_ptr<SQLiteMarkupOutboxStore> store;
    };
    // The outbox of `key` that someone still holds, if any; forgets the ones nobody does.
    Entry takeHeld(const QString &key);

    QString m_serverKey;
    std::shared_ptr<MarkupOutbox> m_outbox;
    std::shared_ptr<SQLiteMarkupOutboxStore> m_store;
    // Earlier servers' outboxes, by server key, while something holds them.
    std::map<QString, HeldEntry> m_held;
};
