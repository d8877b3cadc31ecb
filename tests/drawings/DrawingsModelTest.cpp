#include "drawings/viewer/DrawingsModel.h"

#include "MarkupOutboxFixture.h"
#include "api/NetworkError.h"
#include "api/OdooAPIClient.h"
#include "api/OdooError.h"
#include "api/UserFacingMessage.h"
#include "drawings/MarkupOutboxHub.h"
#include "drawings/data/OfflineDrawingStore.h"
#include "foundation/AtomicFile.h"
#include "settings/SettingsKeys.h"
#include "support/AsyncLatch.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeServer.h"
#include "support/OfflineSheets.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace {

const QString unreachable = s("Orvelo can't be reached right now.");
const QString notAvailable = s("Drawing control isn't available on this Orvelo server yet.");
const QString noOfflineCopy = s("You're offline and this sheet has no offline copy. Pin the "
                                "project while online to keep one.");

// What the fake server answers; the model's calls read it when they complete, so a
// test may change an answer while its call is held.
struct Backend
{
    QStringList calls;
    QList<DrawingProject> projects;
    std::exception_ptr projectsError;
    QHash<qint64, CurrentSetResponse> sets;
    QHash<qint64, std::exception_ptr> setErrors;
    QHash<qint64, DrawingChangesResponse> changes;
    QHash<qint64, std::exception_ptr> changesErrors;
    // Calls with these labels ("projects", "set 7 cached", "set 7 fresh",
    // "download 101") wait until the test opens their latch.
    QHash<QString, std::shared_ptr<AsyncLatch>> gates;

    std::shared_ptr<AsyncLatch> hold(const QString &label)
    {
        auto latch = std::make_shared<AsyncLatch>();
        gates.insert(label, latch);
        return latch;
    }
    int count(const QString &label) const { return int(calls.count(label)); }
};

QCoro::Task<> passGate(std::shared_ptr<Backend> backend, QString label)
{
    backend->calls.append(label);
    const std::shared_ptr<AsyncLatch> gate = backend->gates.value(label);
    if (gate)
        co_await gate->wait();
}

// Touches only the shared answers after a wait, so a held call may outlive the model.
class FakeCalls final : public DrawingsModel::Server
{
public:
    explicit FakeCalls(std::shared_ptr<Backend> backend) : m_backend(std::move(backend)) {}

    QCoro::Task<QList<DrawingProject>> projects() override
    {
        const std::shared_ptr<Backend> backend = m_backend;
        const QString label = s("projects");
        co_await passGate(backend, label);
        if (backend->projectsError)
            std::rethrow_exception(backend->projectsError);
        co_return backend->projects;
    }

    QCoro::Task<CurrentSetResponse> currentSet(qint64 projectId, bool useCache) override
    {
        const std::shared_ptr<Backend> backend = m_backend;
        const QString label = s("set %1 %2").arg(projectId).arg(useCache ? s("cached") : s("fresh"));
        co_await passGate(backend, label);
        if (backend->setErrors.contains(projectId))
            std::rethrow_exception(backend->setErrors.value(projectId));
        co_return backend->sets.value(projectId);
    }

    QCoro::Task<> downloadSheet(DrawingSheet sheet, QString destination) override
    {
        const std::shared_ptr<Backend> backend = m_backend;
        const QString label = s("download %1").arg(sheet.sheetRevisionId);
        co_await passGate(backend, label);
        QDir().mkpath(QFileInfo(destination).absolutePath());
        writeFileAtomically(destination, sheetBytes(sheet.sheetRevisionId));
    }

    QCoro::Task<DrawingChangesResponse> changes(qint64 projectId, QString since) override
    {
        const std::shared_ptr<Backend> backend = m_backend;
        const QString label = s("changes %1 %2").arg(projectId).arg(since);
        co_await passGate(backend, label);
        if (backend->changesErrors.contains(projectId))
            std::rethrow_exception(backend->changesErrors.value(projectId));
        co_return backend->changes.value(projectId);
    }

private:
    std::shared_ptr<Backend> m_backend;
};

// Lets a held call go on and gives its waiter its turn.
void release(AsyncLatch &latch)
{
    latch.open();
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

std::exception_ptr errorOf(auto error)
{
    return std::make_exception_ptr(error);
}

std::exception_ptr timedOut()
{
    return errorOf(NetworkError(QNetworkReply::TimeoutError, s("timed out")));
}

CurrentSetResponse setOf(qint64 projectId, const QList<DrawingSheet> &sheets,
                         const QString &generatedAt = s("2026-03-05T10:00:00Z"))
{
    return {projectId, generatedAt, sheets, qint64(sheets.size())};
}

DrawingProject project(qint64 id, const QString &name)
{
    DrawingProject result;
    result.id = id;
    result.name = name;
    return result;
}

QList<qint64> idsOf(const QList<DrawingSheet> &sheets)
{
    QList<qint64> ids;
    for (const DrawingSheet &sheet : sheets)
        ids.append(sheet.sheetRevisionId);
    return ids;
}

// A signed-in settings home, the model over the fake calls and the real offline store of
// the configured server.
struct Bench : SettingsHome
{
    std::shared_ptr<Backend> backend = std::make_shared<Backend>();
    FakeClock clock{offlineMoment(8)};
    bool connected = true;
    QList<SheetViewerWindows::Source> opened;
    // The outbox hub hands out nothing until an API key is stored.
    ScriptedMarkupTransport *transport = nullptr;
    MarkupOutboxHub outboxes{settings, clock, [this] {
                                 auto made = std::make_unique<ScriptedMarkupTransport>();
                                 transport = made.get();
                                 return made;
                             }};
    std::unique_ptr<DrawingsModel> model;

    explicit Bench(const QString &server = s("https://a.example.com"))
    {
        useServer(server);
        backend->projects = {project(1, s("Tower")), project(2, s("Annex"))};
        backend->sets.insert(1, setOf(1, {offlineSheet(101), offlineSheet(102)}));
        backend->sets.insert(2, setOf(2, {offlineSheet(201)}));
        DrawingsModel::Dependencies dependencies;
        dependencies.settings = &settings;
        dependencies.notifications = &center;
        dependencies.server = std::make_unique<FakeCalls>(backend);
        dependencies.isConnected = [this] { return connected; };
        dependencies.clock = &clock;
        dependencies.outboxes = &outboxes;
        dependencies.openSheet = [this](const SheetViewerWindows::Source &source) {
            opened.append(source);
        };
        model = std::make_unique<DrawingsModel>(std::move(dependencies));
    }

    void useServer(const QString &address)
    {
        defaults.set(SettingsKeys::odooUrl, address);
        defaults.set(SettingsKeys::odooDb, s("prod"));
    }

    // The store of the server configured now, as the model opens it.
    std::shared_ptr<OfflineDrawingStore> store() const
    {
        return OfflineDrawingStore::forConnectedServer(defaults);
    }

    // Keeps `sheets` of a pinned project as a real pass would.
    void keep(qint64 projectId, const QString &name, const QList<DrawingSheet> &sheets,
              const QString &generatedAt = s("2026-03-01T09:00:00Z"))
    {
        const std::shared_ptr<OfflineDrawingStore> offline = store();
        offline->pin(projectId, name);
        const auto download = [](const DrawingSheet &sheet, const QString &destination) -> QCoro::Task<> {
            writeFileAtomically(destination, sheetBytes(sheet.sheetRevisionId));
            co_return;
        };
        awaitTask(offline->sync(projectId, name, setOf(projectId, sheets, generatedAt), 0,
                                offlineMoment(3), download));
    }

    void writeManifest(const OfflineManifest &manifest)
    {
        const QString folder = store()->root() + u'/' + QString::number(manifest.projectId);
        QDir().mkpath(folder);
        writeFileAtomically(folder + s("/manifest.json"), manifest.toJson());
    }

    bool waitFor(const std::function<bool()> &done, int ms = 5000)
    {
        return QTest::qWaitFor(done, ms);
    }

    // Loads and waits for the chosen project's set to settle.
    void loadAll()
    {
        awaitTask(model->load());
        ASSERT_TRUE(waitFor([this] { return !model->isLoadingSet() && !model->isSyncing(); }));
    }
};

} // namespace

TEST(DrawingsModelTest, AnEarlierProjectsSetIsNeverAppliedOverTheLaterChoice)
{
    const struct
    {
        bool earlierEndsFirst;
        bool earlierFails;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "earlier ends first " << c.earlierEndsFirst
                                        << ", fails " << c.earlierFails);
        Bench bench;
        if (c.earlierFails)
            bench.backend->setErrors.insert(1, errorOf(OdooError::httpError(500)));
        const auto first = bench.backend->hold(s("set 1 cached"));
        const auto second = bench.backend->hold(s("set 2 cached"));
        DrawingsModel &model = *bench.model;

        model.setSelectedProjectId(1);
        model.setSelectedProjectId(2);
        EXPECT_TRUE(model.isLoadingSet());

        if (c.earlierEndsFirst) {
            release(*first);
            // The flag follows the earlier load's end although the later still runs.
            EXPECT_FALSE(model.isLoadingSet());
            EXPECT_TRUE(model.sheets().isEmpty());
            release(*second);
        } else {
            release(*second);
            EXPECT_FALSE(model.isLoadingSet());
            release(*first);
        }
        EXPECT_EQ(idsOf(model.sheets()), (QList<qint64>{201}));
        EXPECT_EQ(model.source(), DrawingsModel::ListSource::live(s("2026-03-05T10:00:00Z")));
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_FALSE(model.isLoadingSet());
        EXPECT_EQ(bench.settings.drawingsLastProjectId(), 2);
    }
}

TEST(DrawingsModelTest, LoadChoosesTheRememberedProjectWhileItIsListed)
{
    const struct
    {
        std::optional<qint64> remembered;
        QList<DrawingProject> listed;
        std::optional<qint64> chosen;
    } cases[] = {
        {2, {project(1, s("Tower")), project(2, s("Annex"))}, 2},
        {9, {project(1, s("Tower")), project(2, s("Annex"))}, 1},
        {std::nullopt, {project(2, s("Annex")), project(1, s("Tower"))}, 2},
        {9, {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "remembered " << c.remembered.value_or(-1));
        Bench bench;
        bench.backend->projects = c.listed;
        bench.settings.setDrawingsLastProjectId(c.remembered);

        bench.loadAll();

        EXPECT_EQ(bench.model->projects(), c.listed);
        EXPECT_EQ(bench.model->selectedProjectId(), c.chosen);
        EXPECT_EQ(bench.settings.drawingsLastProjectId(), c.chosen ? c.chosen : c.remembered);
        EXPECT_FALSE(bench.model->isLoadingProjects());
        EXPECT_EQ(bench.model->errorMessage(), std::nullopt);
        if (c.chosen) {
            EXPECT_EQ(bench.backend->count(s("set %1 cached").arg(*c.chosen)), 1);
            EXPECT_EQ(bench.model->sheets(), bench.backend->sets.value(*c.chosen).sheets);
        } else {
            EXPECT_FALSE(bench.backend->calls.join(u' ').contains(s("set ")));
        }
    }
}

TEST(DrawingsModelTest, AssigningTheSameProjectStoresAndLoadsNothingAndNoneKeepsTheList)
{
    Bench bench;
    bench.loadAll();
    ASSERT_EQ(bench.model->selectedProjectId(), 1);
    const QStringList calls = bench.backend->calls;
    bench.defaults.remove(SettingsKeys::drawingsLastProjectId);
    int changes = 0;
    QObject::connect(bench.model.get(), &DrawingsModel::changed, [&changes] { ++changes; });

    bench.model->setSelectedProjectId(1);
    EXPECT_EQ(bench.settings.drawingsLastProjectId(), std::nullopt);
    EXPECT_EQ(bench.backend->calls, calls);
    EXPECT_EQ(changes, 0);

    bench.settings.setDrawingsLastProjectId(1);
    bench.model->setSelectedProjectId(std::nullopt);
    EXPECT_EQ(bench.settings.drawingsLastProjectId(), std::nullopt);
    EXPECT_EQ(bench.backend->calls, calls);
    EXPECT_EQ(idsOf(bench.model->sheets()), (QList<qint64>{101, 102}));
    EXPECT_GT(changes, 0);
}

TEST(DrawingsModelTest, AFailedSetFallsBackOnlyToAPinnedCopyWithSheets)
{
    enum class Kept { pinnedWithSheets, pinnedEmpty, unpinnedWithSheets, nothing };
    const struct
    {
        Kept kept;
        bool offline;
    } cases[] = {{Kept::pinnedWithSheets, true},
                 {Kept::pinnedEmpty, false},
                 {Kept::unpinnedWithSheets, false},
                 {Kept::nothing, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.kept));
        Bench bench;
        if (c.kept == Kept::pinnedWithSheets || c.kept == Kept::unpinnedWithSheets)
            bench.keep(1, s("Tower"), {offlineSheet(101), offlineSheet(102)});
        if (c.kept == Kept::unpinnedWithSheets) {
            OfflineManifest manifest = *bench.store()->manifest(1);
            manifest.pinned = false;
            bench.writeManifest(manifest);
        }
        if (c.kept == Kept::pinnedEmpty)
            bench.store()->pin(1, s("Tower"));
        bench.backend->setErrors.insert(1, timedOut());

        bench.loadAll();

        const DrawingsModel &model = *bench.model;
        if (c.offline) {
            EXPECT_EQ(model.source(), DrawingsModel::ListSource::offline(offlineMoment(3)));
            EXPECT_EQ(idsOf(model.sheets()), (QList<qint64>{101, 102}));
            for (const DrawingSheet &sheet : model.sheets()) {
                EXPECT_TRUE(sheet.downloadUrl.isEmpty());
                EXPECT_FALSE(sheet.hasFile());
                EXPECT_EQ(sheet.title, offlineSheet(sheet.sheetRevisionId).title);
                EXPECT_EQ(sheet.discipline, s("Architectural"));
            }
            EXPECT_EQ(model.errorMessage(), std::nullopt);
        } else {
            EXPECT_EQ(model.source(), DrawingsModel::ListSource::none());
            EXPECT_TRUE(model.sheets().isEmpty());
            EXPECT_EQ(model.errorMessage(), unreachable);
        }
    }
}

TEST(DrawingsModelTest, AFailedSetIsDescribedForTheUser)
{
    const struct
    {
        std::exception_ptr error;
        QString shown;
    } cases[] = {
        {timedOut(), unreachable},
        {errorOf(NetworkError(QNetworkReply::HostNotFoundError, s("no host"))), unreachable},
        {errorOf(NetworkError(QNetworkReply::ConnectionRefusedError, s("refused"))), unreachable},
        {errorOf(OdooError::httpError(404)), notAvailable},
        {errorOf(OdooError::httpError(500)), userFacingMessage(errorOf(OdooError::httpError(500)))},
        {errorOf(NetworkError(QNetworkReply::SslHandshakeFailedError, s("tls"))),
         userFacingMessage(errorOf(NetworkError(QNetworkReply::SslHandshakeFailedError, s("tls"))))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(DrawingsModel::describe(c.error), c.shown);
        Bench bench;
        bench.backend->setErrors.insert(1, c.error);
        bench.loadAll();
        EXPECT_EQ(bench.model->errorMessage(), c.shown);
        EXPECT_EQ(bench.model->source(), DrawingsModel::ListSource::none());
    }
    // The 500's sentence is the error's own, not one of the two above.
    EXPECT_NE(userFacingMessage(errorOf(OdooError::httpError(500))), notAvailable);
}

TEST(DrawingsModelTest, TheStoredCapReachesTheOfflineSyncInBytes)
{
    const struct
    {
        std::optional<qint64> storedMB; // none: key missing
        qint64 capBytes;
    } cases[] = {{0, 2'147'483'648}, {std::nullopt, 2'147'483'648}, {100, 104'857'600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.capBytes);
        Bench bench;
        if (c.storedMB)
            bench.defaults.set(SettingsKeys::drawingsStorageCapMb, qlonglong(*c.storedMB));
        else
            bench.defaults.remove(SettingsKeys::drawingsStorageCapMb);
        EXPECT_EQ(bench.model->capBytes(), c.capBytes);

        // Stated sizes that fill the cap to the byte: the third sheet no longer fits,
        // and a cap one byte smaller would turn the second away too. (The files are
        // smaller than stated, so the two admitted ones fail their check.)
        DrawingSheet big = offlineSheet(101);
        big.size = c.capBytes - 10;
        DrawingSheet small = offlineSheet(102);
        small.size = 10;
        DrawingSheet extra = offlineSheet(103);
        extra.size = 1;
        bench.backend->sets.insert(1, setOf(1, {big, small, extra}));
        bench.store()->pin(1, s("Tower"));

        bench.loadAll();

        EXPECT_EQ(bench.model->syncMessage(), s("2 failed, 1 skipped — storage limit reached"));
        EXPECT_EQ(bench.backend->count(s("download 101")), 1);
        EXPECT_EQ(bench.backend->count(s("download 102")), 1);
        EXPECT_EQ(bench.backend->count(s("download 103")), 0);
        EXPECT_EQ(bench.model->storageUsed(), 0);
    }
}

TEST(DrawingsModelTest, OpenPicksOnlineOfflineOrExplains)
{
    enum class List { live, offline, none };
    enum class Opens { online, onlineWithCopy, offline, message };
    const struct
    {
        List list;
        bool network;
        bool preferOffline;
        bool kept;
        Opens opens;
    } cases[] = {
        {List::live, true, false, true, Opens::onlineWithCopy},
        {List::live, true, false, false, Opens::online},
        {List::live, true, true, true, Opens::offline},
        {List::live, true, true, false, Opens::online},
        {List::live, false, false, true, Opens::offline},
        {List::live, false, false, false, Opens::message},
        {List::live, false, true, false, Opens::message},
        {List::offline, true, false, true, Opens::offline},
        {List::offline, true, false, false, Opens::message},
        {List::offline, false, true, true, Opens::offline},
        {List::none, true, false, true, Opens::offline},
        {List::none, true, false, false, Opens::message},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "list " << int(c.list) << ", network " << c.network
                                        << ", prefer offline " << c.preferOffline << ", kept "
                                        << c.kept);
        Bench bench;
        // Sheet 101 has a kept copy; sheet 102 has no file to keep.
        DrawingSheet fileless = offlineSheet(102);
        fileless.downloadUrl.clear();
        bench.backend->sets.insert(1, setOf(1, {offlineSheet(101), fileless}));
        bench.keep(1, s("Tower"), {offlineSheet(101)});
        if (c.list == List::none) {
            OfflineManifest manifest = *bench.store()->manifest(1);
            manifest.pinned = false;
            bench.writeManifest(manifest);
        }
        if (c.list != List::live)
            bench.backend->setErrors.insert(1, timedOut());
        bench.loadAll();
        ASSERT_EQ(bench.model->source().kind,
                  c.list == List::live      ? DrawingsModel::ListSource::Kind::live
                  : c.list == List::offline ? DrawingsModel::ListSource::Kind::offline
                                            : DrawingsModel::ListSource::Kind::none);
        bench.connected = c.network;
        const std::optional<QString> shownBefore = bench.model->errorMessage();

        const DrawingSheet sheet = c.kept ? offlineSheet(101) : fileless;
        const QString keptFile = bench.store()->fileURL(1, offlineEntry(offlineSheet(101)));
        awaitTask(bench.model->open(sheet, c.preferOffline));

        if (c.opens == Opens::message) {
            EXPECT_TRUE(bench.opened.isEmpty());
            EXPECT_EQ(bench.model->errorMessage(), noOfflineCopy);
            continue;
        }
        ASSERT_EQ(bench.opened.size(), 1);
        EXPECT_EQ(bench.model->errorMessage(), shownBefore);
        const SheetViewerWindows::Source &source = bench.opened.first();
        if (c.opens == Opens::offline) {
            const auto *offline = std::get_if<SheetViewerWindows::Offline>(&source);
            ASSERT_NE(offline, nullptr);
            EXPECT_EQ(offline->entry.sheetRevisionId, 101);
            EXPECT_EQ(offline->fileURL, keptFile);
            EXPECT_TRUE(QFileInfo(offline->fileURL).isFile());
            ASSERT_TRUE(bench.model->manifest());
            EXPECT_EQ(offline->syncedAt, bench.model->manifest()->syncedAt);
            EXPECT_TRUE(offline->syncedAt);
        } else {
            const auto *online = std::get_if<SheetViewerWindows::Online>(&source);
            ASSERT_NE(online, nullptr);
            EXPECT_EQ(online->sheet, sheet);
            EXPECT_EQ(online->localFile, c.opens == Opens::onlineWithCopy ? keptFile : QString());
        }
    }
}

TEST(DrawingsModelTest, TheBackgroundRefreshAsksOnlyOtherSyncedPinnedProjects)
{
    Bench bench;
    const QString since = s("2026-03-09T10:00:00+00:00");
    bench.backend->projects = {project(1, s("Alpha"))};
    bench.settings.setDrawingsLastProjectId(1);
    bench.keep(1, s("Alpha"), {offlineSheet(101)}, since);
    bench.backend->sets.insert(1, setOf(1, {offlineSheet(101)}));
    OfflineManifest unpinned = pinnedManifest(2, s("Bravo"));
    unpinned.pinned = false;
    unpinned.generatedAt = since;
    bench.writeManifest(unpinned);
    bench.writeManifest(pinnedManifest(3, s("Charlie"))); // never synced
    const std::pair<qint64, const char *> synced[] = {{4, "Delta"}, {5, "Echo"}, {6, "Foxtrot"}};
    for (const auto &[id, name] : synced) {
        OfflineManifest manifest = pinnedManifest(id, s(name));
        manifest.generatedAt = since;
        bench.writeManifest(manifest);
    }
    bench.backend->changesErrors.insert(4, errorOf(OdooError::httpError(500)));
    bench.backend->changes.insert(5, DrawingChangesResponse{5, since, {}, {}});
    DrawingChangesResponse changed{6, s("2026-03-10T08:00:00+00:00"), {offlineSheet(601)}, {}};
    bench.backend->changes.insert(6, changed);
    bench.backend->sets.insert(6, setOf(6, {offlineSheet(601)}, s("2026-03-10T08:00:00+00:00")));
    const qint64 before = bench.store()->totalBytes();

    bench.loadAll();
    ASSERT_TRUE(bench.waitFor([&] { return bench.model->storageUsed() > before; }));

    QStringList asked;
    for (const QString &call : bench.backend->calls) {
        if (call.startsWith(s("changes")) || call.contains(s("fresh")))
            asked.append(call);
    }
    EXPECT_EQ(asked, (QStringList{s("changes 4 ") + since, s("changes 5 ") + since,
                                  s("changes 6 ") + since, s("set 6 fresh")}));
    const OfflineManifest refreshed = *bench.store()->manifest(6);
    EXPECT_EQ(refreshed.generatedAt, s("2026-03-10T08:00:00+00:00"));
    EXPECT_EQ(refreshed.syncedAt, offlineMoment(8));
    ASSERT_EQ(refreshed.entries.size(), 1);
    EXPECT_EQ(bench.model->storageUsed(), bench.store()->totalBytes());
    EXPECT_EQ(bench.store()->manifest(5)->syncedAt, std::nullopt);
    // The background refresh leaves the section's own state alone.
    EXPECT_EQ(bench.model->syncMessage(), s("Offline copy is up to date"));
    EXPECT_EQ(bench.model->errorMessage(), std::nullopt);
}

TEST(DrawingsModelTest, ARefreshCutShortByAnotherServerLeavesTheFirstServersCopiesAlone)
{
    const QString since = s("2026-03-09T10:00:00+00:00");
    for (const QString &heldCall : {s("changes 5 ") + since, s("set 5 fresh")}) {
        SCOPED_TRACE(heldCall.toStdString());
        Bench bench;
        OfflineManifest kept = pinnedManifest(5, s("Echo"));
        kept.generatedAt = since;
        bench.writeManifest(kept);
        const QString firstRoot = bench.store()->root();
        bench.backend->changes.insert(5, DrawingChangesResponse{5, since, {offlineSheet(501)}, {}});
        bench.backend->sets.insert(5, setOf(5, {offlineSheet(501)}));
        const auto held = bench.backend->hold(heldCall);
        bench.loadAll();
        ASSERT_EQ(bench.backend->count(heldCall), 1);

        // The same project id on the other server answers too, with its own sheets.
        bench.useServer(s("https://b.example.com"));
        bench.center.post(SettingsStore::connectionChangedNotification);
        release(*held);
        QTest::qWait(50);

        EXPECT_EQ(OfflineDrawingStore(firstRoot).manifest(5), kept);
        EXPECT_FALSE(QFileInfo::exists(firstRoot + s("/5/sheets")));
        EXPECT_EQ(bench.backend->count(s("download 501")), 0);
    }
}

TEST(DrawingsModelTest, KeepingOfflineSyncsAtOnceAndLettingGoRemovesTheCopy)
{
    Bench bench;
    bench.keep(2, s("Annex"), {offlineSheet(201)});
    bench.loadAll();
    ASSERT_EQ(bench.model->selectedProjectId(), 1);
    ASSERT_FALSE(bench.model->isPinned());
    const qint64 otherProject = bench.store()->totalBytes();
    const auto download = bench.backend->hold(s("download 102"));

    QCoro::Task<> pinning = bench.model->setPinned(true);
    ASSERT_TRUE(bench.waitFor([&] { return bench.backend->count(s("download 102")) == 1; }));
    EXPECT_TRUE(bench.model->isPinned());
    EXPECT_TRUE(bench.model->isSyncing());
    EXPECT_EQ(bench.model->syncMessage(), s("Updating offline copy…"));
    // Keeping offline asks the server once, conditionally (an unchanged set comes
    // back as a 304 and its remembered answer), and the sync downloads from that set.
    EXPECT_EQ(bench.backend->count(s("set 1 fresh")), 0);
    EXPECT_EQ(bench.backend->count(s("set 1 cached")), 2);
    release(*download);
    awaitTask(std::move(pinning));

    EXPECT_FALSE(bench.model->isSyncing());
    EXPECT_EQ(bench.model->syncMessage(), s("2 downloaded"));
    ASSERT_TRUE(bench.model->manifest());
    EXPECT_EQ(bench.model->manifest()->entries.size(), 2);
    EXPECT_EQ(bench.model->manifest()->projectName, s("Tower"));
    EXPECT_TRUE(bench.model->offlineEntry(offlineSheet(101)));
    const qint64 pinnedBytes = offlineSheet(101).size + offlineSheet(102).size;
    EXPECT_EQ(bench.model->storageUsed(), otherProject + pinnedBytes);

    const QList<DrawingSheet> shown = bench.model->sheets();
    const DrawingsModel::ListSource source = bench.model->source();
    awaitTask(bench.model->setPinned(false));

    EXPECT_FALSE(QFileInfo::exists(bench.store()->root() + s("/1")));
    EXPECT_EQ(bench.model->manifest(), std::nullopt);
    EXPECT_FALSE(bench.model->isPinned());
    EXPECT_EQ(bench.model->syncMessage(), std::nullopt);
    EXPECT_EQ(bench.model->storageUsed(), otherProject);
    EXPECT_EQ(bench.model->sheets(), shown);
    EXPECT_EQ(bench.model->source(), source);
}

// "Keep offline" while the set is still on its way asks for it no second time: the
// pin's sync waits for the answer already coming.
TEST(DrawingsModelTest, KeepingOfflineWhileTheSetLoadsAsksForItOnce)
{
    Bench bench;
    bench.loadAll();
    ASSERT_EQ(bench.backend->count(s("set 1 cached")), 1);
    const auto set = bench.backend->hold(s("set 1 cached"));
    QCoro::Task<> loading = bench.model->loadSet();
    ASSERT_TRUE(bench.waitFor([&] { return bench.backend->count(s("set 1 cached")) == 2; }));
    QCoro::Task<> pinning = bench.model->setPinned(true);
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(bench.backend->count(s("set 1 cached")), 2);

    release(*set);
    awaitTask(std::move(loading));
    awaitTask(std::move(pinning));
    ASSERT_TRUE(bench.waitFor([&] { return !bench.model->isSyncing(); }));
    EXPECT_EQ(bench.backend->count(s("set 1 cached")), 2);
    EXPECT_EQ(bench.backend->count(s("set 1 fresh")), 0);
    EXPECT_EQ(bench.backend->count(s("download 101")), 1);
    EXPECT_EQ(bench.backend->count(s("download 102")), 1);
    EXPECT_EQ(bench.model->syncMessage(), s("2 downloaded"));
}

TEST(DrawingsModelTest, AnotherServerClearsTheSectionAndBringsItsOwnStore)
{
    Bench bench;
    bench.keep(1, s("Tower"), {offlineSheet(101)});
    bench.loadAll();
    ASSERT_TRUE(bench.model->manifest());
    const QString firstRoot = bench.store()->root();

    // The same server under another key of the account changes nothing.
    bench.center.post(SettingsStore::connectionChangedNotification);
    EXPECT_EQ(bench.model->selectedProjectId(), 1);
    EXPECT_FALSE(bench.model->sheets().isEmpty());

    bench.useServer(s("https://b.example.com"));
    ASSERT_NE(bench.store()->root(), firstRoot);
    bench.keep(7, s("Depot"), {offlineSheet(701), offlineSheet(702)});
    const auto projects = bench.backend->hold(s("projects"));
    bench.backend->projectsError = timedOut();
    bench.backend->setErrors.insert(7, timedOut());
    bench.center.post(SettingsStore::connectionChangedNotification);

    const DrawingsModel &model = *bench.model;
    EXPECT_TRUE(model.projects().isEmpty());
    EXPECT_EQ(model.selectedProjectId(), std::nullopt);
    EXPECT_TRUE(model.sheets().isEmpty());
    EXPECT_EQ(model.source(), DrawingsModel::ListSource::none());
    EXPECT_EQ(model.manifest(), std::nullopt);
    EXPECT_EQ(model.syncMessage(), std::nullopt);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.storageUsed(), offlineSheet(701).size + offlineSheet(702).size);

    // The section loads again, from the other server's pinned copies.
    release(*projects);
    ASSERT_TRUE(bench.waitFor([&] { return !model.isLoadingSet() && !model.isLoadingProjects(); }));
    EXPECT_EQ(model.projects(), (QList<DrawingProject>{project(7, s("Depot"))}));
    EXPECT_EQ(model.selectedProjectId(), 7);
    EXPECT_EQ(model.source().kind, DrawingsModel::ListSource::Kind::offline);
    EXPECT_EQ(idsOf(model.sheets()), (QList<qint64>{701, 702}));
    EXPECT_TRUE(QFileInfo::exists(firstRoot + s("/1/manifest.json")));
}

TEST(DrawingsModelTest, AModelGoneWhileItsCallsWaitIsLeftAlone)
{
    Bench bench;
    bench.store()->pin(1, s("Tower"));
    const auto set = bench.backend->hold(s("set 1 cached"));
    QCoro::Task<> loading = bench.model->load();
    ASSERT_TRUE(bench.model->isLoadingSet());
    const auto download = bench.backend->hold(s("download 101"));

    bench.model.reset();
    release(*set);
    awaitTask(std::move(loading));
    // Nothing was left to apply the set to, so nothing synced.
    EXPECT_EQ(bench.backend->count(s("download 101")), 0);
    release(*download);
}

TEST(DrawingsModelTest, ARefreshedOfflineCopyPushesQueuedMarkups)
{
    Bench bench;
    bench.settings.setApiKey(s("k3y"));
    const std::shared_ptr<MarkupOutbox> outbox = bench.outboxes.current();
    outbox->record(101, {EditorMarkupOp::create(s("m1"), markupObject(s("m1"), 1))});
    ASSERT_NE(bench.transport, nullptr);
    bench.store()->pin(1, s("Tower"));

    bench.loadAll();

    EXPECT_EQ(bench.model->syncMessage(), s("2 downloaded"));
    ASSERT_TRUE(bench.waitFor([&] { return !bench.transport->requests.isEmpty(); }));
    EXPECT_EQ(bench.transport->requests.first().kind, ScriptedMarkupTransport::Request::Kind::Push);
    EXPECT_EQ(bench.transport->requests.first().sheet, 101);
    // The unanswered push puts its batch off; let it end before the clock goes.
    QTest::qWait(50);
}

TEST(DrawingsModelTest, ASyncOutlivesTheModelAndKeepsWhatItFetched)
{
    Bench bench;
    bench.store()->pin(1, s("Tower"));
    const auto download = bench.backend->hold(s("download 102"));
    QCoro::Task<> loading = bench.model->load();
    ASSERT_TRUE(bench.waitFor([&] { return bench.backend->count(s("download 102")) == 1; }));
    ASSERT_TRUE(bench.model->isSyncing());

    bench.model.reset();
    release(*download);
    awaitTask(std::move(loading));
    ASSERT_TRUE(bench.waitFor([&] {
        const std::optional<OfflineManifest> kept = bench.store()->manifest(1);
        return kept && kept->entries.size() == 2;
    }));
}

TEST(DrawingsModelChangesQueryTest, TheServerReadsTheManifestsTimeExactly)
{
    SettingsHome home;
    FakeServer server;
    home.defaults.set(SettingsKeys::odooUrl, server.url().toString());
    home.defaults.set(SettingsKeys::odooDb, s("prod"));
    home.settings.setApiKey(s("k3y"));
    server.on("GET", s("/api/v1/doc_control/projects"),
              FakeServer::Response::json(R"({"projects": [{"id": 3, "name": "Yard"}]})"));
    server.on("GET", s("/api/v1/doc_control/changes"),
              FakeServer::Response::json(R"({"project_id": 9, "added": [], "superseded": []})"));

    const QString generatedAt = s("2026-03-09T10:00:00+00:00");
    const std::shared_ptr<OfflineDrawingStore> store =
        OfflineDrawingStore::forConnectedServer(home.defaults);
    store->pin(9, s("Harbour"));
    QDir().mkpath(store->root() + s("/9"));
    OfflineManifest manifest = *store->manifest(9);
    manifest.generatedAt = generatedAt;
    writeFileAtomically(store->root() + s("/9/manifest.json"), manifest.toJson());

    DrawingsModel::Dependencies dependencies;
    dependencies.settings = &home.settings;
    dependencies.notifications = &home.center;
    dependencies.server = DrawingsModel::overClient(
        std::make_unique<OdooAPIClient>(home.settings, home.center));
    DrawingsModel model(std::move(dependencies));
    awaitTask(model.load());

    const auto changesRequest = [&server]() -> std::optional<FakeServer::Request> {
        for (const FakeServer::Request &request : server.requests()) {
            if (request.path == s("/api/v1/doc_control/changes"))
                return request;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return changesRequest().has_value(); }, 5000));
    const QString query = changesRequest()->query.query(QUrl::FullyEncoded);

    const ToolRun parsed = runTool(
        s("python3"),
        {s("-c"), s("import json, sys, urllib.parse\n"
                    "print(json.dumps(urllib.parse.parse_qs(sys.stdin.read(), "
                    "keep_blank_values=True, strict_parsing=True), sort_keys=True))")},
        query.toUtf8());
    ASSERT_EQ(parsed.exitCode, 0) << parsed.errors.toStdString();
    const QJsonObject items = QJsonDocument::fromJson(parsed.output).object();
    EXPECT_EQ(items.value(s("since")).toArray().first().toString(), generatedAt)
        << query.toStdString();
    EXPECT_EQ(items.value(s("project_id")).toArray().first().toString(), s("9"));
    EXPECT_EQ(items.value(s("db")).toArray().first().toString(), s("prod"));
    EXPECT_EQ(items.size(), 3);
}
