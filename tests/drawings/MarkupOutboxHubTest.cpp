// The hub that hands out the configured server's outbox.
#include "drawings/MarkupOutboxHub.h"

#include "MarkupOutboxFixture.h"
#include "api/OdooError.h"
#include "drawings/DrawingsServerFolder.h"
#include "settings/SettingsKeys.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"

#include <QFile>
#include <QFileInfo>

namespace {

class MarkupOutboxHubTest : public ::testing::Test, public SettingsHome
{
protected:
    void SetUp() override
    {
        signIn(QStringLiteral("https://drawings.example/"), QStringLiteral("main"));
    }

    void signIn(const QString &address, const QString &database)
    {
        defaults.set(SettingsKeys::odooUrl, address);
        defaults.set(SettingsKeys::odooDb, database);
        settings.setApiKey(QStringLiteral("secret-key"));
    }

    QString databasePath(const QString &address, const QString &database) const
    {
        return DrawingsServerFolder::path(address, database) + QStringLiteral("/markups.sqlite");
    }

    FakeClock clock;
    int transportsMade = 0;
    MarkupOutboxHub hub{settings, clock, [this] {
                            ++transportsMade;
                            return std::make_unique<ScriptedMarkupTransport>();
                        }};
};

TEST_F(MarkupOutboxHubTest, TheSameServerGetsTheSameOutbox)
{
    const std::shared_ptr<MarkupOutbox> first = hub.current();
    EXPECT_EQ(hub.current(), first);
    EXPECT_EQ(transportsMade, 1);
    EXPECT_EQ(first->clientId(), QStringLiteral("orvelo-capture-macos"));
    EXPECT_EQ(&first->store(), static_cast<MarkupOutboxStore *>(hub.currentStore().get()));
    EXPECT_TRUE(QFile::exists(
        databasePath(QStringLiteral("https://drawings.example"), QStringLiteral("main"))));
    // The device id is the one the store keeps.
    EXPECT_EQ(first->deviceId(), hub.currentStore()->deviceId());
    EXPECT_EQ(first->deviceId().size(), 36);

    // Another database is another server: another outbox over another file.
    defaults.set(SettingsKeys::odooDb, QStringLiteral("other"));
    const std::shared_ptr<MarkupOutbox> second = hub.current();
    EXPECT_NE(second, first);
    EXPECT_NE(second->deviceId(), first->deviceId());
    EXPECT_EQ(transportsMade, 2);
}

TEST_F(MarkupOutboxHubTest, OpsLeftInflightComeBackPendingWithTheirAttempts)
{
    const QString path =
        databasePath(QStringLiteral("https://drawings.example"), QStringLiteral("main"));
    DrawingsServerFolder::create(QFileInfo(path).path());
    {
        SQLiteMarkupOutboxStore store(path);
        for (const auto &[uuid, state, attempts] :
             {std::tuple{QStringLiteral("a"), MarkupOpState::Inflight, 3},
              std::tuple{QStringLiteral("b"), MarkupOpState::Inflight, 1},
              std::tuple{QStringLiteral("c"), MarkupOpState::Conflict, 2}}) {
            MarkupOp op;
            op.seq = store.nextSeq();
            op.sheetRevisionId = 4;
            op.uuid = uuid;
            op.kind = MarkupOpKind::Create;
            op.object = markupObject(uuid, 1);
            op.state = state;
            op.attempts = attempts;
            op.nextAttemptAt = 1234.5;
            op.lastError = QStringLiteral("No connection");
            store.putOps({op});
        }
    }

    LogCapture log;
    const QList<MarkupOp> ops = hub.current()->ops();
    ASSERT_EQ(ops.size(), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("2 interrupted markup op(s)")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret-key"))) << line.toStdString();
    EXPECT_EQ(ops[0].state, MarkupOpState::Pending);
    EXPECT_EQ(ops[0].attempts, 3);
    EXPECT_EQ(ops[1].state, MarkupOpState::Pending);
    EXPECT_EQ(ops[1].attempts, 1);
    EXPECT_EQ(ops[1].nextAttemptAt, 1234.5);
    EXPECT_EQ(ops[1].lastError, QStringLiteral("No connection"));
    EXPECT_EQ(ops[2].state, MarkupOpState::Conflict);
}

TEST_F(MarkupOutboxHubTest, NobodySignedInGetsNoOutbox)
{
    struct Case
    {
        const char *name;
        QString address;
        QString key;
    };
    const QList<Case> cases{
        {"no address", QString(), QStringLiteral("secret-key")},
        {"only slashes", QStringLiteral("//"), QStringLiteral("secret-key")},
        {"no key", QStringLiteral("https://drawings.example"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults.set(SettingsKeys::odooUrl, c.address);
        settings.setApiKey(c.key);
        try {
            hub.current();
            ADD_FAILURE() << "an outbox was handed out";
        } catch (const OdooError &error) {
            EXPECT_EQ(error.kind(), OdooError::Kind::NotConfigured);
        }
        EXPECT_EQ(transportsMade, 0);
        // Nothing was created for the empty server either.
        EXPECT_FALSE(QFile::exists(databasePath(QString(), QStringLiteral("main"))));
    }
}

TEST_F(MarkupOutboxHubTest, SigningOutKeepsTheOutboxForWhenTheUserReturns)
{
    const std::shared_ptr<MarkupOutbox> first = hub.current();
    settings.setApiKey(QString());
    EXPECT_THROW(hub.current(), OdooError);
    settings.setApiKey(QStringLiteral("secret-key"));
    EXPECT_EQ(hub.current(), first);
}

TEST_F(MarkupOutboxHubTest, AFailedSwitchKeepsThePreviousOutbox)
{
    const std::shared_ptr<MarkupOutbox> first = hub.current();
    const std::shared_ptr<SQLiteMarkupOutboxStore> firstStore = hub.currentStore();

    // A file where the other server's folder should be: its store cannot be opened.
    const QString blocked = DrawingsServerFolder::path(QStringLiteral("https://drawings.example"),
                                                       QStringLiteral("other"));
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    defaults.set(SettingsKeys::odooDb, QStringLiteral("other"));
    EXPECT_THROW(hub.current(), OrveloError);
    EXPECT_EQ(hub.currentStore(), firstStore);

    defaults.set(SettingsKeys::odooDb, QStringLiteral("main"));
    EXPECT_EQ(hub.current(), first);
    EXPECT_EQ(transportsMade, 1);
}

TEST_F(MarkupOutboxHubTest, AnOutboxLivesOnWhileItsHolderKeepsIt)
{
    std::shared_ptr<MarkupOutbox> held = hub.current();
    held->record(
        4, {EditorMarkupOp::create(QStringLiteral("a"), markupObject(QStringLiteral("a"), 1))});
    defaults.set(SettingsKeys::odooDb, QStringLiteral("other"));
    EXPECT_NE(hub.current(), held);
    // The old outbox still works on its own store.
    EXPECT_EQ(held->ops().size(), 1);
    EXPECT_TRUE(hub.current()->ops().isEmpty());
}

// A window keeps its outbox across a switch; when its server comes back, a second
// outbox over the same queue would send its ops again, the ones in flight among them.
TEST_F(MarkupOutboxHubTest, SwitchingBackHandsOutTheOutboxStillHeld)
{
    std::shared_ptr<MarkupOutbox> held = hub.current();
    held->record(
        4, {EditorMarkupOp::create(QStringLiteral("a"), markupObject(QStringLiteral("a"), 1))});
    MarkupOp sending = held->ops().first();
    sending.state = MarkupOpState::Inflight;
    held->store().putOps({sending});

    defaults.set(SettingsKeys::odooDb, QStringLiteral("other"));
    EXPECT_NE(hub.current(), held);
    defaults.set(SettingsKeys::odooDb, QStringLiteral("main"));
    EXPECT_EQ(hub.current(), held);
    EXPECT_EQ(hub.currentStore()->allOps().first().state, MarkupOpState::Inflight);
    EXPECT_EQ(transportsMade, 2);

    // Once nobody holds it, coming back builds the outbox anew from its database.
    defaults.set(SettingsKeys::odooDb, QStringLiteral("other"));
    hub.current();
    held.reset();
    defaults.set(SettingsKeys::odooDb, QStringLiteral("main"));
    EXPECT_EQ(hub.current()->ops().first().state, MarkupOpState::Pending);
    EXPECT_EQ(transportsMade, 4);
}

TEST_F(MarkupOutboxHubTest, AHeldOutboxKnowsNobodySignedInToAnotherServer)
{
    defaults.set(SettingsKeys::connectedUserName, QStringLiteral("ana"));
    std::shared_ptr<MarkupOutbox> held = hub.current();
    held->record(
        4, {EditorMarkupOp::create(QStringLiteral("a"), markupObject(QStringLiteral("a"), 1))});

    struct Case
    {
        const char *name;
        QString address;
        QString database;
        QString user;
        QString expected;
    };
    const QList<Case> cases{
        {"another database", QStringLiteral("https://drawings.example/"), QStringLiteral("other"),
         QStringLiteral("bob"), QString()},
        {"another address", QStringLiteral("https://elsewhere.example"), QStringLiteral("main"),
         QStringLiteral("bob"), QString()},
        // The same server written otherwise, with another account on it.
        {"another account", QStringLiteral("HTTPS://Drawings.Example"), QStringLiteral("main"),
         QStringLiteral("bob"), QStringLiteral("bob")},
        {"back again", QStringLiteral("https://drawings.example/"), QStringLiteral("main"),
         QStringLiteral("ana"), QStringLiteral("ana")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.address, c.database);
        defaults.set(SettingsKeys::connectedUserName, c.user);
        hub.current();
        EXPECT_EQ(held->currentUser(), c.expected);
        // Ana's change is held as another account's only for another account on her server.
        EXPECT_EQ(held->needsDecision().size(), c.expected == u"bob" ? 1 : 0);
    }
}

} // namespace
