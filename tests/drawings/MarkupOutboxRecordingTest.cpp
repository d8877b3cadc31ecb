// Recording the editor's changes: which ops end up queued and what the local rows show,
// against the SQLite store and the in-memory one alike.
#include "MarkupOutboxFixture.h"
#include "drawings/MarkupOutboxRules.h"

#include <QSet>
#include <QUuid>

namespace {

template <typename Kind> struct World
{
    OutboxHarness<Kind> h;

    // A markup the server has confirmed at `version`, with nothing queued.
    void synced(const QString &uuid, int x, qint64 version, JsonObject extra = {})
    {
        JsonObject object = markupObject(uuid, x);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            object.insert(it.key(), it.value());
        h.store->putMarkups({LocalMarkup{sheet, uuid, object, version, markupObject(uuid, x)}});
    }
    void record(const EditorMarkupOp &entry) { h.outbox.record(sheet, {entry}); }
    void pushAnswered(MarkupHttpResult answer)
    {
        h.transport->answer(std::move(answer));
        awaitTask(h.outbox.pushAll());
    }
};

template <typename Kind>
class MarkupOutboxRecordingTest : public ::testing::Test, public World<Kind>
{
};
TYPED_TEST_SUITE(MarkupOutboxRecordingTest, StoreKinds, StoreKindNames);

struct ExpectedOp
{
    MarkupOpKind kind;
    QString uuid;
    // The op object's "x", none for no object.
    std::optional<int> x;
    std::optional<qint64> base;
    qint64 attempts = 0;
    MarkupOpState state = MarkupOpState::Pending;
};

std::optional<int> recordedX(const std::optional<JsonObject> &object)
{
    if (!object)
        return std::nullopt;
    const std::optional<qint64> x = object->value(QStringLiteral("x")).intValue();
    return x ? std::optional<int>(int(*x)) : std::nullopt;
}

TYPED_TEST(MarkupOutboxRecordingTest, ScenariosLeaveTheQueueAndRowsTheEditorExpects)
{
    using Fixture = World<TypeParam>;
    using E = EditorMarkupOp;
    struct Scenario
    {
        const char *name;
        std::function<void(Fixture &)> steps;
        QList<ExpectedOp> queue;
        // The local row's "x" of markup a; none when a has no row.
        std::optional<int> rowX;
    };
    const QList<Scenario> scenarios{
        {"create then update fold into one create",
         [](Fixture &f) {
             f.record(E::create(a, markupObject(a, 1)));
             f.record(E::update(a, markupObject(a, 2)));
         },
         {{MarkupOpKind::Create, a, 2, std::nullopt}},
         2},
        {"an update after a failed push queues a separate update",
         [](Fixture &f) {
             f.synced(a, 1, 4);
             f.record(E::update(a, markupObject(a, 2)));
             f.pushAnswered(httpAnswer(0));
             f.record(E::update(a, markupObject(a, 3)));
         },
         {{MarkupOpKind::Update, a, 2, 4, 1}, {MarkupOpKind::Update, a, 3, 4, 0}},
         3},
        {"an update folds into the create across a comment",
         [](Fixture &f) {
             f.record(E::create(a, markupObject(a, 1)));
             f.record(E::comment(a, QStringLiteral("look")));
             f.record(E::update(a, markupObject(a, 2)));
         },
         {{MarkupOpKind::Create, a, 2, std::nullopt},
          {MarkupOpKind::Comment, a, std::nullopt, std::nullopt}},
         2},
        {"create, comment, delete before a push leave no trace",
         [](Fixture &f) {
             f.record(E::create(a, markupObject(a, 1)));
             f.record(E::comment(a, QStringLiteral("look")));
             f.record(E::remove(a));
         },
         {},
         std::nullopt},
        {"delete behind a held conflict drops the unsent update and queues a delete",
         [](Fixture &f) {
             f.synced(a, 1, 4);
             f.record(E::update(a, markupObject(a, 2)));
             f.h.transport->answerWith(resultsForAll(
                 QStringLiteral("conflict"), {{QStringLiteral("markup"), markupObject(a, 9)},
                                              {QStringLiteral("write_version"), 7}}));
             awaitTask(f.h.outbox.pushAll());
             f.record(E::update(a, markupObject(a, 3)));
             f.record(E::remove(a));
         },
         {{MarkupOpKind::Update, a, 2, 4, 1, MarkupOpState::Conflict},
          {MarkupOpKind::Delete, a, 9, 7}},
         std::nullopt},
        {"delete of a synced markup carries the server's object and version",
         [](Fixture &f) {
             f.synced(a, 1, 4);
             f.record(E::remove(a));
         },
         {{MarkupOpKind::Delete, a, 1, 4}},
         std::nullopt},
        {"delete drops the unsent comment of a synced markup",
         [](Fixture &f) {
             f.synced(a, 1, 4);
             f.record(E::comment(a, QStringLiteral("look")));
             f.record(E::remove(a));
         },
         {{MarkupOpKind::Delete, a, 1, 4}},
         std::nullopt},
        {"an update without a local row has no base version",
         [](Fixture &f) { f.record(E::update(a, markupObject(a, 5))); },
         {{MarkupOpKind::Update, a, 5, std::nullopt}},
         5},
        {"a delete without a local row is still queued",
         [](Fixture &f) { f.record(E::remove(a)); },
         {{MarkupOpKind::Delete, a, std::nullopt, std::nullopt}},
         std::nullopt},
        {"edits of another markup do not fold",
         [](Fixture &f) {
             f.record(E::create(a, markupObject(a, 1)));
             f.record(E::create(b, markupObject(b, 1)));
             f.record(E::update(a, markupObject(a, 2)));
         },
         {{MarkupOpKind::Create, a, 2, std::nullopt}, {MarkupOpKind::Create, b, 1, std::nullopt}},
         2},
    };

    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        Fixture fresh;
        scenario.steps(fresh);

        const QList<MarkupOp> queued = fresh.h.outbox.ops(sheet);
        ASSERT_EQ(queued.size(), scenario.queue.size());
        for (qsizetype i = 0; i < queued.size(); ++i) {
            SCOPED_TRACE(i);
            const ExpectedOp &expected = scenario.queue[i];
            EXPECT_EQ(queued[i].kind, expected.kind);
            EXPECT_EQ(queued[i].uuid, expected.uuid);
            if (expected.kind != MarkupOpKind::Comment) {
                EXPECT_EQ(recordedX(queued[i].object), expected.x);
            }
            EXPECT_EQ(queued[i].baseVersion, expected.base);
            EXPECT_EQ(queued[i].attempts, expected.attempts);
            EXPECT_EQ(queued[i].state, expected.state);
            if (i > 0) {
                EXPECT_GT(queued[i].seq, queued[i - 1].seq);
            }
        }
        const std::optional<LocalMarkup> row = fresh.h.store->markup(sheet, a);
        EXPECT_EQ(row ? recordedX(row->object) : std::nullopt, scenario.rowX);
    }
}

TYPED_TEST(MarkupOutboxRecordingTest, NewOpsStartPendingStampedAndCleaned)
{
    this->h.clock.advance(std::chrono::milliseconds(1500));
    JsonObject edited = markupObject(QStringLiteral("other-id"), 1);
    edited.insert(QStringLiteral("author_id"), 3);
    edited.insert(QStringLiteral("write_version"), 8);
    this->record(EditorMarkupOp::create(a, edited));

    const QList<MarkupOp> queued = this->h.outbox.ops(sheet);
    ASSERT_EQ(queued.size(), 1);
    const MarkupOp &op = queued.first();
    const JsonObject cleaned = MarkupOutboxRules::clean(edited, a);
    EXPECT_EQ(op.object, cleaned);
    EXPECT_EQ(op.object->value(QStringLiteral("id")), JsonValue(a));
    EXPECT_FALSE(op.object->contains(QStringLiteral("author_id")));
    EXPECT_EQ(op.state, MarkupOpState::Pending);
    EXPECT_EQ(op.nextAttemptAt, 0.0);
    EXPECT_EQ(op.createdAt, this->h.now());
    EXPECT_FALSE(op.baseVersion);
    EXPECT_EQ(this->h.store->markup(sheet, a)->object, cleaned);
}

TYPED_TEST(MarkupOutboxRecordingTest, UpdatesKeepTheStoredPendingCommentUnlessTheyBringTheirOwn)
{
    const QString key = QStringLiteral("pending_comment");
    struct Case
    {
        const char *name;
        std::optional<QString> brought;
        QString expected;
    };
    const QList<Case> cases{{"carried from the row", std::nullopt, QStringLiteral("stored")},
                            {"the editor's own", QStringLiteral("typed"), QStringLiteral("typed")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        World<TypeParam> f;
        f.synced(a, 1, 4, {{key, QStringLiteral("stored")}});
        JsonObject edited = markupObject(a, 2);
        if (c.brought)
            edited.insert(key, *c.brought);
        f.record(EditorMarkupOp::update(a, edited));

        EXPECT_EQ(f.h.store->markup(sheet, a)->object.value(key), JsonValue(c.expected));
        EXPECT_EQ(f.h.outbox.ops(sheet).first().object->value(key), JsonValue(c.expected));
        // The server fields of the row are not the editor's to change.
        EXPECT_EQ(f.h.store->markup(sheet, a)->serverVersion, 4);
    }
}

TYPED_TEST(MarkupOutboxRecordingTest, CommentsAreOpsOfTheirOwnWithFreshIds)
{
    this->synced(a, 1, 4);
    this->h.outbox.record(sheet, {EditorMarkupOp::comment(a, QStringLiteral("one")),
                                  EditorMarkupOp::comment(a, QStringLiteral("two"))});

    const QList<MarkupOp> queued = this->h.outbox.ops(sheet);
    ASSERT_EQ(queued.size(), 2);
    QSet<QString> ids;
    for (const MarkupOp &op : queued) {
        EXPECT_EQ(op.kind, MarkupOpKind::Comment);
        EXPECT_FALSE(op.baseVersion);
        const QString id = *op.object->value(QStringLiteral("comment_uuid")).string();
        EXPECT_TRUE(QUuid::fromString(id).isNull() == false) << id.toStdString();
        EXPECT_EQ(id, id.toLower());
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 2);
    EXPECT_EQ(queued[1].object->value(QStringLiteral("body")), JsonValue(QStringLiteral("two")));
    // A comment leaves the markup's row alone.
    EXPECT_EQ(recordedX(this->h.store->markup(sheet, a)->object), 1);
}

TYPED_TEST(MarkupOutboxRecordingTest, AFailingEntryKeepsTheEarlierOnesAndLeavesNoHalfOfItself)
{
    this->h.store->refuse = [](const QString &write, const QList<MarkupOp> &ops) {
        if (write == QStringLiteral("putOps") && !ops.isEmpty() &&
            ops.first().uuid == QStringLiteral("c"))
            throw RefusedWrite();
    };
    EXPECT_THROW(this->h.outbox.record(
                     sheet, {EditorMarkupOp::create(a, markupObject(a, 1)),
                             EditorMarkupOp::create(b, markupObject(b, 1)),
                             EditorMarkupOp::create(c, markupObject(c, 1)),
                             EditorMarkupOp::create(QStringLiteral("d"), markupObject(a, 1))}),
                 RefusedWrite);

    QStringList queuedUuids;
    for (const MarkupOp &op : this->h.outbox.ops())
        queuedUuids.append(op.uuid);
    EXPECT_EQ(queuedUuids, (QStringList{a, b}));
    QStringList rows;
    for (const LocalMarkup &row : this->h.store->markups(sheet))
        rows.append(row.uuid);
    // The failing entry's row was written before its op and went with it.
    EXPECT_EQ(rows, (QStringList{a, b}));
}

TYPED_TEST(MarkupOutboxRecordingTest, AnUpdateWhoseOpCannotBeWrittenLeavesTheRowAsItWas)
{
    this->synced(a, 1, 4);
    this->h.store->refuse = [](const QString &write, const QList<MarkupOp> &) {
        if (write == QStringLiteral("putOps"))
            throw RefusedWrite();
    };
    EXPECT_THROW(this->record(EditorMarkupOp::update(a, markupObject(a, 2))), RefusedWrite);

    EXPECT_TRUE(this->h.outbox.ops().isEmpty());
    EXPECT_EQ(recordedX(this->h.store->markup(sheet, a)->object), 1);
}

TYPED_TEST(MarkupOutboxRecordingTest, AnEmptyBatchWritesNothing)
{
    this->h.outbox.record(sheet, {});
    EXPECT_TRUE(this->h.store->writes.isEmpty());
}

} // namespace
