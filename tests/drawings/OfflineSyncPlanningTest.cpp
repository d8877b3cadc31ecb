#include "drawings/data/OfflineSyncPlanning.h"

#include "foundation/Sha256.h"
#include "support/OfflineSheets.h"

#include <gtest/gtest.h>
#include <limits>

#include <QFile>
#include <QTemporaryDir>

namespace {

QList<qint64> ids(const QList<DrawingSheet> &sheets)
{
    QList<qint64> out;
    for (const DrawingSheet &s : sheets)
        out.append(s.sheetRevisionId);
    return out;
}

QList<qint64> ids(const QList<OfflineSheetEntry> &entries)
{
    QList<qint64> out;
    for (const OfflineSheetEntry &e : entries)
        out.append(e.sheetRevisionId);
    return out;
}

QList<qint64> sizes(const QList<DrawingSheet> &sheets)
{
    QList<qint64> out;
    for (const DrawingSheet &s : sheets)
        out.append(s.size);
    return out;
}

DrawingSheet withSha(DrawingSheet sheet, const QString &sha)
{
    sheet.sha256 = sha;
    return sheet;
}

DrawingSheet withoutUrl(DrawingSheet sheet)
{
    sheet.downloadUrl.clear();
    return sheet;
}

OfflineSheetEntry renamed(OfflineSheetEntry entry, const QString &fileName)
{
    entry.fileName = fileName;
    return entry;
}

const QString nonHexDigest = QString(63, u'a') + u'g';
const QString pathDigest = QStringLiteral("../../../../x") + QString(51, u'a');

} // namespace

TEST(OfflineManifestDiffTest, PlansEachSheetByRevisionDigestAndFile)
{
    const DrawingSheet one = offlineSheet(1);
    const DrawingSheet two = offlineSheet(2);
    const OfflineSheetEntry e1 = offlineEntry(one);
    const OfflineSheetEntry e2 = offlineEntry(two);
    OfflineSheetEntry e1Upper = e1;
    e1Upper.sha256 = e1.sha256.toUpper();
    const OfflineSheetEntry e1Old = offlineEntry(offlineSheet(1, "older drawing"));
    const QSet<QString> both{e1.fileName, e2.fileName};

    struct Row
    {
        const char *name;
        QList<OfflineSheetEntry> local;
        QList<DrawingSheet> remote;
        QSet<QString> files;
        QList<qint64> download, keep, evict, onlineOnly;
    };
    const QList<Row> rows = {
        {"no local entries", {}, {one, withoutUrl(two)}, {}, {1}, {}, {}, {2}},
        {"no digest is online only", {}, {withSha(one, QString())}, {}, {}, {}, {}, {1}},
        {"upper-case local digest is kept", {e1Upper}, {one}, both, {}, {1}, {}, {}},
        {"upper-case server digest is kept",
         {e1},
         {withSha(one, one.sha256.toUpper())},
         both,
         {},
         {1},
         {},
         {}},
        {"missing file is fetched again", {e1}, {one}, {e2.fileName}, {1}, {}, {}, {}},
        {"changed digest is fetched again", {e1Old}, {one}, {e1Old.fileName}, {1}, {}, {}, {}},
        {"lost download address is online only", {e1}, {withoutUrl(one)}, both, {}, {}, {}, {1}},
        {"revision listed twice, no copy", {}, {one, one}, {}, {1, 1}, {}, {}, {}},
        {"revision listed twice, kept twice", {e1}, {one, one}, both, {}, {1, 1}, {}, {}},
        {"empty set evicts every entry", {e1, e2}, {}, both, {}, {}, {1, 2}, {}},
        {"left the set while its file is gone", {e2}, {one}, {}, {1}, {}, {2}, {}},
        {"first of two entries of one revision decides",
         {renamed(e1, QStringLiteral("gone.pdf")), e1},
         {one},
         both,
         {1},
         {},
         {},
         {}},
        {"entries sharing a revision are evicted each", {e2, e2}, {one}, both, {1}, {}, {2, 2}, {}},
        // A digest that is not 64 hex digits names no file, whatever else the sheet has.
        {"digest too short", {}, {withSha(one, one.sha256.left(63))}, {}, {}, {}, {}, {1}},
        {"digest too long", {}, {withSha(one, one.sha256 + u'0')}, {}, {}, {}, {}, {1}},
        {"digest not hex", {}, {withSha(one, nonHexDigest)}, {}, {}, {}, {}, {1}},
        {"digest with path characters", {}, {withSha(one, pathDigest)}, {}, {}, {}, {}, {1}},
        {"digest padded with blanks",
         {},
         {withSha(one, u' ' + one.sha256.left(63))},
         {},
         {},
         {},
         {},
         {1}},
        {"bad digest keeps no entry", {e1}, {withSha(one, pathDigest)}, both, {}, {}, {}, {1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const OfflineSyncPlan plan = OfflineManifestDiff::plan(row.local, row.remote, row.files);
        EXPECT_EQ(ids(plan.toDownload), row.download);
        EXPECT_EQ(ids(plan.toKeep), row.keep);
        EXPECT_EQ(ids(plan.toEvict), row.evict);
        EXPECT_EQ(ids(plan.onlineOnly), row.onlineOnly);
    }
}

// Kept entries are the stored ones, not refreshed from the server's newer fields.
TEST(OfflineManifestDiffTest, KeepsTheStoredEntryUnchanged)
{
    const DrawingSheet sheet = offlineSheet(4);
    OfflineSheetEntry stored = offlineEntry(sheet);
    stored.title = QStringLiteral("Old title");
    DrawingSheet renamedOnServer = sheet;
    renamedOnServer.title = QStringLiteral("New title");
    renamedOnServer.size = 999;
    const OfflineSyncPlan plan =
        OfflineManifestDiff::plan({stored}, {renamedOnServer}, {stored.fileName});
    ASSERT_EQ(plan.toKeep.size(), 1);
    EXPECT_EQ(plan.toKeep.first(), stored);
}

TEST(OfflineManifestDiffTest, FileNameIsRevisionAndLowerCasedDigestStart)
{
    DrawingSheet sheet = offlineSheet(42);
    sheet.sha256 = QStringLiteral("ABCDEF0123456789") + QString(48, u'F');
    EXPECT_EQ(OfflineManifestDiff::fileName(sheet), QStringLiteral("42-abcdef012345.pdf"));
}

TEST(OfflineStorageBudgetTest, AdmitsFirstFitUnderTheCap)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    struct Row
    {
        const char *name;
        qint64 cap, used;
        QList<qint64> sizes, admitted, skipped;
    };
    const QList<Row> rows = {
        {"no cap", 0, 999, {50, 30}, {50, 30}, {}},
        {"negative cap is no cap", -1, 999, {50, 30}, {50, 30}, {}},
        {"a large sheet does not stop smaller ones", 100, 60, {50, 30, 20}, {30}, {50, 20}},
        {"reaching the cap exactly fits", 100, 60, {50, 30, 10}, {30, 10}, {50}},
        {"already over the cap", 100, 150, {0, 5}, {}, {0, 5}},
        {"a sum past the range does not fit", max, max - 10, {20, 5}, {5}, {20}},
        {"a sum below the range does not fit", 100, min, {-1, 1}, {1}, {-1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QList<DrawingSheet> sheets;
        for (qint64 size : row.sizes) {
            DrawingSheet sheet = offlineSheet(sheets.size() + 1);
            sheet.size = size;
            sheets.append(sheet);
        }
        const OfflineAdmission result = OfflineStorageBudget::admit(sheets, row.used, row.cap);
        EXPECT_EQ(sizes(result.admitted), row.admitted);
        EXPECT_EQ(sizes(result.skipped), row.skipped);
    }
}

TEST(OfflineStorageBudgetTest, OrphansAreNamesNoEntryUses)
{
    const OfflineSheetEntry a = offlineEntry(offlineSheet(1));
    const OfflineSheetEntry b = offlineEntry(offlineSheet(2));
    const OfflineManifest manifest = pinnedManifest(7, QStringLiteral("Tower"), {a, b});
    const QStringList names = {
        a.fileName, QStringLiteral("junk"), a.fileName + QStringLiteral(".partial"),
        b.fileName, QStringLiteral("junk"), a.fileName.toUpper()};
    EXPECT_EQ(OfflineStorageBudget::orphanFiles(names, manifest),
              (QStringList{QStringLiteral("junk"), a.fileName + QStringLiteral(".partial"),
                           QStringLiteral("junk"), a.fileName.toUpper()}));
    EXPECT_EQ(OfflineStorageBudget::orphanFiles(names, pinnedManifest(7, {})), names);
}

TEST(SheetFingerprintTest, MatchesIgnoringCaseAndBlanksButNotLineBreaks)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sheet.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the sheet");
    file.close();
    const QString digest = sha256Hex("the sheet");

    struct Row
    {
        const char *name;
        QString file;
        QString expected;
        bool matches;
    };
    const QList<Row> rows = {
        {"same digest", path, digest, true},
        {"upper case with spaces and tabs", path, QStringLiteral(" \t") + digest.toUpper() + u' ',
         true},
        {"no-break and em spaces", path, u'\u00a0' + digest + u'\u2003', true},
        {"trailing line break", path, digest + u'\n', false},
        {"leading line break", path, u'\n' + digest, false},
        {"another digest", path, sha256Hex("another sheet"), false},
        {"empty expectation", path, QString(), false},
        {"missing file", folder.filePath(QStringLiteral("missing.pdf")), digest, false},
        {"a folder", folder.path(), digest, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SheetFingerprint::matches(row.file, row.expected), row.matches);
    }
}

// Chunks of any size give the digest sha256sum prints; 0 cannot end the read early.
TEST(SheetFingerprintTest, DigestDoesNotDependOnChunkSize)
{
    QTemporaryDir folder;
    QByteArray content;
    for (int i = 0; i < 5000; ++i)
        content.append(char(i * 7 % 251));
    const QString path = folder.filePath(QStringLiteral("sheet.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    for (qint64 chunk : {qint64(0), qint64(1), qint64(7), qint64(4096), qint64(1) << 20}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(SheetFingerprint::sha256Hex(path, chunk), sha256Hex(content));
    }

    const QString empty = folder.filePath(QStringLiteral("empty.pdf"));
    QFile emptyFile(empty);
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    EXPECT_EQ(SheetFingerprint::sha256Hex(empty),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_THROW(SheetFingerprint::sha256Hex(folder.filePath(QStringLiteral("missing"))),
                 Sha256Error);
}
