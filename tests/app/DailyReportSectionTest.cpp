#include "RunningAppFixture.h"
#include "dailyreport/ActivityCard.h"
#include "dailyreport/DailyReportView.h"
#include "dailyreport/DcrServers.h"
#include "dailyreport/DcrStore.h"
#include "dailyreport/DcrSyncEngine.h"
#include "drawings/DrawingsServerFolder.h"
#include "mainwindow/MainWindowView.h"
#include "shell/MainSection.h"
#include "ui/Appearance.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>

// The daily report section of the main window over the application's store of the
// configured server: the screen when the store opens, the landed note when it cannot.
namespace {

const QString dcrRoot = QStringLiteral("/api/v1/orvelo_capture/daily_report/");

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

class DailyReportSectionTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        signIn();
        defaults.set(SettingsKeys::odooDb, s("prod"));
        // The server knows no report of today: the stored one is shown.
        server.on("GET", dcrRoot + s("today"),
                  FakeServer::Response::json(R"({"message": "none"})", 404));
        // A busy server: the pending activity stays pending.
        server.on("POST", dcrRoot + s("line/add"),
                  FakeServer::Response::json(R"({"message": "busy"})", 503));
        server.on("GET", dcrRoot + s("context"),
                  FakeServer::Response::json(
                      R"({"sites": [{"id": 12, "name": "Harbour Tower"}], "categories": []})"));
    }

    QString databasePath() const
    {
        return home.dataHome() + s("/OrveloCapture/sync/") +
               DrawingsServerFolder::serverKey(server.url().toString(), s("prod")) +
               s("/dcr.sqlite");
    }

    DailyReportView *screen() const
    {
        return mainWindow() ? mainWindow()->findChild<DailyReportView *>() : nullptr;
    }

    // Today's report of one site with three activities and two photos, one refused.
    void seed(DcrStore &store)
    {
        store.replaceSites({DcrSite{12, s("Harbour Tower")}});
        LocalDcrDetail detail;
        detail.localId = s("D1");
        detail.odooId = 501;
        detail.siteId = 12;
        detail.detailDate = DailyReportModel::dayKey(clock.now());
        detail.syncStatus = DcrSyncStatus::synced;
        store.saveDetail(detail);
        struct Row
        {
            const char *title;
            const char *type;
            const char *description;
            QString status;
        };
        const QList<Row> rows = {
            {"Pour level 3 slab", "today", "<p>45 m3 poured, north bay first &amp; cured.</p>",
             DcrSyncStatus::synced},
            {"Strip formwork", "planned", "<p>Columns C4 to C9</p><p>Crane booked for 7:00</p>",
             DcrSyncStatus::pending},
            {"Scaffold inspection", "today", "", DcrSyncStatus::error},
        };
        qint64 sequence = 10;
        for (const Row &row : rows) {
            LocalDcrLine line;
            line.localId = s("L%1").arg(sequence);
            line.detailLocalId = detail.localId;
            line.title = s(row.title);
            line.activityType = s(row.type);
            line.description = s(row.description);
            line.syncStatus = row.status;
            line.sequence = sequence;
            if (row.status == DcrSyncStatus::synced)
                line.odooId = sequence;
            store.saveLine(line);
            sequence += 10;
        }
        const QString folder = home.dataHome() + s("/OrveloCapture/dcr/") + detail.detailDate;
        QDir().mkpath(folder);
        const QList<QPair<const char *, QString>> photos = {
            {"5C7E2A41-0B7D-4F7B-9B61-2B3C9E0D1A10.jpg", DcrSyncStatus::synced},
            {"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF.png", DcrSyncStatus::error}};
        int index = 0;
        for (const auto &[name, status] : photos) {
            QFile file(folder + u'/' + s(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("picture");
            LocalDcrPhoto photo;
            photo.localId = s("P%1").arg(++index);
            photo.detailLocalId = detail.localId;
            photo.localPath = file.fileName();
            photo.syncStatus = status;
            if (status == DcrSyncStatus::synced)
                photo.odooAttachmentId = 900;
            store.savePhoto(photo);
        }
    }

    void screenshot(const char *name)
    {
        QTest::qWait(300);
        QDir().mkpath(s(ORVELO_SOURCE_DIR "/build/ci/artifacts"));
        QProcess::execute(s("import"), {s("-window"), s("root"),
                                        s(ORVELO_SOURCE_DIR "/build/ci/artifacts/") + s(name)});
    }
};

TEST_F(DailyReportSectionTest, TheSectionShowsTodaysReportOfTheConfiguredServer)
{
    launch();
    std::shared_ptr<DcrServers::Session> session = delegate->dailyReport();
    ASSERT_TRUE(session);
    seed(*session->store);

    delegate->openMainWindow(MainSection::dailyReport);
    ASSERT_TRUE(QTest::qWaitFor([this] { return screen() != nullptr; }, 10000));
    DailyReportView &view = *screen();
    ASSERT_TRUE(
        QTest::qWaitFor([&view] { return view.model().currentDetail().has_value(); }, 10000));
    EXPECT_EQ(view.currentPage()->objectName(), s("reportPage"));
    EXPECT_EQ(view.model().currentDetail()->localId, s("D1"));
    EXPECT_EQ(view.model().selectedSiteName(), s("Harbour Tower"));
    EXPECT_EQ(view.findChildren<ActivityCard *>().size(), 3);
    EXPECT_EQ(view.findChild<QLabel *>(s("photoCount"))->text(), s("2 photos"));
    EXPECT_EQ(view.model().engine().store().database().path(), databasePath());

    const QWidget *window = mainWindow();
    ASSERT_TRUE(window);
    mainWindow()->raise();
    mainWindow()->activateWindow();
    setApplicationAppearance(Appearance::Light);
    screenshot("daily-report-light.png");
    setApplicationAppearance(Appearance::Dark);
    screenshot("daily-report-dark.png");
    setApplicationAppearance(Appearance::Light);
}

TEST_F(DailyReportSectionTest, AStoreThatCannotBeOpenedShowsTheUnavailableNote)
{
    // A folder where the database file should be.
    ASSERT_TRUE(QDir().mkpath(databasePath()));
    launch();
    EXPECT_FALSE(delegate->dailyReport());

    delegate->openMainWindow(MainSection::dailyReport);
    QLabel *note = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!mainWindow())
                return false;
            for (QLabel *label : mainWindow()->findChildren<QLabel *>()) {
                if (label->text() == MainWindowView::dailyReportUnavailableText &&
                    label->isVisible())
                    note = label;
            }
            return note != nullptr;
        },
        10000));
    EXPECT_EQ(screen(), nullptr);
}

} // namespace
