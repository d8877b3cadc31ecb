// Pulling the server's markups without losing queued work, whole syncs, and the user's
// decisions on held ops.
#include "MarkupOutboxFixture.h"
#include "drawings/MarkupOutboxRules.h"

namespace {

using Request = ScriptedMarkupTransport::Request;

JsonObject serverMarkup(const QString &uuid, int x, qint64 version)
{
    JsonObject object = markupObject(uuid, x);
    object.insert(QStringLiteral("write_version"), version);
    object.insert(QStringLiteral("author_id"), 2);
    return object;
}

MarkupHttpResult pullAnswer(const JsonArray &markups, const JsonObject &extra = {})
{
    JsonObject body = extra;
    body.insert(QStringLiteral("markups"), markups);
    MarkupHttpResult result;
    result.status = 200;
    result.body = JsonValue(body);
    return result;
}

QStringList rowUuids(MarkupOutboxStore &store, qint64 onSheet = sheet)
{
    QStringList uuids;
    for (const LocalMarkup &row : store.markups(onSheet))
        uuids.append(row.uuid);
    return uuids;
}

template <typename Kind>
class MarkupOutboxPullTest : public ::testing::Test, public OutboxHarness<Kind>
{
protected:
    void synced(const QString &uuid, int x, qint64 version, qint64 onSheet = sheet)
    {
        this->store->putMarkups(
            {LocalMarkup{onSheet, uuid, markupObject(uuid, x), version, markupObject(uuid, x)}});
    }
    bool pull(qint64 onSheet = sheet) { return awaitTask(this->outbox.pull(onSheet)); }
    int writesOf(const QString &name) const { return int(this->store->writes.count(name)); }
};
TYPED_TEST_SUITE(MarkupOutboxPullTest, StoreKinds, StoreKindNames);

JsonArray manyMarkups(int from, int count)
{
    JsonArray markups;
    for (int i = from; i < from + count; ++i)
        markups.append(serverMarkup(QStringLiteral("m%1").arg(i), i, 1));
    return markups;
}

TYPED_TEST(MarkupOutboxPullTest, AFirstPullFetchesEveryPageAndWritesOnce)
{
    const JsonObject total{{QStringLiteral("total"), 12000},
                           {QStringLiteral("server_time"), QStringLiteral("2026-03-01 09:00:00")}};
    this->transport->answer(pullAnswer(manyMarkups(0, 5000), total));
    this->transport->answer(pullAnswer(manyMarkups(5000, 5000), total));
    this->transport->answer(pullAnswer(manyMarkups(10000, 2000), total));
    EXPECT_TRUE(this->pull());

    QList<qint64> offsets;
    for (const Request &request : this->transport->requests) {
        EXPECT_EQ(request.kind, Request::Kind::PullPage);
        offsets.append(request.offset);
    }
    EXPECT_EQ(offsets, (QList<qint64>{0, 5000, 10000}));
    EXPECT_EQ(this->writesOf(QStringLiteral("putMarkups")), 1);
    const QList<LocalMarkup> rows = this->store->markups(sheet);
    ASSERT_EQ(rows.size(), 12000);
    EXPECT_EQ(rows.last().uuid, QStringLiteral("m11999"));
    EXPECT_EQ(rows.last().serverVersion, 1);
    EXPECT_EQ(rows.last().object, rows.last().serverObject);
    EXPECT_EQ(this->store->cursor(sheet), QStringLiteral("2026-03-01 09:00:00"));
}

TYPED_TEST(MarkupOutboxPullTest, AFailingPageOfAFirstPullWritesNothing)
{
    struct Case
    {
        const char *name;
        MarkupHttpResult secondPage;
    };
    const QList<Case> cases{
        {"server error", httpAnswer(500)},
        {"no connection", httpAnswer(0)},
        {"not an object", httpAnswer(200, "[1]")},
        {"markups not a list", httpAnswer(200, R"({"markups":{}})")},
        {"an empty page", httpAnswer(200, R"({"markups":[]})")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OutboxHarness<TypeParam> h;
        const JsonObject first{{QStringLiteral("total"), 3},
                               {QStringLiteral("server_time"), QStringLiteral("t1")}};
        h.transport->answer(pullAnswer(manyMarkups(0, 2), first));
        h.transport->answer(c.secondPage);
        EXPECT_FALSE(awaitTask(h.outbox.pull(sheet)));

        EXPECT_EQ(h.transport->requests.size(), 2);
        EXPECT_TRUE(h.store->markups(sheet).isEmpty());
        EXPECT_FALSE(h.store->cursor(sheet));
        EXPECT_TRUE(h.store->writes.isEmpty());
    }
}

TYPED_TEST(MarkupOutboxPullTest, AFirstPullWithoutATotalTakesOnePage)
{
    this->transport->answer(pullAnswer(manyMarkups(0, 2)));
    EXPECT_TRUE(this->pull());
    EXPECT_EQ(this->transport->requests.size(), 1);
    EXPECT_EQ(rowUuids(*this->store), (QStringList{QStringLiteral("m0"), QStringLiteral("m1")}));
    // No server time: no cursor, so the next pull is a full one again.
    EXPECT_FALSE(this->store->cursor(sheet));
}

TYPED_TEST(MarkupOutboxPullTest, UnusableAnswersChangeNothing)
{
    this->synced(a, 1, 4);
    this->store->setCursor(sheet, QStringLiteral("t0"));
    for (const MarkupHttpResult &answer : {httpAnswer(0), httpAnswer(500), httpAnswer(401),
                                           httpAnswer(200), httpAnswer(200, "[]")}) {
        this->transport->answer(answer);
        EXPECT_FALSE(this->pull());
    }
    EXPECT_EQ(rowUuids(*this->store), QStringList{a});
    EXPECT_EQ(this->store->cursor(sheet), QStringLiteral("t0"));
}

TYPED_TEST(MarkupOutboxPullTest, LaterPullsAskForChangesSinceTheCursor)
{
    this->store->setCursor(sheet, QStringLiteral("2026-03-01 09:00:00"));
    this->transport->answer(pullAnswer({serverMarkup(a, 3, 2)},
                                       {{QStringLiteral("server_time"), QStringLiteral("t2")}}));
    EXPECT_TRUE(this->pull());

    ASSERT_EQ(this->transport->requests.size(), 1);
    EXPECT_EQ(this->transport->requests.first().kind, Request::Kind::Pull);
    EXPECT_EQ(this->transport->requests.first().since, QStringLiteral("2026-03-01 09:00:00"));
    EXPECT_EQ(this->store->cursor(sheet), QStringLiteral("t2"));
    const LocalMarkup row = *this->store->markup(sheet, a);
    EXPECT_EQ(row.object, serverMarkup(a, 3, 2));
    EXPECT_EQ(row.serverVersion, 2);
}

TYPED_TEST(MarkupOutboxPullTest, QueuedWorkKeepsTheUsersObjectAndBase)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> localVersion;
        qint64 expectedVersion;
    };
    const QList<Case> cases{{"the version the update builds on", 4, 4},
                            {"the server's when the row has none", std::nullopt, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OutboxHarness<TypeParam> h;
        h.store->putMarkups(
            {LocalMarkup{sheet, a, markupObject(a, 1), c.localVersion, std::nullopt}});
        h.outbox.record(sheet, {EditorMarkupOp::update(a, markupObject(a, 2))});
        h.store->setCursor(sheet, QStringLiteral("t0"));
        h.transport->answer(pullAnswer({serverMarkup(a, 5, 9), serverMarkup(b, 1, 1)}));
        EXPECT_TRUE(awaitTask(h.outbox.pull(sheet)));

        const LocalMarkup row = *h.store->markup(sheet, a);
        EXPECT_EQ(row.object, markupObject(a, 2));
        EXPECT_EQ(row.serverVersion, c.expectedVersion);
        EXPECT_EQ(row.serverObject, serverMarkup(a, 5, 9));
        EXPECT_EQ(h.store->markup(sheet, b)->object, serverMarkup(b, 1, 1));
    }
}

TYPED_TEST(MarkupOutboxPullTest, AnEditMadeWhileThePullIsUnderWayIsKept)
{
    this->synced(a, 1, 4);
    this->store->setCursor(sheet, QStringLiteral("t0"));
    this->transport->hold();
    this->transport->answer(pullAnswer({serverMarkup(a, 5, 6)}, {{QStringLiteral("reset"), true}}));
    auto pulling = this->outbox.pull(sheet);
    ASSERT_EQ(this->transport->waiting(), 1);

    this->outbox.record(sheet, {EditorMarkupOp::update(a, markupObject(a, 2)),
                                EditorMarkupOp::create(b, markupObject(b, 1))});
    this->transport->release();
    EXPECT_TRUE(awaitTask(std::move(pulling)));

    // The queue is read after the answer: both edits are protected from the merge.
    EXPECT_EQ(this->store->markup(sheet, a)->object, markupObject(a, 2));
    EXPECT_EQ(this->store->markup(sheet, a)->serverVersion, 4);
    EXPECT_EQ(this->store->markup(sheet, a)->serverObject, serverMarkup(a, 5, 6));
    EXPECT_EQ(rowUuids(*this->store), (QStringList{a, b}));
}

TYPED_TEST(MarkupOutboxPullTest, QueuedWorkSurvivesDeletedAndReset)
{
    struct Case
    {
        const char *name;
        JsonObject answer;
    };
    const QList<Case> cases{
        {"deleted", {{QStringLiteral("deleted"), JsonArray{a, b, 7, c}}}},
        {"reset with no markups", {{QStringLiteral("reset"), true}}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        OutboxHarness<TypeParam> h;
        for (const QString &uuid : {a, b, c})
            h.store->putMarkups(
                {LocalMarkup{sheet, uuid, markupObject(uuid, 1), 1, markupObject(uuid, 1)}});
        // a has a queued edit, c a queued comment; b has nothing queued.
        h.outbox.record(sheet, {EditorMarkupOp::update(a, markupObject(a, 2)),
                                EditorMarkupOp::comment(c, QStringLiteral("keep me"))});
        h.store->setCursor(sheet, QStringLiteral("t0"));
        h.transport->answer(pullAnswer({}, each.answer));
        EXPECT_TRUE(awaitTask(h.outbox.pull(sheet)));

        EXPECT_EQ(rowUuids(*h.store), (QStringList{a, c}));
        EXPECT_EQ(h.store->markup(sheet, a)->object, markupObject(a, 2));
    }
}

TYPED_TEST(MarkupOutboxPullTest, ResetKeepsWhatTheServerStillLists)
{
    this->synced(a, 1, 1);
    this->synced(b, 1, 1);
    this->synced(c, 1, 1, 2);
    this->store->setCursor(sheet, QStringLiteral("t0"));
    this->transport->answer(pullAnswer({serverMarkup(b, 2, 2)}, {{QStringLiteral("reset"), true}}));
    EXPECT_TRUE(this->pull());
    EXPECT_EQ(rowUuids(*this->store), QStringList{b});
    // Another sheet's rows are not touched.
    EXPECT_EQ(rowUuids(*this->store, 2), QStringList{c});
}

TYPED_TEST(MarkupOutboxPullTest, MarkupsWithoutAnIdAreSkipped)
{
    this->store->setCursor(sheet, QStringLiteral("t0"));
    this->transport->answer(pullAnswer(
        {JsonValue(3), JsonObject{{QStringLiteral("id"), QString()}},
         JsonObject{{QStringLiteral("id"), 5}}, serverMarkup(a, 1, 1),
         JsonObject{{QStringLiteral("id"), b}, {QStringLiteral("write_version"), 1e300}}}));
    EXPECT_TRUE(this->pull());
    EXPECT_EQ(rowUuids(*this->store), (QStringList{a, b}));
    // A version no integer can hold counts as none.
    EXPECT_FALSE(this->store->markup(sheet, b)->serverVersion);
}

TYPED_TEST(MarkupOutboxPullTest, SyncPushesThenPullsQueuedAndAskedSheetsInOrder)
{
    this->outbox.record(3, {EditorMarkupOp::create(a, markupObject(a, 1))});
    this->transport->answerWith(resultsForAll(QStringLiteral("ok")));
    this->transport->answer(pullAnswer({}));
    this->transport->answer(pullAnswer({}));
    const QList<qint64> alsoPull{7};
    const MarkupPushReport report = awaitTask(this->outbox.sync(alsoPull));

    EXPECT_EQ(report.applied, 1);
    QList<std::pair<Request::Kind, qint64>> seen;
    for (const Request &request : this->transport->requests)
        seen.append({request.kind, request.sheet});
    const QList<std::pair<Request::Kind, qint64>> expected{
        {Request::Kind::Push, 3}, {Request::Kind::PullPage, 3}, {Request::Kind::PullPage, 7}};
    EXPECT_EQ(seen, expected);
}

TYPED_TEST(MarkupOutboxPullTest, SyncPullsNothingAfterTheKeyWasRefused)
{
    this->outbox.record(3, {EditorMarkupOp::create(a, markupObject(a, 1))});
    this->transport->answer(httpAnswer(401));
    const QList<qint64> alsoPull{7};
    const MarkupPushReport report = awaitTask(this->outbox.sync(alsoPull));

    EXPECT_TRUE(report.unauthorized);
    ASSERT_EQ(this->transport->requests.size(), 1);
    EXPECT_EQ(this->transport->requests.first().kind, Request::Kind::Push);
}

TYPED_TEST(MarkupOutboxPullTest, SyncLeavesNoOpInflightWhateverTheServerDoes)
{
    const QList<MarkupHttpResult> answers{httpAnswer(0),   httpAnswer(500), httpAnswer(401),
                                          httpAnswer(404), httpAnswer(422), httpAnswer(200)};
    for (const MarkupHttpResult &answer : answers) {
        SCOPED_TRACE(answer.status);
        OutboxHarness<TypeParam> h;
        h.outbox.record(sheet, {EditorMarkupOp::create(a, markupObject(a, 1)),
                                EditorMarkupOp::create(b, markupObject(b, 1))});
        h.transport->fallback = [answer](const Request &) { return answer; };
        const QList<qint64> none;
        awaitTask(h.outbox.sync(none));
        for (const MarkupOp &op : h.outbox.ops())
            EXPECT_NE(op.state, MarkupOpState::Inflight);
    }
}

TYPED_TEST(MarkupOutboxPullTest, AStoreErrorWhilePullingEndsTheSync)
{
    this->outbox.record(3, {EditorMarkupOp::create(a, markupObject(a, 1))});
    this->transport->answer(httpAnswer(0));
    this->transport->answer(pullAnswer({serverMarkup(b, 1, 1)}));
    this->store->refuse = [](const QString &write, const QList<MarkupOp> &) {
        if (write == QStringLiteral("putMarkups"))
            throw RefusedWrite();
    };
    const QList<qint64> alsoPull{7};
    EXPECT_THROW(awaitTask(this->outbox.sync(alsoPull)), RefusedWrite);
    // The pull of sheet 7 never started.
    EXPECT_EQ(this->transport->requests.size(), 2);
}

// ---- Decisions

// A held op as a push leaves it; a conflicted update based on version 4 unless told.
struct Held
{
    MarkupOpKind kind = MarkupOpKind::Update;
    MarkupOpState state = MarkupOpState::Conflict;
    std::optional<MarkupServerInfo> server;
    std::optional<qint64> base = 4;
    std::optional<JsonObject> object;

    Held &withKind(MarkupOpKind value)
    {
        kind = value;
        return *this;
    }
    Held &withState(MarkupOpState value)
    {
        state = value;
        return *this;
    }
    Held &withServer(MarkupServerInfo value)
    {
        server = std::move(value);
        return *this;
    }
    Held &withBase(std::optional<qint64> value)
    {
        base = value;
        return *this;
    }
    Held &withObject(JsonObject value)
    {
        object = std::move(value);
        return *this;
    }
};

template <typename Kind> struct DecisionWorld : OutboxHarness<Kind>
{
    // Puts an op in the queue as a push would have left it.
    qint64 hold(const QString &uuid, const Held &held, qint64 onSheet = sheet)
    {
        MarkupOp op;
        op.seq = this->store->nextSeq();
        op.sheetRevisionId = onSheet;
        op.uuid = uuid;
        op.kind = held.kind;
        op.object = held.object ? held.object : std::optional(markupObject(uuid, 2));
        op.baseVersion = held.base;
        op.state = held.state;
        op.attempts = 3;
        op.nextAttemptAt = 50;
        op.lastError = QStringLiteral("earlier");
        op.server = held.server;
        op.createdAt = 1;
        this->store->putOps({op});
        return op.seq;
    }
    void row(const QString &uuid, int x, std::optional<qint64> version,
             std::optional<JsonObject> server, qint64 onSheet = sheet)
    {
        this->store->putMarkups(
            {LocalMarkup{onSheet, uuid, markupObject(uuid, x), version, server}});
    }
};

MarkupServerInfo conflictInfo()
{
    MarkupServerInfo info;
    info.markup = markupObject(a, 9);
    info.writeVersion = 7;
    return info;
}

MarkupServerInfo supersededInfo(std::optional<qint64> current, std::optional<CarriedTo> carried)
{
    MarkupServerInfo info;
    info.currentSheetRevisionId = current;
    info.carriedTo = std::move(carried);
    return info;
}

TYPED_TEST(MarkupOutboxPullTest, DecisionsApplyTheMatrix)
{
    using World = DecisionWorld<TypeParam>;
    const CarriedTo carried{QStringLiteral("a2"), 11, markupObject(QStringLiteral("a2"), 8)};
    // What decide returns: the op's uuid, a fresh uuid, a given one, or nothing.
    enum class Returns { OpUuid, Fresh, Carried, Nothing };
    struct Case
    {
        const char *name;
        MarkupDecision decision;
        std::function<qint64(World &)> setup;
        Returns returns;
        std::function<void(World &, const std::optional<QString> &)> check;
    };
    const QList<Case> cases{
        {"keepMine on a conflict sends it again on the server's version", MarkupDecision::KeepMine,
         [](World &w) { return w.hold(a, Held().withServer(conflictInfo())); }, Returns::OpUuid,
         [](World &w, const auto &) {
             const MarkupOp op = w.outbox.ops().first();
             EXPECT_EQ(op.state, MarkupOpState::Pending);
             EXPECT_EQ(op.attempts, 0);
             EXPECT_EQ(op.nextAttemptAt, 0.0);
             EXPECT_FALSE(op.lastError);
             EXPECT_FALSE(op.server);
             EXPECT_EQ(op.baseVersion, 7);
         }},
        {"keepMine on a rejected op changes nothing", MarkupDecision::KeepMine,
         [](World &w) { return w.hold(a, Held().withState(MarkupOpState::Rejected)); },
         Returns::OpUuid,
         [](World &w, const auto &) {
             EXPECT_EQ(w.outbox.needsDecision().size(), 1);
             EXPECT_EQ(w.outbox.ops().first().attempts, 3);
         }},
        {"keepServer drops the chain and shows the server's copy", MarkupDecision::KeepServer,
         [](World &w) {
             w.row(a, 2, 4, markupObject(a, 1));
             const qint64 seq = w.hold(a, Held().withServer(conflictInfo()));
             w.outbox.record(sheet, {EditorMarkupOp::update(a, markupObject(a, 3)),
                                     EditorMarkupOp::comment(a, QStringLiteral("stays"))});
             return seq;
         },
         Returns::OpUuid,
         [](World &w, const auto &) {
             const QList<MarkupOp> left = w.outbox.ops();
             ASSERT_EQ(left.size(), 1);
             EXPECT_EQ(left.first().kind, MarkupOpKind::Comment);
             const LocalMarkup row = *w.store->markup(sheet, a);
             EXPECT_EQ(row.object, markupObject(a, 9));
             EXPECT_EQ(row.serverObject, markupObject(a, 9));
             EXPECT_EQ(row.serverVersion, 7);
         }},
        {"dismiss of a rejected delete restores the row from the delete", MarkupDecision::Dismiss,
         [](World &w) {
             return w.hold(a, Held()
                                  .withKind(MarkupOpKind::Delete)
                                  .withState(MarkupOpState::Rejected)
                                  .withBase(5)
                                  .withObject(markupObject(a, 6)));
         },
         Returns::OpUuid,
         [](World &w, const auto &) {
             EXPECT_TRUE(w.outbox.ops().isEmpty());
             const LocalMarkup row = *w.store->markup(sheet, a);
             EXPECT_EQ(row.object, markupObject(a, 6));
             EXPECT_EQ(row.serverVersion, 5);
         }},
        {"dismiss of a never-confirmed create drops the row", MarkupDecision::Dismiss,
         [](World &w) {
             w.row(a, 2, std::nullopt, std::nullopt);
             return w.hold(a, Held()
                                  .withKind(MarkupOpKind::Create)
                                  .withState(MarkupOpState::Rejected)
                                  .withBase(std::nullopt));
         },
         Returns::OpUuid,
         [](World &w, const auto &) {
             EXPECT_TRUE(w.outbox.ops().isEmpty());
             EXPECT_FALSE(w.store->markup(sheet, a));
         }},
        {"keepBoth on a conflict keeps the server's copy and the user's as a new markup",
         MarkupDecision::KeepBoth,
         [](World &w) {
             w.row(a, 2, 4, markupObject(a, 1));
             return w.hold(a, Held().withServer(conflictInfo()));
         },
         Returns::Fresh,
         [](World &w, const std::optional<QString> &copy) {
             EXPECT_EQ(w.store->markup(sheet, a)->object, markupObject(a, 9));
             const QList<MarkupOp> left = w.outbox.ops();
             ASSERT_EQ(left.size(), 1);
             EXPECT_EQ(left.first().kind, MarkupOpKind::Create);
             EXPECT_EQ(left.first().sheetRevisionId, sheet);
             EXPECT_EQ(left.first().uuid, *copy);
             EXPECT_EQ(left.first().carriedFromUuid, a);
             EXPECT_FALSE(left.first().retargetFrom);
             EXPECT_EQ(left.first().object, MarkupOutboxRules::clean(markupObject(a, 2), *copy));
             EXPECT_EQ(w.store->markup(sheet, *copy)->object, *left.first().object);
         }},
        {"saveAsCopy on a rejected update dismisses and copies", MarkupDecision::SaveAsCopy,
         [](World &w) {
             w.row(a, 2, 4, markupObject(a, 1));
             return w.hold(a, Held().withState(MarkupOpState::Rejected));
         },
         Returns::Fresh,
         [](World &w, const std::optional<QString> &copy) {
             EXPECT_EQ(w.store->markup(sheet, a)->object, markupObject(a, 1));
             EXPECT_EQ(w.store->markup(sheet, *copy)->object,
                       MarkupOutboxRules::clean(markupObject(a, 2), *copy));
         }},
        {"keepBoth on a superseded op with no current revision keeps it held",
         MarkupDecision::KeepBoth,
         [](World &w) {
             w.row(a, 2, 4, markupObject(a, 1));
             return w.hold(a, Held()
                                  .withState(MarkupOpState::Superseded)
                                  .withServer(supersededInfo(std::nullopt, std::nullopt)));
         },
         Returns::Nothing,
         [](World &w, const auto &) {
             EXPECT_EQ(w.outbox.needsDecision().size(), 1);
             EXPECT_EQ(w.store->markup(sheet, a)->object, markupObject(a, 2));
             EXPECT_EQ(w.store->markups(sheet).size(), 1);
         }},
        {"keepBoth on a superseded op copies onto the current revision", MarkupDecision::KeepBoth,
         [](World &w) {
             w.row(a, 2, 4, markupObject(a, 1));
             return w.hold(a, Held()
                                  .withState(MarkupOpState::Superseded)
                                  .withServer(supersededInfo(9, std::nullopt)));
         },
         Returns::Fresh,
         [](World &w, const std::optional<QString> &copy) {
             const MarkupOp created = w.outbox.ops().first();
             EXPECT_EQ(created.sheetRevisionId, 9);
             EXPECT_EQ(created.retargetFrom, sheet);
             EXPECT_TRUE(w.store->markup(9, *copy));
         }},
        {"retarget of a carried update edits the carried markup", MarkupDecision::Retarget,
         [carried](World &w) {
             w.row(a, 2, 4, markupObject(a, 1));
             return w.hold(a, Held()
                                  .withState(MarkupOpState::Superseded)
                                  .withServer(supersededInfo(9, carried)));
         },
         Returns::Carried,
         [](World &w, const auto &) {
             const QString a2 = QStringLiteral("a2");
             EXPECT_FALSE(w.store->markup(sheet, a));
             const MarkupOp moved = w.outbox.ops().first();
             EXPECT_EQ(moved.kind, MarkupOpKind::Update);
             EXPECT_EQ(moved.sheetRevisionId, 9);
             EXPECT_EQ(moved.uuid, a2);
             EXPECT_EQ(moved.baseVersion, 11);
             EXPECT_EQ(moved.retargetFrom, sheet);
             EXPECT_EQ(moved.object, MarkupOutboxRules::clean(markupObject(a, 2), a2));
             const LocalMarkup row = *w.store->markup(9, a2);
             EXPECT_EQ(row.serverVersion, 11);
             EXPECT_EQ(row.serverObject, markupObject(a2, 8));
         }},
        {"retarget of a create makes a new markup on the current revision",
         MarkupDecision::Retarget,
         [carried](World &w) {
             w.row(a, 2, std::nullopt, std::nullopt);
             return w.hold(a, Held()
                                  .withKind(MarkupOpKind::Create)
                                  .withState(MarkupOpState::Superseded)
                                  .withServer(supersededInfo(9, carried))
                                  .withBase(std::nullopt));
         },
         Returns::Fresh,
         [](World &w, const std::optional<QString> &copy) {
             const MarkupOp moved = w.outbox.ops().first();
             EXPECT_EQ(moved.kind, MarkupOpKind::Create);
             EXPECT_EQ(moved.uuid, *copy);
             EXPECT_EQ(moved.carriedFromUuid, a);
             EXPECT_EQ(moved.retargetFrom, sheet);
             EXPECT_EQ(moved.sheetRevisionId, 9);
         }},
        {"retarget of a delete deletes the carried markup", MarkupDecision::Retarget,
         [carried](World &w) {
             w.row(QStringLiteral("a2"), 8, 11, markupObject(QStringLiteral("a2"), 8), 9);
             return w.hold(a, Held()
                                  .withKind(MarkupOpKind::Delete)
                                  .withState(MarkupOpState::Superseded)
                                  .withServer(supersededInfo(9, carried)));
         },
         Returns::Carried,
         [](World &w, const auto &) {
             const MarkupOp moved = w.outbox.ops().first();
             EXPECT_EQ(moved.kind, MarkupOpKind::Delete);
             EXPECT_EQ(moved.sheetRevisionId, 9);
             EXPECT_EQ(moved.baseVersion, 11);
             EXPECT_FALSE(moved.object);
             EXPECT_FALSE(w.store->markup(9, QStringLiteral("a2")));
         }},
        {"retarget without a current revision does nothing", MarkupDecision::Retarget,
         [](World &w) {
             return w.hold(
                 a, Held().withState(MarkupOpState::Superseded).withServer(MarkupServerInfo{}));
         },
         Returns::Nothing,
         [](World &w, const auto &) { EXPECT_EQ(w.outbox.needsDecision().size(), 1); }},
        {"retarget of a conflict does nothing", MarkupDecision::Retarget,
         [](World &w) { return w.hold(a, Held().withServer(conflictInfo())); }, Returns::OpUuid,
         [](World &w, const auto &) { EXPECT_EQ(w.outbox.needsDecision().size(), 1); }},
        {"any decision on a held comment removes only the comment", MarkupDecision::KeepMine,
         [](World &w) {
             w.row(a, 2, 4, markupObject(a, 1));
             w.hold(a, Held().withState(MarkupOpState::Rejected));
             return w.hold(a, Held()
                                  .withKind(MarkupOpKind::Comment)
                                  .withState(MarkupOpState::Rejected)
                                  .withBase(std::nullopt));
         },
         Returns::OpUuid,
         [](World &w, const auto &) {
             const QList<MarkupOp> left = w.outbox.ops();
             ASSERT_EQ(left.size(), 1);
             EXPECT_EQ(left.first().kind, MarkupOpKind::Update);
             EXPECT_EQ(w.store->markup(sheet, a)->object, markupObject(a, 2));
         }},
        {"a seq no longer queued does nothing",
         MarkupDecision::KeepServer,
         [](World &) { return qint64(99); },
         Returns::Nothing,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const qint64 seq = c.setup(w);
        const std::optional<QString> result = w.outbox.decide(seq, c.decision);
        switch (c.returns) {
        case Returns::OpUuid:
            EXPECT_EQ(result, a);
            break;
        case Returns::Fresh:
            ASSERT_TRUE(result);
            EXPECT_NE(*result, a);
            EXPECT_EQ(result->size(), 36);
            EXPECT_EQ(*result, result->toLower());
            break;
        case Returns::Carried:
            EXPECT_EQ(result, QStringLiteral("a2"));
            break;
        case Returns::Nothing:
            EXPECT_FALSE(result);
            break;
        }
        if (c.check)
            c.check(w, result);
    }
}

TYPED_TEST(MarkupOutboxPullTest, RetargetAllMovesWhatHasSomewhereToGo)
{
    DecisionWorld<TypeParam> w;
    w.row(a, 2, 4, markupObject(a, 1));
    w.row(b, 2, 4, markupObject(b, 1));
    w.hold(a,
           Held().withState(MarkupOpState::Superseded).withServer(supersededInfo(9, std::nullopt)));
    const qint64 stays = w.hold(b, Held()
                                       .withState(MarkupOpState::Superseded)
                                       .withServer(supersededInfo(std::nullopt, std::nullopt)));

    EXPECT_EQ(w.outbox.retargetAll(), 1);
    const QList<MarkupOp> held = w.outbox.needsDecision();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().seq, stays);
    EXPECT_EQ(w.outbox.ops(9).size(), 1);
}

TYPED_TEST(MarkupOutboxPullTest, AFailedDecisionChangesNothing)
{
    DecisionWorld<TypeParam> w;
    w.row(a, 2, 4, markupObject(a, 1));
    const qint64 seq = w.hold(a, Held().withServer(conflictInfo()));
    w.store->refuse = [](const QString &write, const QList<MarkupOp> &) {
        if (write == QStringLiteral("putOps"))
            throw RefusedWrite();
    };
    EXPECT_THROW(w.outbox.decide(seq, MarkupDecision::KeepBoth), RefusedWrite);

    // The chain was removed and the row changed before the copy failed; all of it is undone.
    EXPECT_EQ(w.outbox.needsDecision().size(), 1);
    EXPECT_EQ(w.store->markup(sheet, a)->object, markupObject(a, 2));
}

} // namespace
