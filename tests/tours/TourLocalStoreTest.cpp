#include "tours/TourLocalStore.h"

#include "annotation/AnnotationDocument.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/ToolRun.h"
#include "tours/OrvTourDocument.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Kind = TourLocalStore::OriginalForCheck::Kind;
using Result = TourLocalStore::PersonalDataCheckResult;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

QImage sampleImage(QColor color = Qt::blue)
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

QByteArray pngOf(const QImage &image)
{
    return *AnnotationDocument::encodePNG(image);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TourShot shot(const char *id, const char *kind = "browser")
{
    TourShot made;
    made.id = s(id);
    made.kindRaw = s(kind);
    return made;
}

// A blank tour under a temporary tours root, its clock under the test's control.
class TourLocalStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("ORVELO_TOURS_ROOT", root.path().toUtf8());
        store = awaitTask(TourLocalStore::createBlank(clock));
    }
    void TearDown() override { qunsetenv("ORVELO_TOURS_ROOT"); }

    QString file(const QString &relative) const { return store->tourDirectory() + u'/' + relative; }
    QByteArray metadataJson() const { return readFile(file(s("metadata.json"))); }

    void addShots(QList<TourShot> shots)
    {
        auto change = [shots](TourLocalMetadata &record) { record.shots = shots; };
        awaitTask(store->updateMetadata(change));
    }
    const TourShot &shotNamed(const char *id) const
    {
        for (const TourShot &candidate : store->metadata().shots) {
            if (candidate.id == s(id))
                return candidate;
        }
        throw std::runtime_error("no such shot");
    }

    QTemporaryDir root;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<TourLocalStore> store;
};

TEST_F(TourLocalStoreTest, ABlankTourHasItsFoldersAndAMinimalRecord)
{
    EXPECT_EQ(store->tourDirectory(), root.path() + u'/' + store->metadata().id);
    const QDir folder(store->tourDirectory());
    EXPECT_EQ(folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({s("annotated"), s("annotation_state"), s("originals")}));

    const ToolRun run = runTool(s("python3"), {s("-c"), s(R"(
import json, sys
record = json.load(open(sys.argv[1]))
print(record["createdAt"] == record["lastModifiedAt"], record["needsSync"], record["markerRadius"],
      record["markerColorHex"], sorted(k for k in ("categoryId", "odooTourId", "serverWriteDate") if k in record),
      record["name"].startswith("Tour "), record["id"] == sys.argv[2])
)"),
                                               file(s("metadata.json")), store->metadata().id});
    ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
    EXPECT_EQ(run.output.trimmed(), QByteArray("True False 24 #FD571D [] True True"));

    // Same clock, same name; still two tours.
    const auto second = awaitTask(TourLocalStore::createBlank(clock));
    EXPECT_EQ(second->metadata().name, store->metadata().name);
    EXPECT_NE(second->tourDirectory(), store->tourDirectory());
}

TEST_F(TourLocalStoreTest, AnOriginalOfAnUnknownShotIsStoredWithoutTouchingTheRecord)
{
    addShots({shot("known")});
    const QByteArray before = metadataJson();
    const QDateTime modified = store->metadata().lastModifiedAt;
    clock->advance(std::chrono::minutes(5));

    awaitTask(store->saveOriginal(QByteArray("first"), s("stranger")));
    awaitTask(store->saveOriginal(QByteArray("second"), s("stranger")));

    EXPECT_EQ(readFile(file(s("originals/stranger.png"))), QByteArray("second"));
    EXPECT_EQ(metadataJson(), before);
    EXPECT_EQ(store->metadata().lastModifiedAt, modified);

    awaitTask(store->saveOriginal(QByteArray("bytes"), s("known")));
    EXPECT_TRUE(shotNamed("known").hasOriginal);
    EXPECT_FALSE(shotNamed("known").isDirtyScreenshot);
    EXPECT_NE(metadataJson(), before);
}

TEST_F(TourLocalStoreTest, SavingAnAnnotatedImageMarksTheShotOnlyWhenEverythingIsWritten)
{
    addShots({shot("a")});
    AnnotationDocument state(sampleImage());
    const QString image = file(s("annotated/a.png"));
    const QString stateFile = file(s("annotation_state/a.plist"));

    // Nothing can be encoded: nothing written.
    EXPECT_THROW(
        {
            try {
                awaitTask(store->saveAnnotated(QImage(), state, s("a")));
            } catch (const TourLocalStoreError &error) {
                EXPECT_EQ(error.kind(), TourLocalStoreError::Kind::ImageEncodingFailed);
                throw;
            }
        },
        TourLocalStoreError);
    EXPECT_FALSE(QFile::exists(image));
    EXPECT_FALSE(QFile::exists(stateFile));
    EXPECT_FALSE(shotNamed("a").hasAnnotated);

    // The image cannot be written: no state, no flags.
    ASSERT_TRUE(QDir(file(s("annotated"))).removeRecursively());
    {
        QFile blocker(file(s("annotated")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_THROW(
        {
            try {
                awaitTask(store->saveAnnotated(sampleImage(Qt::red), state, s("a")));
            } catch (const TourLocalStoreError &error) {
                EXPECT_EQ(error.kind(), TourLocalStoreError::Kind::ImageWriteFailed);
                throw;
            }
        },
        TourLocalStoreError);
    EXPECT_FALSE(QFile::exists(stateFile));
    EXPECT_FALSE(shotNamed("a").hasAnnotated);
    EXPECT_FALSE(shotNamed("a").isDirtyScreenshot);

    ASSERT_TRUE(QFile::remove(file(s("annotated"))));
    awaitTask(store->saveAnnotated(sampleImage(Qt::red), state, s("a")));
    EXPECT_TRUE(shotNamed("a").hasAnnotated);
    EXPECT_TRUE(shotNamed("a").isDirtyScreenshot);
    EXPECT_EQ(QImage::fromData(readFile(image)).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(QFile::exists(stateFile));
}

TEST_F(TourLocalStoreTest, TheOriginalForTheCheckIsDecodedByContent)
{
    struct Row
    {
        const char *name;
        std::function<void(const QString &path)> prepare;
        Kind kind;
        bool fingerprintIsSha256;
        const char *fingerprint;
    };
    const QByteArray jpeg = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        sampleImage().save(&buffer, "JPEG");
        return bytes;
    }();
    const Row rows[] = {
        {"missing", [](const QString &) {}, Kind::Missing, false, ""},
        {"not an image",
         [](const QString &path) {
             QFile out(path);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write("plain text, no pixels");
         },
         Kind::Undecodable, true, ""},
        {"unreadable", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); },
         Kind::Undecodable, false, "unreadable"},
        {"a JPEG behind a .png name",
         [&jpeg](const QString &path) {
             QFile out(path);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write(jpeg);
         },
         Kind::Image, true, ""},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = QStringLiteral("shot%1").arg(++n);
        const QString path = file(s("originals/") + id + s(".png"));
        row.prepare(path);

        const TourLocalStore::OriginalForCheck found = awaitTask(store->originalForCheck(id));
        EXPECT_EQ(found.kind, row.kind);
        if (row.fingerprintIsSha256) {
            const ToolRun sum = runTool(s("sha256sum"), {path});
            EXPECT_EQ(found.fingerprint, QString::fromLatin1(sum.output.left(64)));
        } else {
            EXPECT_EQ(found.fingerprint, s(row.fingerprint));
        }
        if (row.kind == Kind::Image) {
            EXPECT_EQ(found.image.size(), QSize(8, 6));
        }
    }
}

TEST_F(TourLocalStoreTest, CheckedImagesOfAReplacedOriginalAreDropped)
{
    addShots({shot("a")});
    awaitTask(store->saveOriginal(pngOf(sampleImage(Qt::blue)), s("a")));
    const QString checkedOn = awaitTask(store->originalForCheck(s("a"))).fingerprint;
    awaitTask(store->saveOriginal(pngOf(sampleImage(Qt::green)), s("a")));
    const QByteArray before = metadataJson();

    AnnotationDocument state(sampleImage());
    const bool saved = awaitTask(store->saveCheckedImages(
        sampleImage(Qt::black), state, sampleImage(Qt::black), s("a"), checkedOn));

    EXPECT_FALSE(saved);
    EXPECT_FALSE(QFile::exists(file(s("annotated/a.png"))));
    EXPECT_FALSE(QFile::exists(file(s("annotation_state/a.plist"))));
    EXPECT_FALSE(QDir(file(s("report"))).exists());
    EXPECT_EQ(metadataJson(), before);

    const QString current = awaitTask(store->originalForCheck(s("a"))).fingerprint;
    EXPECT_TRUE(awaitTask(store->saveCheckedImages(sampleImage(Qt::black), state,
                                                   sampleImage(Qt::black), s("a"), current)));
    EXPECT_TRUE(QFile::exists(file(s("report/a.png"))));
    EXPECT_TRUE(shotNamed("a").hasAnnotated);
}

TEST_F(TourLocalStoreTest, CheckResultsApplyOnlyToTheOriginalTheyWereComputedOn)
{
    TourShot heading = shot("heading", "section");
    heading.personalDataCheckPending = true;
    TourShot waiting = shot("waiting");
    waiting.personalDataCheckPending = true;
    waiting.autoHiddenCount = 1;
    addShots({heading, shot("fresh"), shot("stale"), shot("gone"), shot("gone2"), waiting});
    awaitTask(store->saveOriginal(QByteArray("fresh bytes"), s("fresh")));
    awaitTask(store->saveOriginal(QByteArray("new bytes"), s("stale")));
    const QString freshPrint = TourLocalStore::fingerprint(QByteArray("fresh bytes"));
    const QString stalePrint = TourLocalStore::fingerprint(QByteArray("old bytes"));

    // Empty results touch nothing but headings.
    const QByteArray before = metadataJson();
    clock->advance(std::chrono::minutes(1));
    EXPECT_TRUE(awaitTask(store->applyPersonalDataCheckResults({})).isEmpty());
    EXPECT_FALSE(shotNamed("heading").personalDataCheckPending.has_value());
    EXPECT_EQ(shotNamed("waiting").personalDataCheckPending, true);
    EXPECT_EQ(shotNamed("waiting").autoHiddenCount, 1);
    EXPECT_NE(metadataJson(), before);

    struct Row
    {
        const char *shot;
        std::optional<QString> original;
        bool applies;
    };
    const Row rows[] = {
        {"fresh", freshPrint, true},      {"stale", stalePrint, false},
        {"gone", std::nullopt, true},     // no original then, none now
        {"gone2", freshPrint, false},     // an original then, none now
        {"waiting", std::nullopt, false}, // no fingerprint while an original exists
    };
    awaitTask(store->saveOriginal(QByteArray("waiting bytes"), s("waiting")));
    QHash<QString, Result> results;
    for (const Row &row : rows)
        results.insert(s(row.shot), Result{3, false, std::nullopt, row.original});
    results.insert(s("heading"), Result{7, true, true, std::nullopt});

    const QSet<QString> applied = awaitTask(store->applyPersonalDataCheckResults(results));

    for (const Row &row : rows) {
        SCOPED_TRACE(row.shot);
        const TourShot &checked = shotNamed(row.shot);
        EXPECT_EQ(applied.contains(s(row.shot)), row.applies);
        if (row.applies) {
            EXPECT_EQ(checked.autoHiddenCount, 3);
            EXPECT_EQ(checked.personalDataCheckPending, false);
            EXPECT_FALSE(checked.personalDataNotChecked.has_value());
        } else {
            EXPECT_NE(checked.autoHiddenCount, 3);
        }
    }
    EXPECT_FALSE(applied.contains(s("heading")));
    EXPECT_FALSE(shotNamed("heading").autoHiddenCount.has_value());
    EXPECT_EQ(shotNamed("waiting").personalDataCheckPending, true);
}

TEST_F(TourLocalStoreTest, ADamagedAnnotationStateOpensAsAFreshDocumentOverTheOriginal)
{
    addShots({shot("a")});
    EXPECT_EQ(awaitTask(store->loadAnnotationDocument(s("a"))), nullptr);

    awaitTask(store->saveOriginal(pngOf(sampleImage(Qt::green)), s("a")));
    AnnotationDocument edited(sampleImage(Qt::green));
    edited.setAnnotations({Annotation::make(
        AnnotationShape(AnnotationShape::FilledRect{QRectF(1, 1, 2, 2), QColor(Qt::black)}))});
    awaitTask(store->saveAnnotated(sampleImage(Qt::black), edited, s("a")));
    auto loaded = awaitTask(store->loadAnnotationDocument(s("a")));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->annotations().size(), 1);
    EXPECT_EQ(loaded->thread(), store->thread());

    {
        QFile damaged(file(s("annotation_state/a.plist")));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("bplist00 broken");
    }
    loaded = awaitTask(store->loadAnnotationDocument(s("a")));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->annotations().isEmpty());
    EXPECT_EQ(loaded->baseImage().pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(TourLocalStoreTest, AShotIdThatCouldNameAPathIsRefusedBeforeAnythingIsWritten)
{
    addShots({shot("a")});
    const QString bad = s("../x");
    AnnotationDocument state(sampleImage());
    const QByteArray before = metadataJson();
    const QStringList rootBefore =
        QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const std::pair<const char *, std::function<void()>> operations[] = {
        {"saveOriginal", [&] { awaitTask(store->saveOriginal(QByteArray("x"), bad)); }},
        {"saveAnnotated", [&] { awaitTask(store->saveAnnotated(sampleImage(), state, bad)); }},
        {"saveReportImage", [&] { awaitTask(store->saveReportImage(sampleImage(), bad)); }},
        {"loadAnnotationDocument", [&] { awaitTask(store->loadAnnotationDocument(bad)); }},
        {"originalForCheck", [&] { awaitTask(store->originalForCheck(bad)); }},
        {"saveCheckedImages",
         [&] {
             awaitTask(store->saveCheckedImages(sampleImage(), state, sampleImage(), bad, s("f")));
         }},
    };
    for (const auto &[name, operation] : operations) {
        SCOPED_TRACE(name);
        try {
            operation();
            ADD_FAILURE() << "accepted";
        } catch (const TourLocalStoreError &error) {
            EXPECT_EQ(error.kind(), TourLocalStoreError::Kind::InvalidIdentifier);
        }
    }
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), rootBefore);
    EXPECT_EQ(
        QDir(store->tourDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({s("annotated"), s("annotation_state"), s("metadata.json"), s("originals")}));
    EXPECT_TRUE(QDir(file(s("originals"))).isEmpty());
    EXPECT_EQ(metadataJson(), before);

    // Nor can a record make a store over a path.
    TourLocalMetadata record = store->metadata();
    record.id = s("incoming");
    EXPECT_THROW(TourLocalStore::open(root.path(), record), TourLocalStoreError);
    EXPECT_THROW(TourLocalStore::directoryFor(s("../tours")), TourLocalStoreError);
}

} // namespace

namespace {

void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

} // namespace

TEST_F(TourLocalStoreTest, PackingAndUnpackingCarryTheFolderAndTheLiveRecord)
{
    TourShot shot;
    shot.id = s("s1");
    addShots({shot});
    put(file(s("originals/s1.jpg")), "jpeg bytes");
    put(file(s("originals/nested/x.png")), "not packed");
    put(file(s("annotated/s1.png")), "annotated bytes");
    put(file(s("annotation_state/s1.plist")), "state bytes");
    // "metadata.json" on disk lags behind the live record: the record is what travels.
    put(file(s("metadata.json")), "{}");

    const QString document = root.path() + s("/Packed.orvtour");
    awaitTask(store->exportAsOrvTour(document));
    const QByteArray packed = runTool(s("python3"), {s("-c"), s(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(sorted(d['originals']), d['originals']['s1'], 'reportImages' in d, d['metadata']['shots'][0]['id']))"),
                                                    document})
                               .output.trimmed();
    EXPECT_EQ(packed, QByteArray("['s1'] b'jpeg bytes' False s1"));

    // Opening rebuilds the folder from the document: files it does not hold are gone.
    put(file(s("originals/stray.png")), "only in the folder");
    std::shared_ptr<TourLocalStore> opened = awaitTask(TourLocalStore::openOrvTour(document, clock));
    EXPECT_EQ(opened->tourDirectory(), store->tourDirectory());
    EXPECT_EQ(opened->metadata(), store->metadata());
    EXPECT_EQ(filesUnder(opened->tourDirectory()),
              (QStringList{s("annotated"), s("annotated/s1.png"), s("annotation_state"),
                           s("annotation_state/s1.plist"), s("metadata.json"), s("originals"),
                           s("originals/s1.png")}));
    EXPECT_EQ(readFile(file(s("originals/s1.png"))), QByteArray("jpeg bytes"));

    // With a report image, the document carries it and opening makes the folder.
    put(file(s("report/s1.png")), "report bytes");
    awaitTask(opened->exportAsOrvTour(document));
    awaitTask(TourLocalStore::openOrvTour(document, clock));
    EXPECT_EQ(readFile(file(s("report/s1.png"))), QByteArray("report bytes"));
}

TEST_F(TourLocalStoreTest, ADocumentThatCannotBeOpenedLeavesEveryFolderAsItWas)
{
    put(file(s("originals/keep.png")), "kept");
    const QStringList before = filesUnder(root.path());
    OrvTourDocument newer;
    newer.version = 2;
    newer.metadata = store->metadata();
    OrvTourDocument hostile;
    hostile.metadata = store->metadata();
    hostile.originals.insert(s("../escape"), "x");
    OrvTourDocument incoming;
    incoming.metadata = store->metadata();
    incoming.metadata.id = s("incoming");
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"newer", newer.encode()},
        {"hostile key", hostile.encode()},
        {"incoming", incoming.encode()},
        {"damaged", newer.encode().left(40)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root.path() + s("/../") + s(c.name) + s(".orvtour");
        put(path, c.bytes);
        EXPECT_THROW(awaitTask(TourLocalStore::openOrvTour(path, clock)), OrveloError);
        QFile::remove(path);
        EXPECT_EQ(filesUnder(root.path()), before);
    }
}
