#include "foundation/SqliteDatabase.h"

#include "support/LogCapture.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <sqlite3.h>

#include <QTemporaryDir>

namespace {

class SqliteDatabaseTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("test.sqlite"));

    static QStringList column(SqliteDatabase &db, const QString &sql)
    {
        QStringList values;
        SqliteStatement query(db, sql);
        while (query.step())
            values.append(query.text(0));
        return values;
    }

    // What the sqlite3 CLI prints for `sql` on the file, trimmed.
    QString cli(const QString &sql) const
    {
        const ToolRun run = runTool(QStringLiteral("sqlite3"), {path, sql});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return QString::fromUtf8(run.output).trimmed();
    }
};

const QString createItems =
    QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT UNIQUE)");

} // namespace

TEST_F(SqliteDatabaseTest, OpensWithWriteAheadLogFullSyncAndBusyTimeout)
{
    SqliteDatabase db(path);
    EXPECT_EQ(column(db, QStringLiteral("PRAGMA journal_mode")),
              QStringList{QStringLiteral("wal")});
    EXPECT_EQ(column(db, QStringLiteral("PRAGMA synchronous")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(column(db, QStringLiteral("PRAGMA busy_timeout")),
              QStringList{QStringLiteral("5000")});
    EXPECT_EQ(column(db, QStringLiteral("PRAGMA foreign_keys")), QStringList{QStringLiteral("0")});
    // The log mode belongs to the file: another program sees it too.
    EXPECT_EQ(cli(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));

    SqliteDatabase withKeys(folder.filePath(QStringLiteral("keys.sqlite")), {.foreignKeys = true});
    EXPECT_EQ(column(withKeys, QStringLiteral("PRAGMA foreign_keys")),
              QStringList{QStringLiteral("1")});
}

// The log mode is asked for, not assumed: a database that keeps another one says so in
// the log, naming the mode it kept.
TEST_F(SqliteDatabaseTest, AJournalModeOtherThanTheWriteAheadLogIsLogged)
{
    const QString warning = QStringLiteral("not a write-ahead log");
    {
        LogCapture log;
        SqliteDatabase onDisk(path);
        EXPECT_FALSE(log.contains(warning)) << log.lines().join(u'\n').toStdString();
    }
    LogCapture log;
    SqliteDatabase inMemory(QStringLiteral(":memory:"));
    EXPECT_EQ(column(inMemory, QStringLiteral("PRAGMA journal_mode")),
              QStringList{QStringLiteral("memory")});
    EXPECT_TRUE(log.contains(QStringLiteral("\":memory:\" keeps the journal mode \"memory\", "
                                            "not a write-ahead log")))
        << log.lines().join(u'\n').toStdString();
}

TEST_F(SqliteDatabaseTest, AnUnopenableFileThrowsWithSqlitesMessage)
{
    try {
        SqliteDatabase db(folder.filePath(QStringLiteral("missing/folder/test.sqlite")));
        FAIL() << "opened a file in a missing folder";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("unable to open")))
            << error.what();
    }
}

TEST_F(SqliteDatabaseTest, MigrationsRunOnceInOrder)
{
    const QList<SqliteMigration> first{
        {QStringLiteral("v1"), createItems},
        {QStringLiteral("v2"), QStringLiteral("INSERT INTO items (name) VALUES ('seeded')")},
    };
    {
        SqliteDatabase db(path);
        db.migrate(first);
        db.migrate(first);
        EXPECT_EQ(db.appliedMigrations(),
                  (QStringList{QStringLiteral("v1"), QStringLiteral("v2")}));
    }
    SqliteDatabase reopened(path);
    QList<SqliteMigration> grown = first;
    grown.append(
        {QStringLiteral("v3"), QStringLiteral("ALTER TABLE items ADD COLUMN size INTEGER")});
    reopened.migrate(grown);
    // v2 did not run again: one seeded row.
    EXPECT_EQ(column(reopened, QStringLiteral("SELECT name FROM items")),
              QStringList{QStringLiteral("seeded")});
    EXPECT_EQ(reopened.appliedMigrations(),
              (QStringList{QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3")}));
}

TEST_F(SqliteDatabaseTest, AFailingMigrationLeavesNoTraceOfItself)
{
    SqliteDatabase db(path);
    const QList<SqliteMigration> migrations{
        {QStringLiteral("v1"), createItems},
        // The first statement works, the second does not: neither may stay.
        {QStringLiteral("v2"),
         QStringLiteral("CREATE TABLE extra (x); INSERT INTO nowhere VALUES (1)")},
    };
    try {
        db.migrate(migrations);
        FAIL() << "a broken migration was applied";
    } catch (const SqliteError &error) {
        EXPECT_TRUE(
            QString::fromUtf8(error.what()).contains(QStringLiteral("no such table: nowhere")))
            << error.what();
    }
    EXPECT_EQ(db.appliedMigrations(), QStringList{QStringLiteral("v1")});
    EXPECT_EQ(cli(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'extra'")),
              QString());
    EXPECT_FALSE(db.inTransaction());
}

TEST_F(SqliteDatabaseTest, ValuesAreBoundNeverSpliced)
{
    SqliteDatabase db(path);
    db.executeScript(createItems);
    const QString hostile = QStringLiteral("x'); DROP TABLE items; --");
    SqliteStatement insert(db, QStringLiteral("INSERT INTO items (name) VALUES (?)"));
    insert.bindAll(hostile).run();
    EXPECT_EQ(column(db, QStringLiteral("SELECT name FROM items")), QStringList{hostile});

    // One statement per prepared text: a second one is refused, not silently dropped.
    EXPECT_THROW(SqliteStatement(db, QStringLiteral("SELECT 1; DELETE FROM items")), SqliteError);
    EXPECT_EQ(column(db, QStringLiteral("SELECT count(*) FROM items")),
              QStringList{QStringLiteral("1")});
}

TEST_F(SqliteDatabaseTest, TypedColumnsReadBackWhatWasBound)
{
    SqliteDatabase db(path);
    db.executeScript(QStringLiteral("CREATE TABLE v (i INTEGER, r REAL, t TEXT, n TEXT, u)"));
    const qint64 big = std::numeric_limits<qint64>::min();
    const QString text = QStringLiteral("Grüße \U0001F600");
    SqliteStatement insert(db, QStringLiteral("INSERT INTO v VALUES (?, ?, ?, ?, ?)"));
    // UTF-8 bytes go in as text too (a column without a type would keep a blob).
    insert.bindAll(big, 2.5, text, std::optional<QString>(), text.toUtf8()).run();
    EXPECT_EQ(column(db, QStringLiteral("SELECT typeof(u) || ' ' || (u = t) FROM v")),
              QStringList{QStringLiteral("text 1")});

    SqliteStatement query(db, QStringLiteral("SELECT i, r, t, n FROM v"));
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.int64(0), big);
    EXPECT_EQ(query.real(1), 2.5);
    EXPECT_EQ(query.text(2), text);
    EXPECT_EQ(query.optionalText(3), std::nullopt);
    EXPECT_TRUE(query.isNull(3));
    EXPECT_EQ(query.optionalInt64(0), big);
    EXPECT_FALSE(query.step());
}

TEST_F(SqliteDatabaseTest, ErrorsCarrySqlitesCodeAndMessage)
{
    SqliteDatabase db(path);
    db.executeScript(createItems);
    SqliteStatement insert(db, QStringLiteral("INSERT INTO items (name) VALUES (?)"));
    insert.bindAll(QStringLiteral("same")).run();
    insert.reset();
    try {
        insert.run();
        FAIL() << "a duplicate was inserted";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        EXPECT_TRUE(
            QString::fromUtf8(error.what()).contains(QStringLiteral("UNIQUE constraint failed")))
            << error.what();
        // What a person reads leaves the statement out; the log keeps it.
        EXPECT_EQ(error.userFacingMessage(),
                  QStringLiteral("The local database could not be read or written."));
    }
}

TEST_F(SqliteDatabaseTest, AFileThatIsNoDatabaseIsReportedAsDamaged)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    try {
        SqliteDatabase db(path);
        db.executeScript(createItems);
        FAIL() << "a text file opened as a database";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.code(), SQLITE_NOTADB);
        EXPECT_EQ(error.userFacingMessage(), QStringLiteral("The local database is damaged."));
    }
}

// Inner scopes join the outer transaction: one commit at the end, and a failure
// anywhere inside undoes all of it, whether or not the caller catches it on the way.
TEST_F(SqliteDatabaseTest, NestedScopesCommitOrRollBackAsOne)
{
    SqliteDatabase db(path);
    db.executeScript(createItems);
    const auto insert = [&](const QString &name) {
        SqliteTransaction scope(db);
        SqliteStatement statement(db, QStringLiteral("INSERT INTO items (name) VALUES (?)"));
        statement.bindAll(name).run();
        scope.commit();
    };
    const auto names = [&] {
        return column(db, QStringLiteral("SELECT name FROM items ORDER BY id"));
    };

    db.transaction([&] {
        insert(QStringLiteral("a"));
        insert(QStringLiteral("b"));
        // Not visible to another connection until the outer scope commits.
        EXPECT_EQ(cli(QStringLiteral("SELECT count(*) FROM items")), QStringLiteral("0"));
    });
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // The exception passes through the outer scope.
    EXPECT_THROW(db.transaction([&] {
        insert(QStringLiteral("c"));
        insert(QStringLiteral("a")); // duplicate
    }),
                 SqliteError);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // The caller swallows the inner failure: the outer commit still refuses.
    EXPECT_THROW(db.transaction([&] {
        insert(QStringLiteral("d"));
        try {
            insert(QStringLiteral("a"));
        } catch (const SqliteError &) {
        }
    }),
                 SqliteError);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(db.inTransaction());

    // And the connection is usable afterwards.
    insert(QStringLiteral("e"));
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e")}));
}

// Statements are kept prepared between uses: one made again starts with no bindings and
// from the first row, and two of the same text can be open at once.
TEST_F(SqliteDatabaseTest, AStatementMadeAgainStartsAfresh)
{
    SqliteDatabase db(path);
    db.executeScript(QStringLiteral("CREATE TABLE t (k INTEGER, v TEXT);"));
    const QString insert = QStringLiteral("INSERT INTO t (k, v) VALUES (?, ?)");
    SqliteStatement(db, insert).bindAll(qint64(1), QStringLiteral("one")).run();
    SqliteStatement(db, insert).bind(1, qint64(2)).run();

    const QString select = QStringLiteral("SELECT k, v FROM t ORDER BY k");
    {
        SqliteStatement first(db, select);
        ASSERT_TRUE(first.step());
        SqliteStatement second(db, select);
        ASSERT_TRUE(second.step());
        EXPECT_EQ(second.int64(0), 1);
        ASSERT_TRUE(first.step());
        EXPECT_EQ(first.int64(0), 2);
        EXPECT_TRUE(first.isNull(1)) << "the second insert kept the first one's text";
    }
    SqliteStatement again(db, select);
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.int64(0), 1) << "a kept statement went on where it was left";
}
