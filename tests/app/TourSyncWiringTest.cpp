#include "app/AppDelegate.h"
#include "app/RunningAppFixture.h"
#include "app/TourActions.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/OrvtourWriter.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/TourStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

class TourSyncWiringTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        qputenv("ORVELO_SYNC_UPLOADS_ROOT", (home.path() + s("/uploads")).toUtf8());
    }
    void TearDown() override
    {
        RunningAppFixture::TearDown();
        qunsetenv("ORVELO_TOURS_ROOT");
        qunsetenv("ORVELO_SYNC_UPLOADS_ROOT");
    }
};

} // namespace

TEST_F(TourSyncWiringTest, SyncingALibrarySopCreatesItOnTheServerAndTheEntryReadsSynced)
{
    signIn();
    defaults.set(SettingsKeys::connectedUserName, s("Ada Admin"));
    defaults.set(SettingsKeys::captureSaveLocation, home.path() + s("/Captures"));
    server.on("POST", s("/api/v1/orvelo_capture/recorded_tour"),
              FakeServer::Response::json(R"({"tour_id": 88, "step_count": 1, "write_date": "2026-12-16"})"));
    launch();
    ASSERT_TRUE(delegate->tourActions());
    ASSERT_TRUE(delegate->fileSync());

    const QString folder = TourStore::sopsDirectory(delegate->settings());
    QDir().mkpath(folder);
    const QString path = folder + s("/Invoices.orvtour");
    const QJsonObject tour{{s("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {s("name"), s("Invoices")},
                           {s("shots"), QJsonArray{QJsonObject{{s("id"), s("shot-1")}, {s("steps"), 2}}}}};
    const ToolRun written = writeOrvtour(path, tour);
    ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();
    awaitTask(delegate->tourStore()->loadEntries());
    ASSERT_EQ(delegate->tourStore()->entries().size(), 1);
    EXPECT_TRUE(delegate->tourStore()->entries()[0].needsSync);
    // The upload queue is read at the first save, not at launch.
    EXPECT_FALSE(QFileInfo::exists(home.path() + s("/uploads")));

    awaitTask(delegate->tourActions()->syncSelectedTours(delegate->tourStore()->entries()), 30000);

    int creates = 0;
    for (const FakeServer::Request &request : server.requests())
        creates += request.method == "POST" && request.path == s("/api/v1/orvelo_capture/recorded_tour");
    EXPECT_EQ(creates, 1);
    ASSERT_EQ(delegate->tourStore()->entries().size(), 1);
    const TourListEntry entry = delegate->tourStore()->entries()[0];
    EXPECT_EQ(entry.odooTourId, 88);
    EXPECT_FALSE(entry.needsSync);
}
