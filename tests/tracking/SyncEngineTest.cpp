#include "api/OdooAPIClient.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RecordCodec.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "tracking/PendingDataStore.h"
#include "tracking/SyncEngine.h"

#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString activityPath = QStringLiteral("/api/v1/orvelo_capture/activity/bulk");
const QString screenshotPath = QStringLiteral("/api/v1/orvelo_capture/screenshot");
const QString apiKey = QStringLiteral("k3y-5ecr3t-0dd");

ActivityEntry activity(int n)
{
    return {7,
            QStringLiteral("2026-03-01T09:00:00Z"),
            QStringLiteral("2026-03-01T09:01:00Z"),
            QStringLiteral("app"),
            QString(),
            QStringLiteral("entry %1").arg(n),
            QStringLiteral("Editor")};
}

ScreenshotUploadRequest shot(const QString &name)
{
    return {7,
            QStringLiteral("/9j/4AAQSkZJRg=="),
            QStringLiteral("desktop_capture"),
            QString(),
            name,
            40,
            QStringLiteral("2026-03-01T09:15:00Z")};
}

QStringList titles(const QList<ActivityEntry> &entries)
{
    QStringList out;
    for (const ActivityEntry &e : entries)
        out.append(e.title);
    return out;
}

QStringList names(const QList<ScreenshotUploadRequest> &entries)
{
    QStringList out;
    for (const ScreenshotUploadRequest &e : entries)
        out.append(e.appName);
    return out;
}

QStringList entryTitles(int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out.append(QStringLiteral("entry %1").arg(i));
    return out;
}

QJsonObject bodyOf(const FakeServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QList<FakeServer::Request> requestsTo(const FakeServer &server, const QString &path)
{
    QList<FakeServer::Request> out;
    for (const FakeServer::Request &r : server.requests()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

// The app names of the screenshots a server received, in order.
QStringList uploaded(const FakeServer &server)
{
    QStringList out;
    for (const FakeServer::Request &r : requestsTo(server, screenshotPath))
        out.append(bodyOf(r).value(u"app_name").toString());
    return out;
}

const FakeServer::Response accepted = FakeServer::Response::json(R"({"screenshot_id": 11})");
const FakeServer::Response refused = FakeServer::Response::json(R"({"error": "Session closed"})", 500);

// What Python's json module reads from a queue file: one line per entry, `key` of each.
QString pythonField(const QString &file, const QString &key)
{
    const ToolRun run = runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, sys\n"
                        "for e in json.load(open(sys.argv[1])): print(e[sys.argv[2]])\n"),
         file, key});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QString::fromUtf8(run.output);
}

class SyncEngineTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override { signIn(server, QStringLiteral("Ada")); }

    void signIn(const FakeServer &to, const QString &user)
    {
        defaults.set(SettingsKeys::odooUrl, to.url().toString());
        defaults.set(SettingsKeys::odooDb, QStringLiteral("prod"));
        defaults.set(SettingsKeys::connectedUserName, user);
        settings.setApiKey(apiKey);
    }

    QueueOwner ownerOn(const FakeServer &on, const QString &user) const
    {
        return {OdooAPIClient::normalizeServerURL(on.url().toString()), QStringLiteral("prod"), user};
    }

    PendingDataStore &store() { return engine.store(); }

    FakeServer server;
    FakeClock clock;
    SyncEngine engine{settings, center, nullptr, clock};
};

TEST_F(SyncEngineTest, QueueLivesInTheDataFolderAsCompactJsonArrays)
{
    EXPECT_EQ(store().folder(), home.dataHome() + QStringLiteral("/com.orvelo.capture/pending"));
    engine.queueScreenshot(shot(QStringLiteral("first")));
    engine.queueActivity(activity(0));

    QFile file(store().screenshotsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("[{")) << bytes.constData();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(pythonField(store().screenshotsFile(), QStringLiteral("app_name")), u"first\n"_s);
    EXPECT_EQ(pythonField(store().activitiesFile(), QStringLiteral("title")), u"entry 0\n"_s);
    EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST_F(SyncEngineTest, ActivitiesGoInBatchesOfFiftyAndAFailedBatchKeepsItselfAndAllAfterIt)
{
    struct Case
    {
        const char *name;
        int failingBatch; // -1: none
        QList<int> sentSizes;
        int keptFrom;
    };
    const Case cases[] = {
        {"every batch accepted", -1, {50, 50, 20}, 120},
        {"second batch refused", 1, {50, 50}, 50},
        {"first batch refused", 0, {50}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        ASSERT_TRUE(store().saveActivities({}));
        for (int i = 0; i < 120; ++i)
            engine.queueActivity(activity(i));
        int batch = 0;
        server.on("POST", activityPath, [&](const FakeServer::Request &) {
            return batch++ == c.failingBatch ? refused
                                             : FakeServer::Response::json(R"({"created": 50, "ids": [1]})");
        });

        LogCapture log;
        awaitTask(engine.syncActivities());

        const QList<FakeServer::Request> sent = requestsTo(server, activityPath);
        ASSERT_EQ(sent.size(), c.sentSizes.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const QJsonArray entries = bodyOf(sent[i]).value(u"activities").toArray();
            EXPECT_EQ(entries.size(), c.sentSizes[i]);
            EXPECT_EQ(entries.first().toObject().value(u"title").toString(),
                      QStringLiteral("entry %1").arg(i * 50));
        }
        const QStringList kept = entryTitles(c.keptFrom, 120);
        EXPECT_EQ(titles(store().loadActivities()), kept);
        EXPECT_EQ(pythonField(store().activitiesFile(), QStringLiteral("title")),
                  kept.isEmpty() ? QString() : kept.join(u'\n') + u'\n');
        EXPECT_EQ(log.contains(QStringLiteral("Synced 120 activities")), c.failingBatch < 0);
        EXPECT_EQ(log.contains(QStringLiteral("Activity sync failed: ")), c.failingBatch >= 0);
    }
}

TEST_F(SyncEngineTest, ScreenshotsGoOneByOneAndOnlyTheRefusedStay)
{
    struct Case
    {
        const char *name;
        QList<FakeServer::Response> answers;
        QStringList kept;
        const char *syncedLine; // nullptr: none
    };
    const Case cases[] = {
        {"second refused", {accepted, refused, accepted}, {QStringLiteral("s1")}, "Synced 2 screenshots"},
        {"second answered without screenshot_id",
         {accepted, FakeServer::Response::json(R"({"id": 5})"), accepted},
         {QStringLiteral("s1")},
         "Synced 2 screenshots"},
        {"all refused",
         {refused, refused, refused},
         {QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2")},
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        ASSERT_TRUE(store().saveScreenshots({}));
        for (int i = 0; i < 3; ++i)
            engine.queueScreenshot(shot(QStringLiteral("s%1").arg(i)));
        server.on("POST", screenshotPath, [&](const FakeServer::Request &r) {
            return c.answers.at(bodyOf(r).value(u"app_name").toString().mid(1).toInt());
        });

        LogCapture log;
        awaitTask(engine.syncScreenshots());

        EXPECT_EQ(uploaded(server), QStringList({u"s0"_s, u"s1"_s, u"s2"_s}));
        EXPECT_EQ(names(store().loadScreenshots()), c.kept);
        const QStringList synced = log.lines().filter(QStringLiteral("Synced"));
        EXPECT_EQ(synced.size(), c.syncedLine ? 1 : 0) << synced.join(u'\n').toStdString();
        if (c.syncedLine) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.syncedLine)));
        }
        EXPECT_TRUE(log.contains(QStringLiteral("Screenshot sync failed: ")));
    }
}

TEST_F(SyncEngineTest, AnEmptyOrMissingQueueSendsAndLogsNothing)
{
    LogCapture log;
    awaitTask(engine.syncActivities());
    awaitTask(engine.syncScreenshots());
    ASSERT_TRUE(store().saveScreenshots({}));
    awaitTask(engine.stopPeriodicSync());

    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.lines().filter(QStringLiteral("com.orvelo.capture.Sync")).isEmpty())
        << log.lines().join(u'\n').toStdString();
}

TEST_F(SyncEngineTest, EntriesQueuedDuringAPassStayBehindTheRefusedOnes)
{
    server.on("POST", screenshotPath, [](const FakeServer::Request &r) {
        return bodyOf(r).value(u"app_name").toString() == u"s0"_s ? refused : accepted;
    });
    int activityBatches = 0;
    server.on("POST", activityPath, [&](const FakeServer::Request &) {
        return activityBatches++ == 1 ? refused : FakeServer::Response::json(R"({"created": 1, "ids": []})");
    });
    for (int i = 0; i < 3; ++i)
        engine.queueScreenshot(shot(QStringLiteral("s%1").arg(i)));
    for (int i = 0; i < 60; ++i)
        engine.queueActivity(activity(i));

    // While the first call of a pass waits for its answer, one more entry arrives.
    server.hold({}, screenshotPath);
    server.hold({}, activityPath);
    std::function<void()> meanwhile;
    QObject::connect(&server, &FakeServer::requestHeld, &server, [&] {
        if (meanwhile)
            std::exchange(meanwhile, nullptr)();
        QTimer::singleShot(0, &server, [&] { server.releaseOne(); });
    });

    meanwhile = [&] { engine.queueScreenshot(shot(u"late"_s)); };
    awaitTask(engine.syncScreenshots());
    EXPECT_EQ(uploaded(server), QStringList({u"s0"_s, u"s1"_s, u"s2"_s}));
    EXPECT_EQ(names(store().loadScreenshots()), QStringList({u"s0"_s, u"late"_s}));

    meanwhile = [&] { engine.queueActivity(activity(60)); };
    awaitTask(engine.syncActivities());
    EXPECT_EQ(requestsTo(server, activityPath).size(), 2);
    EXPECT_EQ(titles(store().loadActivities()), entryTitles(50, 61));
}

TEST_F(SyncEngineTest, APassCutOffMidwayHasAlreadyRemovedWhatWasAccepted)
{
    // The third screenshot and the second batch of activities get no answer while the
    // pass runs.
    const auto never = std::make_shared<FakeServer::Latch>();
    int screenshotCalls = 0;
    server.on("POST", screenshotPath, [&](const FakeServer::Request &) {
        FakeServer::Response answer = accepted;
        if (++screenshotCalls == 3)
            answer.after = never;
        return answer;
    });
    int activityCalls = 0;
    server.on("POST", activityPath, [&](const FakeServer::Request &) {
        FakeServer::Response answer = FakeServer::Response::json(R"({"created": 50, "ids": [1]})");
        if (++activityCalls == 2)
            answer.after = never;
        return answer;
    });
    for (int i = 0; i < 5; ++i)
        engine.queueScreenshot(shot(QStringLiteral("s%1").arg(i)));
    for (int i = 0; i < 120; ++i)
        engine.queueActivity(activity(i));

    // A second engine over the same files runs the passes and ends midway, as a killed
    // or crashed process would.
    auto cut = std::make_unique<SyncEngine>(settings, center, nullptr, clock, store().folder());
    QCoro::Task<> activities = cut->syncActivities();
    QCoro::Task<> screenshots = cut->syncScreenshots();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenshotCalls == 3 && activityCalls == 2; }, 5000));
    QTest::qWait(100);
    cut.reset();
    EXPECT_EQ(pythonField(store().screenshotsFile(), QStringLiteral("app_name")), u"s2\ns3\ns4\n"_s);
    EXPECT_EQ(pythonField(store().activitiesFile(), QStringLiteral("title")),
              entryTitles(50, 120).join(u'\n') + u'\n');

    never->release();
    server.clearRequests();
    awaitTask(engine.syncActivities());
    awaitTask(engine.syncScreenshots());
    EXPECT_EQ(uploaded(server), QStringList({u"s2"_s, u"s3"_s, u"s4"_s}));
    const QList<FakeServer::Request> batches = requestsTo(server, activityPath);
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(bodyOf(batches[0]).value(u"activities").toArray().first().toObject().value(u"title").toString(),
              u"entry 50"_s);
    EXPECT_TRUE(store().loadScreenshots().isEmpty());
    EXPECT_TRUE(store().loadActivities().isEmpty());
}

TEST_F(SyncEngineTest, TheLoopPassesOneIntervalAfterStartAndAStopFlushesOnce)
{
    server.on("POST", screenshotPath, accepted);
    engine.queueScreenshot(shot(QStringLiteral("s0")));

    engine.startPeriodicSync(60s);
    engine.startPeriodicSync(60s);
    EXPECT_TRUE(engine.isSyncing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 1; }, 1000))
        << "a second start leaves one loop";

    clock.advance(59s);
    QTest::qWait(50);
    EXPECT_TRUE(uploaded(server).isEmpty());
    clock.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploaded(server).size() == 1; }, 5000));

    engine.queueScreenshot(shot(QStringLiteral("s1")));
    awaitTask(engine.stopPeriodicSync());
    EXPECT_EQ(uploaded(server), QStringList({u"s0"_s, u"s1"_s}));
    EXPECT_FALSE(engine.isSyncing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 0; }, 1000));

    // Without a loop a stop still makes one pass of each kind.
    engine.queueScreenshot(shot(QStringLiteral("s2")));
    awaitTask(engine.stopPeriodicSync());
    EXPECT_EQ(uploaded(server), QStringList({u"s0"_s, u"s1"_s, u"s2"_s}));
    EXPECT_TRUE(store().loadScreenshots().isEmpty());
}

TEST_F(SyncEngineTest, ALoopGivenNoIntervalWaitsASecondAndOneGivenTooLongADay)
{
    server.on("POST", screenshotPath, accepted);
    const struct {
        const char *name;
        std::chrono::seconds given;
        std::chrono::seconds waited;
    } cases[] = {
        {"zero", 0s, 1s},
        {"negative", -5s, 1s},
        {"past a day", std::chrono::seconds(9300000000000000LL), 24h},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        engine.queueScreenshot(shot(QStringLiteral("s")));
        engine.startPeriodicSync(c.given);
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 1; }, 1000));
        clock.advance(c.waited - 1ms);
        QTest::qWait(50);
        EXPECT_TRUE(uploaded(server).isEmpty());
        clock.advance(1ms);
        EXPECT_TRUE(QTest::qWaitFor([&] { return uploaded(server).size() == 1; }, 5000));
        awaitTask(engine.stopPeriodicSync());
        EXPECT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 0; }, 1000));
    }
}

TEST_F(SyncEngineTest, AStopDuringALoopPassWaitsForItInsteadOfUploadingAgain)
{
    server.on("POST", screenshotPath, accepted);
    server.on("POST", activityPath, FakeServer::Response::json(R"({"created": 1, "ids": [4]})"));
    engine.queueActivity(activity(0));
    engine.queueScreenshot(shot(QStringLiteral("s0")));
    engine.queueScreenshot(shot(QStringLiteral("s1")));
    server.hold({}, screenshotPath);

    engine.startPeriodicSync(60s);
    clock.advance(60s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, 5000));

    QCoro::Task<> stopping = engine.stopPeriodicSync();
    QTest::qWait(100);
    EXPECT_FALSE(stopping.isReady());
    EXPECT_EQ(uploaded(server), QStringList({u"s0"_s}));

    server.stopHolding();
    server.releaseAll();
    awaitTask(std::move(stopping));

    EXPECT_EQ(uploaded(server), QStringList({u"s0"_s, u"s1"_s}));
    EXPECT_EQ(requestsTo(server, activityPath).size(), 1);
    EXPECT_TRUE(store().loadScreenshots().isEmpty());
    EXPECT_TRUE(store().loadActivities().isEmpty());
}

TEST_F(SyncEngineTest, AnUndecodableQueueFileIsMovedAsideUntouched)
{
    const QByteArray good = encodeJsonRecord(shot(QStringLiteral("kept")));
    struct Case
    {
        const char *name;
        bool screenshots;
        QByteArray bytes;
        QStringList keptBeforeNew;
    };
    const Case cases[] = {
        {"screenshots: not JSON", true, "[{\"session_id\": 7, \"ima", {}},
        {"screenshots: an object", true, R"({"session_id": 7})", {}},
        {"screenshots: one bad entry among good ones", true,
         "[" + good + R"(, {"session_id": "seven"})" + "]", {QStringLiteral("kept")}},
        {"activities: not JSON", false, "\x89PNG\r\n", {}},
    };
    const QRegularExpression asideName(QStringLiteral("^(activities|screenshots)\\.json\\.corrupt-\\d{8}T\\d{6}Z$"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(store().folder()).removeRecursively();
        const QString file = c.screenshots ? store().screenshotsFile() : store().activitiesFile();
        QDir().mkpath(store().folder());
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.bytes);
        }

        LogCapture log;
        QStringList kept;
        if (c.screenshots) {
            engine.queueScreenshot(shot(QStringLiteral("new")));
            kept = names(store().loadScreenshots());
        } else {
            engine.queueActivity(activity(1));
            kept = titles(store().loadActivities());
        }

        const QStringList aside =
            QDir(store().folder()).entryList({QFileInfo(file).fileName() + QStringLiteral(".corrupt-*")});
        ASSERT_EQ(aside.size(), 1) << QDir(store().folder()).entryList().join(u' ').toStdString();
        EXPECT_TRUE(asideName.match(aside.first()).hasMatch()) << aside.first().toStdString();
        QFile moved(store().folder() + u'/' + aside.first());
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), c.bytes);
        EXPECT_EQ(kept, c.keptBeforeNew + QStringList(c.screenshots ? QStringLiteral("new")
                                                                    : QStringLiteral("entry 1")));
        EXPECT_TRUE(log.contains(QStringLiteral("does not decode")));
    }
}

TEST_F(SyncEngineTest, AHeldQueueThatCanNeitherBeReadWholeNorSetAsideStaysWhereItIs)
{
    engine.queueScreenshot(shot(QStringLiteral("x")));
    // Ada's queue held from an earlier switch, with one entry that no longer decodes.
    const QString held = store().heldFolderFor(ownerOn(server, QStringLiteral("Ada")));
    ASSERT_TRUE(QDir().mkpath(held));
    const QByteArray heldBytes =
        "[" + encodeJsonRecord(shot(QStringLiteral("h0"))) + R"(, {"session_id": "seven"})" + "]";
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(held + QStringLiteral("/owner.json"), ownerOn(server, QStringLiteral("Ada")).toJson()));
    ASSERT_TRUE(write(held + QStringLiteral("/screenshots.json"), heldBytes));
    // Stray files in every name it could be set aside under, these seconds.
    QStringList strays;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int second = -1; second <= 3; ++second) {
        const QString base = held + QStringLiteral("/screenshots.json.corrupt-") +
                             now.addSecs(second).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        for (int n = 1; n <= 100; ++n)
            strays.append(n == 1 ? base : base + u'-' + QString::number(n));
    }
    for (const QString &stray : strays)
        ASSERT_TRUE(write(stray, "stray"));

    LogCapture log;
    engine.queueScreenshot(shot(QStringLiteral("y")));
    QFile kept(held + QStringLiteral("/screenshots.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the held queue was removed";
    EXPECT_EQ(kept.readAll(), heldBytes);
    EXPECT_TRUE(log.contains(QStringLiteral("could not be moved aside")));
    EXPECT_EQ(names(store().loadScreenshots()), QStringList({u"x"_s, u"y"_s}));

    // Once it can be set aside, what decodes comes back first and the rest is kept.
    for (const QString &stray : strays)
        QFile::remove(stray);
    engine.queueScreenshot(shot(QStringLiteral("z")));
    EXPECT_EQ(names(store().loadScreenshots()), QStringList({u"h0"_s, u"x"_s, u"y"_s, u"z"_s}));
    const QStringList aside = QDir(held).entryList({QStringLiteral("screenshots.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile asideFile(held + u'/' + aside.first());
    ASSERT_TRUE(asideFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(asideFile.readAll(), heldBytes);
}

TEST_F(SyncEngineTest, AQueueWaitsForItsOwnConnectionAndIsUploadedThereLater)
{
    FakeServer second;
    server.on("POST", screenshotPath, accepted);
    second.on("POST", screenshotPath, accepted);
    engine.queueScreenshot(shot(QStringLiteral("a0")));
    engine.queueScreenshot(shot(QStringLiteral("a1")));

    signIn(second, QStringLiteral("Bob"));
    awaitTask(engine.syncScreenshots());
    EXPECT_TRUE(uploaded(second).isEmpty()) << "a pass sends only the current connection's queue";
    engine.queueScreenshot(shot(QStringLiteral("b0")));
    awaitTask(engine.syncScreenshots());
    EXPECT_EQ(uploaded(second), QStringList({u"b0"_s}));
    EXPECT_TRUE(uploaded(server).isEmpty());

    // The first queue waits in a folder named after its owner file.
    const QStringList heldFolders = QDir(store().folder() + QStringLiteral("/held")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(heldFolders.size(), 1);
    const QString heldFolder = store().folder() + QStringLiteral("/held/") + heldFolders.first();
    EXPECT_EQ(heldFolder, store().heldFolderFor(ownerOn(server, QStringLiteral("Ada"))));
    const ToolRun owner = runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import hashlib, json, sys\n"
                        "raw = open(sys.argv[1] + '/owner.json', 'rb').read()\n"
                        "o = json.loads(raw)\n"
                        "print(hashlib.sha256(raw).hexdigest()[:16], o['server'], o['database'], o['user'])\n"
                        "print(*[e['app_name'] for e in json.load(open(sys.argv[1] + '/screenshots.json'))])\n"),
         heldFolder});
    ASSERT_EQ(owner.exitCode, 0) << owner.errors.toStdString();
    EXPECT_EQ(QString::fromUtf8(owner.output),
              QStringLiteral("%1 %2 prod Ada\na0 a1\n").arg(heldFolders.first(), server.url().toString()));

    // Signed out, nothing goes anywhere.
    settings.logout();
    awaitTask(engine.syncScreenshots());
    EXPECT_EQ(uploaded(second).size(), 1);
    EXPECT_TRUE(uploaded(server).isEmpty());

    signIn(server, QStringLiteral("Ada"));
    awaitTask(engine.syncScreenshots());
    EXPECT_EQ(uploaded(server), QStringList({u"a0"_s, u"a1"_s}));
    EXPECT_EQ(uploaded(second), QStringList({u"b0"_s}));
    EXPECT_TRUE(store().loadScreenshots().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(heldFolder));
}

TEST_F(SyncEngineTest, ASwitchOfConnectionDuringAPassKeepsBothQueuesApart)
{
    FakeServer second;
    server.on("POST", screenshotPath, accepted);
    second.on("POST", screenshotPath, accepted);
    engine.queueScreenshot(shot(QStringLiteral("a0")));
    engine.queueScreenshot(shot(QStringLiteral("a1")));
    server.hold({}, screenshotPath);

    QCoro::Task<> pass = engine.syncScreenshots();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, 5000));
    signIn(second, QStringLiteral("Bob"));
    engine.queueScreenshot(shot(QStringLiteral("b0")));
    server.releaseAll();
    awaitTask(std::move(pass));

    EXPECT_EQ(uploaded(server), QStringList({u"a0"_s}));
    EXPECT_TRUE(uploaded(second).isEmpty()) << "the rest of the first queue never goes to the second server";
    EXPECT_EQ(names(store().loadScreenshots()), QStringList({u"b0"_s}));
    PendingDataStore held(store().heldFolderFor(ownerOn(server, QStringLiteral("Ada"))));
    EXPECT_EQ(names(held.loadScreenshots()), QStringList({u"a1"_s}));
}

} // namespace
