#include "RunningAppFixture.h"
#include "api/NetworkMonitor.h"
#include "drawings/MarkupOutbox.h"
#include "drawings/MarkupOutboxHub.h"
#include "drawings/SQLiteMarkupOutboxStore.h"
#include "drawings/viewer/SheetViewerWindows.h"
#include "support/ScriptedMarkupTransport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Markups drawn offline in an earlier run leave when the application starts and when
// the network comes back, with no sheet window open, over the server's real answers: a
// 503 with a JSON error body first, then the results of the push.
namespace {

constexpr qint64 sheetId = 4;
const QString markupsPath = QStringLiteral("/api/v1/doc_control/sheet/4/markups");

// Every op of a push confirmed, as the server words it.
QByteArray confirmed(const QByteArray &pushBody)
{
    QJsonArray results;
    const QJsonArray ops = QJsonDocument::fromJson(pushBody).object().value(u"ops").toArray();
    for (const QJsonValue &op : ops) {
        const QString uuid = op.toObject().value(u"uuid").toString();
        QJsonObject markup = op.toObject().value(u"object").toObject();
        markup.insert(u"write_version", 1);
        results.append(QJsonObject{{QStringLiteral("uuid"), uuid},
                                   {QStringLiteral("status"), QStringLiteral("ok")},
                                   {QStringLiteral("write_version"), 1},
                                   {QStringLiteral("markup"), markup}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson();
}

class DrawingsOutboxLaunchTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        signIn();
        // What the earlier run left: two markups queued on the server's store.
        const std::shared_ptr<SQLiteMarkupOutboxStore> store =
            SQLiteMarkupOutboxStore::forConnectedServer(defaults);
        MarkupOutbox earlier(store, std::make_shared<ScriptedMarkupTransport>(),
                             MarkupOutbox::clientIdentifier, store->deviceId(), clock);
        earlier.record(
            sheetId, {EditorMarkupOp::create(QStringLiteral("a"),
                                             {{QStringLiteral("id"), QStringLiteral("a")},
                                              {QStringLiteral("type"), QStringLiteral("rect")}}),
                      EditorMarkupOp::create(QStringLiteral("b"),
                                             {{QStringLiteral("id"), QStringLiteral("b")},
                                              {QStringLiteral("type"), QStringLiteral("cloud")}})});

        server.on("POST", markupsPath, [this](const FakeServer::Request &request) {
            ++pushes;
            if (!serverBack)
                return FakeServer::Response::json(R"({"message": "Down for maintenance"})", 503);
            return FakeServer::Response::json(confirmed(request.body));
        });
        server.on("GET", markupsPath, FakeServer::Response::json(R"({"markups": [], "total": 0,
            "server_time": "2026-12-19 10:00:00"})"));
    }

    QList<MarkupOp> queued() const { return delegate->markupOutboxes()->current()->ops(); }

    int pushes = 0;
    bool serverBack = false;
};

TEST_F(DrawingsOutboxLaunchTest, QueuedMarkupsLeaveAtLaunchAndWhenTheNetworkReturns)
{
    launch();
    ASSERT_TRUE(QTest::qWaitFor([this] { return pushes == 1; }, 10000))
        << "nothing was pushed at launch";
    ASSERT_TRUE(QTest::qWaitFor([this] {
        const QList<MarkupOp> ops = queued();
        return ops.size() == 2 && ops.first().lastError == QStringLiteral("Down for maintenance");
    }));
    EXPECT_TRUE(delegate->sheetWindows()->keys().isEmpty());

    // The server is back and the network reports itself again once the back-off is over.
    serverBack = true;
    clock.advance(std::chrono::seconds(10));
    Q_EMIT delegate->networkMonitor()->isConnectedChanged(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return queued().isEmpty(); }, 10000))
        << pushes << " pushes";
    EXPECT_EQ(pushes, 2);
    for (const FakeServer::Request &request : server.requests()) {
        if (request.path == markupsPath) {
            EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer running-app-key"));
        }
    }
    EXPECT_TRUE(delegate->sheetWindows()->keys().isEmpty());
}

// Someone who never opened a sheet gets no markup queue made at launch.
TEST_F(RunningAppFixture, ALaunchWithoutAQueueMakesNone)
{
    signIn();
    // The first pass runs on the launch's first turn, which launch() has let run.
    launch();
    const QString folder = home.path();
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("markups.sqlite")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    EXPECT_TRUE(found.isEmpty()) << found.join(u' ').toStdString();
}

} // namespace
