#pragma once

// moc cannot parse the standard <concepts> header that the drawings value types include;
// the signals below use none of them.
#ifndef Q_MOC_RUN
#include "drawings/data/DrawingRecords.h"
#include "drawings/data/OfflineManifest.h"
#include "drawings/viewer/SheetViewerWindows.h"
#endif

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class Clock;
class MarkupOutboxHub;
class NotificationCenter;
class OdooAPIClient;
class OfflineDrawingStore;
class SettingsStore;

// What the drawings section shows and does: the server's drawing projects and the one
// last chosen, the chosen project's current set (or its kept offline copy when the
// server can't be reached), keeping a project offline within the storage cap, quiet
// refreshes of the other kept projects, the storage they take, and opening a sheet.
//
// GUI thread. Operations are QCoro tasks that never throw; failures end in the
// messages. After every await an operation checks that the model still exists and that
// the selection is still the one it worked for.
class DrawingsModel : public QObject
{
    Q_OBJECT

public:
    // Where the listed sheets came from.
    struct ListSource
    {
        enum class Kind { none, live, offline };
        Kind kind = Kind::none;
        QString generatedAt;                // live: the set's server time
        std::optional<QDateTime> syncedAt;  // offline: the manifest's last sync

        static ListSource none() { return {}; }
        static ListSource live(QString generatedAt) { return {Kind::live, std::move(generatedAt), {}}; }
        static ListSource offline(std::optional<QDateTime> syncedAt)
        {
            return {Kind::offline, {}, std::move(syncedAt)};
        }
        friend bool operator==(const ListSource &, const ListSource &) = default;
    };

    // The server calls the model makes; a test's fake completes them in the order it
    // chooses. Each may throw the client's errors.
    class Server
    {
    public:
        virtual ~Server() = default;
        virtual QCoro::Task<QList<DrawingProject>> projects() = 0;
        virtual QCoro::Task<CurrentSetResponse> currentSet(qint64 projectId, bool useCache) = 0;
        virtual QCoro::Task<> downloadSheet(DrawingSheet sheet, QString destination) = 0;
        // GET "/api/v1/doc_control/changes" of the project since `since` (raw text; the
        // implementation encodes it).
        virtual QCoro::Task<DrawingChangesResponse> changes(qint64 projectId, QString since) = 0;
    };
    // The calls over a REST client of the connected server.
    static std::unique_ptr<Server> overClient(std::unique_ptr<OdooAPIClient> client);

    struct Dependencies
    {
        SettingsStore *settings = nullptr;
        // Connection changes arrive here (SettingsStore::connectionChangedNotification).
        NotificationCenter *notifications = nullptr;
        std::unique_ptr<Server> server;
        // The offline store of the connected server; empty: the one of the settings'
        // server (OfflineDrawingStore::forConnectedServer). May throw.
        std::function<std::shared_ptr<OfflineDrawingStore>()> openStore;
        // Queued markups are pushed after an offline copy was refreshed; null: never.
        MarkupOutboxHub *outboxes = nullptr;
        // The reachability flag; empty counts as connected.
        std::function<bool()> isConnected;
        // The time stamped on offline syncs.
        Clock *clock = nullptr;
        // Opens a sheet window.
        std::function<void(const SheetViewerWindows::Source &)> openSheet;
    };

    explicit DrawingsModel(Dependencies dependencies, QObject *parent = nullptr);
    ~DrawingsModel() override;

    // Published state; changed() follows every change of any of it.
    QList<DrawingProject> projects() const { return m_projects; }
    std::optional<qint64> selectedProjectId() const { return m_selectedProjectId; }
    // Stores the choice and loads its set; the same value again does nothing.
    void setSelectedProjectId(std::optional<qint64> id);
    // The search text; kept for the view, never read by the model.
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QList<DrawingSheet> sheets() const { return m_sheets; }
    ListSource source() const { return m_source; }
    std::optional<OfflineManifest> manifest() const { return m_manifest; }
    bool isLoadingProjects() const { return m_isLoadingProjects; }
    bool isLoadingSet() const { return m_isLoadingSet; }
    bool isSyncing() const { return m_isSyncing; }
    std::optional<QString> syncMessage() const { return m_syncMessage; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    qint64 storageUsed() const { return m_storageUsed; }
    // Whether load() has run at least once (it reloads on a change of connection then).
    bool hasLoaded() const { return m_hasLoaded; }

    bool isPinned() const;
    QString selectedProjectName() const;
    // The kept copy of exactly this revision, and a kept copy of another revision of
    // the same sheet.
    std::optional<OfflineSheetEntry> offlineEntry(const DrawingSheet &sheet) const;
    std::optional<OfflineSheetEntry> outdatedOfflineEntry(const DrawingSheet &sheet) const;
    // The storage cap setting in bytes.
    qint64 capBytes() const;

    QCoro::Task<> load();
    QCoro::Task<> loadSet();
    QCoro::Task<> setPinned(bool pinned);
    QCoro::Task<> syncNow();
    QCoro::Task<> open(DrawingSheet sheet, bool preferOffline);

    // The sentence for a failed call.
    static QString describe(const std::exception_ptr &error);

Q_SIGNALS:
    void changed();

private:
    template<typename T>
    void update(T &member, std::type_identity_t<T> value);
    void setLoadingSet(bool loading);
    void setStorageUsed(qint64 bytes);
    // Opens the store of the connected server when none is held; null when it can't.
    std::shared_ptr<OfflineDrawingStore> resolveStore();
    // Forgets everything of the previous server when the connection moved to another.
    void connectionChanged();
    QString connectedServerKey() const;
    QCoro::Task<> syncPinned(CurrentSetResponse current);
    // A fetch of the selected project's set, as it stood when the fetch began; its
    // result is applied only while the model lives and the selection still holds.
    // The set requests under way, by project, so that a second caller waits for the
    // first one's answer instead of asking again.
    struct SetRequest;
    using SetRequests = QHash<qint64, std::shared_ptr<SetRequest>>;
    struct SetFetch
    {
        std::shared_ptr<bool> alive;
        std::shared_ptr<Server> server;
        std::shared_ptr<SetRequests> inFlight;
        quint64 selection = 0;
        qint64 projectId = 0;
        CurrentSetResponse current;
        std::exception_ptr failure;
    };
    // Call only with a project selected.
    SetFetch beginSetFetch() const;
    static QCoro::Task<SetFetch> finishSetFetch(SetFetch fetch, bool useCache);
    QCoro::Task<> refreshOtherPinnedProjects();
    // Tasks the model starts and nobody awaits; they end early only with the model.
    static QCoro::Task<> runLoadSet(QPointer<DrawingsModel> model);
    static QCoro::Task<> runLoad(QPointer<DrawingsModel> model);
    static QCoro::Task<> runRefresh(QPointer<DrawingsModel> model);

    Dependencies m_dependencies;
    // Shared with downloads and refreshes that may outlive the model.
    std::shared_ptr<Server> m_server;
    std::shared_ptr<OfflineDrawingStore> m_store;
    std::shared_ptr<SetRequests> m_setRequests = std::make_shared<SetRequests>();
    // Expires with the model; every operation looks at it after each wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Counts changes of the selection, and of the server: a result is applied only
    // while the count it started with still holds.
    quint64 m_selection = 0;
    quint64 m_connection = 0;
    QString m_serverKey;
    bool m_hasLoaded = false;

    QList<DrawingProject> m_projects;
    std::optional<qint64> m_selectedProjectId;
    QString m_query;
    QList<DrawingSheet> m_sheets;
    ListSource m_source;
    std::optional<OfflineManifest> m_manifest;
    bool m_isLoadingProjects = false;
    bool m_isLoadingSet = false;
    bool m_isSyncing = false;
    std::optional<QString> m_syncMessage;
    std::optional<QString> m_errorMessage;
    qint64 m_storageUsed = 0;
};
