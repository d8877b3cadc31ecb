#include "composer/ComposerSession.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationDocument.h"
#include "api/OdooAPIClient.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/RecordingComposerDialogs.h"
#include "support/SettingsHome.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/SopPersonalDataCheckQueue.h"
#include "tours/TourLocalStore.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>

namespace {

Annotation box()
{
    return Annotation::make(AnnotationShape::Rect{QRectF(10, 10, 30, 20), Qt::red, 3});
}

// A SOP of two screenshots A (steps 0 and 2) and B (step 1) in a temporary tours root,
// its library file next to it, and the session as the composer makes it.
class ComposerSessionTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        center.observe(SettingsStore::toursChangedNotification, &observer,
                       [this](const QVariantMap &) { ++toursChanged; });
    }

    void TearDown() override
    {
        session.reset();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(10);
        qunsetenv("ORVELO_TOURS_ROOT");
    }

    std::shared_ptr<TourLocalStore> twoScreenshots(const QString &name = s("Invoicing"))
    {
        auto store = awaitTask(TourLocalStore::createBlank(clock));
        awaitTask(store->updateMetadata([name](TourLocalMetadata &m) {
            m.name = name;
            for (const char *id : {"A", "B"}) {
                TourShot shot;
                shot.id = s(id);
                m.shots.append(shot);
            }
            for (const char *id : {"A", "B", "A"}) {
                TourLocalStep step;
                step.shotId = s(id);
                step.markerX = 25;
                step.markerY = 75;
                m.steps.append(step);
            }
        }));
        awaitTask(store->saveOriginal(pngOf({100, 80}, Qt::white), s("A")));
        awaitTask(store->saveOriginal(pngOf({100, 80}, Qt::white), s("B")));
        return store;
    }

    ComposerSession &open(std::shared_ptr<TourLocalStore> store,
                          std::optional<QUrl> document = std::nullopt, bool load = true)
    {
        ComposerSession::Dependencies deps;
        deps.settings = &settings;
        deps.notifications = &center;
        deps.clock = clock;
        deps.makeAPIClient = [this] { return std::make_unique<OdooAPIClient>(settings, center); };
        deps.dialogs = &dialogs;
        session = std::make_unique<ComposerSession>(std::move(store), std::move(document),
                                                    ComposerSession::SavedCallback(), deps);
        if (load)
            awaitTask(session->load());
        return *session;
    }

    QString documentPath() const { return home.path() + s("/SOPs/Invoicing.orvtour"); }
    QString tourFile(const char *relative) const
    {
        return session->store()->tourDirectory() + u'/' + s(relative);
    }

    QJsonObject metadataOnDisk() const
    {
        return QJsonDocument::fromJson(readFile(tourFile("metadata.json"))).object();
    }

    // Lets queued writes run without moving the clock.
    static void settle() { QTest::qWait(50); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    RecordingComposerDialogs dialogs;
    QObject observer;
    int toursChanged = 0;
    std::unique_ptr<ComposerSession> session;
};

} // namespace

TEST_F(ComposerSessionTest, OpensOnTheFirstStepOfTheFirstScreenshotWithItsDocument)
{
    ComposerSession &composer = open(twoScreenshots());
    EXPECT_FALSE(composer.isLoading());
    EXPECT_TRUE(composer.didLoad());
    EXPECT_FALSE(composer.hasUnsavedChanges());
    EXPECT_EQ(composer.selectedStepIndex(), 0);
    EXPECT_FALSE(composer.sopInfoExpanded());
    EXPECT_TRUE(composer.stepsExpanded());
    ASSERT_TRUE(composer.document(s("A")));
    EXPECT_FALSE(composer.document(s("B")));

    // A SOP without shots opens on its information, with nothing selected.
    ComposerSession &blank = open(awaitTask(TourLocalStore::createBlank(clock)));
    EXPECT_TRUE(blank.sopInfoExpanded());
    EXPECT_FALSE(blank.selectedStepIndex());
}

TEST_F(ComposerSessionTest, SelectingFlushesTheScreenshotLeftBehindAndOpensTheNewOne)
{
    ComposerSession &composer = open(twoScreenshots());
    const QString annotatedA = tourFile("annotated/A.png");
    composer.document(s("A"))->add(box());

    // Another step of the same screenshot: no flush.
    composer.select(2);
    settle();
    EXPECT_FALSE(QFileInfo::exists(annotatedA));

    // A step of another screenshot: A is written, B opened.
    composer.select(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(annotatedA); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(composer.document(s("B"))); }));
    EXPECT_TRUE(composer.metadata().shots[0].hasAnnotated);
    EXPECT_TRUE(composer.metadata().shots[0].isDirtyScreenshot);

    // Past the end: B is flushed, nothing opened.
    composer.document(s("B"))->add(box());
    composer.select(7);
    EXPECT_EQ(composer.selectedStepIndex(), 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(tourFile("annotated/B.png")); }));
}

TEST_F(ComposerSessionTest, AnEditThatPutsAnotherScreenshotUnderTheSelectionFlushesTheOneLeftBehind)
{
    ComposerSession &composer = open(twoScreenshots());
    composer.document(s("A"))->add(box());
    // The selected first step (on A) goes: the selection now names B's step.
    composer.edit([](TourLocalMetadata &m) { m.steps.removeFirst(); });
    EXPECT_EQ(composer.selectedShotId(), s("B"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(tourFile("annotated/A.png")); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(composer.document(s("B"))); }));
}

TEST_F(ComposerSessionTest, EveryEditIsWrittenAtOnceAndABurstIsRepackedOnce)
{
    QDir().mkpath(home.path() + s("/SOPs"));
    ComposerSession &composer = open(twoScreenshots(), QUrl::fromLocalFile(documentPath()));
    for (int n = 0; n < 10; ++n) {
        const QString name = s("Invoicing v%1").arg(n);
        composer.edit([name](TourLocalMetadata &m) { m.name = name; });
        // Written before the next edit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return metadataOnDisk().value(s("name")).toString() == name; }))
            << "edit " << n;
        clock->advance(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(composer.hasUnsavedChanges());
    EXPECT_TRUE(composer.metadata().needsSync);
    EXPECT_FALSE(QFileInfo::exists(documentPath()));
    EXPECT_EQ(toursChanged, 0);

    clock->advance(ComposerSession::repackDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toursChanged == 1; }));
    settle();
    EXPECT_EQ(toursChanged, 1);
    const ToolRun python = runTool(s("/usr/bin/python3"), {s("-c"), s(R"(
import io, json, plistlib, sys, zipfile
doc = plistlib.load(open(sys.argv[1], "rb"))
meta = json.load(open(sys.argv[2]))
print(doc["version"], doc["metadata"]["name"], meta["name"], meta["needsSync"])
)"), documentPath(), tourFile("metadata.json")});
    EXPECT_EQ(python.exitCode, 0) << python.errors.toStdString();
    EXPECT_EQ(QString::fromUtf8(python.output).trimmed(), s("1 Invoicing v9 Invoicing v9 True"));
}

TEST_F(ComposerSessionTest, RepacksOnlyWithADocumentAddressAndAnnounceAFailedOne)
{
    struct Row
    {
        const char *name;
        std::optional<QString> document;
        int announced;
    };
    put(home.path() + s("/not a folder"), "x");
    const QList<Row> rows = {
        {"no document", std::nullopt, 0},
        {"a folder that cannot exist", home.path() + s("/not a folder/Invoicing.orvtour"), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        toursChanged = 0;
        ComposerSession &composer =
            open(twoScreenshots(), row.document ? std::optional(QUrl::fromLocalFile(*row.document))
                                                : std::nullopt);
        composer.edit([](TourLocalMetadata &m) { m.summary = s("Monthly"); });
        settle();
        clock->advance(ComposerSession::repackDelay);
        settle();
        // The write may still be on its way on a busy machine.
        EXPECT_TRUE(QTest::qWaitFor([&] { return metadataOnDisk().value(s("summary")).toString() == s("Monthly"); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return toursChanged == row.announced; }));
        EXPECT_EQ(toursChanged, row.announced);
    }
}

TEST_F(ComposerSessionTest, AnEditBeforeTheLoadIsWrittenWithoutMarkingTheSOPChanged)
{
    ComposerSession &composer = open(twoScreenshots(), std::nullopt, false);
    composer.edit([](TourLocalMetadata &m) { m.summary = s("Early"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return metadataOnDisk().value(s("summary")).toString() == s("Early"); }));
    EXPECT_FALSE(composer.hasUnsavedChanges());
    EXPECT_FALSE(composer.metadata().needsSync);
}

TEST_F(ComposerSessionTest, SaveWritesEveryChangedScreenshotAndConfirmsForTwoSeconds)
{
    QDir().mkpath(home.path() + s("/SOPs"));
    ComposerSession &composer = open(twoScreenshots(), QUrl::fromLocalFile(documentPath()));
    composer.document(s("A"))->add(box());
    // Shot B shown, A's marks still only in its document.
    composer.select(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(composer.document(s("B"))); }));
    QFile::remove(tourFile("annotated/A.png"));
    composer.document(s("A"))->add(box());
    composer.edit([](TourLocalMetadata &m) { m.summary = s("Saved"); });

    awaitTask(composer.saveLocally());
    EXPECT_TRUE(dialogs.titles.isEmpty());
    EXPECT_FALSE(composer.isSaving());
    EXPECT_FALSE(composer.hasUnsavedChanges());
    EXPECT_TRUE(composer.metadata().needsSync);
    EXPECT_EQ(composer.savedTourName(), s("Invoicing"));
    EXPECT_TRUE(composer.savedOffline());
    EXPECT_GE(toursChanged, 1);
    EXPECT_TRUE(QFileInfo::exists(documentPath()));
    // A's marks reached its files: two boxes in the saved state.
    const ToolRun state = runTool(s("/usr/bin/python3"), {s("-c"), s(R"(
import plistlib, sys
print(len(plistlib.load(open(sys.argv[1], "rb"))["annotations"]))
)"), tourFile("annotation_state/A.plist")});
    EXPECT_EQ(QString::fromUtf8(state.output).trimmed(), s("2")) << state.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(tourFile("annotated/A.png")));

    clock->advance(ComposerSession::confirmationTime);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !composer.savedTourName(); }));
}

TEST_F(ComposerSessionTest, ASaveThatCannotWriteSaysSoAndKeepsTheChanges)
{
    ComposerSession &composer = open(twoScreenshots());
    composer.edit([](TourLocalMetadata &m) { m.summary = s("Lost?"); });
    settle();
    // The working folder is gone and a file stands in its place.
    const QString folder = composer.store()->tourDirectory();
    QDir(folder).removeRecursively();
    put(folder, "not a folder");

    awaitTask(composer.saveLocally());
    EXPECT_EQ(dialogs.titles, QStringList{ComposerSession::saveFailedTitle});
    EXPECT_TRUE(composer.hasUnsavedChanges());
    EXPECT_FALSE(composer.isSaving());
    EXPECT_FALSE(composer.savedTourName());
}

TEST_F(ComposerSessionTest, FlushWritesOnlyWhatChangedAndDrawsTheNumberedMarkers)
{
    struct Row
    {
        const char *name;
        const char *colour;
        bool mark;
        bool checking;
        bool writes;
        QColor marker;
    };
    const QList<Row> rows = {
        {"nothing drawn, nothing written before", "#00FF00", false, false, false, {}},
        {"a mark, green markers", "#00FF00", true, false, true, QColor(0, 255, 0)},
        {"an invalid colour draws the brand orange", "green", true, false, true, QColor(253, 87, 29)},
        {"held back while the check runs", "#00FF00", true, true, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ComposerSession &composer = open(twoScreenshots());
        const QString colour = s(row.colour);
        composer.edit([colour](TourLocalMetadata &m) { m.markerColorHex = colour; });
        if (row.mark)
            composer.document(s("A"))->add(box());
        if (row.checking)
            composer.checkQueue().addChecking({s("A")});
        awaitTask(composer.flushShot(s("A")));
        settle();
        EXPECT_EQ(QFileInfo::exists(tourFile("annotated/A.png")), row.writes);
        EXPECT_EQ(QFileInfo::exists(tourFile("report/A.png")), row.writes);
        EXPECT_EQ(composer.metadata().shots[0].hasAnnotated, row.writes);
        // An absent count of hidden areas stays absent.
        EXPECT_FALSE(composer.metadata().shots[0].autoHiddenCount);
        if (!row.writes)
            continue;
        // The first marker of A (step 0, numbered 1) sits at 25 % across, 75 % down.
        const ToolRun pixel = runTool(s("/usr/bin/python3"), {s("-c"), s(R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
# Inside the badge, left of its number.
r, g, b = image.getpixel((int(image.width * 0.25) - 15, int(image.height * 0.75)))
print(r, g, b)
)"), tourFile("report/A.png")});
        ASSERT_EQ(pixel.exitCode, 0) << pixel.errors.toStdString();
        const QStringList rgb = QString::fromUtf8(pixel.output).trimmed().split(u' ');
        ASSERT_EQ(rgb.size(), 3);
        const QColor seen(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt());
        EXPECT_LT(std::abs(seen.red() - row.marker.red()) + std::abs(seen.green() - row.marker.green()) +
                      std::abs(seen.blue() - row.marker.blue()),
                  60)
            << seen.name().toStdString();
    }

    // The image cannot be written: the record does not claim it.
    {
        ComposerSession &composer = open(twoScreenshots());
        QDir(tourFile("annotated")).removeRecursively();
        put(tourFile("annotated"), "not a folder");
        composer.document(s("A"))->add(box());
        awaitTask(composer.flushShot(s("A")));
        settle();
        EXPECT_FALSE(composer.metadata().shots[0].hasAnnotated);
        EXPECT_FALSE(composer.metadata().shots[0].isDirtyScreenshot);
        const QJsonObject shot = metadataOnDisk().value(s("shots")).toArray()[0].toObject();
        EXPECT_FALSE(shot.value(s("hasAnnotated")).toBool());
    }

    // All marks removed after an image was written: a clean image replaces it.
    ComposerSession &composer = open(twoScreenshots());
    composer.document(s("A"))->add(box());
    awaitTask(composer.flushShot(s("A")));
    composer.document(s("A"))->removeAll();
    QFile::remove(tourFile("annotated/A.png"));
    awaitTask(composer.flushShot(s("A")));
    ASSERT_TRUE(QFileInfo::exists(tourFile("annotated/A.png")));
    EXPECT_EQ(QImage(tourFile("annotated/A.png")).pixelColor(20, 15), QColor(Qt::white));
}

TEST_F(ComposerSessionTest, ExportSuggestsANameAndSaysWhyItRefuses)
{
    ComposerSession &composer = open(twoScreenshots(s("")));
    dialogs.savePath.clear();
    awaitTask(composer.exportAsOrvTour());
    ASSERT_EQ(dialogs.savePanels.size(), 1);
    EXPECT_EQ(dialogs.savePanels[0].suggestedName, s("tour"));
    EXPECT_EQ(dialogs.savePanels[0].filter, s("SOP (*.orvtour)"));
    EXPECT_EQ(dialogs.savePanels[0].prompt, s("Export"));

    // A screenshot waiting for the personal-data check is not shared.
    composer.edit([](TourLocalMetadata &m) { m.shots[0].personalDataCheckPending = true; });
    settle();
    dialogs.savePath = home.path() + s("/Shared.orvtour");
    awaitTask(composer.exportAsOrvTour());
    EXPECT_EQ(dialogs.titles, QStringList{ComposerSession::exportFailedTitle});
    EXPECT_EQ(dialogs.messages,
              QStringList{s("Some screenshots have not been checked for personal data yet. Wait for the "
                            "check to finish, or open the SOP again to repeat it.")});
    EXPECT_FALSE(QFileInfo::exists(dialogs.savePath));
}

TEST_F(ComposerSessionTest, AnAddScreenshotRequestOpensThePopoverAfterAPauseUnlessIgnored)
{
    ComposerSession &loading = open(twoScreenshots(), std::nullopt, false);
    loading.requestAddScreenshot(true);
    EXPECT_EQ(loading.scrollToAddRowToken(), 0) << "still loading";

    ComposerSession &composer = open(twoScreenshots());
    composer.setStepsExpanded(false);
    composer.requestAddScreenshot(false);
    EXPECT_EQ(composer.scrollToAddRowToken(), 0) << "no capture service";

    composer.requestAddScreenshot(true);
    EXPECT_TRUE(composer.stepsExpanded());
    EXPECT_EQ(composer.scrollToAddRowToken(), 1);
    EXPECT_FALSE(composer.showAddSource());
    clock->advance(ComposerSession::addSourceDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer.showAddSource(); }));
    composer.requestAddScreenshot(true);
    EXPECT_EQ(composer.scrollToAddRowToken(), 1) << "the popover is open";
}
