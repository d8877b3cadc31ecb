#include "drawings/data/CurrentSetCache.h"
#include "drawings/data/DrawingCalls.h"
#include "drawings/data/DrawingRecords.h"
#include "drawings/data/OfflineDrawingStore.h"
#include "foundation/Sha256.h"
#include "drawings/viewer/ViewerSession.h"

#include "api/ClientFixture.h"
#include "api/OdooError.h"
#include "support/NginxServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using apitest::OdooAPIClientTest;
using apitest::outcomeOf;

const QString currentSetPath = s("/api/v1/doc_control/current_set");

DrawingSheet sheet(qint64 id)
{
    DrawingSheet result;
    result.sheetRevisionId = id;
    result.documentNumber = s("A-%1").arg(id);
    result.viewerPath = s("/doc_control/viewer/%1").arg(id);
    return result;
}

CurrentSetResponse page(std::optional<qint64> total, QList<qint64> ids)
{
    CurrentSetResponse result{42, s("2026-12-01T08:00:00Z"), {}, total};
    for (qint64 id : ids)
        result.sheets.append(sheet(id));
    return result;
}

QList<qint64> range(qint64 from, qint64 count)
{
    QList<qint64> ids;
    for (qint64 id = from; id < from + count; ++id)
        ids.append(id);
    return ids;
}

QByteArray sheetJson(qint64 id)
{
    return QJsonDocument(QJsonObject{{s("sheet_revision_id"), id},
                                     {s("document_number"), s("A-%1").arg(id)},
                                     {s("viewer_path"), s("/v/%1").arg(id)},
                                     {s("sha256"), s("")},
                                     {s("download_url"), s("")}})
        .toJson(QJsonDocument::Compact);
}

// The server's answer to one page request over `count` sheets (ids 1…count).
QByteArray pageJson(qint64 count, std::optional<qint64> total, qint64 offset, qint64 limit)
{
    QByteArray sheets;
    for (qint64 id = offset + 1; id <= std::min(count, offset + limit); ++id)
        sheets += (sheets.isEmpty() ? "" : ",") + sheetJson(id);
    QByteArray body = "{\"project_id\": 42, \"generated_at\": \"2026-12-01T08:00:00Z\", \"sheets\": [" +
                      sheets + "]";
    if (total)
        body += ", \"total\": " + QByteArray::number(*total);
    return body + "}";
}

// What a call without a value threw, if anything.
apitest::Outcome<bool> outcomeOf(QCoro::Task<> task)
{
    apitest::Outcome<bool> outcome;
    try {
        awaitTask(std::move(task));
        outcome.value = true;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace

TEST(SheetDownloadAddressTest, KeyGoesOnlyToTheServersOwnOrigin)
{
    const QUrl base(s("https://erp.example.com"));
    const struct
    {
        const char *downloadUrl;
        const char *expected; // nullptr: refused as an invalid address
        bool withKey;
    } cases[] = {
        {"/doc_control/file/7?token=a1", "https://erp.example.com/doc_control/file/7?token=a1", true},
        {"https://erp.example.com:443/f/7.pdf", "https://erp.example.com:443/f/7.pdf", true},
        {"https://ERP.example.com/f/7.pdf", "https://erp.example.com/f/7.pdf", true},
        {"https://files.example.net/f/7.pdf", "https://files.example.net/f/7.pdf", false},
        {"http://erp.example.com/f/7.pdf", "http://erp.example.com/f/7.pdf", false},
        {"https://erp.example.com:8443/f/7.pdf", "https://erp.example.com:8443/f/7.pdf", false},
        {"//files.example.net/f/7.pdf", nullptr, false},
        {"ftp://erp.example.com/f/7.pdf", nullptr, false},
        {"f/7.pdf", nullptr, false},
        {"/f/a b.pdf", nullptr, false},
        {"/f\\7.pdf", nullptr, false},
        {"", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.downloadUrl);
        try {
            const QNetworkRequest request =
                SheetDownloadRequest::make(s(c.downloadUrl), base, s("k3y"));
            ASSERT_NE(c.expected, nullptr) << "accepted";
            EXPECT_EQ(request.url(), QUrl(s(c.expected)));
            EXPECT_EQ(request.rawHeader("Authorization"), c.withKey ? "Bearer k3y" : QByteArray());
            EXPECT_EQ(request.transferTimeout(), 120'000);
            EXPECT_FALSE(request.url().query().contains(u"db="));
        } catch (const OdooError &error) {
            EXPECT_EQ(c.expected, nullptr) << "refused";
            EXPECT_EQ(error.kind(), OdooError::Kind::InvalidURL);
        }
    }
    // Without a key there is nothing to send, even to the server itself.
    EXPECT_FALSE(SheetDownloadRequest::make(s("/f/7.pdf"), base, QString()).hasRawHeader("Authorization"));
}

TEST(SheetDownloadAddressTest, SafePathsAndOrigins)
{
    const struct
    {
        const char *text;
        bool safe;
    } paths[] = {
        {"/doc_control/file/7?token=a1&x=%2F", true}, {"//host/f", false}, {"f/7.pdf", false},
        {"/a b", false}, {"/a\tb", false}, {"/a\\b", false}, {"/a\u200bb", false},
        {"/a%zz", false}, {"https://erp.example.com/f", false}, {"", false},
    };
    for (const auto &c : paths)
        EXPECT_EQ(ViewerSession::isSafeRelativePath(s(c.text)), c.safe) << c.text;

    const struct
    {
        const char *a;
        const char *b;
        bool same;
    } origins[] = {
        {"https://erp.example.com/a", "https://ERP.example.com:443/b", true},
        {"http://erp.example.com", "http://erp.example.com:80/x", true},
        {"x-sheet://host/a", "X-SHEET://HOST/b", true},
        {"https://erp.example.com", "http://erp.example.com", false},
        {"https://erp.example.com:8443", "https://erp.example.com", false},
        {"https://erp.example.com", "https://files.example.net", false},
        {"/doc/7", "/doc/7", false},
        {"file:///tmp/a", "file:///tmp/a", false},
    };
    for (const auto &c : origins)
        EXPECT_EQ(ViewerSession::sameOrigin(QUrl(s(c.a)), QUrl(s(c.b))), c.same) << c.a << " " << c.b;
    EXPECT_EQ(ViewerSession::effectivePort(QUrl(s("x-sheet://host"))), -1);
}

TEST(CurrentSetPagingTest, NextOffsetAndMerge)
{
    const struct
    {
        const char *name;
        QList<CurrentSetResponse> pages;
        std::optional<qint64> next;
    } cases[] = {
        {"nothing fetched", {}, std::nullopt},
        {"first of 450", {page(450, range(1, 200))}, 200},
        {"second of 450", {page(450, range(1, 200)), page(450, range(201, 200))}, 400},
        {"all of 450",
         {page(450, range(1, 200)), page(450, range(201, 200)), page(450, range(401, 50))},
         std::nullopt},
        {"no total", {page(std::nullopt, range(1, 200))}, std::nullopt},
        {"an empty page ends it", {page(450, range(1, 200)), page(450, {})}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CurrentSetPaging::nextOffset(c.pages), c.next) << c.name;

    // A sheet on two pages is kept once, at its first place; the total stays the first page's.
    const CurrentSetResponse merged =
        CurrentSetPaging::merge({page(5, {1, 2, 3}), page(9, {3, 4})});
    QList<qint64> ids;
    for (const DrawingSheet &kept : merged.sheets)
        ids.append(kept.sheetRevisionId);
    EXPECT_EQ(ids, (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(merged.total, 5);
    EXPECT_EQ(CurrentSetPaging::merge({}), CurrentSetResponse{});
}

TEST_F(OdooAPIClientTest, CurrentSetIsFetchedPageByPage)
{
    const struct
    {
        const char *name;
        qint64 count;
        std::optional<qint64> total;
        QList<QString> offsets;
    } cases[] = {
        {"450 with a total", 450, 450, {s("0"), s("200"), s("400")}},
        {"no total", 450, std::nullopt, {s("0")}},
        // The page after the last sheet comes empty and ends the paging.
        {"fewer than the total", 230, 450, {s("0"), s("200"), s("230")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        server.on("GET", currentSetPath, [&c](const FakeServer::Request &request) {
            return FakeServer::Response::json(
                pageJson(c.count, c.total, request.query.queryItemValue(s("offset")).toLongLong(),
                         request.query.queryItemValue(s("limit")).toLongLong()));
        });
        const auto fetched = outcomeOf(client.getCurrentSet(42, false));
        ASSERT_TRUE(fetched.value) << fetched.description().toStdString();
        EXPECT_EQ(fetched.value->sheets.size(), c.total ? c.count : 200);
        QList<QString> offsets;
        for (const FakeServer::Request &request : server.requests()) {
            offsets.append(request.query.queryItemValue(s("offset")));
            EXPECT_EQ(request.query.queryItemValue(s("project_id")), s("42"));
            EXPECT_EQ(request.query.queryItemValue(s("limit")), s("200"));
            EXPECT_EQ(request.query.queryItemValue(s("db")), s("prod"));
        }
        EXPECT_EQ(offsets, c.offsets);
    }
}

TEST_F(OdooAPIClientTest, CurrentSetFailuresKeepTheServersText)
{
    const struct
    {
        int status;
        QByteArray body;
        const char *description;
    } cases[] = {
        {500, R"({"error": "Project is archived"})", "Project is archived"},
        {500, "<html>oops</html>", "HTTP error 500"},
        {304, "", "HTTP error 304"}, // no remembered set to answer for
    };
    for (const auto &c : cases) {
        server.clearRoutes();
        server.on("GET", currentSetPath, FakeServer::Response::json(c.body, c.status));
        const auto fetched = outcomeOf(client.getCurrentSet(42, true));
        const auto error = fetched.errorAs<OdooError>();
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(error->errorDescription(), s(c.description));
    }
}

TEST_F(OdooAPIClientTest, RememberedSetBelongsToOneServerAndAccount)
{
    const auto serve = [this] {
        server.clearRoutes();
        server.on("GET", currentSetPath, [](const FakeServer::Request &request) {
            if (request.headers.value("if-none-match") == "\"v1\"")
                return FakeServer::Response::json("", 304);
            FakeServer::Response response =
                FakeServer::Response::json(pageJson(3, 3, 0, 200));
            response.headers.append({QByteArray("ETag"), QByteArray("\"v1\"")});
            return response;
        });
    };
    const struct
    {
        const char *name;
        std::function<void()> switchConnection;
    } switches[] = {
        {"another database", [this] { configure(server.url().toString(), s("staging"), apitest::apiKey); }},
        {"signed in again", [this] { settings.setApiKey(s("an0ther-k3y")); }},
        {"signed out and in", [this] {
             settings.logout();
             configure(server.url().toString(), s("prod"), apitest::apiKey);
         }},
    };
    for (const auto &change : switches) {
        SCOPED_TRACE(change.name);
        serve();
        configure(server.url().toString(), s("prod"), apitest::apiKey);
        ASSERT_TRUE(outcomeOf(client.getCurrentSet(42, true)).value);
        server.clearRequests();
        // Remembered: one conditional request, answered 304.
        const auto again = outcomeOf(client.getCurrentSet(42, true));
        ASSERT_TRUE(again.value) << again.description().toStdString();
        EXPECT_EQ(again.value->sheets.size(), 3);
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().headers.value("if-none-match"), "\"v1\"");

        change.switchConnection();
        server.clearRequests();
        ASSERT_TRUE(outcomeOf(client.getCurrentSet(42, true)).value);
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_FALSE(server.requests().first().headers.contains("if-none-match"));
    }
}

TEST_F(OdooAPIClientTest, DrawingProjectsFallBackOnServersWithoutDrawings)
{
    const QString drawingProjects = s("/api/v1/doc_control/projects");
    server.on("GET", apitest::projectsPath, FakeServer::Response::json(apitest::projectsJson));

    server.on("GET", drawingProjects, FakeServer::Response::json("<html>Not Found</html>", 404));
    const auto general = outcomeOf(client.getDrawingProjects());
    ASSERT_TRUE(general.value) << general.description().toStdString();
    EXPECT_EQ(*general.value, (QList<DrawingProject>{{3, s("Site A"), {}, {}, {}}}));

    server.clearRoutes();
    server.on("GET", apitest::projectsPath, FakeServer::Response::json(apitest::projectsJson));
    server.on("GET", drawingProjects,
              FakeServer::Response::json(R"({"error": "Drawings are disabled"})", 404));
    const auto refused = outcomeOf(client.getDrawingProjects());
    ASSERT_TRUE(refused.errorAs<OdooError>());
    EXPECT_EQ(refused.errorAs<OdooError>()->errorDescription(), s("Drawings are disabled"));

    server.clearRoutes();
    server.on("GET", drawingProjects,
              FakeServer::Response::json(
                  R"({"projects": [{"id": 8, "name": "Tower", "dc_code": "TW", "sheet_count": 12}]})"));
    const auto drawings = outcomeOf(client.getDrawingProjects());
    ASSERT_TRUE(drawings.value) << drawings.description().toStdString();
    EXPECT_EQ(*drawings.value, (QList<DrawingProject>{{8, s("Tower"), s("TW"), 12, {}}}));
}

TEST_F(OdooAPIClientTest, DownloadBouncedToTheLoginPageStoresNothing)
{
    QTemporaryDir folder;
    server.on("GET", s("/doc_control/file/7"),
              FakeServer::Response::redirect(server.url().toString() + s("/web/login?redirect=x")));
    server.on("GET", s("/web/login"), FakeServer::Response::json("<html>Sign in</html>"));
    DrawingSheet bounced = sheet(7);
    bounced.downloadUrl = s("/doc_control/file/7");
    bounced.sha256 = QString(64, u'a');

    const QString destination = folder.filePath(s("7.pdf.partial"));
    const auto download = outcomeOf(client.downloadSheet(bounced, destination));
    const auto error = download.errorAs<OdooError>();
    ASSERT_TRUE(error) << download.description().toStdString();
    EXPECT_EQ(error->statusCode(), 401);
    EXPECT_EQ(rejectionsPosted(), 1);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

namespace {

QByteArray threeSheetSet(const char *generatedAt)
{
    return "{\"project_id\": 42, \"generated_at\": \"" + QByteArray(generatedAt) +
           "\", \"total\": 3, \"sheets\": [" + sheetJson(1) + "," + sheetJson(2) + "," +
           sheetJson(3) + "]}";
}

} // namespace

TEST_F(OdooAPIClientTest, UnchangedCurrentSetCostsOneConditionalRequest)
{
    // One connection per request: Qt resends a request whose kept-alive connection the
    // server closed, which would muddle the log.
    NginxServer nginx(s("keepalive_timeout 0;"));
    nginx.putFile(currentSetPath, threeSheetSet("2026-12-01T08:00:00Z"));
    configure(nginx.baseUrl().toString(), s("prod"), apitest::apiKey);

    const auto first = outcomeOf(client.getCurrentSet(42, true));
    ASSERT_TRUE(first.value) << first.description().toStdString();
    const auto again = outcomeOf(client.getCurrentSet(42, true));
    ASSERT_TRUE(again.value) << again.description().toStdString();
    EXPECT_EQ(*again.value, *first.value);
    const auto fresh = outcomeOf(client.getCurrentSet(42, false));
    ASSERT_TRUE(fresh.value) << fresh.description().toStdString();

    const QList<NginxServer::Request> log = nginx.accessLog(3);
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].status, 200);
    EXPECT_FALSE(log[0].ifNoneMatch);
    EXPECT_EQ(log[1].status, 304);
    ASSERT_TRUE(log[1].ifNoneMatch);
    EXPECT_EQ(log[2].status, 200);
    EXPECT_FALSE(log[2].ifNoneMatch) << "a fetch without the cache is never conditional";
    for (const NginxServer::Request &request : log) {
        EXPECT_EQ(request.authorization, "Bearer " + apitest::apiKey.toUtf8());
        EXPECT_TRUE(request.uri.contains("&db=prod")) << request.uri.constData();
    }

    // A changed set comes back whole.
    nginx.putFile(currentSetPath, threeSheetSet("2026-12-02T08:00:00Z"));
    const auto changed = outcomeOf(client.getCurrentSet(42, true));
    ASSERT_TRUE(changed.value) << changed.description().toStdString();
    EXPECT_EQ(changed.value->generatedAt, s("2026-12-02T08:00:00Z"));
}

TEST_F(OdooAPIClientTest, SheetDownloadKeepsTheKeyToTheServerAcrossRedirects)
{
    const QByteArray pdf = "%PDF-1.7 sheet seven";
    NginxServer files;
    files.putFile(s("/sheets/7.pdf"), pdf);
    NginxServer erp(s("location = /files/away { return 302 http://127.0.0.1:%1/sheets/7.pdf; }\n"
                      "location = /files/here { return 302 /sheets/7.pdf; }\n")
                        .arg(files.port()));
    erp.putFile(s("/sheets/7.pdf"), pdf);
    configure(erp.baseUrl().toString(), s("prod"), apitest::apiKey);
    QTemporaryDir folder;

    const struct
    {
        const char *downloadUrl;
        const char *name;
    } cases[] = {{"/files/away", "away.pdf"}, {"/files/here", "here.pdf"}};
    for (const auto &c : cases) {
        DrawingSheet redirected = sheet(7);
        redirected.downloadUrl = s(c.downloadUrl);
        const QString destination = folder.filePath(s(c.name));
        const auto download = outcomeOf(client.downloadSheet(redirected, destination));
        ASSERT_TRUE(download.value) << c.downloadUrl << ": " << download.description().toStdString();
        QFile stored(destination);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), pdf);
    }

    // (Qt may resend a request on a fresh connection, so count paths, not requests.)
    const QByteArray key = "Bearer " + apitest::apiKey.toUtf8();
    bool sameOriginHop = false;
    for (const NginxServer::Request &request : erp.accessLog(3)) {
        EXPECT_EQ(request.authorization, key) << request.uri.constData();
        EXPECT_FALSE(request.uri.contains("db=")) << request.uri.constData();
        sameOriginHop = sameOriginHop || (request.uri == "/sheets/7.pdf" && request.status == 200);
    }
    EXPECT_TRUE(sameOriginHop) << "the same-origin hop kept the key";
    const QList<NginxServer::Request> filesLog = files.accessLog(1);
    ASSERT_FALSE(filesLog.isEmpty());
    for (const NginxServer::Request &request : filesLog)
        EXPECT_FALSE(request.authorization) << "the key left the server";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{s("away.pdf"), s("here.pdf")}));
}

TEST_F(OdooAPIClientTest, RefusedSheetDownloadsLeaveNothingBehind)
{
    NginxServer erp(s("location = /files/expired { return 410; }\n"
                      "location = /files/forbidden { return 403; }\n"));
    configure(erp.baseUrl().toString(), s("prod"), apitest::apiKey);
    QTemporaryDir folder;
    const QString expired = s("The download link expired. Sync again to get a fresh one.");

    const struct
    {
        const char *downloadUrl;
        OdooError::Kind kind;
        QString description;
    } cases[] = {
        {"/files/expired", OdooError::Kind::ServerError, expired},
        {"/files/forbidden", OdooError::Kind::ServerError, expired},
        {"/files/missing", OdooError::Kind::HttpError, s("HTTP error 404")},
    };
    for (const auto &c : cases) {
        DrawingSheet refused = sheet(7);
        refused.downloadUrl = s(c.downloadUrl);
        const auto download =
            outcomeOf(client.downloadSheet(refused, folder.filePath(s("7.pdf.partial"))));
        const auto error = download.errorAs<OdooError>();
        ASSERT_TRUE(error) << c.downloadUrl << ": " << download.description().toStdString();
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->errorDescription(), c.description);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList())
            << c.downloadUrl;
    }
    EXPECT_EQ(rejectionsPosted(), 0);
}

// The road of a pinned project: the current set and its files from the server, kept
// through the client's own download; a sheet whose link expired is reported, not kept.
TEST_F(OdooAPIClientTest, PinnedProjectIsKeptFromTheServer)
{
    NginxServer erp(s("keepalive_timeout 0;\nlocation = /files/3 { return 410; }\n"));
    QByteArray sheets;
    for (qint64 id : {1, 2, 3}) {
        const QByteArray pdf = "%PDF-1.7 sheet " + QByteArray::number(id);
        erp.putFile(s("/files/%1").arg(id), pdf);
        QJsonObject entry = QJsonDocument::fromJson(sheetJson(id)).object();
        entry[s("sha256")] = sha256Hex(pdf);
        entry[s("size")] = pdf.size();
        entry[s("download_url")] = s("/files/%1").arg(id);
        sheets += (sheets.isEmpty() ? "" : ",") + QJsonDocument(entry).toJson(QJsonDocument::Compact);
    }
    erp.putFile(currentSetPath, "{\"project_id\": 42, \"generated_at\": \"2026-12-01T08:00:00Z\", "
                                "\"total\": 3, \"sheets\": [" + sheets + "]}");
    configure(erp.baseUrl().toString(), s("prod"), apitest::apiKey);

    const std::shared_ptr<OfflineDrawingStore> store = OfflineDrawingStore::forConnectedServer(defaults);
    store->pin(42, s("Tower"));
    const auto current = outcomeOf(client.getCurrentSet(42, false));
    ASSERT_TRUE(current.value) << current.description().toStdString();
    ASSERT_TRUE(store->needsDownload(42, *current.value));
    OfflineDrawingStore::DownloadFunction download = [this](const DrawingSheet &sheet,
                                                            const QString &destination) {
        return client.downloadSheet(sheet, destination);
    };
    const OfflineSyncReport report =
        awaitTask(store->sync(42, s("Tower"), *current.value, 0, QDateTime::currentDateTimeUtc(), download));

    EXPECT_EQ(report.downloaded, (QList<qint64>{1, 2}));
    EXPECT_EQ(report.failed.value(3),
              s("The download link expired. Sync again to get a fresh one."));
    EXPECT_EQ(report.summary(), s("2 downloaded, 1 failed"));
    const QList<OfflineManifest> kept = store->allManifests();
    ASSERT_EQ(kept.size(), 1);
    ASSERT_EQ(kept.first().entries.size(), 2);
    const QString folder = store->root() + s("/42/sheets/");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{kept.first().entries[0].fileName, kept.first().entries[1].fileName}));
    for (const OfflineSheetEntry &entry : kept.first().entries)
        EXPECT_EQ(sha256HexOfFile(folder + entry.fileName), entry.sha256);
    EXPECT_FALSE(store->needsDownload(42, CurrentSetResponse{42, {}, {current.value->sheets[0]}, {}}));
}
