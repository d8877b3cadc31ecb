#include "platform/DistributedNotificationCenter.h"

#include "support/ChildProcess.h"
#include "support/LogCapture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int timeoutMs = 20000;

struct Payload
{
    const char *id;
    const char *verb;
    QVariantMap posted;
    QVariantMap expected; // integers arrive as qint64
};

const QList<Payload> &payloads()
{
    static const QString path = QStringLiteral("/home/ünï/Tours/Quarter ✓ \"final\".orvtour");
    static const QList<Payload> table = {
        {"noKeys", "loggedOut", {}, {}},
        {"mixed",
         "tourStateChanged",
         {{QStringLiteral("path"), path},
          {QStringLiteral("tour_id"), 42},
          {QStringLiteral("bytes"), qint64(1) << 40},
          {QStringLiteral("is_open"), true},
          {QStringLiteral("was_open"), false},
          {QStringLiteral("level"), 0.25}},
         {{QStringLiteral("path"), path},
          {QStringLiteral("tour_id"), qint64(42)},
          {QStringLiteral("bytes"), qint64(1) << 40},
          {QStringLiteral("is_open"), true},
          {QStringLiteral("was_open"), false},
          {QStringLiteral("level"), 0.25}}},
        {"fromChild",
         "loggedOut",
         {{QStringLiteral("from"), QStringLiteral("child")}},
         {{QStringLiteral("from"), QStringLiteral("child")}}},
        {"fromForeigner", "loggedOut", {{QStringLiteral("from"), QStringLiteral("foreigner")}}, {}},
    };
    return table;
}

const Payload *findPayload(const QString &id)
{
    for (const Payload &payload : payloads()) {
        if (id == QLatin1String(payload.id))
            return &payload;
    }
    return nullptr;
}

// ctest runs tests in parallel on one bus, and every process of this executable is
// trusted, so each test process posts under names of its own.
QString runSuffix()
{
    return u'_' + QString::number(QCoreApplication::applicationPid());
}

QString uniqueName(const char *verb)
{
    return DistributedNotificationCenter::namePrefix + QString::fromLatin1(verb) + runSuffix();
}

// The notifications of this test process that `center` emitted.
class Inbox : public QObject
{
public:
    struct Entry
    {
        QString name;
        QVariantMap userInfo;
    };

    explicit Inbox(DistributedNotificationCenter &center)
    {
        connect(&center, &DistributedNotificationCenter::received, this,
                [this](const QString &name, const QVariantMap &userInfo) {
                    if (name.endsWith(runSuffix()))
                        entries.append({name, userInfo});
                });
    }

    bool waitFor(qsizetype count)
    {
        return QTest::qWaitFor([&] { return entries.size() >= count; }, timeoutMs);
    }

    QStringList names() const
    {
        QStringList all;
        for (const Entry &entry : entries)
            all.append(entry.name);
        return all;
    }

    QList<Entry> entries;
};

// A process that posts one payload and stays on the bus until destroyed: the bus
// only vouches for connections that are still on it.
class Poster
{
public:
    explicit Poster(const QString &payloadId,
                    const QString &program = QCoreApplication::applicationFilePath())
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {QStringLiteral("--orvelo-child"), QStringLiteral("postAndStay"),
                                  payloadId, runSuffix()});
    }

    ~Poster()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(timeoutMs)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // True once the bus has passed the notification on to its receivers.
    bool waitPosted()
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_output.contains("posted\n")) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return false;
            m_output += m_process.readAll();
        }
        return true;
    }

    QByteArray output() { return m_output += m_process.readAll(); }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

ORVELO_TEST_CHILD(postAndStay)
{
    const Payload *payload = findPayload(args.value(0));
    DistributedNotificationCenter center;
    if (!payload)
        return 1;
    const QString name = DistributedNotificationCenter::namePrefix +
                         QString::fromLatin1(payload->verb) + args.value(1);
    if (!center.post(name, payload->posted))
        return 1;
    reportPostedAndStayOnBus();
    return 0;
}

TEST(DistributedNotificationCenter, DeliversFromAnotherProcessOfThisExecutableWithExactTypes)
{
    DistributedNotificationCenter center;
    ASSERT_TRUE(center.isConnected());

    for (const char *id : {"noKeys", "mixed"}) {
        SCOPED_TRACE(id);
        const Payload &payload = *findPayload(QString::fromLatin1(id));
        Inbox inbox(center);
        Poster poster(QString::fromLatin1(id));
        ASSERT_TRUE(inbox.waitFor(1)) << poster.output().constData();

        ASSERT_EQ(inbox.entries.size(), 1);
        EXPECT_EQ(inbox.entries[0].name, uniqueName(payload.verb));
        const QVariantMap &received = inbox.entries[0].userInfo;
        EXPECT_EQ(received.keys(), payload.expected.keys());
        for (auto it = payload.expected.cbegin(); it != payload.expected.cend(); ++it) {
            SCOPED_TRACE(qPrintable(it.key()));
            // QVariant's == treats 42 and 42.0 as equal; the types must match as well.
            EXPECT_EQ(received.value(it.key()).metaType(), it->metaType());
            EXPECT_EQ(received.value(it.key()), *it);
        }
    }
}

TEST(DistributedNotificationCenter, IgnoresNotificationsFromOtherExecutables)
{
    LogCapture log;
    DistributedNotificationCenter center;
    Inbox inbox(center);

    {
        SCOPED_TRACE("gdbus emit");
        ASSERT_EQ(QProcess::execute(QStringLiteral("gdbus"),
                                    {QStringLiteral("emit"), QStringLiteral("--session"),
                                     QStringLiteral("--object-path"),
                                     DistributedNotificationCenter::objectPath,
                                     QStringLiteral("--signal"), uniqueName("loggedOut"),
                                     QStringLiteral("@a{sv} {'from': <'foreigner'>}")}),
                  0);
        Poster child(QStringLiteral("fromChild"));
        ASSERT_TRUE(inbox.waitFor(1)) << child.output().constData();
    }
    {
        // Same user, same code, but another file: it must not pass for this application.
        // Unlike gdbus, it is still on the bus when its notification is checked.
        SCOPED_TRACE("copy of this executable");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("copy-of-tests"));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));

        Poster foreigner(QStringLiteral("fromForeigner"), copy);
        ASSERT_TRUE(foreigner.waitPosted()) << foreigner.output().constData();
        Poster child(QStringLiteral("fromChild"));
        ASSERT_TRUE(inbox.waitFor(2)) << child.output().constData();
    }

    for (const Inbox::Entry &entry : std::as_const(inbox.entries))
        EXPECT_EQ(entry.userInfo.value(QStringLiteral("from")), QStringLiteral("child"));
    EXPECT_EQ(inbox.entries.size(), 2);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("foreigner"))) << qPrintable(line);
}

TEST(DistributedNotificationCenter, DeliversOwnPostsToObserversOfThatName)
{
    DistributedNotificationCenter center;
    Inbox inbox(center);
    auto context = std::make_unique<QObject>();
    QList<QVariantMap> loggedOut;
    center.observe(uniqueName("loggedOut"), context.get(),
                   [&loggedOut](const QVariantMap &userInfo) { loggedOut.append(userInfo); });

    ASSERT_TRUE(center.post(uniqueName("connectionChanged"), {{QStringLiteral("is_open"), true}}));
    ASSERT_TRUE(center.post(uniqueName("loggedOut")));
    ASSERT_TRUE(inbox.waitFor(2));
    EXPECT_EQ(loggedOut, QList<QVariantMap>{QVariantMap()});

    context.reset();
    ASSERT_TRUE(center.post(uniqueName("loggedOut")));
    ASSERT_TRUE(inbox.waitFor(3));
    EXPECT_EQ(loggedOut.size(), 1);
}

TEST(DistributedNotificationCenter, PostRefusesWhatItCannotSend)
{
    struct Case
    {
        const char *why;
        QString name;
        QVariantMap userInfo;
    };
    const QString valid = uniqueName("loggedOut");
    const auto with = [](const QVariant &value) {
        return QVariantMap{{QStringLiteral("v"), value}};
    };
    const QList<Case> cases = {
        {"no prefix", QStringLiteral("loggedOut"), {}},
        {"other prefix", QStringLiteral("com.orvelo.captured.loggedOut"), {}},
        {"no verb", QStringLiteral("com.orvelo.capture."), {}},
        {"dotted verb", QStringLiteral("com.orvelo.capture.logged.out"), {}},
        {"dash in verb", QStringLiteral("com.orvelo.capture.logged-out"), {}},
        {"verb starts with a digit", QStringLiteral("com.orvelo.capture.1loggedOut"), {}},
        {"non-ASCII verb", QStringLiteral("com.orvelo.capture.abgemeldét"), {}},
        {"verb too long", QStringLiteral("com.orvelo.capture.") + QString(256, u'a'), {}},
        {"bytes", valid, with(QByteArray("raw"))},
        {"list", valid, with(QStringList{QStringLiteral("a")})},
        {"nested dictionary", valid, with(QVariantMap{{QStringLiteral("a"), 1}})},
        {"date", valid, with(QDateTime::currentDateTimeUtc())},
        {"invalid variant", valid, with(QVariant())},
        {"unsigned beyond int64", valid, with(std::numeric_limits<quint64>::max())},
    };

    LogCapture log;
    DistributedNotificationCenter center;
    Inbox inbox(center);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.why);
        const qsizetype linesBefore = log.lines().size();
        EXPECT_FALSE(center.post(row.name, row.userInfo));
        EXPECT_GT(log.lines().size(), linesBefore) << "nothing logged";
    }

    // Nothing refused went out: the first notification to arrive is the valid one.
    ASSERT_TRUE(center.post(uniqueName("_valid_9")));
    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.names(), QStringList{uniqueName("_valid_9")});
}

TEST(DistributedNotificationCenter, IgnoresSignalsOfTheWrongShape)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const auto signal = [](const char *verb, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createSignal(
            DistributedNotificationCenter::objectPath, DistributedNotificationCenter::interfaceName,
            uniqueName(verb).mid(DistributedNotificationCenter::namePrefix.size()));
        message.setArguments(arguments);
        return message;
    };
    const QVariantMap info{{QStringLiteral("from"), QStringLiteral("test")}};
    const QMap<QString, QString> strings{{QStringLiteral("a"), QStringLiteral("b")}};
    // Sent on our own connection, which the receiver trusts, so only the shape decides.
    const QList<QDBusMessage> malformed = {
        signal("noArgument", {}),
        signal("stringDictionary", {QVariant::fromValue(strings)}),
        signal("twoArguments", {info, QStringLiteral("extra")}),
        signal("stringArgument", {QStringLiteral("a")}),
        signal("listValue",
               {QVariantMap{{QStringLiteral("paths"), QStringList{QStringLiteral("/a")}}}}),
    };

    DistributedNotificationCenter center;
    Inbox inbox(center);
    for (const QDBusMessage &message : malformed)
        ASSERT_TRUE(QDBusConnection::sessionBus().send(message)) << qPrintable(message.member());
    ASSERT_TRUE(QDBusConnection::sessionBus().send(signal("wellFormed", {info})));

    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.names(), QStringList{uniqueName("wellFormed")});
    EXPECT_EQ(inbox.entries[0].userInfo, info);
}

TEST(DistributedNotificationCenter, PostFailsWithoutABus)
{
    DistributedNotificationCenter center(QDBusConnection(QStringLiteral("orvelo-no-such-bus")));
    EXPECT_FALSE(center.isConnected());
    EXPECT_FALSE(center.post(uniqueName("loggedOut")));
}
