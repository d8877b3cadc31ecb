#include "drawings/DrawingsServerFolder.h"
#include "drawings/MarkupHttpTransport.h"
#include "drawings/MarkupOutboxHub.h"
#include "drawings/SQLiteMarkupOutboxStore.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/ChildProcess.h"
#include "support/FakeDrawingsServer.h"
#include "support/FakeSecretStore.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTest>

namespace {

JsonValue createBody(const QString &uuid)
{
    return JsonObject{
        {s("ops"), JsonArray{JsonObject{{s("op"), s("create")},
                                        {s("object"), JsonObject{{s("id"), uuid},
                                                                 {s("type"), s("text")}}}}}},
        {s("client_id"), s("orvelo-capture-macos")},
        {s("device_id"), s("device-2")}};
}

} // namespace

// Pushes one create to the server at args[0] with the key args[1]; says when it is about
// to send and what came back.
ORVELO_TEST_CHILD(pushOneMarkup)
{
    const QString address = args.value(0);
    const QString key = args.value(1);
    QNetworkAccessManager network;
    MarkupHttpTransport transport([address] { return address; }, [key] { return key; },
                                  [] { return QString(); }, &network);
    reportToParent("state", s("pushing"));
    const MarkupHttpResult result = awaitTask(transport.push(4, createBody(args.value(2))), 30000);
    reportToParent("status", QString::number(result.status));
    return 0;
}

TEST(InterruptedPush, AChildKilledWhileItsAnswerIsStalledLeavesTheMarkupOnce)
{
    FakeDrawingsServer server;
    server.setApiKey(s("child-key"));
    const std::shared_ptr<FakeServer::Latch> latch = server.stallPushes();
    const QStringList args{server.url().toString(), s("child-key"), s("k-1")};

    {
        ControlledChild child(s("pushOneMarkup"), args);
        ASSERT_TRUE(child.waitForLine(s("state=")));
        // The server has done the write and holds its answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch->waiting() == 1; }, 10000))
            << child.errors().toStdString();
        EXPECT_TRUE(server.markup(4, s("k-1")));
        child.kill9();
        EXPECT_FALSE(child.isRunning());
        EXPECT_EQ(child.waitForExit(), -1);
        EXPECT_FALSE(child.waitForLine(s("status="), 100));
    }

    // A new process sends the same create again once the server answers at once.
    server.stopStalling();
    ControlledChild again(s("pushOneMarkup"), args);
    EXPECT_EQ(again.waitForLine(s("status=")), s("status=200")) << again.errors().toStdString();
    EXPECT_EQ(again.waitForExit(), 0);
    EXPECT_EQ(server.createCount(s("k-1")), 1);
    EXPECT_EQ(server.markups(4).size(), 1);
    EXPECT_EQ(server.protocolErrors(), QStringList());
}

namespace {

constexpr qint64 killedSheet = 4;
constexpr int killedEdits = 600; // more than one batch: the second is never sent

QString killedUuid(int index)
{
    return s("kill-%1").arg(index);
}

} // namespace

// The application's path from an edit to the server, in its own process: signs in to
// the server at args[1] with the key args[2] (settings in the file args[0]), records
// args[3] new markups through the hub's outbox and syncs. The markup database lies
// under the XDG_DATA_HOME the parent gives it.
ORVELO_TEST_CHILD(recordAndSyncThroughHub)
{
    UserDefaults defaults(args.value(0));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    NotificationCenter center;
    SettingsStore settings(defaults, keychain, center);
    defaults.set(SettingsKeys::odooUrl, args.value(1));
    defaults.set(SettingsKeys::odooDb, s("main"));
    settings.setApiKey(args.value(2));

    SystemClock clock;
    QNetworkAccessManager network;
    const std::unique_ptr<MarkupOutboxHub> hub =
        MarkupOutboxHub::overHttp(settings, clock, network);
    const std::shared_ptr<MarkupOutbox> outbox = hub->current();
    const int count = args.value(3).toInt();
    for (int i = 0; i < count; ++i) {
        const QString uuid = killedUuid(i);
        outbox->record(killedSheet, {EditorMarkupOp::create(uuid, JsonObject{{s("id"), uuid},
                                                                             {s("type"), s("text")},
                                                                             {s("x"), i}})});
    }
    reportToParent("state", s("syncing"));
    const QList<qint64> sheets{killedSheet};
    const MarkupPushReport report = awaitTask(outbox->sync(sheets), 30000);
    reportToParent("applied", QString::number(report.applied));
    reportToParent("queued", QString::number(outbox->ops().size()));
    return 0;
}

TEST(InterruptedPush, AHubKilledMidPushDeliversEveryMarkupOnceAfterTheNextStart)
{
    TempHome home; // the children's data folder, inherited through the environment
    FakeDrawingsServer server;
    server.setApiKey(s("child-key"));
    const std::shared_ptr<FakeServer::Latch> latch = server.stallPushes();
    const QString address = server.url().toString();
    const QStringList args{home.configHome() + s("/defaults.plist"), address, s("child-key")};

    {
        ControlledChild child(s("recordAndSyncThroughHub"),
                              args + QStringList{QString::number(killedEdits)});
        ASSERT_TRUE(child.waitForLine(s("state=syncing"))) << child.errors().toStdString();
        // The server has written the first batch and holds its answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch->waiting() == 1; }, 10000))
            << child.errors().toStdString();
        EXPECT_EQ(server.markups(killedSheet).size(), MarkupOutbox::batchLimit);
        child.kill9();
        EXPECT_FALSE(child.isRunning());
    }
    server.stopStalling();

    // What the killed process left: the batch on the way inflight, the rest pending.
    const QString database = DrawingsServerFolder::path(address, s("main")) + s("/markups.sqlite");
    {
        SQLiteMarkupOutboxStore store(database);
        int inflight = 0;
        int pending = 0;
        for (const MarkupOp &op : store.allOps()) {
            inflight += op.state == MarkupOpState::Inflight;
            pending += op.state == MarkupOpState::Pending;
        }
        EXPECT_EQ(inflight, MarkupOutbox::batchLimit);
        EXPECT_EQ(pending, killedEdits - MarkupOutbox::batchLimit);
        EXPECT_EQ(store.markups(killedSheet).size(), killedEdits);
    }

    // The next start records nothing new: its hub puts the interrupted batch back, and
    // the sync sends the repeated creates with the rest.
    ControlledChild next(s("recordAndSyncThroughHub"), args + QStringList{s("0")});
    EXPECT_EQ(next.waitForLine(s("applied=")), s("applied=%1").arg(killedEdits))
        << next.errors().toStdString();
    EXPECT_EQ(next.waitForLine(s("queued=")), s("queued=0"));
    EXPECT_EQ(next.waitForExit(), 0);

    const QList<JsonObject> held = server.markups(killedSheet);
    ASSERT_EQ(held.size(), killedEdits);
    for (int i = 0; i < killedEdits; ++i) {
        EXPECT_EQ(server.createCount(killedUuid(i)), 1) << killedUuid(i).toStdString();
        EXPECT_EQ(held[i].value(s("id")), JsonValue(killedUuid(i)));
        EXPECT_EQ(held[i].value(s("x")), JsonValue(i));
    }
    EXPECT_EQ(server.protocolErrors(), QStringList());

    // And this computer's copy knows the server's version of each.
    SQLiteMarkupOutboxStore store(database);
    EXPECT_TRUE(store.allOps().isEmpty());
    for (const LocalMarkup &row : store.markups(killedSheet))
        EXPECT_TRUE(row.serverVersion) << row.uuid.toStdString();
}

// Records args[3] new markups through the hub's outbox of the server args[1] (settings in
// the file args[0], key args[2]), one edit at a time as a user's saves come, and tells
// the parent after each that it is recorded. It sends nothing.
ORVELO_TEST_CHILD(recordEditsOneByOne)
{
    UserDefaults defaults(args.value(0));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    NotificationCenter center;
    SettingsStore settings(defaults, keychain, center);
    defaults.set(SettingsKeys::odooUrl, args.value(1));
    defaults.set(SettingsKeys::odooDb, s("main"));
    settings.setApiKey(args.value(2));

    SystemClock clock;
    QNetworkAccessManager network;
    const std::unique_ptr<MarkupOutboxHub> hub =
        MarkupOutboxHub::overHttp(settings, clock, network);
    const std::shared_ptr<MarkupOutbox> outbox = hub->current();
    const int count = args.value(3).toInt();
    for (int i = 0; i < count; ++i) {
        const QString uuid = killedUuid(i);
        outbox->record(killedSheet, {EditorMarkupOp::create(uuid, JsonObject{{s("id"), uuid},
                                                                             {s("type"), s("text")},
                                                                             {s("x"), i}})});
        reportToParent("recorded", QString::number(i));
    }
    return 0;
}

// A kill -9 in the middle of a run of saves: the database is sound and holds every
// edit the child had recorded, each with both its op and its local row, in order and
// without a gap.
TEST(InterruptedPush, AKillDuringRecordingKeepsEveryCommittedEdit)
{
    TempHome home;
    const QString address = s("https://drawings.example.com");
    const QStringList args{home.configHome() + s("/defaults.plist"), address, s("child-key"),
                           QString::number(killedEdits)};
    int reported = -1;
    {
        ControlledChild child(s("recordEditsOneByOne"), args);
        ASSERT_TRUE(child.waitForLine(s("recorded=20"))) << child.errors().toStdString();
        child.kill9();
        reported = reportedFields(child.output()).value(s("recorded")).toInt();
    }
    ASSERT_GE(reported, 20);
    EXPECT_LT(reported, killedEdits - 1) << "the child ended its loop before the kill";

    const QString database = DrawingsServerFolder::path(address, s("main")) + s("/markups.sqlite");
    const ToolRun check = runTool(s("sqlite3"), {database, s("PRAGMA integrity_check")});
    EXPECT_EQ(check.exitCode, 0) << check.errors.toStdString();
    EXPECT_EQ(check.output.trimmed(), QByteArray("ok"));

    SQLiteMarkupOutboxStore store(database);
    const QList<MarkupOp> ops = store.allOps();
    const QList<LocalMarkup> rows = store.markups(killedSheet);
    ASSERT_GE(ops.size(), reported + 1);
    ASSERT_EQ(rows.size(), ops.size()) << "an edit was kept half";
    for (qsizetype i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].uuid, killedUuid(int(i)));
        EXPECT_EQ(rows[i].uuid, killedUuid(int(i)));
        EXPECT_EQ(ops[i].object, rows[i].object);
    }
}
