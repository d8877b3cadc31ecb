#include "dailyreport/DcrServers.h"

#include "api/OdooAPIClient.h"
#include "dailyreport/DcrAPI.h"
#include "dailyreport/DcrStore.h"
#include "dailyreport/DcrSyncEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcServers, "com.orvelo.capture.DcrStore")
}

DcrServers::Session::~Session() = default;

DcrServers::DcrServers(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

DcrServers::~DcrServers()
{
    // What the dependencies reach may go with the holder: work still running sends
    // nothing more.
    *m_open = false;
    if (m_current)
        retire(std::move(m_current));
}

std::shared_ptr<DcrServers::Session> DcrServers::current()
{
    const QString key = m_deps.serverKey ? m_deps.serverKey() : QString();
    if (m_current && m_current->serverKey == key)
        return m_current;
    if (m_current)
        retire(std::exchange(m_current, nullptr));
    if (key.isEmpty())
        return nullptr;
    m_current = open(key);
    return m_current;
}

std::shared_ptr<DcrServers::Session> DcrServers::open(const QString &key)
{
    const QString path = DcrStore::pathFor(key);
    auto session = std::make_shared<Session>();
    session->serverKey = key;
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        session->store = std::make_unique<DcrStore>(path, *m_deps.clock);
    } catch (const std::exception &error) {
        // The section shows that the report is unavailable; the next showing tries again.
        qCWarning(lcServers, "Could not open the daily report database: %s", error.what());
        return nullptr;
    }
    session->serverUnchanged = [open = m_open, serverKey = m_deps.serverKey, key] {
        return *open && serverKey() == key;
    };
    session->client = m_deps.makeClient();
    session->api = std::make_unique<OdooDcrAPI>(*session->client, session->serverUnchanged);
    session->engine =
        std::make_unique<DcrSyncEngine>(*session->api, *session->store, m_deps.isOnline);
    return session;
}

void DcrServers::retire(std::shared_ptr<Session> session)
{
    if (!session->engine->isBusy())
        return;
    // Its work still runs on this session's objects: keep them, apart from this holder,
    // until it ends, and let go after the engine's signal has returned.
    DcrSyncEngine *engine = session->engine.get();
    auto *kept = new std::shared_ptr<Session>(std::move(session));
    QObject::connect(
        engine, &DcrSyncEngine::becameIdle, engine,
        [kept] { QTimer::singleShot(0, [kept] { delete kept; }); }, Qt::SingleShotConnection);
}
