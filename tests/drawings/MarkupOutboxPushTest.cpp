// Pushing the queue: batches, what each HTTP status and each result does to the ops and
// rows, back-off, single mode, and that no failure strands a batch inflight.
#include "MarkupOutboxFixture.h"
#include "drawings/MarkupOutboxRules.h"

#include <memory>

namespace {

template <typename Kind>
class MarkupOutboxPushTest : public ::testing::Test, public OutboxHarness<Kind>
{
protected:
    void create(const QString &uuid, qint64 onSheet = sheet)
    {
        this->outbox.record(onSheet, {EditorMarkupOp::create(uuid, markupObject(uuid, 1))});
    }
    void synced(const QString &uuid, int x, qint64 version)
    {
        this->store->putMarkups(
            {LocalMarkup{sheet, uuid, markupObject(uuid, x), version, markupObject(uuid, x)}});
    }
    MarkupOp only()
    {
        const QList<MarkupOp> queued = this->outbox.ops();
        EXPECT_EQ(queued.size(), 1);
        return queued.value(0);
    }
};
TYPED_TEST_SUITE(MarkupOutboxPushTest, StoreKinds, StoreKindNames);

TYPED_TEST(MarkupOutboxPushTest, AnEmptyQueueSendsNothing)
{
    const MarkupPushReport report = awaitTask(this->outbox.pushAll());
    EXPECT_EQ(report, MarkupPushReport());
    EXPECT_TRUE(this->transport->requests.isEmpty());
}

TYPED_TEST(MarkupOutboxPushTest, TheRequestCarriesTheWiredOpsAndWhoSendsThem)
{
    this->create(a);
    this->create(b);
    const QList<MarkupOp> queued = this->outbox.ops();
    this->transport->answerWith(resultsForAll(QStringLiteral("ok")));
    awaitTask(this->outbox.pushAll());

    ASSERT_EQ(this->transport->requests.size(), 1);
    const auto &request = this->transport->requests.first();
    EXPECT_EQ(request.sheet, sheet);
    const JsonObject body = *request.body.object();
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("client_id"), QStringLiteral("device_id"),
                                        QStringLiteral("ops")}));
    EXPECT_EQ(body.value(QStringLiteral("client_id")), JsonValue(QStringLiteral("test-client")));
    EXPECT_EQ(body.value(QStringLiteral("device_id")), JsonValue(QStringLiteral("device-1")));
    const JsonArray ops = sentOps(request);
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[0], MarkupOutboxRules::wire(queued[0]));
    EXPECT_EQ(ops[1], MarkupOutboxRules::wire(queued[1]));
}

TYPED_TEST(MarkupOutboxPushTest, EachStatusLeavesTheBatchAsTheServerMeantIt)
{
    struct Case
    {
        const char *name;
        MarkupHttpResult answer;
        MarkupOpState state;
        qint64 attempts;
        QString lastError;
        bool backedOff;
        bool deferred;
        bool unauthorized;
        qint64 rejected;
        std::optional<QString> serverStatus;
    };
    const QString failed500 = QStringLiteral("Request failed (500)");
    const QList<Case> cases{
        {"no connection ignores the body's message",
         httpAnswer(0, R"({"message":"Could not connect"})"), MarkupOpState::Pending, 1,
         QStringLiteral("No connection"), true, true, false, 0, std::nullopt},
        {"500 without a body", httpAnswer(500), MarkupOpState::Pending, 1, failed500, true, true,
         false, 0, std::nullopt},
        {"503 with the server's message", httpAnswer(503, R"({"message":"Maintenance"})"),
         MarkupOpState::Pending, 1, QStringLiteral("Maintenance"), true, true, false, 0,
         std::nullopt},
        {"408", httpAnswer(408), MarkupOpState::Pending, 1, QStringLiteral("Request failed (408)"),
         true, true, false, 0, std::nullopt},
        {"429", httpAnswer(429), MarkupOpState::Pending, 1, QStringLiteral("Request failed (429)"),
         true, true, false, 0, std::nullopt},
        {"401 does not count the attempt", httpAnswer(401), MarkupOpState::Pending, 0,
         QStringLiteral("Request failed (401)"), false, false, true, 0, std::nullopt},
        {"404 rejects the whole batch", httpAnswer(404, R"({"message":"No such sheet"})"),
         MarkupOpState::Rejected, 1, QString(), false, false, false, 2,
         QStringLiteral("not_found")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OutboxHarness<TypeParam> h;
        for (const QString &uuid : {a, b})
            h.outbox.record(sheet, {EditorMarkupOp::create(uuid, markupObject(uuid, 1))});
        h.transport->answer(c.answer);
        const MarkupPushReport report = awaitTask(h.outbox.pushAll());

        EXPECT_EQ(h.transport->requests.size(), 1);
        EXPECT_EQ(report.sent, 2);
        EXPECT_EQ(report.applied, 0);
        EXPECT_EQ(report.deferred, c.deferred);
        EXPECT_EQ(report.unauthorized, c.unauthorized);
        EXPECT_EQ(report.rejected, c.rejected);
        for (const MarkupOp &op : h.outbox.ops()) {
            EXPECT_EQ(op.state, c.state);
            EXPECT_EQ(op.attempts, c.attempts);
            EXPECT_EQ(op.lastError.value_or(QString()), c.lastError);
            EXPECT_EQ(op.nextAttemptAt > h.now(), c.backedOff);
            EXPECT_EQ(op.server ? op.server->status : std::nullopt, c.serverStatus);
            if (c.serverStatus) {
                EXPECT_EQ(op.server->message, QStringLiteral("No such sheet"));
            }
        }
    }
}

TYPED_TEST(MarkupOutboxPushTest, BackOffDoublesFromTwoSecondsUpToTheCapWithJitter)
{
    struct Case
    {
        qint64 attemptsBefore;
        double random;
        double wait;
    };
    // Attempts are counted before sending: the first failure is attempt 1.
    const QList<Case> cases{{0, 0.5, 2}, {11, 1.0, 1080}, {2, 0.0, 6.4}, {9, 0.5, 900}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attemptsBefore);
        OutboxHarness<TypeParam> h;
        h.randomValue = c.random;
        h.outbox.record(sheet, {EditorMarkupOp::create(a, markupObject(a, 1))});
        MarkupOp op = h.outbox.ops().first();
        op.attempts = c.attemptsBefore;
        h.store->putOps({op});
        h.transport->answer(httpAnswer(500));
        awaitTask(h.outbox.pushAll());

        const MarkupOp after = h.outbox.ops().first();
        EXPECT_EQ(after.attempts, c.attemptsBefore + 1);
        EXPECT_NEAR(after.nextAttemptAt, h.now() + c.wait, 1e-6);
    }
}

TYPED_TEST(MarkupOutboxPushTest, OpsThatAreNotDueWaitForTheirTime)
{
    this->create(a);
    this->transport->answer(httpAnswer(0));
    awaitTask(this->outbox.pushAll());
    ASSERT_EQ(this->transport->requests.size(), 1);

    awaitTask(this->outbox.pushAll());
    EXPECT_EQ(this->transport->requests.size(), 1);

    this->clock.advance(std::chrono::seconds(3));
    this->transport->answerWith(resultsForAll(QStringLiteral("ok")));
    const MarkupPushReport report = awaitTask(this->outbox.pushAll());
    EXPECT_EQ(this->transport->requests.size(), 2);
    EXPECT_EQ(report.applied, 1);
    EXPECT_TRUE(this->outbox.ops().isEmpty());
}

TYPED_TEST(MarkupOutboxPushTest, UnauthorizedOnTheFirstSheetStopsBeforeTheSecond)
{
    this->create(a, 3);
    this->create(b, 5);
    this->transport->answer(httpAnswer(401));
    const MarkupPushReport report = awaitTask(this->outbox.pushAll());

    ASSERT_EQ(this->transport->requests.size(), 1);
    EXPECT_EQ(this->transport->requests.first().sheet, 3);
    EXPECT_TRUE(report.unauthorized);
    for (const MarkupOp &op : this->outbox.ops()) {
        EXPECT_EQ(op.state, MarkupOpState::Pending);
        EXPECT_EQ(op.attempts, 0);
    }
}

TYPED_TEST(MarkupOutboxPushTest, ARefusedBatchIsRetriedOneOpAtATime)
{
    for (const QString &uuid : {a, b, c})
        this->create(uuid);
    this->transport->answer(httpAnswer(422, R"({"message":"Bad batch"})"));
    // In single mode the first op is refused on its own, the others go through.
    this->transport->answer(httpAnswer(422, R"({"message":"Bad shape"})"));
    this->transport->answerWith(resultsForAll(QStringLiteral("ok")));
    this->transport->answerWith(resultsForAll(QStringLiteral("ok")));
    const MarkupPushReport report = awaitTask(this->outbox.pushAll());

    QList<qsizetype> sizes;
    for (const auto &request : this->transport->requests)
        sizes.append(sentOps(request).size());
    EXPECT_EQ(sizes, (QList<qsizetype>{3, 1, 1, 1}));
    EXPECT_TRUE(this->outbox.isSingleMode(sheet));
    EXPECT_EQ(report.sent, 6);
    EXPECT_EQ(report.applied, 2);
    EXPECT_EQ(report.rejected, 1);

    const MarkupOp refused = this->only();
    EXPECT_EQ(refused.uuid, a);
    EXPECT_EQ(refused.state, MarkupOpState::Rejected);
    // Only the single attempt counted; the refused batch gave its attempt back.
    EXPECT_EQ(refused.attempts, 1);
    EXPECT_EQ(refused.server->status, QStringLiteral("error"));
    EXPECT_EQ(refused.server->message, QStringLiteral("Bad shape"));
}

TYPED_TEST(MarkupOutboxPushTest, ARefusedBatchGoesBackWithItsAttemptsBeforeSingleMode)
{
    for (const QString &uuid : {a, b, c})
        this->create(uuid);
    this->transport->answer(httpAnswer(422));
    // The single-mode requests that follow find no connection.
    this->transport->answer(httpAnswer(0));
    awaitTask(this->outbox.pushAll());

    const QList<MarkupOp> queued = this->outbox.ops();
    EXPECT_EQ(queued[0].attempts, 1);
    EXPECT_EQ(queued[1].attempts, 0);
    EXPECT_EQ(queued[2].attempts, 0);
    EXPECT_EQ(this->transport->requests.size(), 2);
}

TYPED_TEST(MarkupOutboxPushTest, ResultsThatDoNotLineUpNeverConfirm)
{
    for (const QString &uuid : {a, b, c})
        this->create(uuid);
    this->transport->answer(httpAnswer(
        200, R"({"results":[{"uuid":"a","status":"ok","write_version":1},{"status":"ok"}]})"));
    const MarkupPushReport report = awaitTask(this->outbox.pushAll());

    EXPECT_EQ(report.applied, 2);
    EXPECT_TRUE(report.deferred);
    const MarkupOp third = this->only();
    EXPECT_EQ(third.uuid, c);
    EXPECT_EQ(third.state, MarkupOpState::Pending);
    EXPECT_EQ(third.lastError,
              QStringLiteral("The server's answer did not match the changes sent."));
    EXPECT_GT(third.nextAttemptAt, this->now());
    EXPECT_EQ(this->store->markup(sheet, a)->serverVersion, 1);
}

TYPED_TEST(MarkupOutboxPushTest, AResultForAnotherMarkupBacksOff)
{
    this->create(a);
    this->transport->answer(httpAnswer(200, R"({"results":[{"uuid":"zz","status":"ok"}]})"));
    const MarkupPushReport report = awaitTask(this->outbox.pushAll());
    EXPECT_EQ(report.applied, 0);
    EXPECT_TRUE(report.deferred);
    EXPECT_EQ(this->only().state, MarkupOpState::Pending);
}

TYPED_TEST(MarkupOutboxPushTest, EachResultMovesItsOpAsTheServerSays)
{
    struct Case
    {
        const char *name;
        MarkupOpKind kind;
        const char *result;
        // None: the op left the queue.
        std::optional<MarkupOpState> state;
        MarkupPushReport counts;
        std::function<void(const MarkupOp &)> check;
    };
    const QList<Case> cases{
        {"gone on a delete confirms it",
         MarkupOpKind::Delete,
         R"({"status":"gone"})",
         std::nullopt,
         {.applied = 1},
         {}},
        {"gone on an update is refused",
         MarkupOpKind::Update,
         R"({"status":"gone","message":"Removed"})",
         MarkupOpState::Rejected,
         {.rejected = 1},
         [](const MarkupOp &op) {
             EXPECT_EQ(op.server->status, QStringLiteral("gone"));
             EXPECT_EQ(op.server->message, QStringLiteral("Removed"));
         }},
        {"a conflict with equal content confirms",
         MarkupOpKind::Update,
         R"({"status":"conflict","write_version":9,"markup":{"id":"a","type":"rect","x":2.0000001,"author_id":4}})",
         std::nullopt,
         {.applied = 1},
         {}},
        {"a conflict with other content is held",
         MarkupOpKind::Update,
         R"({"status":"conflict","write_version":9,"markup":{"id":"a","type":"rect","x":7},"message":"Changed"})",
         MarkupOpState::Conflict,
         {.conflicts = 1},
         [](const MarkupOp &op) {
             EXPECT_EQ(op.server->writeVersion, 9);
             EXPECT_EQ(op.server->markup->value(QStringLiteral("x")), JsonValue(7));
             EXPECT_EQ(op.server->message, QStringLiteral("Changed"));
             EXPECT_FALSE(op.server->status);
         }},
        {"superseded keeps where the markup went",
         MarkupOpKind::Update,
         R"({"status":"superseded","current_sheet_revision_id":12,"reason":"reissued","carried_to":{"uuid":"a2","markup":{"id":"a2"}}})",
         MarkupOpState::Superseded,
         {.superseded = 1},
         [](const MarkupOp &op) {
             EXPECT_EQ(op.server->currentSheetRevisionId, 12);
             EXPECT_EQ(op.server->reason, QStringLiteral("reissued"));
             ASSERT_TRUE(op.server->carriedTo);
             EXPECT_EQ(op.server->carriedTo->uuid, QStringLiteral("a2"));
             // No write version given: the carried markup counts as version 1.
             EXPECT_EQ(op.server->carriedTo->writeVersion, 1);
             EXPECT_FALSE(op.server->markup);
         }},
        {"a revision id beyond 64 bits counts as absent",
         MarkupOpKind::Update,
         R"({"status":"superseded","current_sheet_revision_id":1e19})",
         MarkupOpState::Superseded,
         {.superseded = 1},
         [](const MarkupOp &op) { EXPECT_FALSE(op.server->currentSheetRevisionId); }},
        {"a missing status is an error",
         MarkupOpKind::Update,
         R"({"uuid":"a"})",
         MarkupOpState::Rejected,
         {.rejected = 1},
         [](const MarkupOp &op) { EXPECT_EQ(op.server->status, QStringLiteral("error")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OutboxHarness<TypeParam> h;
        h.store->putMarkups({LocalMarkup{sheet, a, markupObject(a, 2), 4, markupObject(a, 1)}});
        if (c.kind == MarkupOpKind::Delete)
            h.outbox.record(sheet, {EditorMarkupOp::remove(a)});
        else
            h.outbox.record(sheet, {EditorMarkupOp::update(a, markupObject(a, 2))});
        h.transport->answer(
            httpAnswer(200, (QByteArray(R"({"results":[)") + c.result + "]}").constData()));
        const MarkupPushReport report = awaitTask(h.outbox.pushAll());

        MarkupPushReport expected = c.counts;
        expected.sent = 1;
        EXPECT_EQ(report, expected);
        const QList<MarkupOp> queued = h.outbox.ops();
        if (!c.state) {
            EXPECT_TRUE(queued.isEmpty());
            continue;
        }
        ASSERT_EQ(queued.size(), 1);
        EXPECT_EQ(queued.first().state, *c.state);
        // Held ops keep the attempt that was made.
        EXPECT_EQ(queued.first().attempts, 1);
        if (c.check)
            c.check(queued.first());
    }
}

TYPED_TEST(MarkupOutboxPushTest, AConflictTeachesTheRowTheServersCopy)
{
    this->synced(a, 1, 4);
    this->outbox.record(sheet, {EditorMarkupOp::update(a, markupObject(a, 2))});
    this->transport->answerWith(
        resultsForAll(QStringLiteral("conflict"), {{QStringLiteral("markup"), markupObject(a, 7)},
                                                   {QStringLiteral("write_version"), 9}}));
    awaitTask(this->outbox.pushAll());

    const LocalMarkup row = *this->store->markup(sheet, a);
    EXPECT_EQ(row.object, markupObject(a, 2));
    EXPECT_EQ(row.serverVersion, 9);
    EXPECT_EQ(row.serverObject, markupObject(a, 7));
}

TYPED_TEST(MarkupOutboxPushTest, AConfirmedCreateShowsTheServersObject)
{
    JsonObject drawn = markupObject(a, 1);
    drawn.insert(QStringLiteral("pending_comment"), QStringLiteral("first!"));
    this->outbox.record(sheet, {EditorMarkupOp::create(a, drawn)});
    JsonObject server = markupObject(a, 1);
    server.insert(QStringLiteral("author_id"), 5);
    server.insert(QStringLiteral("pending_comment"), QStringLiteral("echoed"));
    this->transport->answerWith(
        resultsForAll(QStringLiteral("ok"),
                      {{QStringLiteral("markup"), server}, {QStringLiteral("write_version"), 1}}));
    awaitTask(this->outbox.pushAll());

    const LocalMarkup row = *this->store->markup(sheet, a);
    JsonObject shown = server;
    shown.remove(QStringLiteral("pending_comment"));
    EXPECT_EQ(row.object, shown);
    EXPECT_EQ(row.serverVersion, 1);
    EXPECT_EQ(row.serverObject, server);
}

TYPED_TEST(MarkupOutboxPushTest, AConfirmedCommentWithoutMarkupDropsThePendingComment)
{
    JsonObject drawn = markupObject(a, 1);
    drawn.insert(QStringLiteral("pending_comment"), QStringLiteral("note"));
    this->store->putMarkups({LocalMarkup{sheet, a, drawn, 3, markupObject(a, 1)}});
    this->outbox.record(sheet, {EditorMarkupOp::comment(a, QStringLiteral("note"))});
    this->transport->answerWith(resultsForAll(QStringLiteral("ok")));
    awaitTask(this->outbox.pushAll());

    const LocalMarkup row = *this->store->markup(sheet, a);
    EXPECT_EQ(row.object, markupObject(a, 1));
    EXPECT_EQ(row.serverVersion, 3);
}

TYPED_TEST(MarkupOutboxPushTest, SettlingRebasesEditsMadeWhileThePushWasUnderWay)
{
    this->create(a);
    this->transport->hold();
    this->transport->answerWith(
        resultsForAll(QStringLiteral("ok"), {{QStringLiteral("markup"), markupObject(a, 1)},
                                             {QStringLiteral("write_version"), 3}}));
    auto pushing = this->outbox.pushAll();
    ASSERT_EQ(this->transport->waiting(), 1);

    // The create is inflight, so this edit becomes its own update instead of folding.
    this->outbox.record(sheet, {EditorMarkupOp::update(a, markupObject(a, 2))});
    ASSERT_EQ(this->outbox.ops().size(), 2);
    this->transport->release();
    // Hold on to the update, so that the push ends after the create's answer.
    this->transport->answer(httpAnswer(0));
    const MarkupPushReport report = awaitTask(std::move(pushing));

    EXPECT_EQ(report.applied, 1);
    const MarkupOp update = this->only();
    EXPECT_EQ(update.kind, MarkupOpKind::Update);
    EXPECT_EQ(update.baseVersion, 3);
    // The user's newer object stays on screen; the server's is remembered.
    const LocalMarkup row = *this->store->markup(sheet, a);
    EXPECT_EQ(row.object, markupObject(a, 2));
    EXPECT_EQ(row.serverVersion, 3);
    EXPECT_EQ(row.serverObject, markupObject(a, 1));
    // The second request carried the rebased update.
    ASSERT_EQ(this->transport->requests.size(), 2);
    EXPECT_EQ(sentOps(this->transport->requests[1])
                  .first()
                  .object()
                  ->value(QStringLiteral("write_version")),
              JsonValue(3));
}

TYPED_TEST(MarkupOutboxPushTest, AStoreFailureAfterTheAnswerPutsTheBatchBackToPending)
{
    struct Case
    {
        const char *name;
        ScriptedMarkupTransport::Answer answer;
        QString failingWrite;
    };
    const QList<Case> cases{
        {"settling a confirmed op", resultsForAll(QStringLiteral("ok")),
         QStringLiteral("deleteOps")},
        {"backing off", [](const auto &) { return httpAnswer(500); }, QStringLiteral("putOps")},
        {"holding a conflict",
         resultsForAll(QStringLiteral("conflict"),
                       {{QStringLiteral("markup"), markupObject(a, 9)}}),
         QStringLiteral("putMarkups")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OutboxHarness<TypeParam> h;
        h.store->putMarkups({LocalMarkup{sheet, a, markupObject(a, 1), 4, markupObject(a, 1)}});
        h.outbox.record(sheet, {EditorMarkupOp::update(a, markupObject(a, 2)),
                                EditorMarkupOp::create(b, markupObject(b, 1))});
        bool failedOnce = false;
        // Fails the first such write after the batch went inflight, once.
        bool armed = false;
        h.store->refuse = [&](const QString &write, const QList<MarkupOp> &ops) {
            if (write == QStringLiteral("putOps") && !ops.isEmpty() &&
                ops.first().state == MarkupOpState::Inflight) {
                armed = true;
                return;
            }
            if (armed && !failedOnce && write == c.failingWrite) {
                failedOnce = true;
                throw RefusedWrite();
            }
        };
        h.transport->answerWith(c.answer);
        EXPECT_THROW(awaitTask(h.outbox.pushAll()), RefusedWrite);

        ASSERT_TRUE(failedOnce);
        const QList<MarkupOp> queued = h.outbox.ops();
        ASSERT_EQ(queued.size(), 2);
        for (const MarkupOp &op : queued) {
            EXPECT_EQ(op.state, MarkupOpState::Pending);
            EXPECT_EQ(op.attempts, 0);
        }
    }
}

TYPED_TEST(MarkupOutboxPushTest, AnOpRemovedDuringThePushIsNotBroughtBack)
{
    this->synced(a, 1, 4);
    this->outbox.record(sheet, {EditorMarkupOp::update(a, markupObject(a, 2))});
    this->transport->hold();
    this->transport->answer(httpAnswer(500));
    auto pushing = this->outbox.pushAll();
    ASSERT_EQ(this->transport->waiting(), 1);

    const qint64 seq = this->outbox.ops().first().seq;
    EXPECT_EQ(this->outbox.decide(seq, MarkupDecision::KeepServer), a);
    this->transport->release();
    awaitTask(std::move(pushing));

    EXPECT_TRUE(this->outbox.ops().isEmpty());
}

TYPED_TEST(MarkupOutboxPushTest, AnOutboxClosedDuringThePushLeavesItsBatchPending)
{
    auto outbox =
        std::make_unique<MarkupOutbox>(this->store, this->transport, QStringLiteral("test-client"),
                                       QStringLiteral("device-1"), this->clock);
    outbox->record(sheet, {EditorMarkupOp::create(a, markupObject(a, 1))});
    this->transport->hold();
    this->transport->answerWith(resultsForAll(QStringLiteral("ok")));
    auto pushing = outbox->pushAll();
    ASSERT_EQ(this->transport->waiting(), 1);

    outbox.reset();
    this->transport->release();
    EXPECT_THROW(awaitTask(std::move(pushing)), OrveloError);

    const QList<MarkupOp> queued = this->store->allOps();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first().state, MarkupOpState::Pending);
    EXPECT_EQ(queued.first().attempts, 0);
}

} // namespace
