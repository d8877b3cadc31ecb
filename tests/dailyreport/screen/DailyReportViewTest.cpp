#include "dailyreport/DailyReportView.h"

#include "api/OdooAPIClient.h"
#include "dailyreport/ActivityCard.h"
#include "dailyreport/ActivityComposerView.h"
#include "dailyreport/DcrAPI.h"
#include "dailyreport/DcrStore.h"
#include "dailyreport/DcrSyncEngine.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OrveloError.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/DcrReportSeed.h"
#include "support/FakeClock.h"
#include "support/FakeDcrServer.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/UnreachableDcrAPI.h"
#include "support/Utf8.h"
#include "ui/OV.h"
#include "ui/OVButton.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>

namespace {

// What the report screen runs on besides its server: a signed-in user's settings, the
// clock and the store.
class DailyReportScreenTest : public ::testing::Test, protected SettingsHome
{
protected:
    void signIn(const QUrl &server)
    {
        defaults.set(SettingsKeys::odooUrl, server.toString());
        defaults.set(SettingsKeys::odooDb, s("prod"));
        settings.setApiKey(s("k3y"));
    }

    // The screen's services over `engine`, as the main window hands them.
    DailyReportView::Services screenServices(DcrSyncEngine &engine)
    {
        DailyReportView::Services made;
        made.model.engine = &engine;
        made.model.store = &store;
        made.model.isOnline = [this] { return online; };
        made.model.clock = &clock;
        made.model.defaults = &defaults;
        made.model.serverKey = s("server-a");
        made.model.makeClient = [this] {
            return std::make_unique<OdooAPIClient>(settings, center);
        };
        return made;
    }

    FakeClock clock{QDateTime(QDate(2026, 12, 17), QTime(15, 0), Qt::UTC)};
    DcrStore store{home.path() + s("/dcr.sqlite"), clock};
    bool online = true;
};

class DailyReportViewTest : public DailyReportScreenTest
{
protected:
    void SetUp() override { signIn(server.url()); }

    void TearDown() override
    {
        if (view && view->alert())
            view->alert()->close();
        view.reset();
    }

    DailyReportView &show()
    {
        DailyReportView::Services services = screenServices(engine);
        services.choosePhoto = [this](QWidget *) { return picked; };
        view = std::make_unique<DailyReportView>(std::move(services));
        view->resize(640, 720);
        // The session's pointer is kept off the window, so Qt's own hover never meets the cards.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            QCursor::setPos(screen->geometry().bottomRight());
        EXPECT_EQ(view->currentPage()->objectName(), s("loadingPage"));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->model().isLoading(); }, 5000));
        return *view;
    }

    QString page() const { return view->currentPage()->objectName(); }

    template <typename T> T *control(const char *name) const
    {
        auto *found = view->findChild<T *>(s(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QList<ActivityCard *> cards() const { return view->findChildren<ActivityCard *>(); }

    // Today's report of site 10, known to the server.
    void seedReport(const QList<LocalDcrLine> &lines, const QStringList &photoStates = {})
    {
        DcrReportSeed seed;
        seed.site = DcrSite{10, s("North Tower")};
        seed.day = DailyReportModel::dayKey(clock.now());
        seed.lines = lines;
        seed.photoStates = photoStates;
        seed.photoFolder = home.dataHome() + s("/OrveloCapture/dcr");
        seedDcrReport(store, seed);
    }

    static LocalDcrLine line(const char *id, const char *title, const char *type,
                             const QString &status, const char *description = "",
                             qint64 sequence = 10)
    {
        LocalDcrLine made;
        made.localId = s(id);
        made.detailLocalId = s("D-1");
        made.title = s(title);
        made.activityType = s(type);
        made.syncStatus = status;
        made.description = s(description);
        made.sequence = sequence;
        if (status == DcrSyncStatus::synced)
            made.odooId = sequence;
        return made;
    }

    static void answer(QMessageBox *alert, const QString &buttonText)
    {
        ASSERT_TRUE(alert);
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text().remove(u'&') == buttonText) {
                button->click();
                return;
            }
        }
        FAIL() << "no button " << buttonText.toStdString();
    }

    FakeServer server;
    UnreachableDcrAPI api;
    DcrSyncEngine engine{api, store, [] { return false; }};
    QString picked;
    std::unique_ptr<DailyReportView> view;
};

// ---- Pages

TEST_F(DailyReportViewTest, WithoutSitesRefreshLoadsAgainIntoTheSamePage)
{
    online = false;
    show();
    EXPECT_EQ(page(), s("noSitesPage"));
    QTest::mouseClick(control<QAbstractButton>("refreshSites"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page() == s("noSitesPage"); }, 5000));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DailyReportViewTest, SeveralSitesOfferTheChoiceAndTheHeaderSwitchesBack)
{
    store.replaceSites({DcrSite{10, s("North Tower")}, DcrSite{20, s("Harbour Bridge")}});
    show();
    EXPECT_EQ(page(), s("siteChoicePage"));
    // Every line of the page's wrapping texts shows: none is cut to its first words.
    for (const QLabel *label : control<QWidget>("siteChoicePage")->findChildren<QLabel *>()) {
        if (!label->wordWrap())
            continue;
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->text().toStdString();
        EXPECT_GE(label->width(), std::min(label->maximumWidth(),
                                           label->fontMetrics().horizontalAdvance(label->text())))
            << label->text().toStdString();
    }
    auto *harbour = control<OVButton>("site_20");
    ASSERT_TRUE(harbour);
    EXPECT_EQ(harbour->text(), s("Harbour Bridge"));
    QTest::mouseClick(harbour, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().currentDetail().has_value(); }, 5000));
    EXPECT_EQ(page(), s("reportPage"));
    EXPECT_EQ(control<QLabel>("reportSite")->text(), s("Harbour Bridge"));
    EXPECT_TRUE(control<QWidget>("switchSite")->isVisible());
    EXPECT_TRUE(control<QWidget>("addActivity")->isEnabled());
    EXPECT_FALSE(control<QWidget>("refreshReport")->isVisible());
    EXPECT_TRUE(control<QWidget>("noActivities")->isVisible());
    EXPECT_EQ(control<QLabel>("photoCount")->text(), s("0 photos"));

    QTest::mouseClick(control<QAbstractButton>("switchSite"), Qt::LeftButton);
    EXPECT_EQ(page(), s("siteChoicePage"));
}

TEST_F(DailyReportViewTest, WithoutAReportNothingCanBeAddedAndRefreshIsOffered)
{
    store.replaceSites({DcrSite{10, s("North Tower")}});
    store.database().executeScript(s("DROP TABLE local_dcr_details;"));
    show();
    EXPECT_EQ(page(), s("reportPage"));
    EXPECT_FALSE(control<QWidget>("addActivity")->isEnabled());
    EXPECT_FALSE(control<QWidget>("addPhoto")->isEnabled());
    EXPECT_TRUE(control<QWidget>("refreshReport")->isVisible());
    EXPECT_FALSE(control<QWidget>("switchSite")->isVisible());
    EXPECT_FALSE(control<QWidget>("submitReport")->isVisible());
    EXPECT_FALSE(control<QWidget>("reportSubmitted")->isVisible());
    view->addActivity();
    EXPECT_EQ(view->composer(), nullptr);
}

// ---- Cards

TEST_F(DailyReportViewTest, CardPreviewIsThePlainTextOfTheDescription)
{
    struct Case
    {
        const char *html;
        const char *preview;
    };
    const QList<Case> cases = {
        {"<p></p>", ""},
        {"<p><br></p>", ""},
        {"<p>Pour</p>\n<p>Cure</p>", "Pour\nCure"},
        {"<p>Pour</p><p>Cure</p>", "PourCure"},
        {"<p>Steel &amp; concrete</p>", "Steel & concrete"},
        {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
        {"  <b>Crane</b>&nbsp;lift  ", "Crane lift"},
    };
    for (const Case &each : cases)
        EXPECT_EQ(ActivityCard::previewText(s(each.html)), s(each.preview)) << each.html;
}

TEST_F(DailyReportViewTest, CardsShowTypeStateAndPreviewAndEditOnHover)
{
    seedReport({line("L1", "Pour slab", "today", DcrSyncStatus::synced, "<p>Level &amp; 2</p>", 10),
                line("L2", "Strip forms", "planned", DcrSyncStatus::pending, "<p></p>", 20),
                line("L3", "Scaffold", "other", DcrSyncStatus::error, "", 30)});
    show();
    ASSERT_EQ(page(), s("reportPage"));
    const QList<ActivityCard *> shown = cards();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_FALSE(control<QWidget>("noActivities")->isVisible());

    struct Expected
    {
        const char *id;
        const char *type;
        OVDynamicColor status;
        bool hasPreview;
        const char *preview;
    };
    const QList<Expected> expected = {{"L1", "Today", OV::green, true, "Level & 2"},
                                      {"L2", "Planned", OV::orange, true, ""},
                                      {"L3", "Planned", OV::red, false, ""}};
    for (const Expected &each : expected) {
        SCOPED_TRACE(each.id);
        ActivityCard *card = nullptr;
        for (ActivityCard *candidate : shown) {
            if (candidate->line().localId == s(each.id))
                card = candidate;
        }
        ASSERT_TRUE(card);
        EXPECT_EQ(card->findChild<QLabel *>(s("cardType"))->text(), s(each.type));
        EXPECT_EQ(card->findChild<TokenDot *>(s("cardStatus"))->color(), each.status);
        EXPECT_EQ(card->findChild<QLabel *>(s("cardRefused")) != nullptr, each.status == OV::red);
        auto *preview = card->findChild<QLabel *>(s("cardPreview"));
        EXPECT_EQ(preview != nullptr, each.hasPreview);
        if (preview) {
            EXPECT_EQ(preview->text(), s(each.preview));
        }
    }
    // Cards in the store's order.
    QList<ActivityCard *> ordered = shown;
    std::sort(ordered.begin(), ordered.end(),
              [](ActivityCard *a, ActivityCard *b) { return a->y() < b->y(); });
    EXPECT_EQ(ordered[0]->line().localId, s("L1"));
    EXPECT_EQ(ordered[2]->line().localId, s("L3"));
    EXPECT_EQ(control<QWidget>("syncDot")->toolTip(), s("2 items pending sync"));

    ActivityCard *refused = ordered[2];
    // The session's pointer may rest where the card is drawn: leaving first.
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(refused, &left);
    EXPECT_FALSE(refused->editButton()->isVisible());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(refused, &enter);
    EXPECT_TRUE(refused->editButton()->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(refused, &leave);
    EXPECT_FALSE(refused->editButton()->isVisible());
    // Last, as the window-modal composer holds the pointer's events off the screen.
    QApplication::sendEvent(refused, &enter);
    QTest::mouseClick(refused->editButton(), Qt::LeftButton);
    ASSERT_TRUE(view->composer());
    EXPECT_TRUE(view->composer()->isEditing());
}

// ---- The composer

TEST_F(DailyReportViewTest, TheComposersOwnDismissalReloadsTheCards)
{
    seedReport({});
    show();
    QTest::mouseClick(control<QAbstractButton>("addActivity"), Qt::LeftButton);
    QPointer<ActivityComposerView> composer = view->composer();
    ASSERT_TRUE(composer);
    EXPECT_FALSE(composer->isEditing());
    composer->setTitle(s("Pour slab"));
    composer->save();
    EXPECT_EQ(view->composer(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return composer.isNull(); }, 2000));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->line().title, s("Pour slab"));
    EXPECT_FALSE(control<QWidget>("noActivities")->isVisible());
}

TEST_F(DailyReportViewTest, ADismissalByTheSystemDoesNotReload)
{
    seedReport({});
    show();
    view->addActivity();
    QPointer<ActivityComposerView> composer = view->composer();
    ASSERT_TRUE(composer);
    // A line the screen has not read yet.
    store.saveLine(line("L9", "Unseen", "today", DcrSyncStatus::pending));
    // As Esc or the window manager's close would.
    static_cast<QDialog *>(composer.data())->reject();
    EXPECT_EQ(view->composer(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return composer.isNull(); }, 2000));
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(view->model().lines().isEmpty());

    // Cancel is the composer's own: it reloads.
    view->addActivity();
    composer = view->composer();
    ASSERT_TRUE(composer);
    QTest::mouseClick(composer->findChild<QAbstractButton *>(s("cancelActivity")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return composer.isNull(); }, 2000));
    EXPECT_EQ(cards().size(), 1);
}

// ---- Photos

TEST_F(DailyReportViewTest, APhotoThatCannotBeCopiedShowsAnAlert)
{
    seedReport({});
    show();
    picked = home.path() + s("/missing.jpg");
    QTest::mouseClick(control<QAbstractButton>("addPhoto"), Qt::LeftButton);
    QMessageBox *alert = view->alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), s("Could not attach photo"));
    EXPECT_FALSE(alert->informativeText().isEmpty());
    answer(alert, s("OK"));
    EXPECT_TRUE(view->model().photos().isEmpty());

    // A cancelled choice does nothing at all.
    picked.clear();
    QTest::mouseClick(control<QAbstractButton>("addPhoto"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->alert(); }, 2000));
}

TEST_F(DailyReportViewTest, PhotoRowsMarkRefusedOnesAndOfferRetryAndRemove)
{
    seedReport({line("L1", "Pour slab", "today", DcrSyncStatus::synced)},
               {DcrSyncStatus::synced, DcrSyncStatus::error});
    show();
    EXPECT_EQ(control<QLabel>("photoCount")->text(), s("2 photos"));
    QWidget *synced = nullptr;
    QWidget *refused = nullptr;
    for (QWidget *row : view->findChildren<QWidget *>(s("photoRow"))) {
        if (row->property("photoId").toString() == s("P-0"))
            synced = row;
        if (row->property("photoId").toString() == s("P-1"))
            refused = row;
    }
    ASSERT_TRUE(synced && refused);
    EXPECT_EQ(synced->findChild<QLabel *>(s("photoState"))->text(), s("Synced"));
    EXPECT_EQ(synced->findChild<QAbstractButton *>(s("removePhoto")), nullptr);
    EXPECT_EQ(refused->findChild<QLabel *>(s("photoState"))->text(), s("Refused"));
    EXPECT_FALSE(control<QWidget>("submitReport")->isVisible());

    QTest::mouseClick(refused->findChild<QAbstractButton *>(s("retryPhoto")), Qt::LeftButton);
    for (const LocalDcrPhoto &photo : store.photos(s("D-1"))) {
        if (photo.localId == s("P-1")) {
            EXPECT_EQ(photo.syncStatus, DcrSyncStatus::pending);
        }
    }

    QWidget *pendingRow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *row : view->findChildren<QWidget *>(s("photoRow"))) {
                if (row->isVisible() && row->property("photoId").toString() == s("P-1"))
                    pendingRow = row;
            }
            return pendingRow &&
                   pendingRow->findChild<QLabel *>(s("photoState"))->text() == s("Pending");
        },
        2000));
    QTest::mouseClick(pendingRow->findChild<QAbstractButton *>(s("removePhoto")), Qt::LeftButton);
    EXPECT_EQ(store.photos(s("D-1")).size(), 1);
    EXPECT_EQ(control<QLabel>("photoCount")->text(), s("1 photo"));
    // Everything left is synced: the report can go.
    EXPECT_TRUE(control<QWidget>("submitReport")->isVisible());
}

// ---- Submission

TEST_F(DailyReportViewTest, ASubmittedReportShowsTheBadge)
{
    seedReport({line("L1", "Pour slab", "today", DcrSyncStatus::synced)});
    server.on("POST", s("/api/v1/orvelo_capture/daily_report/submit"),
              FakeServer::Response::json(R"({"state": "submitted"})"));
    show();
    auto *submit = control<QAbstractButton>("submitReport");
    ASSERT_TRUE(submit->isVisible());
    EXPECT_FALSE(control<QWidget>("reportSubmitted")->isVisible());
    QTest::mouseClick(submit, Qt::LeftButton);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return control<QWidget>("reportSubmitted")->isVisible(); }, 5000));
    EXPECT_FALSE(submit->isVisible());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DailyReportViewTest, AFailedSubmissionShowsTheAlert)
{
    seedReport({line("L1", "Pour slab", "today", DcrSyncStatus::synced)});
    server.on("POST", s("/api/v1/orvelo_capture/daily_report/submit"),
              FakeServer::Response::json(R"({"error": "x"})", 500));
    show();
    QTest::mouseClick(control<QAbstractButton>("submitReport"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->alert() != nullptr; }, 5000));
    QMessageBox *alert = view->alert();
    EXPECT_EQ(alert->windowTitle(), s("Submit Failed"));
    EXPECT_EQ(alert->informativeText(),
              s("The server couldn't complete the request. Please try again."));
    answer(alert, s("OK"));
    auto *submit = control<QWidget>("submitReport");
    EXPECT_TRUE(submit->isVisible());
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_FALSE(control<QWidget>("reportSubmitted")->isVisible());
}

// ---- End to end

// Offline the user adds an activity and a photo; online, the next load sends them, shows
// everything synced, and the report can be submitted.
class DailyReportEndToEndTest : public DailyReportScreenTest
{
protected:
    void SetUp() override
    {
        online = false;
        signIn(dcr.url());
        dcr.addSite(12, s("Harbour Tower"));
    }

    FakeDcrServer dcr;
    OdooAPIClient client{settings, center};
    OdooDcrAPI api{client};
    DcrSyncEngine engine{api, store, [this] { return online; }};

    // The screen over this fixture's engine, shown and loaded.
    std::unique_ptr<DailyReportView> shownView()
    {
        auto view = std::make_unique<DailyReportView>(screenServices(engine));
        view->resize(640, 720);
        view->show();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !view->model().isLoading() && !engine.isBusy(); }, 5000));
        return view;
    }

    // Today's report of site 12 with one activity, made on this computer.
    LocalDcrDetail seedToday(std::optional<qint64> odooId, const QString &lineStatus)
    {
        LocalDcrLine line;
        line.localId = s("L-1");
        line.title = s("Pour slab");
        line.syncStatus = lineStatus;
        if (odooId && lineStatus == DcrSyncStatus::synced)
            line.odooId =
                dcr.addLine({0, *odooId, line.title, {}, s("today"), {}, 10, line.localId});
        DcrReportSeed seed;
        seed.site = DcrSite{12, s("Harbour Tower")};
        seed.day = DailyReportModel::dayKey(clock.now());
        seed.odooId = odooId;
        seed.syncStatus = odooId ? DcrSyncStatus::synced : DcrSyncStatus::pending;
        seed.lines = {line};
        return seedDcrReport(store, seed);
    }
};

template <typename T> T *visibleChild(QWidget &view, const char *name)
{
    for (T *found : view.findChildren<T *>(s(name))) {
        if (found->isVisibleTo(&view))
            return found;
    }
    return nullptr;
}

TEST_F(DailyReportEndToEndTest, ARefusedReportSaysSoAndRetryFilesItSoItCanBeSubmitted)
{
    seedToday(std::nullopt, DcrSyncStatus::pending);
    dcr.answerNext(FakeDcrServer::Call::Create, 422, FakeDcrServer::ErrorBody::Error,
                   s("The site is closed for the day"));
    online = true;
    const std::unique_ptr<DailyReportView> view = shownView();

    ASSERT_TRUE(view->model().currentDetail());
    EXPECT_EQ(view->model().currentDetail()->syncStatus, DcrSyncStatus::error);
    ASSERT_TRUE(visibleChild<QWidget>(*view, "reportRefused"));
    auto *said = visibleChild<QLabel>(*view, "reportRefusalText");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->text(), s("The site is closed for the day"));
    EXPECT_FALSE(visibleChild<QWidget>(*view, "submitReport"));
    EXPECT_EQ(dcr.reports().size(), 0);

    QTest::mouseClick(visibleChild<QAbstractButton>(*view, "retryReport"), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return visibleChild<QWidget>(*view, "submitReport"); }, 5000));
    EXPECT_FALSE(visibleChild<QWidget>(*view, "reportRefused"));
    EXPECT_EQ(view->model().currentDetail()->syncStatus, DcrSyncStatus::synced);
    ASSERT_EQ(dcr.reports().size(), 1);
    EXPECT_EQ(dcr.lines(dcr.reports().first().id).size(), 1);
    EXPECT_EQ(view->model().syncDot(), DailyReportModel::SyncDot::allSynced);

    auto *submit = visibleChild<QAbstractButton>(*view, "submitReport");
    EXPECT_TRUE(submit->isEnabled());
    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return visibleChild<QWidget>(*view, "reportSubmitted"); }, 5000));
    EXPECT_EQ(dcr.reports().first().state, s("submitted"));
}

TEST_F(DailyReportEndToEndTest, ASiteTheServerSendsWithoutANameIsAnUnnamedSite)
{
    dcr.addSite(14, QString()); // sent as the server's false
    online = true;
    const std::unique_ptr<DailyReportView> view = shownView();
    ASSERT_EQ(view->currentPage()->objectName(), s("siteChoicePage"));
    auto *unnamed = view->findChild<OVButton *>(s("site_14"));
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->text(), s("Unnamed site"));
    EXPECT_EQ(view->findChild<OVButton *>(s("site_12"))->text(), s("Harbour Tower"));

    QTest::mouseClick(unnamed, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().currentDetail().has_value(); }, 5000));
    EXPECT_EQ(visibleChild<QLabel>(*view, "reportSite")->text(), s("Unnamed site"));
}

TEST_F(DailyReportEndToEndTest, APhotoBeingUploadedOffersNoRemove)
{
    const qint64 reportId = dcr.addReport(12, DailyReportModel::dayKey(clock.now()));
    const LocalDcrDetail detail = seedToday(reportId, DcrSyncStatus::synced);
    const QString picked = home.path() + s("/crane.jpg");
    {
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg bytes");
    }
    online = true;
    const std::unique_ptr<DailyReportView> view = shownView();
    ASSERT_TRUE(view->model().currentDetail());

    const std::shared_ptr<FakeServer::Latch> held = dcr.holdAnswers(FakeDcrServer::Call::Photo);
    view->model().addPhoto(picked);
    // The upload has reached the server, whose answer is held back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dcr.attachments().size() == 1; }, 5000));
    ASSERT_EQ(view->model().photos().size(), 1);
    const LocalDcrPhoto photo = view->model().photos().first();
    EXPECT_TRUE(engine.isSendingPhoto(photo.localId));
    EXPECT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(*view, "photoRow"); }, 2000));
    EXPECT_FALSE(visibleChild<QAbstractButton>(*view, "removePhoto"));
    EXPECT_THROW(view->model().removePhoto(photo.localId), OrveloError);
    EXPECT_EQ(store.photos(detail.localId).size(), 1);
    EXPECT_TRUE(QFile::exists(photo.localPath));

    held->release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !view->model().photos().isEmpty() &&
                   view->model().photos().first().syncStatus == DcrSyncStatus::synced;
        },
        5000));
    EXPECT_EQ(view->model().photos().first().odooAttachmentId, dcr.attachments().first().id);
    EXPECT_FALSE(visibleChild<QAbstractButton>(*view, "removePhoto"));
}

TEST_F(DailyReportEndToEndTest, WorkDoneOfflineIsSentSyncedAndSubmitted)
{
    // The sites were cached by an earlier session.
    store.replaceSites({DcrSite{12, s("Harbour Tower")}});
    const QString picked = home.path() + s("/crane.JPG");
    {
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg bytes");
    }
    DailyReportView::Services services = screenServices(engine);
    services.choosePhoto = [picked](QWidget *) { return picked; };
    DailyReportView view(std::move(services));
    view.resize(640, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().currentDetail().has_value(); }, 5000));
    EXPECT_FALSE(view.model().currentDetail()->odooId);

    view.addActivity();
    ASSERT_TRUE(view.composer());
    view.composer()->setTitle(s("Pour slab"));
    view.composer()->save();
    QTest::mouseClick(view.findChild<QAbstractButton *>(s("addPhoto")), Qt::LeftButton);
    EXPECT_EQ(view.model().lines().size(), 1);
    EXPECT_EQ(view.model().photos().size(), 1);
    EXPECT_EQ(view.model().syncDot(), DailyReportModel::SyncDot::offline);
    EXPECT_FALSE(view.findChild<QWidget *>(s("submitReport"))->isVisible());
    EXPECT_TRUE(dcr.calls().isEmpty());

    online = true;
    awaitTask(view.model().loadInitial());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy(); }, 5000));
    EXPECT_TRUE(dcr.protocolErrors().isEmpty()) << dcr.protocolErrors().join(u'\n').toStdString();
    ASSERT_TRUE(view.model().currentDetail()->odooId);
    EXPECT_EQ(view.model().syncDot(), DailyReportModel::SyncDot::allSynced);
    EXPECT_EQ(view.findChild<QWidget *>(s("syncDot"))->toolTip(), s("All synced"));
    ASSERT_EQ(view.model().lines().size(), 1);
    EXPECT_EQ(dcr.attachments().size(), 1);
    for (ActivityCard *card : view.findChildren<ActivityCard *>()) {
        if (card->isVisible()) {
            EXPECT_EQ(card->findChild<TokenDot *>(s("cardStatus"))->color(), OV::green);
        }
    }

    auto *submit = view.findChild<QAbstractButton *>(s("submitReport"));
    ASSERT_TRUE(submit->isVisible());
    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.findChild<QWidget *>(s("reportSubmitted"))->isVisible(); }, 5000));
    EXPECT_EQ(dcr.report(*view.model().currentDetail()->odooId)->state, s("submitted"));
    EXPECT_EQ(store.detail(view.model().currentDetail()->localId)->state, s("submitted"));
}

} // namespace
