#include "api/OdooError.h"
#include "api/UserFacingMessage.h"
#include "drawings/data/OfflineDrawingStore.h"
#include "support/AsyncLatch.h"
#include "support/AwaitTask.h"
#include "support/OfflineSheets.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

const QString fingerprintMessage =
    QStringLiteral("The downloaded file didn't match its fingerprint, so it wasn't kept.");

enum class Fetch { Right, Wrong, Nothing, Fail, Cancel, Block };

// Stands in for the server download: writes the sheet's bytes (or wrong ones) where
// it is told, fails, cancels, or waits at a gate. Records when each download starts
// and ends.
class FakeDownloads
{
public:
    QMap<qint64, Fetch> how;       // Right unless listed
    QMap<qint64, QByteArray> file; // sheetBytes(id) unless listed
    QStringList events;
    AsyncLatch gate;
    CancellationToken token;

    OfflineDrawingStore::DownloadFunction function()
    {
        return [this](const DrawingSheet &sheet, const QString &destination) {
            return fetch(sheet, destination);
        };
    }

private:
    QCoro::Task<> fetch(const DrawingSheet &givenSheet, const QString &givenDestination)
    {
        const DrawingSheet sheet = givenSheet;
        const QString destination = givenDestination;
        const qint64 id = sheet.sheetRevisionId;
        events.append(QStringLiteral("start %1").arg(id));
        const QByteArray right = file.value(id, sheetBytes(id));
        switch (how.value(id, Fetch::Right)) {
        case Fetch::Right:
            write(destination, right);
            break;
        case Fetch::Wrong:
            write(destination, right + "tampered");
            break;
        case Fetch::Nothing:
            break;
        case Fetch::Fail:
            write(destination, right.left(4));
            throw OdooError::httpError(403);
        case Fetch::Cancel:
            write(destination, right.left(4));
            token.cancel();
            throw CancelledError();
        case Fetch::Block:
            write(destination, right.left(4));
            co_await gate.wait();
            write(destination, right);
            break;
        }
        events.append(QStringLiteral("end %1").arg(id));
    }

    // Like a downloader that makes the folder it is told to write into.
    static void write(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(data);
    }
};

CurrentSetResponse currentSet(const QList<DrawingSheet> &sheets,
                              const QString &generatedAt = QStringLiteral("2026-03-05T10:00:00Z"))
{
    CurrentSetResponse current;
    current.projectId = 7;
    current.generatedAt = generatedAt;
    current.sheets = sheets;
    return current;
}

class OfflineSyncTest : public ::testing::Test
{
protected:
    QCoro::Task<OfflineSyncReport> startSync(qint64 projectId, const CurrentSetResponse &current,
                                             qint64 cap = 0,
                                             const QDateTime &now = offlineMoment(5))
    {
        return store.sync(projectId, QStringLiteral("Tower"), current, cap, now,
                          downloads.function(), downloads.token);
    }

    OfflineSyncReport sync(qint64 projectId, const CurrentSetResponse &current, qint64 cap = 0,
                           const QDateTime &now = offlineMoment(5))
    {
        QCoro::Task<OfflineSyncReport> task = startSync(projectId, current, cap, now);
        return awaitTask(std::move(task));
    }

    QString sheetsFolder(qint64 projectId) const
    {
        return root + QStringLiteral("/%1/sheets").arg(projectId);
    }

    QStringList sheetFiles(qint64 projectId) const
    {
        return QDir(sheetsFolder(projectId))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    QByteArray manifestBytes(qint64 projectId) const
    {
        QFile file(root + QStringLiteral("/%1/manifest.json").arg(projectId));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    OfflineManifest manifest(qint64 projectId) const
    {
        return OfflineManifest::fromJson(manifestBytes(projectId));
    }

    void put(const QString &path, const QByteArray &data) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    void putManifest(const OfflineManifest &m) const
    {
        put(root + QStringLiteral("/%1/manifest.json").arg(m.projectId), m.toJson());
    }

    void putSheetFile(qint64 projectId, const OfflineSheetEntry &entry,
                      const QByteArray &data) const
    {
        put(sheetsFolder(projectId) + u'/' + entry.fileName, data);
    }

    // What a complete pass leaves: exactly the manifest's files, each with the digest
    // its entry names as sha256sum computes it.
    void expectFilesMatchManifest(qint64 projectId) const
    {
        const OfflineManifest m = manifest(projectId);
        QStringList named;
        QStringList paths;
        for (const OfflineSheetEntry &entry : m.entries) {
            named.append(entry.fileName);
            paths.append(sheetsFolder(projectId) + u'/' + entry.fileName);
        }
        named.sort();
        EXPECT_EQ(sheetFiles(projectId), named);
        if (paths.isEmpty())
            return;
        const ToolRun run = runTool(QStringLiteral("sha256sum"), paths);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QList<QByteArray> lines = run.output.trimmed().split('\n');
        ASSERT_EQ(lines.size(), m.entries.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(m.entries[i].fileName.toStdString());
            EXPECT_EQ(QString::fromLatin1(lines[i].left(64)), m.entries[i].sha256);
        }
    }

    TempHome home;
    QString root = home.path() + QStringLiteral("/drawings/abc");
    OfflineDrawingStore store{root};
    FakeDownloads downloads;
};

} // namespace

TEST_F(OfflineSyncTest, PassesKeepOnlyVerifiedFilesThatTheManifestNames)
{
    const DrawingSheet s1 = offlineSheet(1);
    const DrawingSheet s2 = offlineSheet(2);
    const DrawingSheet s3 = offlineSheet(3);
    DrawingSheet s4 = offlineSheet(4);
    s4.sha256 = s4.sha256.toUpper();
    const DrawingSheet s5 = offlineSheet(5);
    DrawingSheet s6 = offlineSheet(6);
    s6.downloadUrl.clear();
    DrawingSheet s7 = offlineSheet(7);
    s7.sha256 = QStringLiteral("../../../../x") + s7.sha256.left(51);

    const OfflineSheetEntry e2old = offlineEntry(offlineSheet(2, "an older issue"));
    putManifest(
        pinnedManifest(7, QStringLiteral("Tower"), {offlineEntry(s1), e2old, offlineEntry(s3)}));
    putSheetFile(7, offlineEntry(s1), sheetBytes(1));
    putSheetFile(7, e2old, "an older issue");
    putSheetFile(7, offlineEntry(s3), sheetBytes(3));
    put(sheetsFolder(7) + QStringLiteral("/junk.pdf"), "junk");
    put(sheetsFolder(7) + u'/' + offlineEntry(s4).fileName + QStringLiteral(".partial"), "half");
    put(sheetsFolder(7) + QStringLiteral("/stray/inner.pdf"), "stray");

    // A changed sheet whose download fails loses its old file all the same.
    downloads.how = {{2, Fetch::Fail}, {5, Fetch::Wrong}};
    OfflineSyncReport expected;
    expected.downloaded = {4};
    expected.kept = {1};
    expected.evicted = {3};
    expected.failed = {{2, userFacingMessage(OdooError::httpError(403))}, {5, fingerprintMessage}};
    expected.onlineOnly = {6, 7};
    const OfflineSyncReport first = sync(7, currentSet({s1, s2, s4, s5, s6, s7}));
    EXPECT_EQ(first, expected);
    EXPECT_EQ(first.summary(), QStringLiteral("1 downloaded, 1 superseded removed, 2 failed, 2 "
                                              "online only \u2014 no file to keep offline yet"));
    EXPECT_EQ(downloads.events, (QStringList{QStringLiteral("start 2"), QStringLiteral("start 4"),
                                             QStringLiteral("end 4"), QStringLiteral("start 5"),
                                             QStringLiteral("end 5")}));
    OfflineManifest written =
        pinnedManifest(7, QStringLiteral("Tower"),
                       {offlineEntry(s1), offlineEntry(offlineSheet(4), offlineMoment(5))});
    written.generatedAt = QStringLiteral("2026-03-05T10:00:00Z");
    written.syncedAt = offlineMoment(5);
    EXPECT_EQ(manifest(7), written);
    expectFilesMatchManifest(7);

    downloads.how.clear();
    const OfflineSyncReport second = sync(7, currentSet({s1, s2, s4, s5}), 0, offlineMoment(6));
    EXPECT_EQ(second.downloaded, (QList<qint64>{2, 5}));
    EXPECT_EQ(second.kept, (QList<qint64>{1, 4}));
    EXPECT_EQ(second.summary(), QStringLiteral("2 downloaded"));
    EXPECT_EQ(manifest(7).entries.size(), 4);
    expectFilesMatchManifest(7);

    // Nothing to fetch: the manifest still moves on and strays still go.
    put(sheetsFolder(7) + QStringLiteral("/.hidden"), "stray");
    const QByteArray before = manifestBytes(7);
    const OfflineSyncReport third =
        sync(7, currentSet({s1, s2, s4, s5}, QStringLiteral("2026-03-07T08:00:00Z")), 0,
             offlineMoment(7));
    EXPECT_EQ(third.kept, (QList<qint64>{1, 2, 4, 5}));
    EXPECT_EQ(third.summary(), QStringLiteral("Offline copy is up to date"));
    EXPECT_NE(manifestBytes(7), before);
    EXPECT_EQ(manifest(7).generatedAt, QStringLiteral("2026-03-07T08:00:00Z"));
    EXPECT_EQ(manifest(7).syncedAt, offlineMoment(7));
    expectFilesMatchManifest(7);
}

// A download that stores nothing is not verified. A revision the set lists twice is
// planned twice and ordered by its first place; the pass does not fail on it.
TEST_F(OfflineSyncTest, OddDownloadsAndSetsDoNotBreakThePass)
{
    store.pin(7, QStringLiteral("Tower"));
    downloads.how = {{3, Fetch::Nothing}};
    const OfflineSyncReport report =
        sync(7, currentSet({offlineSheet(2), offlineSheet(1), offlineSheet(2), offlineSheet(3)}));
    EXPECT_EQ(report.downloaded, (QList<qint64>{2, 1, 2}));
    EXPECT_EQ(report.failed, (QMap<qint64, QString>{{3, fingerprintMessage}}));
    QList<qint64> order;
    for (const OfflineSheetEntry &entry : manifest(7).entries)
        order.append(entry.sheetRevisionId);
    EXPECT_EQ(order, (QList<qint64>{2, 2, 1}));
    EXPECT_EQ(sheetFiles(7), (QStringList{offlineEntry(offlineSheet(1)).fileName,
                                          offlineEntry(offlineSheet(2)).fileName}));
}

TEST(OfflineSyncReportTest, SummaryNamesEachNonEmptyPartInOrder)
{
    const auto report = [](int downloaded, int kept, int evicted, int failed, int skipped,
                           int onlineOnly) {
        OfflineSyncReport r;
        for (int i = 0; i < downloaded; ++i)
            r.downloaded.append(i);
        for (int i = 0; i < kept; ++i)
            r.kept.append(i);
        for (int i = 0; i < evicted; ++i)
            r.evicted.append(i);
        for (int i = 0; i < failed; ++i)
            r.failed.insert(i, QStringLiteral("no"));
        for (int i = 0; i < skipped; ++i)
            r.skippedForCap.append(i);
        for (int i = 0; i < onlineOnly; ++i)
            r.onlineOnly.append(i);
        return r;
    };
    struct Row
    {
        OfflineSyncReport report;
        QString summary;
    };
    const QList<Row> rows = {
        {report(0, 0, 0, 0, 0, 0), QStringLiteral("Offline copy is up to date")},
        {report(0, 3, 0, 0, 0, 0), QStringLiteral("Offline copy is up to date")},
        {report(3, 0, 1, 2, 0, 0), QStringLiteral("3 downloaded, 1 superseded removed, 2 failed")},
        {report(0, 0, 0, 0, 0, 1),
         QStringLiteral("1 online only \u2014 no file to keep offline yet")},
        {report(0, 5, 0, 0, 12, 0), QStringLiteral("12 skipped \u2014 storage limit reached")},
        {report(1000, 1, 2, 3, 4, 5),
         QStringLiteral("1000 downloaded, 2 superseded removed, 3 failed, 4 skipped \u2014 "
                        "storage limit reached, 5 online only \u2014 no file to keep offline "
                        "yet")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.report.summary(), row.summary);
}

// Other projects' files and this project's kept files count towards the cap by their
// size on disk; a manifest that under-states them does not make room.
TEST_F(OfflineSyncTest, TheCapCountsOtherProjectsAndKeptFiles)
{
    const QByteArray keptFile(50, 'k');
    const DrawingSheet kept = offlineSheet(1, keptFile);
    const DrawingSheet big = offlineSheet(2, QByteArray(60, 'b'));
    const DrawingSheet small = offlineSheet(3, QByteArray(40, 's'));
    downloads.file = {{2, QByteArray(60, 'b')}, {3, QByteArray(40, 's')}};
    const QByteArray annexFile(120, 'a');
    const DrawingSheet annex = offlineSheet(80, annexFile);
    OfflineSheetEntry understated = offlineEntry(annex);
    understated.size = 1;
    putManifest(pinnedManifest(8, QStringLiteral("Annex"), {understated}));
    putSheetFile(8, understated, annexFile);
    putManifest(pinnedManifest(7, QStringLiteral("Tower"), {offlineEntry(kept)}));
    putSheetFile(7, offlineEntry(kept), keptFile);
    EXPECT_EQ(store.totalBytes(), 120 + 50);

    const OfflineSyncReport report = sync(7, currentSet({kept, big, small}), 210);
    EXPECT_EQ(report.skippedForCap, (QList<qint64>{2}));
    EXPECT_EQ(report.downloaded, (QList<qint64>{3}));
    EXPECT_EQ(report.kept, (QList<qint64>{1}));
    EXPECT_EQ(report.summary(),
              QStringLiteral("1 downloaded, 1 skipped \u2014 storage limit reached"));
    expectFilesMatchManifest(7);
    EXPECT_EQ(store.totalBytes(), 120 + 50 + 40);
}

// A server that states a wrong size: a size that differs from the file keeps nothing,
// and a sheet that states none is admitted, then counted and held to the cap by what
// it really is.
TEST_F(OfflineSyncTest, SizesTheServerUnderStatesAreCheckedAndCountedOnDisk)
{
    store.pin(7, QStringLiteral("Tower"));
    DrawingSheet wrongSize = offlineSheet(1);
    wrongSize.size = 5;
    DrawingSheet unstated = offlineSheet(2, QByteArray(80, 'u'));
    unstated.size = 0;
    DrawingSheet tooBig = offlineSheet(3, QByteArray(90, 'x'));
    tooBig.size = 0;
    downloads.file = {{2, QByteArray(80, 'u')}, {3, QByteArray(90, 'x')}};

    const OfflineSyncReport report = sync(7, currentSet({wrongSize, unstated, tooBig}), 100);
    EXPECT_EQ(report.failed, (QMap<qint64, QString>{{1, fingerprintMessage}}));
    EXPECT_EQ(report.downloaded, (QList<qint64>{2}));
    EXPECT_EQ(report.skippedForCap, (QList<qint64>{3}));
    ASSERT_EQ(manifest(7).entries.size(), 1);
    EXPECT_EQ(manifest(7).entries[0].size, 80);
    expectFilesMatchManifest(7);
    EXPECT_EQ(store.totalBytes(), 80);
}

TEST_F(OfflineSyncTest, CancellingTheSecondOfThreeDownloadsLeavesTheManifestAsItWas)
{
    const DrawingSheet old = offlineSheet(9);
    putManifest(pinnedManifest(7, QStringLiteral("Tower"), {offlineEntry(old)}));
    putSheetFile(7, offlineEntry(old), sheetBytes(9));
    const QByteArray before = manifestBytes(7);

    downloads.how = {{2, Fetch::Cancel}};
    const QList<DrawingSheet> sheets = {offlineSheet(1), offlineSheet(2), offlineSheet(3)};
    EXPECT_THROW(sync(7, currentSet(sheets)), CancelledError);
    EXPECT_EQ(downloads.events, (QStringList{QStringLiteral("start 1"), QStringLiteral("end 1"),
                                             QStringLiteral("start 2")}));
    EXPECT_EQ(manifestBytes(7), before);
    EXPECT_TRUE(QFileInfo::exists(sheetsFolder(7) + u'/' + offlineEntry(old).fileName));
    for (const QString &name : sheetFiles(7))
        EXPECT_FALSE(name.endsWith(QStringLiteral(".partial"))) << name.toStdString();

    // Cancelled before anything starts: no download at all.
    downloads.events.clear();
    EXPECT_THROW(sync(7, currentSet(sheets)), CancelledError);
    EXPECT_TRUE(downloads.events.isEmpty());

    // The next complete pass cleans up after the cancelled one.
    downloads.how.clear();
    downloads.token = CancellationToken();
    const OfflineSyncReport report = sync(7, currentSet(sheets));
    EXPECT_EQ(report.downloaded, (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(report.evicted, (QList<qint64>{9}));
    expectFilesMatchManifest(7);
}

TEST_F(OfflineSyncTest, UnpinDuringADownloadLeavesNoFolderBehind)
{
    store.pin(7, QStringLiteral("Tower"));
    downloads.how = {{1, Fetch::Block}};
    QCoro::Task<OfflineSyncReport> task =
        startSync(7, currentSet({offlineSheet(1), offlineSheet(2)}));
    ASSERT_EQ(downloads.events, QStringList{QStringLiteral("start 1")});

    store.unpin(7);
    downloads.gate.open();
    EXPECT_EQ(awaitTask(std::move(task)), OfflineSyncReport{});
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/7")));
    EXPECT_TRUE(store.allManifests().isEmpty());
    EXPECT_FALSE(store.needsDownload(7, currentSet({offlineSheet(1)})));
}

// Unpinned and pinned again meanwhile: the later pin wins and keeps its name, and the
// manifest names only files that are still there.
TEST_F(OfflineSyncTest, UnpinAndPinAgainDuringADownloadKeepsTheProject)
{
    store.pin(7, QStringLiteral("Tower"));
    downloads.how = {{2, Fetch::Block}};
    QCoro::Task<OfflineSyncReport> task =
        startSync(7, currentSet({offlineSheet(1), offlineSheet(2)}));
    QDeadlineTimer deadline(5000);
    while (!downloads.events.contains(QStringLiteral("start 2")) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(QFileInfo::exists(sheetsFolder(7) + u'/' + offlineEntry(offlineSheet(1)).fileName));

    store.unpin(7);
    store.pin(7, QStringLiteral("Tower (new)"));
    downloads.gate.open();
    const OfflineSyncReport report = awaitTask(std::move(task));
    EXPECT_EQ(report.downloaded, (QList<qint64>{2}));
    EXPECT_TRUE(report.failed.isEmpty());
    EXPECT_EQ(manifest(7).projectName, QStringLiteral("Tower (new)"));
    EXPECT_TRUE(manifest(7).pinned);
    ASSERT_EQ(manifest(7).entries.size(), 1);
    EXPECT_EQ(manifest(7).entries.first().sheetRevisionId, 2);
    expectFilesMatchManifest(7);
}

TEST_F(OfflineSyncTest, PassesOfOneProjectRunOneAfterAnother)
{
    store.pin(7, QStringLiteral("Tower"));
    downloads.how = {{1, Fetch::Block}};
    QCoro::Task<OfflineSyncReport> first = startSync(7, currentSet({offlineSheet(1)}));
    QCoro::Task<OfflineSyncReport> second =
        startSync(7, currentSet({offlineSheet(1), offlineSheet(2)}));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(downloads.events, QStringList{QStringLiteral("start 1")});

    downloads.gate.open();
    const OfflineSyncReport a = awaitTask(std::move(first));
    const OfflineSyncReport b = awaitTask(std::move(second));
    EXPECT_EQ(downloads.events, (QStringList{QStringLiteral("start 1"), QStringLiteral("end 1"),
                                             QStringLiteral("start 2"), QStringLiteral("end 2")}));
    EXPECT_EQ(a.downloaded, QList<qint64>{1});
    // The second pass saw what the first stored.
    EXPECT_EQ(b.kept, QList<qint64>{1});
    EXPECT_EQ(b.downloaded, QList<qint64>{2});
    expectFilesMatchManifest(7);
}

TEST_F(OfflineSyncTest, AProjectThatIsNotPinnedIsLeftAlone)
{
    OfflineManifest unpinned =
        pinnedManifest(7, QStringLiteral("Tower"), {offlineEntry(offlineSheet(9))});
    unpinned.pinned = false;
    putManifest(unpinned);
    const QByteArray before = manifestBytes(7);
    const CurrentSetResponse current = currentSet({offlineSheet(1)});

    EXPECT_EQ(sync(7, current), OfflineSyncReport{});
    EXPECT_EQ(sync(8, current), OfflineSyncReport{});
    EXPECT_EQ(manifestBytes(7), before);
    EXPECT_FALSE(QFileInfo::exists(sheetsFolder(7)));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/8")));
    EXPECT_TRUE(downloads.events.isEmpty());
}

TEST_F(OfflineSyncTest, ASheetsFolderThatCannotBeMadeFailsThePass)
{
    store.pin(7, QStringLiteral("Tower"));
    put(sheetsFolder(7), "a file where the folder belongs");
    const QByteArray before = manifestBytes(7);
    EXPECT_THROW(sync(7, currentSet({offlineSheet(1)})), OrveloError);
    EXPECT_EQ(manifestBytes(7), before);
    EXPECT_TRUE(downloads.events.isEmpty());
}

TEST_F(OfflineSyncTest, NeedsDownloadOnlyForAMissingFile)
{
    const DrawingSheet s1 = offlineSheet(1);
    const DrawingSheet s2 = offlineSheet(2);
    putManifest(pinnedManifest(7, QStringLiteral("Tower"), {offlineEntry(s1), offlineEntry(s2)}));
    putSheetFile(7, offlineEntry(s1), sheetBytes(1));
    putSheetFile(7, offlineEntry(s2), sheetBytes(2));
    DrawingSheet noFile = offlineSheet(3);
    noFile.downloadUrl.clear();
    DrawingSheet badDigest = offlineSheet(4);
    badDigest.sha256 = badDigest.sha256.left(12);

    struct Row
    {
        const char *name;
        qint64 project;
        QList<DrawingSheet> sheets;
        bool needed;
    };
    const QList<Row> rows = {
        {"all kept", 7, {s1, s2}, false},
        {"a sheet left the set", 7, {s1}, false},
        {"a sheet without a file", 7, {s1, s2, noFile}, false},
        {"a sheet with a bad digest", 7, {s1, s2, badDigest}, false},
        {"a new sheet", 7, {s1, s2, offlineSheet(5)}, true},
        {"a changed sheet", 7, {s1, offlineSheet(2, "reissued")}, true},
        {"a project that is not offline", 8, {offlineSheet(5)}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(store.needsDownload(row.project, currentSet(row.sheets)), row.needed);
    }
    QFile::remove(sheetsFolder(7) + u'/' + offlineEntry(s2).fileName);
    EXPECT_TRUE(store.needsDownload(7, currentSet({s1, s2})));
}

// Another tool reads the manifest a pass wrote: plain JSON, sorted keys, UTC dates.
TEST_F(OfflineSyncTest, TheWrittenManifestReadsInPython)
{
    store.pin(7, QStringLiteral("Tower"));
    DrawingSheet plain = offlineSheet(2);
    plain.discipline.reset();
    sync(7, currentSet({offlineSheet(1), plain}), 0, offlineMoment(5, 23));

    const ToolRun python =
        runTool(QStringLiteral("python3"),
                {QStringLiteral(ORVELO_SOURCE_DIR "/tests/support/read_offline_manifest.py"),
                 root + QStringLiteral("/7/manifest.json")});
    ASSERT_EQ(python.exitCode, 0) << python.output.toStdString() << python.errors.toStdString();
    EXPECT_EQ(python.output, QByteArray("syncedAt 2026-03-05T23:15:00+00:00\n"
                                        "1 downloadedAt 2026-03-05T23:15:00+00:00\n"
                                        "2 downloadedAt 2026-03-05T23:15:00+00:00\n"));
    EXPECT_FALSE(manifestBytes(7).contains("null"));
}
