#include "tours/SopPersonalDataRedactor.h"

#include "annotation/AnnotationDocument.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeSecretStore.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/Utf8.h"
#include "tours/SopSharePrivacy.h"
#include "tours/TourLocalStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

QByteArray screenshotPNG(QColor color = Qt::white)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(color);
    return *AnnotationDocument::encodePNG(image);
}

// What the fake recognition "reads" on every screenshot: an address at (10, 10, 100, 20).
const SopPersonalDataRedactor::Lines addressLine{
    {{s("Mail:"), QRectF(0, 10, 8, 20)}, {s("alice@example.com"), QRectF(10, 10, 100, 20)}}};
const SopPersonalDataRedactor::Lines plainLine{{{s("Hello"), QRectF(0, 10, 30, 20)}}};

// A real store on a temporary tours root, real settings, and recognition replaced by
// what the test says the screenshot shows.
class SopPersonalDataRedactorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("ORVELO_TOURS_ROOT", root.path().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("ORVELO_TOURS_ROOT");
        qunsetenv("TESSDATA_PREFIX");
    }

    std::shared_ptr<TourLocalStore> tourWith(QList<TourShot> shots)
    {
        auto store = awaitTask(TourLocalStore::createBlank());
        awaitTask(store->updateMetadata([shots](TourLocalMetadata &record) { record.shots = shots; }));
        return store;
    }

    static TourShot waitingShot(const char *id, const char *kind = "browser")
    {
        TourShot shot;
        shot.id = s(id);
        shot.kindRaw = s(kind);
        shot.personalDataCheckPending = true;
        return shot;
    }

    static const TourShot &shotOf(const TourLocalStore &store, const char *id)
    {
        for (const TourShot &shot : store.metadata().shots) {
            if (shot.id == s(id))
                return shot;
        }
        throw std::runtime_error("no such shot");
    }

    static QString fileOf(const TourLocalStore &store, const char *relative)
    {
        return store.tourDirectory() + u'/' + s(relative);
    }

    SopPersonalDataRedactor::Recognize recognizer()
    {
        return [this](QImage) -> QCoro::Task<SopPersonalDataRedactor::Lines> {
            ++recognitions;
            if (duringRecognition)
                co_await duringRecognition();
            if (failRecognition)
                throw std::runtime_error("recognition failed");
            co_return SopPersonalDataRedactor::Lines(seen); // a plain co_return would move it
        };
    }

    QTemporaryDir root;
    TempHome home;
    UserDefaults defaults{home.configHome() + s("/com.orvelo.capture/defaults.plist")};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    SettingsStore settings{defaults, keychain, center};

    SopPersonalDataRedactor::Lines seen = addressLine;
    bool failRecognition = false;
    std::function<QCoro::Task<>()> duringRecognition;
    int recognitions = 0;
    SopPersonalDataRedactor redactor{settings, recognizer()};
};

} // namespace

TEST_F(SopPersonalDataRedactorTest, EachSituationLeavesTheShotAsItShould)
{
    QTemporaryDir noModels;
    using Shot = std::function<void(TourShot &)>;
    using Files = std::function<void(TourLocalStore &)>;
    const auto none = std::nullopt;
    const struct
    {
        const char *name;
        Shot shot;
        Files files;
        bool hide;
        bool modelsMissing;
        bool failRecognition;
        // The shot afterwards, and whether its covered and report images were written.
        std::optional<bool> pending;
        std::optional<bool> notChecked;
        std::optional<qint64> count;
        bool written;
    } cases[] = {
        {"covering off", {}, {}, false, false, false, none, none, none, false},
        {"recognition unavailable", {}, {}, true, true, false, none, true, none, false},
        {"original missing", [](TourShot &shot) { shot.autoHiddenCount = 5; },
         [](TourLocalStore &store) { QFile::remove(fileOf(store, "originals/a.png")); }, true, false,
         false, none, none, 5, false},
        {"original is no image", {},
         [](TourLocalStore &store) { put(fileOf(store, "originals/a.png"), "not an image"); }, true,
         false, false, true, none, none, false},
        {"recognition fails", {}, {}, true, false, true, true, none, none, false},
        {"covered image cannot be written", {},
         [](TourLocalStore &store) {
             QDir(fileOf(store, "annotated")).removeRecursively();
             put(fileOf(store, "annotated"), "a file where the folder was");
         },
         true, false, false, true, none, none, false},
        {"checked", [](TourShot &shot) { shot.autoHiddenCount = 9; }, {}, true, false, false, none,
         none, 1, true},
        {"let through unchecked before, recognition back",
         [](TourShot &shot) {
             shot.personalDataCheckPending.reset();
             shot.personalDataNotChecked = true;
         },
         {}, true, false, false, none, none, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TourShot shot = waitingShot("a");
        if (c.shot)
            c.shot(shot);
        auto store = tourWith({shot});
        awaitTask(store->saveOriginal(screenshotPNG(), s("a")));
        if (c.files)
            c.files(*store);
        settings.setSopHidePersonalData(c.hide);
        if (c.modelsMissing)
            qputenv("TESSDATA_PREFIX", noModels.path().toUtf8());
        else
            qunsetenv("TESSDATA_PREFIX");
        failRecognition = c.failRecognition;
        recognitions = 0;

        const SopPersonalDataRedactor::Outcome outcome = awaitTask(redactor.check(store), 30000);

        EXPECT_TRUE(outcome.changed);
        const TourShot &after = shotOf(*store, "a");
        EXPECT_EQ(after.personalDataCheckPending, c.pending);
        EXPECT_EQ(after.personalDataNotChecked, c.notChecked);
        EXPECT_EQ(after.autoHiddenCount, c.count);
        EXPECT_EQ(QFile::exists(fileOf(*store, "report/a.png")), c.written);
        EXPECT_EQ(outcome.checked.contains(s("a")), c.written);
        if (!c.hide || c.modelsMissing) {
            EXPECT_EQ(recognitions, 0);
        }
    }
}

TEST_F(SopPersonalDataRedactorTest, FindingsAreCoveredInTheSavedImagesAndState)
{
    auto store = tourWith({waitingShot("a"), waitingShot("clean"), waitingShot("heading", "section")});
    awaitTask(store->saveOriginal(screenshotPNG(), s("a")));
    const SopPersonalDataRedactor::Outcome outcome = awaitTask(redactor.check(store));

    const QImage annotated = QImage::fromData(readFile(fileOf(*store, "annotated/a.png")));
    ASSERT_FALSE(annotated.isNull());
    // Covered with the padding of 3 around the word; the label beside it is not.
    EXPECT_EQ(annotated.pixelColor(8, 8), QColor(Qt::black));
    EXPECT_EQ(annotated.pixelColor(112, 32), QColor(Qt::black));
    EXPECT_EQ(annotated.pixelColor(150, 50), QColor(Qt::white));
    EXPECT_TRUE(SopSharePrivacy::hasRedaction(readFile(fileOf(*store, "annotation_state/a.plist"))));
    const SopPersonalDataRedactor::CheckedShot checked = outcome.checked.value(s("a"));
    ASSERT_EQ(checked.blocks.size(), 1);
    EXPECT_TRUE(checked.blocks[0].autoDetected);
    EXPECT_EQ(checked.imageWidth, 200);
    // A shot without its original is let go; the heading's flag is cleared.
    EXPECT_FALSE(shotOf(*store, "clean").personalDataCheckPending);
    EXPECT_FALSE(shotOf(*store, "heading").personalDataCheckPending);

    // Nothing found and nothing drawn by the user: nothing is written.
    seen = plainLine;
    auto quiet = tourWith({waitingShot("a")});
    awaitTask(quiet->saveOriginal(screenshotPNG(), s("a")));
    awaitTask(redactor.check(quiet));
    EXPECT_EQ(shotOf(*quiet, "a").autoHiddenCount, 0);
    EXPECT_EQ(QDir(fileOf(*quiet, "annotated")).entryList(QDir::Files), QStringList());
    EXPECT_FALSE(QFile::exists(fileOf(*quiet, "annotation_state/a.plist")));
    EXPECT_FALSE(QFile::exists(fileOf(*quiet, "report/a.png")));
}

TEST_F(SopPersonalDataRedactorTest, TheUsersAnnotationsAreKeptOrLeftAlone)
{
    // Their own marks are drawn again under a check that finds nothing.
    seen = plainLine;
    auto store = tourWith({waitingShot("a")});
    awaitTask(store->saveOriginal(screenshotPNG(), s("a")));
    AnnotationDocument own(QImage::fromData(screenshotPNG()));
    own.add(Annotation::make(AnnotationShape::Rect{{150, 60, 20, 20}, Qt::red, 2}));
    awaitTask(store->saveAnnotated(QImage::fromData(screenshotPNG()), own, s("a")));
    QFile::remove(fileOf(*store, "annotated/a.png"));
    awaitTask(redactor.check(store));
    EXPECT_EQ(shotOf(*store, "a").autoHiddenCount, 0);
    EXPECT_TRUE(QFile::exists(fileOf(*store, "annotated/a.png")));
    EXPECT_TRUE(QFile::exists(fileOf(*store, "report/a.png")));

    // A state that cannot be loaded is not overwritten; the shot keeps waiting.
    seen = addressLine;
    auto damaged = tourWith({waitingShot("a")});
    awaitTask(damaged->saveOriginal(screenshotPNG(), s("a")));
    put(fileOf(*damaged, "annotation_state/a.plist"), "damaged");
    awaitTask(redactor.check(damaged));
    EXPECT_EQ(readFile(fileOf(*damaged, "annotation_state/a.plist")), QByteArray("damaged"));
    EXPECT_EQ(shotOf(*damaged, "a").personalDataCheckPending, true);
    EXPECT_FALSE(QFile::exists(fileOf(*damaged, "annotated/a.png")));
}

TEST_F(SopPersonalDataRedactorTest, AnOriginalReplacedDuringTheCheckKeepsItsShotWaiting)
{
    auto store = tourWith({waitingShot("a")});
    awaitTask(store->saveOriginal(screenshotPNG(), s("a")));
    duringRecognition = [&]() -> QCoro::Task<> {
        const QByteArray newer = screenshotPNG(Qt::gray);
        co_await store->saveOriginal(newer, s("a"));
    };
    const SopPersonalDataRedactor::Outcome outcome = awaitTask(redactor.check(store));
    EXPECT_TRUE(outcome.changed);
    EXPECT_TRUE(outcome.checked.isEmpty());
    EXPECT_EQ(shotOf(*store, "a").personalDataCheckPending, true);
    EXPECT_FALSE(QFile::exists(fileOf(*store, "annotated/a.png")));
}

TEST_F(SopPersonalDataRedactorTest, ChecksOfOneTourRunOneAfterAnother)
{
    auto store = tourWith({waitingShot("a")});
    awaitTask(store->saveOriginal(screenshotPNG(), s("a")));
    auto first = redactor.check(store);
    auto second = redactor.check(store);
    const SopPersonalDataRedactor::Outcome later = awaitTask(std::move(second));
    EXPECT_FALSE(later.changed);
    EXPECT_EQ(recognitions, 1);
    EXPECT_EQ(shotOf(*store, "a").autoHiddenCount, 1);

    // Nothing waits: the record is not even written again.
    const QByteArray record = readFile(fileOf(*store, "metadata.json"));
    const QDateTime modified = store->metadata().lastModifiedAt;
    EXPECT_FALSE(awaitTask(redactor.check(store)).changed);
    EXPECT_EQ(readFile(fileOf(*store, "metadata.json")), record);
    EXPECT_EQ(store->metadata().lastModifiedAt, modified);
}

namespace {

// Recognition that takes a while and finds nothing, for a redactor that goes meanwhile.
QCoro::Task<SopPersonalDataRedactor::Lines> slowRecognition(QImage)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    co_return SopPersonalDataRedactor::Lines{};
}

} // namespace

TEST_F(SopPersonalDataRedactorTest, ACheckWhoseRedactorGoesMeanwhileEndsWithoutVerdicts)
{
    auto store = tourWith({waitingShot("a")});
    awaitTask(store->saveOriginal(screenshotPNG(), s("a")));
    auto doomed = std::make_unique<SopPersonalDataRedactor>(settings, &slowRecognition);
    QCoro::Task<SopPersonalDataRedactor::Outcome> running = doomed->check(store);
    // The application quits while recognition runs.
    QTimer::singleShot(20, [&] { doomed.reset(); });
    const SopPersonalDataRedactor::Outcome outcome = awaitTask(std::move(running));
    EXPECT_FALSE(doomed);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(shotOf(*store, "a").personalDataCheckPending, true);
}

TEST(SopPersonalDataRedactor, CoversAreClippedToTheImage)
{
    const struct
    {
        const char *name;
        QRectF box;
        std::optional<QRectF> cover;
    } cases[] = {
        {"inside", {10, 10, 30, 5}, QRectF(10, 10, 30, 5)},
        {"past the right and bottom edges", {180, 90, 40, 20}, QRectF(180, 90, 20, 10)},
        {"drawn backwards", {40, 40, -30, -20}, QRectF(10, 20, 30, 20)},
        {"under half a pixel left inside", {199.6, 10, 5, 5}, std::nullopt},
        {"wholly outside", {250, 10, 5, 5}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Annotation> covers =
            SopPersonalDataRedactor::buildAnnotations({{PersonalDataKind::Card, c.box}}, 200, 100);
        if (!c.cover) {
            EXPECT_TRUE(covers.isEmpty());
            continue;
        }
        ASSERT_EQ(covers.size(), 1);
        const auto *rect = covers[0].shape.as<AnnotationShape::FilledRect>();
        ASSERT_TRUE(rect);
        EXPECT_EQ(rect->rect, *c.cover);
        EXPECT_EQ(rect->color, QColor(Qt::black));
        EXPECT_TRUE(covers[0].autoDetected);
        EXPECT_FALSE(covers[0].isRedaction);
    }
}
