#include "drawings/data/OfflineDrawingStore.h"

#include "drawings/DrawingsServerFolder.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "support/OfflineSheets.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class OfflineDrawingStoreTest : public ::testing::Test
{
protected:
    // Writes `data` at `relative` under the root; a path ending in "/" is a folder.
    void put(const QString &relative, const QByteArray &data = {})
    {
        const QString path = root + u'/' + relative;
        if (relative.endsWith(u'/')) {
            ASSERT_TRUE(QDir().mkpath(path));
            return;
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QByteArray read(const QString &relative) const
    {
        QFile file(root + u'/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QList<qint64> listedProjects() const
    {
        QList<qint64> ids;
        for (const OfflineManifest &manifest : store.allManifests())
            ids.append(manifest.projectId);
        return ids;
    }

    TempHome home;
    QString root = home.path() + QStringLiteral("/drawings/abc");
    OfflineDrawingStore store{root};
};

QByteArray manifestJson(qint64 projectId, const QString &name = QStringLiteral("Tower"),
                        const QList<OfflineSheetEntry> &entries = {})
{
    return pinnedManifest(projectId, name, entries).toJson();
}

} // namespace

TEST_F(OfflineDrawingStoreTest, ListsOnlyReadableManifestsOfDecimalFolders)
{
    const QByteArray entry =
        manifestJson(12, QStringLiteral("Tower"), {offlineEntry(offlineSheet(1))});
    QByteArray badDate = entry;
    badDate.replace("2026-03-01T09:15:00Z", "2026-03-01 09:15");
    QByteArray noPinned = manifestJson(12);
    noPinned.replace("\"pinned\": true,", "");
    QByteArray nullDiscipline = entry;
    nullDiscipline.replace("\"discipline\": \"Architectural\"", "\"discipline\": null");

    struct Row
    {
        const char *name;
        QList<QPair<QString, QByteArray>> files;
        QList<qint64> listed;
    };
    const QList<Row> rows = {
        {"missing root", {}, {}},
        {"markup database only", {{QStringLiteral("markups.sqlite"), "SQLite format 3"}}, {}},
        {"non-numeric folder", {{QStringLiteral("plans/manifest.json"), manifestJson(12)}}, {}},
        {"project folder", {{QStringLiteral("12/manifest.json"), entry}}, {12}},
        {"all three",
         {{QStringLiteral("markups.sqlite"), "SQLite format 3"},
          {QStringLiteral("plans/manifest.json"), manifestJson(12)},
          {QStringLiteral("12/manifest.json"), entry}},
         {12}},
        {"leading zeros read the canonical folder",
         {{QStringLiteral("007/manifest.json"), manifestJson(7)}},
         {}},
        {"leading zeros beside the canonical folder",
         {{QStringLiteral("007/"), {}}, {QStringLiteral("7/manifest.json"), manifestJson(7)}},
         {7}},
        {"plus sign",
         {{QStringLiteral("+7/"), {}}, {QStringLiteral("7/manifest.json"), manifestJson(7)}},
         {7}},
        {"negative project", {{QStringLiteral("-7/manifest.json"), manifestJson(-7)}}, {-7}},
        {"sign alone", {{QStringLiteral("-/manifest.json"), manifestJson(0)}}, {}},
        {"past the 64-bit range", {{QStringLiteral("99999999999999999999/"), {}}}, {}},
        {"manifest of another project",
         {{QStringLiteral("12/manifest.json"), manifestJson(13)}},
         {}},
        {"date that does not parse", {{QStringLiteral("12/manifest.json"), badDate}}, {}},
        {"no pinned key", {{QStringLiteral("12/manifest.json"), noPinned}}, {}},
        {"not JSON", {{QStringLiteral("12/manifest.json"), "{\"version\": 1,"}}, {}},
        {"null discipline, no syncedAt",
         {{QStringLiteral("12/manifest.json"), nullDiscipline}},
         {12}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(root).removeRecursively();
        for (const auto &[path, data] : row.files)
            put(path, data);
        EXPECT_EQ(listedProjects(), row.listed);
    }
    EXPECT_EQ(store.allManifests().first().entries.first().discipline, std::nullopt);
}

TEST_F(OfflineDrawingStoreTest, SortsByNameAsAFileBrowserDoes)
{
    put(QStringLiteral("1/manifest.json"), manifestJson(1, QStringLiteral("Site 10")));
    put(QStringLiteral("2/manifest.json"), manifestJson(2, QStringLiteral("site 9")));
    put(QStringLiteral("3/manifest.json"), manifestJson(3, QStringLiteral("alpha")));
    put(QStringLiteral("4/manifest.json"), manifestJson(4, QStringLiteral("Alpha")));
    put(QStringLiteral("5/manifest.json"), manifestJson(5, QStringLiteral("Site 100")));
    // Equal names ignoring case keep their folder order.
    EXPECT_EQ(listedProjects(), (QList<qint64>{3, 4, 2, 1, 5}));
}

TEST_F(OfflineDrawingStoreTest, PinUnpinAndPinAgain)
{
    EXPECT_EQ(store.totalBytes(), 0);
    store.unpin(7); // never pinned: nothing to do

    store.pin(7, QStringLiteral("Tower"));
    const QByteArray first = read(QStringLiteral("7/manifest.json"));
    EXPECT_EQ(OfflineManifest::fromJson(first), pinnedManifest(7, QStringLiteral("Tower")));
    EXPECT_FALSE(first.contains("generatedAt"));
    EXPECT_FALSE(first.contains("syncedAt"));

    // A synced manifest: pinning again renames and keeps the rest.
    OfflineManifest synced = pinnedManifest(
        7, QStringLiteral("Tower"), {offlineEntry(offlineSheet(1)), offlineEntry(offlineSheet(2))});
    synced.generatedAt = QStringLiteral("2026-03-01T09:00:00.123Z");
    synced.syncedAt = offlineMoment(2);
    put(QStringLiteral("7/manifest.json"), synced.toJson());
    put(QStringLiteral("7/sheets/") + synced.entries.first().fileName, sheetBytes(1));
    put(QStringLiteral("7/sheets/") + synced.entries.last().fileName, sheetBytes(2));
    put(QStringLiteral("8/manifest.json"), manifestJson(8, QStringLiteral("Annex")));
    store.pin(7, QStringLiteral("Tower B"));
    OfflineManifest renamed = synced;
    renamed.projectName = QStringLiteral("Tower B");
    EXPECT_EQ(store.allManifests(),
              (QList<OfflineManifest>{
                  OfflineManifest::fromJson(manifestJson(8, QStringLiteral("Annex"))), renamed}));
    EXPECT_EQ(store.totalBytes(), sheetBytes(1).size() + sheetBytes(2).size());

    store.unpin(7);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/7")));
    EXPECT_EQ(listedProjects(), (QList<qint64>{8}));
    store.unpin(7);

    store.pin(7, QStringLiteral("Tower"));
    EXPECT_EQ(OfflineManifest::fromJson(read(QStringLiteral("7/manifest.json"))),
              pinnedManifest(7, QStringLiteral("Tower")));
}

// A manifest that does not read is replaced; its files go with the next pass.
TEST_F(OfflineDrawingStoreTest, PinReplacesAnUnreadableManifest)
{
    put(QStringLiteral("7/manifest.json"), "{\"version\": 1, \"pinned\": true}");
    store.pin(7, QStringLiteral("Tower"));
    EXPECT_EQ(OfflineManifest::fromJson(read(QStringLiteral("7/manifest.json"))),
              pinnedManifest(7, QStringLiteral("Tower")));
}

TEST_F(OfflineDrawingStoreTest, PinThrowsWhenTheFolderCannotBeMade)
{
    put(QStringLiteral("7"), "a file where the project folder belongs");
    EXPECT_THROW(store.pin(7, QStringLiteral("Tower")), OrveloError);
    EXPECT_EQ(read(QStringLiteral("7")), QByteArray("a file where the project folder belongs"));
}

// The figure is what the kept files take on disk: stated sizes, however large or small,
// and entries whose file is gone count for nothing else.
TEST_F(OfflineDrawingStoreTest, TotalBytesCountsTheFilesOnDisk)
{
    OfflineSheetEntry huge = offlineEntry(offlineSheet(1));
    huge.size = std::numeric_limits<qint64>::max() - 1;
    OfflineSheetEntry small = offlineEntry(offlineSheet(2));
    small.size = 5;
    const OfflineSheetEntry gone = offlineEntry(offlineSheet(3));
    put(QStringLiteral("1/manifest.json"), manifestJson(1, QStringLiteral("A"), {huge}));
    put(QStringLiteral("1/sheets/") + huge.fileName, sheetBytes(1));
    put(QStringLiteral("2/manifest.json"), manifestJson(2, QStringLiteral("B"), {small, gone}));
    put(QStringLiteral("2/sheets/") + small.fileName, QByteArray(3000, 'x'));
    EXPECT_EQ(store.totalBytes(), sheetBytes(1).size() + 3000);
}

TEST(OfflineManifestTest, LooksUpEntriesByRevisionAndBySheet)
{
    OfflineSheetEntry first = offlineEntry(offlineSheet(1));
    OfflineSheetEntry again = first;
    again.title = QStringLiteral("second copy");
    OfflineSheetEntry noSheetNo = offlineEntry(offlineSheet(2));
    noSheetNo.documentNumber = first.documentNumber;
    noSheetNo.sheetNo.clear();
    const OfflineManifest manifest =
        pinnedManifest(7, QStringLiteral("Tower"), {first, again, noSheetNo});

    ASSERT_NE(manifest.entry(1), nullptr);
    EXPECT_EQ(*manifest.entry(1), first);
    EXPECT_EQ(manifest.entry(3), nullptr);
    ASSERT_NE(manifest.entry(first.documentNumber, QString()), nullptr);
    EXPECT_EQ(manifest.entry(first.documentNumber, QString())->sheetRevisionId, 2);
    EXPECT_EQ(*manifest.entry(first.documentNumber, first.sheetNo), first);
    EXPECT_EQ(manifest.entry(first.documentNumber.toLower(), first.sheetNo), nullptr);
}

TEST(OfflineManifestTest, RoundTripsThroughItsJson)
{
    OfflineSheetEntry plain = offlineEntry(offlineSheet(2), offlineMoment(3, 17));
    plain.discipline.reset();
    OfflineManifest manifest =
        pinnedManifest(std::numeric_limits<qint64>::max(), QStringLiteral("Ünïcode “site”"),
                       {offlineEntry(offlineSheet(1)), plain});
    manifest.generatedAt = QStringLiteral("2026-03-01T09:00:00.123Z");
    manifest.syncedAt = offlineMoment(4, 23);
    const QByteArray json = manifest.toJson();
    EXPECT_EQ(OfflineManifest::fromJson(json), manifest);
    EXPECT_TRUE(json.contains("\"syncedAt\": \"2026-03-04T23:15:00Z\"")) << json.constData();
    EXPECT_FALSE(json.contains("sheet_revision_id"));
}

TEST(OfflineDrawingStoreServerTest, OpensTheConnectedServersFolder)
{
    TempHome home;
    UserDefaults defaults(home.path() + QStringLiteral("/defaults.plist"));
    defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://erp.example.com/"));
    defaults.set(SettingsKeys::odooDb, QStringLiteral("main"));
    const std::shared_ptr<OfflineDrawingStore> store =
        OfflineDrawingStore::forConnectedServer(defaults);
    EXPECT_EQ(store->root(), DrawingsServerFolder::path(QStringLiteral("https://erp.example.com"),
                                                        QStringLiteral("main")));
    EXPECT_TRUE(
        store->root().startsWith(home.dataHome() + QStringLiteral("/OrveloCapture/Drawings/")));
    EXPECT_FALSE(QFileInfo::exists(store->root()));
}
