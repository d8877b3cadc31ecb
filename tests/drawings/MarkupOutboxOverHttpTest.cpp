// The outbox as the application runs it: the hub's HTTP transports against the fake
// drawings server, across a switch of servers and through random runs with failures.
#include "MarkupOutboxFixture.h"
#include "drawings/MarkupOutboxHub.h"
#include "drawings/MarkupOutboxRules.h"
#include "settings/SettingsKeys.h"
#include "support/FakeDrawingsServer.h"
#include "support/SettingsHome.h"
#include "support/Utf8.h"

#include <random>

#include <QHash>
#include <QNetworkAccessManager>
#include <QSet>

namespace {

const QString apiKey = s("hub-http-key");

// A hub made the way the application makes it, over a temporary home.
struct HttpHub : SettingsHome
{
    explicit HttpHub(std::function<double()> random = [] { return 0.5; })
        : hub(MarkupOutboxHub::overHttp(settings, clock, network, std::move(random)))
    {
    }

    void signIn(const FakeDrawingsServer &server)
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::odooDb, s("main"));
        settings.setApiKey(apiKey);
    }

    QNetworkAccessManager network;
    FakeClock clock;
    std::unique_ptr<MarkupOutboxHub> hub;
};

std::optional<qint64> xOf(const std::optional<JsonObject> &object)
{
    if (!object)
        return std::nullopt;
    return object->value(s("x")).intValue();
}

TEST(MarkupOutboxOverHttp, AnOutboxLeftOpenAcrossASwitchOfServersSendsNothing)
{
    HttpHub app;
    FakeDrawingsServer first;
    FakeDrawingsServer second;
    first.setApiKey(apiKey);
    second.setApiKey(apiKey);
    app.signIn(first);

    const std::shared_ptr<MarkupOutbox> old = app.hub->current();
    old->record(4, {EditorMarkupOp::create(s("a"), markupObject(s("a"), 1)),
                    EditorMarkupOp::create(s("b"), markupObject(s("b"), 2))});

    // The user signs in to another server while the first one's outbox is still held.
    app.defaults.set(SettingsKeys::odooUrl, second.url().toString());
    const QList<qint64> sheets{4};
    const MarkupPushReport report = awaitTask(old->sync(sheets));
    EXPECT_EQ(report.applied, 0);
    EXPECT_TRUE(first.http().requests().isEmpty());
    EXPECT_TRUE(second.http().requests().isEmpty());
    const QList<MarkupOp> waiting = old->ops();
    ASSERT_EQ(waiting.size(), 2);
    for (const MarkupOp &op : waiting)
        EXPECT_EQ(op.state, MarkupOpState::Pending);

    // The hub's outbox for the second server talks to the second server only.
    const std::shared_ptr<MarkupOutbox> fresh = app.hub->current();
    ASSERT_NE(fresh, old);
    EXPECT_TRUE(fresh->ops().isEmpty());
    awaitTask(fresh->sync(sheets));
    EXPECT_FALSE(second.http().requests().isEmpty());
    EXPECT_TRUE(first.http().requests().isEmpty());
    EXPECT_TRUE(second.markups(4).isEmpty());

    // Back on the first server, the old outbox delivers its queue there.
    app.defaults.set(SettingsKeys::odooUrl, first.url().toString());
    app.clock.advance(std::chrono::hours(1)); // past the back-off of the refused attempt
    const int secondRequests = int(second.http().requests().size());
    const MarkupPushReport delivered = awaitTask(old->sync(sheets));
    EXPECT_EQ(delivered.applied, 2);
    EXPECT_TRUE(old->ops().isEmpty());
    EXPECT_EQ(xOf(first.markup(4, s("a"))), 1);
    EXPECT_EQ(xOf(first.markup(4, s("b"))), 2);
    EXPECT_EQ(second.http().requests().size(), secondRequests);
    EXPECT_EQ(first.protocolErrors(), QStringList());
    EXPECT_EQ(second.protocolErrors(), QStringList());
}

// The queue belongs to the server, each edit to the account it was made under: after a
// switch of account on the same server the previous account's edits are held for a
// decision instead of going out under the new key, and go out as they were once their
// account is back.
TEST(MarkupOutboxOverHttp, AnotherAccountsEditsWaitForADecisionInsteadOfTheNewKey)
{
    HttpHub app;
    FakeDrawingsServer server;
    app.signIn(server);
    app.defaults.set(SettingsKeys::connectedUserName, s("ana"));
    const std::shared_ptr<MarkupOutbox> outbox = app.hub->current();
    outbox->record(4, {EditorMarkupOp::create(s("a"), markupObject(s("a"), 1)),
                       EditorMarkupOp::create(s("b"), markupObject(s("b"), 2)),
                       EditorMarkupOp::create(s("d"), markupObject(s("d"), 4))});
    for (const MarkupOp &op : outbox->ops())
        EXPECT_EQ(op.user, s("ana"));

    app.defaults.set(SettingsKeys::connectedUserName, s("ben"));
    app.settings.setApiKey(s("ben-key"));
    ASSERT_EQ(app.hub->current(), outbox) << "one queue per server";
    // Ben's own change of Ana's markup is his, not folded into her create.
    outbox->record(4, {EditorMarkupOp::create(s("c"), markupObject(s("c"), 3)),
                       EditorMarkupOp::update(s("a"), markupObject(s("a"), 10))});
    const QList<qint64> sheets{4};
    const MarkupPushReport report = awaitTask(outbox->sync(sheets));
    EXPECT_EQ(report.applied, 1);
    EXPECT_EQ(xOf(server.markup(4, s("c"))), 3);
    for (const char *uuid : {"a", "b", "d"})
        EXPECT_FALSE(server.markup(4, s(uuid))) << uuid << " went out under Ben's key";

    QHash<QString, qint64> held;
    for (const MarkupOp &op : outbox->needsDecision()) {
        EXPECT_EQ(op.user, s("ana"));
        ASSERT_TRUE(op.server);
        EXPECT_EQ(op.server->status, MarkupOutbox::anotherUserStatus);
        held.insert(op.uuid, op.seq);
    }
    EXPECT_EQ(held.size(), 3);
    const QList<MarkupOp> queued = outbox->ops();
    ASSERT_EQ(queued.size(), 4);
    EXPECT_EQ(queued.last().kind, MarkupOpKind::Update);
    EXPECT_EQ(queued.last().user, s("ben"));

    // Ben sends one as his own and discards another; the third stays Ana's.
    EXPECT_EQ(outbox->decide(held.value(s("b")), MarkupDecision::KeepMine), s("b"));
    EXPECT_EQ(outbox->decide(held.value(s("d")), MarkupDecision::Dismiss), s("d"));
    EXPECT_EQ(outbox->decide(held.value(s("a")), MarkupDecision::KeepServer), std::nullopt);
    awaitTask(outbox->sync(sheets));
    EXPECT_EQ(xOf(server.markup(4, s("b"))), 2);
    EXPECT_FALSE(server.markup(4, s("d")));
    EXPECT_FALSE(outbox->store().markup(4, s("d")));
    EXPECT_FALSE(server.markup(4, s("a")));
    for (const FakeServer::Request &request : server.http().requests())
        EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer ben-key"));

    // Ana signs in again: her edit goes out with her key, Ben's held update behind it.
    server.http().clearRequests();
    app.defaults.set(SettingsKeys::connectedUserName, s("ana"));
    app.settings.setApiKey(apiKey);
    awaitTask(outbox->sync(sheets));
    EXPECT_EQ(xOf(server.markup(4, s("a"))), 1);
    ASSERT_EQ(outbox->ops().size(), 1);
    EXPECT_EQ(outbox->ops().first().user, s("ben"));
    for (const FakeServer::Request &request : server.http().requests()) {
        if (request.method == "POST") {
            EXPECT_EQ(request.headers.value("authorization"), "Bearer " + apiKey.toUtf8());
        }
    }
    EXPECT_EQ(server.protocolErrors(), QStringList());
}

// Another client deletes a markup while this one has work queued on it. The pull keeps
// the row for the queued work; once the push learns the markup is gone, giving the work
// up must not leave the row behind.
TEST(MarkupOutboxOverHttp, WorkOnAMarkupDeletedElsewhereLeavesNoRowBehind)
{
    struct Case
    {
        const char *name;
        EditorMarkupOp edit;
        MarkupOpKind held;
        bool rowWhileHeld; // the user's object waits for the decision
    };
    const QList<Case> cases{
        {"update", EditorMarkupOp::update(s("m"), markupObject(s("m"), 2)), MarkupOpKind::Update,
         true},
        {"comment", EditorMarkupOp::comment(s("m"), s("too late")), MarkupOpKind::Comment, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpHub app;
        FakeDrawingsServer server;
        server.setApiKey(apiKey);
        app.signIn(server);
        const std::shared_ptr<MarkupOutbox> outbox = app.hub->current();
        const QList<qint64> sheets{4};
        server.addMarkup(4, markupObject(s("m"), 1), s("m"));
        awaitTask(outbox->sync(sheets));
        ASSERT_TRUE(outbox->store().markup(4, s("m")));

        outbox->record(4, {c.edit});
        server.deleteMarkup(4, s("m"));
        const MarkupPushReport report = awaitTask(outbox->sync(sheets));
        EXPECT_EQ(report.rejected, 1);
        const QList<MarkupOp> held = outbox->needsDecision();
        ASSERT_EQ(held.size(), 1);
        EXPECT_EQ(held[0].kind, c.held);
        EXPECT_EQ(held[0].state, MarkupOpState::Rejected);
        EXPECT_EQ(outbox->store().markup(4, s("m")).has_value(), c.rowWhileHeld);

        outbox->decide(held[0].seq, MarkupDecision::Dismiss);
        EXPECT_TRUE(outbox->ops().isEmpty());
        EXPECT_FALSE(outbox->store().markup(4, s("m")));
        // Later pulls agree with the server.
        awaitTask(outbox->sync(sheets));
        EXPECT_TRUE(outbox->store().markups(4).isEmpty());
        EXPECT_TRUE(server.markups(4).isEmpty());
    }
}

constexpr qint64 sheet = 7;

// One random run: the user records, syncs and decides through the hub's outbox while a
// second client edits the same sheet on the server, and requests meet lost connections,
// answers lost after the write, server errors and a refused key.
class HttpRandomRun
{
public:
    explicit HttpRandomRun(unsigned seed) : m_random(seed), m_app([this] { return unit(); })
    {
        m_server.setApiKey(apiKey);
        m_app.signIn(m_server);
        m_outbox = m_app.hub->current();
    }

    void run(int steps)
    {
        for (int step = 0; step < steps && !testing::Test::HasFatalFailure(); ++step) {
            userStep();
            if (pick(6) == 0)
                otherClientEdits();
            if (pick(8) == 0)
                decideSome(false);
            if (pick(4) == 0)
                m_app.clock.advance(std::chrono::seconds(pick(1200)));
        }
        if (testing::Test::HasFatalFailure())
            return;

        m_server.clearFaults();
        drain();
        if (testing::Test::HasFatalFailure())
            return;
        checkIntents();
        checkMirror();
        if (testing::Test::HasFatalFailure())
            return;

        lastWord();
    }

private:
    // What the user last asked for a markup: its "x", or none once deleted.
    struct Intent
    {
        std::optional<qint64> x;
    };

    double unit() { return std::uniform_real_distribution<double>(0, 1)(m_random); }
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    QStringList localUuids() const
    {
        QStringList uuids;
        for (const LocalMarkup &row : m_outbox->store().markups(sheet))
            uuids.append(row.uuid);
        return uuids;
    }

    void sync()
    {
        static const FakeDrawingsServer::Fault faults[] = {
            FakeDrawingsServer::Fault::Drop, FakeDrawingsServer::Fault::DropAfterWrite,
            FakeDrawingsServer::Fault::ServerError, FakeDrawingsServer::Fault::Unauthorized};
        if (pick(3) == 0)
            m_server.failNext(faults[pick(4)], 1 + pick(2));
        const QList<qint64> sheets{sheet};
        awaitTask(m_outbox->sync(sheets));
        for (const MarkupOp &op : m_outbox->ops())
            ASSERT_NE(op.state, MarkupOpState::Inflight) << "op " << op.seq << " left inflight";
    }

    void userStep()
    {
        const QStringList local = localUuids();
        const int what = local.isEmpty() ? 0 : pick(6);
        if (what == 0) {
            const QString uuid = s("u%1").arg(++m_made);
            const int x = pick(100);
            m_outbox->record(sheet, {EditorMarkupOp::create(uuid, markupObject(uuid, x))});
            m_intents.insert(uuid, {x});
            return;
        }
        const QString uuid = local.at(pick(int(local.size())));
        if (what <= 2) {
            const int x = 100 + pick(100);
            m_outbox->record(sheet, {EditorMarkupOp::update(uuid, markupObject(uuid, x))});
            m_intents.insert(uuid, {x});
        } else if (what == 3) {
            m_outbox->record(sheet, {EditorMarkupOp::remove(uuid)});
            m_intents.insert(uuid, {std::nullopt});
        } else if (what == 4) {
            m_outbox->record(sheet, {EditorMarkupOp::comment(uuid, s("note"))});
        } else {
            sync();
        }
    }

    void otherClientEdits()
    {
        const QList<JsonObject> present = m_server.markups(sheet);
        const int what = present.isEmpty() ? 0 : pick(3);
        if (what == 0) {
            const QString uuid = s("s%1").arg(++m_otherMade);
            m_server.addMarkup(sheet, markupObject(uuid, 300 + pick(100)), uuid);
            m_contested.insert(uuid);
            return;
        }
        const QString uuid = *present.at(pick(int(present.size()))).value(s("id")).string();
        m_contested.insert(uuid);
        if (what == 1)
            m_server.editMarkup(sheet, uuid, markupObject(uuid, 500 + pick(100)));
        else
            m_server.deleteMarkup(sheet, uuid);
    }

    // Answers what the server held. Outside the final round the answers are random;
    // any answer but "keep mine" gives up the user's edit of that markup.
    void decideSome(bool finalRound)
    {
        for (const MarkupOp &op : m_outbox->needsDecision()) {
            MarkupDecision decision = MarkupDecision::Dismiss;
            if (op.state == MarkupOpState::Conflict) {
                static const MarkupDecision choices[] = {
                    MarkupDecision::KeepMine, MarkupDecision::KeepServer, MarkupDecision::KeepBoth};
                decision = finalRound ? MarkupDecision::KeepMine : choices[pick(3)];
            }
            const std::optional<QString> carrier = m_outbox->decide(op.seq, decision);
            if (decision != MarkupDecision::KeepMine || op.kind == MarkupOpKind::Comment) {
                m_contested.insert(op.uuid);
                if (carrier)
                    m_contested.insert(*carrier);
            }
        }
    }

    // Syncs without failures until the queue is empty, keeping the user's side.
    void drain()
    {
        for (int round = 0; round < 30 && !m_outbox->ops().isEmpty(); ++round) {
            decideSome(true);
            m_app.clock.advance(std::chrono::seconds(2000));
            const QList<qint64> sheets{sheet};
            awaitTask(m_outbox->sync(sheets));
        }
        ASSERT_TRUE(m_outbox->ops().isEmpty()) << m_outbox->ops().size() << " op(s) still queued";
    }

    // Every edit nobody else touched and no decision gave up is on the server as the
    // user last left it.
    void checkIntents()
    {
        for (auto it = m_intents.cbegin(); it != m_intents.cend(); ++it) {
            if (m_contested.contains(it.key()))
                continue;
            SCOPED_TRACE(it.key().toStdString());
            const std::optional<JsonObject> held = m_server.markup(sheet, it.key());
            if (it->x) {
                ASSERT_TRUE(held) << "the user's markup is missing on the server";
                EXPECT_EQ(xOf(held), *it->x);
            } else {
                EXPECT_FALSE(held) << "a markup the user deleted is still on the server";
            }
        }
    }

    // This computer shows what the server holds.
    void checkMirror()
    {
        const QList<JsonObject> present = m_server.markups(sheet);
        EXPECT_EQ(localUuids().size(), present.size());
        for (const JsonObject &object : present) {
            const QString uuid = *object.value(s("id")).string();
            SCOPED_TRACE(uuid.toStdString());
            const std::optional<LocalMarkup> row = m_outbox->store().markup(sheet, uuid);
            ASSERT_TRUE(row);
            EXPECT_EQ(xOf(row->object), xOf(object));
            EXPECT_EQ(row->serverVersion, m_server.writeVersion(sheet, uuid));
        }
    }

    // A last edit of every markup shown reaches the server, also when answers are lost
    // after the server wrote them.
    void lastWord()
    {
        QStringList local = localUuids();
        local.append(s("final"));
        m_outbox->record(sheet,
                         {EditorMarkupOp::create(local.last(), markupObject(local.last(), 1))});
        for (int i = 0; i < local.size(); ++i)
            m_outbox->record(sheet,
                             {EditorMarkupOp::update(local[i], markupObject(local[i], 999)),
                              EditorMarkupOp::comment(local[i], s("last")),
                              EditorMarkupOp::update(local[i], markupObject(local[i], 1000 + i))});
        m_server.failNext(FakeDrawingsServer::Fault::DropAfterWrite, 2,
                          FakeDrawingsServer::Calls::Push);
        drain();
        if (testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(m_server.markups(sheet).size(), local.size());
        for (int i = 0; i < local.size(); ++i) {
            SCOPED_TRACE(local[i].toStdString());
            EXPECT_EQ(xOf(m_server.markup(sheet, local[i])), 1000 + i);
            EXPECT_TRUE(m_server.comments(sheet, local[i]).contains(s("last")));
        }
        EXPECT_EQ(m_server.protocolErrors(), QStringList());
    }

    std::mt19937 m_random;
    HttpHub m_app;
    FakeDrawingsServer m_server;
    std::shared_ptr<MarkupOutbox> m_outbox;
    QHash<QString, Intent> m_intents;
    QSet<QString> m_contested;
    int m_made = 0;
    int m_otherMade = 0;
};

TEST(MarkupOutboxOverHttp, RandomRunsEndWithEveryEditOnTheServerHeldOrDecided)
{
    for (unsigned seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        HttpRandomRun(seed).run(120);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace
