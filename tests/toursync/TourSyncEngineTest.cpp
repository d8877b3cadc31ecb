#include "toursync/TourSyncEngine.h"

#include "api/OdooAPIClient.h"
#include "api/WhoAmIResponse.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/OrvtourWriter.h"
#include "support/SettingsHome.h"
#include "support/SopServerHome.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/OrvTourDocument.h"
#include "tours/SopPersonalDataRedactor.h"
#include "tours/TourServerMatch.h"
#include "toursync/FileUploader.h"
#include "toursync/SopFileSync.h"
#include "toursync/SyncUploadStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>
#include <QUuid>

namespace {

const QString createPath = QStringLiteral("/api/v1/orvelo_capture/recorded_tour");
const QString engineWhoAmIPath = QStringLiteral("/api/v1/orvelo_capture/whoami");

QJsonObject firstStep(const FakeServer::Request &request)
{
    return QJsonDocument::fromJson(request.body)
        .object()
        .value(s("steps"))
        .toArray()
        .at(0)
        .toObject();
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Library files written by Python's plistlib, so the engine reads what another copy of
// the application would have written, and the results read back the same way.
class TourSyncEngineTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        qputenv("ORVELO_SYNC_UPLOADS_ROOT", (home.path() + s("/uploads")).toUtf8());
        QDir().mkpath(library());
        // Covering is on and recognition fails (below): a screenshot that waits for the
        // check keeps waiting.
        settings.setSopHidePersonalData(true);
        signInForSops(*this, server);
        center.observe(SettingsStore::toursChangedNotification, &observer,
                       [this](const QVariantMap &) { ++toursChangedPosts; });
        answerTourCreates(server, createPath, lastCreatedId);
    }

    void TearDown() override
    {
        engine.reset();
        files.reset();
        QThreadPool::globalInstance()->waitForDone();
        qunsetenv("ORVELO_TOURS_ROOT");
        qunsetenv("ORVELO_SYNC_UPLOADS_ROOT");
    }

    QString library() const { return home.path() + s("/SOPs"); }

    // Writes a SOP file from the tour description write_orvtour.py takes; one shot with
    // one step unless the description names its own.
    QString writeSop(const QString &name, QJsonObject tour = {})
    {
        tour.insert(s("name"), name);
        if (!tour.contains(s("id")))
            tour.insert(s("id"), newId());
        if (!tour.contains(s("shots")))
            tour.insert(s("shots"),
                        QJsonArray{QJsonObject{{s("id"), s("shot-1")}, {s("steps"), 1}}});
        const QString path = library() + u'/' + name + s(".orvtour");
        const ToolRun run = writeOrvtour(path, tour);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return path;
    }

    // The record of a SOP file as Python's plistlib reads it, dates left out.
    QJsonObject metadataOf(const QString &path)
    {
        const ToolRun run = runTool(s("python3"), {s("-c"), s(R"(
import json, plistlib, sys
m = plistlib.load(open(sys.argv[1], "rb"))["metadata"]
print(json.dumps({k: v for k, v in m.items() if k not in ("createdAt", "lastModifiedAt")}))
)"),
                                                   path});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return QJsonDocument::fromJson(run.output).object();
    }

    TourSyncEngine &makeEngine(std::function<std::optional<QString>()> openTour = {})
    {
        TourSyncEngine::Dependencies deps;
        deps.settings = &settings;
        deps.notifications = &center;
        deps.makeAPIClient = [this] { return std::make_unique<OdooAPIClient>(settings, center); };
        deps.openTourID = std::move(openTour);
        deps.files = files.get();
        deps.redactor = &redactor;
        engine = std::make_unique<TourSyncEngine>(std::move(deps));
        return *engine;
    }

    // The upload front over the real queue, as the application builds it.
    void makeFiles()
    {
        transport = std::make_unique<OdooAPIClient>(settings, center);
        SopFileSync::Dependencies deps;
        deps.uploader = std::make_shared<FileUploader>(
            *transport, std::make_shared<SyncUploadStore>(SyncUploadStore::defaultRoot()));
        deps.whoAmI = [this]() -> QCoro::Task<WhoAmIResponse> {
            co_return co_await whoAmIClient.request<WhoAmIResponse>(engineWhoAmIPath, "GET");
        };
        deps.serverKey = [] { return s("test"); };
        files = std::make_unique<SopFileSync>(std::move(deps));
    }

    QList<FakeServer::Request> tourRequests() const
    {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : server.requests()) {
            if (request.path.startsWith(createPath))
                found.append(request);
        }
        return found;
    }

    FakeServer server;
    SopPersonalDataRedactor redactor{settings,
                                     [](QImage) -> QCoro::Task<SopPersonalDataRedactor::Lines> {
                                         throw std::runtime_error("no recognition here");
                                         co_return {};
                                     }};
    OdooAPIClient whoAmIClient{settings, center};
    std::unique_ptr<OdooAPIClient> transport;
    std::unique_ptr<SopFileSync> files;
    std::unique_ptr<TourSyncEngine> engine;
    QObject observer;
    int toursChangedPosts = 0;
    qint64 lastCreatedId = 500;
};

TEST_F(TourSyncEngineTest, LeavesAloneWhatItMustNotSend)
{
    const QString openId = newId();
    const QString otherServer =
        TourServerMatch(s("https://other.example.com"), s("prod")).identity();
    const struct
    {
        const char *name;
        QJsonObject tour;
        bool signedOut;
        bool unreadable;
    } cases[] = {
        {"not signed in", {}, true, false},
        {"open in the composer", {{s("id"), openId}}, false, false},
        {"tied to another server",
         {{s("odooTourId"), 7}, {s("odooTourServer"), otherServer}},
         false,
         false},
        {"another host, older file",
         {{s("url"), s("https://ERP.other.example.com/odoo")}},
         false,
         false},
        {"no server id and no steps",
         {{s("shots"), QJsonArray{QJsonObject{{s("id"), s("shot-1")}, {s("steps"), 0}}}}},
         false,
         false},
        {"unreadable file", {}, false, true},
        {"screenshots not checked",
         {{s("shots"),
           QJsonArray{QJsonObject{{s("id"), s("shot-1")}, {s("steps"), 1}, {s("pending"), true}}}}},
         false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeSop(s("Skipped"), c.tour);
        if (c.unreadable)
            put(path, "not a property list");
        if (c.signedOut)
            defaults.set(SettingsKeys::connectedUserName, QString());
        const QByteArray before = readFile(path);
        LogCapture log;

        TourSyncEngine &sync = makeEngine([openId] { return std::optional<QString>(openId); });
        EXPECT_EQ(awaitTask(sync.syncSelected({path})), 0);

        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(toursChangedPosts, 0);
        EXPECT_EQ(log.contains(TourSyncEngine::pendingCheckLog),
                  QByteArrayView(c.name) == "screenshots not checked");
        if (QByteArrayView(c.name) != "screenshots not checked") {
            EXPECT_EQ(readFile(path), before);
        }
        defaults.set(SettingsKeys::connectedUserName, s("Ada Admin"));
        server.clearRequests();
    }
}

TEST_F(TourSyncEngineTest, CreatesNewSopsAndUpdatesKnownOnesWritingTheServerBack)
{
    const QString identity = TourServerMatch(server.url().toString(), s("prod")).identity();
    const QString fresh = writeSop(s("Fresh"), {{s("url"), server.url().toString() + s("/odoo")}});
    const QString known =
        writeSop(s("Known"), {{s("odooTourId"), 42}, {s("serverWriteDate"), s("old")}});
    server.on("POST", createPath + s("/42"),
              FakeServer::Response::json(R"({"tour_id": 42, "step_count": 1})"));

    EXPECT_EQ(awaitTask(makeEngine().syncSelected({fresh, known})), 2);

    EXPECT_EQ(toursChangedPosts, 1);
    const QList<FakeServer::Request> sent = tourRequests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, createPath);
    EXPECT_EQ(sent[1].path, createPath + s("/42"));
    // No file service here: the screenshot travels inline.
    const QJsonObject step = firstStep(sent[0]);
    EXPECT_TRUE(step.value(s("screenshot_b64")).toString().startsWith(s("iVBORw0KGgo")));

    const QJsonObject created = metadataOf(fresh);
    EXPECT_EQ(created.value(s("odooTourId")).toInteger(), 501);
    EXPECT_EQ(created.value(s("serverWriteDate")).toString(), s("2026-12-16 10:00:00"));
    EXPECT_FALSE(created.value(s("needsSync")).toBool(true));
    EXPECT_EQ(created.value(s("odooTourServer")).toString(), identity);
    const QJsonObject updated = metadataOf(known);
    EXPECT_EQ(updated.value(s("odooTourId")).toInteger(), 42);
    // The update answered without a write date: the old one goes.
    EXPECT_FALSE(updated.contains(s("serverWriteDate")));
    EXPECT_FALSE(updated.value(s("needsSync")).toBool(true));
    EXPECT_EQ(updated.value(s("odooTourServer")).toString(), identity);

    // A failed push is not counted and announces nothing.
    server.clearRoutes();
    server.on("POST", createPath + s("/42"), FakeServer::Response::json(R"({"error": "x"})", 500));
    toursChangedPosts = 0;
    EXPECT_EQ(awaitTask(engine->syncSelected({known})), 0);
    EXPECT_EQ(toursChangedPosts, 0);
}

TEST_F(TourSyncEngineTest, OverlappingRunsCreateANewSopOnce)
{
    const QString path = writeSop(s("Twice"));
    TourSyncEngine &sync = makeEngine();
    server.on("POST", createPath + s("/501"),
              FakeServer::Response::json(R"({"tour_id": 501, "step_count": 1})"));

    QCoro::Task<int> first = sync.syncSelected({path});
    QCoro::Task<int> second = sync.syncSelected({path});
    EXPECT_EQ(awaitTask(std::move(first)), 1);
    EXPECT_EQ(awaitTask(std::move(second)), 1);

    const QList<FakeServer::Request> sent = tourRequests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, createPath);
    EXPECT_EQ(sent[1].path, createPath + s("/501"));
}

TEST_F(TourSyncEngineTest, ACreateWhoseIdCannotBeStoredIsNotCounted)
{
    const QString path = writeSop(s("Stuck"));
    // While the server creates the tour, something takes the file's place, so the
    // new id cannot be packed into it.
    server.clearRoutes();
    server.on("POST", createPath, [path](const FakeServer::Request &) {
        QFile::remove(path);
        QDir().mkpath(path + s("/occupied"));
        return FakeServer::Response::json(R"({"tour_id": 77, "step_count": 1})");
    });
    LogCapture log;

    EXPECT_EQ(awaitTask(makeEngine().syncSelected({path})), 0);

    EXPECT_EQ(toursChangedPosts, 0);
    EXPECT_TRUE(
        log.contains(s("Sync: created tour 77 for the SOP \"Stuck\" but could not store its id")))
        << log.lines().join(u'\n').toStdString();
}

TEST_F(TourSyncEngineTest, WithoutFileReferencesTheBodyIsInlineAndTheQueueForgetsTheSop)
{
    makeFiles();
    server.on("GET", engineWhoAmIPath,
              FakeServer::Response::json(R"({"sync": {"files": {"file_refs": ["x"]}}})"));
    const QString id = newId();
    const QString path = writeSop(s("Inline"), {{s("id"), id}});
    // An earlier save left this SOP's screenshot queued.
    const SyncFileRef earlier =
        awaitTask(files->uploader().stage(QByteArray("earlier bytes"), s("shot-1")));
    files->uploader().trackTour(id, {earlier.sha256});

    EXPECT_EQ(awaitTask(makeEngine().syncSelected({path})), 1);

    const QList<FakeServer::Request> sent = tourRequests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(firstStep(sent[0]).value(s("screenshot_b64")).toString().isEmpty());
    EXPECT_FALSE(files->uploader().progress(id));
    EXPECT_FALSE(files->uploader().entry(earlier.sha256));
}

TEST_F(TourSyncEngineTest, WithFileReferencesTheBodyNamesItsScreenshotsByFingerprint)
{
    makeFiles();
    server.on(
        "GET", engineWhoAmIPath,
        FakeServer::Response::json(R"({"sync": {"files": {"file_refs": ["recorded_tour"]}}})"));
    // The server has every file already.
    server.on(
        "POST", s("/api/v1/orvelo_capture/sync/files/begin"),
        FakeServer::Response::json(
            R"({"status": "complete", "upload_id": "u1", "next_offset": 0, "chunk_bytes": 0})"));
    const QString id = newId();
    const QString path = writeSop(s("ByReference"), {{s("id"), id}});

    EXPECT_EQ(awaitTask(makeEngine().syncSelected({path})), 1);

    const QList<FakeServer::Request> sent = tourRequests();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject step = firstStep(sent[0]);
    EXPECT_FALSE(step.contains(s("screenshot_b64")));
    EXPECT_EQ(step.value(s("screenshot_sha256")).toString().size(), 64);
    EXPECT_EQ(metadataOf(path).value(s("odooTourId")).toInteger(), 501);
    // A finished save leaves nothing queued.
    EXPECT_FALSE(files->uploader().progress(id));
}

// A pushed SOP is unpacked into a folder of its own that goes with the push: the working
// folder of its tour id (a composer's, say) is left as it was and nothing stays behind.
TEST_F(TourSyncEngineTest, APushLeavesNoWorkingFolderBehindAndTouchesNoOther)
{
    const QString id = newId();
    const QString fresh = writeSop(s("Fresh"), {{s("id"), id}});
    const QString known = writeSop(s("Known"), {{s("odooTourId"), 42}});
    server.on("POST", createPath + s("/42"),
              FakeServer::Response::json(R"({"tour_id": 42, "step_count": 1})"));
    const QString toursRoot = home.path() + s("/tours");
    put(toursRoot + u'/' + id + s("/originals/shot-1.png"), "the composer's unsaved screenshot");

    EXPECT_EQ(awaitTask(makeEngine().syncSelected({fresh, known})), 2);

    EXPECT_EQ(QDir(toursRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{id});
    EXPECT_EQ(readFile(toursRoot + u'/' + id + s("/originals/shot-1.png")),
              QByteArray("the composer's unsaved screenshot"));
    EXPECT_EQ(metadataOf(fresh).value(s("odooTourId")).toInteger(), 501);
}

// The composer's save of a new SOP holds the upload front; a sync of the same SOP asked
// meanwhile decides in its own turn, after the create was answered, and updates. So it
// goes with screenshots as fingerprints and with screenshots inline.
TEST_F(TourSyncEngineTest, ASyncWaitingBehindTheCreateOfItsSopUpdatesInstead)
{
    makeFiles();
    server.on(
        "POST", s("/api/v1/orvelo_capture/sync/files/begin"),
        FakeServer::Response::json(
            R"({"status": "complete", "upload_id": "u1", "next_offset": 0, "chunk_bytes": 0})"));
    const struct
    {
        const char *name;
        const char *whoAmI;
        qint64 created;
    } cases[] = {
        {"fingerprints", R"({"sync": {"files": {"file_refs": ["recorded_tour"]}}})", 501},
        {"inline", R"({"sync": {"files": {"file_refs": []}}})", 502},
    };
    QByteArray whoAmI;
    server.on("GET", engineWhoAmIPath, [&whoAmI](const FakeServer::Request &) {
        return FakeServer::Response::json(whoAmI);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        files.reset();
        makeFiles();
        whoAmI = c.whoAmI;
        const QString update = createPath + s("/%1").arg(c.created);
        server.on(
            "POST", update,
            FakeServer::Response::json(
                QStringLiteral(R"({"tour_id": %1, "step_count": 1})").arg(c.created).toUtf8()));
        const QString id = newId();
        const QString path = writeSop(s("Published %1").arg(c.created), {{s("id"), id}});
        (void)awaitTask(files->readsFingerprints());
        const qsizetype before = tourRequests().size();

        // The composer's create is on its way, and answered only later.
        server.hold("POST", createPath);
        OdooAPIClient composerClient(settings, center);
        RecordedTourCreateRequest body;
        body.name = s("Published");
        QCoro::Task<RecordedTourCreateResponse> composerSave = SopFileSync::saveThrough(
            files.get(), id, body, [&composerClient](RecordedTourCreateRequest staged) {
                return composerClient.createRecordedTour(staged);
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, 5000));
        QCoro::Task<int> sync = makeEngine().syncSelected({path});
        // Time enough for the sync to reach the server, were it not waiting its turn.
        EXPECT_FALSE(QTest::qWaitFor([&] { return server.heldCount() > 1; }, 1500));
        server.stopHolding();
        server.releaseAll();

        EXPECT_EQ(awaitTask(std::move(composerSave)).tourId, c.created);
        EXPECT_EQ(awaitTask(std::move(sync)), 1);
        const QList<FakeServer::Request> sent = tourRequests().mid(before);
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[0].path, createPath);
        EXPECT_EQ(sent[1].path, update);
        EXPECT_EQ(metadataOf(path).value(s("odooTourId")).toInteger(), c.created);
    }
}

} // namespace
