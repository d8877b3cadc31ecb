#include "annotation/Annotation.h"
#include "annotation/AnnotationDocument.h"
#include "api/OdooAPIClient.h"
#include "api/WhoAmIResponse.h"
#include "composer/ComposerSession.h"
#include "composer/SopInfoPanel.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/OrvtourWriter.h"
#include "support/RecordingComposerDialogs.h"
#include "support/SettingsHome.h"
#include "support/SopServerHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/TourCatalogCache.h"
#include "tours/TourLocalStore.h"
#include "toursync/FileUploader.h"
#include "toursync/SopFileSync.h"
#include "toursync/SyncUploadStore.h"
#include "ui/FocusableTextField.h"
#include "ui/ToastPanel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QThreadPool>
#include <QUuid>

namespace {

const QString createPath = QStringLiteral("/api/v1/orvelo_capture/recorded_tour");
const QString whoAmIPath = QStringLiteral("/api/v1/orvelo_capture/whoami");
const QString beginPath = QStringLiteral("/api/v1/orvelo_capture/sync/files/begin");
const QString categoryPath = QStringLiteral("/api/v1/orvelo_capture/tour_category");
const QString tagPath = QStringLiteral("/api/v1/orvelo_capture/tour_tag");

QJsonObject bodyOf(const FakeServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// SOP files written by Python's plistlib and read back by it, so what the composer
// stores is checked by a reader it does not share code with.
class ComposerPublishingTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        qputenv("ORVELO_SYNC_UPLOADS_ROOT", (home.path() + s("/uploads")).toUtf8());
        QDir().mkpath(library());
        settings.setSopHidePersonalData(false);
        signInForSops(*this, server);
        answerTourCreates(server, createPath, lastCreatedId);
    }

    void TearDown() override
    {
        session.reset();
        files.reset();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(10);
        qunsetenv("ORVELO_TOURS_ROOT");
        qunsetenv("ORVELO_SYNC_UPLOADS_ROOT");
    }

    QString library() const { return home.path() + s("/SOPs"); }
    QString identity() const { return server.url().toString() + s("|prod"); }

    // Writes a SOP file from the description write_orvtour.py takes (one shot with one
    // step) and opens the composer on it.
    ComposerSession &open(QJsonObject tour)
    {
        tour.insert(s("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (!tour.contains(s("name")))
            tour.insert(s("name"), s("Invoices"));
        if (!tour.contains(s("shots")))
            tour.insert(s("shots"),
                        QJsonArray{QJsonObject{{s("id"), s("shot-1")}, {s("steps"), 1}}});
        path = library() + u'/' + tour.value(s("name")).toString() + s(".orvtour");
        const ToolRun run = writeOrvtour(path, tour);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();

        const std::shared_ptr<TourLocalStore> store =
            awaitTask(TourLocalStore::openOrvTour(path, clock));
        ComposerSession::Dependencies deps;
        deps.settings = &settings;
        deps.notifications = &center;
        deps.clock = clock;
        deps.makeAPIClient = [this] { return std::make_unique<OdooAPIClient>(settings, center); };
        deps.fileSync = files.get();
        deps.dialogs = &dialogs;
        // A check that never gets to run: shots waiting for it keep waiting.
        deps.checkPersonalData = [](std::shared_ptr<TourLocalStore>) -> QCoro::Task<SopPersonalDataRedactor::Outcome> {
            co_return SopPersonalDataRedactor::Outcome{};
        };
        session = std::make_unique<ComposerSession>(
            store, QUrl::fromLocalFile(path),
            [this](qint64 tourId, const QString &name) {
                saved.append({tourId, name});
            },
            deps);
        awaitTask(session->load());
        return *session;
    }

    // Runs a publication to its end. A confirmation it shows is recorded and then
    // timed out on the fake clock.
    void publish()
    {
        confirmation.reset();
        const QMetaObject::Connection watch =
            QObject::connect(session.get(), &ComposerSession::stateChanged, [this] {
                if (session->savedTourName())
                    confirmation =
                        std::make_pair(*session->savedTourName(), session->savedOffline());
            });
        QCoro::Task<> task = session->saveToOdoo();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return task.isReady() || confirmation.has_value(); }, 15000));
        EXPECT_FALSE(session->isSaving());
        if (!task.isReady()) {
            clock->advance(ComposerSession::confirmationTime);
            ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }));
            EXPECT_FALSE(session->savedTourName());
        }
        QObject::disconnect(watch);
    }

    // The upload front over the real queue; the server reads fingerprints.
    void makeFiles()
    {
        transport = std::make_unique<OdooAPIClient>(settings, center);
        SopFileSync::Dependencies deps;
        deps.uploader = std::make_shared<FileUploader>(
            *transport, std::make_shared<SyncUploadStore>(SyncUploadStore::defaultRoot()));
        deps.whoAmI = [this]() -> QCoro::Task<WhoAmIResponse> {
            co_return co_await whoAmIClient.request<WhoAmIResponse>(whoAmIPath, "GET");
        };
        deps.serverKey = [] { return s("test"); };
        files = std::make_unique<SopFileSync>(std::move(deps));
        server.on(
            "GET", whoAmIPath,
            FakeServer::Response::json(R"({"sync": {"files": {"file_refs": ["recorded_tour"]}}})"));
    }

    // The record in the SOP file as Python's plistlib reads it, dates left out.
    QJsonObject fileRecord()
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

    // How many `method` requests reached `path`.
    qsizetype posts(const QString &path, const QByteArray &method) const
    {
        const QList<FakeServer::Request> requests = server.requests();
        return std::count_if(requests.cbegin(), requests.cend(), [&](const FakeServer::Request &request) {
            return request.path == path && request.method == method;
        });
    }

    QList<FakeServer::Request> tourRequests() const
    {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : server.requests()) {
            if (request.path == createPath || request.path.startsWith(createPath + u'/'))
                found.append(request);
        }
        return found;
    }

    FakeServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    RecordingComposerDialogs dialogs;
    OdooAPIClient whoAmIClient{settings, center};
    std::unique_ptr<OdooAPIClient> transport;
    std::unique_ptr<SopFileSync> files;
    std::unique_ptr<ComposerSession> session;
    QString path;
    QList<QPair<qint64, QString>> saved;
    std::optional<std::pair<QString, bool>> confirmation;
    qint64 lastCreatedId = 500;
};

TEST_F(ComposerPublishingTest, TheFirstPublicationCreatesTheRecordAndLaterOnesUpdateIt)
{
    ComposerSession &composer = open(
        {{s("name"), s("Invoices")}, {s("url"), server.url().toString() + s("/odoo/action-7")}});
    composer.edit([](TourLocalMetadata &tour) { tour.summary = s("Month end"); });
    ASSERT_TRUE(composer.hasUnsavedChanges());
    LogCapture log;

    publish();

    ASSERT_EQ(tourRequests().size(), 1);
    EXPECT_EQ(tourRequests()[0].path, createPath);
    EXPECT_EQ(bodyOf(tourRequests()[0]).value(s("summary")).toString(), s("Month end"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    EXPECT_EQ(confirmation, std::make_pair(s("Invoices"), false));
    EXPECT_EQ(saved, (QList<QPair<qint64, QString>>{{501, s("Invoices")}}));
    EXPECT_TRUE(log.contains(s("Tour saved: id=501, steps=1, new=true")));
    EXPECT_FALSE(composer.hasUnsavedChanges());
    EXPECT_EQ(composer.metadata().odooTourId, 501);
    EXPECT_FALSE(composer.metadata().needsSync);
    QJsonObject stored = fileRecord();
    EXPECT_EQ(stored.value(s("odooTourId")).toInteger(), 501);
    EXPECT_EQ(stored.value(s("odooTourServer")).toString(), identity());
    EXPECT_EQ(stored.value(s("serverWriteDate")).toString(), s("2026-12-16 10:00:00"));
    EXPECT_FALSE(stored.value(s("needsSync")).toBool(true));
    EXPECT_EQ(stored.value(s("url")).toString(), server.url().toString() + s("/odoo/action-7"));

    // The update's answer has no write date: the one stored stays.
    server.on("POST", createPath + s("/501"),
              FakeServer::Response::json(R"({"tour_id": 501, "step_count": 1})"));
    composer.edit([](TourLocalMetadata &tour) { tour.summary = s("Quarter end"); });
    server.clearRequests();

    publish();

    ASSERT_EQ(tourRequests().size(), 1);
    EXPECT_EQ(tourRequests()[0].path, createPath + s("/501"));
    EXPECT_EQ(bodyOf(tourRequests()[0]).value(s("summary")).toString(), s("Quarter end"));
    EXPECT_TRUE(log.contains(s("Tour saved: id=501, steps=1, new=false")));
    EXPECT_EQ(confirmation, std::make_pair(s("Invoices"), false));
    stored = fileRecord();
    EXPECT_EQ(stored.value(s("odooTourId")).toInteger(), 501);
    EXPECT_EQ(stored.value(s("serverWriteDate")).toString(), s("2026-12-16 10:00:00"));
    EXPECT_FALSE(stored.value(s("needsSync")).toBool(true));
    EXPECT_FALSE(composer.hasUnsavedChanges());
}

TEST_F(ComposerPublishingTest, ASopOfAnotherServerIsCreatedHereWithoutItsCategoryAndTags)
{
    const QString here = server.url().toString();
    const struct
    {
        const char *name;
        QJsonObject tour;
        QString movedUrl;
    } cases[] = {
        {"named by its server",
         {{s("url"), s("https://erp.other.example.com:8443/odoo/action-7?view=list#top")},
          {s("odooTourServer"), s("https://erp.other.example.com:8443|prod")}},
         here + s("/odoo/action-7?view=list#top")},
        // A server name wins over the host: this one was fetched from another
        // database of this very host.
        {"named by another database here",
         {{s("url"), here + s("/odoo")}, {s("odooTourServer"), here + s("|staging")}},
         here + s("/odoo")},
        {"older file, another host",
         {{s("url"), s("https://ERP.other.example.com/odoo/sales")}},
         here + s("/odoo/sales")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject tour = c.tour;
        tour.insert(s("name"), s("Foreign"));
        tour.insert(s("odooTourId"), 42);
        tour.insert(s("categoryId"), 3);
        tour.insert(s("tagIds"), QJsonArray{4, 5});
        ComposerSession &composer = open(tour);
        EXPECT_FALSE(composer.belongsToConnectedServer());
        server.clearRequests();

        publish();

        ASSERT_EQ(tourRequests().size(), 1);
        EXPECT_EQ(tourRequests()[0].path, createPath);
        const QJsonObject body = bodyOf(tourRequests()[0]);
        EXPECT_FALSE(body.contains(s("category_id")));
        EXPECT_EQ(body.value(s("tag_ids")).toArray(), QJsonArray());
        EXPECT_EQ(body.value(s("url")).toString(), c.movedUrl);
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();

        const QJsonObject stored = fileRecord();
        EXPECT_EQ(stored.value(s("odooTourId")).toInteger(), lastCreatedId);
        EXPECT_EQ(stored.value(s("odooTourServer")).toString(), identity());
        EXPECT_EQ(stored.value(s("url")).toString(), c.movedUrl);
        EXPECT_FALSE(stored.contains(s("categoryId")));
        EXPECT_EQ(stored.value(s("tagIds")).toArray(), QJsonArray());
        EXPECT_EQ(composer.metadata().categoryId, std::nullopt);
        EXPECT_TRUE(composer.metadata().tagIds.isEmpty());
        // It is this server's SOP now.
        EXPECT_TRUE(composer.belongsToConnectedServer());
    }
}

TEST_F(ComposerPublishingTest, APendingPersonalDataCheckSendsNothing)
{
    ComposerSession &composer = open(
        {{s("shots"),
          QJsonArray{QJsonObject{{s("id"), s("shot-1")}, {s("steps"), 1}, {s("pending"), true}}}}});
    composer.edit([](TourLocalMetadata &tour) { tour.summary = s("Changed"); });

    publish();

    EXPECT_TRUE(tourRequests().isEmpty());
    EXPECT_EQ(dialogs.titles, QStringList{s("Save Failed")});
    EXPECT_EQ(
        dialogs.messages,
        QStringList{s("Some screenshots have not been checked for personal data yet. Wait for "
                      "the check to finish, or open the SOP again to repeat it.")});
    EXPECT_FALSE(composer.metadata().odooTourId);
    EXPECT_TRUE(composer.hasUnsavedChanges());
    EXPECT_FALSE(confirmation);
}

TEST_F(ComposerPublishingTest, TheUploadFrontDecidesHowTheScreenshotsTravel)
{
    const QString busy = s("Screenshots are still uploading. They'll continue when the connection "
                           "is back.");
    makeFiles();

    // The server is busy taking files: nothing is published, and the SOP stays marked
    // as not synced on disk too.
    server.on("POST", beginPath, FakeServer::Response::json({}, 503));
    ComposerSession &waiting = open({{s("name"), s("Waiting")},
                                     {s("odooTourId"), 42},
                                     {s("odooTourServer"), identity()},
                                     {s("needsSync"), false}});
    publish();
    EXPECT_TRUE(tourRequests().isEmpty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].endsWith(busy)) << dialogs.messages[0].toStdString();
    EXPECT_TRUE(waiting.metadata().needsSync);
    EXPECT_TRUE(fileRecord().value(s("needsSync")).toBool(false));
    EXPECT_EQ(waiting.metadata().odooTourId, 42);

    // A server without the file service gets the images inline.
    server.clearRoutes();
    server.on(
        "GET", whoAmIPath,
        FakeServer::Response::json(R"({"sync": {"files": {"file_refs": ["recorded_tour"]}}})"));
    server.on("POST", beginPath, FakeServer::Response::json({}, 404));
    server.on("POST", createPath + s("/42"),
              FakeServer::Response::json(R"({"tour_id": 42, "step_count": 1})"));
    dialogs.messages.clear();
    server.clearRequests();
    publish();
    ASSERT_EQ(tourRequests().size(), 1);
    EXPECT_EQ(tourRequests()[0].path, createPath + s("/42"));
    const QJsonObject step = bodyOf(tourRequests()[0]).value(s("steps")).toArray().at(0).toObject();
    EXPECT_TRUE(step.value(s("screenshot_b64")).toString().startsWith(s("iVBORw0KGgo")));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    EXPECT_FALSE(fileRecord().value(s("needsSync")).toBool(true));
    EXPECT_FALSE(files->uploader().progress(waiting.metadata().id));
}

TEST_F(ComposerPublishingTest, AnIdThatCannotBeStoredIsReportedAndTheSopStaysChanged)
{
    ComposerSession &composer = open({{s("name"), s("Stuck")}});
    composer.edit([](TourLocalMetadata &tour) { tour.summary = s("Changed"); });
    // While the server creates the tour, something takes the file's place, so the new
    // id cannot be packed into it.
    server.clearRoutes();
    server.on("POST", createPath, [this](const FakeServer::Request &) {
        QFile::remove(path);
        QDir().mkpath(path + s("/occupied"));
        return FakeServer::Response::json(R"({"tour_id": 77, "step_count": 1})");
    });

    publish();

    EXPECT_EQ(tourRequests().size(), 1);
    EXPECT_EQ(dialogs.titles, QStringList{s("Save Failed")});
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(
        s("The SOP was published to Orvelo, but it could not be saved on this computer.")))
        << dialogs.messages[0].toStdString();
    EXPECT_TRUE(composer.hasUnsavedChanges());
    EXPECT_FALSE(confirmation);
    // The working copy keeps the id, so the next Save writes it.
    EXPECT_EQ(composer.metadata().odooTourId, 77);
}

TEST_F(ComposerPublishingTest, AnEditMadeWhileTheServerAnswersStaysToBeSynced)
{
    ComposerSession &composer = open({});
    server.hold("POST", createPath);
    QCoro::Task<> task = composer.saveToOdoo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, 15000));

    composer.edit([](TourLocalMetadata &tour) { tour.summary = s("Typed meanwhile"); });
    server.stopHolding();
    server.releaseAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer.savedTourName().has_value(); }, 15000));
    clock->advance(ComposerSession::confirmationTime);
    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }));

    EXPECT_EQ(composer.metadata().odooTourId, 501);
    EXPECT_TRUE(composer.metadata().needsSync);
    EXPECT_TRUE(composer.hasUnsavedChanges());
    const QJsonObject stored = fileRecord();
    EXPECT_EQ(stored.value(s("odooTourId")).toInteger(), 501);
    EXPECT_EQ(stored.value(s("summary")).toString(), s("Typed meanwhile"));
    EXPECT_TRUE(stored.value(s("needsSync")).toBool(false));
}

// One table for where a SOP belongs and where its URL moves, checked against the
// expectations and against Python's URL parser.
TEST_F(ComposerPublishingTest, BelongingAndRehomingAgreeWithPythonsUrlParser)
{
    const struct
    {
        const char *name;
        QString url;
        std::optional<QString> serverName; // odooTourServer
        QString server;
        bool belongs;
        QString rehomed;
    } rows[] = {
        {"empty url", s(""), std::nullopt, s("https://erp.example.com"), true, s("")},
        {"same host, other scheme and port", s("http://erp.example.com:8069/odoo/x"), std::nullopt,
         s("https://erp.example.com"), true, s("https://erp.example.com/odoo/x")},
        {"host in other letter case", s("https://ERP.Example.COM/odoo"), std::nullopt,
         s("https://erp.example.com"), true, s("https://erp.example.com/odoo")},
        {"another host", s("https://a.example.com/web#action=5"), std::nullopt,
         s("http://b.example.org:8069"), false, s("http://b.example.org:8069/web#action=5")},
        {"user, query and fragment kept", s("https://ann@a.example.com:444/p?q=1&r=2#f"),
         std::nullopt, s("http://b.example.org"), false, s("http://ann@b.example.org/p?q=1&r=2#f")},
        {"url without host", s("/odoo/action-12"), std::nullopt, s("https://erp.example.com"), true,
         s("/odoo/action-12")},
        {"url that does not parse", s("http://[::1"), std::nullopt, s("https://erp.example.com"),
         true, s("http://[::1")},
        {"no server stored", s("https://a.example.com/x"), std::nullopt, s(""), true,
         s("https://a.example.com/x")},
        {"server that does not parse", s("https://a.example.com/x"), std::nullopt,
         s("http://[oops"), true, s("https://a.example.com/x")},
        {"named by this server", s("https://a.example.com/x"), s("https://erp.example.com|prod"),
         s("https://erp.example.com"), true, s("https://erp.example.com/x")},
        {"named by another server", s("https://erp.example.com/x"), s("https://a.example.com|prod"),
         s("https://erp.example.com"), false, s("https://erp.example.com/x")},
    };

    QJsonArray table;
    for (const auto &row : rows)
        table.append(QJsonObject{{s("url"), row.url}, {s("server"), row.server}});
    const ToolRun run = runTool(s("python3"), {s("-c"), s(R"(
import json, sys
from urllib.parse import urlsplit, urlunsplit

def parts(text):
    try:
        p = urlsplit(text)
        return p, p.hostname, p.port
    except ValueError:
        return None, None, None

def rehome(url, server):
    u, uhost, _ = parts(url)
    s, shost, sport = parts(server)
    if not uhost or not shost:
        return url
    netloc = shost if sport is None else "%s:%d" % (shost, sport)
    if u.username is not None:
        user = u.username if u.password is None else u.username + ":" + u.password
        netloc = user + "@" + netloc
    return urlunsplit((s.scheme, netloc, u.path, u.query, u.fragment))

def belongs(url, server):
    uhost, shost = parts(url)[1], parts(server)[1]
    return not uhost or not shost or uhost == shost

print(json.dumps([{"belongs": belongs(r["url"], r["server"]),
                   "rehomed": rehome(r["url"], r["server"])} for r in json.load(sys.stdin)]))
)")},
                                QJsonDocument(table).toJson());
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray python = QJsonDocument::fromJson(run.output).array();
    ASSERT_EQ(python.size(), table.size());

    ComposerSession &composer = open({});
    for (qsizetype i = 0; i < table.size(); ++i) {
        const auto &row = rows[i];
        SCOPED_TRACE(row.name);
        defaults.set(SettingsKeys::odooUrl, row.server);
        composer.edit([&row](TourLocalMetadata &tour) {
            tour.url = row.url;
            tour.odooTourServer = row.serverName;
        });

        EXPECT_EQ(composer.belongsToConnectedServer(), row.belongs);
        EXPECT_EQ(ComposerSession::rehomedURL(row.url, row.server), row.rehomed);
        EXPECT_EQ(python[i][s("rehomed")].toString(), row.rehomed);
        // Python knows nothing of server names; the host rule is what it checks.
        if (!row.serverName) {
            EXPECT_EQ(python[i][s("belongs")].toBool(), row.belongs);
        }
    }
}

} // namespace

TEST_F(ComposerPublishingTest, TheCataloguesComeFromThisServersCacheThenFromTheServer)
{
    struct Row
    {
        const char *name;
        bool cacheOfThisServer;
        bool serverAnswers;
        QStringList offered;
    };
    const QList<Row> rows = {
        {"server down: this server's cached list", true, false, {s("Cached")}},
        {"server up: its list replaces the cache", true, true, {s("Billing"), s("Sales")}},
        {"another server's cache is not offered", false, false, {}},
    };
    const QString key = s("tour_categories_cache");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        defaults.set(key, QByteArray(R"([{"id": 9, "name": "Cached"}])"));
        defaults.set(TourCatalogCache::serverKey(key),
                     row.cacheOfThisServer ? TourCatalogCache::connectedServer(defaults)
                                           : s("https://elsewhere.example|prod"));
        server.clearRoutes();
        server.clearRequests();
        if (row.serverAnswers) {
            server.on("GET", categoryPath,
                      FakeServer::Response::json(R"({"categories": [{"id": 5, "name": "Billing"},
                                                   {"id": 1, "name": "Sales", "parent_id": 5}]})"));
        } else {
            server.on("GET", categoryPath, FakeServer::Response::json("{}", 503));
        }
        server.on("GET", tagPath, FakeServer::Response::json("{}", 503));
        LogCapture log;

        ComposerSession &composer = open({});
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const FakeServer::Request &request : server.requests()) {
                if (request.path == tagPath)
                    return true;
            }
            return false;
        }));
        QTest::qWait(50);
        QStringList offered;
        for (const TourCategory &category : composer.categories())
            offered.append(category.name);
        EXPECT_EQ(offered, row.offered);
        // A list the server could not give is not reported (the test server logs its own).
        for (const QString &line : log.lines()) {
            if (!line.startsWith(s("qt."))) {
                EXPECT_FALSE(line.contains(s("categor"), Qt::CaseInsensitive)) << line.toStdString();
            }
        }
        if (row.serverAnswers) {
            EXPECT_EQ(defaults.object(TourCatalogCache::serverKey(key)).toString(),
                      TourCatalogCache::connectedServer(defaults));
        }
    }
}

TEST_F(ComposerPublishingTest, SyncAndExportWriteADrawingOfAScreenshotThatIsNotShown)
{
    struct Row
    {
        const char *way;
        std::function<void()> run;
    };
    const QString shared = home.path() + s("/Shared.orvtour");
    const QList<Row> rows = {
        {"Sync", [this] { publish(); }},
        {"Export", [&] {
             dialogs.savePath = shared;
             awaitTask(session->exportAsOrvTour());
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.way);
        ComposerSession &composer = open({{s("name"), s(row.way)},
                                          {s("shots"), QJsonArray{QJsonObject{{s("id"), s("A")}, {s("steps"), 1}},
                                                                  QJsonObject{{s("id"), s("B")}, {s("steps"), 1}}}}});
        // B is shown; A's drawing changes afterwards and is not on disk.
        composer.select(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(composer.document(s("B"))); }));
        composer.document(s("A"))->add(
            Annotation::make(AnnotationShape::Rect{QRectF(1, 1, 2, 2), Qt::red, 1}));

        row.run();
        const QString state = composer.store()->tourDirectory() + s("/annotation_state/A.plist");
        const ToolRun python = runTool(s("python3"), {s("-c"), s(R"(
import os, plistlib, sys
marks = len(plistlib.load(open(sys.argv[1], "rb"))["annotations"])
shared = ""
if os.path.exists(sys.argv[2]):
    doc = plistlib.load(open(sys.argv[2], "rb"))
    shared = len(plistlib.loads(doc["annotationStates"]["A"])["annotations"])
print(marks, shared)
)"), state, shared});
        ASSERT_EQ(python.exitCode, 0) << python.errors.toStdString();
        EXPECT_EQ(QString::fromUtf8(python.output).trimmed(),
                  QString::fromUtf8(row.way) == s("Export") ? s("1 1") : s("1"));
        EXPECT_TRUE(composer.metadata().shots[0].hasAnnotated);
    }
}

TEST_F(ComposerPublishingTest, AShotIdThatNamesAPathWritesNothingOutsideTheSOP)
{
    // A crafted SOP file is refused before anything is unpacked.
    const QString crafted = library() + s("/Crafted.orvtour");
    const ToolRun run = runTool(
        s("python3"), {QStringLiteral(ORVELO_SOURCE_DIR "/tests/toursync/fixtures/write_orvtour.py"), crafted,
                       s(R"({"id": "7D2C9C8E-4C4E-4D0A-9A53-3C1E0F0B6A11", "name": "Crafted",
                            "shots": [{"id": "../x", "steps": 1}]})")});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_ANY_THROW(awaitTask(TourLocalStore::openOrvTour(crafted, clock)));
    EXPECT_FALSE(QDir(home.path() + s("/tours")).exists() &&
                 !QDir(home.path() + s("/tours")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

    // The same id reaching an open SOP's record: its drawing is neither read nor written.
    ComposerSession &composer = open({});
    const QString tourDirectory = composer.store()->tourDirectory();
    composer.edit([](TourLocalMetadata &tour) {
        TourShot shot;
        shot.id = s("../x");
        tour.shots.append(shot);
        TourLocalStep step;
        step.shotId = s("../x");
        tour.steps.append(step);
    });
    composer.select(1);
    QTest::qWait(100);
    EXPECT_FALSE(composer.document(s("../x")));
    awaitTask(composer.flushShot(s("../x")));
    awaitTask(composer.saveLocally());
    QStringList outside;
    QDirIterator files(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (!file.startsWith(tourDirectory + u'/') && !file.startsWith(library() + u'/') &&
            !file.startsWith(home.path() + s("/.")))
            outside.append(file);
    }
    EXPECT_EQ(outside, QStringList());
}

TEST_F(ComposerPublishingTest, ClosingWithARepackAFlushAndAPublicationPendingFinishesAllThree)
{
    ComposerSession &composer = open({{s("name"), s("Closing")}});
    const QString tourDirectory = composer.store()->tourDirectory();
    const QDateTime packed = QFileInfo(path).lastModified();
    composer.edit([](TourLocalMetadata &tour) { tour.summary = s("Last words"); });
    composer.document(s("shot-1"))->add(
        Annotation::make(AnnotationShape::Rect{QRectF(1, 1, 2, 2), Qt::red, 1}));
    int repacked = 0;
    QObject observer;
    center.observe(SettingsStore::toursChangedNotification, &observer,
                   [&repacked](const QVariantMap &) { ++repacked; });
    composer.flushDirtyShots();
    composer.saveToOdoo();
    session.reset();

    ASSERT_TRUE(QTest::qWaitFor([&] { return tourRequests().size() == 1; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(tourDirectory + s("/annotated/shot-1.png")); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRecord().value(s("odooTourId")).toInt() == 501; }));
    // The repack of the last change still runs when its pause is over.
    clock->advance(ComposerSession::repackDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return repacked == 1; }));
    EXPECT_EQ(fileRecord().value(s("summary")).toString(), s("Last words"));
    EXPECT_NE(QFileInfo(path).lastModified(), packed);
    EXPECT_TRUE(fileRecord().value(s("shots")).toArray()[0].toObject().value(s("hasAnnotated")).toBool());
}

TEST_F(ComposerPublishingTest, AnAnswerAfterClosingKeepsItsIdThroughAFlushStillWriting)
{
    ComposerSession &composer = open({{s("name"), s("Late answer")}});
    // Alive while anything of the closed composer still writes to the SOP.
    const std::weak_ptr<TourLocalStore> store = composer.store();
    // A large, noisy screenshot: its drawing takes a while to write, so the flush's
    // record write comes after the server's answer.
    QImage noise(1600, 1000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    composer.applyImageData(*AnnotationDocument::encodePNG(noise), s("shot-1"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return composer.document(s("shot-1")) &&
                   composer.document(s("shot-1"))->baseImage().size() == noise.size();
        },
        15000));

    server.clearRoutes();
    const auto latch = std::make_shared<FakeServer::Latch>();
    server.on("POST", createPath, [latch](const FakeServer::Request &) {
        FakeServer::Response answer =
            FakeServer::Response::json(R"({"tour_id": 501, "step_count": 1})");
        answer.after = latch;
        return answer;
    });
    composer.saveToOdoo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch->waiting() == 1; }, 15000));
    composer.document(s("shot-1"))
        ->add(Annotation::make(AnnotationShape::Rect{QRectF(5, 5, 40, 30), Qt::red, 3}));
    composer.flushDirtyShots();
    session.reset();
    latch->release();

    // Every write done, the last repack included: the record keeps the server's id.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock->advance(ComposerSession::repackDelay);
            return store.expired();
        },
        20000));
    const QJsonObject record = fileRecord();
    EXPECT_EQ(record.value(s("odooTourId")).toInt(), 501);
    EXPECT_EQ(record.value(s("odooTourServer")).toString(), identity());
    EXPECT_TRUE(record.value(s("shots")).toArray()[0].toObject().value(s("hasAnnotated")).toBool());
    EXPECT_EQ(tourRequests().size(), 1);
}

TEST_F(ComposerPublishingTest, ATagIsCreatedOnTheServerAndSelectedOnce)
{
    const QString tagPath = ComposerSession::tagCreatePath;
    struct Row
    {
        const char *name;
        const char *typed;
        int answerId; // 0: the server cannot be reached
        QList<qint64> selectedBefore;
        QList<qint64> selectedAfter;
        qsizetype catalogueGrowth;
    };
    // The catalogue holds 9 ("billing"); the server answers with the id given.
    const QList<Row> rows = {
        {"a new tag, name trimmed", "  word  ", 31, {}, {31}, 1},
        {"an id the catalogue has, not selected", "billing", 9, {}, {9}, 0},
        {"already selected: nothing saved", "billing", 9, {9}, {9}, 0},
        {"the server down: a toast, nothing else", "word", 0, {}, {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        defaults.set(s("tour_tags_cache"), QByteArray(R"([{"id": 9, "name": "billing"}])"));
        defaults.set(TourCatalogCache::serverKey(s("tour_tags_cache")), TourCatalogCache::connectedServer(defaults));
        QJsonArray selected;
        for (qint64 id : row.selectedBefore)
            selected.append(id);
        ComposerSession &composer = open({{s("name"), s("Tagged")}, {s("tagIds"), selected}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return composer.tagCatalog().size() == 1; }));
        // The catalogues' own reload has asked and heard its answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return posts(tagPath, "GET") == 1; }));
        QTest::qWait(50);
        server.clearRequests();
        server.clearRoutes();
        if (row.answerId)
            server.on("POST", tagPath,
                      FakeServer::Response::json(
                          QJsonDocument(QJsonObject{{s("id"), row.answerId}, {s("name"), s("word")}}).toJson()));
        else
            server.on("POST", tagPath, FakeServer::Response::json("{}", 503));
        const bool changedBefore = composer.hasUnsavedChanges();

        composer.createAndSelectTag(s(row.typed));
        ASSERT_TRUE(QTest::qWaitFor([&] { return posts(tagPath, "POST") == 1; }));
        QTest::qWait(100);
        const FakeServer::Request sent = server.requests().constLast();
        EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(), (QJsonObject{{s("name"), s(row.typed).trimmed()}}));
        EXPECT_EQ(composer.metadata().tagIds, row.selectedAfter);
        EXPECT_EQ(composer.tagCatalog().size(), 1 + row.catalogueGrowth);
        const bool saved = row.selectedAfter != row.selectedBefore;
        EXPECT_EQ(composer.hasUnsavedChanges(), changedBefore || saved);
        EXPECT_EQ(composer.toasts().window() != nullptr, row.answerId == 0);
        composer.toasts().close();
    }

    // Only spaces: nothing is sent.
    ComposerSession &composer = open({{s("name"), s("Tagged")}});
    server.clearRequests();
    composer.createAndSelectTag(s("   "));
    QTest::qWait(100);
    EXPECT_EQ(posts(tagPath, "POST"), 0);
}

TEST_F(ComposerPublishingTest, APublicationThatMovesTheAddressLeavesTheOpenInfoPanelSynced)
{
    ComposerSession &composer = open({{s("name"), s("Foreign")},
                                      {s("url"), s("https://erp.other.example.com/odoo/sales")},
                                      {s("odooTourId"), 42},
                                      {s("odooTourServer"), s("https://erp.other.example.com|prod")}});
    SopInfoPanel info(composer);
    info.show();
    publish();
    EXPECT_EQ(info.urlField()->text(), server.url().toString() + s("/odoo/sales"));
    EXPECT_FALSE(composer.hasUnsavedChanges());
    EXPECT_FALSE(composer.metadata().needsSync);
}
