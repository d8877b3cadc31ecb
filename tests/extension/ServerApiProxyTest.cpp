#include "extension/ServerApiProxy.h"

#include "extension/NativeMessage.h"
#include "support/AwaitTask.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>

namespace {

const QString apiKey = s("pr0xy-k3y-secret");
const QString configPath = s("/api/v1/orvelo_capture/config");

QJsonObject request(const QJsonObject &extra)
{
    QJsonObject message{
        {s("type"), s("odoo_api_request")}, {s("requestId"), s("r1")}, {s("endpoint"), configPath}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        message.insert(it.key(), it.value());
    return message;
}

// Records the order in which answers come back.
QCoro::Task<> answerInto(ServerApiProxy &proxy, const QJsonObject &message,
                         QList<QJsonObject> &answers)
{
    QJsonObject answer = co_await proxy.handle(message);
    answers.append(answer);
}

class ServerApiProxyTest : public ::testing::Test
{
protected:
    ServerApiProxyTest()
    {
        record.connected = true;
        record.serverUrl = server.url().toString();
        record.db = s("prod");
        record.apiKey = apiKey;
        record.userName = s("Ada");
    }

    ServerApiProxy::Dependencies dependencies()
    {
        ServerApiProxy::Dependencies deps;
        deps.network = &network;
        deps.connection = [this] { return record; };
        deps.isPaired = [this] { return paired; };
        deps.authRejected = [this] { ++rejections; };
        deps.timeout = timeout;
        return deps;
    }

    QJsonObject call(const QJsonObject &message)
    {
        ServerApiProxy proxy(dependencies());
        const QJsonObject answer = awaitTask(proxy.handle(message));
        // Whatever the answer, it must fit one frame to the browser.
        EXPECT_LE(NativeMessage::serialized(answer).size(), NativeMessage::maxOutgoingBytes);
        EXPECT_EQ(answer.value(s("type")).toString(), s("odoo_api_response"));
        return answer;
    }

    FakeServer server;
    QNetworkAccessManager network;
    ConnectionRecord record;
    bool paired = true;
    int rejections = 0;
    std::chrono::milliseconds timeout{60'000};
};

void expectFailure(const QJsonObject &answer, int status, const QString &error)
{
    EXPECT_FALSE(answer.value(s("ok")).toBool(true));
    EXPECT_EQ(answer.value(s("status")).toInt(-1), status);
    EXPECT_EQ(answer.value(s("error")).toString(), error);
    EXPECT_FALSE(answer.contains(s("body")));
    EXPECT_FALSE(answer.contains(s("bodyText")));
}

// Answers every request with a status line and headers promising `declared` body
// bytes, sends `sent` of them and then stalls with the connection open. Without
// `declared` it reads requests and never answers.
class StallingServer
{
public:
    explicit StallingServer(std::optional<qint64> declared = std::nullopt, qint64 sent = 0)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, declared, sent] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                QObject::connect(
                    socket, &QTcpSocket::readyRead, socket, [socket, request, declared, sent] {
                        *request += socket->readAll();
                        if (!declared || !request->contains("\r\n\r\n"))
                            return;
                        request->clear();
                        socket->write(
                            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                            QByteArray::number(*declared) + "\r\n\r\n");
                        socket->write(QByteArray(sent, 'b'));
                    });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

} // namespace

TEST_F(ServerApiProxyTest, BuildsTheAddressFromTheServerTheDatabaseAndTheEndpoint)
{
    using Items = QList<std::pair<QString, QString>>;
    struct Row
    {
        const char *name;
        const char *serverSuffix;
        const char *db;
        const char *endpoint;
        const char *path;
        Items query;
    };
    const Row rows[] = {
        {"trailing slash",
         "/",
         "prod",
         "/api/v1/orvelo_capture/config",
         "/api/v1/orvelo_capture/config",
         {{s("db"), s("prod")}}},
        {"several trailing slashes",
         "///",
         "prod",
         "/api/v1/orvelo_capture/config",
         "/api/v1/orvelo_capture/config",
         {{s("db"), s("prod")}}},
        {"endpoint with a query",
         "",
         "prod",
         "/api/v1/orvelo_capture/projects?limit=5",
         "/api/v1/orvelo_capture/projects",
         {{s("limit"), s("5")}, {s("db"), s("prod")}}},
        {"empty database",
         "/",
         "",
         "/api/v1/orvelo_capture/config",
         "/api/v1/orvelo_capture/config",
         {}},
        {"database that looks like query items",
         "",
         "a&b=c d#e",
         "/api/v1/orvelo_capture/config",
         "/api/v1/orvelo_capture/config",
         {{s("db"), s("a&b=c d#e")}}},
        {"dots inside a segment and an anything-goes query",
         "",
         "",
         "/api/v1/orvelo_capture/file.v2..json?q=../x%2F..%5c",
         "/api/v1/orvelo_capture/file.v2..json",
         {{s("q"), s("../x/..\\")}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRoutes();
        server.clearRequests();
        server.on("GET", s(row.path), FakeServer::Response::json(R"({"seen": true})"));
        record.serverUrl = server.url().toString() + s(row.serverSuffix);
        record.db = s(row.db);

        const QJsonObject answer = call(request({{s("endpoint"), s(row.endpoint)}}));

        EXPECT_EQ(answer.value(s("status")).toInt(), 200);
        EXPECT_TRUE(answer.value(s("ok")).toBool());
        EXPECT_EQ(answer.value(s("body")).toObject(), QJsonObject({{s("seen"), true}}));
        const QList<FakeServer::Request> requests = server.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].path, s(row.path));
        EXPECT_EQ(requests[0].query.queryItems(QUrl::FullyDecoded), row.query);
        EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer " + apiKey.toUtf8());
        EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    }
}

TEST_F(ServerApiProxyTest, RefusesBeforeAnythingIsSent)
{
    struct Row
    {
        const char *name;
        QJsonObject extra;
        bool paired = true;
        std::optional<ConnectionRecord> connection;
        const char *error;
    };
    ConnectionRecord signedOut;
    ConnectionRecord noAddress = record;
    noAddress.serverUrl.clear();
    ConnectionRecord noKey = record;
    noKey.apiKey.clear();
    ConnectionRecord badAddress = record;
    badAddress.serverUrl = s("not an address");
    const QString root = s("/api/v1/orvelo_capture/");
    const auto endpoint = [&](const char *rest) {
        return QJsonObject{{s("endpoint"), root + s(rest)}};
    };

    const Row rows[] = {
        // Pairing is checked first, before anything else in the message.
        {"not paired", {{s("method"), s("GE T")}}, false, std::nullopt, "not_paired"},
        {"method with a space", {{s("method"), s("GET /x HTTP/1.1")}}, true, {}, "invalid_method"},
        {"method with a header",
         {{s("method"), s("POST\r\nX-Extra: 1")}},
         true,
         {},
         "invalid_method"},
        {"empty method", {{s("method"), s("")}}, true, {}, "invalid_method"},
        {"non-ASCII method", {{s("method"), s("po\u017Ft")}}, true, {}, "invalid_method"},
        // The method is checked before the endpoint.
        {"method before endpoint",
         {{s("method"), s("(GET)")}, {s("endpoint"), s("/web")}},
         true,
         {},
         "invalid_method"},
        {"endpoint missing", {{s("endpoint"), QJsonValue()}}, true, {}, "invalid_endpoint"},
        {"endpoint not a string", {{s("endpoint"), 5}}, true, {}, "invalid_endpoint"},
        {"another API", {{s("endpoint"), s("/api/v1/other/config")}}, true, {}, "invalid_endpoint"},
        {"the root without its slash",
         {{s("endpoint"), s("/api/v1/orvelo_capture")}},
         true,
         {},
         "invalid_endpoint"},
        {"another host",
         {{s("endpoint"), s("//elsewhere.test/api/v1/orvelo_capture/x")}},
         true,
         {},
         "invalid_endpoint"},
        {"climbing out", endpoint("../../../web/dataset"), true, {}, "invalid_endpoint"},
        {"ends in ..", endpoint("x/.."), true, {}, "invalid_endpoint"},
        {"dot segment", endpoint("./config"), true, {}, "invalid_endpoint"},
        {"encoded dots", endpoint("%2e%2e/%2E%2E/web"), true, {}, "invalid_endpoint"},
        {"one encoded dot", endpoint(".%2E/web"), true, {}, "invalid_endpoint"},
        {"encoded slash", endpoint("..%2Fweb"), true, {}, "invalid_endpoint"},
        {"encoded backslash", endpoint("a%5cb"), true, {}, "invalid_endpoint"},
        // Encoded separators are refused even where they climb nowhere: servers and
        // proxies in front of them disagree on whether they separate segments.
        {"encoded slash inside a segment", endpoint("a%2Fb"), true, {}, "invalid_endpoint"},
        {"encoded dot inside a segment", endpoint("config%2ejson"), true, {}, "invalid_endpoint"},
        {"backslash", endpoint("..\\web"), true, {}, "invalid_endpoint"},
        {"fragment in the path", endpoint("config#x"), true, {}, "invalid_endpoint"},
        {"encoded fragment", endpoint("config%23x"), true, {}, "invalid_endpoint"},
        {"fragment in the query", endpoint("config?a=1#x"), true, {}, "invalid_endpoint"},
        {"DEL in the path", endpoint("config\x7f"), true, {}, "invalid_endpoint"},
        {"line break in the path", endpoint("config\nX-Extra: 1"), true, {}, "invalid_endpoint"},
        {"encoded line break in the path",
         endpoint("config%0d%0aX-Extra:%201"),
         true,
         {},
         "invalid_endpoint"},
        {"line break in the query",
         endpoint("config?a=1\r\nX-Extra: 1"),
         true,
         {},
         "invalid_endpoint"},
        // The endpoint is checked before the connection.
        {"endpoint before connection", endpoint("../x"), true, signedOut, "invalid_endpoint"},
        {"signed out", {}, true, signedOut, "not_connected"},
        {"no server address", {}, true, noAddress, "not_connected"},
        {"no key", {}, true, noKey, "not_connected"},
        {"address that is no URL", {}, true, badAddress, "invalid_url"},
    };
    const ConnectionRecord connected = record;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        paired = row.paired;
        record = row.connection.value_or(connected);

        QJsonObject message = request(row.extra);
        if (row.extra.value(s("endpoint")).isNull() && row.extra.contains(s("endpoint")))
            message.remove(s("endpoint"));
        const QJsonObject answer = call(message);

        expectFailure(answer, 0, s(row.error));
        EXPECT_EQ(answer.value(s("requestId")).toString(), s("r1"));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(rejections, 0);
}

TEST_F(ServerApiProxyTest, EchoesTheRequestIdOnlyWhenItIsAString)
{
    paired = false;
    const QJsonValue ids[] = {QJsonValue(), QJsonValue(7), QJsonValue(QJsonObject())};
    for (const QJsonValue &id : ids) {
        QJsonObject message = request({});
        if (id.isNull())
            message.remove(s("requestId"));
        else
            message.insert(s("requestId"), id);
        const QJsonObject answer = call(message);
        ASSERT_TRUE(answer.value(s("requestId")).isString());
        EXPECT_EQ(answer.value(s("requestId")).toString(), QString());
    }
}

TEST_F(ServerApiProxyTest, SendsTheMethodUpperCasedAndABodyOnlyWhereItBelongs)
{
    struct Row
    {
        const char *name;
        std::optional<QString> method;
        QJsonValue body;
        QByteArray sentMethod;
        QByteArray sentBody;
    };
    const Row rows[] = {
        {"post with an object", s("post"), QJsonObject{{s("name"), s("Site A")}, {s("n"), 2}},
         "POST", R"({"n":2,"name":"Site A"})"},
        {"put with an array", s("Put"), QJsonArray{1, s("two")}, "PUT", R"([1,"two"])"},
        {"get drops its body", s("get"), QJsonObject{{s("a"), 1}}, "GET", ""},
        {"no method means get", std::nullopt, QJsonArray{1}, "GET", ""},
        {"a string body is left out", s("patch"), s("text"), "PATCH", ""},
        {"a number body is left out", s("POST"), 3, "POST", ""},
        {"a null body is left out", s("delete"), QJsonValue(), "DELETE", ""},
    };
    server.on("", configPath, FakeServer::Response::json("{}"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        QJsonObject message = request({{s("body"), row.body}});
        if (row.method)
            message.insert(s("method"), *row.method);

        const QJsonObject answer = call(message);

        EXPECT_EQ(answer.value(s("status")).toInt(), 200);
        const QList<FakeServer::Request> requests = server.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, row.sentMethod);
        EXPECT_EQ(requests[0].body, row.sentBody);
        EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    }
}

TEST_F(ServerApiProxyTest, AnswersWithTheStatusAndTheBodyAsJsonOrText)
{
    struct Row
    {
        const char *name;
        FakeServer::Response response;
        std::optional<QJsonValue> body;
        std::optional<QString> bodyText;
        std::optional<QString> error;
    };
    const auto response = [](int status, const QByteArray &body, const QByteArray &type) {
        FakeServer::Response r = FakeServer::Response::json(body, status);
        r.contentType = type;
        return r;
    };
    const QByteArray html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    const Row rows[] = {
        {"empty 204", response(204, "", "text/plain"), {}, {}, {}},
        {"JSON array",
         FakeServer::Response::json(R"([{"id": 1}])"),
         QJsonArray{QJsonObject{{s("id"), 1}}},
         {},
         {}},
        {"a JSON scalar is text", FakeServer::Response::json("42"), {}, s("42"), {}},
        {"404 with the server's error",
         FakeServer::Response::json(R"({"error": "no such project"})", 404),
         QJsonObject{{s("error"), s("no such project")}},
         {},
         s("no such project")},
        {"an error that is no string",
         FakeServer::Response::json(R"({"error": 5})", 422),
         QJsonObject{{s("error"), 5}},
         {},
         s("HTTP 422")},
        {"502 HTML", response(502, html, "text/html"), {}, s(html.constData()), s("HTTP 502")},
        {"401 is an answer, not a bounce",
         FakeServer::Response::json(R"({"error": "bad key"})", 401),
         QJsonObject{{s("error"), s("bad key")}},
         {},
         s("bad key")},
        {"text in UTF-8",
         response(200, "caf\xC3\xA9 \xE2\x82\xAC", "text/plain"),
         {},
         s("caf\u00E9 \u20AC"),
         {}},
        {"bytes that are no UTF-8",
         response(500, "\xFF\xFEgarbage", "application/octet-stream"),
         {},
         {},
         s("HTTP 500")},
        {"UTF-8 cut off at the end", response(200, "caf\xC3", "text/plain"), {}, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRoutes();
        server.on("GET", configPath, row.response);

        const QJsonObject answer = call(request({}));

        EXPECT_EQ(answer.value(s("requestId")).toString(), s("r1"));
        EXPECT_EQ(answer.value(s("status")).toInt(), row.response.status);
        EXPECT_EQ(answer.value(s("ok")).toBool(), row.response.status < 400);
        EXPECT_EQ(answer.value(s("body")), row.body.value_or(QJsonValue(QJsonValue::Undefined)));
        EXPECT_EQ(answer.contains(s("bodyText")), row.bodyText.has_value());
        EXPECT_EQ(answer.value(s("bodyText")).toString(), row.bodyText.value_or(QString()));
        EXPECT_EQ(answer.contains(s("error")), row.error.has_value());
        EXPECT_EQ(answer.value(s("error")).toString(), row.error.value_or(QString()));
    }
    EXPECT_EQ(rejections, 0);
}

TEST_F(ServerApiProxyTest, ABounceToTheSignInPageIsARejectedKey)
{
    server.on(
        "GET", configPath,
        FakeServer::Response::redirect(server.url().toString() + s("/web/login?redirect=%2Fapi")));
    server.on("GET", s("/web/login"), FakeServer::Response::json("<html>sign in</html>"));

    const QJsonObject answer = call(request({}));

    expectFailure(answer, 401, s("Your Orvelo session has expired. Please log in again."));
    EXPECT_EQ(answer.value(s("requestId")).toString(), s("r1"));
    EXPECT_EQ(rejections, 1);
}

TEST_F(ServerApiProxyTest, TheKeyNeverFollowsARedirectToAnotherOrigin)
{
    FakeServer other;
    const QString movedPath = s("/api/v1/orvelo_capture/moved");
    other.on("", configPath, FakeServer::Response::json(R"({"other": true})"));
    other.on("", s("/web/login"), FakeServer::Response::json("<html/>"));
    server.on("", movedPath, FakeServer::Response::json(R"({"moved": true})"));

    struct Row
    {
        const char *name;
        QString target;
        int redirectStatus;
        std::optional<QJsonObject> body; // followed, with this answer
    };
    const Row rows[] = {
        {"same origin", server.url().toString() + movedPath, 302, QJsonObject{{s("moved"), true}}},
        {"another port", other.url().toString() + configPath, 307, std::nullopt},
        {"another port's sign-in page", other.url().toString() + s("/web/login"), 302,
         std::nullopt},
        {"another host name", s("http://localhost:%1").arg(server.url().port()) + movedPath, 307,
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        server.on("POST", s("/api/v1/orvelo_capture/redirect"),
                  FakeServer::Response::redirect(row.target, row.redirectStatus));
        server.on("GET", s("/api/v1/orvelo_capture/redirect"),
                  FakeServer::Response::redirect(row.target, row.redirectStatus));

        const QJsonObject answer =
            call(request({{s("endpoint"), s("/api/v1/orvelo_capture/redirect")},
                          {s("method"), s("POST")},
                          {s("body"), QJsonObject{{s("x"), 1}}}}));

        if (row.body) {
            EXPECT_EQ(answer.value(s("status")).toInt(), 200);
            EXPECT_EQ(answer.value(s("body")).toObject(), *row.body);
            bool followed = false;
            for (const FakeServer::Request &r : server.requests()) {
                followed = followed || r.path == movedPath;
                EXPECT_EQ(r.headers.value("authorization"), "Bearer " + apiKey.toUtf8());
            }
            EXPECT_TRUE(followed);
        } else {
            expectFailure(answer, 0, s("redirect_refused"));
        }
        server.clearRoutes();
        server.on("", movedPath, FakeServer::Response::json(R"({"moved": true})"));
    }
    for (const FakeServer::Request &r : other.requests())
        EXPECT_FALSE(r.headers.contains("authorization")) << r.path.toStdString();
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_EQ(rejections, 0);
}

TEST_F(ServerApiProxyTest, AnswersInTheOrderTheServerDoesWithTheirOwnRequestIds)
{
    const QString slowPath = s("/api/v1/orvelo_capture/slow");
    const QString quickPath = s("/api/v1/orvelo_capture/quick");
    server.on("GET", slowPath, FakeServer::Response::json(R"({"which": "slow"})"));
    server.on("GET", quickPath, FakeServer::Response::json(R"({"which": "quick"})"));
    server.hold("GET", slowPath);
    ServerApiProxy proxy(dependencies());
    QList<QJsonObject> answers;

    const QJsonObject slow = request({{s("requestId"), s("slow-1")}, {s("endpoint"), slowPath}});
    const QJsonObject quick = request({{s("requestId"), s("quick-2")}, {s("endpoint"), quickPath}});
    QCoro::Task<> first = answerInto(proxy, slow, answers);
    QSignalSpy held(&server, &FakeServer::requestHeld);
    ASSERT_TRUE(server.heldCount() == 1 || held.wait(5000));
    awaitTask(answerInto(proxy, quick, answers));
    ASSERT_EQ(answers.size(), 1);
    ASSERT_TRUE(server.releaseOne());
    awaitTask(std::move(first));

    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].value(s("requestId")).toString(), s("quick-2"));
    EXPECT_EQ(answers[0].value(s("body")).toObject().value(s("which")).toString(), s("quick"));
    EXPECT_EQ(answers[1].value(s("requestId")).toString(), s("slow-1"));
    EXPECT_EQ(answers[1].value(s("body")).toObject().value(s("which")).toString(), s("slow"));
}

TEST_F(ServerApiProxyTest, ACallOutlivesTheProxyThatStartedIt)
{
    server.on("GET", configPath, FakeServer::Response::json(R"({"late": true})"));
    server.hold("GET", configPath);
    auto proxy = std::make_unique<ServerApiProxy>(dependencies());
    const QJsonObject message = request({});
    QCoro::Task<QJsonObject> pending = proxy->handle(message);
    QSignalSpy held(&server, &FakeServer::requestHeld);
    ASSERT_TRUE(server.heldCount() == 1 || held.wait(5000));

    proxy.reset();
    server.releaseOne();
    const QJsonObject answer = awaitTask(std::move(pending));

    EXPECT_EQ(answer.value(s("body")).toObject(), QJsonObject({{s("late"), true}}));
}

TEST_F(ServerApiProxyTest, AnAnswerAboveOneFrameGoesWithoutItsBody)
{
    const qsizetype limit = NativeMessage::maxOutgoingBytes;
    // Indented JSON of more than a frame whose compact form fits.
    QByteArray indented = "[";
    while (indented.size() < limit + limit / 2)
        indented += "\n                                 1,";
    indented += "\n 1]";
    const QByteArray quotes(limit * 6 / 10, '"'); // each one doubles when escaped
    QByteArray bigJson = R"({"items": [)";
    while (bigJson.size() < 2 * limit)
        bigJson += R"({"name": "an item with a name"},)";
    bigJson += "{}]}";

    struct Row
    {
        const char *name;
        int status;
        QByteArray body;
        bool fits;
    };
    const Row rows[] = {
        {"2 MB of JSON", 200, bigJson, false},
        {"2 MB of text", 500, QByteArray(2 * limit, 'x'), false},
        {"50 MB of text", 200, QByteArray(50 * limit, 'y'), false},
        {"text that grows past the frame when escaped", 200, quotes, false},
        {"indented JSON that fits once compact", 200, indented, true},
        {"text just under the frame", 200, QByteArray(limit - 200, 'z'), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRoutes();
        FakeServer::Response response = FakeServer::Response::json(row.body, row.status);
        response.contentType = "text/plain";
        server.on("GET", configPath, response);

        const QJsonObject answer = call(request({}));

        EXPECT_EQ(answer.value(s("requestId")).toString(), s("r1"));
        if (row.fits) {
            EXPECT_TRUE(answer.value(s("ok")).toBool());
            EXPECT_TRUE(answer.contains(s("body")) || answer.contains(s("bodyText")));
        } else {
            expectFailure(answer, row.status, s("response_too_large"));
        }
    }
}

TEST_F(ServerApiProxyTest, ABodyTooLargeForAnyAnswerIsNotWaitedFor)
{
    // Were the whole body awaited, the call would end only at the time-out.
    const StallingServer stalling(50 * NativeMessage::maxOutgoingBytes,
                                  6 * NativeMessage::maxOutgoingBytes);
    record.serverUrl = stalling.url();
    ServerApiProxy proxy(dependencies());
    const QJsonObject message = request({});

    const QJsonObject answer = awaitTask(proxy.handle(message), 5000);

    expectFailure(answer, 200, s("response_too_large"));
}

TEST_F(ServerApiProxyTest, ARequestIdTooLongForAFrameIsLeftOut)
{
    paired = false;
    const QString longId(NativeMessage::maxOutgoingBytes + 10, u'i');

    const QJsonObject answer = call(request({{s("requestId"), longId}}));

    expectFailure(answer, 0, s("response_too_large"));
    EXPECT_EQ(answer.value(s("requestId")).toString(), QString());
}

TEST_F(ServerApiProxyTest, TransportFailuresAnswerStatusZeroWithTheReason)
{
    struct Row
    {
        const char *name;
        std::function<void()> arrange;
        std::optional<QString> error; // else the network's own text
    };
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const StallingServer silent;
    const StallingServer stalling(1000, 10);
    const Row rows[] = {
        {"refused connection", [&] { record.serverUrl = s("http://127.0.0.1:%1").arg(closedPort); },
         std::nullopt},
        {"no answer in time",
         [&] {
             record.serverUrl = silent.url();
             timeout = std::chrono::milliseconds(300);
         },
         s("The server did not answer in time.")},
        {"a body that stops coming",
         [&] {
             record.serverUrl = stalling.url();
             timeout = std::chrono::milliseconds(300);
         },
         s("The server did not answer in time.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();

        const QJsonObject answer = call(request({}));

        EXPECT_FALSE(answer.value(s("ok")).toBool(true));
        EXPECT_EQ(answer.value(s("status")).toInt(-1), 0);
        EXPECT_FALSE(answer.value(s("error")).toString().isEmpty());
        if (row.error) {
            EXPECT_EQ(answer.value(s("error")).toString(), *row.error);
        }
        EXPECT_FALSE(answer.contains(s("body")));
        EXPECT_FALSE(answer.contains(s("bodyText")));
    }
}

TEST_F(ServerApiProxyTest, NeverLogsTheKey)
{
    LogCapture log;
    FakeServer other;
    server.on("GET", configPath, FakeServer::Response::json(R"({"error": "x"})", 400));
    server.on("GET", s("/api/v1/orvelo_capture/away"),
              FakeServer::Response::redirect(other.url().toString() + configPath));

    call(request({}));
    call(request({{s("endpoint"), s("/api/v1/orvelo_capture/away")}}));
    call(request({{s("endpoint"), s("/api/v1/orvelo_capture/../x")}}));

    ASSERT_TRUE(log.contains(s("Not following a redirect")));
    for (const QString &line : log.lines()) {
        if (line.startsWith(s("qt.httpserver"))) // the test's own server
            continue;
        EXPECT_FALSE(line.contains(apiKey)) << line.toStdString();
        EXPECT_FALSE(line.contains(s("Bearer"))) << line.toStdString();
    }
}

// The fake server's held answer outlives the client that gave up on it.
TEST_F(ServerApiProxyTest, AnAnswerHeldPastTheTimeoutIsReleasedIntoNothing)
{
    timeout = std::chrono::milliseconds(300);
    server.hold("GET", s("/api/v1/orvelo_capture/slow"));
    const QJsonObject answer =
        call(QJsonObject{{s("type"), s("odoo_api_request")}, {s("endpoint"), s("/api/v1/orvelo_capture/slow")}});
    EXPECT_EQ(answer.value(s("status")).toInt(), 0);
    QTest::qWait(300);
    server.releaseAll();
    QTest::qWait(100);
    EXPECT_EQ(server.heldCount(), 0);
}
