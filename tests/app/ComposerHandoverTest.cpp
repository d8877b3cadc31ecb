// The composer handing over from one SOP to another in the running application: what
// the first one leaves behind is in its file.

#include "annotation/Annotation.h"
#include "annotation/AnnotationDocument.h"
#include "app/AppDelegate.h"
#include "app/ComposerHost.h"
#include "app/RunningAppFixture.h"
#include "app/TourActions.h"
#include "app/URLRouter.h"
#include "composer/ComposerSaveControls.h"
#include "composer/ComposerSession.h"
#include "composer/TourComposerView.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/SOPCardGrid.h"
#include "mainwindow/SOPSectionView.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/TestFiles.h"
#include "support/Utf8.h"
#include "tours/OrvTourDocument.h"
#include "tours/TourLocalStore.h"
#include "tours/TourStore.h"
#include "ui/OVButton.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>
#include <qcoro/qcorotimer.h>

namespace {

class ComposerHandoverTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        qputenv("ORVELO_SYNC_UPLOADS_ROOT", (home.path() + s("/uploads")).toUtf8());
        defaults.set(SettingsKeys::captureSaveLocation, home.path() + s("/Captures"));
        // The drawing is the subject here, not the personal-data check.
        defaults.set(SettingsKeys::sopHidePersonalData, false);
        signIn();
        defaults.set(SettingsKeys::connectedUserName, s("Ada Admin"));
        // The check reads no words, and waits while the test holds it.
        configure = [this](AppDelegate::Environment &environment) {
            environment.recognizeText =
                [this](QImage) -> QCoro::Task<QList<QList<PersonalDataWord>>> {
                if (checksFail)
                    throw std::runtime_error("no text recognition");
                ++checksWaiting;
                while (checksHeld)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                --checksWaiting;
                co_return {};
            };
        };
        launchInTheSopSection();
    }

    void launchInTheSopSection()
    {
        launch();
        delegate->openMainWindow(MainSection::sop);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow()));
    }
    void TearDown() override
    {
        RunningAppFixture::TearDown();
        qunsetenv("ORVELO_TOURS_ROOT");
        qunsetenv("ORVELO_SYNC_UPLOADS_ROOT");
    }

    SOPSectionView *section() const { return mainWindow()->findChild<SOPSectionView *>(); }
    TourComposerView *composer() const { return mainWindow()->findChild<TourComposerView *>(); }

    // A new SOP from the library's toolbar with one screenshot, its drawing open in the
    // composer.
    std::shared_ptr<ComposerSession> newSopWithAScreenshot()
    {
        const std::shared_ptr<ComposerSession> before = delegate->composerHost()->session();
        section()->newButton()->click();
        std::shared_ptr<ComposerSession> session;
        (void)QTest::qWaitFor(
            [&] {
                session = delegate->composerHost()->session();
                return session && session != before && !session->isLoading() && session->didLoad();
            },
            10000);
        if (!session)
            return nullptr;
        session->applyImage(pngOf({120, 80}, Qt::white), SourceTarget::newShot(), s("Start"));
        const QString shot = session->metadata().shots.value(0).id;
        (void)QTest::qWaitFor([&] { return bool(session->document(shot)); }, 10000);
        return session;
    }

    // The SOP file as it is on disk now.
    static std::optional<OrvTourDocument> readBack(const QString &path)
    {
        try {
            return OrvTourDocument::decode(readFile(path));
        } catch (...) {
            return std::nullopt;
        }
    }

    // Lets the application's repack pauses pass until `done` holds.
    bool untilRepacked(const std::function<bool()> &done)
    {
        return QTest::qWaitFor(
            [&] {
                clock.advance(ComposerSession::repackDelay);
                return done();
            },
            15000);
    }

    // Lets the first repack of `session` write its file with the screenshot in it.
    bool untilFirstPacked(const ComposerSession &session)
    {
        const QString file = session.orvtourURL()->toLocalFile();
        const QString shot = session.metadata().shots.value(0).id;
        return untilRepacked([&] {
            const std::optional<OrvTourDocument> document = readBack(file);
            return document && document->originals.contains(shot);
        });
    }

    bool checksHeld = false;
    bool checksFail = false;
    int checksWaiting = 0;

    // A rectangle drawn on the first screenshot's canvas, not saved yet.
    static void drawOnTheScreenshot(ComposerSession &session)
    {
        const QString shot = session.metadata().shots.value(0).id;
        session.document(shot)->add(
            Annotation::make(AnnotationShape::Rect{QRectF(10, 10, 40, 20), Qt::red, 3}));
        session.markDocumentEdited();
    }
};

} // namespace

TEST_F(ComposerHandoverTest, PresentingAnotherSopFirstWritesTheDrawingsOfTheOneOpen)
{
    struct Way
    {
        const char *name;
        std::function<void()> present;
    };
    const QString shared = home.path() + s("/Downloads/shared.orvtour");
    OrvTourDocument other;
    other.metadata.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    other.metadata.name = s("From a colleague");
    other.metadata.createdAt = QDateTime(QDate(2026, 11, 2), QTime(9, 15), Qt::UTC);
    other.metadata.lastModifiedAt = other.metadata.createdAt;
    put(shared, other.encode());
    const QList<Way> ways = {
        {"New SOP", [this] { delegate->tourActions()->newBlankSOP(); }},
        {"an .orvtour handed to the application",
         [this, shared] {
             delegate->accountServices()->router().routeIncomingURL(QUrl::fromLocalFile(shared));
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        delegate->composerModel().dismiss();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return section() && section()->listPage()->isVisible(); }));
        const std::shared_ptr<ComposerSession> session = newSopWithAScreenshot();
        ASSERT_TRUE(session);
        const QString file = session->orvtourURL()->toLocalFile();
        const QString shot = session->metadata().shots.value(0).id;
        ASSERT_TRUE(session->document(shot));
        drawOnTheScreenshot(*session);
        const std::weak_ptr<ComposerSession> first = session;

        way.present();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::shared_ptr<ComposerSession> now = delegate->composerHost()->session();
                return now && now != first.lock() && now->orvtourURL() &&
                       now->orvtourURL()->toLocalFile() != file;
            },
            10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return composer() && composer()->isVisible(); }));

        // The first SOP's file, read back, holds the drawing and says so.
        ASSERT_TRUE(untilRepacked([&] {
            const std::optional<OrvTourDocument> document = readBack(file);
            return document && document->annotated.contains(shot);
        })) << file.toStdString();
        const OrvTourDocument document = *readBack(file);
        EXPECT_TRUE(document.annotationStates.contains(shot));
        ASSERT_EQ(document.metadata.shots.size(), 1);
        EXPECT_TRUE(document.metadata.shots[0].hasAnnotated);
        EXPECT_TRUE(document.originals.contains(shot));
    }
}

TEST_F(ComposerHandoverTest, ASopReopenedRightAfterBackShowsItsLastDrawingAndKeepsEveryScreenshot)
{
    std::shared_ptr<ComposerSession> session = newSopWithAScreenshot();
    ASSERT_TRUE(session);
    const QString file = session->orvtourURL()->toLocalFile();
    const QString shot = session->metadata().shots.value(0).id;
    const QString tourId = session->metadata().id;
    ASSERT_TRUE(untilFirstPacked(*session));
    drawOnTheScreenshot(*session);

    // Back, and the card clicked again while the drawing is still on its way to the file
    // (the application's time stands still until the test moves it).
    session.reset();
    composer()->backButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section() && section()->listPage()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section()->grid()->entries().size() == 1; }, 10000));
    ASSERT_EQ(section()->grid()->entries().constFirst().filePath, file);
    QTest::mouseClick(section()->grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      section()->grid()->cardRect(0).center());
    EXPECT_TRUE(delegate->composerHost()->isFinishing(tourId))
        << "the closed composer still writes";

    std::shared_ptr<ComposerSession> reopened;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(ComposerSession::repackDelay);
            reopened = delegate->composerHost()->session();
            return reopened && reopened != session && reopened->didLoad();
        },
        15000));
    session.reset();
    ASSERT_EQ(reopened->metadata().shots.size(), 1);
    EXPECT_TRUE(reopened->metadata().shots[0].hasAnnotated) << "nothing stale";
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(reopened->document(shot)); }, 10000));
    EXPECT_EQ(reopened->document(shot)->annotations().size(), 1);

    // An edit of the reopened SOP packs every screenshot with it.
    reopened->edit([](TourLocalMetadata &m) { m.summary = s("Reopened"); });
    ASSERT_TRUE(untilRepacked([&] {
        const std::optional<OrvTourDocument> document = readBack(file);
        return document && document->metadata.summary == s("Reopened");
    }));
    const OrvTourDocument document = *readBack(file);
    EXPECT_TRUE(document.originals.contains(shot)) << "nothing missing";
    EXPECT_TRUE(document.annotated.contains(shot));
    EXPECT_TRUE(document.annotationStates.contains(shot));
}

TEST_F(ComposerHandoverTest, BackDuringAHeldSyncThenSyncFromTheLibraryCreatesTheTourOnce)
{
    const QString createPath = s("/api/v1/orvelo_capture/recorded_tour");
    server.on("POST", createPath,
              FakeServer::Response::json(R"({"tour_id": 77, "step_count": 1})"));
    server.onPrefix("POST", createPath + s("/"), [](const FakeServer::Request &) {
        return FakeServer::Response::json(R"({"tour_id": 77, "step_count": 1})");
    });
    const auto count = [this](const QString &path) {
        int found = 0;
        for (const FakeServer::Request &request : server.requests())
            found += request.method == "POST" && request.path == path;
        return found;
    };
    std::shared_ptr<ComposerSession> session = newSopWithAScreenshot();
    ASSERT_TRUE(session);
    const QString file = session->orvtourURL()->toLocalFile();
    const QString tourId = session->metadata().id;
    ASSERT_TRUE(untilRepacked([&] {
        const std::optional<OrvTourDocument> document = readBack(file);
        return document && document->metadata.steps.size() == 1;
    }));

    // The composer's Sync reaches the server, whose answer is late; Back meanwhile.
    server.hold("POST", createPath);
    composer()->saveControls()->syncButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, 10000));
    session.reset();
    composer()->backButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section() && section()->listPage()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section()->grid()->entries().size() == 1; }, 10000));

    // The same SOP synced from the library waits for the composer's answer.
    section()->selectButton()->click();
    QTest::mouseClick(section()->grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      section()->grid()->cardRect(0).center());
    ASSERT_EQ(section()->syncButton()->text(), s("Sync 1 to Orvelo"));
    section()->syncButton()->click();
    EXPECT_TRUE(delegate->composerHost()->isFinishing(tourId));
    server.stopHolding();
    server.releaseAll();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(ComposerSession::repackDelay);
            return section()->defaultToolbar()->isVisible();
        },
        20000));

    EXPECT_EQ(count(createPath), 1);
    EXPECT_EQ(count(createPath + s("/77")), 1) << "the library's Sync updates the tour";
    const std::optional<OrvTourDocument> document = readBack(file);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->metadata.odooTourId, 77);
}

TEST_F(ComposerHandoverTest, OpeningTheSopTheComposerShowsKeepsItsSessionAndItsWorkingFolder)
{
    const std::shared_ptr<ComposerSession> session = newSopWithAScreenshot();
    ASSERT_TRUE(session);
    const QString file = session->orvtourURL()->toLocalFile();
    const QString shot = session->metadata().shots.value(0).id;
    const QString original =
        session->store()->tourDirectory() + s("/originals/") + shot + s(".png");
    ASSERT_TRUE(untilFirstPacked(*session));
    drawOnTheScreenshot(*session);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate->tourStore()->entries().size() == 1; }, 10000));

    // As a search hit opens it while the composer is on screen.
    awaitTask(
        delegate->tourActions()->openTourEntry(delegate->tourStore()->entries().constFirst()));
    EXPECT_TRUE(delegate->composerHost()->session() == session) << "the same session";
    EXPECT_EQ(session->document(shot)->annotations().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(original)) << "nothing unpacked over the open SOP";
    EXPECT_TRUE(composer() && composer()->isVisible());
}

TEST_F(ComposerHandoverTest, ADrawingMadeWhileItsPersonalDataCheckRunsIsInTheSopAfterBack)
{
    delegate.reset();
    defaults.set(SettingsKeys::sopHidePersonalData, true);
    launchInTheSopSection();
    // A screenshot whose check could not run waits for the next opening.
    checksFail = true;
    std::shared_ptr<ComposerSession> session = newSopWithAScreenshot();
    ASSERT_TRUE(session);
    const QString file = session->orvtourURL()->toLocalFile();
    const QString shot = session->metadata().shots.value(0).id;
    ASSERT_TRUE(session->document(shot));
    ASSERT_TRUE(ComposerSession::waitsForPersonalDataCheck(session->metadata().shots[0]));
    session.reset();
    composer()->backButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section() && section()->listPage()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section()->grid()->entries().size() == 1; }, 10000));

    // Opened again, its check runs, and meanwhile the user draws and goes Back.
    checksFail = false;
    checksHeld = true;
    const auto openTheCard = [&] {
        QTest::mouseClick(section()->grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          section()->grid()->cardRect(0).center());
        std::shared_ptr<ComposerSession> opened;
        (void)QTest::qWaitFor(
            [&] {
                clock.advance(ComposerSession::repackDelay);
                opened = delegate->composerHost()->session();
                return opened && opened->didLoad() && opened->document(shot);
            },
            15000);
        return opened;
    };
    session = openTheCard();
    ASSERT_TRUE(session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checksWaiting > 0; }, 10000))
        << "the opening did not check the waiting screenshot";
    drawOnTheScreenshot(*session);
    session.reset();
    composer()->backButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section() && section()->listPage()->isVisible(); }));
    checksHeld = false;
    ASSERT_TRUE(untilRepacked([&] {
        const std::optional<OrvTourDocument> document = readBack(file);
        return document && document->annotated.contains(shot) &&
               !document->metadata.shots.isEmpty() &&
               !ComposerSession::waitsForPersonalDataCheck(document->metadata.shots[0]);
    })) << "the drawing or the check's verdict is not in the SOP's file";

    session = openTheCard();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->document(shot)->annotations().size(), 1) << "the drawing was lost";
}
