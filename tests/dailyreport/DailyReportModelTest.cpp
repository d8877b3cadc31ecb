#include "dailyreport/DailyReportModel.h"

#include "api/OdooAPIClient.h"
#include "dailyreport/DcrAPI.h"
#include "dailyreport/DcrSyncEngine.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OrveloError.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/DcrReportSeed.h"
#include "support/FakeClock.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <qcoro/qcorotimer.h>

namespace {

// The server side of the engine: the sites it lists, and a context call the test can
// hold open to catch a pass in flight. Everything else fails as a lost connection would.
class FakeDcrAPI : public DcrAPI
{
public:
    QList<DcrSite> sites;
    bool holdContext = false;
    int calls = 0;

    QCoro::Task<DcrContextResponse> getDcrContext() override
    {
        ++calls;
        while (holdContext)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        DcrContextResponse answer;
        answer.sites = sites;
        co_return answer;
    }
    QCoro::Task<DcrTodayResponse> getDcrToday(qint64, const QString &) override
    {
        return offline<DcrTodayResponse>();
    }
    QCoro::Task<DcrTodayResponse> createDcrDetail(const DcrDetailCreateRequest &) override
    {
        return offline<DcrTodayResponse>();
    }
    QCoro::Task<DcrLineAddResponse> addDcrLine(const DcrLineAddRequest &) override
    {
        return offline<DcrLineAddResponse>();
    }
    QCoro::Task<DcrLineUpdateResponse> updateDcrLine(const DcrLineUpdateRequest &) override
    {
        return offline<DcrLineUpdateResponse>();
    }
    QCoro::Task<DcrPhotoUploadResponse> uploadDcrPhoto(const DcrPhotoUploadRequest &) override
    {
        return offline<DcrPhotoUploadResponse>();
    }

private:
    template <typename Answer> QCoro::Task<Answer> offline()
    {
        ++calls;
        throw std::runtime_error("offline");
        co_return Answer{};
    }
};

// TZ for the life of the object; tzset makes the C library, and Qt's local time over
// it, read it again.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone)
        : m_wasSet(qEnvironmentVariableIsSet("TZ")), m_saved(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_wasSet)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_wasSet;
    QByteArray m_saved;
};

// A store and engine of their own, for a table whose every case opens one report.
struct CaseReport
{
    CaseReport(DcrAPI &api, const QDateTime &now, DcrReportSeed seed)
        : clock(now), engine(api, store, [] { return false; })
    {
        seed.day = DailyReportModel::dayKey(clock.now());
        seedDcrReport(store, seed);
    }

    std::unique_ptr<DailyReportModel> makeModel(bool online)
    {
        DailyReportModel::Dependencies deps;
        deps.engine = &engine;
        deps.store = &store;
        deps.isOnline = [online] { return online; };
        deps.clock = &clock;
        return std::make_unique<DailyReportModel>(std::move(deps));
    }

    TempHome home;
    FakeClock clock;
    DcrStore store{home.path() + s("/dcr.sqlite"), clock};
    DcrSyncEngine engine;
};

class DailyReportModelTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::odooDb, s("prod"));
        settings.setApiKey(s("k3y"));
    }

    std::unique_ptr<DailyReportModel> makeModel(const QString &serverKey = s("server-a"))
    {
        DailyReportModel::Dependencies deps;
        deps.engine = &engine;
        deps.store = &store;
        deps.isOnline = [this] { return online; };
        deps.clock = &clock;
        deps.defaults = &defaults;
        deps.serverKey = serverKey;
        deps.makeClient = [this] { return std::make_unique<OdooAPIClient>(settings, center); };
        return std::make_unique<DailyReportModel>(std::move(deps));
    }

    void cacheSites(const QList<qint64> &ids)
    {
        QList<DcrSite> sites;
        for (qint64 id : ids)
            sites.append(DcrSite{id, s("Site %1").arg(id)});
        store.replaceSites(sites);
    }

    QString today() const { return DailyReportModel::dayKey(clock.now()); }

    // Today's report of site 10 as the server knows it, with lines and photos in the
    // given states.
    LocalDcrDetail seedReport(const QStringList &lineStates = {DcrSyncStatus::synced},
                              const QStringList &photoStates = {},
                              std::optional<qint64> odooId = 77, const QString &state = s("draft"))
    {
        DcrReportSeed seed;
        seed.day = today();
        seed.odooId = odooId;
        seed.state = state;
        seed.lines = dcrLinesInStates(lineStates);
        seed.photoStates = photoStates;
        seed.photoFolder = home.path();
        return seedDcrReport(store, seed);
    }

    void load(DailyReportModel &model) { awaitTask(model.loadInitial()); }

    FakeServer server;
    FakeClock clock{QDateTime(QDate(2026, 12, 17), QTime(15, 0), Qt::UTC)};
    DcrStore store{home.path() + s("/dcr.sqlite"), clock};
    FakeDcrAPI api;
    bool engineOnline = false;
    bool online = true;
    DcrSyncEngine engine{api, store, [this] { return engineOnline; }};
};

// ---- Loading and the choice of site

TEST_F(DailyReportModelTest, OfflineWithoutCachedSitesShowsNoSitesAndRefreshAsksNothing)
{
    online = false;
    auto model = makeModel();
    EXPECT_EQ(model->page(), DailyReportModel::Page::loading);
    load(*model);
    EXPECT_EQ(model->page(), DailyReportModel::Page::noSites);

    QList<DailyReportModel::Page> seen;
    QObject::connect(model.get(), &DailyReportModel::changed, [&] { seen.append(model->page()); });
    load(*model);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), DailyReportModel::Page::loading);
    EXPECT_EQ(seen.last(), DailyReportModel::Page::noSites);
    EXPECT_EQ(api.calls, 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DailyReportModelTest, TheOnlySiteOpensDirectlyOnTodaysReport)
{
    cacheSites({42});
    auto model = makeModel();
    load(*model);
    EXPECT_EQ(model->page(), DailyReportModel::Page::report);
    EXPECT_EQ(model->selectedSiteId(), 42);
    EXPECT_EQ(model->selectedSiteName(), s("Site 42"));
    ASSERT_TRUE(model->currentDetail());
    EXPECT_EQ(model->currentDetail()->siteId, 42);
    EXPECT_EQ(model->currentDetail()->detailDate, s("2026-12-17"));
}

TEST_F(DailyReportModelTest, SeveralSitesAskForAChoiceRememberedPerServer)
{
    cacheSites({10, 20, 30});
    auto model = makeModel();
    load(*model);
    EXPECT_EQ(model->page(), DailyReportModel::Page::siteChoice);
    EXPECT_FALSE(model->currentDetail());

    awaitTask(model->selectSite(20));
    EXPECT_EQ(model->page(), DailyReportModel::Page::report);
    ASSERT_TRUE(model->currentDetail());
    EXPECT_EQ(model->currentDetail()->siteId, 20);

    // A reload, and a screen made anew, open the chosen site again.
    load(*model);
    EXPECT_EQ(model->page(), DailyReportModel::Page::report);
    EXPECT_EQ(model->currentDetail()->siteId, 20);
    auto again = makeModel();
    load(*again);
    EXPECT_EQ(again->selectedSiteId(), 20);

    // Another server's choice is its own.
    auto other = makeModel(s("server-b"));
    load(*other);
    EXPECT_EQ(other->page(), DailyReportModel::Page::siteChoice);

    // The header's switch goes back to the choice; picking another site shows nothing
    // of the first one's report.
    model->chooseAnotherSite();
    EXPECT_EQ(model->page(), DailyReportModel::Page::siteChoice);
    awaitTask(model->selectSite(30));
    EXPECT_EQ(model->currentDetail()->siteId, 30);
    EXPECT_EQ(DailyReportModel::siteKey(s("server-a")), s("dcr_selected_site_server-a"));
    EXPECT_EQ(defaults.string(DailyReportModel::siteKey(s("server-a"))), s("30"));

    // A remembered site the server no longer lists is not opened.
    cacheSites({10, 30 + 1});
    load(*model);
    EXPECT_EQ(model->page(), DailyReportModel::Page::siteChoice);
    EXPECT_FALSE(model->currentDetail());
}

TEST_F(DailyReportModelTest, AFailingLoadOfTodayShowsTheReportViewWithoutAReport)
{
    cacheSites({10});
    store.database().executeScript(s("DROP TABLE local_dcr_details;"));
    auto model = makeModel();
    load(*model);
    EXPECT_EQ(model->page(), DailyReportModel::Page::report);
    EXPECT_FALSE(model->currentDetail());
    EXPECT_TRUE(model->lines().isEmpty());
    EXPECT_TRUE(model->photos().isEmpty());
    EXPECT_FALSE(model->canSubmit());
    EXPECT_THROW(model->addPhoto(home.path()), OrveloError);
}

// ---- The day

TEST_F(DailyReportModelTest, TheDayIsTheLocalDateAroundMidnight)
{
    struct Case
    {
        const char *zone;
        QDateTime utc;
        const char *day;
    };
    const QList<Case> cases = {
        // UTC+14: the first zone to reach a new day.
        {"Pacific/Kiritimati", QDateTime(QDate(2026, 12, 17), QTime(9, 59), Qt::UTC), "2026-12-17"},
        {"Pacific/Kiritimati", QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC), "2026-12-18"},
        // UTC-12: the last one.
        {"Etc/GMT+12", QDateTime(QDate(2026, 12, 17), QTime(11, 59), Qt::UTC), "2026-12-16"},
        {"Etc/GMT+12", QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC), "2026-12-17"},
        {"Etc/GMT+12", QDateTime(QDate(2027, 1, 1), QTime(3, 0), Qt::UTC), "2026-12-31"},
    };
    // Digits stay ASCII whatever the user's language writes them in.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    for (const Case &each : cases) {
        const ScopedTimeZone zone(each.zone);
        clock.setNow(each.utc);
        EXPECT_EQ(makeModel()->dayKey(), s(each.day))
            << each.zone << " " << each.utc.toString().toStdString();
    }
    QLocale::setDefault(saved);

    // The report opened is the one of that local day.
    const ScopedTimeZone zone("Pacific/Kiritimati");
    clock.setNow(QDateTime(QDate(2026, 12, 17), QTime(10, 30), Qt::UTC));
    cacheSites({10});
    auto model = makeModel();
    load(*model);
    ASSERT_TRUE(model->currentDetail());
    EXPECT_EQ(model->currentDetail()->detailDate, s("2026-12-18"));
}

// ---- Sync dot and submission rule

TEST_F(DailyReportModelTest, SyncDotFollowsConnectionPassAndPendingRows)
{
    using Dot = DailyReportModel::SyncDot;
    const QString synced = DcrSyncStatus::synced;
    const QString pending = DcrSyncStatus::pending;
    const QString error = DcrSyncStatus::error;
    struct Case
    {
        const char *name;
        bool online;
        QStringList lines;
        QStringList photos;
        Dot dot;
        const char *help;
    };
    const QList<Case> cases = {
        {"offline", false, {pending}, {pending}, Dot::offline, "Offline"},
        {"nothing pending", true, {synced, synced}, {synced}, Dot::allSynced, "All synced"},
        {"no rows", true, {}, {}, Dot::allSynced, "All synced"},
        {"one line", true, {pending, synced}, {}, Dot::pending, "1 item pending sync"},
        {"three", true, {pending, pending}, {pending}, Dot::pending, "3 items pending sync"},
        {"refused line", true, {error}, {synced}, Dot::pending, "1 item pending sync"},
        {"refused photo", true, {synced}, {error, pending}, Dot::pending, "2 items pending sync"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        DcrReportSeed seed;
        seed.lines = dcrLinesInStates(each.lines);
        seed.photoStates = each.photos;
        CaseReport report(api, clock.now(), seed);
        const std::unique_ptr<DailyReportModel> model = report.makeModel(each.online);
        awaitTask(model->loadInitial());
        EXPECT_EQ(model->syncDot(), each.dot);
        EXPECT_EQ(model->syncDotHelp(), s(each.help));
    }
}

TEST_F(DailyReportModelTest, SyncDotShowsAPassInFlightOverPendingRows)
{
    seedReport({DcrSyncStatus::pending});
    auto model = makeModel();
    load(*model);
    EXPECT_EQ(model->syncDot(), DailyReportModel::SyncDot::pending);

    // Stale sites make the pass ask the server first; that answer is held.
    clock.advance(std::chrono::hours(5));
    engineOnline = true;
    api.holdContext = true;
    auto pass = engine.sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSyncing(); }, 5000));
    EXPECT_EQ(model->syncDot(), DailyReportModel::SyncDot::syncing);
    EXPECT_EQ(model->syncDotHelp(), s("Syncing…"));
    online = false;
    EXPECT_EQ(model->syncDot(), DailyReportModel::SyncDot::offline);
    api.holdContext = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy(); }, 5000));
}

TEST_F(DailyReportModelTest, CanSubmitOnlyWhenEveryConditionHolds)
{
    const QString synced = DcrSyncStatus::synced;
    const QString pending = DcrSyncStatus::pending;
    const QString error = DcrSyncStatus::error;
    struct Case
    {
        const char *name;
        bool online;
        bool loaded;
        std::optional<qint64> odooId;
        QStringList lines;
        QStringList photos;
        const char *state;
        bool canSubmit;
    };
    const QList<Case> cases = {
        {"all hold, no photo", true, true, 77, {synced}, {}, "draft", true},
        {"all hold, synced photos", true, true, 77, {synced, synced}, {synced}, "draft", true},
        {"offline", false, true, 77, {synced}, {}, "draft", false},
        {"no report loaded", true, false, 77, {synced}, {}, "draft", false},
        {"not on the server yet", true, true, std::nullopt, {synced}, {}, "draft", false},
        {"no activity", true, true, 77, {}, {synced}, "draft", false},
        {"an activity pending", true, true, 77, {synced, pending}, {}, "draft", false},
        {"an activity refused", true, true, 77, {error}, {}, "draft", false},
        {"a photo pending", true, true, 77, {synced}, {pending}, "draft", false},
        {"a photo refused", true, true, 77, {synced}, {error}, "draft", false},
        {"already submitted", true, true, 77, {synced}, {}, "submitted", false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        DcrReportSeed seed;
        seed.odooId = each.odooId;
        seed.state = s(each.state);
        seed.lines = dcrLinesInStates(each.lines);
        seed.photoStates = each.photos;
        CaseReport report(api, clock.now(), seed);
        const std::unique_ptr<DailyReportModel> model = report.makeModel(each.online);
        if (each.loaded)
            awaitTask(model->loadInitial());
        EXPECT_EQ(model->canSubmit(), each.canSubmit);
    }
}

// ---- Photos

TEST_F(DailyReportModelTest, AddPhotoCopiesIntoTheDayFolderAndRecordsItPending)
{
    seedReport();
    auto model = makeModel();
    load(*model);
    const QString dayFolder = home.dataHome() + s("/OrveloCapture/dcr/") + today();
    const QRegularExpression uuid(
        s("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

    struct Case
    {
        const char *picked;
        const char *suffix; // what the copy's name ends with after the UUID
    };
    const QList<Case> cases = {
        {"Site Photo.JPG", ".JPG"}, {"crane.png", ".png"}, {"no-extension", "."}};
    QStringList seenIds;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.picked);
        const QString picked = home.path() + u'/' + s(each.picked);
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("picture of ") + each.picked);
        file.close();
        const QStringList before = QDir(dayFolder).entryList(QDir::Files);

        model->addPhoto(picked);

        const QStringList after = QDir(dayFolder).entryList(QDir::Files);
        ASSERT_EQ(after.size(), before.size() + 1);
        QString copy;
        for (const QString &name : after) {
            if (!before.contains(name))
                copy = name;
        }
        ASSERT_TRUE(copy.endsWith(s(each.suffix))) << copy.toStdString();
        const QString fileUuid = copy.chopped(int(strlen(each.suffix)));
        EXPECT_TRUE(uuid.match(fileUuid).hasMatch()) << copy.toStdString();
        QFile copied(dayFolder + u'/' + copy);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), QByteArray("picture of ") + each.picked);
        EXPECT_TRUE(QFile::exists(picked));

        const QList<LocalDcrPhoto> stored = store.photos(s("D-1"));
        const auto record =
            std::find_if(stored.cbegin(), stored.cend(), [&](const LocalDcrPhoto &photo) {
                return photo.localPath == dayFolder + u'/' + copy;
            });
        ASSERT_NE(record, stored.cend());
        EXPECT_EQ(record->syncStatus, DcrSyncStatus::pending);
        EXPECT_EQ(record->detailLocalId, s("D-1"));
        EXPECT_FALSE(record->lineLocalId);
        EXPECT_FALSE(record->odooAttachmentId);
        EXPECT_TRUE(uuid.match(record->localId).hasMatch()) << record->localId.toStdString();
        EXPECT_NE(record->localId, fileUuid);
        EXPECT_FALSE(seenIds.contains(record->localId));
        seenIds.append(record->localId);
    }
    EXPECT_EQ(model->photos().size(), cases.size());
    EXPECT_EQ(model->syncDotHelp(), s("3 items pending sync"));
}

TEST_F(DailyReportModelTest, AMissingPictureThrowsAndRecordsNothing)
{
    seedReport();
    auto model = makeModel();
    load(*model);
    try {
        model->addPhoto(home.path() + s("/gone.jpg"));
        FAIL() << "no error";
    } catch (const OrveloError &error) {
        EXPECT_FALSE(error.userFacingMessage().isEmpty());
    }
    EXPECT_TRUE(model->photos().isEmpty());
    EXPECT_TRUE(store.photos(s("D-1")).isEmpty());
    EXPECT_TRUE(QDir(home.dataHome() + s("/OrveloCapture/dcr/") + today())
                    .entryList(QDir::Files)
                    .isEmpty());
}

TEST_F(DailyReportModelTest, APhotoThatCannotBeRecordedLeavesNoCopyBehind)
{
    seedReport();
    auto model = makeModel();
    load(*model);
    const QString picked = home.path() + s("/slab.jpg");
    QFile file(picked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();
    store.database().executeScript(s("DROP TABLE local_dcr_photos;"));
    EXPECT_THROW(model->addPhoto(picked), OrveloError);
    EXPECT_TRUE(model->photos().isEmpty());
    EXPECT_TRUE(QDir(home.dataHome() + s("/OrveloCapture/dcr/") + today())
                    .entryList(QDir::Files)
                    .isEmpty());
    EXPECT_TRUE(QFile::exists(picked));
}

TEST_F(DailyReportModelTest, ARefusedPhotoCanBeRetriedOrRemoved)
{
    seedReport();
    auto model = makeModel();
    load(*model);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
        QFile file(home.path() + u'/' + s(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        file.close();
        model->addPhoto(file.fileName());
    }
    ASSERT_EQ(model->photos().size(), 3);
    const LocalDcrPhoto retried = model->photos()[0];
    const LocalDcrPhoto removed = model->photos()[1];
    const LocalDcrPhoto kept = model->photos()[2];
    store.markPhotoRefused(retried.localId);
    store.markPhotoRefused(removed.localId);
    store.markPhotoSynced(kept.localId, 900);
    model->reloadPhotos();

    model->retryPhoto(retried.localId);
    EXPECT_EQ(store.photos(s("D-1")).size(), 3);
    for (const LocalDcrPhoto &photo : model->photos()) {
        if (photo.localId == retried.localId) {
            EXPECT_EQ(photo.syncStatus, DcrSyncStatus::pending);
        }
    }

    model->removePhoto(removed.localId);
    EXPECT_FALSE(QFile::exists(removed.localPath));
    EXPECT_EQ(model->photos().size(), 2);
    for (const LocalDcrPhoto &photo : store.photos(s("D-1")))
        EXPECT_NE(photo.localId, removed.localId);

    // What the server holds stays, file and record.
    model->removePhoto(kept.localId);
    EXPECT_TRUE(QFile::exists(kept.localPath));
    EXPECT_EQ(model->photos().size(), 2);
}

// ---- Submission

class DailyReportSubmitTest : public DailyReportModelTest
{
protected:
    const QString path = s("/api/v1/orvelo_capture/daily_report/submit");

    struct Outcome
    {
        QStringList failures;
    };

    Outcome submit(DailyReportModel &model)
    {
        Outcome outcome;
        QObject::connect(&model, &DailyReportModel::submitFailed,
                         [&](const QString &message) { outcome.failures.append(message); });
        awaitTask(model.submitReport());
        EXPECT_FALSE(model.isSubmitting());
        return outcome;
    }
};

TEST_F(DailyReportSubmitTest, TheServersStateIsStored)
{
    struct Case
    {
        const char *answer;
        const char *state;
        bool canSubmitAfter;
    };
    const QList<Case> cases = {{R"({"state": "submitted"})", "submitted", false},
                               {R"({"state": "draft"})", "draft", true}};
    for (const Case &each : cases) {
        SCOPED_TRACE(each.answer);
        seedReport();
        server.clearRoutes();
        server.clearRequests();
        server.on("POST", path, FakeServer::Response::json(each.answer));
        auto model = makeModel();
        load(*model);
        ASSERT_TRUE(model->canSubmit());

        const Outcome outcome = submit(*model);
        EXPECT_TRUE(outcome.failures.isEmpty()) << outcome.failures.join(u',').toStdString();
        EXPECT_EQ(model->currentDetail()->state, s(each.state));
        EXPECT_EQ(store.detail(s("D-1"))->state, s(each.state));
        // Everything else of the report as it was.
        EXPECT_EQ(store.detail(s("D-1"))->syncStatus, DcrSyncStatus::pending);
        EXPECT_EQ(store.detail(s("D-1"))->odooId, 77);
        EXPECT_EQ(model->canSubmit(), each.canSubmitAfter);

        const QList<FakeServer::Request> requests = server.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, "POST");
        const ToolRun body = runTool(s("python3"), {s("-c"), s(R"(
import json, sys
assert json.loads(sys.stdin.buffer.read()) == {"detail_id": 77}
)")},
                                     requests[0].body);
        EXPECT_EQ(body.exitCode, 0) << body.errors.toStdString() << requests[0].body.toStdString();
    }
}

TEST_F(DailyReportSubmitTest, AServerErrorIsReportedInTheClientsWords)
{
    seedReport();
    server.on("POST", path, FakeServer::Response::json(R"({"error": "x"})", 500));
    auto model = makeModel();
    load(*model);
    const Outcome outcome = submit(*model);
    // The server's own text stays in the log; the user reads the client's sentence.
    EXPECT_EQ(outcome.failures,
              QStringList{s("The server couldn't complete the request. Please try again.")});
    EXPECT_EQ(model->currentDetail()->state, s("draft"));
    EXPECT_EQ(store.detail(s("D-1"))->state, s("draft"));
    EXPECT_TRUE(model->canSubmit());
}

TEST_F(DailyReportSubmitTest, AStoreFailureAfterTheServerAcceptedIsAFailure)
{
    seedReport();
    server.on("POST", path, FakeServer::Response::json(R"({"state": "submitted"})"));
    auto model = makeModel();
    load(*model);
    store.database().executeScript(s("DROP TABLE local_dcr_details;"));
    const Outcome outcome = submit(*model);
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_FALSE(outcome.failures[0].isEmpty());
    EXPECT_EQ(model->currentDetail()->state, s("draft"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DailyReportSubmitTest, AReportTheServerDoesNotKnowIsNotSent)
{
    seedReport({DcrSyncStatus::synced}, {}, std::nullopt);
    auto model = makeModel();
    load(*model);
    const Outcome outcome = submit(*model);
    EXPECT_TRUE(outcome.failures.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DailyReportSubmitTest, TheModelMayGoWhileTheCallRuns)
{
    seedReport();
    server.hold("POST", path);
    server.on("POST", path, FakeServer::Response::json(R"({"state": "submitted"})"));
    auto model = makeModel();
    load(*model);
    auto running = model->submitReport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, 5000));
    model.reset();
    server.releaseAll();
    QTest::qWait(100);
    // Nothing was written for a screen that is gone.
    EXPECT_EQ(store.detail(s("D-1"))->state, s("draft"));
}

} // namespace
