#include "tours/TourLocalStore.h"

#include "annotation/AnnotationDocument.h"
#include "foundation/RecordCodec.h"
#include "foundation/Sha256.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/TourParts.h"
#include "support/Utf8.h"
#include "tours/OrvTourDocument.h"
#include "tours/SopShareRefusedError.h"
#include "tours/TourLocalStoreError.h"

#include <functional>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using Kind = TourLocalStore::OriginalForCheck::Kind;
using Result = TourLocalStore::PersonalDataCheckResult;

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

using tourparts::shot;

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

QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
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
    std::shared_ptr<TourLocalStore> opened =
        awaitTask(TourLocalStore::openOrvTour(document, clock));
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
    hostile.metadata.shots = {shot("../escape")};
    OrvTourDocument incoming;
    incoming.metadata = store->metadata();
    incoming.metadata.id = s("incoming");
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"newer", newer.encode()},
        {"hostile shot id", hostile.encode()},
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

namespace {

// An annotation state whose black box hides part of the screenshot.
std::unique_ptr<AnnotationDocument> coveringState()
{
    auto state = std::make_unique<AnnotationDocument>(sampleImage(Qt::white));
    state->add(Annotation::make(AnnotationShape::FilledRect{{0, 0, 4, 4}, Qt::black}));
    return state;
}

std::unique_ptr<AnnotationDocument> outliningState()
{
    auto state = std::make_unique<AnnotationDocument>(sampleImage(Qt::white));
    state->add(Annotation::make(AnnotationShape::Rect{{0, 0, 4, 4}, Qt::red, 2}));
    return state;
}

// Runs a Python script with `arguments`; its standard output, trimmed.
QByteArray python(const char *script, const QStringList &arguments)
{
    const ToolRun run = runTool(s("python3"), QStringList{s("-c"), s(script)} + arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors.constData();
    return run.output.trimmed();
}

template <typename Error, typename Kind>
void expectRefused(const std::function<void()> &call, Kind kind)
{
    try {
        call();
        ADD_FAILURE() << "not refused";
    } catch (const Error &error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
    }
}

} // namespace

TEST_F(TourLocalStoreTest, TheServerBodyWaitsForTheCheckAndCopiesTheRecord)
{
    TourShot intro = shot("intro", "section");
    intro.label = s("Intro");
    intro.personalDataCheckPending = true; // a heading never waits
    TourLocalStep onA;
    onA.shotId = s("a");
    onA.content = s("Click <b>Save</b>");
    auto change = [&](TourLocalMetadata &record) {
        record.name = s("Invoices — month end");
        record.summary = s("Close the month");
        record.description = s("<p>Steps for <i>accounting</i></p>");
        record.categoryId = 7;
        record.tagIds = {3, 4};
        record.url = s("https://erp.example.com/odoo/action-12");
        record.shots = {intro, shot("a"), shot("waiting")};
        record.steps = {onA};
    };
    awaitTask(store->updateMetadata(change));
    awaitTask(store->saveOriginal(pngOf(sampleImage(Qt::green)), s("a")));
    awaitTask(store->saveReportImage(sampleImage(Qt::yellow), s("a")));
    const TourLocalMetadata before = store->metadata();

    const QByteArray json = encodeJsonRecord(awaitTask(store->buildCreateRequest(true)));
    EXPECT_EQ(store->metadata(), before);
    const QString bodyPath = root.path() + s("/body.json");
    put(bodyPath, json);
    EXPECT_EQ(python(R"(
import base64, hashlib, json, sys
body = json.load(open(sys.argv[1]))
print(sorted(body))
print(body['name'], '|', body['summary'], '|', body['description'], '|', body['category_id'],
      body['tag_ids'], body['url'])
section, step = body['steps']
print(section['display_type'], section['name'], section['content'], 'screenshot_group' in section)
print(step['content'], step['screenshot_group'], 'step_id' in step)
print(hashlib.sha256(base64.b64decode(step['screenshot_b64'], validate=True)).hexdigest())
print(hashlib.sha256(base64.b64decode(step['report_image_b64'], validate=True)).hexdigest())
)",
                     {bodyPath})
                  .split('\n'),
              (QList<QByteArray>{
                  "['category_id', 'description', 'name', 'steps', 'summary', 'tag_ids', 'url']",
                  "Invoices \xe2\x80\x94 month end | Close the month | <p>Steps for "
                  "<i>accounting</i></p> | 7 "
                  "[3, 4] https://erp.example.com/odoo/action-12",
                  "line_section Intro Intro False",
                  "Click <b>Save</b> a False",
                  sha256HexOfFile(file(s("originals/a.png"))).toLatin1(),
                  sha256HexOfFile(file(s("report/a.png"))).toLatin1(),
              }));

    // A screenshot still waiting for the check blocks the body, even without steps.
    awaitTask(store->updateMetadata(
        [](TourLocalMetadata &record) { record.shots[2].personalDataCheckPending = true; }));
    expectRefused<SopShareRefusedError>([&] { awaitTask(store->buildCreateRequest(false)); },
                                        SopShareRefusedError::Kind::PersonalDataCheckPending);
}

TEST_F(TourLocalStoreTest, TheShareableDocumentShipsCoveredImagesInPlaceOfOriginals)
{
    addShots({shot("covered"), shot("outlined"), shot("no-original"), shot("heading", "section"),
              shot("unsaved")});
    awaitTask(store->saveOriginal("covered original", s("covered")));
    awaitTask(store->saveAnnotated(sampleImage(Qt::black), *coveringState(), s("covered")));
    awaitTask(store->saveReportImage(sampleImage(Qt::yellow), s("covered")));
    awaitTask(store->saveOriginal("outlined original", s("outlined")));
    awaitTask(store->saveAnnotated(sampleImage(Qt::red), *outliningState(), s("outlined")));
    awaitTask(store->saveAnnotated(sampleImage(Qt::black), *coveringState(), s("no-original")));
    // Files of a heading and of a deleted shot belong to nothing that is shared.
    put(file(s("originals/heading.png")), "heading");
    put(file(s("originals/deleted.png")), "deleted");
    put(file(s("report/deleted.png")), "deleted");
    put(file(s("annotation_state/deleted.plist")), "deleted");

    const QString shared = root.path() + s("/Shared.orvtour");
    awaitTask(store->exportShareableOrvTour(shared));
    EXPECT_EQ(python(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(sorted(d['originals']), sorted(d['annotated']), sorted(d['annotationStates']), sorted(d['reportImages']))
print(d['originals']['covered'] == d['annotated']['covered'], d['originals']['outlined'] == b'outlined original')
)",
                     {shared})
                  .split('\n'),
              (QList<QByteArray>{
                  "['covered', 'outlined'] ['covered', 'no-original', 'outlined'] ['outlined'] "
                  "['covered']",
                  "True True"}));

    // A cover without its rendered image: nothing is written.
    ASSERT_TRUE(QFile::remove(file(s("annotated/no-original.png"))));
    const QString refused = root.path() + s("/Refused.orvtour");
    expectRefused<SopShareRefusedError>([&] { awaitTask(store->exportShareableOrvTour(refused)); },
                                        SopShareRefusedError::Kind::CoveredImageMissing);
    EXPECT_FALSE(QFile::exists(refused));

    // A waiting screenshot refuses before anything is read; a waiting heading does not.
    ASSERT_TRUE(QFile::remove(file(s("annotation_state/no-original.plist"))));
    awaitTask(store->updateMetadata([](TourLocalMetadata &record) {
        record.shots[3].personalDataCheckPending = true;
        record.shots[4].personalDataCheckPending = false;
    }));
    awaitTask(store->exportShareableOrvTour(refused));
    awaitTask(store->updateMetadata(
        [](TourLocalMetadata &record) { record.shots[4].personalDataCheckPending = true; }));
    QFile::remove(refused);
    expectRefused<SopShareRefusedError>([&] { awaitTask(store->exportShareableOrvTour(refused)); },
                                        SopShareRefusedError::Kind::PersonalDataCheckPending);
    EXPECT_FALSE(QFile::exists(refused));
}

TEST_F(TourLocalStoreTest, AnImportCopyNeverReplacesAFileAndMarksOnlyScreenshots)
{
    OrvTourDocument source;
    source.version = 0;
    source.metadata = store->metadata();
    source.metadata.shots = {shot("heading", "section"), shot("a"), shot("b", "native")};
    source.originals.insert(s("a"), "a original");
    // From outside the library: a file of the same tour id beside the copy gives it an
    // id of its own (below).
    const QString sourcePath = root.path() + s("/outside/Source.orvtour");
    put(sourcePath, source.encode());

    const QString plain = root.path() + s("/Plain.orvtour");
    TourLocalStore::copyImportedOrvTour(sourcePath, plain, false);
    EXPECT_EQ(runTool(s("cmp"), {sourcePath, plain}).exitCode, 0);

    const QString marked = root.path() + s("/Marked.orvtour");
    TourLocalStore::copyImportedOrvTour(sourcePath, marked, true);
    EXPECT_EQ(python(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(d['version'], [s.get('personalDataCheckPending') for s in d['metadata']['shots']], d['originals'])
)",
                     {marked}),
              QByteArray("0 [None, True, True] {'a': b'a original'}"));

    // Onto an existing file, or from a document that cannot be opened: nothing written.
    put(root.path() + s("/Taken.orvtour"), "someone's file");
    OrvTourDocument newer = source;
    newer.version = 2;
    OrvTourDocument unsafe = source;
    unsafe.metadata.shots[1].id = s("../../x");
    put(root.path() + s("/Newer.orvtour"), newer.encode());
    put(root.path() + s("/Unsafe.orvtour"), unsafe.encode());
    const struct
    {
        const char *source;
        const char *destination;
    } cases[] = {
        {"outside/Source", "Taken"},
        {"Newer", "FromNewer"},
        {"Unsafe", "FromUnsafe"},
        {"Missing", "FromMissing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const QString destination = root.path() + u'/' + s(c.destination) + s(".orvtour");
        const QByteArray before = readFile(destination);
        for (bool mark : {false, true}) {
            EXPECT_THROW(TourLocalStore::copyImportedOrvTour(
                             root.path() + u'/' + s(c.source) + s(".orvtour"), destination, mark),
                         OrveloError);
            EXPECT_EQ(readFile(destination), before);
            EXPECT_EQ(QFile::exists(destination), !before.isEmpty());
        }
    }
}

// One SOP through every form it takes: working folder, document, folder again, shared
// document, a colleague's import and the server body, each read by another reader.
TEST_F(TourLocalStoreTest, ATourKeepsItsServerAndItsCoversFromFolderToServerBody)
{
    const QString server = s("https://erp.example.com|main");
    TourLocalStep onA;
    onA.shotId = s("a");
    onA.content = s("Open the invoice");
    awaitTask(store->updateMetadata([&](TourLocalMetadata &record) {
        record.odooTourServer = server;
        record.shots = {shot("heading", "section"), shot("a")};
        record.steps = {onA};
    }));
    awaitTask(store->saveOriginal(pngOf(sampleImage(Qt::green)), s("a")));
    awaitTask(store->saveAnnotated(sampleImage(Qt::black), *coveringState(), s("a")));
    const QByteArray covered = readFile(file(s("annotated/a.png")));
    EXPECT_EQ(python("import json, sys; print(json.load(open(sys.argv[1]))['odooTourServer'])",
                     {file(s("metadata.json"))}),
              server.toUtf8());

    const QString packed = root.path() + s("/Packed.orvtour");
    awaitTask(store->exportAsOrvTour(packed));
    const auto reopened = awaitTask(TourLocalStore::openOrvTour(packed, clock));
    EXPECT_EQ(reopened->metadata().odooTourServer, server);

    const QString shared = root.path() + s("/Shared.orvtour");
    awaitTask(reopened->exportShareableOrvTour(shared));
    const QString imported = root.path() + s("/Imported.orvtour");
    TourLocalStore::copyImportedOrvTour(shared, imported, true);
    for (const QString &document : {packed, shared, imported}) {
        SCOPED_TRACE(qPrintable(document));
        EXPECT_EQ(python(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(d['metadata']['odooTourServer'], sorted(d['annotationStates']))
)",
                         {document}),
                  server.toUtf8() + (document == packed ? " ['a']" : " []"));
    }

    // The colleague's copy waits for the check, then its body carries only the cover.
    const auto colleague = awaitTask(TourLocalStore::openOrvTour(imported, clock));
    expectRefused<SopShareRefusedError>([&] { awaitTask(colleague->buildCreateRequest(true)); },
                                        SopShareRefusedError::Kind::PersonalDataCheckPending);
    EXPECT_EQ(readFile(colleague->tourDirectory() + s("/originals/a.png")), covered);
    TourLocalStore::PersonalDataCheckResult clean;
    clean.pending = false;
    clean.original = TourLocalStore::fingerprint(covered);
    EXPECT_EQ(awaitTask(colleague->applyPersonalDataCheckResults({{s("a"), clean}})),
              QSet<QString>{s("a")});

    const QString bodyPath = root.path() + s("/body.json");
    put(bodyPath, encodeJsonRecord(awaitTask(colleague->buildCreateRequest(true))));
    EXPECT_EQ(python(R"(
import base64, hashlib, json, sys
steps = json.load(open(sys.argv[1]))['steps']
print(len(steps), hashlib.sha256(base64.b64decode(steps[1]['screenshot_b64'])).hexdigest())
)",
                     {bodyPath}),
              "2 " + TourLocalStore::fingerprint(covered).toLatin1());
}

namespace {

// What another reader finds in a document: the keys of each image dictionary and the
// shot ids of its record.
QByteArray documentKeys(const QString &path)
{
    return python(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(sorted(d['originals']), sorted(d['annotated']), sorted(d['annotationStates']),
      sorted(d.get('reportImages', {})), [s['id'] for s in d['metadata']['shots']])
)",
                  {path});
}

} // namespace

// A file manager's ".directory", a copy, the leftover of an interrupted atomic write, a
// subfolder or a link in a working folder is no screenshot: packing leaves it out, so the
// SOP opens again with every screenshot, however often it is repacked.
TEST_F(TourLocalStoreTest, StrayFilesInTheWorkingFolderNeverKeepTheSopFromOpening)
{
    TourShot first = shot("s1");
    first.hasOriginal = true;
    TourShot second = shot("s2");
    second.hasOriginal = true;
    addShots({first, second});
    put(root.path() + s("/outside/secret.png"), "not the tour's");
    const struct
    {
        const char *name;
        std::function<void(const QString &folder)> make;
    } strays[] = {
        {".directory",
         [](const QString &folder) { put(folder + s("/.directory"), "[Desktop Entry]"); }},
        {"copy", [](const QString &folder) { put(folder + s("/s1 (copy).png"), "a copy"); }},
        {"leftover",
         [](const QString &folder) { put(folder + s("/s1.png.XkQz3a"), "half written"); }},
        {"subfolder", [](const QString &folder) { put(folder + s("/sub/s2.png"), "nested"); }},
        {"link",
         [this](const QString &folder) {
             ASSERT_TRUE(
                 QFile::link(root.path() + s("/outside/secret.png"), folder + s("/secret.png")));
         }},
    };
    const QString document = root.path() + s("/Library/Tour.orvtour");
    QDir().mkpath(root.path() + s("/Library"));
    for (const auto &stray : strays) {
        SCOPED_TRACE(stray.name);
        // Every folder the store writes holds the stray, next to the shots' own files.
        awaitTask(store->saveOriginal(pngOf(sampleImage(Qt::red)), s("s1")));
        awaitTask(store->saveOriginal(pngOf(sampleImage(Qt::green)), s("s2")));
        awaitTask(store->saveAnnotated(sampleImage(Qt::red), *outliningState(), s("s1")));
        awaitTask(store->saveReportImage(sampleImage(Qt::yellow), s("s1")));
        for (const char *folder : {"originals", "annotated", "annotation_state", "report"})
            stray.make(file(s(folder)));

        awaitTask(store->exportAsOrvTour(document));
        EXPECT_EQ(documentKeys(document),
                  QByteArray("['s1', 's2'] ['s1'] ['s1'] ['s1'] ['s1', 's2']"));
        // Opened and packed again (as the composer does after an edit), it still opens.
        store = awaitTask(TourLocalStore::openOrvTour(document, clock));
        awaitTask(store->exportAsOrvTour(document));
        std::shared_ptr<TourLocalStore> reopened =
            awaitTask(TourLocalStore::openOrvTour(document, clock));
        EXPECT_EQ(reopened->metadata().shots.size(), 2);
        EXPECT_EQ(readFile(file(s("originals/s2.png"))), pngOf(sampleImage(Qt::green)));
        EXPECT_EQ(awaitTask(reopened->originalForCheck(s("s1"))).kind, Kind::Image);
        EXPECT_FALSE(
            awaitTask(reopened->savedAnnotations(s("s1"))).value_or(QList<Annotation>{}).isEmpty());
        store = reopened;
    }
    EXPECT_EQ(readFile(root.path() + s("/outside/secret.png")), QByteArray("not the tour's"));
}

// A document an earlier version packed with such a stray entry still opens: the entry
// names no screenshot and is dropped, never written.
TEST_F(TourLocalStoreTest, ADocumentWithAnEntryThatNamesNoScreenshotOpensWithoutIt)
{
    addShots({shot("s1")});
    OrvTourDocument packed;
    packed.metadata = store->metadata();
    packed.originals = {{s("s1"), "s1 bytes"},
                        {s(".directory"), "x"},
                        {s("s1 (copy)"), "x"},
                        {s("../escape"), "x"}};
    packed.annotationStates = {{s("s1.png"), "x"}};
    packed.reportImages = QMap<QString, QByteArray>{{s("a/b"), "x"}};
    const QString path = root.path() + s("/Old.orvtour");
    put(path, packed.encode());

    const OrvTourDocument decoded = OrvTourDocument::decode(readFile(path));
    EXPECT_EQ(decoded.originals.keys(), QStringList{s("s1")});
    EXPECT_TRUE(decoded.annotationStates.isEmpty());
    std::shared_ptr<TourLocalStore> opened = awaitTask(TourLocalStore::openOrvTour(path, clock));
    EXPECT_EQ(filesUnder(opened->tourDirectory()),
              (QStringList{s("annotated"), s("annotation_state"), s("metadata.json"),
                           s("originals"), s("originals/s1.png")}));
    EXPECT_FALSE(QFile::exists(root.path() + s("/escape.png")));
}

// Packing replaces the SOP's last good file; a document the opener would refuse, or one
// without a screenshot the record has, must never take its place.
TEST_F(TourLocalStoreTest, PackingRefusesWhatCouldNotBeOpenedAndKeepsTheLastGoodFile)
{
    TourShot first = shot("s1");
    addShots({first});
    awaitTask(store->saveOriginal(QByteArray(4096, 'x'), s("s1")));
    const QString document = root.path() + s("/Tour.orvtour");
    awaitTask(store->exportAsOrvTour(document));
    const QByteArray good = readFile(document);
    ASSERT_FALSE(good.isEmpty());

    struct Restore
    {
        ~Restore() { TourLocalStore::setMaxPackedBytes(0); }
    } restore;
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        TourLocalStoreError::Kind kind;
    } cases[] = {
        {"larger than a document may be", [] { TourLocalStore::setMaxPackedBytes(4000); },
         TourLocalStoreError::Kind::DocumentTooLarge},
        {"images fit, the encoded document does not",
         [] { TourLocalStore::setMaxPackedBytes(4100); },
         TourLocalStoreError::Kind::DocumentTooLarge},
        {"original gone",
         [this] {
             TourLocalStore::setMaxPackedBytes(0);
             ASSERT_TRUE(QFile::remove(file(s("originals/s1.png"))));
         },
         TourLocalStoreError::Kind::OriginalMissing},
        {"original no regular file",
         [this] { ASSERT_TRUE(QDir().mkpath(file(s("originals/s1.png")))); },
         TourLocalStoreError::Kind::OriginalMissing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        expectRefused<TourLocalStoreError>([&] { awaitTask(store->exportAsOrvTour(document)); },
                                           c.kind);
        EXPECT_EQ(readFile(document), good);
        EXPECT_EQ(QDir(root.path()).entryList({s("Tour.orvtour*")}, QDir::Files | QDir::Hidden),
                  QStringList{s("Tour.orvtour")});
    }
    EXPECT_EQ(TourLocalStore::maxPackedBytes(), OrvTourDocument::maxBytes);

    // The shared copy is bounded the same way; the reason is what the caller shows
    // after "Could not save SOP".
    ASSERT_TRUE(QDir(file(s("originals/s1.png"))).removeRecursively());
    awaitTask(store->saveOriginal(QByteArray(4096, 'x'), s("s1")));
    TourLocalStore::setMaxPackedBytes(4000);
    const QString shared = root.path() + s("/Shared.orvtour");
    try {
        awaitTask(store->exportShareableOrvTour(shared));
        ADD_FAILURE() << "not refused";
    } catch (const TourLocalStoreError &error) {
        EXPECT_EQ(error.userFacingMessage(),
                  s("The SOP is larger than the 4 KiB an SOP file can hold. "
                    "Remove some screenshots and try again."));
    }
    EXPECT_FALSE(QFile::exists(shared));
}

// A pipe or a device named "*.orvtour" (directly or through a link) is refused at once,
// never read: opening, the header, the import copy and the size bound all hold.
TEST_F(TourLocalStoreTest, OnlyARegularFileIsReadAsADocument)
{
    const QString fifo = root.path() + s("/x.orvtour");
    ASSERT_EQ(runTool(s("mkfifo"), {fifo}).exitCode, 0);
    const QString linkToFifo = root.path() + s("/link.orvtour");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString linkToDevice = root.path() + s("/zero.orvtour");
    ASSERT_TRUE(QFile::link(s("/dev/zero"), linkToDevice));
    const QString before = filesUnder(root.path()).join(u',');
    for (const QString &path : {fifo, linkToFifo, linkToDevice}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(awaitTask(TourLocalStore::openOrvTour(path, clock)), OrveloError);
        EXPECT_THROW(OrvTourHeader::read(path), OrveloError);
        EXPECT_THROW(
            TourLocalStore::copyImportedOrvTour(path, root.path() + s("/copy.orvtour"), false),
            OrveloError);
    }
    EXPECT_EQ(filesUnder(root.path()).join(u','), before);
}

// An annotation state that exists but cannot be read may hide content: the shared copy
// ships the covered image in the original's place, as the server body does.
TEST_F(TourLocalStoreTest, AnUnreadableAnnotationStateCountsAsCoveringInTheSharedCopy)
{
    addShots({shot("s1")});
    awaitTask(store->saveOriginal("uncovered original", s("s1")));
    awaitTask(store->saveAnnotated(sampleImage(Qt::black), *coveringState(), s("s1")));
    ASSERT_TRUE(QFile::remove(file(s("annotation_state/s1.plist"))));
    // As root every file is readable: a folder in the state's place cannot be read.
    ASSERT_TRUE(QDir().mkpath(file(s("annotation_state/s1.plist"))));

    const QString shared = root.path() + s("/Shared.orvtour");
    awaitTask(store->exportShareableOrvTour(shared));
    EXPECT_EQ(python(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(d['originals']['s1'] == d['annotated']['s1'], sorted(d['annotationStates']))
)",
                     {shared}),
              QByteArray("True []"));

    // Without its covered image the shot is refused, never shipped uncovered.
    ASSERT_TRUE(QFile::remove(file(s("annotated/s1.png"))));
    QFile::remove(shared);
    expectRefused<SopShareRefusedError>([&] { awaitTask(store->exportShareableOrvTour(shared)); },
                                        SopShareRefusedError::Kind::CoveredImageMissing);
    EXPECT_FALSE(QFile::exists(shared));
}

// An imported copy of a SOP already in the library gets an id of its own, so the two
// files never share a working folder; its server id stays. A working folder a composer
// holds is never unpacked over.
TEST_F(TourLocalStoreTest, TwoLibraryFilesNeverShareAWorkingFolder)
{
    addShots({shot("s1")});
    awaitTask(store->saveOriginal("s1 bytes", s("s1")));
    awaitTask(store->updateMetadata([](TourLocalMetadata &record) { record.odooTourId = 42; }));
    const QString library = root.path() + s("/Library");
    QDir().mkpath(library);
    const QString mine = library + s("/Mine.orvtour");
    awaitTask(store->exportAsOrvTour(mine));
    const QString exported = root.path() + s("/Exported.orvtour");
    awaitTask(store->exportAsOrvTour(exported));

    const QString copy = library + s("/Mine 2.orvtour");
    TourLocalStore::copyImportedOrvTour(exported, copy, false);
    const TourLocalMetadata copied = OrvTourHeader::read(copy).metadata;
    EXPECT_NE(copied.id, store->metadata().id);
    EXPECT_EQ(copied.odooTourId, std::optional<qint64>(42));
    EXPECT_EQ(copied.shots, store->metadata().shots);
    std::shared_ptr<TourLocalStore> other = awaitTask(TourLocalStore::openOrvTour(copy, clock));
    EXPECT_NE(other->tourDirectory(), store->tourDirectory());
    EXPECT_EQ(readFile(other->tourDirectory() + s("/originals/s1.png")), QByteArray("s1 bytes"));

    // A file of the same id that came in another way waits while the composer holds it.
    put(file(s("originals/unsaved.png")), "only in the working folder");
    {
        const TourLocalStore::FolderHold hold =
            TourLocalStore::holdWorkingFolder(store->metadata().id);
        expectRefused<TourLocalStoreError>(
            [&] { awaitTask(TourLocalStore::openOrvTour(exported, clock)); },
            TourLocalStoreError::Kind::FolderInUse);
        EXPECT_TRUE(QFile::exists(file(s("originals/unsaved.png"))));
    }
    EXPECT_FALSE(TourLocalStore::isWorkingFolderHeld(store->metadata().id));
    awaitTask(TourLocalStore::openOrvTour(exported, clock));
    EXPECT_FALSE(QFile::exists(file(s("originals/unsaved.png"))));
}

// Reopened while the store that had the tour open still has writes queued (a new
// screenshot, then the repack), the folder is unpacked from the document they wrote.
TEST_F(TourLocalStoreTest, UnpackingWaitsForTheWritesStillQueuedForTheSameTour)
{
    addShots({shot("s1")});
    const QString document = root.path() + s("/Tour.orvtour");
    awaitTask(store->exportAsOrvTour(document));

    QCoro::Task<> save = store->saveOriginal("latest", s("s1"));
    QCoro::Task<> repack = store->exportAsOrvTour(document);
    QCoro::Task<std::shared_ptr<TourLocalStore>> reopen =
        TourLocalStore::openOrvTour(document, clock);
    awaitTask(std::move(save));
    awaitTask(std::move(repack));
    const std::shared_ptr<TourLocalStore> opened = awaitTask(std::move(reopen));

    EXPECT_TRUE(opened->metadata().shots.at(0).hasOriginal);
    EXPECT_EQ(readFile(file(s("originals/s1.png"))), QByteArray("latest"));
}
