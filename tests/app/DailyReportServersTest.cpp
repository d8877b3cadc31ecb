#include "RunningAppFixture.h"
#include "dailyreport/DcrServers.h"
#include "dailyreport/DcrStore.h"
#include "dailyreport/DcrSyncEngine.h"
#include "drawings/DrawingsServerFolder.h"
#include "support/AwaitTask.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

// The application keeps one daily report database per server: reports made for one
// server hold its site and report ids, and never go to another.
namespace {

const QString serversDcrRoot = QStringLiteral("/api/v1/orvelo_capture/daily_report/");

class DailyReportServersTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        signIn();
        defaults.set(SettingsKeys::odooDb, s("prod"));
        // A fresh cache keeps the reference data out of these passes.
        server.on("GET", serversDcrRoot + s("context"), FakeServer::Response::json(R"({"sites": [], "categories": []})"));
        server.on("POST", serversDcrRoot + s("detail/create"),
                  FakeServer::Response::json(R"({"detail": {"id": 501, "state": "draft", "site_id": [12, "Yard"],
                                                  "detail_date": "2026-12-18", "lines": []}})"));
        server.on("GET", serversDcrRoot + s("today"), FakeServer::Response::json(R"({"message": "none"})", 404));
        server.on("POST", serversDcrRoot + s("line/add"), FakeServer::Response::json(R"({"line_id": 9})"));
        launch();
    }

    QString fileOf(const char *database) const
    {
        return home.dataHome() + s("/OrveloCapture/sync/") +
               DrawingsServerFolder::serverKey(server.url().toString(), s(database)) + s("/dcr.sqlite");
    }

    int requestsTo(const char *tail) const
    {
        int count = 0;
        for (const FakeServer::Request &request : server.requests())
            count += request.path == serversDcrRoot + s(tail);
        return count;
    }

    static void addPendingReport(DcrStore &store)
    {
        store.saveDetail({s("D1"), std::nullopt, 12, s("2026-12-18"), s("draft"), DcrSyncStatus::pending});
        LocalDcrLine line;
        line.localId = s("L1");
        line.detailLocalId = s("D1");
        line.title = s("Pour slab");
        store.saveLine(line);
    }

    QString cli(const QString &path, const char *sql) const
    {
        const ToolRun run = runTool(s("sqlite3"), {path, s(sql)});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return QString::fromUtf8(run.output).trimmed();
    }
};

} // namespace

TEST_F(DailyReportServersTest, EachServerHasItsOwnDatabaseAndAnotherServersRowsStayUnsent)
{
    std::shared_ptr<DcrServers::Session> first = delegate->dailyReport();
    ASSERT_TRUE(first);
    EXPECT_EQ(delegate->dailyReport(), first) << "every window gets the same pair";
    ASSERT_TRUE(QFileInfo::exists(fileOf("prod")));
    addPendingReport(*first->store);

    defaults.set(SettingsKeys::odooDb, s("staging"));
    std::shared_ptr<DcrServers::Session> second = delegate->dailyReport();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFileInfo::exists(fileOf("staging")));
    awaitTask(second->engine->sync());
    EXPECT_EQ(second->engine->lastError(), QString());
    EXPECT_EQ(requestsTo("detail/create"), 0);
    EXPECT_EQ(requestsTo("line/add"), 0);
    EXPECT_EQ(cli(fileOf("prod"), "SELECT local_id, sync_status FROM local_dcr_details"), s("D1|pending"));
    EXPECT_EQ(cli(fileOf("staging"), "SELECT count(*) FROM local_dcr_details"), s("0"));

    // Signed out there is no report database to write to.
    defaults.set(SettingsKeys::odooUrl, QString());
    EXPECT_EQ(delegate->dailyReport(), nullptr);
}

// A pass of the first server still running when the server changes ends without
// sending anything more: its next call would reach the other server.
TEST_F(DailyReportServersTest, APassRunningWhenTheServerChangesSendsNothingMore)
{
    std::shared_ptr<DcrServers::Session> first = delegate->dailyReport();
    ASSERT_TRUE(first);
    addPendingReport(*first->store);
    QPointer<DcrSyncEngine> engine = first->engine.get();
    server.hold("POST", serversDcrRoot + s("detail/create"));

    QCoro::Task<> pass = first->engine->sync();
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.heldCount() == 1; }, 10000));
    first.reset();
    defaults.set(SettingsKeys::odooDb, s("staging"));
    ASSERT_TRUE(delegate->dailyReport());
    server.releaseAll();
    awaitTask(std::move(pass));

    EXPECT_EQ(requestsTo("line/add"), 0);
    EXPECT_EQ(cli(fileOf("prod"), "SELECT sync_status FROM local_dcr_lines"), s("pending"));
    // The first server's pair goes once its pass has ended.
    EXPECT_TRUE(QTest::qWaitFor([&engine] { return engine.isNull(); }, 5000));
}

TEST_F(DailyReportServersTest, AReportDatabaseThatCannotBeOpenedGivesNothingAndIsTriedAgain)
{
    defaults.set(SettingsKeys::odooDb, s("blocked"));
    const QString path = fileOf("blocked");
    ASSERT_TRUE(QDir().mkpath(path)) << "a folder where the file should be";
    EXPECT_EQ(delegate->dailyReport(), nullptr);
    ASSERT_TRUE(QDir().rmdir(path));
    EXPECT_TRUE(delegate->dailyReport());
}
