#include "ClientFixture.h"
#include "api/OdooError.h"
#include "support/RawTcpServer.h"
#include "support/ToolRun.h"
#include "api/SyncFileError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace apitest;

TEST_F(OdooAPIClientTest, RawDownloadAcceptsOnly200)
{
    server.on("GET", s("/dl/ok"), FakeServer::Response::json("\x89PNG\r\n"));
    server.on("GET", s("/dl/empty"), FakeServer::Response::json({}));
    server.on("GET", s("/dl/nocontent"), FakeServer::Response::json({}, 204));
    server.on("GET", s("/dl/created"), FakeServer::Response::json("x", 201));
    server.on("GET", s("/dl/refused"), FakeServer::Response::json(R"({"error": "x"})", 401));
    server.on("GET", s("/dl/bounce"), FakeServer::Response::redirect(s("/web/login")));
    server.on("GET", s("/web/login"), FakeServer::Response::json("<html/>"));

    const struct
    {
        const char *path;
        std::optional<QByteArray> bytes;
        QString description;
        int rejections;
    } cases[] = {
        {"/dl/ok", QByteArray("\x89PNG\r\n"), {}, 0},
        {"/dl/empty", QByteArray(), {}, 0},
        {"/dl/nocontent", std::nullopt, s("Invalid server response"), 0},
        {"/dl/created", std::nullopt, s("Invalid server response"), 0},
        {"/dl/refused", std::nullopt, s("Invalid server response"), 0},
        {"/dl/bounce", std::nullopt, s("HTTP error 401"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        rejections = 0;
        const auto outcome = outcomeOf(client.downloadData(s(c.path)));
        if (c.bytes) {
            ASSERT_TRUE(outcome.value) << outcome.description().toStdString();
            EXPECT_EQ(*outcome.value, *c.bytes);
        } else {
            EXPECT_TRUE(outcome.errorAs<OdooError>());
            EXPECT_EQ(outcome.description(), c.description);
        }
        EXPECT_EQ(rejectionsPosted(), c.rejections);
    }
}

TEST_F(OdooAPIClientTest, DocumentationLinks)
{
    const QString path = s("/api/v1/orvelo_capture/docs/link");
    const struct
    {
        const char *name;
        FakeServer::Response response;
        QString url;         // when the call succeeds
        QString description; // otherwise
    } cases[] = {
        {"entry link",
         FakeServer::Response::json(R"({"url": "https://docs.orvelo.com/e/abc?p=%2Fx"})"),
         s("https://docs.orvelo.com/e/abc?p=%2Fx"),
         {}},
        {"empty url",
         FakeServer::Response::json(R"({"url": ""})"),
         {},
         s("Invalid server response")},
        {"not a url",
         FakeServer::Response::json(R"({"url": "http://exa mple.com"})"),
         {},
         s("Invalid server response")},
        {"url missing", FakeServer::Response::json(R"({"link": "x"})"), {}, {}},
        {"refused", FakeServer::Response::json("no", 401), {}, s("HTTP error 401")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer route;
        configure(route.url().toString(), QString(), apiKey);
        route.on("POST", path, c.response);
        const auto outcome = outcomeOf(client.createDocsLink(s("/docs/getting-started")));
        if (!c.url.isEmpty()) {
            ASSERT_TRUE(outcome.value) << outcome.description().toStdString();
            EXPECT_EQ(outcome.value->toString(QUrl::FullyEncoded), c.url);
        } else if (!c.description.isEmpty()) {
            EXPECT_EQ(outcome.description(), c.description);
        } else {
            EXPECT_TRUE(outcome.errorAs<DecodingError>());
        }
        ASSERT_EQ(route.requests().size(), 1);
        EXPECT_EQ(QJsonDocument::fromJson(route.requests().at(0).body).object(),
                  QJsonObject({{s("path"), s("/docs/getting-started")}}));
    }
}

TEST_F(OdooAPIClientTest, RecordedTourCallsUseTheirPaths)
{
    server.on("GET", s("/api/v1/orvelo_capture/recorded_tour"),
              FakeServer::Response::json(R"({"tours": [{"id": 1, "name": "A"}], "total": 41})"));
    server.on("GET", s("/api/v1/orvelo_capture/recorded_tour/7"),
              FakeServer::Response::json(R"({"id": 7, "name": "A", "url": "", "steps": []})"));
    server.on("POST", s("/api/v1/orvelo_capture/recorded_tour/7"),
              FakeServer::Response::json(R"({"tour_id": 7, "step_count": 0})"));

    const auto list = outcomeOf(client.listRecordedTours(20, 40));
    ASSERT_TRUE(list.value) << list.description().toStdString();
    EXPECT_EQ(list.value->total, 41);
    const auto fetched = outcomeOf(client.getRecordedTour(7));
    ASSERT_TRUE(fetched.value) << fetched.description().toStdString();
    RecordedTourCreateRequest payload;
    payload.name = s("A");
    const auto updated = outcomeOf(client.updateRecordedTour(7, payload));
    ASSERT_TRUE(updated.value) << updated.description().toStdString();
    EXPECT_EQ(updated.value->tourId, 7);

    const QList<FakeServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].query.toString(QUrl::FullyEncoded), s("limit=20&offset=40&db=prod"));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(
        QJsonDocument::fromJson(requests[2].body).object().value(s("tag_ids")).toArray().size(), 0);
}

TEST_F(OdooAPIClientTest, FileServiceCallsRaiseItsErrors)
{
    const QString begin = s("/api/v1/orvelo_capture/sync/files/begin");
    FakeServer::Response limited = FakeServer::Response::json(R"({"error": "rate_limited"})", 429);
    limited.headers.append({QByteArray("Retry-After"), QByteArray("7")});
    FakeServer::Response limitedInBody =
        FakeServer::Response::json(R"({"error": "rate_limited", "retry_after_s": 3})", 429);
    limitedInBody.headers.append({QByteArray("Retry-After"), QByteArray("7")});
    FakeServer::Response broken = FakeServer::Response::json("<html>", 502);
    broken.headers.append({QByteArray("Retry-After"), QByteArray("soon")});

    const struct
    {
        const char *name;
        FakeServer::Response response;
        QString code;
        std::optional<qint64> retryAfter;
        QString sentence;
    } cases[] = {
        {"header delay", limited, s("rate_limited"), 7, s("rate_limited")},
        {"body delay first", limitedInBody, s("rate_limited"), 3, s("rate_limited")},
        {"no readable body", broken, QString(), std::nullopt, s("HTTP error 502")},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = begin + QString::number(index++);
        server.on("POST", path, c.response);
        const auto outcome =
            outcomeOf(client.sendSyncFile("POST", path, R"({"sha256": "ab"})", "application/json"));
        const auto error = outcome.errorAs<SyncFileError>();
        ASSERT_TRUE(error) << outcome.description().toStdString();
        EXPECT_EQ(error->status(), c.response.status);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->retryAfterSeconds(), c.retryAfter);
        EXPECT_EQ(outcome.sentence(), c.sentence);
    }
}

TEST_F(OdooAPIClientTest, ChunksGoToTheirUploadAsRawBytes)
{
    const QByteArray chunk("\x00\x01\xff chunk", 9);
    server.on("PUT", s("/api/v1/orvelo_capture/sync/files/u1"),
              FakeServer::Response::json(R"({"next_offset": 1033, "status": "partial"})"));

    const auto outcome = outcomeOf(client.putFileChunk(s("u1"), 1024, chunk));
    ASSERT_TRUE(outcome.value) << outcome.description().toStdString();
    EXPECT_EQ(outcome.value->nextOffset, 1033);
    ASSERT_EQ(server.requests().size(), 1);
    const FakeServer::Request request = server.requests().at(0);
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, chunk);
    EXPECT_EQ(request.headers.value("content-type"), "application/octet-stream");
    EXPECT_EQ(request.query.toString(QUrl::FullyEncoded), s("offset=1024&db=prod"));
}

TEST_F(OdooAPIClientTest, UploadIdFromTheServerStaysOnePathSegment)
{
    RawTcpServer wire;
    configure(wire.url(s("http")).toString(), s("prod"), apiKey);
    client.setTimeout(std::chrono::milliseconds(200));
    outcomeOf(client.putFileChunk(s("up/../x y?offset=0#"), 0, "x"));
    const QByteArray requestLine = wire.received().split('\r').value(0);
    EXPECT_EQ(requestLine, "PUT /api/v1/orvelo_capture/sync/files/up%2F..%2Fx%20y%3Foffset%3D0%23"
                           "?offset=0&db=prod HTTP/1.1");
}

TEST_F(OdooAPIClientTest, BeginAnnouncesTheFileAndCreatePostsTheTour)
{
    const QString begin = s("/api/v1/orvelo_capture/sync/files/begin");
    server.on("POST", begin,
              FakeServer::Response::json(
                  R"({"status": "partial", "upload_id": "u9", "next_offset": 4096, "chunk_bytes": 0})"));
    server.on("POST", s("/api/v1/orvelo_capture/recorded_tour"),
              FakeServer::Response::json(R"({"tour_id": 31, "step_count": 2})"));
    server.on("DELETE", s("/api/v1/orvelo_capture/recorded_tour/31"),
              FakeServer::Response::json(R"({"deleted": false})"));

    const SyncFileBeginRequest file{QString(64, QLatin1Char('a')), 5'000'000'000, s("image/png"),
                                    s("shot-1 ✓.png"), s("photo"), s("original")};
    const auto began = outcomeOf(client.beginFileUpload(file));
    ASSERT_TRUE(began.value) << began.description().toStdString();
    EXPECT_EQ(began.value->uploadId, s("u9"));
    EXPECT_EQ(began.value->nextOffset, 4096);
    RecordedTourCreateRequest tour;
    tour.name = s("Invoices");
    const auto created = outcomeOf(client.createRecordedTour(tour));
    ASSERT_TRUE(created.value) << created.description().toStdString();
    EXPECT_EQ(created.value->tourId, 31);
    EXPECT_FALSE(created.value->writeDate);
    const auto deleted = outcomeOf(client.deleteRecordedTour(31));
    ASSERT_TRUE(deleted.value) << deleted.description().toStdString();
    EXPECT_FALSE(*deleted.value);

    const QList<FakeServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, begin);
    EXPECT_EQ(requests[0].query.toString(QUrl::FullyEncoded), s("db=prod"));
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    const ToolRun body = runTool(s("python3"), {s("-c"), s(R"(
import json, sys
b = json.load(sys.stdin.buffer)
assert isinstance(b["size"], int), "size is not an integer"
sys.stdout.reconfigure(encoding="utf-8")
print(json.dumps(b, sort_keys=True, ensure_ascii=False, separators=(",", ":")))
)")},
                                 requests[0].body);
    ASSERT_EQ(body.exitCode, 0) << body.errors.toStdString();
    EXPECT_EQ(QString::fromUtf8(body.output.trimmed()),
              s(R"({"mime":"image/png","name":"shot-1 ✓.png","purpose":"photo",)"
                R"("sha256":")") +
                  QString(64, QLatin1Char('a')) +
                  s(R"(","size":5000000000,"variant":"original"})"));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, s("/api/v1/orvelo_capture/recorded_tour"));
    EXPECT_EQ(QJsonDocument::fromJson(requests[1].body).object().value(s("name")), s("Invoices"));

    // A begin answer must name every key: an upload cannot go on without its id.
    server.clearRoutes();
    server.on("POST", begin,
              FakeServer::Response::json(R"({"status": "partial", "next_offset": 0, "chunk_bytes": 0})"));
    const auto incomplete = outcomeOf(client.beginFileUpload(file));
    EXPECT_TRUE(incomplete.errorAs<DecodingError>()) << incomplete.description().toStdString();
}
