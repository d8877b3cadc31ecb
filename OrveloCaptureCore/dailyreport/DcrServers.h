#pragma once

#include <functional>
#include <memory>

#include <QString>

class Clock;
class DcrAPI;
class DcrStore;
class DcrSyncEngine;
class OdooAPIClient;

// Hands out the daily report store and sync engine of the configured server: one
// database per server key ("OrveloCapture/sync/<key>/dcr.sqlite"), so reports holding
// one server's site and report ids never go to another. Made on first use and kept
// while the key stays; when the key changes the other server's pair is opened, and the
// previous one is let go once its running pass or today load has ended. Its calls check
// the server before each request, so that work never reaches the new server.
//
// GUI thread only.
class DcrServers
{
public:
    struct Dependencies
    {
        // The configured server's key; empty while no server is configured.
        std::function<QString()> serverKey;
        // A REST client of the configured server.
        std::function<std::unique_ptr<OdooAPIClient>()> makeClient;
        std::function<bool()> isOnline;
        const Clock *clock = nullptr;
    };

    // One server's store, client and engine; the engine is declared last so it goes
    // first.
    struct Session
    {
        QString serverKey;
        // False once the configured server is no longer this session's.
        std::function<bool()> serverUnchanged;
        std::unique_ptr<DcrStore> store;
        std::unique_ptr<OdooAPIClient> client;
        std::unique_ptr<DcrAPI> api;
        std::unique_ptr<DcrSyncEngine> engine;

        ~Session();
    };

    explicit DcrServers(Dependencies dependencies);
    ~DcrServers();
    DcrServers(const DcrServers &) = delete;
    DcrServers &operator=(const DcrServers &) = delete;

    // The configured server's pair; null while no server is configured or when its
    // database cannot be opened (tried again on the next call). Holders keep it alive.
    std::shared_ptr<Session> current();

private:
    std::shared_ptr<Session> open(const QString &key);
    // Lets go of a session; one whose work still runs stays alive until that ends.
    static void retire(std::shared_ptr<Session> session);

    Dependencies m_deps;
    std::shared_ptr<Session> m_current;
    std::shared_ptr<bool> m_open = std::make_shared<bool>(true);
};
