#include "drawings/SQLiteMarkupOutboxStore.h"

#include "drawings/DrawingsServerFolder.h"
#include "drawings/MarkupOutboxRules.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "support/SqliteLockHolder.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

class SQLiteMarkupOutboxStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("markups.sqlite"));

    QString cli(const QStringList &arguments) const
    {
        const ToolRun run = runTool(QStringLiteral("sqlite3"), arguments);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return QString::fromUtf8(run.output).trimmed();
    }
    QString cli(const QString &sql) const { return cli(QStringList{path, sql}); }
};

MarkupOp storedOp(qint64 seq, const QString &uuid, qint64 sheet = 1)
{
    MarkupOp made;
    made.seq = seq;
    made.sheetRevisionId = sheet;
    made.uuid = uuid;
    made.kind = MarkupOpKind::Create;
    made.object =
        JsonObject{{QStringLiteral("id"), uuid},
                   {QStringLiteral("type"), QStringLiteral("cloud")},
                   {QStringLiteral("points"), JsonArray{JsonArray{1.5, 2}, JsonArray{3, 4.25}}},
                   {QStringLiteral("style"),
                    JsonObject{{QStringLiteral("z"), 1}, {QStringLiteral("a"), true}}}};
    made.createdAt = 1765000000.125;
    return made;
}

QList<qint64> storedSeqs(const QList<MarkupOp> &ops)
{
    QList<qint64> found;
    for (const MarkupOp &each : ops)
        found.append(each.seq);
    return found;
}

} // namespace

TEST_F(SQLiteMarkupOutboxStoreTest, TheFileHoldsExactlyTheSchemaScript)
{
    {
        SQLiteMarkupOutboxStore store(path);
    }
    // Rows of sqlite_master apart, without the unnamed automatic indexes (NULL sql) and
    // the migration bookkeeping.
    const QString separator = QStringLiteral("\x1e");
    QStringList statements = cli({QStringLiteral("-newline"), separator, path,
                                  QStringLiteral("SELECT sql FROM sqlite_master")})
                                 .split(separator, Qt::SkipEmptyParts);
    statements.removeIf([](const QString &sql) {
        return sql.trimmed().isEmpty() ||
               sql.startsWith(QStringLiteral("CREATE TABLE schema_migrations"));
    });
    EXPECT_EQ((statements.join(QStringLiteral(";\n")) + u';').toStdString(),
              SQLiteMarkupOutboxStore::schemaV1().toStdString());
    EXPECT_EQ(cli(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(cli(QStringLiteral("SELECT name FROM schema_migrations ORDER BY rowid")),
              QStringLiteral("v1\nv2-op-user"));
}

TEST_F(SQLiteMarkupOutboxStoreTest, ReopeningChangesNothing)
{
    {
        SQLiteMarkupOutboxStore store(path);
        store.putOps({storedOp(1, QStringLiteral("a")), storedOp(2, QStringLiteral("b"))});
        store.putMarkups({{1,
                           QStringLiteral("a"),
                           {{QStringLiteral("id"), QStringLiteral("a")}},
                           3,
                           std::nullopt}});
        store.setCursor(1, QStringLiteral("t1"));
        store.nextSeq();
    }
    const QString before = cli(QStringLiteral(".dump"));
    SQLiteMarkupOutboxStore reopened(path);
    EXPECT_EQ(cli(QStringLiteral(".dump")), before);
    EXPECT_EQ(storedSeqs(reopened.allOps()), (QList<qint64>{1, 2}));
    EXPECT_EQ(reopened.nextSeq(), 4);
}

// A queue kept before each op named its account: its ops were made under the account
// the viewer last recorded for the server, or stay unnamed when none was recorded.
TEST_F(SQLiteMarkupOutboxStoreTest, AnEarlierQueueBelongsToTheAccountRecordedForTheServer)
{
    const std::optional<QString> recordings[] = {QStringLiteral("Ana Site"), std::nullopt};
    for (const std::optional<QString> &recorded : recordings) {
        SCOPED_TRACE(recorded.value_or(QStringLiteral("none")).toStdString());
        const QString file = folder.filePath(QStringLiteral("v1-%1.sqlite").arg(recorded ? 1 : 0));
        const QList<MarkupOp> queued{storedOp(1, QStringLiteral("a")),
                                     storedOp(2, QStringLiteral("b"), 3)};
        {
            SqliteDatabase v1(file);
            v1.migrate({{QStringLiteral("v1"), SQLiteMarkupOutboxStore::schemaV1()}});
            for (const MarkupOp &each : queued) {
                SqliteStatement insert(v1, QStringLiteral("INSERT INTO markup_op VALUES "
                                                          "(?, ?, ?, 'pending', ?)"));
                insert.bindAll(each.seq, each.sheetRevisionId, each.uuid,
                               *JsonValue(each.toJson()).encoded());
                insert.run();
            }
            if (recorded) {
                SqliteStatement meta(v1, QStringLiteral("INSERT INTO markup_meta VALUES "
                                                        "('user_for', ?)"));
                meta.bindAll(*recorded);
                meta.run();
            }
        }
        SQLiteMarkupOutboxStore store(file);
        QList<MarkupOp> expected = queued;
        for (MarkupOp &each : expected)
            each.user = recorded;
        EXPECT_EQ(store.allOps(), expected);
    }
}

// The stored JSON is plain JSON with sorted keys, as other tools read it.
TEST_F(SQLiteMarkupOutboxStoreTest, PayloadsAreSortedJsonForOtherReaders)
{
    SQLiteMarkupOutboxStore store(path);
    MarkupOp held = storedOp(2, QStringLiteral("b"));
    held.state = MarkupOpState::Superseded;
    held.server = MarkupServerInfo{};
    held.server->carriedTo = CarriedTo{
        QStringLiteral("c"), 4, JsonObject{{QStringLiteral("y"), 1}, {QStringLiteral("b"), 2}}};
    store.putOps({storedOp(1, QStringLiteral("a")), held});
    store.putMarkups({{1, QStringLiteral("a"), *storedOp(1, QStringLiteral("a")).object, 3,
                       *storedOp(1, QStringLiteral("a")).object}});

    const ToolRun python =
        runTool(QStringLiteral("python3"),
                {QStringLiteral(ORVELO_SOURCE_DIR "/tests/drawings/check_payloads.py"), path});
    ASSERT_EQ(python.exitCode, 0) << python.output.toStdString() << python.errors.toStdString();
    EXPECT_EQ(python.output.trimmed(), QByteArray("3"));
    // The key columns copy the op.
    EXPECT_EQ(cli(QStringLiteral(
                  "SELECT seq, sheet_revision_id, uuid, state FROM markup_op WHERE seq = 2")),
              QStringLiteral("2|1|b|superseded"));
}

// One unreadable row does not take the queue down: it is skipped, reported once with
// its seq and kept as it is for whoever looks into it.
TEST_F(SQLiteMarkupOutboxStoreTest, AnUnreadableRowIsSkippedLoggedOnceAndKept)
{
    SQLiteMarkupOutboxStore store(path);
    store.putOps({storedOp(1, QStringLiteral("a")), storedOp(3, QStringLiteral("c"))});
    store.putMarkups({{1,
                       QStringLiteral("a"),
                       {{QStringLiteral("id"), QStringLiteral("a")}},
                       std::nullopt,
                       std::nullopt}});
    cli(QStringLiteral("INSERT INTO markup_op VALUES (2, 1, 'b', 'pending', 'garbage{');"
                       "INSERT INTO markup_local VALUES (1, 'bad', '{\"uuid\":1}')"));

    LogCapture log;
    const QList<MarkupOp> ops = store.allOps();
    EXPECT_EQ(storedSeqs(ops), (QList<qint64>{1, 3}));
    EXPECT_EQ(storedSeqs(store.allOps()), (QList<qint64>{1, 3}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("markup op 2 ")).size(), 1)
        << log.lines().join(u'\n').toStdString();
    // The rest of the queue still goes out.
    EXPECT_EQ(storedSeqs(MarkupOutboxRules::selectBatch(ops, 1, 0, 500)), (QList<qint64>{1, 3}));
    // Its number is never handed out again.
    EXPECT_EQ(store.nextSeq(), 4);

    EXPECT_EQ(store.markups(1).size(), 1);
    EXPECT_EQ(store.markup(1, QStringLiteral("bad")), std::nullopt);
    EXPECT_EQ(log.lines().filter(QStringLiteral("1/bad")).size(), 1);

    EXPECT_EQ(cli(QStringLiteral("SELECT payload FROM markup_op WHERE seq = 2")),
              QStringLiteral("garbage{"));
    // Writing the op again repairs the row.
    store.putOps({storedOp(2, QStringLiteral("b"))});
    EXPECT_EQ(storedSeqs(store.allOps()), (QList<qint64>{1, 2, 3}));
}

// Another program holding the write lock makes a store write wait (busy timeout),
// not fail.
TEST_F(SQLiteMarkupOutboxStoreTest, AWriteWaitsForAnotherConnectionsLock)
{
    SQLiteMarkupOutboxStore store(path);
    SqliteLockHolder holder(
        path, QStringLiteral("INSERT INTO markup_meta (key, value) VALUES ('holder', 'done')"));
    ASSERT_TRUE(holder.isHolding()) << holder.errors().toStdString();

    // Empty lists write nothing, so they do not wait for the lock either: the holder
    // has not committed when they return.
    store.putOps({});
    store.deleteOps({});
    store.putMarkups({});
    store.deleteMarkups(1, {});
    EXPECT_EQ(store.meta(QStringLiteral("holder")), std::nullopt);

    store.putOps({storedOp(1, QStringLiteral("a"))});
    // The write went in after the holder's commit.
    EXPECT_EQ(store.meta(QStringLiteral("holder")), QStringLiteral("done"));
    EXPECT_EQ(storedSeqs(store.allOps()), QList<qint64>{1});
    EXPECT_TRUE(holder.finish()) << holder.errors().toStdString();
}

TEST_F(SQLiteMarkupOutboxStoreTest, MetaAndDeviceId)
{
    const QRegularExpression uuidForm(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QString id;
    {
        SQLiteMarkupOutboxStore store(path);
        EXPECT_EQ(store.meta(QStringLiteral("user_name")), std::nullopt);
        store.setMeta(QStringLiteral("user_name"), QStringLiteral("Ada"));
        store.setMeta(QStringLiteral("user_name"), QStringLiteral("Grace"));
        EXPECT_EQ(store.meta(QStringLiteral("user_name")), QStringLiteral("Grace"));

        id = store.deviceId();
        EXPECT_TRUE(uuidForm.match(id).hasMatch()) << id.toStdString();
        EXPECT_EQ(store.deviceId(), id);
    }
    SQLiteMarkupOutboxStore reopened(path);
    EXPECT_EQ(reopened.deviceId(), id);

    cli(QStringLiteral("UPDATE markup_meta SET value = NULL WHERE key = 'user_name'"));
    EXPECT_EQ(reopened.meta(QStringLiteral("user_name")), std::nullopt);
    // An empty id is kept as it is; only a missing one is made anew.
    reopened.setMeta(QStringLiteral("device_id"), QString());
    EXPECT_EQ(reopened.deviceId(), QString());
}

TEST(DrawingsServerFolderTest, ServerKeys)
{
    struct Row
    {
        const char *url;
        const char *database;
        const char *hashed;
        const char *key;
    };
    const Row rows[] = {
        {"", "", "|", "cbe5cfdf7c2118a9"},
        {" SERVER/ ", "main", "server|main", "4241bdfc59a76a2b"},
        {"server", "main", "server|main", "4241bdfc59a76a2b"},
        {"//Server//", "main", "server|main", "4241bdfc59a76a2b"},
        {"server", "Main", "server|Main", "3bd765f3b7e79157"},
        {"https://ACME.example.com/", " db ", "https://acme.example.com| db ", nullptr},
        {"\tserver", "main", "\tserver|main", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hashed);
        const QString key = DrawingsServerFolder::serverKey(QString::fromUtf8(row.url),
                                                            QString::fromUtf8(row.database));
        const ToolRun python =
            runTool(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import hashlib,sys; "
                                    "print(hashlib.sha256(sys.argv[1].encode()).hexdigest()[:16])"),
                     QString::fromUtf8(row.hashed)});
        ASSERT_EQ(python.exitCode, 0) << python.errors.toStdString();
        EXPECT_EQ(key, QString::fromUtf8(python.output.trimmed()));
        if (row.key) {
            EXPECT_EQ(key, QString::fromUtf8(row.key));
        }
    }
}

TEST(DrawingsServerFolderTest, TheConnectedServersStoreLivesInItsOwnFolder)
{
    SettingsHome home;
    home.defaults.set(QStringLiteral("odoo_url"), QStringLiteral("https://erp.example.com/"));
    home.defaults.set(QStringLiteral("odoo_db"), QStringLiteral("main"));
    const QString folder = home.home.dataHome() + QStringLiteral("/OrveloCapture/Drawings/") +
                           DrawingsServerFolder::serverKey(
                               QStringLiteral("https://erp.example.com"), QStringLiteral("main"));
    const auto store = SQLiteMarkupOutboxStore::forConnectedServer(home.defaults);
    EXPECT_EQ(store->database().path(), folder + QStringLiteral("/markups.sqlite"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/markups.sqlite")));

    // With nothing configured it is the folder of the empty address.
    home.defaults.remove(QStringLiteral("odoo_url"));
    home.defaults.remove(QStringLiteral("odoo_db"));
    EXPECT_TRUE(DrawingsServerFolder::pathForConnectedServer(home.defaults)
                    .endsWith(QStringLiteral("/Drawings/cbe5cfdf7c2118a9")));
}
