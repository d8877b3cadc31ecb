#include "dailyreport/DcrStore.h"

#include "support/FakeClock.h"
#include "support/SqliteLockHolder.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <functional>
#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

class DcrStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path = folder.filePath(s("dcr.sqlite"));
    FakeClock clock{QDateTime(QDate(2026, 12, 15), QTime(11, 5, 40), Qt::UTC)};

    QString cli(const QString &sql) const
    {
        const ToolRun run = runTool(s("sqlite3"), {path, sql});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return QString::fromUtf8(run.output).trimmed();
    }
};

LocalDcrLine line(const char *id, qint64 sequence = 10)
{
    LocalDcrLine made;
    made.localId = s(id);
    made.detailLocalId = s("D1");
    made.title = s("Pour slab");
    made.description = s("<p>Level 2</p>");
    made.sequence = sequence;
    return made;
}

QStringList ids(const QList<LocalDcrLine> &lines)
{
    QStringList found;
    for (const LocalDcrLine &each : lines)
        found.append(each.localId);
    return found;
}

} // namespace

TEST_F(DcrStoreTest, SavingInsertsANewRowAndRewritesEveryColumnOfAKnownOne)
{
    DcrStore store(path, clock);
    LocalDcrDetail detail{s("D1"), std::nullopt, 12, s("2026-12-15"), s("draft"), s("pending")};
    store.saveDetail(detail);
    EXPECT_EQ(store.detail(s("D1")), detail);
    EXPECT_EQ(store.detailForDate(s("2026-12-15"), 12), detail);
    EXPECT_EQ(store.detailForDate(s("2026-12-15"), 13), std::nullopt);

    detail = {s("D1"), 41, 13, s("2026-12-16"), s("submitted"), s("synced")};
    store.saveDetail(detail);
    EXPECT_EQ(store.detail(s("D1")), detail);
    EXPECT_EQ(cli(s("SELECT count(*) FROM local_dcr_details")), s("1"));

    LocalDcrLine stored = line("L1");
    stored.categoryId = 7;
    store.saveLine(stored);
    stored.categoryId.reset();
    stored.odooId = 90;
    stored.activityType = s("planned");
    store.saveLine(stored);
    EXPECT_EQ(store.line(s("L1")), stored);
    EXPECT_EQ(cli(s("SELECT quote(category_id), odoo_id FROM local_dcr_lines")), s("NULL|90"));

    const LocalDcrPhoto photo{s("P1"), std::nullopt, s("D1"), s("/data/a.JPG"), std::nullopt,
                              s("pending")};
    store.savePhoto(photo);
    EXPECT_EQ(store.photos(s("D1")), QList<LocalDcrPhoto>{photo});
    EXPECT_EQ(store.photos(s("D2")), QList<LocalDcrPhoto>{});
}

TEST_F(DcrStoreTest, PendingQueriesSplitNewFromEditedRowsAndSkipRefusedOnes)
{
    DcrStore store(path, clock);
    LocalDcrLine fresh = line("NEW");
    LocalDcrLine edited = line("EDITED");
    edited.odooId = 5;
    LocalDcrLine refused = line("REFUSED");
    refused.syncStatus = DcrSyncStatus::error;
    LocalDcrLine synced = line("SYNCED");
    synced.odooId = 6;
    synced.syncStatus = DcrSyncStatus::synced;
    for (const LocalDcrLine &each : {fresh, edited, refused, synced})
        store.saveLine(each);

    EXPECT_EQ(ids(store.pendingLines()), QStringList{s("NEW")});
    EXPECT_EQ(ids(store.pendingLineUpdates()), QStringList{s("EDITED")});

    // Saving a refused row as pending again brings it back.
    refused.syncStatus = DcrSyncStatus::pending;
    store.saveLine(refused);
    EXPECT_EQ(ids(store.pendingLines()), (QStringList{s("NEW"), s("REFUSED")}));

    store.saveDetail({s("D1"), std::nullopt, 12, s("2026-12-15"), s("draft"), s("pending")});
    store.saveDetail({s("D2"), 3, 12, s("2026-12-14"), s("draft"), s("pending")});
    ASSERT_EQ(store.pendingDetails().size(), 1);
    store.markDetailSynced(s("D1"), 44);
    EXPECT_TRUE(store.pendingDetails().isEmpty());
    EXPECT_EQ(store.detail(s("D1"))->odooId, 44);
    EXPECT_EQ(store.detail(s("D1"))->syncStatus, DcrSyncStatus::synced);
}

// What the server confirmed or refused is recorded only on a row that still holds what
// was sent; an edit made meanwhile stays pending and goes out next time.
TEST_F(DcrStoreTest, LineMarksApplyOnlyToARowThatStillHoldsWhatWasSent)
{
    struct Case
    {
        const char *label;
        std::function<void(LocalDcrLine &)> storedEdit; // applied to the row after sending
        std::optional<qint64> sentCategory;
        std::optional<qint64> storedCategory;
        const char *afterSynced;
        const char *afterRefused;
    };
    const Case cases[] = {
        {"unchanged", {}, std::nullopt, std::nullopt, "synced", "error"},
        {"title edited", [](LocalDcrLine &l) { l.title = s("Pour slab, east"); }, std::nullopt,
         std::nullopt, "pending", "pending"},
        {"description edited", [](LocalDcrLine &l) { l.description = s("<p>Level 3</p>"); },
         std::nullopt, std::nullopt, "pending", "pending"},
        {"type edited", [](LocalDcrLine &l) { l.activityType = s("planned"); }, std::nullopt,
         std::nullopt, "pending", "pending"},
        {"only the sequence moved", [](LocalDcrLine &l) { l.sequence = 90; }, std::nullopt,
         std::nullopt, "synced", "error"},
        {"no category sent, none stored", {}, std::nullopt, std::nullopt, "synced", "error"},
        {"no category sent, 7 stored", {}, std::nullopt, 7, "pending", "pending"},
        {"7 sent, 7 stored", {}, 7, 7, "synced", "error"},
        {"7 sent, none stored", {}, 7, std::nullopt, "pending", "pending"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        DcrStore store(dir.filePath(s("dcr.sqlite")), clock);
        LocalDcrLine sent = line("L1");
        sent.categoryId = c.sentCategory;
        LocalDcrLine stored = sent;
        stored.categoryId = c.storedCategory;
        if (c.storedEdit)
            c.storedEdit(stored);

        store.saveLine(stored);
        store.markLineSynced(s("L1"), 77, sent);
        const std::optional<LocalDcrLine> marked = store.line(s("L1"));
        ASSERT_TRUE(marked);
        EXPECT_EQ(marked->odooId, 77);
        EXPECT_EQ(marked->syncStatus, s(c.afterSynced));
        if (marked->syncStatus == DcrSyncStatus::pending) {
            EXPECT_EQ(ids(store.pendingLineUpdates()), QStringList{s("L1")});
        }

        store.saveLine(stored);
        store.markLineRefused(s("L1"), sent);
        EXPECT_EQ(store.line(s("L1"))->syncStatus, s(c.afterRefused));
    }
}

TEST_F(DcrStoreTest, LinesComeInSequenceOrder)
{
    DcrStore store(path, clock);
    store.saveLine(line("THIRTY", 30));
    store.saveLine(line("TEN", 10));
    store.saveLine(line("TWENTY", 20));
    EXPECT_EQ(ids(store.lines(s("D1"))), (QStringList{s("TEN"), s("TWENTY"), s("THIRTY")}));
}

TEST_F(DcrStoreTest, PhotoMarksAndTheRemovalOfAnUnsentPhoto)
{
    DcrStore store(path, clock);
    for (const char *id : {"P1", "P2", "P3"})
        store.savePhoto({s(id), std::nullopt, s("D1"), s("/p/") + s(id), std::nullopt,
                         DcrSyncStatus::pending});
    store.markPhotoSynced(s("P1"), 300);
    store.markPhotoRefused(s("P2"));
    ASSERT_EQ(store.pendingPhotos().size(), 1);
    EXPECT_EQ(store.pendingPhotos().first().localId, s("P3"));

    store.markPhotoPending(s("P2"));
    store.markPhotoPending(s("P1")); // a synced photo stays synced
    EXPECT_EQ(store.pendingPhotos().size(), 2);
    EXPECT_EQ(store.photos(s("D1")).first().odooAttachmentId, 300);

    EXPECT_FALSE(store.deletePhoto(s("P1"))) << "the server holds an attachment of it";
    EXPECT_TRUE(store.deletePhoto(s("P2")));
    EXPECT_FALSE(store.deletePhoto(s("P2")));
    EXPECT_EQ(store.photos(s("D1")).size(), 2);
}

TEST_F(DcrStoreTest, ReplacingTheReferenceCachesIsAllOrNothing)
{
    DcrStore store(path, clock);
    EXPECT_EQ(store.sitesAge(), std::nullopt) << "an empty cache has no age";

    store.replaceSites({{12, s("Yard")}, {4, s("Harbour")}});
    store.replaceCategories({{7, s("Concrete"), s("Works / Concrete"), 3}, {3, s("Works"), s("Works"), {}}});
    const QList<RefSite> sites{{4, s("Harbour"), s("2026-12-15T11:05:40Z")},
                               {12, s("Yard"), s("2026-12-15T11:05:40Z")}};
    EXPECT_EQ(store.allSites(), sites);
    EXPECT_EQ(store.allCategories(),
              (QList<RefCategory>{{3, s("Works"), s("Works"), {}, s("2026-12-15T11:05:40Z")},
                                  {7, s("Concrete"), s("Works / Concrete"), 3,
                                   s("2026-12-15T11:05:40Z")}}));

    clock.advance(std::chrono::seconds(90));
    EXPECT_EQ(store.sitesAge(), 90.0);

    // The same id twice fails the insert: the old rows and their stamp stay.
    EXPECT_THROW(store.replaceSites({{20, s("New")}, {20, s("Again")}}), SqliteError);
    EXPECT_EQ(store.allSites(), sites);
    EXPECT_EQ(store.sitesAge(), 90.0);
    EXPECT_THROW(store.replaceCategories({{1, s("A"), s("A"), {}}, {1, s("B"), s("B"), {}}}),
                 SqliteError);
    EXPECT_EQ(store.allCategories().size(), 2);

    cli(s("UPDATE ref_sites SET cached_at = 'yesterday'"));
    EXPECT_EQ(store.sitesAge(), std::nullopt);
    cli(s("UPDATE ref_sites SET cached_at = 1765000000"));
    EXPECT_EQ(store.sitesAge(), std::nullopt) << "a number is not a stamp";
}

TEST_F(DcrStoreTest, ReadsThatTheScreensDrawFromGiveNothingWhenTheDatabaseFails)
{
    DcrStore store(path, clock);
    store.saveLine(line("L1"));
    store.replaceSites({{12, s("Yard")}});
    cli(s("DROP TABLE local_dcr_lines; DROP TABLE local_dcr_photos; DROP TABLE ref_sites; "
          "DROP TABLE ref_categories;"));
    EXPECT_TRUE(store.lines(s("D1")).isEmpty());
    EXPECT_TRUE(store.photos(s("D1")).isEmpty());
    EXPECT_TRUE(store.allSites().isEmpty());
    EXPECT_TRUE(store.allCategories().isEmpty());
    EXPECT_EQ(store.sitesAge(), std::nullopt);
    EXPECT_THROW(store.pendingLines(), SqliteError);
}

TEST_F(DcrStoreTest, TheFileHoldsTheFiveTablesWithTheirDefaultsInWriteAheadLogMode)
{
    { DcrStore store(path, clock); }
    const QString expected = s(
        "CREATE TABLE local_dcr_details (\n"
        "  local_id TEXT PRIMARY KEY,\n"
        "  odoo_id INTEGER,\n"
        "  site_id INTEGER NOT NULL,\n"
        "  detail_date TEXT NOT NULL,\n"
        "  state TEXT NOT NULL DEFAULT 'draft',\n"
        "  sync_status TEXT NOT NULL DEFAULT 'pending'\n"
        ");\n"
        "CREATE TABLE local_dcr_lines (\n"
        "  local_id TEXT PRIMARY KEY,\n"
        "  odoo_id INTEGER,\n"
        "  detail_local_id TEXT NOT NULL,\n"
        "  title TEXT NOT NULL,\n"
        "  description TEXT NOT NULL DEFAULT '',\n"
        "  activity_type TEXT NOT NULL DEFAULT 'today',\n"
        "  category_id INTEGER,\n"
        "  sequence INTEGER NOT NULL DEFAULT 10,\n"
        "  sync_status TEXT NOT NULL DEFAULT 'pending'\n"
        ");\n"
        "CREATE TABLE local_dcr_photos (\n"
        "  local_id TEXT PRIMARY KEY,\n"
        "  line_local_id TEXT,\n"
        "  detail_local_id TEXT NOT NULL,\n"
        "  local_path TEXT NOT NULL,\n"
        "  odoo_attachment_id INTEGER,\n"
        "  sync_status TEXT NOT NULL DEFAULT 'pending'\n"
        ");\n"
        "CREATE TABLE ref_sites (\n"
        "  id INTEGER PRIMARY KEY,\n"
        "  name TEXT NOT NULL,\n"
        "  cached_at TEXT NOT NULL\n"
        ");\n"
        "CREATE TABLE ref_categories (\n"
        "  id INTEGER PRIMARY KEY,\n"
        "  name TEXT NOT NULL,\n"
        "  complete_name TEXT NOT NULL,\n"
        "  parent_id INTEGER,\n"
        "  cached_at TEXT NOT NULL\n"
        ");");
    QStringList tables;
    for (const char *table :
         {"local_dcr_details", "local_dcr_lines", "local_dcr_photos", "ref_sites", "ref_categories"})
        tables.append(cli(s(".schema ") + s(table)));
    EXPECT_EQ(tables.join(QLatin1Char('\n')), expected);
    EXPECT_EQ(cli(s("SELECT name FROM schema_migrations")), s("v1_initial_schema"));
    EXPECT_EQ(cli(s("PRAGMA journal_mode")), s("wal"));

    // A row written with nothing but its required columns takes the defaults.
    cli(s("INSERT INTO local_dcr_lines (local_id, detail_local_id, title) VALUES ('X', 'D', 'T')"));
    DcrStore store(path, clock);
    const std::optional<LocalDcrLine> stored = store.line(s("X"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->description, QString());
    EXPECT_EQ(stored->activityType, s("today"));
    EXPECT_EQ(stored->sequence, 10);
    EXPECT_EQ(stored->syncStatus, s("pending"));
}

TEST_F(DcrStoreTest, AFileWithTheTablesButNoRecordOfTheMigrationOpens)
{
    { DcrStore store(path, clock); }
    cli(s("INSERT INTO ref_sites VALUES (12, 'Yard', '2026-12-15T11:05:40Z'); "
          "DROP TABLE schema_migrations;"));
    DcrStore store(path, clock);
    EXPECT_EQ(store.allSites().size(), 1);
    EXPECT_EQ(cli(s("SELECT name FROM schema_migrations")), s("v1_initial_schema"));
}

// Another program holding the write lock makes a store write wait, not fail.
TEST_F(DcrStoreTest, AWriteWaitsForAnotherProgramsLockAndThenSucceeds)
{
    DcrStore store(path, clock);
    SqliteLockHolder holder(path, s("INSERT INTO ref_sites VALUES (1, 'Held', '2026-12-15T11:05:40Z')"));
    ASSERT_TRUE(holder.isHolding()) << holder.errors().toStdString();

    store.saveLine(line("L1"));
    // The write went in after the holder's commit.
    EXPECT_EQ(store.allSites().size(), 1);
    EXPECT_TRUE(store.line(s("L1")));
    EXPECT_TRUE(holder.finish()) << holder.errors().toStdString();
}
