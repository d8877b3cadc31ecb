#include "ClientFixture.h"
#include "api/JsonEncodingError.h"
#include "api/NetworkError.h"
#include "api/OdooError.h"
#include "api/SessionRecords.h"
#include "api/SyncFileError.h"
#include "support/LogCapture.h"
#include "support/RawTcpServer.h"

#include <limits>
#include <memory>

#include <QJsonDocument>
#include <QJsonObject>

using namespace apitest;

namespace {

// What a feature's coroutine does: hand temporaries straight to awaited calls.
QCoro::Task<QString> callFromACoroutine(OdooAPIClient &client)
{
    const ProjectsResponse projects =
        co_await client.request<ProjectsResponse>(s("/api/v1/orvelo_capture/projects"), "GET");
    const SessionStopResponse stop = co_await client.request<SessionStopResponse>(
        s("/api/v1/orvelo_capture/session/stop"), QByteArray("POST"), SessionStopRequest{4, {}});
    const QByteArray image = co_await client.downloadData(s("/web/image/12"));
    co_return projects.projects.at(0).name + u' ' + stop.state + u' ' + QString::fromLatin1(image);
}

} // namespace

TEST_F(OdooAPIClientTest, EveryCallCarriesTheKeyTheDatabaseAndItsHeaders)
{
    configure(server.url().toString() + s("/"), s("prod & co+1#x"), apiKey);
    server.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
    server.on(
        "POST", s("/api/v1/orvelo_capture/session/stop"),
        FakeServer::Response::json(R"({"session_id": 4, "state": "stopped", "duration": 2})"));
    server.on("DELETE", s("/api/v1/orvelo_capture/recorded_tour/7"),
              FakeServer::Response::json(R"({"deleted": true})"));
    server.on("GET", s("/web/image/12"), FakeServer::Response::json("PNGDATA"));

    const auto projects = getProjects();
    ASSERT_TRUE(projects.value) << projects.description().toStdString();
    EXPECT_EQ(projects.value->projects.at(0).tasks.at(0).stage, s("open"));
    const auto stop = outcomeOf(client.request<SessionStopResponse>(
        s("/api/v1/orvelo_capture/session/stop"), "POST", SessionStopRequest{4, std::nullopt}));
    ASSERT_TRUE(stop.value) << stop.description().toStdString();
    EXPECT_EQ(stop.value->duration, 2.0);
    const auto deleted = outcomeOf(client.deleteRecordedTour(7));
    ASSERT_TRUE(deleted.value) << deleted.description().toStdString();
    EXPECT_TRUE(*deleted.value);
    const auto image = outcomeOf(client.downloadData(s("/web/image/12")));
    ASSERT_TRUE(image.value) << image.description().toStdString();
    EXPECT_EQ(*image.value, QByteArray("PNGDATA"));

    const QList<FakeServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    const QByteArray methods[] = {"GET", "POST", "DELETE", "GET"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(requests[i].path.toStdString());
        const FakeServer::Request &r = requests[i];
        EXPECT_EQ(r.method, methods[i]);
        EXPECT_EQ(r.headers.value("authorization"), "Bearer " + apiKey.toUtf8());
        // The name's "&", "+", "#" and space stay inside the one "db" value.
        EXPECT_EQ(r.query.queryItems(QUrl::FullyDecoded),
                  (QList<std::pair<QString, QString>>{{s("db"), s("prod & co+1#x")}}));
        const bool isJsonCall = i < 3;
        EXPECT_EQ(r.headers.value("content-type"), isJsonCall ? "application/json" : "");
    }
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(requests[1].body).object(),
              QJsonObject({{s("session_id"), 4}}));
    EXPECT_TRUE(requests[2].body.isEmpty());
    EXPECT_TRUE(requests[3].body.isEmpty());
}

TEST_F(OdooAPIClientTest, CoroutineCallersMayPassTemporaries)
{
    server.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
    server.on(
        "POST", s("/api/v1/orvelo_capture/session/stop"),
        FakeServer::Response::json(R"({"session_id": 4, "state": "stopped", "duration": 2})"));
    server.on("GET", s("/web/image/12"), FakeServer::Response::json("PNG"));
    EXPECT_EQ(awaitTask(callFromACoroutine(client)), s("Site A stopped PNG"));
}

TEST_F(OdooAPIClientTest, BodyThatJsonCannotCarryIsNotSent)
{
    RecordedTourCreateRequest body;
    RecordedTourStep step;
    step.markerX = std::numeric_limits<double>::quiet_NaN();
    body.steps = {step};
    const auto outcome = outcomeOf(client.request<RecordedTourCreateResponse>(
        s("/api/v1/orvelo_capture/recorded_tour"), "POST", body));
    EXPECT_TRUE(outcome.errorAs<JsonEncodingError>()) << outcome.description().toStdString();
    EXPECT_EQ(outcome.sentence(), s("Something went wrong. Please try again."));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(OdooAPIClientTest, ReadsTheSettingsAfreshForEveryCall)
{
    server.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
    ASSERT_TRUE(getProjects().value);
    configure(server.url().toString(), QString(), s("new-key"));
    ASSERT_TRUE(getProjects().value);

    const QList<FakeServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].headers.value("authorization"), "Bearer new-key");
    EXPECT_TRUE(requests[1].query.isEmpty());
}

TEST_F(OdooAPIClientTest, SendsNothingWithoutAddressKeyOrValidURL)
{
    const struct
    {
        const char *name;
        QString address;
        QString key;
        QString sentence;
    } cases[] = {
        {"no address", QString(), apiKey, s("Server URL, login, and password are required")},
        {"only slashes", s("///"), apiKey, s("Server URL, login, and password are required")},
        {"no key", server.url().toString(), QString(),
         s("Server URL, login, and password are required")},
        {"not a URL", s("https://exa mple.com"), apiKey, s("Invalid server URL")},
        {"no scheme", s("erp.example.com"), apiKey, s("Invalid server URL")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.address, s("prod"), c.key);
        const auto projects = getProjects();
        const auto download = outcomeOf(client.downloadData(s("/web/image/1")));
        EXPECT_EQ(projects.sentence(), c.sentence);
        EXPECT_EQ(download.sentence(), c.sentence);
        EXPECT_TRUE(projects.errorAs<OdooError>());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(OdooAPIClientTest, JudgesTheAnswerInItsFixedOrder)
{
    enum class Error { None, Odoo, SyncFile, Decoding };
    const QString unavailable = s("The server couldn't complete the request. Please try again.");
    const QString expired = s("Your session has expired. Please sign in again.");
    const QString generic = s("Something went wrong. Please try again.");
    struct Case
    {
        const char *name;
        FakeServer::Response response;
        Error error;
        QString description; // what() of the error
        QString sentence;
        int rejections = 0;
        QStringList missing = {};
    };
    FakeServer::Response loginPage;
    loginPage.contentType = "text/html";
    loginPage.body = "<html>login</html>";
    server.on("GET", s("/web/login"), loginPage);
    server.on("GET", s("/web/loginx"), FakeServer::Response::json(R"({"error": "boom"})", 500));
    const QString bounce = s("/web/login?redirect=/api");

    const Case cases[] = {
        {"200 decodes", FakeServer::Response::json(projectsJson), Error::None, {}, {}},
        {"399 is a success", FakeServer::Response::json(projectsJson, 399), Error::None, {}, {}},
        {"200 empty body", FakeServer::Response::json({}), Error::Decoding, {}, generic},
        {"204", FakeServer::Response::json({}, 204), Error::Decoding, {}, generic},
        {"200 of another shape",
         FakeServer::Response::json(R"({"projects": [{"id": "3"}]})"),
         Error::Decoding,
         {},
         generic},
        {"bounce to the login page", FakeServer::Response::redirect(bounce), Error::Odoo,
         s("HTTP error 401"), expired, 1},
        // The bounce is judged before the status of the page it ends on.
        {"bounce to a failing login page", FakeServer::Response::redirect(s("/web/loginx"), 303),
         Error::Odoo, s("HTTP error 401"), expired, 1},
        {"409 file missing",
         FakeServer::Response::json(
             R"({"error": "file_missing", "message": "Upload first", "missing": ["aa", "bb"]})",
             409),
         Error::SyncFile,
         s("Upload first"),
         s("Upload first"),
         0,
         {s("aa"), s("bb")}},
        {"409 file missing, no list",
         FakeServer::Response::json(R"({"error": "file_missing", "message": ""})", 409),
         Error::SyncFile, s("file_missing"), s("file_missing")},
        {"409 other error", FakeServer::Response::json(R"({"error": "conflict"})", 409),
         Error::Odoo, s("conflict"), unavailable},
        {"503 with error text", FakeServer::Response::json(R"({"error": "maintenance"})", 503),
         Error::Odoo, s("maintenance"), unavailable},
        {"401 with error text", FakeServer::Response::json(R"({"error": "invalid key"})", 401),
         Error::Odoo, s("invalid key"), unavailable},
        {"401 without body", FakeServer::Response::json("unauthorized", 401), Error::Odoo,
         s("HTTP error 401"), expired},
        {"403", FakeServer::Response::json({}, 403), Error::Odoo, s("HTTP error 403"), expired},
        {"404 error not text", FakeServer::Response::json(R"({"error": 5})", 404), Error::Odoo,
         s("HTTP error 404"), unavailable},
        {"500 empty", FakeServer::Response::json({}, 500), Error::Odoo, s("HTTP error 500"),
         unavailable},
    };

    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = s("/api/v1/orvelo_capture/case") + QString::number(index++);
        server.on("GET", path, c.response);
        rejections = 0;
        const auto outcome = getProjects(path);
        switch (c.error) {
        case Error::None:
            ASSERT_TRUE(outcome.value) << outcome.description().toStdString();
            EXPECT_EQ(outcome.value->projects.at(0).name, s("Site A"));
            break;
        case Error::Odoo: {
            const auto error = outcome.errorAs<OdooError>();
            ASSERT_TRUE(error) << outcome.description().toStdString();
            // The status stays with the server's text: callers decide on it.
            EXPECT_EQ(error->statusCode(), c.rejections ? 401 : c.response.status);
            break;
        }
        case Error::SyncFile: {
            const auto error = outcome.errorAs<SyncFileError>();
            ASSERT_TRUE(error) << outcome.description().toStdString();
            EXPECT_EQ(error->status(), 409);
            EXPECT_EQ(error->code(), s("file_missing"));
            EXPECT_EQ(error->missing(), c.missing);
            EXPECT_FALSE(error->nextOffset() || error->chunkBytes() || error->retryAfterSeconds());
            break;
        }
        case Error::Decoding:
            EXPECT_TRUE(outcome.errorAs<DecodingError>()) << outcome.description().toStdString();
            break;
        }
        if (c.error != Error::Decoding && c.error != Error::None) {
            EXPECT_EQ(outcome.description(), c.description);
        }
        EXPECT_EQ(outcome.sentence(), c.sentence);
        EXPECT_EQ(rejectionsPosted(), c.rejections);
    }
}

TEST_F(OdooAPIClientTest, FailuresWithoutAnHttpAnswerAreNetworkErrors)
{
    const QString unreachable =
        s("Couldn't reach the server. Check your internet connection and try again.");
    const QString networkError = s("A network error occurred. Please try again.");

    auto closedPort = std::make_unique<RawTcpServer>();
    const QUrl refusedAddress = closedPort->url(s("http"));
    closedPort.reset();
    RawTcpServer silent;
    RawTcpServer plainHttp("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");

    const struct
    {
        const char *name;
        QString address;
        QNetworkReply::NetworkError code;
        QString sentence;
    } cases[] = {
        {"connection refused", refusedAddress.toString(), QNetworkReply::ConnectionRefusedError,
         unreachable},
        {"stalled server", silent.url(s("http")).toString(), QNetworkReply::TimeoutError,
         unreachable},
        {"TLS handshake fails", plainHttp.url(s("https")).toString(),
         QNetworkReply::SslHandshakeFailedError, networkError},
    };
    client.setTimeout(std::chrono::milliseconds(300));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.address, s("prod"), apiKey);
        const auto outcome = getProjects();
        const auto error = outcome.errorAs<NetworkError>();
        ASSERT_TRUE(error) << outcome.description().toStdString();
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(outcome.sentence(), c.sentence);
    }
    EXPECT_GE(silent.connectionCount(), 1);
}

TEST_F(OdooAPIClientTest, FollowsRedirectsWithTheKeyOnlyWithinTheServer)
{
    FakeServer other;
    other.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
    other.on("GET", s("/web/login"), FakeServer::Response::json("<html/>"));
    server.on("GET", s("/api/v1/orvelo_capture/moved"),
              FakeServer::Response::redirect(server.url().toString() + projectsPath));
    server.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
    server.on("GET", s("/api/v1/orvelo_capture/elsewhere"),
              FakeServer::Response::redirect(other.url().toString() + projectsPath, 307));
    server.on("GET", s("/api/v1/orvelo_capture/foreign-login"),
              FakeServer::Response::redirect(other.url().toString() + s("/web/login")));

    const auto moved = getProjects(s("/api/v1/orvelo_capture/moved"));
    ASSERT_TRUE(moved.value) << moved.description().toStdString();
    // (Qt may resend an idempotent request on a fresh connection, so count paths.)
    bool followed = false;
    for (const FakeServer::Request &request : server.requests()) {
        followed = followed || request.path == projectsPath;
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + apiKey.toUtf8());
    }
    EXPECT_TRUE(followed);

    const auto elsewhere = getProjects(s("/api/v1/orvelo_capture/elsewhere"));
    const auto refused = elsewhere.errorAs<NetworkError>();
    ASSERT_TRUE(refused) << elsewhere.description().toStdString();
    EXPECT_EQ(refused->code(), QNetworkReply::InsecureRedirectError);
    EXPECT_EQ(elsewhere.sentence(), s("A network error occurred. Please try again."));

    // A refused redirect to a sign-in page is still the server refusing the key.
    const auto foreignLogin = getProjects(s("/api/v1/orvelo_capture/foreign-login"));
    const auto bounced = foreignLogin.errorAs<OdooError>();
    ASSERT_TRUE(bounced) << foreignLogin.description().toStdString();
    EXPECT_EQ(bounced->statusCode(), 401);
    EXPECT_EQ(rejectionsPosted(), 1);

    // The other server never saw the key, nor any request.
    for (const FakeServer::Request &request : other.requests())
        EXPECT_FALSE(request.headers.contains("authorization")) << request.path.toStdString();
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST_F(OdooAPIClientTest, NeverLogsTheKeyOrWhatACallSends)
{
    LogCapture log;
    FakeServer other;
    server.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
    server.on("POST", s("/api/v1/orvelo_capture/session/start"),
              FakeServer::Response::json(R"({"error": "nope"})", 400));
    server.on("GET", s("/api/v1/orvelo_capture/away"),
              FakeServer::Response::redirect(other.url().toString() + s("/x?token=1")));
    configure(server.url().toString(), s("secret-db"), apiKey);

    getProjects();
    outcomeOf(client.request<SessionStartResponse>(
        s("/api/v1/orvelo_capture/session/start"), "POST",
        SessionStartRequest{1, std::nullopt, s("native_app"), s("body-marker")}));
    getProjects(s("/api/v1/orvelo_capture/away"));
    outcomeOf(client.downloadData(s("/missing")));

    ASSERT_TRUE(log.contains(s("Not following a redirect")));
    for (const QString &line : log.lines()) {
        if (line.startsWith(s("qt.httpserver"))) // the test's own server
            continue;
        EXPECT_FALSE(line.contains(apiKey)) << line.toStdString();
        EXPECT_FALSE(line.contains(s("Bearer"))) << line.toStdString();
        EXPECT_FALSE(line.contains(s("secret-db"))) << line.toStdString();
        EXPECT_FALSE(line.contains(s("body-marker"))) << line.toStdString();
        EXPECT_FALSE(line.contains(s("token="))) << line.toStdString();
    }
}

TEST_F(OdooAPIClientTest, CallInFlightOutlivesItsClient)
{
    server.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
    auto own = std::make_unique<OdooAPIClient>(settings, center);
    QCoro::Task<ProjectsResponse> call = own->request<ProjectsResponse>(projectsPath, "GET");
    own.reset();
    const auto outcome = outcomeOf(std::move(call));
    ASSERT_TRUE(outcome.value) << outcome.description().toStdString();
    EXPECT_EQ(outcome.value->projects.size(), 1);
}

TEST_F(OdooAPIClientTest, AHeldAnswerArrivesWhenTheTestReleasesIt)
{
    server.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
    server.hold("GET", projectsPath);
    QCoro::Task<ProjectsResponse> first = client.request<ProjectsResponse>(projectsPath, "GET");
    QCoro::Task<ProjectsResponse> second = client.request<ProjectsResponse>(projectsPath, "GET");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 2; }));
    EXPECT_EQ(server.requests().size(), 2) << "held requests are recorded when they arrive";
    EXPECT_FALSE(first.isReady());

    server.stopHolding();
    EXPECT_TRUE(server.releaseOne());
    const auto answered = outcomeOf(std::move(first));
    ASSERT_TRUE(answered.value) << answered.description().toStdString();
    EXPECT_FALSE(second.isReady()) << "the other call still waits";
    server.releaseAll();
    EXPECT_TRUE(outcomeOf(std::move(second)).value);
    EXPECT_FALSE(server.releaseOne());
}
