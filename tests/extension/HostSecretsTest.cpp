// The API key leaves the host only in the Authorization header to the server.

#include "HostSession.h"

#include "support/FakeServer.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>

TEST_F(HostSession, AfterASessionOverEveryTypeTheKeyIsOnlyInTheServersAuthorization)
{
    FakeServer server;
    server.on("GET", s("/api/v1/orvelo_capture/config"), FakeServer::Response::json(R"({"ok":true})"));
    server.on("POST", s("/api/v1/orvelo_capture/echo"), [](const FakeServer::Request &request) {
        return FakeServer::Response::json(request.body);
    });
    signIn(server.url().toString());
    const auto port = startHost();

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    const QString image = QString::fromLatin1(jpeg.toBase64());

    const QList<QJsonObject> session{
        json(R"({"type":"request_connection"})"),
        json(R"({"type":"request_screenshot"})"),
        json(R"({"type":"request_activity_level"})"),
        json(R"({"type":"odoo_api_request","requestId":"1","endpoint":"/api/v1/orvelo_capture/config"})"),
        json(R"({"type":"odoo_api_request","requestId":"2","method":"post","endpoint":"/api/v1/orvelo_capture/echo",
                 "body":{"x":1}})"),
        json(R"({"type":"tracking_state","running":false})"),
        json(R"({"type":"browser_context","url":"https://erp.example.com"})"),
        json(R"({"type":"start_tour_recording","session_id":"sess"})"),
        json(R"({"type":"tour_pause_state","paused":true})"),
        json(R"({"type":"odoo_tour_recording_started","session_id":"sess"})"),
        json(R"({"type":"tour_record_begin","pushId":"push1"})"),
        QJsonObject{{s("type"), s("tour_record_step")}, {s("pushId"), s("push1")},
                    {s("step"), QJsonObject{{s("shotId"), s("shot1")}, {s("stepClientId"), s("c1")}}},
                    {s("screenshot_b64"), image}},
        QJsonObject{{s("type"), s("tour_record_shot_update")}, {s("pushId"), s("push1")}, {s("shotId"), s("shot1")},
                    {s("screenshot_b64"), image}},
        json(R"({"type":"tour_record_step_remove"})"),
        json(R"({"type":"tour_record_finalize","pushId":"push1","startUrl":"https://erp.example.com",
                 "tourMeta":{"name":"N"},"steps":[{"shotId":"shot1","content":"Click"}]})"),
        json(R"({"type":"stop_tour_recording","session_id":"sess"})"),
        json(R"({"type":"cancel_tour_recording","session_id":"sess"})"),
        json(R"({"type":"odoo_tour_recording_saved","tour_id":3})"),
        json(R"({"type":"tour_export_ready","payload":{"name":"x"}})"),
        json(R"({"type":"focus_tour_composer","tour_id":3})"),
        json(R"({"type":"query_composer_state"})"),
        json(R"({"type":"start_dictation"})"),
        json(R"({"type":"stop_dictation"})"),
        json(R"({"type":"open_dictation_settings"})"),
        json(R"({"type":"connect_server"})"),
    };
    for (const QJsonObject &message : session)
        port->send(message);
    // Both proxied answers came back: every request has been handled by then.
    int answered = 0;
    QByteArray frames;
    while (answered < 2) {
        const std::optional<QByteArray> frame = port->nextFrame(20000);
        ASSERT_TRUE(frame) << port->standardError().constData();
        frames += *frame;
        answered += frame->contains("\"odoo_api_response\"");
    }
    for (const QJsonObject &rest : port->drain(1000))
        frames += QJsonDocument(rest).toJson();
    EXPECT_TRUE(frames.contains("\"connected\":true"));
    port->closeInput();
    ASSERT_TRUE(port->waitForExit());

    const QByteArray key = sentinelKey.toUtf8();
    EXPECT_FALSE(frames.contains(key));
    EXPECT_FALSE(port->standardError().contains(key));
    for (const auto &[verb, info] : inbox.received) {
        for (const QVariant &value : info)
            EXPECT_FALSE(value.toString().contains(sentinelKey)) << verb.toStdString();
    }
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int fileCount = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_FALSE(file.readAll().contains(key)) << file.fileName().toStdString();
        ++fileCount;
    }
    EXPECT_GT(fileCount, 2); // the settings file and the push folder at least
    ASSERT_EQ(server.requests().size(), 2);
    for (const FakeServer::Request &request : server.requests())
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + key);
}
