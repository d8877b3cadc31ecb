// The behaviour every markup outbox store shares, run against the SQLite store and the
// in-memory one that outbox tests use in its place, so the two cannot drift apart.
#include "api/JsonEncodingError.h"
#include "drawings/SQLiteMarkupOutboxStore.h"
#include "support/InMemoryMarkupOutboxStore.h"

#include <cmath>
#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

struct SqliteStoreMaker
{
    QTemporaryDir folder;
    SQLiteMarkupOutboxStore store{folder.filePath(QStringLiteral("markups.sqlite"))};
    void setStoredSeq(const QString &text) { store.setMeta(QStringLiteral("seq"), text); }
};

struct InMemoryStoreMaker
{
    InMemoryMarkupOutboxStore store;
    void setStoredSeq(const QString &text) { store.setStoredSeq(text); }
};

template <typename Maker> class MarkupOutboxStoreContractTest : public ::testing::Test
{
protected:
    Maker maker;
    MarkupOutboxStore &store = maker.store;
};

using Stores = ::testing::Types<SqliteStoreMaker, InMemoryStoreMaker>;
class StoreNames
{
public:
    template <typename T> static std::string GetName(int)
    {
        return std::is_same_v<T, SqliteStoreMaker> ? "SQLite" : "InMemory";
    }
};
TYPED_TEST_SUITE(MarkupOutboxStoreContractTest, Stores, StoreNames);

MarkupOp op(qint64 seq, const QString &uuid = QStringLiteral("m"), qint64 sheet = 1,
            MarkupOpState state = MarkupOpState::Pending)
{
    MarkupOp made;
    made.seq = seq;
    made.sheetRevisionId = sheet;
    made.uuid = uuid;
    made.kind = MarkupOpKind::Update;
    made.object = JsonObject{{QStringLiteral("id"), uuid}, {QStringLiteral("n"), seq}};
    made.state = state;
    made.createdAt = 1765000000.25;
    return made;
}

LocalMarkup local(qint64 sheet, const QString &uuid, int version)
{
    return {sheet, uuid, JsonObject{{QStringLiteral("id"), uuid}, {QStringLiteral("v"), version}},
            version, std::nullopt};
}

QStringList uuids(const QList<LocalMarkup> &markups)
{
    QStringList found;
    for (const LocalMarkup &markup : markups)
        found.append(markup.uuid);
    return found;
}

QList<qint64> seqs(const QList<MarkupOp> &ops)
{
    QList<qint64> found;
    for (const MarkupOp &each : ops)
        found.append(each.seq);
    return found;
}

} // namespace

TYPED_TEST(MarkupOutboxStoreContractTest, NextSeqNeverRepeats)
{
    MarkupOutboxStore &store = this->store;
    EXPECT_EQ(store.nextSeq(), 1);
    EXPECT_EQ(store.nextSeq(), 2);
    store.putOps({op(1), op(2)});

    // Ops 1..5 queued and all deleted: the counter does not go back.
    for (int i = 0; i < 3; ++i)
        store.putOps({op(store.nextSeq())});
    EXPECT_EQ(seqs(store.allOps()), (QList<qint64>{1, 2, 3, 4, 5}));
    store.deleteOps({1, 2, 3, 4, 5});
    EXPECT_EQ(store.nextSeq(), 6);

    struct Row
    {
        const char *stored;
        QList<qint64> queued;
        qint64 expected;
    };
    const Row rows[] = {
        {"3", {10}, 11}, // a stale counter is overtaken by the highest queued op
        {"abc", {}, 1},  // unreadable counts as 0
        {"", {}, 1},
        {"+7", {}, 8},
        {"-7", {2}, 3},
        {" 7", {}, 1},                   // no white space allowed
        {"99999999999999999999", {}, 1}, // overflow counts as 0
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored);
        store.deleteOps(seqs(store.allOps()));
        store.putOps([&] {
            QList<MarkupOp> ops;
            for (qint64 seq : row.queued)
                ops.append(op(seq));
            return ops;
        }());
        this->maker.setStoredSeq(QString::fromUtf8(row.stored));
        EXPECT_EQ(store.nextSeq(), row.expected);
    }
}

TYPED_TEST(MarkupOutboxStoreContractTest, OpsListInSeqOrderAndReplaceBySeq)
{
    MarkupOutboxStore &store = this->store;
    store.putOps({op(5, QStringLiteral("b")), op(2, QStringLiteral("a"), 9), op(7)});
    EXPECT_EQ(seqs(store.allOps()), (QList<qint64>{2, 5, 7}));

    MarkupOp held = op(5, QStringLiteral("b"), 1, MarkupOpState::Conflict);
    held.server = MarkupServerInfo{};
    held.server->writeVersion = 12;
    store.putOps({held});
    const QList<MarkupOp> ops = store.allOps();
    ASSERT_EQ(ops.size(), 3);
    EXPECT_EQ(ops[1], held);

    store.deleteOps({2, 99});
    EXPECT_EQ(seqs(store.allOps()), (QList<qint64>{5, 7}));
}

TYPED_TEST(MarkupOutboxStoreContractTest, AListWhoseThirdElementFailsStoresNothing)
{
    MarkupOutboxStore &store = this->store;
    store.putOps({op(1)});
    MarkupOp broken = op(4);
    broken.object->insert(QStringLiteral("x"), std::nan(""));
    EXPECT_THROW(store.putOps({op(2), op(3), broken, op(5)}), JsonEncodingError);
    EXPECT_EQ(seqs(store.allOps()), QList<qint64>{1});

    LocalMarkup brokenMarkup = local(1, QStringLiteral("c"), 1);
    brokenMarkup.object.insert(QStringLiteral("x"), INFINITY);
    EXPECT_THROW(store.putMarkups({local(1, QStringLiteral("a"), 1),
                                   local(1, QStringLiteral("b"), 1), brokenMarkup}),
                 JsonEncodingError);
    EXPECT_TRUE(store.markups(1).isEmpty());
}

TYPED_TEST(MarkupOutboxStoreContractTest, MarkupsKeepTheirFirstInsertionOrder)
{
    MarkupOutboxStore &store = this->store;
    store.putMarkups({local(1, QStringLiteral("c"), 1), local(1, QStringLiteral("a"), 1),
                      local(2, QStringLiteral("a"), 1), local(1, QStringLiteral("b"), 1)});
    EXPECT_EQ(uuids(store.markups(1)),
              (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(uuids(store.markups(2)), QStringList{QStringLiteral("a")});

    // An update keeps its place; deleted and stored again goes last.
    store.putMarkups({local(1, QStringLiteral("c"), 2)});
    store.deleteMarkups(1, {QStringLiteral("a")});
    store.putMarkups({local(1, QStringLiteral("a"), 3)});
    const QList<LocalMarkup> markups = store.markups(1);
    EXPECT_EQ(uuids(markups),
              (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(markups[0], local(1, QStringLiteral("c"), 2));
    EXPECT_EQ(store.markup(1, QStringLiteral("a")), local(1, QStringLiteral("a"), 3));
    EXPECT_EQ(store.markup(2, QStringLiteral("c")), std::nullopt);
    // The other sheet's "a" was left alone.
    EXPECT_EQ(store.markup(2, QStringLiteral("a")), local(2, QStringLiteral("a"), 1));
}

TYPED_TEST(MarkupOutboxStoreContractTest, CursorsAbsentUntilSetAndClearedByNoText)
{
    MarkupOutboxStore &store = this->store;
    EXPECT_EQ(store.cursor(1), std::nullopt);
    store.setCursor(1, QStringLiteral("2024-05-01 10:00:00"));
    store.setCursor(2, QStringLiteral("x"));
    EXPECT_EQ(store.cursor(1), QStringLiteral("2024-05-01 10:00:00"));
    store.setCursor(1, std::nullopt);
    EXPECT_EQ(store.cursor(1), std::nullopt);
    EXPECT_EQ(store.cursor(2), QStringLiteral("x"));
}

// What a recording of one edit does: a local row, a sequence number and the op, all or
// nothing.
TYPED_TEST(MarkupOutboxStoreContractTest, WritesInsideATransactionLandTogetherOrNotAtAll)
{
    MarkupOutboxStore &store = this->store;
    const auto recordEdit = [&](const QString &uuid, bool failAfterRow) {
        store.transaction([&] {
            store.putMarkups({local(1, uuid, 1)});
            const qint64 seq = store.nextSeq();
            if (failAfterRow)
                throw std::runtime_error("op write failed");
            store.putOps({op(seq, uuid)});
        });
    };
    recordEdit(QStringLiteral("a"), false);
    EXPECT_THROW(recordEdit(QStringLiteral("b"), true), std::runtime_error);
    EXPECT_EQ(uuids(store.markups(1)), QStringList{QStringLiteral("a")});
    EXPECT_EQ(seqs(store.allOps()), QList<qint64>{1});
    // The failed edit's sequence number was rolled back with it.
    EXPECT_EQ(store.nextSeq(), 2);

    // A failing store write inside, caught by the work itself, still spoils the whole.
    EXPECT_ANY_THROW(store.transaction([&] {
        store.putOps({op(10)});
        try {
            MarkupOp broken = op(11);
            broken.createdAt = INFINITY;
            store.putOps({broken});
        } catch (const JsonEncodingError &) {
        }
    }));
    EXPECT_EQ(seqs(store.allOps()), QList<qint64>{1});
}
