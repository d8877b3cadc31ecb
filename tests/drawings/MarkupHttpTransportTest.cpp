#include "drawings/MarkupHttpTransport.h"

#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/FakeDrawingsServer.h"
#include "support/LogCapture.h"
#include "support/RawTcpServer.h"
#include "support/SettingsHome.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>

namespace {

const QString apiKey = s("drw-k3y-9f1c0e");

JsonValue bodyJson(const char *text)
{
    return JsonValue::parse(QByteArray(text));
}

std::optional<QString> messageOf(const MarkupHttpResult &result)
{
    if (!result.body || !result.body->object())
        return std::nullopt;
    const JsonValue message = result.body->object()->value(s("message"));
    return message.string() ? std::optional<QString>(*message.string()) : std::nullopt;
}

JsonValue field(const MarkupHttpResult &result, const char *key)
{
    return result.body && result.body->object() ? result.body->object()->value(s(key)) : JsonValue();
}

QCoro::Task<> keepAnswer(QCoro::Task<MarkupHttpResult> call, std::optional<MarkupHttpResult> *answer)
{
    *answer = co_await std::move(call);
}

// The request line a raw server received: "GET /path?query HTTP/1.1".
QString requestLine(const RawTcpServer &raw)
{
    const QByteArray received = raw.received();
    return QString::fromLatin1(received.left(received.indexOf("\r\n")));
}

class MarkupHttpTransportTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override { configure(server.url().toString(), s("main"), apiKey); }

    void TearDown() override
    {
        EXPECT_EQ(server.protocolErrors(), QStringList()) << "the fake server refused what was sent";
    }

    void configure(const QString &address, const QString &database, const QString &key)
    {
        defaults.set(SettingsKeys::odooUrl, address);
        defaults.set(SettingsKeys::odooDb, database);
        settings.setApiKey(key);
    }

    MarkupHttpTransport transport() { return MarkupHttpTransport::connected(settings, &network); }

    static MarkupHttpResult run(QCoro::Task<MarkupHttpResult> call) { return awaitTask(std::move(call)); }

    // The request line a call sends, caught by a server that never answers.
    QString sentLine(const std::function<QCoro::Task<MarkupHttpResult>(MarkupHttpTransport &)> &call,
                     const QString &addressSuffix, const QString &database)
    {
        RawTcpServer raw;
        configure(raw.url(s("http")).toString() + addressSuffix, database, apiKey);
        MarkupHttpTransport made = transport();
        made.setTimeout(std::chrono::milliseconds(300));
        const MarkupHttpResult result = run(call(made));
        EXPECT_EQ(result.status, 0);
        return requestLine(raw);
    }

    static JsonValue createBody(const QString &uuid)
    {
        return JsonObject{
            {s("ops"), JsonArray{JsonObject{{s("op"), s("create")},
                                            {s("object"), JsonObject{{s("id"), uuid},
                                                                     {s("type"), s("cloud")}}}}}},
            {s("client_id"), s("orvelo-capture-macos")},
            {s("device_id"), s("device-1")}};
    }

    static JsonValue opBody(JsonObject op)
    {
        return JsonObject{{s("ops"), JsonArray{std::move(op)}},
                          {s("client_id"), s("orvelo-capture-macos")},
                          {s("device_id"), s("device-1")}};
    }

    // The first result of a push answer.
    static JsonObject firstResult(const MarkupHttpResult &result)
    {
        const JsonValue results = field(result, "results");
        if (!results.array() || results.array()->isEmpty() || !results.array()->first().object())
            return {};
        return *results.array()->first().object();
    }

    QNetworkAccessManager network;
    FakeDrawingsServer server;
};

} // namespace

TEST_F(MarkupHttpTransportTest, EachCallGoesToItsAddressWithTheDatabaseEncoded)
{
    struct Case
    {
        const char *name;
        QString addressSuffix;
        QString database;
        std::function<QCoro::Task<MarkupHttpResult>(MarkupHttpTransport &)> call;
        QString line;
    };
    const auto page = [](MarkupHttpTransport &t) { return t.pullPage(12, 0); };
    const Case cases[] = {
        {"trailing slash, db main", s("/"), s("main"), page,
         s("GET /api/v1/doc_control/sheet/12/markups?offset=0&limit=5000&contract_version=2&db=main HTTP/1.1")},
        {"several trailing slashes", s("///"), s("main"), page,
         s("GET /api/v1/doc_control/sheet/12/markups?offset=0&limit=5000&contract_version=2&db=main HTTP/1.1")},
        {"empty database adds nothing", QString(), QString(), page,
         s("GET /api/v1/doc_control/sheet/12/markups?offset=0&limit=5000&contract_version=2 HTTP/1.1")},
        {"ampersand and equals stay inside the name", QString(), s("a&b=c"), page,
         s("GET /api/v1/doc_control/sheet/12/markups?offset=0&limit=5000&contract_version=2&db=a%26b%3Dc HTTP/1.1")},
        {"hash does not end the address", QString(), s("x#y"), page,
         s("GET /api/v1/doc_control/sheet/12/markups?offset=0&limit=5000&contract_version=2&db=x%23y HTTP/1.1")},
        {"plus is not a blank", QString(), s("p+q"), page,
         s("GET /api/v1/doc_control/sheet/12/markups?offset=0&limit=5000&contract_version=2&db=p%2Bq HTTP/1.1")},
        {"blank", QString(), s("my db"), page,
         s("GET /api/v1/doc_control/sheet/12/markups?offset=0&limit=5000&contract_version=2&db=my%20db HTTP/1.1")},
        {"unreserved marks stay", QString(), s("db-1_a.b~c"), page,
         s("GET /api/v1/doc_control/sheet/12/markups?offset=0&limit=5000&contract_version=2&db=db-1_a.b~c HTTP/1.1")},
        {"pull without a cursor", QString(), s("main"),
         [](MarkupHttpTransport &t) { return t.pull(12, std::nullopt); },
         s("GET /api/v1/doc_control/sheet/12/markups?contract_version=2&db=main HTTP/1.1")},
        {"cursor encoded but for ASCII letters and digits", QString(), s("main"),
         [](MarkupHttpTransport &t) { return t.pull(12, s("2024-05-01 10:00:00")); },
         s("GET /api/v1/doc_control/sheet/12/markups?contract_version=2&since=2024-05-01%2010%3A00%3A00&db=main HTTP/1.1")},
        {"cursor with non-ASCII letters, plus and dot", QString(), QString(),
         [](MarkupHttpTransport &t) { return t.pull(7, s("é+1.5_ü")); },
         s("GET /api/v1/doc_control/sheet/7/markups?contract_version=2&since=%C3%A9%2B1.5_%C3%BC HTTP/1.1")},
        {"push", s("/"), s("main"),
         [](MarkupHttpTransport &t) { return t.push(3, JsonObject{}); },
         s("POST /api/v1/doc_control/sheet/3/markups?db=main HTTP/1.1")},
        {"api query sorted and encoded, database last", QString(), s("main"),
         [](MarkupHttpTransport &t) {
             return t.api(s("GET"), s("/markup/5/thread"),
                          {{s("b"), s("x y")}, {s("a"), s("1&2")}}, std::nullopt);
         },
         s("GET /api/v1/doc_control/markup/5/thread?a=1%262&b=x%20y&db=main HTTP/1.1")},
    };
    // The URL layer writes the unreserved marks "-", ".", "_" and "~" plainly whichever
    // way they came (the two forms are the same address); everything else stays encoded.
    EXPECT_EQ(MarkupHttpTransport::encodedQueryValue(s("2024-05-01 10:00:00")),
              s("2024%2D05%2D01%2010%3A00%3A00"));
    EXPECT_EQ(MarkupHttpTransport::encodedQueryValue(s("é+1.5_ü~")), s("%C3%A9%2B1%2E5%5F%C3%BC%7E"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentLine(c.call, c.addressSuffix, c.database).toStdString(), c.line.toStdString());
    }
}

TEST_F(MarkupHttpTransportTest, SendsTheKeyAsBearerAsksForJsonAndPostsTheBodyAsJson)
{
    const MarkupHttpResult pushed = run(transport().push(4, createBody(s("u-1"))));
    const MarkupHttpResult pulled = run(transport().pullPage(4, 0));
    ASSERT_EQ(pushed.status, 200);
    ASSERT_EQ(pulled.status, 200);

    const QList<FakeServer::Request> requests = server.http().requests();
    ASSERT_EQ(requests.size(), 2);
    for (const FakeServer::Request &request : requests) {
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + apiKey.toUtf8());
        EXPECT_EQ(request.headers.value("accept"), "application/json");
    }
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(JsonValue::parse(requests[0].body), createBody(s("u-1")));
    EXPECT_FALSE(requests[1].headers.contains("content-type"));
    EXPECT_TRUE(requests[1].body.isEmpty());
}

TEST_F(MarkupHttpTransportTest, SettingsAreReadForEveryRequest)
{
    MarkupHttpTransport made = transport();
    settings.setApiKey(s("rotated-key"));
    // Slashes around the address do not change the server.
    defaults.set(SettingsKeys::odooUrl, s("/") + server.url().toString() + s("//"));
    ASSERT_EQ(run(made.pullPage(2, 0)).status, 200);
    const QList<FakeServer::Request> requests = server.http().requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer rotated-key");
    EXPECT_EQ(requests[0].path, s("/api/v1/doc_control/sheet/2/markups"));
}

TEST_F(MarkupHttpTransportTest, WithoutAKeyOrAValidAddressNothingIsSent)
{
    struct Case
    {
        const char *name;
        QString address;
        QString key;
    };
    const Case cases[] = {
        {"empty key", server.url().toString(), QString()},
        {"empty address", QString(), apiKey},
        {"only slashes", s("///"), apiKey},
        {"not an address", s("not a server"), apiKey},
    };
    const std::function<QCoro::Task<MarkupHttpResult>(MarkupHttpTransport &)> calls[] = {
        [](MarkupHttpTransport &t) { return t.push(1, createBody(s("u-1"))); },
        [](MarkupHttpTransport &t) { return t.pullPage(1, 0); },
        [](MarkupHttpTransport &t) { return t.pull(1, s("2026-01-01")); },
        [](MarkupHttpTransport &t) { return t.api(s("GET"), s("/markup/1"), {}, std::nullopt); },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.address, s("main"), c.key);
        // Made under the same settings, so only the missing key or address counts.
        MarkupHttpTransport made = transport();
        for (const auto &call : calls) {
            const MarkupHttpResult result = run(call(made));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(messageOf(result), s("Not signed in"));
        }
    }
    EXPECT_TRUE(server.http().requests().isEmpty());
}

TEST_F(MarkupHttpTransportTest, ApiRefusesPathsThatCouldLeaveTheDrawingsApi)
{
    server.http().on("GET", s("/api/v1/doc_control/markup/12/comments"),
                     FakeServer::Response::json(R"({"comments": []})"));
    server.http().on("POST", s("/api/v1/doc_control/markup/12/comments"),
                     FakeServer::Response::json(R"({"ok": true})"));

    struct Case
    {
        const char *name;
        QString method;
        QString path;
    };
    const Case refused[] = {
        {"no leading slash", s("GET"), s("sheet/1")},
        {"dot dot", s("GET"), s("/sheet/../x")},
        {"dot dot inside a name", s("GET"), s("/sheet/a..b")},
        {"query in the path", s("GET"), s("/sheet/1?x=1")},
        {"encoded dot dot", s("GET"), s("/sheet/%2e%2e/x")},
        {"encoded dot dot, capitals", s("GET"), s("/sheet/%2E%2E/x")},
        {"encoded twice", s("GET"), s("/sheet/%252e%252e/x")},
        {"encoded slashes around dot dot", s("GET"), s("/a%2F..%2Fb")},
        {"single dot segment", s("GET"), s("/a/./b")},
        {"encoded single dot segment", s("GET"), s("/a/%2e/b")},
        {"fragment", s("GET"), s("/a#b")},
        {"encoded fragment", s("GET"), s("/a%23b")},
        {"encoded query", s("GET"), s("/a%3Fb=1")},
        {"backslash", s("GET"), s("/a\\b")},
        {"encoded backslash", s("GET"), s("/a%5C..%5Cb")},
        {"control character", s("GET"), s("/a\tb")},
        {"encoded line break", s("GET"), s("/a%0D%0AX-Injected: 1")},
        {"encoded NUL", s("GET"), s("/a%00b")},
        {"DELETE", s("DELETE"), s("/markup/12/comments")},
        {"PUT", s("PUT"), s("/markup/12/comments")},
        {"lower-case get", s("get"), s("/markup/12/comments")},
    };
    for (const bool signedIn : {true, false}) {
        configure(server.url().toString(), s("main"), signedIn ? apiKey : QString());
        MarkupHttpTransport made = transport();
        for (const Case &c : refused) {
            SCOPED_TRACE(std::string(c.name) + (signedIn ? " signed in" : " signed out"));
            const MarkupHttpResult result = run(made.api(c.method, c.path, {}, std::nullopt));
            EXPECT_EQ(result.status, 400);
            EXPECT_EQ(messageOf(result), s("Not a drawing API path."));
        }
    }
    EXPECT_TRUE(server.http().requests().isEmpty());

    configure(server.url().toString(), s("main"), apiKey);
    MarkupHttpTransport made = transport();
    const MarkupHttpResult listed =
        run(made.api(s("GET"), s("/markup/12/comments"), {}, std::nullopt));
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(listed.body, bodyJson(R"({"comments": []})"));
    const std::optional<JsonValue> comment = bodyJson(R"({"body": "Check the rebar"})");
    const MarkupHttpResult posted =
        run(made.api(s("POST"), s("/markup/12/comments"), {}, comment));
    EXPECT_EQ(posted.status, 200);
    const QList<FakeServer::Request> requests = server.http().requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].headers.value("content-type"), "application/json");
    EXPECT_EQ(JsonValue::parse(requests[1].body), *comment);
}

TEST_F(MarkupHttpTransportTest, EveryOutcomeIsAResult)
{
    server.http().on("GET", s("/api/v1/doc_control/markup/1/empty"), [](const FakeServer::Request &) {
        FakeServer::Response none;
        none.status = 204;
        return none;
    });
    server.http().on("GET", s("/api/v1/doc_control/markup/1/scalar"),
                     FakeServer::Response::json("42"));
    const auto api = [this](const char *path) {
        return run(transport().api(s("GET"), s(path), {}, std::nullopt));
    };

    const MarkupHttpResult empty = api("/markup/1/empty");
    EXPECT_EQ(empty.status, 204);
    EXPECT_FALSE(empty.body);
    EXPECT_EQ(api("/markup/1/scalar").body, JsonValue(42));
    // Routes the fake has not got answer 404 with a JSON body, kept as it came.
    const MarkupHttpResult missing = api("/markup/1/none");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, JsonValue(JsonObject{}));

    server.failNext(FakeDrawingsServer::Fault::BadGateway);
    const MarkupHttpResult gateway = run(transport().pullPage(1, 0));
    EXPECT_EQ(gateway.status, 502);
    EXPECT_FALSE(gateway.body);

    server.failNext(FakeDrawingsServer::Fault::ServerError);
    const MarkupHttpResult failed = run(transport().push(1, createBody(s("u-1"))));
    EXPECT_EQ(failed.status, 500);
    EXPECT_FALSE(failed.body);

    server.failNext(FakeDrawingsServer::Fault::Drop);
    const MarkupHttpResult dropped = run(transport().push(1, createBody(s("u-1"))));
    EXPECT_EQ(dropped.status, 0);
    EXPECT_FALSE(messageOf(dropped).value_or(QString()).isEmpty());
    EXPECT_FALSE(server.markup(1, s("u-1")));
}

TEST_F(MarkupHttpTransportTest, TransportFailuresAreStatusZeroWithTheirDescription)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    configure(s("http://127.0.0.1:%1").arg(closedPort), s("main"), apiKey);
    const MarkupHttpResult refused = run(transport().push(1, createBody(s("u-1"))));
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(messageOf(refused).value_or(QString()).contains(s("refused"), Qt::CaseInsensitive))
        << messageOf(refused).value_or(s("(none)")).toStdString();

    // A server that takes the request and never answers: the transfer time-out ends it.
    RawTcpServer silent;
    configure(silent.url(s("http")).toString(), s("main"), apiKey);
    MarkupHttpTransport made = transport();
    made.setTimeout(std::chrono::milliseconds(200));
    const MarkupHttpResult timedOut = run(made.pullPage(1, 0));
    EXPECT_EQ(timedOut.status, 0);
    EXPECT_FALSE(messageOf(timedOut).value_or(QString()).isEmpty());
    EXPECT_EQ(silent.connectionCount(), 1);
}

TEST_F(MarkupHttpTransportTest, TheKeyIsNotCarriedToAnotherServerByARedirect)
{
    FakeServer elsewhere;
    server.http().on("GET", s("/api/v1/doc_control/markup/1/away"),
                     FakeServer::Response::redirect(elsewhere.url().toString() + s("/steal")));
    server.http().on("GET", s("/api/v1/doc_control/markup/1/moved"),
                     FakeServer::Response::redirect(s("/api/v1/doc_control/markup/1/here")));
    server.http().on("GET", s("/api/v1/doc_control/markup/1/here"), FakeServer::Response::json("{}"));

    const MarkupHttpResult away = run(transport().api(s("GET"), s("/markup/1/away"), {}, std::nullopt));
    EXPECT_EQ(away.status, 0);
    EXPECT_TRUE(messageOf(away));
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    const MarkupHttpResult moved = run(transport().api(s("GET"), s("/markup/1/moved"), {}, std::nullopt));
    EXPECT_EQ(moved.status, 200);
}

TEST_F(MarkupHttpTransportTest, ATransportStaysWithTheServerItWasMadeFor)
{
    FakeDrawingsServer serverB;
    MarkupHttpTransport madeForA = transport();

    struct Switch
    {
        const char *name;
        QString address;
        QString database;
    };
    const Switch switches[] = {
        {"another server", serverB.url().toString(), s("main")},
        {"another database", server.url().toString(), s("other")},
        {"signed out of the address", QString(), s("main")},
    };
    for (const Switch &to : switches) {
        SCOPED_TRACE(to.name);
        configure(to.address, to.database, apiKey);
        for (const MarkupHttpResult &result :
             {run(madeForA.push(1, createBody(s("u-1")))), run(madeForA.pullPage(1, 0)),
              run(madeForA.pull(1, s("2026-05-01 10:00:00.000"))),
              run(madeForA.api(s("GET"), s("/markup/1"), {}, std::nullopt))}) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(messageOf(result), s("Not signed in"));
        }
    }
    EXPECT_TRUE(server.http().requests().isEmpty());
    EXPECT_TRUE(serverB.http().requests().isEmpty());

    // A transport made for B works there; back on A, the old one works again.
    configure(serverB.url().toString(), s("main"), apiKey);
    EXPECT_EQ(run(transport().push(1, createBody(s("u-b")))).status, 200);
    EXPECT_TRUE(serverB.markup(1, s("u-b")));
    // The address compares without trailing "/", as the server key does.
    configure(server.url().toString() + s("/"), s("main"), apiKey);
    EXPECT_EQ(run(madeForA.push(1, createBody(s("u-a")))).status, 200);
    EXPECT_TRUE(server.markup(1, s("u-a")));
    EXPECT_FALSE(serverB.markup(1, s("u-a")));
}

TEST_F(MarkupHttpTransportTest, NoLogLineHoldsTheKey)
{
    LogCapture log;
    server.failNext(FakeDrawingsServer::Fault::Unauthorized);
    run(transport().push(1, createBody(s("u-1"))));
    run(transport().push(1, createBody(s("u-1"))));
    run(transport().pull(1, s("2026-05-01 10:00:00.000")));
    run(transport().api(s("GET"), s("/markup/%2e%2e"), {}, std::nullopt));
    server.failNext(FakeDrawingsServer::Fault::Drop);
    run(transport().pullPage(1, 0));
    configure(QString(), s("main"), apiKey);
    run(transport().pullPage(1, 0));

    // The fake server, in this process, logs what it receives; the client side must not.
    for (const QString &line : log.lines()) {
        if (!line.startsWith(s("qt.httpserver"))) {
            EXPECT_FALSE(line.contains(apiKey)) << line.toStdString();
        }
    }
}

// The fake server's own rules, seen through the transport.

TEST_F(MarkupHttpTransportTest, FakeServerCreatesOnceAndVersionsEveryWrite)
{
    const MarkupHttpResult first = run(transport().push(2, createBody(s("m-1"))));
    const MarkupHttpResult again = run(transport().push(2, createBody(s("m-1"))));
    for (const MarkupHttpResult &answer : {first, again}) {
        const JsonObject result = firstResult(answer);
        EXPECT_EQ(result.value(s("uuid")), JsonValue(s("m-1")));
        EXPECT_EQ(result.value(s("status")), JsonValue(s("ok")));
        EXPECT_EQ(result.value(s("write_version")), JsonValue(1));
    }
    EXPECT_EQ(server.createCount(s("m-1")), 1);
    EXPECT_EQ(server.markups(2).size(), 1);

    const auto update = [&](qint64 base, const char *colour) {
        return firstResult(run(transport().push(
            2, opBody({{s("op"), s("update")},
                       {s("uuid"), s("m-1")},
                       {s("write_version"), base},
                       {s("object"), JsonObject{{s("id"), s("m-1")}, {s("colour"), s(colour)}}}}))));
    };
    const JsonObject updated = update(1, "red");
    EXPECT_EQ(updated.value(s("status")), JsonValue(s("ok")));
    EXPECT_EQ(updated.value(s("write_version")), JsonValue(2));

    const JsonObject stale = update(1, "blue");
    EXPECT_EQ(stale.value(s("status")), JsonValue(s("conflict")));
    EXPECT_EQ(stale.value(s("write_version")), JsonValue(2));
    ASSERT_TRUE(stale.value(s("markup")).object());
    EXPECT_EQ(stale.value(s("markup")).object()->value(s("colour")), JsonValue(s("red")));
    EXPECT_TRUE(stale.value(s("message")).string());

    const JsonObject deleted = firstResult(run(transport().push(
        2, opBody({{s("op"), s("delete")}, {s("uuid"), s("m-1")}, {s("write_version"), 2}}))));
    EXPECT_EQ(deleted.value(s("status")), JsonValue(s("ok")));
    EXPECT_FALSE(server.markup(2, s("m-1")));
    const JsonObject gone = firstResult(run(transport().push(
        2, opBody({{s("op"), s("delete")}, {s("uuid"), s("m-1")}, {s("write_version"), 2}}))));
    EXPECT_EQ(gone.value(s("status")), JsonValue(s("gone")));
}

TEST_F(MarkupHttpTransportTest, FakeServerSupersedesAReplacedRevision)
{
    server.addMarkup(5, {{s("type"), s("arrow")}}, s("old-1"));
    server.replaceRevision(5, 6);
    const std::optional<QString> copy = server.carriedTo(5, s("old-1"));
    ASSERT_TRUE(copy);

    const JsonObject carried = firstResult(run(transport().push(
        5, opBody({{s("op"), s("update")},
                   {s("uuid"), s("old-1")},
                   {s("write_version"), 1},
                   {s("object"), JsonObject{{s("id"), s("old-1")}, {s("type"), s("cloud")}}}}))));
    EXPECT_EQ(carried.value(s("status")), JsonValue(s("superseded")));
    EXPECT_EQ(carried.value(s("current_sheet_revision_id")), JsonValue(6));
    EXPECT_TRUE(carried.value(s("reason")).string());
    const JsonValue to = carried.value(s("carried_to"));
    ASSERT_TRUE(to.object());
    EXPECT_EQ(to.object()->value(s("uuid")), JsonValue(*copy));
    EXPECT_EQ(to.object()->value(s("write_version")), JsonValue(1));
    ASSERT_TRUE(to.object()->value(s("markup")).object());
    EXPECT_EQ(to.object()->value(s("markup")).object()->value(s("type")), JsonValue(s("arrow")));

    // A new markup on the old revision has nothing carried.
    const JsonObject created = firstResult(run(transport().push(5, createBody(s("new-1")))));
    EXPECT_EQ(created.value(s("status")), JsonValue(s("superseded")));
    EXPECT_FALSE(created.contains(s("carried_to")));
    EXPECT_FALSE(server.markup(5, s("new-1")));
}

TEST_F(MarkupHttpTransportTest, FakeServerPullsInPagesAndSinceACursor)
{
    QStringList uuids;
    for (int i = 0; i < 12; ++i)
        uuids.append(server.addMarkup(8, {{s("n"), i}}));
    server.setMaxPageSize(5);

    QList<qint64> pageSizes;
    for (const qint64 offset : {0, 5, 10}) {
        const MarkupHttpResult page = run(transport().pullPage(8, offset));
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(field(page, "total"), JsonValue(12));
        pageSizes.append(field(page, "markups").array()->size());
    }
    EXPECT_EQ(pageSizes, (QList<qint64>{5, 5, 2}));

    const MarkupHttpResult full = run(transport().pullPage(8, 0));
    const QString cursor = *field(full, "server_time").string();
    server.editMarkup(8, uuids[3], {{s("n"), 300}});
    server.deleteMarkup(8, uuids[4]);

    const MarkupHttpResult since = run(transport().pull(8, cursor));
    ASSERT_EQ(since.status, 200);
    const JsonArray changed = *field(since, "markups").array();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0].object()->value(s("id")), JsonValue(uuids[3]));
    EXPECT_EQ(changed[0].object()->value(s("write_version")), JsonValue(2));
    EXPECT_EQ(field(since, "deleted"), JsonValue(JsonArray{uuids[4]}));
    EXPECT_FALSE(field(since, "reset").boolValue().value_or(false));
    EXPECT_NE(field(since, "server_time"), JsonValue(cursor));

    // Nothing new since the latest cursor.
    const MarkupHttpResult quiet = run(transport().pull(8, *field(since, "server_time").string()));
    EXPECT_EQ(field(quiet, "markups"), JsonValue(JsonArray{}));

    // A cursor the server never gave, or one it forgot, starts over.
    for (const bool forget : {false, true}) {
        if (forget)
            server.resetNextPull(8);
        const MarkupHttpResult reset =
            run(transport().pull(8, forget ? *field(since, "server_time").string() : s("yesterday")));
        EXPECT_EQ(field(reset, "reset"), JsonValue(true));
        EXPECT_EQ(field(reset, "markups").array()->size(), 11);
    }
}

TEST_F(MarkupHttpTransportTest, FakeServerFailuresOnDemand)
{
    using Fault = FakeDrawingsServer::Fault;
    struct Case
    {
        const char *name;
        std::function<void(FakeDrawingsServer &)> arrange;
        qint64 status;
        bool created;
    };
    const Case cases[] = {
        {"refused key", [](FakeDrawingsServer &f) { f.failNext(Fault::Unauthorized); }, 401, false},
        {"another key than the server's", [](FakeDrawingsServer &f) { f.setApiKey(s("someone-else")); }, 401, false},
        {"missing sheet", [](FakeDrawingsServer &f) { f.setSheetMissing(9); }, 404, false},
        {"refused markup", [](FakeDrawingsServer &f) { f.refuseMarkup(s("c-1"), s("Unknown markup type")); }, 422, false},
        {"any 422", [](FakeDrawingsServer &f) { f.failNext(Fault::Unprocessable); }, 422, false},
        {"server error on pushes", [](FakeDrawingsServer &f) { f.failNext(Fault::ServerError, 1, FakeDrawingsServer::Calls::Push); }, 500, false},
        {"a pull fault leaves pushes alone", [](FakeDrawingsServer &f) { f.failNext(Fault::ServerError, -1, FakeDrawingsServer::Calls::Pull); }, 200, true},
        {"dropped before the write", [](FakeDrawingsServer &f) { f.failNext(Fault::Drop); }, 0, false},
        {"dropped after the write", [](FakeDrawingsServer &f) { f.failNext(Fault::DropAfterWrite); }, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrawingsServer fresh;
        configure(fresh.url().toString(), s("main"), apiKey);
        c.arrange(fresh);
        const MarkupHttpResult answer = run(transport().push(9, createBody(s("c-1"))));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(bool(fresh.markup(9, s("c-1"))), c.created);
        EXPECT_EQ(fresh.protocolErrors(), QStringList());
    }

    // The fault is met once; the create sent again lands, once.
    configure(server.url().toString(), s("main"), apiKey);
    server.failNext(Fault::DropAfterWrite);
    EXPECT_EQ(run(transport().push(9, createBody(s("c-1")))).status, 0);
    EXPECT_EQ(firstResult(run(transport().push(9, createBody(s("c-1"))))).value(s("status")),
              JsonValue(s("ok")));
    EXPECT_EQ(server.createCount(s("c-1")), 1);

    // An answer of the test's own, then the next fault in line.
    server.answerNext(FakeServer::Response::json(R"({"message": "Slow down"})", 429), 1,
                      FakeDrawingsServer::Calls::Pull);
    server.failNext(Fault::NotFound, 1, FakeDrawingsServer::Calls::Pull);
    const MarkupHttpResult slowDown = run(transport().pullPage(9, 0));
    EXPECT_EQ(slowDown.status, 429);
    EXPECT_EQ(messageOf(slowDown), s("Slow down"));
    EXPECT_EQ(run(transport().pullPage(9, 0)).status, 404);

    // Persistent faults last until cleared.
    server.failNext(Fault::ServerError, -1);
    EXPECT_EQ(run(transport().pullPage(9, 0)).status, 500);
    EXPECT_EQ(run(transport().pullPage(9, 0)).status, 500);
    server.clearFaults();
    EXPECT_EQ(run(transport().pullPage(9, 0)).status, 200);
}

TEST_F(MarkupHttpTransportTest, FakeServerCanStallAnAnswerAfterTheWrite)
{
    const std::shared_ptr<FakeServer::Latch> latch = server.stallPushes();
    MarkupHttpTransport made = transport();
    std::optional<MarkupHttpResult> answer;
    QCoro::Task<MarkupHttpResult> call = made.push(3, createBody(s("s-1")));
    QCoro::Task<> waiting = keepAnswer(std::move(call), &answer);

    ASSERT_TRUE(QTest::qWaitFor([&] { return latch->waiting() == 1; }, 5000));
    EXPECT_TRUE(server.markup(3, s("s-1")));
    QTest::qWait(50);
    EXPECT_FALSE(answer);

    latch->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(answer->status, 200);
}
