// The host's messages as a browser sends them to a host child, and what each one
// answers and posts to the GUI.

#include "HostSession.h"

#include "support/FakeServer.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QGuiApplication>

namespace {

struct DispatchRow
{
    const char *message;
    const char *answer;    // the whole answer's expected keys; null: no answer
    const char *verb;      // the notification posted; null: none
    QVariantMap userInfo;  // its exact user info
};

} // namespace

TEST_F(HostSession, EachMessageTypeAnswersAndPostsAsItsRowSays)
{
    const auto port = startHost();
    const QList<DispatchRow> rows{
        {R"({"type":"request_connection"})", R"({"type":"connection_response","connected":false})", nullptr, {}},
        {R"({"type":"request_screenshot"})", R"({"type":"screenshot_response","error":"not_connected"})", nullptr, {}},
        {R"({"type":"odoo_api_request","requestId":"r1","endpoint":"/api/v1/orvelo_capture/config"})",
         R"({"type":"odoo_api_response","requestId":"r1","ok":false,"status":0,"error":"not_connected"})", nullptr, {}},
        {R"({"type":"tracking_state","running":true})", R"({"type":"tracking_state_ack"})", "timerChangedByExtension", {}},
        {R"({"type":"browser_context","url":"https://erp.example.com/odoo"})", nullptr, "tourBrowserContext",
         {{s("url"), s("https://erp.example.com/odoo")}}},
        {R"({"type":"browser_context","url":5})", nullptr, "tourBrowserContext", {}},
        {R"({"type":"start_tour_recording","session_id":"s-1","odoo_tab_url":"https://t.example"})",
         R"({"type":"tour_recording_started","session_id":"s-1"})", "tourRecordingStarted",
         {{s("session_id"), s("s-1")}, {s("odoo_tab_url"), s("https://t.example")}}},
        {R"({"type":"stop_tour_recording"})", R"({"type":"tour_recording_stopped","session_id":""})",
         "tourRecordingStopped", {{s("session_id"), s("")}}},
        {R"({"type":"cancel_tour_recording","session_id":"a/b"})", R"({"type":"tour_recording_cancelled","session_id":""})",
         "tourRecordingCancelled", {{s("session_id"), s("")}}},
        {R"({"type":"stop_tour_recording","session_id":"../x"})", R"({"type":"tour_recording_stopped","session_id":""})",
         "tourRecordingStopped", {{s("session_id"), s("")}}},
        {R"({"type":"tour_pause_state","paused":true})", nullptr, "tourPauseState", {{s("paused"), true}}},
        {R"({"type":"tour_pause_state","paused":"true"})", nullptr, "tourPauseState", {{s("paused"), false}}},
        {R"({"type":"odoo_tour_recording_started","session_id":"s-1"})", nullptr, nullptr, {}},
        {R"({"type":"odoo_tour_recording_saved","tour_id":12})", nullptr, nullptr, {}},
        {R"({"type":"tour_export_ready"})", nullptr, nullptr, {}},
        {R"({"type":"tour_record_step_remove","pushId":"p"})", nullptr, nullptr, {}},
        {R"({"type":"focus_tour_composer","tour_id":7})", nullptr, "focusComposer", {{s("tour_id"), qlonglong(7)}}},
        {R"({"type":"focus_tour_composer","tour_id":"7"})", nullptr, "focusComposer", {}},
        {R"({"type":"focus_tour_composer","tour_id":7.5})", nullptr, "focusComposer", {}},
        {R"({"type":"query_composer_state"})", nullptr, "queryComposerState", {}},
        {R"({"type":"stop_dictation"})", nullptr, "stopDictation", {}},
        {R"({"type":"open_dictation_settings"})", nullptr, "openDictationSettings", {}},
        {R"({"type":"open_app_settings"})", nullptr, nullptr, {}},
        {R"({"type":"connect_server","server_url":""})",
         R"({"type":"connect_server_ack","ok":false,"error":"missing_server_url"})", nullptr, {}},
        {R"({"type":"connect_server"})", R"({"type":"connect_server_ack","ok":false,"error":"missing_server_url"})",
         nullptr, {}},
        {R"({"type":"tour_record_finalize","pushId":"never-begun"})",
         R"({"type":"tour_record_ack","ok":false,"error":"unknown_push_id"})", nullptr, {}},
        {R"({"type":"tour_record_begin","pushId":"a.b"})",
         R"({"type":"tour_record_begin_ack","ok":false,"error":"missing_push_id"})", nullptr, {}},
    };
    for (const DispatchRow &row : rows) {
        SCOPED_TRACE(row.message);
        inbox.received.clear();
        port->send(json(row.message));
        const QList<QJsonObject> frames = framesBeforeMarker(*port);
        if (row.answer) {
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(frames.first(), json(row.answer)) << QJsonDocument(frames.first()).toJson().constData();
        } else {
            EXPECT_TRUE(frames.isEmpty());
        }
        if (row.verb) {
            const std::optional<QVariantMap> posted = inbox.waitFor(s(row.verb));
            ASSERT_TRUE(posted);
            EXPECT_EQ(*posted, row.userInfo);
        }
    }
    // Whatever a row left unposted would have arrived by now, behind the later rows.
    EXPECT_FALSE(inbox.find(s("tourExportReady")));

    // A start without a usable session id gets a fresh upper-case UUID, the same in
    // the answer and in the notification.
    inbox.received.clear();
    port->send(json(R"({"type":"start_tour_recording","session_id":7,"odoo_tab_url":5})"));
    const std::optional<QJsonObject> started = port->nextOfType(s("tour_recording_started"));
    ASSERT_TRUE(started);
    const QString id = started->value(s("session_id")).toString();
    EXPECT_TRUE(QRegularExpression(s("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(id).hasMatch())
        << id.toStdString();
    const std::optional<QVariantMap> posted = inbox.waitFor(s("tourRecordingStarted"));
    ASSERT_TRUE(posted);
    EXPECT_EQ(*posted, (QVariantMap{{s("session_id"), id}}));

    // The export payload reaches the GUI as text that decodes to the same object.
    const QJsonObject payload = json(R"({"name":"Ünïcode \"tour\"","steps":[{"a":1.5,"b":[true,null]}],"n":-3})");
    port->send(QJsonObject{{s("type"), s("tour_export_ready")}, {s("payload"), payload}});
    const std::optional<QVariantMap> exported = inbox.waitFor(s("tourExportReady"));
    ASSERT_TRUE(exported);
    const ToolRun same = runTool(s("python3"), {s("-c"), s("import json,sys; a=json.loads(sys.argv[1]); "
                                                                 "b=json.loads(sys.argv[2]); sys.exit(0 if a==b else 1)"),
                                                 exported->value(s("payload_json")).toString(),
                                                 QString::fromUtf8(QJsonDocument(payload).toJson())});
    EXPECT_EQ(same.exitCode, 0) << same.output.constData();

    // No GUI answers a dictation start: one error after 0.6 seconds, not before.
    inbox.received.clear();
    port->send(json(R"({"type":"start_dictation"})"));
    const std::optional<QVariantMap> start = inbox.waitFor(s("startDictation"));
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, (QVariantMap{{s("lang"), s("en-US")}}));
    EXPECT_EQ(port->next(1500), json(R"({"type":"dictation_error","error":"gui_not_running"})"));
    EXPECT_TRUE(port->drain(900).isEmpty());
}

TEST_F(HostSession, MalformedFramesGetNoAnswerAndTheLoopGoesOn)
{
    const auto port = startHost();
    for (const char *body : {"[1,2]", "\"request_connection\"", "{}", R"({"type":5})", "not json",
                             R"({"type":"Request_Connection"})", R"({"type":"chat_join"})",
                             R"({"type":"chat_subscribe"})"})
        port->sendRaw(NativeMessagingPort::frame(body));
    EXPECT_TRUE(framesBeforeMarker(*port).isEmpty());
    port->closeInput();
    ASSERT_TRUE(port->waitForExit());
    const QByteArray log = port->standardError();
    EXPECT_EQ(log.count("Invalid native message received"), 5) << log.constData();
    EXPECT_TRUE(log.contains("Unknown message type: Request_Connection"));
    EXPECT_TRUE(log.contains("Unknown message type: chat_join"));
    // Known, but without a channel: nothing to answer.
    EXPECT_FALSE(log.contains("Unknown message type: chat_subscribe"));
}

TEST_F(HostSession, SignedInTheExtensionLearnsTheServerAndGetsAHalfSizeDesktopJpegButNeverTheKey)
{
    signIn();
    const auto port = startHost();
    port->send(json(R"({"type":"request_connection"})"));
    EXPECT_EQ(port->next(), json(R"({"type":"connection_response","connected":true,"server_url":"https://erp.example.com",
                                     "db":"prod","user_name":"Dana Reyes"})"));

    port->send(json(R"({"type":"request_screenshot"})"));
    const std::optional<QJsonObject> shot = port->next(15000);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->value(s("source")).toString(), s("desktop_capture"));
    EXPECT_TRUE(QRegularExpression(s("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(shot->value(s("timestamp")).toString())
                    .hasMatch());
    const QByteArray jpeg = QByteArray::fromBase64(shot->value(s("image")).toString().toLatin1());
    ASSERT_TRUE(jpeg.startsWith("\xff\xd8"));
    const QImage image = QImage::fromData(jpeg, "JPEG");
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_EQ(image.size(), QSize(screen.width() / 2, screen.height() / 2));
}

TEST_F(HostSession, OnlyThePairedExtensionLearnsTheConnectionOrReachesTheServer)
{
    signIn();
    const QString other = s("abcdefghijklmnopabcdefghijklmnop");
    struct Row
    {
        QStringList arguments;
        QString overrideId;
        bool paired;
    };
    const QList<Row> rows{
        {{builtInOrigin()}, {}, true},
        {{s("chrome-extension://") + other + s("/")}, {}, false},
        {{s("chrome-extension://") + other + s("/")}, s("  ") + other + s("\t"), true},
        {{s("chrome-extension://")}, {}, false},
        {{s("moz-extension://") + ExtensionIdentity::builtInId + s("/")}, {}, false},
        {{s("--parent-window=42")}, {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString() + " override '" + row.overrideId.toStdString() + "'");
        defaults.set(SettingsKeys::chromeExtensionId, row.overrideId);
        const auto port = startHost(row.arguments);
        port->send(json(R"({"type":"request_connection"})"));
        port->send(json(R"({"type":"odoo_api_request","requestId":"q","endpoint":"/api/v1/orvelo_capture/x/y"})"));
        const std::optional<QJsonObject> connection = port->next();
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->value(s("connected")).toBool(), row.paired);
        if (!row.paired) {
            EXPECT_EQ(port->next(), json(R"({"type":"odoo_api_response","requestId":"q","ok":false,"status":0,
                                             "error":"not_paired"})"));
            // Everything else is left unserved: no answer, nothing posted, no file.
            inbox.received.clear();
            for (const char *message :
                 {R"({"type":"request_screenshot"})", R"({"type":"start_tour_recording","session_id":"s"})",
                  R"({"type":"tour_record_begin","pushId":"p1"})", R"({"type":"start_dictation"})"})
                port->send(json(message));
            port->send(json(R"({"type":"request_connection"})"));
            EXPECT_EQ(port->next(), json(R"({"type":"connection_response","connected":false})"));
            EXPECT_TRUE(port->drain(800).isEmpty());
            for (const auto &[verb, info] : inbox.received)
                EXPECT_EQ(verb, s("extensionActivity"));
            EXPECT_FALSE(QFileInfo::exists(home.dataHome() + s("/OrveloCapture/tours/incoming/p1")));
        }
    }
}

TEST_F(HostSession, ASignInOrSignOutInTheGuiAppliesToTheNextRequest)
{
    const auto port = startHost();
    port->send(json(R"({"type":"request_connection"})"));
    EXPECT_EQ(port->next()->value(s("connected")), false);
    signIn();
    port->send(json(R"({"type":"request_connection"})"));
    EXPECT_EQ(port->next()->value(s("connected")), true);
    // Signed in without a known user name counts as not connected.
    defaults.set(SettingsKeys::connectedUserName, s(""));
    port->send(json(R"({"type":"request_connection"})"));
    EXPECT_EQ(port->next()->value(s("connected")), false);
}

TEST_F(HostSession, TheGuisNotificationsReachTheExtensionWithTypedValues)
{
    const auto port = startHost();
    struct Row
    {
        const char *verb;
        QVariantMap userInfo;
        const char *message; // null: nothing reaches the extension
    };
    const QList<Row> rows{
        {"timerChangedByApp", {}, R"({"type":"timer_changed"})"},
        {"tourStart", {}, R"({"type":"request_odoo_tour_start"})"},
        {"tourStop", {}, R"({"type":"request_odoo_tour_stop"})"},
        {"tourTogglePause", {}, R"({"type":"request_odoo_tour_toggle_pause"})"},
        {"tourCancel", {}, R"({"type":"request_odoo_tour_cancel"})"},
        {"composerStateResponse", {{s("is_open"), true}}, R"({"type":"composer_state","is_open":true})"},
        {"composerStateResponse", {{s("is_open"), s("true")}}, R"({"type":"composer_state","is_open":false})"},
        {"tourSaved", {{s("tour_id"), qlonglong(7)}, {s("tour_name"), s("Löhne")}},
         R"({"type":"tour_saved_to_odoo","tour_id":7,"tour_name":"Löhne"})"},
        {"tourSaved", {{s("tour_id"), s("7")}}, R"({"type":"tour_saved_to_odoo","tour_id":0,"tour_name":""})"},
        {"dictationResult", {{s("text"), s("hello")}, {s("is_final"), true}},
         R"({"type":"dictation_result","text":"hello","is_final":true})"},
        {"dictationResult", {{s("text"), s("hel")}}, R"({"type":"dictation_result","text":"hel","is_final":false})"},
        {"dictationResult", {{s("text"), 5}}, nullptr},
        {"dictationError", {}, R"({"type":"dictation_error","error":"unknown"})"},
        {"dictationError", {{s("error"), s("no_permission")}}, R"({"type":"dictation_error","error":"no_permission"})"},
        {"dictationLevel", {{s("level"), 0.25}}, R"({"type":"dictation_level","level":0.25})"},
        {"dictationLevel", {{s("level"), s("0.25")}}, R"({"type":"dictation_level","level":0})"},
        {"dictationLevel", {}, R"({"type":"dictation_level","level":0})"},
        {"dictationStarted", {}, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.verb);
        gui.post(DistributedNotificationCenter::namePrefix + s(row.verb), row.userInfo);
        const QList<QJsonObject> frames = framesBeforeBusMarker(*port);
        if (row.message) {
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(frames.first(), json(row.message)) << QJsonDocument(frames.first()).toJson().constData();
        } else {
            EXPECT_TRUE(frames.isEmpty());
        }
    }
}

TEST_F(HostSession, OnlyTheSessionsOwnSpoolFilesAreForwardedAndDeleted)
{
    const auto port = startHost();
    const QString spool = home.dataHome() + s("/OrveloCapture/outgoing-steps");
    const QString elsewhere = home.path() + s("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(spool) && QDir().mkpath(elsewhere));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(elsewhere + s("/S1-3.json"), R"({"seq":3})");
    ASSERT_TRUE(QFile::link(elsewhere + s("/S1-3.json"), spool + s("/S1-4.json")));
    write(spool + s("/S1-1.json"), R"({"seq":1,"title":"Klick"})");
    write(spool + s("/S1-2.json"), R"([1,2])");
    write(spool + s("/S2-5.json"), R"({"seq":5})");
    write(spool + s("/S1-6.json"), "{\"pad\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}");
    struct Row
    {
        QString session;
        QString path;
        bool forwarded;
    };
    const QList<Row> rows{
        {s("S1"), spool + s("/S1-2.json"), false},          // not an object
        {s("S1"), elsewhere + s("/S1-3.json"), false},      // outside the spool
        {s("S1"), spool + s("/S1-4.json"), false},          // a link
        {s("S1"), spool + s("/S2-5.json"), false},          // another session's
        {s("S1"), spool + s("/../outgoing-steps/S1-1.json"), true},
        {s("S1"), spool + s("/S1-6.json"), false},          // above the frame limit
        {s("../S1"), spool + s("/S1-1.json"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const bool existed = QFileInfo::exists(row.path);
        gui.post(DistributedNotificationCenter::namePrefix + s("tourStepCaptured"),
                 {{s("session_id"), row.session}, {s("path"), row.path}});
        const QList<QJsonObject> frames = framesBeforeBusMarker(*port);
        if (row.forwarded) {
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(frames.first(), json(R"({"type":"tour_step_captured","session_id":"S1",
                                               "step":{"seq":1,"title":"Klick"}})"));
            EXPECT_FALSE(QFileInfo::exists(row.path));
        } else {
            EXPECT_TRUE(frames.isEmpty());
            EXPECT_EQ(QFileInfo::exists(row.path), existed);
        }
    }
    EXPECT_TRUE(QFileInfo::exists(elsewhere + s("/S1-3.json")));
}

TEST_F(HostSession, SigningOutInTheGuiEndsTheHostWithOneInactive)
{
    const auto port = startHost();
    gui.post(DistributedNotificationCenter::namePrefix + s("loggedOut"));
    ASSERT_TRUE(port->waitForExit());
    EXPECT_EQ(port->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(port->exitCode(), 0);
    QTest::qWait(200);
    EXPECT_EQ(inactiveCount(), 1);
}

TEST_F(HostSession, AKeyTheServerBouncesToItsSignInPageIsAnsweredOnceAndTheGuiIsTold)
{
    FakeServer server;
    server.on("GET", s("/api/v1/orvelo_capture/config"),
              FakeServer::Response::redirect(server.url().toString() + s("/web/login?redirect=%2Fapi")));
    server.on("GET", s("/web/login"), FakeServer::Response{200, "<html>Sign in</html>", "text/html", {}});
    signIn(server.url().toString());
    const auto port = startHost();
    port->send(json(R"({"type":"odoo_api_request","requestId":"b","endpoint":"/api/v1/orvelo_capture/config"})"));
    EXPECT_EQ(port->next(), json(R"({"type":"odoo_api_response","requestId":"b","ok":false,"status":401,
                                     "error":"Your Orvelo session has expired. Please log in again."})"));
    ASSERT_TRUE(inbox.waitFor(s("proxyAuthRejected")));
    QTest::qWait(300);
    EXPECT_EQ(inbox.count(s("proxyAuthRejected")), 1);
}
