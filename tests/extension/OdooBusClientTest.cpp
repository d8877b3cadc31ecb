// The server bus client against a websocket server nobody here wrote (node's ws),
// with the keepalive and the reconnect delays on a fake clock.

#include "extension/OdooBusClient.h"

#include "extension/ConnectionRecord.h"
#include "extension/ServerApiProxy.h"
#include "support/AwaitTask.h"
#include "support/BusTestServer.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QJsonArray jsonArray(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

std::string describe(const QList<OdooBusEvent> &events)
{
    std::string text;
    for (const OdooBusEvent &e : events) {
        text += "[kind " + std::to_string(int(e.kind)) + " channel " + std::to_string(e.channelId) +
                " ok " + std::to_string(e.ok) + " error " +
                e.error.value_or(s("-")).toStdString() + " payload " + e.payload.toStdString() +
                "] ";
    }
    return text;
}

} // namespace

TEST(OdooBusAddresses, WebsocketAddressAndOriginFollowTheServerAddress)
{
    struct Row
    {
        const char *server;
        const char *websocket; // null: none
        const char *origin;    // null: none
    };
    const Row rows[] = {
        {"http://erp.example.com:8069", "ws://erp.example.com:8069/websocket",
         "http://erp.example.com:8069"},
        {"https://erp.example.com/odoo/", "wss://erp.example.com/websocket",
         "https://erp.example.com"},
        {"https://erp.example.com/odoo?db=prod&x=1", "wss://erp.example.com/websocket",
         "https://erp.example.com"},
        {"https://erp.example.com:8443//", "wss://erp.example.com:8443/websocket",
         "https://erp.example.com:8443"},
        {"ftp://files.example.com", "wss://files.example.com/websocket", "ftp://files.example.com"},
        {"erp.example.com", nullptr, nullptr},
        {"not a server", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.server);
        const std::optional<QUrl> websocket = OdooBusClient::websocketUrl(s(row.server));
        if (row.websocket) {
            ASSERT_TRUE(websocket);
            EXPECT_EQ(websocket->toString().toStdString(), row.websocket);
        } else {
            EXPECT_FALSE(websocket) << websocket->toString().toStdString();
        }
        const std::optional<QString> origin = OdooBusClient::httpOrigin(s(row.server));
        if (row.origin) {
            ASSERT_TRUE(origin);
            EXPECT_EQ(origin->toStdString(), row.origin);
        } else {
            EXPECT_FALSE(origin);
        }
    }
}

TEST(OdooBusAddresses, TheHandshakeStatusIsReadFromQtsErrorText)
{
    EXPECT_EQ(
        OdooBusClient::handshakeStatus(s(
            "QWebSocketPrivate::processHandshake: Unhandled http status code: 403 (Forbidden).")),
        403);
    EXPECT_EQ(OdooBusClient::handshakeStatus(s("Unhandled http status code: 302 (Found).")), 302);
    EXPECT_EQ(OdooBusClient::handshakeStatus(s("Connection refused")), std::nullopt);
    EXPECT_EQ(OdooBusClient::handshakeStatus(s("Unhandled http status code: 40")), std::nullopt);
}

class OdooBusSession : public ::testing::Test
{
protected:
    QString serverAddress() const { return server.url().toString(); }

    // Waits until `count` events have arrived in all.
    bool waitForEvents(qsizetype count, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return events.size() >= count; }, timeoutMs);
    }

    // Subscribes to `channel` on a closed bus and waits for the open.
    void openWith(qint64 channel)
    {
        events.clear();
        client.subscribe(channel, serverAddress());
        ASSERT_TRUE(waitForEvents(2)) << describe(events);
        EXPECT_EQ(events.first(), OdooBusEvent::state(true));
        events.clear();
    }

    // Nothing more comes while real time passes (the socket works in real time).
    bool staysQuiet(int ms = 300)
    {
        const qsizetype before = events.size();
        QTest::qWait(ms);
        return events.size() == before;
    }

    BusTestServer server;
    FakeClock clock;
    QNetworkAccessManager network;
    QList<OdooBusEvent> events;
    OdooBusClient client{
        {&network, &clock, [this](const OdooBusEvent &event) { events.append(event); }}};
};

TEST_F(OdooBusSession, TheHandshakeCarriesTheOriginAndTheCookieTheServerSetOnAProxiedAnswer)
{
    ASSERT_TRUE(server.isListening());
    LogCapture log;
    ServerApiProxy proxy({&network,
                          [this] {
                              return ConnectionRecord{true, serverAddress(), s("prod"),
                                                      s("proxy-key"), s("Dana")};
                          },
                          [] { return true; }, [] {}});
    const QJsonObject request{{s("type"), s("odoo_api_request")},
                              {s("requestId"), s("c1")},
                              {s("endpoint"), BusTestServer::restPath}};
    const QJsonObject answer = awaitTask(proxy.handle(request));
    EXPECT_EQ(answer.value(s("ok")), true) << QJsonDocument(answer).toJson().constData();
    ASSERT_TRUE(server.waitFor(s("rest")));

    client.subscribe(7, serverAddress() + s("/"));
    // Watched while connecting: acknowledged with the open, not before.
    client.subscribe(8, serverAddress());
    EXPECT_TRUE(events.isEmpty());
    const std::optional<QJsonObject> handshake = server.waitFor(s("handshake"));
    ASSERT_TRUE(handshake);
    const QJsonObject headers = handshake->value(s("headers")).toObject();
    EXPECT_EQ(handshake->value(s("path")).toString(), s("/websocket"));
    EXPECT_EQ(headers.value(s("origin")).toString(), serverAddress());
    EXPECT_TRUE(
        headers.value(s("cookie")).toString().contains(s("session_id=") + server.cookie()))
        << headers.value(s("cookie")).toString().toStdString();
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(events, (QList<OdooBusEvent>{OdooBusEvent::state(true), OdooBusEvent::ack(7, true),
                                           OdooBusEvent::ack(8, true)}));
    // The log names the cookie, never its value.
    EXPECT_TRUE(log.contains(s("session_id")));
    EXPECT_FALSE(log.contains(server.cookie()));
}

TEST_F(OdooBusSession, SubscribeFramesCarryTheHighestIdSeenUntilTheServerChanges)
{
    const auto lastOfFrame = [this](int count) -> qint64 {
        if (!server.waitFor(s("frame"), count))
            return -1;
        const QJsonObject frame = server.frames().at(count - 1);
        EXPECT_EQ(frame.value(s("event_name")), s("subscribe"));
        EXPECT_EQ(frame.value(s("data")).toObject().value(s("channels")), QJsonArray());
        return frame.value(s("data")).toObject().value(s("last")).toInteger(-2);
    };
    openWith(7);
    EXPECT_EQ(lastOfFrame(1), 0);

    server.push(jsonArray(R"([{"id":5,"message":{"type":"x"}},{"id":9},{"id":7}])"));
    // A subscribe while open is acknowledged at once and sends the frame again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return client.lastNotificationId() == 9; }, 5000));
    client.subscribe(8, serverAddress());
    EXPECT_EQ(events, QList<OdooBusEvent>{OdooBusEvent::ack(8, true)});
    EXPECT_EQ(lastOfFrame(2), 9);

    // After a reconnect too.
    events.clear();
    server.dropConnections();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events.first(), OdooBusEvent::state(false));
    clock.advance(2s);
    ASSERT_TRUE(waitForEvents(4)) << describe(events);
    EXPECT_EQ(events.mid(1),
              (QList<OdooBusEvent>{OdooBusEvent::state(true), OdooBusEvent::ack(7, true),
                                   OdooBusEvent::ack(8, true)}));
    EXPECT_EQ(lastOfFrame(3), 9);

    // Another server: its ids start afresh.
    client.unsubscribe(7);
    client.unsubscribe(8);
    BusTestServer other;
    events.clear();
    client.subscribe(7, other.url().toString());
    ASSERT_TRUE(other.waitFor(s("frame")));
    EXPECT_EQ(other.frames().first().value(s("data")).toObject().value(s("last")), 0);
}

TEST_F(OdooBusSession, ARefusedHandshakeRefusesEveryWatchedChannelOnceAndRetriesAfterTwoSeconds)
{
    server.refuseHandshakes(403);
    client.subscribe(7, serverAddress());
    // Watched while the handshake is under way: acknowledged with its outcome.
    client.subscribe(8, serverAddress());
    ASSERT_TRUE(waitForEvents(3)) << describe(events);
    EXPECT_EQ(events, (QList<OdooBusEvent>{OdooBusEvent::ack(7, false, s("handshake_http_403")),
                                           OdooBusEvent::ack(8, false, s("handshake_http_403")),
                                           OdooBusEvent::state(false)}));
    EXPECT_TRUE(staysQuiet());
    EXPECT_EQ(server.reportsOf(s("handshake")).size(), 1);

    clock.advance(1999ms);
    QTest::qWait(200);
    EXPECT_EQ(server.reportsOf(s("handshake")).size(), 1);
    clock.advance(1ms);
    EXPECT_TRUE(server.waitFor(s("handshake"), 2));
}

TEST_F(OdooBusSession, AHandshakeEndingWithoutAStatusRefusesNothingAndIsRetried)
{
    server.holdHandshakes(true);
    struct Row
    {
        const char *name;
        bool serverCuts; // else: nobody answers within the handshake timeout
    };
    int handshakes = 0;
    for (const Row &row : {Row{"cut by the server", true}, Row{"never answered", false}}) {
        SCOPED_TRACE(row.name);
        events.clear();
        OdooBusClient fresh{
            {&network, &clock, [this](const OdooBusEvent &event) { events.append(event); }}};
        fresh.subscribe(7, serverAddress());
        ASSERT_TRUE(server.waitFor(s("handshake"), ++handshakes));
        if (row.serverCuts) {
            server.dropConnections();
        } else {
            clock.advance(OdooBusClient::handshakeTimeout - 1ms);
            EXPECT_TRUE(staysQuiet());
            clock.advance(1ms);
        }
        ASSERT_TRUE(waitForEvents(1));
        EXPECT_TRUE(staysQuiet());
        EXPECT_EQ(events, QList<OdooBusEvent>{OdooBusEvent::state(false)}) << describe(events);
        clock.advance(2s);
        ASSERT_TRUE(server.waitFor(s("handshake"), ++handshakes));
    }
}

TEST_F(OdooBusSession, ReconnectsBackOffUpToThirtySecondsAndStartOverAfterAnOpen)
{
    server.refuseHandshakes(503);
    client.subscribe(7, serverAddress());
    int handshakes = 1;
    ASSERT_TRUE(server.waitFor(s("handshake"), handshakes));
    for (const int delay : {2, 4, 8, 16, 30, 30}) {
        SCOPED_TRACE(delay);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return events.contains(OdooBusEvent::state(false)); }, 5000));
        events.clear();
        clock.advance(std::chrono::seconds(delay) - 1ms);
        QTest::qWait(150);
        EXPECT_EQ(server.reportsOf(s("handshake")).size(), handshakes);
        clock.advance(1ms);
        ASSERT_TRUE(server.waitFor(s("handshake"), ++handshakes));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return events.contains(OdooBusEvent::state(false)); }, 5000));
    server.refuseHandshakes(0);
    events.clear();
    clock.advance(30s);
    ASSERT_TRUE(waitForEvents(2)) << describe(events);
    EXPECT_EQ(events.first(), OdooBusEvent::state(true));

    server.dropConnections();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return events.contains(OdooBusEvent::state(false)); }, 5000));
    clock.advance(2s);
    EXPECT_TRUE(server.waitFor(s("handshake"), handshakes + 1));
}

TEST_F(OdooBusSession, DroppingTheLastChannelClosesNormallyWithoutAnEvent)
{
    openWith(7);
    client.subscribe(8, serverAddress());
    ASSERT_TRUE(server.waitFor(s("frame"), 2));
    events.clear();
    // A channel that is not watched changes nothing; one that leaves others sends the frame.
    client.unsubscribe(99);
    client.unsubscribe(8);
    ASSERT_TRUE(server.waitFor(s("frame"), 3));
    client.unsubscribe(7);
    const std::optional<QJsonObject> closed = server.waitFor(s("close"));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->value(s("code")).toInt(), 1000);
    EXPECT_TRUE(staysQuiet());
    EXPECT_TRUE(events.isEmpty()) << describe(events);
    EXPECT_FALSE(client.isConnected());
    // No reconnect is pending.
    clock.advance(60s);
    QTest::qWait(150);
    EXPECT_EQ(server.reportsOf(s("handshake")).size(), 1);

    // A later subscription connects afresh.
    client.subscribe(7, serverAddress());
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events, (QList<OdooBusEvent>{OdooBusEvent::state(true), OdooBusEvent::ack(7, true)}));
}

TEST_F(OdooBusSession, APongMissingForAWholeIntervalClosesAndReconnects)
{
    openWith(7);
    // Answered pings keep the bus open.
    for (int ping = 1; ping <= 2; ++ping) {
        clock.advance(30s);
        ASSERT_TRUE(server.waitFor(s("ping"), ping));
        QTest::qWait(200);
    }
    EXPECT_TRUE(events.isEmpty()) << describe(events);

    server.answerPings(false);
    clock.advance(30s);
    ASSERT_TRUE(server.waitFor(s("ping"), 3));
    EXPECT_TRUE(staysQuiet());
    clock.advance(30s);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events.first(), OdooBusEvent::state(false));
    const std::optional<QJsonObject> closed = server.waitFor(s("close"));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->value(s("code")).toInt(), 1001);
    clock.advance(2s);
    EXPECT_TRUE(server.waitFor(s("handshake"), 2));
    EXPECT_TRUE(waitForEvents(3));
    EXPECT_EQ(events.at(1), OdooBusEvent::state(true));
}

TEST_F(OdooBusSession, NotificationsBecomeEventsOnlyForWatchedChannelsAndStreams)
{
    openWith(42);
    client.subscribe(99, serverAddress());
    events.clear();
    struct Row
    {
        const char *name;
        const char *pushed;
        QList<OdooBusEvent> expected;
    };
    const QList<Row> rows{
        {"new message in a watched channel",
         R"([{"id":1,"message":{"type":"discuss.channel/new_message","payload":{"id":42}}}])",
         {OdooBusEvent::chat(42)}},
        {"type in capitals",
         R"([{"message":{"type":"Mail.New_Message.Posted","payload":{"id":42}}}])",
         {OdooBusEvent::chat(42)}},
        {"unwatched channel",
         R"([{"message":{"type":"discuss.channel/new_message","payload":{"id":43}}}])",
         {}},
        {"another type",
         R"([{"message":{"type":"discuss.channel/joined","payload":{"id":42}}}])",
         {}},
        {"channel id as text", R"([{"message":{"type":"new_message","payload":{"id":"42"}}}])", {}},
        {"stream in capitals",
         R"([{"message":{"type":"CLAUDE.STREAM","payload":{"delta":"Hi","n":2}}}])",
         {OdooBusEvent::stream(R"({"delta":"Hi","n":2})")}},
        {"stream array",
         R"([{"message":{"type":"claude.stream","payload":[1,"two"]}}])",
         {OdooBusEvent::stream(R"([1,"two"])")}},
        {"stream without payload", R"([{"message":{"type":"CLAUDE.STREAM"}}])", {}},
        {"stream with a number", R"([{"message":{"type":"claude.stream","payload":5}}])", {}},
        {"several in order",
         R"([{"message":{"type":"claude.stream","payload":{"a":1}}},{"message":{"type":"new_message","payload":{"id":42}}}])",
         {OdooBusEvent::stream(R"({"a":1})"), OdooBusEvent::chat(42)}},
        {"not an array", R"({"message":{"type":"new_message","payload":{"id":42}}})", {}},
        {"an array with a non-object",
         R"([1,{"message":{"type":"new_message","payload":{"id":42}}}])",
         {}},
        {"not json", "new_message 42", {}},
    };
    const char *marker = R"([{"message":{"type":"new_message","payload":{"id":99}}}])";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        server.pushRaw(s(row.pushed));
        server.pushRaw(s(marker));
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return events.contains(OdooBusEvent::chat(99)); }, 5000));
        EXPECT_EQ(events, row.expected + QList<OdooBusEvent>{OdooBusEvent::chat(99)})
            << describe(events);
    }
    EXPECT_EQ(client.lastNotificationId(), 1);
}
