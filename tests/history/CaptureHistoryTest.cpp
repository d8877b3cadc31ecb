#include "history/CaptureHistory.h"

#include "ColdDocuments.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/OrvCapDocument.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "history/CaptureHistoryError.h"
#include "history/CaptureResult.h"
#include "history/ThumbnailLoader.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeSecretStore.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

namespace {

QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

CaptureResult capture(const QString &description = s("Full Display"), QSize size = QSize(64, 48))
{
    return CaptureResult{QUuid::createUuid(), solid(size, Qt::darkGreen),
                         CaptureSource::custom(description), QDateTime::currentDateTimeUtc(),
                         std::nullopt};
}

class CaptureHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saveFolder = home.path() + s("/Captures");
        settings.setCaptureSaveLocation(saveFolder);
    }

    void TearDown() override { QTest::qWait(10); }

    QString screenshots() const { return saveFolder + s("/Screenshots"); }

    // A reload and the derived images it found missing or stale.
    static void reload(CaptureHistory &target)
    {
        awaitTask(target.loadEntries());
        awaitTask(target.derivedImagesReady(), 30000);
    }

    CaptureHistoryEntry append(const std::optional<QString> &name,
                               const AnnotationDocument *document = nullptr, bool annotated = false)
    {
        const CaptureResult result = capture();
        return awaitTask(history.append(result, annotated, document, name));
    }

    QStringList listedNames() const
    {
        QStringList names;
        for (const CaptureHistoryEntry &entry : history.entries())
            names << entry.sourceDescription;
        return names;
    }

    // A document file written the way the editor writes one.
    void writeDocument(const QString &path, bool annotated, const QDateTime &modified = {})
    {
        AnnotationDocument document(solid(QSize(40, 30), Qt::blue));
        if (annotated)
            document.add(Annotation::make(AnnotationShape::Rect{QRectF(2, 2, 10, 10), Qt::red, 2}));
        else
            document.add(Annotation::make(AnnotationShape::Crop{QRectF(0, 0, 20, 20)}));
        QDir().mkpath(QFileInfo(path).path());
        document.saveAsOrvCap(path);
        if (modified.isValid()) {
            QFile file(path);
            file.open(QIODevice::ReadWrite);
            file.setFileTime(modified, QFileDevice::FileModificationTime);
        }
    }

    const CaptureHistoryEntry &listed(const QString &name) const
    {
        static const CaptureHistoryEntry none;
        for (const CaptureHistoryEntry &entry : history.entries()) {
            if (entry.sourceDescription == name)
                return entry;
        }
        ADD_FAILURE() << "not listed: " << qPrintable(name);
        return none;
    }

    static void setModified(const QString &path, const QDateTime &modified)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << qPrintable(path);
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    static QDateTime modifiedAt(const QString &path) { return QFileInfo(path).lastModified(); }

    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    TempHome home;
    UserDefaults defaults{home.configHome() + s("/com.orvelo.capture/defaults.plist")};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    SettingsStore settings{defaults, keychain, center};
    QString saveFolder;
    CaptureHistory history{settings, center, nullptr, false};
};

} // namespace

TEST(CaptureHistoryKeysTest, CacheKeysAreFnv1aOfThePath)
{
    EXPECT_EQ(CaptureHistory::cacheKey(QString()), s("cbf29ce484222325"));
    EXPECT_EQ(CaptureHistory::cacheKey(s("abc")), s("e71fa2190541574b"));
    // Independent check: Python's own arithmetic over the path's UTF-8 bytes.
    const QString path = s("/home/ana/Screenshots/Screenshot-2025-03-07 14.05.09 ü.orvcap");
    const ToolRun python = runTool(
        s("python3"),
        {s("-c"), s("import sys\nh=0xcbf29ce484222325\nfor b in sys.stdin.buffer.read():\n"
                    "    h=((h^b)*0x100000001b3)&0xffffffffffffffff\nprint(format(h,'x'))")},
        path.toUtf8());
    ASSERT_EQ(python.exitCode, 0) << python.errors.constData();
    EXPECT_EQ(CaptureHistory::cacheKey(path), QString::fromLatin1(python.output.trimmed()));
}

TEST(CaptureHistoryKeysTest, DefaultNameUsesGregorianDateAndAsciiDigits)
{
    const QDateTime moment(QDate(2025, 3, 7), QTime(14, 5, 9), Qt::LocalTime);
    EXPECT_EQ(CaptureHistory::defaultScreenshotName(moment), s("Screenshot-2025-03-07 14.05.09"));
}

TEST(CaptureHistoryKeysTest, ThumbnailsHaveA256PixelLongerSide)
{
    EXPECT_EQ(CaptureHistory::thumbnail(solid(QSize(64, 32), Qt::red)).size(), QSize(256, 128));
    EXPECT_EQ(CaptureHistory::thumbnail(solid(QSize(4000, 1), Qt::red)).size(), QSize(256, 1));
    EXPECT_EQ(CaptureHistory::thumbnail(solid(QSize(1000, 3000), Qt::red)).size(), QSize(85, 256));
}

TEST(CaptureHistoryKeysTest, NamesAreSanitised)
{
    const QString fallback = s("Screenshot-fallback");
    struct Row
    {
        const char *name;
        QString input;
        QString expected;
    } rows[] = {
        {"slash", s("Window: a/b"), s("Window: a-b")},
        {"leading dots", s("..hidden"), s("hidden")},
        {"control characters", s("Tab\there\nnow\x7f"), s("Tabherenow")},
        {"only dots", s("..."), fallback},
        {"empty", s(""), fallback},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CaptureHistory::sanitizedName(row.input, fallback), row.expected);
    }
    // Long titles are cut at a whole character within 200 bytes.
    const QString longTitle = QString(150, QChar(0x00E9)) + QString::fromUtf8("😀😀");
    const QString cut = CaptureHistory::sanitizedName(longTitle, fallback);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
    EXPECT_EQ(cut, QString(100, QChar(0x00E9)));
}

TEST_F(CaptureHistoryTest, AppendStoresADocumentThatPlistlibReads)
{
    const CaptureHistoryEntry entry = append(s("Screenshot-2025-03-07 14.05.09"));
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(entry.filePath, screenshots() + s("/Screenshot-2025-03-07 14.05.09.orvcap"));
    EXPECT_EQ(entry.sourceDescription, s("Screenshot-2025-03-07 14.05.09"));
    EXPECT_TRUE(entry.isNew);
    EXPECT_FALSE(entry.isAnnotated);
    EXPECT_EQ(QImage(entry.fullImagePath).size(), QSize(64, 48));
    EXPECT_EQ(QImage(entry.thumbnailPath).size(), QSize(256, 192));
    EXPECT_EQ(QFileInfo(entry.thumbnailPath).completeBaseName(),
              CaptureHistory::cacheKey(entry.filePath));

    const ToolRun python =
        runTool(s("python3"),
                {s("-c"),
                 s("import plistlib,sys,json\nd=plistlib.load(open(sys.argv[1],'rb'))\n"
                   "print(json.dumps({'version':d['version'],'png':d['baseImagePNG'][:4].hex(),"
                   "'annotations':len(d['annotations'])}))"),
                 entry.filePath});
    ASSERT_EQ(python.exitCode, 0) << python.errors.constData();
    const QJsonObject read = QJsonDocument::fromJson(python.output).object();
    EXPECT_EQ(read.value(s("version")).toInt(), 1);
    EXPECT_EQ(read.value(s("png")).toString(), s("89504e47"));
    EXPECT_EQ(read.value(s("annotations")).toInt(), 0);
}

TEST_F(CaptureHistoryTest, AppendNamesAreUniqueAndFallBackToTheSource)
{
    append(s("N"));
    append(s("N"));
    append(std::nullopt); // the source's description
    append(s(""));        // nothing left: the default name
    const QStringList names = listedNames();
    ASSERT_EQ(names.size(), 4);
    EXPECT_TRUE(names[0].startsWith(s("Screenshot-"))) << qPrintable(names[0]);
    EXPECT_EQ(names.mid(1), (QStringList{s("Full Display"), s("N 2"), s("N")}));
}

TEST_F(CaptureHistoryTest, AnnotatedMeansMarksOtherThanACrop)
{
    AnnotationDocument cropOnly(solid(QSize(20, 20), Qt::white));
    cropOnly.add(Annotation::make(AnnotationShape::Crop{QRectF(0, 0, 10, 10)}));
    EXPECT_FALSE(append(s("crop"), &cropOnly).isAnnotated);
    EXPECT_TRUE(append(s("crop said"), &cropOnly, true).isAnnotated);
    AnnotationDocument marked(solid(QSize(20, 20), Qt::white));
    marked.add(Annotation::make(AnnotationShape::Rect{QRectF(1, 1, 5, 5), Qt::red, 2}));
    EXPECT_TRUE(append(s("marked"), &marked).isAnnotated);
}

TEST_F(CaptureHistoryTest, AScreenshotThatCannotBeWrittenIsAnErrorTheCallerSees)
{
    // The Screenshots folder's place is taken by a file, so nothing can be written.
    QTest::qWait(50); // the reload that setting the save folder started
    QDir(screenshots()).removeRecursively();
    QDir().mkpath(saveFolder);
    QFile blocker(screenshots());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    const CaptureResult result = capture();
    const std::optional<QString> name = s("lost");
    EXPECT_THROW(awaitTask(history.append(result, false, nullptr, name)), CaptureHistoryError);
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_TRUE(log.contains(s("Failed to save screenshot .orvcap")))
        << qPrintable(log.lines().join(u'\n'));
}

TEST_F(CaptureHistoryTest, ReloadMovesOnlyTheApplicationsOwnLooseDocuments)
{
    QDir().mkpath(saveFolder);
    writeDocument(saveFolder + s("/Screenshot-2025-01-02 10.00.00.orvcap"), false);
    writeDocument(saveFolder + s("/Region 300×200 2.ORVCAP"), false);
    writeDocument(saveFolder + s("/Window: Notes.orvcap"), false);
    writeDocument(saveFolder + s("/Quarterly plan.orvcap"), false); // the user's own document
    writeDocument(saveFolder + s("/.Capture.orvcap"), false);       // hidden
    writeDocument(saveFolder + s("/Capture.orvcap"), false);        // its name is taken below
    writeDocument(screenshots() + s("/Capture.orvcap"), true);
    for (const char *other : {"/clip.mp4", "/photo.png", "/Screenshot-2025-01-02 10.00.00.gif"}) {
        QFile file(saveFolder + s(other));
        file.open(QIODevice::WriteOnly);
        file.write("user data");
    }

    reload(history);
    QStringList listed = listedNames();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{s("Capture"), s("Region 300×200 2"),
                                   s("Screenshot-2025-01-02 10.00.00"), s("Window: Notes")}));
    QStringList left = QDir(saveFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, (QStringList{
                        s(".Capture.orvcap"), s("Capture.orvcap"), s("Quarterly plan.orvcap"),
                        s("Screenshot-2025-01-02 10.00.00.gif"), s("clip.mp4"), s("photo.png")}));
}

TEST_F(CaptureHistoryTest, ReloadListsNewestFirstAndSkipsDamagedDocuments)
{
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    writeDocument(screenshots() + s("/old.orvcap"), true, base);
    writeDocument(screenshots() + s("/new.orvcap"), false, base.addSecs(60));
    writeDocument(screenshots() + s("/middle.orvcap"), false, base.addSecs(30));
    QFile damaged(screenshots() + s("/damaged.orvcap"));
    damaged.open(QIODevice::WriteOnly);
    damaged.write("not a property list");
    damaged.close();

    reload(history);
    EXPECT_EQ(listedNames(), (QStringList{s("new"), s("middle"), s("old")}));
    EXPECT_TRUE(history.entries().last().isAnnotated);
    EXPECT_FALSE(history.entries().first().isAnnotated);
    EXPECT_FALSE(history.entries().first().isNew);
    EXPECT_TRUE(QFileInfo::exists(damaged.fileName()));
    EXPECT_TRUE(QFileInfo::exists(history.entries().first().thumbnailPath));
}

// The listing reads the documents on the shared pool from a job of that same pool; with
// a pool of one thread (one processor) it once waited for itself forever.
TEST_F(CaptureHistoryTest, AReloadWithASingleThreadPoolStillListsEveryDocument)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    struct Restore
    {
        QThreadPool *pool;
        int threads;
        // Also frees a listing left waiting, so a failure does not hang the process.
        ~Restore() { pool->setMaxThreadCount(threads); }
    } restore{pool, threads};
    pool->setMaxThreadCount(1);
    for (const QString &name : {s("a"), s("b"), s("c")})
        writeDocument(screenshots() + u'/' + name + s(".orvcap"), name == s("b"));

    EXPECT_NO_THROW(awaitTask(history.loadEntries(), 5000));
    EXPECT_EQ(history.entries().size(), 3);
}

TEST_F(CaptureHistoryTest, AnEditOrADeleteAfterAReloadReachesItsOwnFile)
{
    // However the save folder was stored.
    for (const QString &spelling : {saveFolder, saveFolder + s("/"), saveFolder + s("//")}) {
        SCOPED_TRACE(spelling.toStdString());
        settings.setCaptureSaveLocation(spelling);
        reload(history);
        const CaptureHistoryEntry original = append(s("edited"));
        reload(history); // an entry appended in this run is listed under a new id
        ASSERT_EQ(history.entries().size(), 1);
        ASSERT_NE(history.entries().first().id, original.id);

        AnnotationDocument edit(solid(QSize(64, 48), Qt::darkGreen));
        edit.add(Annotation::make(AnnotationShape::Rect{QRectF(1, 1, 20, 20), Qt::red, 3}));
        const QImage rendered = solid(QSize(64, 48), Qt::red);
        awaitTask(history.update(original.id, rendered, &edit));

        EXPECT_EQ(QDir(screenshots()).entryList(QDir::Files), QStringList{s("edited.orvcap")});
        ASSERT_EQ(history.entries().size(), 1);
        EXPECT_TRUE(history.entries().first().isAnnotated);
        EXPECT_EQ(AnnotationDocument::loadOrvCap(original.filePath)->annotations().size(), 1);

        // An editor window opened before yet another reload deletes its screenshot.
        reload(history);
        awaitTask(history.remove(original.id));
        EXPECT_TRUE(QDir(screenshots()).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(history.entries().isEmpty());
    }
}

TEST_F(CaptureHistoryTest, UpdateOfAnUnknownIdKeepsTheEditAsANewCapture)
{
    append(s("first"));
    const QImage edited = solid(QSize(10, 10), Qt::yellow);
    awaitTask(history.update(QUuid::createUuid(), edited, nullptr));
    ASSERT_EQ(history.entries().size(), 2);
    const CaptureHistoryEntry &added = history.entries().first();
    EXPECT_EQ(added.sourceDescription, s("Capture"));
    EXPECT_TRUE(added.isAnnotated);
    EXPECT_TRUE(added.isNew);
}

TEST_F(CaptureHistoryTest, UpdateKeepsPlaceAndTimeButClearsNew)
{
    const CaptureHistoryEntry first = append(s("a"));
    append(s("b"));
    const QImage edited = solid(QSize(64, 48), Qt::yellow);
    awaitTask(history.update(first.id, edited, nullptr));
    const CaptureHistoryEntry updated = history.entries().last();
    EXPECT_EQ(updated.id, first.id);
    EXPECT_EQ(updated.timestamp, first.timestamp);
    EXPECT_TRUE(updated.isAnnotated);
    EXPECT_FALSE(updated.isNew);
    EXPECT_NE(updated.previewVersion, first.previewVersion);
    EXPECT_EQ(QImage(updated.fullImagePath).pixelColor(0, 0), QColor(Qt::yellow));
}

TEST_F(CaptureHistoryTest, AnAppendMadeDuringAReloadIsNotLost)
{
    writeDocument(screenshots() + s("/existing.orvcap"), false);
    QCoro::Task<> reload = history.loadEntries();
    const CaptureResult result = capture();
    const std::optional<QString> name = s("during reload");
    QCoro::Task<CaptureHistoryEntry> appended = history.append(result, false, nullptr, name);
    awaitTask(std::move(reload));
    awaitTask(std::move(appended));
    EXPECT_EQ(listedNames(), (QStringList{s("during reload"), s("existing")}));
}

TEST_F(CaptureHistoryTest, DeleteRemovesFilesAndEntry)
{
    const CaptureHistoryEntry entry = append(s("gone"));
    awaitTask(history.remove(QUuid::createUuid()));
    EXPECT_EQ(history.entries().size(), 1);
    awaitTask(history.remove(entry.id));
    EXPECT_TRUE(history.entries().isEmpty());
    for (const QString &path : {entry.filePath, entry.fullImagePath, entry.thumbnailPath})
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
}

TEST_F(CaptureHistoryTest, SearchIgnoresCaseAndEmptyFindsAll)
{
    append(s("Window: Invoice"));
    append(s("Full Display"));
    EXPECT_EQ(history.search(QString()).size(), 2);
    ASSERT_EQ(history.search(s("invoice")).size(), 1);
    EXPECT_EQ(history.search(s("invoice")).first().sourceDescription, s("Window: Invoice"));
    EXPECT_EQ(history.search(s("  ")).size(), 0);
}

TEST_F(CaptureHistoryTest, ChangingTheSaveFolderReloadsFromTheNewOne)
{
    append(s("in old folder"));
    const QString other = home.path() + s("/Elsewhere");
    writeDocument(other + s("/Screenshots/in new folder.orvcap"), false);
    QSignalSpy changed(&history, &CaptureHistory::entriesChanged);
    settings.setCaptureSaveLocation(other);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(listedNames(), QStringList{s("in new folder")});
    EXPECT_TRUE(QFileInfo::exists(saveFolder + s("/Screenshots/in old folder.orvcap")));
}

TEST_F(CaptureHistoryTest, AReloadListsWhatIsOnDiskAndKeepsTheEntriesOfUnchangedFiles)
{
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    writeDocument(screenshots() + s("/kept.orvcap"), true, base);
    writeDocument(screenshots() + s("/rewritten.orvcap"), false, base.addSecs(10));
    writeDocument(screenshots() + s("/deleted.orvcap"), false, base.addSecs(20));
    reload(history);
    ASSERT_EQ(history.entries().size(), 3);
    const CaptureHistoryEntry kept = listed(s("kept"));
    const CaptureHistoryEntry rewritten = listed(s("rewritten"));
    const CaptureHistoryEntry deleted = listed(s("deleted"));
    // Derived images dated after their documents, so a rewrite of them shows.
    const QDateTime derived = base.addSecs(3600);
    for (const CaptureHistoryEntry &entry : {kept, rewritten}) {
        setModified(entry.fullImagePath, derived);
        setModified(entry.thumbnailPath, derived);
    }
    ASSERT_FALSE(
        awaitTask(ThumbnailLoader::load(kept.thumbnailPath, kept.previewVersion)).isNull());

    // Changed outside the application.
    writeDocument(screenshots() + s("/added.orvcap"), true, base.addSecs(30));
    writeDocument(rewritten.filePath, true, base.addSecs(7200));
    ASSERT_TRUE(QFile::remove(deleted.filePath));
    reload(history);

    EXPECT_EQ(listedNames(), (QStringList{s("rewritten"), s("added"), s("kept")}));
    for (const CaptureHistoryEntry &entry : history.entries())
        EXPECT_TRUE(entry.isAnnotated) << qPrintable(entry.sourceDescription);
    EXPECT_TRUE(QFileInfo::exists(listed(s("added")).thumbnailPath));

    const CaptureHistoryEntry keptAgain = listed(s("kept"));
    EXPECT_EQ(keptAgain.id, kept.id);
    EXPECT_EQ(keptAgain.previewVersion, kept.previewVersion);
    EXPECT_EQ(modifiedAt(keptAgain.fullImagePath), derived);
    EXPECT_EQ(modifiedAt(keptAgain.thumbnailPath), derived);
    EXPECT_FALSE(
        ThumbnailLoader::cached(keptAgain.thumbnailPath, keptAgain.previewVersion).isNull());

    const CaptureHistoryEntry rewrittenAgain = listed(s("rewritten"));
    EXPECT_NE(rewrittenAgain.previewVersion, rewritten.previewVersion);
    EXPECT_NE(modifiedAt(rewrittenAgain.thumbnailPath), derived);

    // Once listed as it is now, it stays put too.
    reload(history);
    EXPECT_EQ(listed(s("rewritten")).previewVersion, rewrittenAgain.previewVersion);
    EXPECT_EQ(listed(s("rewritten")).id, rewrittenAgain.id);

    // The id of the deleted file, handed out before, changes nothing listed.
    awaitTask(history.remove(deleted.id));
    EXPECT_EQ(history.entries().size(), 3);
}

TEST_F(CaptureHistoryTest, AFileRewrittenUnderItsOldTimeIsReadAgain)
{
    // The derived images look current by date; what the last reload saw of the file
    // must not stand in for what it holds now.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    const QString path = screenshots() + s("/restored.orvcap");
    writeDocument(path, true, base);
    reload(history);
    const CaptureHistoryEntry before = listed(s("restored"));
    ASSERT_TRUE(before.isAnnotated);
    const QDateTime derived = base.addSecs(3600);
    setModified(before.fullImagePath, derived);
    setModified(before.thumbnailPath, derived);

    writeDocument(path, false, base); // a crop only: not annotated
    reload(history);
    const CaptureHistoryEntry after = listed(s("restored"));
    EXPECT_FALSE(after.isAnnotated);
    EXPECT_NE(after.previewVersion, before.previewVersion);
    EXPECT_NE(modifiedAt(after.fullImagePath), derived);
    EXPECT_EQ(QImage(after.fullImagePath).size(),
              QSize(20, 20)); // cropped as the document says now
}

TEST_F(CaptureHistoryTest, AReloadSkipsDocumentsItCannotReadAndReadsXmlOnes)
{
    const QByteArray png = *AnnotationDocument::encodePNG(solid(QSize(40, 30), Qt::blue));
    const auto stored = [&](qint64 version, const QByteArray &image) {
        OrvCapDocument document;
        document.version = version;
        document.baseImagePNG = image;
        return document.toPropertyList();
    };
    const QByteArray sound = stored(1, png);
    const QVariantMap badMark{{s("id"), s("not an id")}, {s("shape"), QVariantMap{}}};
    struct Row
    {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        {"truncated", sound.left(sound.size() / 2)},
        {"newer", stored(2, png)},
        {"bad mark",
         encodeBinaryPropertyList(QVariantMap{{s("version"), qlonglong(1)},
                                              {s("baseImagePNG"), png},
                                              {s("annotations"), QVariantList{badMark}}})},
        {"no annotations", encodeBinaryPropertyList(QVariantMap{{s("version"), qlonglong(1)},
                                                                {s("baseImagePNG"), png}})},
        {"broken image", stored(1, png.left(png.size() / 2))},
    };
    for (const Row &row : rows)
        writeBytes(screenshots() + u'/' + s(row.name) + s(".orvcap"), row.bytes);
    // An XML property list of a marked document, written by another tool.
    writeDocument(home.path() + s("/binary.orvcap"), true);
    const ToolRun python = runTool(
        s("python3"), {s("-c"),
                       s("import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\n"
                         "plistlib.dump(d,open(sys.argv[2],'wb'),fmt=plistlib.FMT_XML)"),
                       home.path() + s("/binary.orvcap"), screenshots() + s("/xml.orvcap")});
    ASSERT_EQ(python.exitCode, 0) << python.errors.constData();

    reload(history);
    EXPECT_EQ(listedNames(), QStringList{s("xml")});
    EXPECT_TRUE(listed(s("xml")).isAnnotated);
    EXPECT_TRUE(QFileInfo::exists(listed(s("xml")).thumbnailPath));
    for (const Row &row : rows)
        EXPECT_TRUE(QFileInfo::exists(screenshots() + u'/' + s(row.name) + s(".orvcap")))
            << row.name;
}

TEST_F(CaptureHistoryTest,
       ABaseImageBrokenBehindCurrentDerivedImagesIsFoundOnlyWhenTheFileIsSeenToChange)
{
    // Reading a broken picture takes decoding it, which a reload does only to rebuild
    // the derived images: while they are current the document stays listed with them.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    const QString path = screenshots() + s("/damaged later.orvcap");
    writeDocument(path, true, base);
    reload(history);
    ASSERT_EQ(history.entries().size(), 1);

    OrvCapDocument broken;
    broken.baseImagePNG = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x');
    writeBytes(path, broken.toPropertyList());
    setModified(path, base);

    // After a relaunch nothing tells the file changed.
    CaptureHistory relaunched(settings, center, nullptr, false);
    reload(relaunched);
    ASSERT_EQ(relaunched.entries().size(), 1);
    EXPECT_FALSE(relaunched.entries().first().isAnnotated);
    EXPECT_TRUE(QFileInfo::exists(relaunched.entries().first().thumbnailPath));
    EXPECT_THROW(AnnotationDocument::loadOrvCap(path), std::exception);

    // The history that listed it sees another size and decodes it.
    reload(history);
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
}

// A history over documents without derived images.
class ColdHistoryTest : public CaptureHistoryTest
{
protected:
    QStringList writeColdDocuments(int count) { return ::writeColdDocuments(screenshots(), count); }

    // For each document whose entry got a new preview version, the number of the
    // published change that brought it, once every rebuild is done.
    QHash<QString, int> publishedRebuilds()
    {
        QHash<QString, int> published;
        QHash<QString, QUuid> versions;
        for (const CaptureHistoryEntry &entry : history.entries())
            versions.insert(entry.filePath, entry.previewVersion);
        int change = 0;
        const QMetaObject::Connection watching =
            QObject::connect(&history, &CaptureHistory::entriesChanged, &history, [&] {
                ++change;
                for (const CaptureHistoryEntry &entry : history.entries()) {
                    if (versions.value(entry.filePath) != entry.previewVersion &&
                        !published.contains(entry.filePath))
                        published.insert(entry.filePath, change);
                }
            });
        awaitTask(history.derivedImagesReady(), 60000);
        QObject::disconnect(watching);
        return published;
    }
};

TEST_F(ColdHistoryTest, AColdReloadListsAtOnceThenRebuildsEveryImageTheViewsAskForFirst)
{
    const QStringList paths = writeColdDocuments(16);
    awaitTask(history.loadEntries());
    // Listed before the images exist: the views paint placeholders meanwhile.
    ASSERT_EQ(history.entries().size(), paths.size());
    EXPECT_EQ(history.entries().first().filePath, paths.first());
    EXPECT_GT(history.pendingDerivedImages(), history.derivedImageThreads());
    EXPECT_LE(history.pendingDerivedImages(), paths.size());
    const QList<CaptureHistoryEntry> listedFirst = history.entries();

    // The oldest ones on screen: they go before everything still queued.
    const QStringList onScreen = paths.mid(paths.size() - 3);
    history.prioritizeDerivedImages(onScreen);
    const QHash<QString, int> published = publishedRebuilds();

    EXPECT_EQ(published.size(), paths.size());
    // Without being asked for they would come after the one listed just before them.
    const QString queuedBefore = paths[paths.size() - 4];
    for (const QString &path : onScreen)
        EXPECT_LT(published.value(path), published.value(queuedBefore)) << qPrintable(path);
    EXPECT_EQ(history.pendingDerivedImages(), 0);
    for (int i = 0; i < int(history.entries().size()); ++i) {
        const CaptureHistoryEntry &entry = history.entries()[i];
        SCOPED_TRACE(entry.sourceDescription.toStdString());
        EXPECT_EQ(entry.id, listedFirst[i].id);
        EXPECT_NE(entry.previewVersion, listedFirst[i].previewVersion);
        EXPECT_EQ(QImage(entry.thumbnailPath).size(), QSize(256, 144));
        EXPECT_EQ(QImageReader(entry.fullImagePath).size(), QSize(1280, 720));
    }

    // Current now: the next reload rebuilds nothing and keeps every preview version.
    const QList<CaptureHistoryEntry> rebuilt = history.entries();
    awaitTask(history.loadEntries());
    EXPECT_EQ(history.pendingDerivedImages(), 0);
    for (int i = 0; i < int(rebuilt.size()); ++i)
        EXPECT_EQ(history.entries()[i].previewVersion, rebuilt[i].previewVersion);
}

TEST_F(ColdHistoryTest, AnEditSavedWhileItsImagesAreRebuiltIsNotOverwritten)
{
    const QStringList paths = writeColdDocuments(6);
    awaitTask(history.loadEntries());
    // The newest documents' rebuilds have started, from the pictures before the edit.
    ASSERT_GT(history.pendingDerivedImages(), 0);
    const CaptureHistoryEntry edited = history.entries().first();
    AnnotationDocument edit(solid(QSize(64, 48), Qt::yellow));
    edit.add(Annotation::make(AnnotationShape::Rect{QRectF(2, 2, 10, 10), Qt::red, 2}));
    awaitTask(history.update(edited.id, QImage(), &edit));
    awaitTask(history.derivedImagesReady(), 60000);

    const CaptureHistoryEntry &now = history.entries().first();
    ASSERT_EQ(now.filePath, edited.filePath);
    const QImage full(now.fullImagePath);
    EXPECT_EQ(full.size(), QSize(64, 48));
    EXPECT_EQ(full.pixelColor(40, 40), QColor(Qt::yellow));
    EXPECT_EQ(QImage(now.thumbnailPath).size(), QSize(256, 192));
    // The rest arrived all the same.
    for (const CaptureHistoryEntry &entry : history.entries())
        EXPECT_TRUE(QFileInfo::exists(entry.thumbnailPath)) << qPrintable(entry.sourceDescription);
}

TEST_F(ColdHistoryTest, ADocumentDeletedWhileItsImagesAreRebuiltLeavesNoImagesBehind)
{
    writeColdDocuments(4);
    awaitTask(history.loadEntries());
    const CaptureHistoryEntry doomed = history.entries().first();
    awaitTask(history.remove(doomed.id));
    awaitTask(history.derivedImagesReady(), 60000);
    EXPECT_EQ(history.entries().size(), 3);
    EXPECT_FALSE(QFileInfo::exists(doomed.thumbnailPath));
    EXPECT_FALSE(QFileInfo::exists(doomed.fullImagePath));
}

TEST_F(ColdHistoryTest, AHistoryClosedWhileItRebuildsLeavesNoWorkRunning)
{
    writeColdDocuments(8);
    QString cacheDir;
    {
        CaptureHistory closing(settings, center, nullptr, false);
        cacheDir = closing.derivedCacheDir();
        awaitTask(closing.loadEntries());
        ASSERT_GT(closing.pendingDerivedImages(), 0);
    }
    // What the running rebuilds wrote is all there is: nothing lands after the close.
    const QStringList written = QDir(cacheDir).entryList(QDir::Files);
    EXPECT_LT(written.size(), 16);
    QTest::qWait(700);
    EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files), written);
}
