#include "tours/TourStore.h"

#include "annotation/AnnotationDocument.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistory.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeSecretStore.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/OrvTourDocument.h"
#include "tours/SopFileName.h"
#include "tours/TourLocalStore.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUuid>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

QByteArray png(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return *AnnotationDocument::encodePNG(image);
}

struct Shot
{
    Shot(const char *id, const char *kind = "browser", QByteArray original = {},
         QByteArray annotated = {})
        : id(id), kind(kind), original(std::move(original)), annotated(std::move(annotated))
    {
    }
    const char *id;
    const char *kind;
    QByteArray original;
    QByteArray annotated;
};

OrvTourDocument tour(const QString &name, const QList<Shot> &shots = {})
{
    OrvTourDocument document;
    document.metadata.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    document.metadata.name = name;
    document.metadata.createdAt = QDateTime(QDate(2025, 3, 4), QTime(9, 15), Qt::UTC);
    document.metadata.lastModifiedAt = document.metadata.createdAt;
    for (const Shot &spec : shots) {
        TourShot shot;
        shot.id = s(spec.id);
        shot.kindRaw = s(spec.kind);
        document.metadata.shots.append(shot);
        if (!spec.original.isEmpty())
            document.originals.insert(shot.id, spec.original);
        if (!spec.annotated.isEmpty())
            document.annotated.insert(shot.id, spec.annotated);
    }
    return document;
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

QDateTime modified(const QString &path)
{
    return QFileInfo(path).lastModified();
}

// "JPEG 256 128", as ImageMagick sees the file.
QString identify(const QString &path)
{
    const ToolRun run = runTool(s("identify"), {s("-format"), s("%m %w %h"), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.constData();
    return QString::fromUtf8(run.output.trimmed());
}

// The colour a thumbnail shows, as the channel that dominates its centre.
char dominantChannel(const QString &path)
{
    const QImage image(path);
    if (image.isNull())
        return '-';
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    if (c.red() > 180 && c.green() < 80 && c.blue() < 80)
        return 'r';
    if (c.green() > 180 && c.red() < 80 && c.blue() < 80)
        return 'g';
    if (c.blue() > 180 && c.red() < 80 && c.green() < 80)
        return 'b';
    return '?';
}

class TourStoreTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));
        store = std::make_unique<TourStore>(settings, center, nullptr, false);
    }

    void TearDown() override
    {
        store.reset();
        // Loads still running write into the temporary home.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(10);
    }

    QString sops() const { return home.path() + s("/Captures/SOPs"); }

    QString write(const QString &fileName, const OrvTourDocument &document)
    {
        const QString path = sops() + u'/' + fileName;
        put(path, document.encode());
        return path;
    }

    void load() { awaitTask(store->loadEntries()); }

    QStringList names() const
    {
        QStringList names;
        for (const TourListEntry &entry : store->entries())
            names << entry.name;
        return names;
    }

    const TourListEntry &entryNamed(const char *name) const
    {
        for (const TourListEntry &entry : store->entries()) {
            if (entry.name == s(name))
                return entry;
        }
        throw std::runtime_error(std::string("not listed: ") + name);
    }

    std::unique_ptr<TourStore> store;
};

} // namespace

TEST_F(TourStoreTest, ListsOnlyVisibleTourFiles)
{
    write(s("a.orvtour"), tour(s("a")));
    write(s("B.ORVTOUR"), tour(s("B")));
    write(s("c.txt"), tour(s("c")));
    write(s(".d.orvtour"), tour(s("d")));
    write(s("inner.orvtour/e.orvtour"), tour(s("e")));
    // A name reserved for a tour not written yet, and a file that is no tour.
    put(sops() + s("/reserved.orvtour"), QByteArray());
    put(sops() + s("/damaged.orvtour"), QByteArray("bplist00 and then nothing useful"));
    // Reading a pipe would wait for a writer for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(sops() + s("/pipe.orvtour")).constData(), 0600), 0);

    load();
    QStringList listed = names();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{s("B"), s("a")}));
}

TEST_F(TourStoreTest, NewestFirstAndTiesInNameOrder)
{
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    // Written out of name order, so the directory's own order does not pass by luck.
    const struct
    {
        const char *name;
        qint64 secondsAfterBase;
    } files[] = {{"d", 0}, {"b", 0}, {"old", -60}, {"a", 0}, {"new", 60}, {"c", 0}};
    for (const auto &file : files) {
        const QString path = write(s(file.name) + s(".orvtour"), tour(s(file.name)));
        setModified(path, base.addSecs(file.secondsAfterBase));
    }

    load();
    EXPECT_EQ(names(), (QStringList{s("new"), s("a"), s("b"), s("c"), s("d"), s("old")}));
    EXPECT_EQ(entryNamed("new").lastModifiedAt, base.addSecs(60));
}

TEST_F(TourStoreTest, DocumentsOfANewerFormatAreLeftOut)
{
    // Written by plistlib, as a newer program might write them.
    const char *script = R"(
import datetime, plistlib, sys
meta = {'id': 'D5E3A3C2-2F0B-4C8E-9E2A-5B1D3C4E5F60', 'summary': '', 'description': '', 'url': '',
        'steps': [], 'createdAt': datetime.datetime(2025, 3, 4, 9, 15),
        'lastModifiedAt': datetime.datetime(2025, 3, 4, 9, 15),
        'tagIds': [], 'sections': [], 'shots': []}
for version in (0, 1, 2):
    doc = {'version': version, 'metadata': dict(meta, name='v%d' % version),
           'originals': {}, 'annotated': {}, 'annotationStates': {}}
    with open('%s/v%d.orvtour' % (sys.argv[1], version), 'wb') as out:
        plistlib.dump(doc, out, fmt=plistlib.FMT_BINARY)
)";
    ASSERT_TRUE(QDir().mkpath(sops()));
    const ToolRun python = runTool(s("/usr/bin/python3"), {s("-c"), s(script), sops()});
    ASSERT_EQ(python.exitCode, 0) << python.errors.constData();

    load();
    QStringList listed = names();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{s("v0"), s("v1")}));
}

TEST_F(TourStoreTest, EntriesCarryTheFileMetadataAsStored)
{
    OrvTourDocument synced = tour(QString(), {{"s1", "section"}, {"s2"}});
    TourLocalMetadata &m = synced.metadata;
    m.summary = s("How to invoice");
    m.steps = {TourLocalStep(), TourLocalStep()};
    m.odooTourId = 42;
    m.serverWriteDate = s("2025-03-04 09:15:00");
    m.needsSync = true;
    m.categoryId = 7;
    m.tagIds = {3, 5};
    m.url = s("https://erp.example.com/odoo");
    m.odooTourServer = s("https://erp.example.com|main");
    // Only a section waits for the check, and sections are never checked.
    m.shots[0].personalDataCheckPending = true;
    const QString syncedPath = write(s("synced.orvtour"), synced);

    OrvTourDocument waiting = tour(s("waiting"), {{"s1"}});
    waiting.metadata.shots[0].personalDataCheckPending = true;
    write(s("waiting.orvtour"), waiting);

    load();
    const TourListEntry &entry = entryNamed("");
    EXPECT_EQ(entry.id, m.id);
    EXPECT_EQ(entry.filePath, syncedPath);
    EXPECT_EQ(entry.summary, m.summary);
    EXPECT_EQ(entry.stepCount, 2);
    EXPECT_EQ(entry.odooTourId, 42);
    EXPECT_EQ(entry.serverWriteDate, m.serverWriteDate);
    EXPECT_TRUE(entry.needsSync);
    EXPECT_EQ(entry.categoryId, 7);
    EXPECT_EQ(entry.tagIds, (QList<qint64>{3, 5}));
    EXPECT_EQ(entry.url, m.url);
    EXPECT_EQ(entry.odooTourServer, m.odooTourServer);
    EXPECT_EQ(entry.lastModifiedAt, modified(syncedPath));
    // No permission row for tour 42.
    EXPECT_TRUE(entry.canDeleteOnServer);
    EXPECT_FALSE(entry.personalDataCheckPending);
    EXPECT_TRUE(entryNamed("waiting").personalDataCheckPending);
    // The same stem the capture history gives its cached images, in the tours' folder.
    EXPECT_EQ(entry.thumbnailPath, TourStore::thumbnailDirectory() + u'/' +
                                       CaptureHistory::cacheKey(syncedPath) + s(".jpg"));
    EXPECT_TRUE(
        entry.thumbnailPath.startsWith(home.cacheHome() + s("/com.orvelo.capture/thumbs-tours/")));
}

TEST_F(TourStoreTest, ThumbnailsHaveA256PixelLongerSide)
{
    write(s("wide.orvtour"), tour(s("wide"), {{"s1", "browser", png(QSize(100, 50), Qt::red)}}));
    write(s("panorama.orvtour"),
          tour(s("panorama"), {{"s1", "native", png(QSize(3000, 1000), Qt::red)}}));
    load();
    EXPECT_EQ(identify(entryNamed("wide").thumbnailPath), s("JPEG 256 128"));
    // 1000 × 256 / 3000 = 85.3
    EXPECT_EQ(identify(entryNamed("panorama").thumbnailPath), s("JPEG 256 85"));
}

TEST_F(TourStoreTest, TheThumbnailShowsTheFirstScreenshotOnly)
{
    const QByteArray red = png(QSize(40, 30), Qt::red);
    const QByteArray green = png(QSize(40, 30), Qt::green);
    const QByteArray blue = png(QSize(40, 30), Qt::blue);
    const struct
    {
        const char *name;
        QList<Shot> shots;
        char shows; // '-': no thumbnail
    } cases[] = {
        {"annotated wins", {{"s1", "browser", red, blue}, {"s2", "browser", green}}, 'b'},
        {"original", {{"s1", "browser", red}, {"s2", "browser", green, blue}}, 'r'},
        {"after a section", {{"h", "section"}, {"s1", "browser", green}}, 'g'},
        {"unknown kind is a screenshot", {{"s1", "hologram", blue}, {"s2", "browser", red}}, 'b'},
        {"first without images", {{"s1"}, {"s2", "browser", red, blue}}, '-'},
        {"sections only", {{"h1", "section"}, {"h2", "section"}}, '-'},
        {"image not decodable",
         {{"s1", "browser", QByteArray("not an image")}, {"s2", "browser", red}},
         '-'},
    };
    for (const auto &c : cases)
        write(s(c.name) + s(".orvtour"), tour(s(c.name), c.shots));

    load();
    ASSERT_EQ(store->entries().size(), qsizetype(std::size(cases)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TourListEntry &entry = entryNamed(c.name);
        EXPECT_FALSE(entry.thumbnailPath.isEmpty());
        EXPECT_EQ(dominantChannel(entry.thumbnailPath), c.shows);
    }
}

TEST_F(TourStoreTest, AThumbnailIsRewrittenOnlyWhenItsTourChanged)
{
    const QDateTime written = QDateTime::currentDateTime().addSecs(-3600);
    const QString path =
        write(s("t.orvtour"), tour(s("t"), {{"s1", "browser", png(QSize(40, 30), Qt::red)}}));
    setModified(path, written);
    load();
    const QString thumbnail = store->entries().value(0).thumbnailPath;
    ASSERT_EQ(dominantChannel(thumbnail), 'r');

    // Unchanged: a thumbnail as new as the tour stays as it is.
    QImage marker(40, 30, QImage::Format_RGB32);
    marker.fill(Qt::green);
    ASSERT_TRUE(marker.save(thumbnail, "JPEG"));
    setModified(thumbnail, written);
    load();
    EXPECT_EQ(dominantChannel(thumbnail), 'g');

    // Touched after the thumbnail was made.
    setModified(path, written.addSecs(60));
    load();
    EXPECT_EQ(dominantChannel(thumbnail), 'r');
    EXPECT_EQ(identify(thumbnail), s("JPEG 256 192"));

    // Changed so that it has no screenshot any more: the old picture would show one.
    write(s("t.orvtour"), tour(s("t"), {{"h", "section"}}));
    setModified(path, modified(thumbnail).addSecs(60));
    load();
    ASSERT_EQ(names(), QStringList{s("t")});
    EXPECT_FALSE(QFileInfo::exists(thumbnail));
}

TEST_F(TourStoreTest, DeletesRemoveTheChosenFileWhateverTheHookDoes)
{
    const struct
    {
        const char *name;
        bool localOnly;
        bool hookThrows;
    } cases[] = {
        {"hook succeeds", false, false},
        {"hook fails", false, true},
        {"local only", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            write(s("t.orvtour"), tour(s("t"), {{"s1", "browser", png(QSize(40, 30), Qt::red)}}));
        const QString other = write(s("other.orvtour"), tour(s("other")));
        load();
        const TourListEntry entry = entryNamed("t");
        ASSERT_TRUE(QFileInfo::exists(entry.thumbnailPath));

        QStringList hookSaw;
        const bool hookThrows = c.hookThrows;
        store->setOnDelete([&hookSaw, hookThrows](const TourListEntry &seen) -> QCoro::Task<> {
            co_await QCoro::sleepFor(5ms);
            hookSaw << seen.filePath
                    << (QFileInfo::exists(seen.filePath) ? QStringLiteral("before")
                                                         : QStringLiteral("after"));
            if (hookThrows)
                throw std::runtime_error("the server refused");
        });
        QSignalSpy posted(&center, &NotificationCenter::posted);
        if (c.localOnly)
            store->deleteLocalOnly(entry);
        else
            awaitTask(store->deleteEntry(entry));

        EXPECT_EQ(hookSaw, c.localOnly ? QStringList() : (QStringList{path, s("before")}));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(QFileInfo::exists(entry.thumbnailPath));
        EXPECT_TRUE(QFileInfo::exists(other));
        // The entry leaves at once; the store's own reload after the post agrees.
        EXPECT_EQ(names(), QStringList{s("other")});
        ASSERT_GE(posted.size(), 1);
        EXPECT_EQ(posted.at(0).at(0).toString(), SettingsStore::toursChangedNotification);
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        EXPECT_EQ(names(), QStringList{s("other")});
        QFile::remove(other);
    }
}

TEST_F(TourStoreTest, DeletingATourNotListedDoesNothing)
{
    write(s("t.orvtour"), tour(s("t")));
    load();
    TourListEntry stranger = store->entries().value(0);
    // A file that is there but was never listed, and one that never was.
    const QString unlisted = write(s("later.orvtour"), tour(s("later")));
    int hookCalls = 0;
    store->setOnDelete([&hookCalls](const TourListEntry &) -> QCoro::Task<> {
        ++hookCalls;
        co_return;
    });
    QSignalSpy posted(&center, &NotificationCenter::posted);
    QSignalSpy changed(store.get(), &TourStore::entriesChanged);

    for (const QString &path : {unlisted, sops() + s("/never.orvtour")}) {
        stranger.filePath = path;
        awaitTask(store->deleteEntry(stranger));
        store->deleteLocalOnly(stranger);
    }
    EXPECT_EQ(hookCalls, 0);
    EXPECT_TRUE(QFileInfo::exists(unlisted));
    EXPECT_EQ(names(), QStringList{s("t")});
    EXPECT_EQ(posted.size(), 0);
    EXPECT_EQ(changed.size(), 0);
}

TEST_F(TourStoreTest, OfTwoCopiesOfATourOnlyTheChosenOneIsDeleted)
{
    // Importing one file twice gives two files with one tour id.
    const OrvTourDocument document = tour(s("Invoice"));
    const QString first = write(s("Invoice.orvtour"), document);
    const QString second = write(s("Invoice 2.orvtour"), document);
    setModified(first, QDateTime::currentDateTime());
    setModified(second, QDateTime::currentDateTime().addSecs(-60));
    load();
    ASSERT_EQ(store->entries().size(), 2);
    ASSERT_EQ(store->entries().at(1).filePath, second);

    awaitTask(store->deleteEntry(store->entries().at(1)));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries().at(0).filePath, first);

    store->deleteLocalOnly(store->entries().at(0));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(store->entries().isEmpty());
}

TEST_F(TourStoreTest, ReloadsWhenTheSaveFolderOrTheToursChange)
{
    write(s("a.orvtour"), tour(s("a")));
    // Built as the application builds it: it loads at once and follows notifications.
    TourStore own(settings, center);
    auto lists = [&own](const QStringList &expected) {
        return QTest::qWaitFor([&] {
            QStringList listed;
            for (const TourListEntry &entry : own.entries())
                listed << entry.name;
            listed.sort();
            return listed == expected;
        });
    };
    EXPECT_TRUE(lists({s("a")}));

    const QString elsewhere = home.path() + s("/Elsewhere");
    put(elsewhere + s("/SOPs/b.orvtour"), tour(s("b")).encode());
    settings.setCaptureSaveLocation(elsewhere);
    EXPECT_TRUE(lists({s("b")}));

    put(elsewhere + s("/SOPs/c.orvtour"), tour(s("c")).encode());
    center.post(SettingsStore::toursChangedNotification);
    EXPECT_TRUE(lists({s("b"), s("c")}));

    // A save folder without SOPs gets an empty one.
    const QString fresh = home.path() + s("/Fresh");
    settings.setCaptureSaveLocation(fresh);
    EXPECT_TRUE(lists({}));
    EXPECT_TRUE(QFileInfo(fresh + s("/SOPs")).isDir());
    EXPECT_EQ(TourStore::sopsDirectory(settings), fresh + s("/SOPs"));
}

TEST_F(TourStoreTest, ASlowOlderLoadDoesNotReplaceANewerList)
{
    // Room for the slow load and the quick ones side by side.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(std::max(threads, 3));

    // Large screenshots to decode and scale make the first folder slow to read.
    const QByteArray large = png(QSize(4000, 3000), Qt::red);
    for (int i = 0; i < 8; ++i)
        write(s("slow %1.orvtour").arg(i), tour(s("slow"), {{"s1", "browser", large}}));
    const QString elsewhere = home.path() + s("/Elsewhere");
    put(elsewhere + s("/SOPs/quick.orvtour"), tour(s("quick")).encode());

    bool olderDone = false;
    auto older = [&]() -> QCoro::Task<> {
        co_await store->loadEntries();
        olderDone = true;
    };
    QCoro::Task<> olderLoad = older();
    settings.setCaptureSaveLocation(elsewhere);
    awaitTask(store->loadEntries());
    ASSERT_FALSE(olderDone) << "the first folder was read too fast to overlap";
    EXPECT_EQ(names(), QStringList{s("quick")});

    EXPECT_TRUE(QTest::qWaitFor([&] { return olderDone; }, 60000));
    EXPECT_EQ(names(), QStringList{s("quick")});
    pool->setMaxThreadCount(threads);
}

// Whatever the user names a SOP, its file is one the library lists: no name makes a
// hidden file, "." or "..", a path, or a name too long for the file system.
TEST_F(TourStoreTest, AnySopNameGivesAFileTheLibraryListsOpensAndDeletes)
{
    qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
    QString longName;
    while (longName.toUtf8().size() < 255)
        longName += QString::fromUtf8("\xC3\xA9"); // é
    const QString names[] = {
        s(".NET checklist"), s("."), s(".."), s(" .x"), s("a/b"), s("a:b"), longName};
    QDir().mkpath(sops());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // As the application makes a new SOP: the name is taken, then the tour packed into it.
        const QString path = SopFileName::reserve(sops(), name);
        EXPECT_FALSE(QFileInfo(path).fileName().startsWith(u'.'));
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(sops()).absoluteFilePath());
        std::shared_ptr<TourLocalStore> created = awaitTask(TourLocalStore::createBlank());
        awaitTask(
            created->updateMetadata([name](TourLocalMetadata &record) { record.name = name; }));
        awaitTask(created->exportAsOrvTour(path));

        load();
        const auto listed =
            std::find_if(store->entries().cbegin(), store->entries().cend(),
                         [&](const TourListEntry &entry) { return entry.filePath == path; });
        ASSERT_NE(listed, store->entries().cend());
        EXPECT_EQ(listed->name, name);
        const std::shared_ptr<TourLocalStore> opened =
            awaitTask(TourLocalStore::openOrvTour(listed->filePath));
        EXPECT_EQ(opened->metadata().id, created->metadata().id);
        store->deleteLocalOnly(*listed);
        EXPECT_FALSE(QFile::exists(path));
        load();
        EXPECT_TRUE(store->entries().isEmpty());
    }
    qunsetenv("ORVELO_TOURS_ROOT");
}
