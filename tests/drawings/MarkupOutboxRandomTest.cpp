// Random runs of recording, syncing and deciding against a small model of the server's
// markup API, with lost answers, server errors, refused keys and a second client
// editing the same sheet. Seeds are fixed; a failure names its seed.
#include "MarkupOutboxFixture.h"
#include "drawings/MarkupOutboxRules.h"

#include <random>

#include <QMap>

namespace {

// The server's side of one sheet revision: markups with write versions, stale writes
// answered with a conflict, creates idempotent by uuid. Failures are drawn per request.
class ModelServer final : public MarkupTransport
{
public:
    struct Stored
    {
        JsonObject object;
        qint64 version = 1;
    };

    explicit ModelServer(std::mt19937 &random) : m_random(random) {}

    QMap<QString, Stored> markups;
    // Chance per request of: no answer, a lost answer after the work was done, 500, 401.
    double dropChance = 0;
    double lostAnswerChance = 0;
    double errorChance = 0;
    double unauthorizedChance = 0;

    // The second client's edits.
    void otherClientEdits()
    {
        const int what = pick(3);
        if (what == 0 || markups.isEmpty()) {
            const QString uuid = QStringLiteral("s%1").arg(++m_created);
            markups.insert(uuid, {markupObject(uuid, pick(100)), 1});
            return;
        }
        const QString uuid = markups.keys().at(pick(int(markups.size())));
        if (what == 1) {
            Stored &stored = markups[uuid];
            stored.object = markupObject(uuid, 500 + pick(100));
            ++stored.version;
        } else {
            markups.remove(uuid);
        }
    }

    QCoro::Task<MarkupHttpResult> push(qint64, JsonValue body) override
    {
        if (std::optional<MarkupHttpResult> failure = fails())
            co_return *failure;
        const JsonValue sentOps = body.object()->value(QStringLiteral("ops"));
        JsonArray results;
        for (const JsonValue &sent : *sentOps.array())
            results.append(apply(*sent.object()));
        if (chance(lostAnswerChance))
            co_return MarkupHttpResult::failure(QStringLiteral("The connection was lost."));
        MarkupHttpResult answer;
        answer.status = 200;
        answer.body = JsonValue(JsonObject{{QStringLiteral("results"), results}});
        co_return answer;
    }

    QCoro::Task<MarkupHttpResult> pullPage(qint64, qint64) override { co_return listing(); }
    QCoro::Task<MarkupHttpResult> pull(qint64, std::optional<QString>) override
    {
        co_return listing();
    }

    JsonObject shown(const QString &uuid) const
    {
        JsonObject object = markups.value(uuid).object;
        object.insert(QStringLiteral("write_version"), markups.value(uuid).version);
        return object;
    }

private:
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }

    std::optional<MarkupHttpResult> fails()
    {
        if (chance(dropChance))
            return MarkupHttpResult::failure(QStringLiteral("Could not connect to the server."));
        if (chance(errorChance))
            return MarkupHttpResult{500, std::nullopt};
        if (chance(unauthorizedChance))
            return MarkupHttpResult{401, std::nullopt};
        return std::nullopt;
    }

    MarkupHttpResult listing()
    {
        if (std::optional<MarkupHttpResult> failure = fails())
            return *failure;
        JsonArray listed;
        for (auto it = markups.begin(); it != markups.end(); ++it)
            listed.append(shown(it.key()));
        MarkupHttpResult answer;
        answer.status = 200;
        answer.body = JsonValue(
            JsonObject{{QStringLiteral("markups"), listed},
                       {QStringLiteral("total"), listed.size()},
                       {QStringLiteral("reset"), true},
                       {QStringLiteral("server_time"), QStringLiteral("t%1").arg(++m_time)}});
        return answer;
    }

    JsonObject result(const QString &uuid, const QString &status)
    {
        JsonObject result{{QStringLiteral("uuid"), uuid}, {QStringLiteral("status"), status}};
        if (markups.contains(uuid)) {
            result.insert(QStringLiteral("markup"), shown(uuid));
            result.insert(QStringLiteral("write_version"), markups.value(uuid).version);
        }
        return result;
    }

    JsonObject apply(const JsonObject &op)
    {
        const QString kind = *op.value(QStringLiteral("op")).string();
        if (kind == QStringLiteral("create")) {
            const JsonObject object = *op.value(QStringLiteral("object")).object();
            const QString uuid = *object.value(QStringLiteral("id")).string();
            if (!markups.contains(uuid))
                markups.insert(uuid, {object, 1});
            return result(uuid, QStringLiteral("ok"));
        }
        const QString uuid = *op.value(QStringLiteral("uuid")).string();
        if (kind == QStringLiteral("comment"))
            return result(uuid,
                          markups.contains(uuid) ? QStringLiteral("ok") : QStringLiteral("gone"));
        if (!markups.contains(uuid))
            return result(uuid, QStringLiteral("gone"));
        Stored &stored = markups[uuid];
        if (op.value(QStringLiteral("write_version")).intValue() != stored.version)
            return result(uuid, QStringLiteral("conflict"));
        if (kind == QStringLiteral("delete")) {
            markups.remove(uuid);
            return result(uuid, QStringLiteral("ok"));
        }
        stored.object = *op.value(QStringLiteral("object")).object();
        ++stored.version;
        return result(uuid, QStringLiteral("ok"));
    }

    std::mt19937 &m_random;
    int m_created = 0;
    int m_time = 0;
};

template <typename Kind> struct RandomRun
{
    explicit RandomRun(unsigned seed) : random(seed) {}

    Kind kind;
    std::mt19937 random;
    std::shared_ptr<MarkupOutboxStore> store = kind.make();
    std::shared_ptr<ModelServer> server = std::make_shared<ModelServer>(random);
    FakeClock clock;
    MarkupOutbox outbox{
        store, server, MarkupOutbox::clientIdentifier, QStringLiteral("device-1"), clock, [this] {
            return std::uniform_real_distribution<double>(0, 1)(random);
        }};
    int made = 0;

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }

    QStringList localUuids() const
    {
        QStringList uuids;
        for (const LocalMarkup &row : store->markups(sheet))
            uuids.append(row.uuid);
        return uuids;
    }

    void sync()
    {
        const QList<qint64> sheets{sheet};
        awaitTask(outbox.sync(sheets));
        for (const MarkupOp &op : outbox.ops())
            ASSERT_NE(op.state, MarkupOpState::Inflight) << "op " << op.seq << " left inflight";
    }

    void userStep()
    {
        const QStringList local = localUuids();
        const int what = local.isEmpty() ? 0 : pick(6);
        if (what == 0) {
            const QString uuid = QStringLiteral("u%1").arg(++made);
            outbox.record(sheet, {EditorMarkupOp::create(uuid, markupObject(uuid, pick(100)))});
            return;
        }
        const QString uuid = local.at(pick(int(local.size())));
        if (what <= 2)
            outbox.record(sheet,
                          {EditorMarkupOp::update(uuid, markupObject(uuid, 100 + pick(100)))});
        else if (what == 3)
            outbox.record(sheet, {EditorMarkupOp::remove(uuid)});
        else if (what == 4)
            outbox.record(sheet, {EditorMarkupOp::comment(uuid, QStringLiteral("note"))});
        else
            sync();
    }

    void decideSome(bool finalRound)
    {
        for (const MarkupOp &op : outbox.needsDecision()) {
            // The op may have gone with an earlier decision's chain.
            MarkupDecision decision = MarkupDecision::Dismiss;
            if (op.state == MarkupOpState::Conflict) {
                static const MarkupDecision choices[] = {
                    MarkupDecision::KeepMine, MarkupDecision::KeepServer, MarkupDecision::KeepBoth};
                decision = finalRound ? MarkupDecision::KeepMine : choices[pick(3)];
            } else if (!finalRound && pick(2) == 0) {
                decision = MarkupDecision::SaveAsCopy;
            }
            outbox.decide(op.seq, decision);
        }
    }

    // Syncs without failures until the queue is empty.
    void drain()
    {
        for (int round = 0; round < 30 && !outbox.ops().isEmpty(); ++round) {
            decideSome(true);
            clock.advance(std::chrono::seconds(2000));
            sync();
        }
        ASSERT_TRUE(outbox.ops().isEmpty());
    }
};

template <typename Kind> void runSeed(unsigned seed, int steps)
{
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    RandomRun<Kind> run(seed);
    ModelServer &server = *run.server;
    server.dropChance = 0.1;
    server.lostAnswerChance = 0.1;
    server.errorChance = 0.1;
    server.unauthorizedChance = 0.05;

    for (int step = 0; step < steps; ++step) {
        run.userStep();
        if (run.pick(8) == 0)
            server.otherClientEdits();
        if (run.pick(10) == 0)
            run.decideSome(false);
        if (run.pick(5) == 0)
            run.clock.advance(std::chrono::seconds(run.pick(1200)));
        if (testing::Test::HasFatalFailure())
            return;
    }

    server.dropChance = server.lostAnswerChance = server.errorChance = server.unauthorizedChance =
        0;
    run.drain();
    if (testing::Test::HasFatalFailure())
        return;

    // The user's last word on every markup reaches the server, also through folded
    // edits and answers lost after the server did the work.
    QStringList local = run.localUuids();
    local.append(QStringLiteral("final"));
    run.outbox.record(sheet, {EditorMarkupOp::create(local.last(), markupObject(local.last(), 1))});
    for (int i = 0; i < local.size(); ++i) {
        run.outbox.record(sheet,
                          {EditorMarkupOp::update(local[i], markupObject(local[i], 999)),
                           EditorMarkupOp::comment(local[i], QStringLiteral("last")),
                           EditorMarkupOp::update(local[i], markupObject(local[i], 1000 + i))});
    }
    server.lostAnswerChance = 0.2;
    run.drain();
    if (testing::Test::HasFatalFailure())
        return;

    EXPECT_EQ(run.localUuids().size(), server.markups.size());
    for (int i = 0; i < local.size(); ++i) {
        ASSERT_TRUE(server.markups.contains(local[i])) << local[i].toStdString();
        EXPECT_EQ(server.markups.value(local[i]).object.value(QStringLiteral("x")),
                  JsonValue(1000 + i))
            << local[i].toStdString();
    }
    // And this computer shows what the server holds.
    for (auto it = server.markups.begin(); it != server.markups.end(); ++it) {
        const std::optional<LocalMarkup> row = run.store->markup(sheet, it.key());
        ASSERT_TRUE(row) << it.key().toStdString();
        EXPECT_TRUE(MarkupOutboxRules::same(JsonValue(row->object), JsonValue(it->object)))
            << it.key().toStdString();
        EXPECT_EQ(row->serverVersion, it->version);
    }
}

TEST(MarkupOutboxRandomTest, EveryEditEndsOnTheServerHeldOrDecided)
{
    for (unsigned seed = 1; seed <= 12; ++seed)
        runSeed<InMemoryStoreKind>(seed, 150);
}

TEST(MarkupOutboxRandomTest, TheSameHoldsOverTheSQLiteStore)
{
    for (unsigned seed = 101; seed <= 102; ++seed)
        runSeed<SqliteStoreKind>(seed, 80);
}

} // namespace
