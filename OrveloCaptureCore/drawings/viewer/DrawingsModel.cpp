#include "drawings/viewer/DrawingsModel.h"

#include "api/NetworkError.h"
#include "api/OdooAPIClient.h"
#include "api/OdooError.h"
#include "api/UserFacingMessage.h"
#include "drawings/DrawingsServerFolder.h"
#include "drawings/MarkupOutboxHub.h"
#include "drawings/data/OfflineDrawingStore.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "ui/LinuxWording.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace {

Q_LOGGING_CATEGORY(lcDrawings, "com.orvelo.capture.Drawings")

// The setting's own default, for a model without a settings store.
constexpr qint64 defaultCapMB = 2048;
constexpr qint64 bytesPerMB = 1'048'576;

QString updatingText()
{
    return linuxWording(QStringLiteral("Updating offline copy…"));
}

QString couldNotSync(const std::exception_ptr &error)
{
    return linuxWording(QStringLiteral("Couldn't sync: ")) + DrawingsModel::describe(error);
}

QString noOfflineCopyText()
{
    return linuxWording(QStringLiteral("You're offline and this sheet has no offline copy. Pin "
                                       "the project while online to keep one."));
}

// The server calls over the REST client.
class ClientServer final : public DrawingsModel::Server
{
public:
    explicit ClientServer(std::unique_ptr<OdooAPIClient> client) : m_client(std::move(client)) {}

    QCoro::Task<QList<DrawingProject>> projects() override
    {
        return m_client->getDrawingProjects();
    }
    QCoro::Task<CurrentSetResponse> currentSet(qint64 projectId, bool useCache) override
    {
        return m_client->getCurrentSet(projectId, useCache);
    }
    QCoro::Task<> downloadSheet(DrawingSheet sheet, QString destination) override
    {
        return m_client->downloadSheet(sheet, destination);
    }
    // Every item is percent-encoded: a "+" of a time zone offset would otherwise reach
    // the server as a space, and an "&" would end the parameter.
    QCoro::Task<DrawingChangesResponse> changes(qint64 projectId, QString since) override
    {
        const QString path = OdooAPIClient::pathWithQuery(
            QStringLiteral("/api/v1/doc_control/changes"),
            {{QStringLiteral("project_id"), QString::number(projectId)},
             {QStringLiteral("since"), since}});
        return m_client->request<DrawingChangesResponse>(path, "GET");
    }

private:
    std::unique_ptr<OdooAPIClient> m_client;
};

qint64 capBytesOf(const SettingsStore *settings)
{
    // The setting reads as an int, so the product fits easily.
    const qint64 megabytes = settings ? qint64(settings->drawingsStorageCapMB()) : defaultCapMB;
    return megabytes * bytesPerMB;
}

QString serverKeyOf(const SettingsStore *settings)
{
    if (!settings)
        return {};
    const UserDefaults &defaults = settings->defaults();
    return DrawingsServerFolder::serverKey(
        defaults.string(SettingsKeys::odooUrl).value_or(QString()),
        defaults.string(SettingsKeys::odooDb).value_or(QString()));
}

QDateTime nowOf(const Clock *clock)
{
    return clock ? clock->now() : QDateTime::currentDateTimeUtc();
}

DrawingProject projectOf(const OfflineManifest &manifest)
{
    DrawingProject project;
    project.id = manifest.projectId;
    project.name = manifest.projectName;
    return project;
}

// A kept sheet as a list row. Without a download address it counts as having no file
// to fetch.
DrawingSheet sheetOf(const OfflineSheetEntry &entry)
{
    DrawingSheet sheet;
    sheet.sheetRevisionId = entry.sheetRevisionId;
    sheet.documentNumber = entry.documentNumber;
    sheet.sheetNo = entry.sheetNo;
    sheet.revision = entry.revision;
    sheet.title = entry.title;
    sheet.sha256 = entry.sha256;
    sheet.size = entry.size;
    sheet.updatedAt = entry.updatedAt;
    sheet.viewerPath = entry.viewerPath;
    sheet.discipline = entry.discipline;
    return sheet;
}

OfflineDrawingStore::DownloadFunction downloadsOver(std::shared_ptr<DrawingsModel::Server> server)
{
    return [server = std::move(server)](const DrawingSheet &sheet, const QString &destination) {
        return server->downloadSheet(sheet, destination);
    };
}

QCoro::Task<> pushQueuedMarkups(std::shared_ptr<MarkupOutbox> outbox)
{
    const QList<qint64> nothingToPull;
    try {
        co_await outbox->sync(nothingToPull);
    } catch (...) {
        // The outbox keeps what it could not push for its next round.
    }
}

} // namespace

std::unique_ptr<DrawingsModel::Server>
DrawingsModel::overClient(std::unique_ptr<OdooAPIClient> client)
{
    return std::make_unique<ClientServer>(std::move(client));
}

DrawingsModel::DrawingsModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    m_server = std::move(m_dependencies.server);
    if (!m_server && m_dependencies.settings && m_dependencies.notifications)
        m_server = overClient(std::make_unique<OdooAPIClient>(*m_dependencies.settings,
                                                              *m_dependencies.notifications));
    m_serverKey = connectedServerKey();
    if (m_dependencies.notifications)
        m_dependencies.notifications->observe(SettingsStore::connectionChangedNotification, this,
                                              [this](const QVariantMap &) { connectionChanged(); });
}

DrawingsModel::~DrawingsModel()
{
    *m_alive = false;
}

template<typename T>
void DrawingsModel::update(T &member, std::type_identity_t<T> value)
{
    if (member == value)
        return;
    member = std::move(value);
    Q_EMIT changed();
}

void DrawingsModel::setLoadingSet(bool loading)
{
    update(m_isLoadingSet, loading);
}

void DrawingsModel::setStorageUsed(qint64 bytes)
{
    update(m_storageUsed, bytes);
}

void DrawingsModel::setSelectedProjectId(std::optional<qint64> id)
{
    if (id == m_selectedProjectId)
        return;
    m_selectedProjectId = id;
    ++m_selection;
    if (m_dependencies.settings)
        m_dependencies.settings->setDrawingsLastProjectId(id);
    Q_EMIT changed();
    const QPointer<DrawingsModel> self(this);
    runLoadSet(self);
}

void DrawingsModel::setQuery(const QString &query)
{
    update(m_query, query);
}

bool DrawingsModel::isPinned() const
{
    return m_manifest && m_manifest->pinned;
}

QString DrawingsModel::selectedProjectName() const
{
    if (m_selectedProjectId) {
        for (const DrawingProject &project : m_projects) {
            if (project.id == *m_selectedProjectId)
                return project.name;
        }
    }
    return m_manifest ? m_manifest->projectName : QString();
}

std::optional<OfflineSheetEntry> DrawingsModel::offlineEntry(const DrawingSheet &sheet) const
{
    if (!m_manifest)
        return std::nullopt;
    if (const OfflineSheetEntry *entry = m_manifest->entry(sheet.sheetRevisionId))
        return *entry;
    return std::nullopt;
}

std::optional<OfflineSheetEntry>
DrawingsModel::outdatedOfflineEntry(const DrawingSheet &sheet) const
{
    if (!m_manifest)
        return std::nullopt;
    const OfflineSheetEntry *entry = m_manifest->entry(sheet.documentNumber, sheet.sheetNo);
    if (!entry || entry->sheetRevisionId == sheet.sheetRevisionId)
        return std::nullopt;
    return *entry;
}

qint64 DrawingsModel::capBytes() const
{
    return capBytesOf(m_dependencies.settings);
}

QString DrawingsModel::connectedServerKey() const
{
    return serverKeyOf(m_dependencies.settings);
}

std::shared_ptr<OfflineDrawingStore> DrawingsModel::resolveStore()
{
    if (m_store)
        return m_store;
    try {
        if (m_dependencies.openStore)
            m_store = m_dependencies.openStore();
        else if (m_dependencies.settings)
            m_store = OfflineDrawingStore::forConnectedServer(m_dependencies.settings->defaults());
    } catch (const std::exception &error) {
        qCWarning(lcDrawings) << "No offline store:" << error.what();
        m_store.reset();
    }
    return m_store;
}

void DrawingsModel::connectionChanged()
{
    const QString key = connectedServerKey();
    if (key == m_serverKey)
        return;
    m_serverKey = key;
    ++m_connection;
    // Another server's project ids mean nothing here; the remembered id stays for
    // the next load to try.
    ++m_selection;
    m_store.reset();
    m_projects.clear();
    m_selectedProjectId.reset();
    m_sheets.clear();
    m_source = ListSource::none();
    m_manifest.reset();
    m_syncMessage.reset();
    m_errorMessage.reset();
    const std::shared_ptr<OfflineDrawingStore> store = resolveStore();
    m_storageUsed = store ? store->totalBytes() : 0;
    Q_EMIT changed();
    if (m_hasLoaded) {
        const QPointer<DrawingsModel> self(this);
        runLoad(self);
    }
}

QCoro::Task<> DrawingsModel::runLoadSet(QPointer<DrawingsModel> model)
{
    if (model)
        co_await model->loadSet();
}

QCoro::Task<> DrawingsModel::runLoad(QPointer<DrawingsModel> model)
{
    if (model)
        co_await model->load();
}

QCoro::Task<> DrawingsModel::runRefresh(QPointer<DrawingsModel> model)
{
    if (model)
        co_await model->refreshOtherPinnedProjects();
}

QCoro::Task<> DrawingsModel::load()
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<Server> server = m_server;
    const quint64 connection = m_connection;
    const QPointer<DrawingsModel> self(this);
    m_hasLoaded = true;

    const std::shared_ptr<OfflineDrawingStore> store = resolveStore();
    setStorageUsed(store ? store->totalBytes() : 0);
    update(m_isLoadingProjects, true);

    QList<DrawingProject> projects;
    bool fetched = false;
    if (server) {
        try {
            projects = co_await server->projects();
            fetched = true;
        } catch (...) {
        }
        if (!*alive)
            co_return;
    }
    // A load of the previous server: the one started for the new server takes over.
    if (connection != m_connection)
        co_return;
    if (!fetched) {
        if (store) {
            for (const OfflineManifest &manifest : store->allManifests()) {
                if (manifest.pinned)
                    projects.append(projectOf(manifest));
            }
        }
    }
    update(m_projects, projects);

    if (!m_selectedProjectId) {
        std::optional<qint64> chosen;
        const std::optional<qint64> remembered =
            m_dependencies.settings ? m_dependencies.settings->drawingsLastProjectId()
                                    : std::nullopt;
        for (const DrawingProject &project : m_projects) {
            if (remembered && project.id == *remembered)
                chosen = project.id;
        }
        if (!chosen && !m_projects.isEmpty())
            chosen = m_projects.first().id;
        if (chosen)
            setSelectedProjectId(chosen);
        // Started once the selection is known, so the project just chosen is left to
        // its own load.
        runRefresh(self);
        update(m_isLoadingProjects, false);
        co_return;
    }
    runRefresh(self);
    co_await loadSet();
    if (!*alive)
        co_return;
    update(m_isLoadingProjects, false);
}

QCoro::Task<> DrawingsModel::loadSet()
{
    if (!m_selectedProjectId)
        co_return;
    SetFetch fetch = beginSetFetch();

    setLoadingSet(true);
    update(m_errorMessage, std::optional<QString>());
    update(m_manifest, m_store ? m_store->manifest(fetch.projectId) : std::nullopt);

    fetch = co_await finishSetFetch(fetch, true);
    if (!*fetch.alive)
        co_return;

    if (fetch.selection == m_selection) {
        if (!fetch.failure) {
            update(m_sheets, fetch.current.sheets);
            update(m_source, ListSource::live(fetch.current.generatedAt));
            if (isPinned()) {
                const std::shared_ptr<bool> alive = fetch.alive;
                co_await syncPinned(fetch.current);
                if (!*alive)
                    co_return;
            }
        } else if (m_manifest && m_manifest->pinned && !m_manifest->entries.isEmpty()) {
            QList<DrawingSheet> kept;
            for (const OfflineSheetEntry &entry : m_manifest->entries)
                kept.append(sheetOf(entry));
            update(m_sheets, kept);
            update(m_source, ListSource::offline(m_manifest->syncedAt));
        } else {
            update(m_sheets, QList<DrawingSheet>());
            update(m_source, ListSource::none());
            update(m_errorMessage, std::optional<QString>(describe(fetch.failure)));
        }
    }
    setLoadingSet(false);
}

QCoro::Task<> DrawingsModel::syncPinned(CurrentSetResponse given)
{
    if (!m_store || !m_selectedProjectId || m_isSyncing)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<Server> server = m_server;
    const std::shared_ptr<OfflineDrawingStore> store = m_store;
    const qint64 id = *m_selectedProjectId;
    const QString name = selectedProjectName();
    const quint64 selection = m_selection;
    const QString serverKey = m_serverKey;

    update(m_isSyncing, true);
    update(m_syncMessage, std::optional<QString>(updatingText()));
    const qint64 cap = capBytes();

    std::optional<QString> message;
    // Every caller has just had the set from the server (a 304 included: the remembered
    // answer is then what the server would send), so it is not asked for again.
    const CurrentSetResponse current = given;
    // The client asks whichever server is connected now; another server's set must
    // not land in this server's copies.
    const bool ready = connectedServerKey() == serverKey;
    if (ready) {
        std::optional<OfflineSyncReport> report;
        try {
            const QDateTime now = nowOf(m_dependencies.clock);
            const OfflineDrawingStore::DownloadFunction download = downloadsOver(server);
            report = co_await store->sync(id, name, current, cap, now, download);
        } catch (...) {
            message = couldNotSync(std::current_exception());
        }
        if (!*alive)
            co_return;
        if (report) {
            message = report->summary();
            if (!report->failed.isEmpty())
                qCCritical(lcDrawings, "Offline sync: %lld sheet(s) failed",
                           static_cast<long long>(report->failed.size()));
            if (m_dependencies.outboxes) {
                std::shared_ptr<MarkupOutbox> outbox;
                try {
                    outbox = m_dependencies.outboxes->current();
                } catch (...) {
                }
                if (outbox)
                    pushQueuedMarkups(outbox);
            }
        }
    }

    const std::optional<OfflineManifest> reread = store->manifest(id);
    if (selection == m_selection) {
        if (message)
            update(m_syncMessage, message);
        update(m_manifest, reread);
    }
    setStorageUsed(m_store ? m_store->totalBytes() : 0);
    update(m_isSyncing, false);
}

QCoro::Task<> DrawingsModel::refreshOtherPinnedProjects()
{
    // Runs to its end with what it took here; it looks at the model only while the
    // model exists.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<Server> server = m_server;
    const std::shared_ptr<OfflineDrawingStore> store = m_store;
    SettingsStore *const settings = m_dependencies.settings;
    const Clock *const clock = m_dependencies.clock;
    const QString serverKey = m_serverKey;
    if (!store || !server)
        co_return;

    const QList<OfflineManifest> manifests = store->allManifests();
    for (const OfflineManifest &manifest : manifests) {
        // Another server's answers must not reach this server's copies.
        if (serverKeyOf(settings) != serverKey)
            co_return;
        if (!manifest.pinned || !manifest.generatedAt)
            continue;
        if (*alive && m_selectedProjectId && *m_selectedProjectId == manifest.projectId)
            continue;
        const qint64 projectId = manifest.projectId;
        const QString projectName = manifest.projectName;
        const QString since = *manifest.generatedAt;
        try {
            const DrawingChangesResponse changes = co_await server->changes(projectId, since);
            if (serverKeyOf(settings) != serverKey)
                co_return;
            if (changes.added.isEmpty() && changes.superseded.isEmpty())
                continue;
            const CurrentSetResponse current = co_await server->currentSet(projectId, false);
            if (serverKeyOf(settings) != serverKey)
                co_return;
            const qint64 cap = capBytesOf(settings);
            const QDateTime now = nowOf(clock);
            const OfflineDrawingStore::DownloadFunction download = downloadsOver(server);
            co_await store->sync(projectId, projectName, current, cap, now, download);
        } catch (...) {
            // Tried again after the next load.
        }
    }
    if (*alive && m_store)
        setStorageUsed(m_store->totalBytes());
}

QCoro::Task<> DrawingsModel::setPinned(bool pinned)
{
    if (!m_selectedProjectId || !m_store)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<OfflineDrawingStore> store = m_store;
    const qint64 id = *m_selectedProjectId;

    if (pinned) {
        bool done = false;
        try {
            store->pin(id, selectedProjectName());
            done = true;
        } catch (...) {
            update(m_errorMessage,
                   std::optional<QString>(userFacingMessage(std::current_exception())));
        }
        if (done) {
            update(m_manifest, store->manifest(id));
            co_await syncNow();
            if (!*alive)
                co_return;
        }
    } else {
        try {
            store->unpin(id);
            update(m_manifest, std::optional<OfflineManifest>());
            update(m_syncMessage, std::optional<QString>());
        } catch (...) {
            update(m_errorMessage,
                   std::optional<QString>(userFacingMessage(std::current_exception())));
        }
    }
    setStorageUsed(m_store ? m_store->totalBytes() : 0);
}

QCoro::Task<> DrawingsModel::syncNow()
{
    if (!m_selectedProjectId)
        co_return;
    SetFetch fetch = beginSetFetch();
    // Conditional: an unchanged set costs a 304.
    fetch = co_await finishSetFetch(fetch, true);
    if (!*fetch.alive || fetch.selection != m_selection)
        co_return;
    if (fetch.failure) {
        update(m_syncMessage, std::optional<QString>(couldNotSync(fetch.failure)));
        co_return;
    }
    update(m_sheets, fetch.current.sheets);
    update(m_source, ListSource::live(fetch.current.generatedAt));
    co_await syncPinned(fetch.current);
}

DrawingsModel::SetFetch DrawingsModel::beginSetFetch() const
{
    SetFetch fetch;
    fetch.alive = m_alive;
    fetch.server = m_server;
    fetch.inFlight = m_setRequests;
    fetch.selection = m_selection;
    fetch.projectId = *m_selectedProjectId;
    return fetch;
}

struct DrawingsModel::SetRequest
{
    QPromise<void> promise;
    QFuture<void> done = promise.future();
    CurrentSetResponse current;
    std::exception_ptr failure;
};

QCoro::Task<DrawingsModel::SetFetch> DrawingsModel::finishSetFetch(SetFetch fetch, bool useCache)
{
    const std::shared_ptr<SetRequests> inFlight = fetch.inFlight;
    // A request of the same project under way answers this one too.
    if (useCache && inFlight && inFlight->contains(fetch.projectId)) {
        const std::shared_ptr<SetRequest> joined = inFlight->value(fetch.projectId);
        co_await QFuture<void>(joined->done);
        fetch.current = joined->current;
        fetch.failure = joined->failure;
        co_return fetch;
    }
    const auto request = std::make_shared<SetRequest>();
    request->promise.start();
    if (useCache && inFlight)
        inFlight->insert(fetch.projectId, request);
    try {
        if (!fetch.server)
            throw OdooError::notConfigured();
        fetch.current = co_await fetch.server->currentSet(fetch.projectId, useCache);
    } catch (...) {
        fetch.failure = std::current_exception();
    }
    request->current = fetch.current;
    request->failure = fetch.failure;
    if (inFlight && inFlight->value(fetch.projectId) == request)
        inFlight->remove(fetch.projectId);
    request->promise.finish();
    co_return fetch;
}

QCoro::Task<> DrawingsModel::open(DrawingSheet sheet, bool preferOffline)
{
    const bool live = m_source.kind == ListSource::Kind::live;
    // The flag is asked only for a live list.
    const bool online = live && (!m_dependencies.isConnected || m_dependencies.isConnected());
    const std::optional<OfflineSheetEntry> entry = offlineEntry(sheet);
    QString keptFile;
    if (entry && m_store && m_selectedProjectId)
        keptFile = m_store->fileURL(*m_selectedProjectId, *entry);

    const auto show = [this](const SheetViewerWindows::Source &source) {
        if (m_dependencies.openSheet)
            m_dependencies.openSheet(source);
    };
    if (online && !preferOffline) {
        show(SheetViewerWindows::Online{sheet, keptFile});
    } else if (!keptFile.isEmpty()) {
        show(SheetViewerWindows::Offline{*entry, keptFile,
                                         m_manifest ? m_manifest->syncedAt : std::nullopt});
    } else if (online) {
        show(SheetViewerWindows::Online{sheet, QString()});
    } else {
        update(m_errorMessage, std::optional<QString>(noOfflineCopyText()));
    }
    co_return;
}

QString DrawingsModel::describe(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const NetworkError &network) {
        if (network.isUnreachable())
            return linuxWording(QStringLiteral("Orvelo can't be reached right now."));
    } catch (const OdooError &odoo) {
        if (odoo.kind() == OdooError::Kind::HttpError && odoo.statusCode() == 404)
            return linuxWording(
                QStringLiteral("Drawing control isn't available on this Orvelo server yet."));
    } catch (...) {
    }
    return userFacingMessage(error);
}
