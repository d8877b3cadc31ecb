// The chat relay of a host child: the extension's chat messages on its standard input,
// the server's bus played by node's websocket server.

#include "HostSession.h"
#include "support/BusTestServer.h"
#include "support/ToolRun.h"

namespace {

QJsonObject chatEventOf(qint64 channel)
{
    return QJsonObject{{s("type"), s("chat_event")}, {s("channel_id"), channel}};
}

QString newMessageIn(qint64 channel)
{
    return s(R"([{"id":%1,"message":{"type":"discuss.channel/new_message","payload":{"id":%2}}}])")
        .arg(channel + 1000)
        .arg(channel);
}

} // namespace

TEST_F(HostSession, ChatSubscriptionsWhileSignedOutAreRefusedAndNeverReachTheBus)
{
    BusTestServer server;
    ASSERT_TRUE(server.isListening());
    // An address without a key is not a sign-in.
    defaults.set(SettingsKeys::odooUrl, server.url().toString());
    const auto port = startHost();
    struct Row
    {
        const char *message;
        const char *answer; // null: none
    };
    const Row rows[] = {
        {R"({"type":"chat_subscribe","channel_id":7})",
         R"({"type":"chat_subscribe_ack","channel_id":7,"ok":false,"error":"not_connected"})"},
        {R"({"type":"chat_subscribe","channel_id":7.9})",
         R"({"type":"chat_subscribe_ack","channel_id":7,"ok":false,"error":"not_connected"})"},
        {R"({"type":"chat_subscribe","channel_id":-3.5})",
         R"({"type":"chat_subscribe_ack","channel_id":-3,"ok":false,"error":"not_connected"})"},
        {R"({"type":"chat_subscribe","channel_id":"7"})", nullptr},
        {R"({"type":"chat_subscribe","channel_id":1e300})", nullptr},
        {R"({"type":"chat_subscribe"})", nullptr},
        {R"({"type":"chat_unsubscribe","channel_id":"7"})", nullptr},
        {R"({"type":"chat_unsubscribe","channel_id":7})", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        port->send(json(row.message));
        const QList<QJsonObject> frames = framesBeforeMarker(*port);
        if (row.answer) {
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(frames.first(), json(row.answer))
                << QJsonDocument(frames.first()).toJson().constData();
        } else {
            EXPECT_TRUE(frames.isEmpty());
        }
    }
    EXPECT_TRUE(port->drain(500).isEmpty());
    EXPECT_TRUE(server.reportsOf(s("handshake")).isEmpty());
    port->closeInput();
    ASSERT_TRUE(port->waitForExit());
    EXPECT_FALSE(port->standardError().contains("bus subscribe"))
        << port->standardError().constData();
}

TEST_F(HostSession, TheBusEventsReachTheExtensionAsChatMessages)
{
    BusTestServer server;
    ASSERT_TRUE(server.isListening());
    signIn(server.url().toString());
    const auto port = startHost();

    // The server's session cookie, set on a proxied call, goes with the bus handshake.
    port->send(QJsonObject{{s("type"), s("odoo_api_request")},
                           {s("requestId"), s("c")},
                           {s("endpoint"), BusTestServer::restPath}});
    const std::optional<QJsonObject> proxied = port->next();
    ASSERT_TRUE(proxied);
    EXPECT_EQ(proxied->value(s("ok")), true) << QJsonDocument(*proxied).toJson().constData();

    port->send(json(R"({"type":"chat_subscribe","channel_id":7})"));
    EXPECT_EQ(port->next(), json(R"({"type":"chat_bus_state","connected":true})"));
    EXPECT_EQ(port->next(), json(R"({"type":"chat_subscribe_ack","channel_id":7,"ok":true})"));
    const std::optional<QJsonObject> handshake = server.waitFor(s("handshake"));
    ASSERT_TRUE(handshake);
    const QJsonObject headers = handshake->value(s("headers")).toObject();
    EXPECT_EQ(headers.value(s("origin")).toString(), server.url().toString());
    EXPECT_TRUE(
        headers.value(s("cookie")).toString().contains(s("session_id=") + server.cookie()));

    // Channel 99 marks the end of each row's pushes.
    port->send(json(R"({"type":"chat_subscribe","channel_id":99})"));
    EXPECT_EQ(port->next(), json(R"({"type":"chat_subscribe_ack","channel_id":99,"ok":true})"));
    const QList<std::pair<QString, QList<QJsonObject>>> rows{
        {newMessageIn(7), {chatEventOf(7)}},
        {newMessageIn(8), {}},
        {s(R"([{"message":{"type":"claude.stream"}}])"), {}},
    };
    for (const auto &[pushed, messages] : rows) {
        SCOPED_TRACE(pushed.toStdString());
        server.pushRaw(pushed);
        server.pushRaw(newMessageIn(99));
        EXPECT_EQ(framesUntil(*port, chatEventOf(99)), messages);
    }

    // A stream's payload arrives as the very object the server pushed.
    const QString stream = s(R"([{"id":3,"message":{"type":"claude.stream","payload":
        {"delta":"Grüße \"dir\"","seq":12345678901,"ratio":1.5,"parts":[true,null,{"k":-3}]}}}])");
    server.pushRaw(stream);
    server.pushRaw(newMessageIn(99));
    const QList<QJsonObject> streamed = framesUntil(*port, chatEventOf(99));
    ASSERT_EQ(streamed.size(), 1);
    EXPECT_EQ(streamed.first().value(s("type")), s("claude_stream_event"));
    const ToolRun same = runTool(
        s("python3"), {s("-c"),
                        s("import json,sys; a=json.loads(sys.argv[1])[0]['message']['payload']; "
                           "b=json.loads(sys.argv[2])['payload']; sys.exit(0 if a==b else 1)"),
                        stream, QString::fromUtf8(QJsonDocument(streamed.first()).toJson())});
    EXPECT_EQ(same.exitCode, 0) << same.output.constData() << same.errors.constData();

    // Dropping channels answers nothing; the last one closes the bus normally and the
    // extension hears no bus state.
    port->send(json(R"({"type":"chat_unsubscribe","channel_id":99})"));
    EXPECT_TRUE(framesBeforeMarker(*port).isEmpty());
    port->send(json(R"({"type":"chat_unsubscribe","channel_id":7})"));
    EXPECT_TRUE(framesBeforeMarker(*port).isEmpty());
    const std::optional<QJsonObject> closed = server.waitFor(s("close"));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->value(s("code")).toInt(), 1000);
    EXPECT_TRUE(port->drain(500).isEmpty());

    // A refused handshake reaches the extension as a refusal, then the bus state.
    server.refuseHandshakes(403);
    port->send(json(R"({"type":"chat_subscribe","channel_id":7.9})"));
    EXPECT_EQ(
        port->next(),
        json(
            R"({"type":"chat_subscribe_ack","channel_id":7,"ok":false,"error":"handshake_http_403"})"));
    EXPECT_EQ(port->next(), json(R"({"type":"chat_bus_state","connected":false})"));
}
