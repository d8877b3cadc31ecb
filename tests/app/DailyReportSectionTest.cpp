#include "RunningAppFixture.h"
#include "dailyreport/ActivityCard.h"
#include "dailyreport/DailyReportView.h"
#include "dailyreport/DcrServers.h"
#include "dailyreport/DcrStore.h"
#include "dailyreport/DcrSyncEngine.h"
#include "drawings/DrawingsServerFolder.h"
#include "mainwindow/MainWindowView.h"
#include "shell/MainSection.h"
#include "support/Utf8.h"
#include "ui/Appearance.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>

// The daily report section of the main window over the application's store of the
// configured server: the screen when the store opens, the landed note when it cannot.
namespace {

const QString dcrRoot = QStringLiteral("/api/v1/orvelo_capture/daily_report/");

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

// A database that takes no more writes (read-only, disk full) fails the photo's action
// with an alert; the application goes on, and the action works once writes do.
TEST_F(DailyReportSectionTest, RetryAndRemoveOfAPhotoOnAReadOnlyDatabaseAlertAndTheAppGoesOn)
{
    launch();
    std::shared_ptr<DcrServers::Session> session = delegate->dailyReport();
    ASSERT_TRUE(session);
    seed(*session->store);
    delegate->openMainWindow(MainSection::dailyReport);
    ASSERT_TRUE(QTest::qWaitFor([this] { return screen() != nullptr; }, 10000));
    DailyReportView &view = *screen();
    ASSERT_TRUE(QTest::qWaitFor(
        [&view] { return view.model().currentDetail() && !view.model().engine().isBusy(); },
        10000));
    const auto refusedRowButton = [&view](const char *name) -> QAbstractButton * {
        for (QWidget *row : view.findChildren<QWidget *>(s("photoRow"))) {
            if (row->isVisible() && row->property("photoId").toString() == s("P2"))
                return row->findChild<QAbstractButton *>(s(name));
        }
        return nullptr;
    };
    const auto refusedPhoto = [&session] {
        for (const LocalDcrPhoto &photo : session->store->photos(s("D1"))) {
            if (photo.localId == s("P2"))
                return std::optional<LocalDcrPhoto>(photo);
        }
        return std::optional<LocalDcrPhoto>();
    };
    ASSERT_TRUE(refusedPhoto());
    // Permission bits do not stop root, as the tests run: the connection itself refuses
    // writes, with the error a read-only database file gives.
    session->store->database().executeScript(s("PRAGMA query_only = ON;"));

    const struct
    {
        const char *button;
        const char *title;
    } actions[] = {{"retryPhoto", "Could not retry photo"},
                   {"removePhoto", "Could not remove photo"}};
    for (const auto &action : actions) {
        SCOPED_TRACE(action.button);
        QAbstractButton *button = refusedRowButton(action.button);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&view] { return view.alert() && view.alert()->isVisible(); }, 5000));
        EXPECT_EQ(view.alert()->windowTitle(), s(action.title));
        EXPECT_FALSE(view.alert()->informativeText().isEmpty());
        view.alert()->close();
        ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.alert(); }, 5000));
        ASSERT_TRUE(refusedPhoto());
        EXPECT_EQ(refusedPhoto()->syncStatus, DcrSyncStatus::error);
        EXPECT_TRUE(QFile::exists(refusedPhoto()->localPath));
    }
    EXPECT_TRUE(view.isVisible());

    session->store->database().executeScript(s("PRAGMA query_only = OFF;"));
    QTest::mouseClick(refusedRowButton("removePhoto"), Qt::LeftButton);
    EXPECT_FALSE(view.alert());
    EXPECT_FALSE(refusedPhoto());
}

// The report's ids are those of the server it was made on: once another server is
// configured, Submit sends nothing and says why.
TEST_F(DailyReportSectionTest, ASubmissionAfterTheServerChangedIsNotSent)
{
    server.on("POST", dcrRoot + s("submit"),
              FakeServer::Response::json(R"({"state": "submitted"})"));
    launch();
    std::shared_ptr<DcrServers::Session> session = delegate->dailyReport();
    ASSERT_TRUE(session);
    session->store->replaceSites({DcrSite{12, s("Harbour Tower")}});
    session->store->saveDetail({s("D1"), 501, 12, DailyReportModel::dayKey(clock.now()), s("draft"),
                                DcrSyncStatus::synced});
    LocalDcrLine line;
    line.localId = s("L1");
    line.odooId = 9;
    line.detailLocalId = s("D1");
    line.title = s("Pour slab");
    line.syncStatus = DcrSyncStatus::synced;
    session->store->saveLine(line);
    delegate->openMainWindow(MainSection::dailyReport);
    ASSERT_TRUE(QTest::qWaitFor([this] { return screen() != nullptr; }, 10000));
    DailyReportView &view = *screen();
    auto *submit = view.findChild<QAbstractButton *>(s("submitReport"));
    ASSERT_TRUE(QTest::qWaitFor([submit] { return submit->isVisible(); }, 10000));

    defaults.set(SettingsKeys::odooDb, s("staging"));
    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&view] { return view.alert() && view.alert()->isVisible(); }, 5000));
    EXPECT_EQ(view.alert()->windowTitle(), s("Submit Failed"));
    EXPECT_TRUE(view.alert()->informativeText().contains(s("another server")));
    for (const FakeServer::Request &request : server.requests())
        EXPECT_NE(request.path, dcrRoot + s("submit"));
    EXPECT_EQ(session->store->detail(s("D1"))->state, s("draft"));
    view.alert()->close();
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
