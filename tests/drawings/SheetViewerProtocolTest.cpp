#include "drawings/viewer/SheetViewerProtocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QtEndian>

using namespace SheetViewerProtocol;

namespace {

QByteArray header(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(length, bytes.data());
    return bytes;
}

// A frame with the given kind byte and JSON text.
QByteArray rawFrame(quint8 kind, quint32 id, const QByteArray &json)
{
    QByteArray rest(5, Qt::Uninitialized);
    rest[0] = char(kind);
    qToBigEndian<quint32>(id, rest.data() + 1);
    return header(quint32(rest.size() + json.size())) + rest + json;
}

const Message call{Kind::Request, 7, QStringLiteral("open"),
                   {{QStringLiteral("page"), 3}, {QStringLiteral("folder"), QStringLiteral("/x")}}};
const Message notice{Kind::Notice, 0, QStringLiteral("ready"), {{QStringLiteral("page"), 3}}};

struct ReaderCase
{
    const char *name;
    std::vector<QByteArray> chunks;
    bool peerGone;
    std::vector<Message> expected;
    Reader::Error error;
};

void PrintTo(const ReaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class SheetViewerReaderTest : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(SheetViewerReaderTest, GivesWholeMessagesAndStopsAtTheFirstBadFrame)
{
    const ReaderCase &c = GetParam();
    Reader reader;
    std::vector<Message> got;
    for (const QByteArray &chunk : c.chunks) {
        reader.append(chunk);
        while (std::optional<Message> message = reader.next())
            got.push_back(*message);
    }
    if (c.peerGone)
        reader.finish();
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(reader.error(), c.error);
}

const QByteArray twoFrames = encode(call) + encode(notice);

INSTANTIATE_TEST_SUITE_P(
    Frames, SheetViewerReaderTest,
    ::testing::Values(
        ReaderCase{"TwoInOneChunk", {twoFrames}, true, {call, notice}, Reader::Error::None},
        ReaderCase{"ByteByByte",
                   [] {
                       std::vector<QByteArray> bytes;
                       for (char b : twoFrames)
                           bytes.emplace_back(1, b);
                       return bytes;
                   }(),
                   true, {call, notice}, Reader::Error::None},
        // Refused from the length alone: no body follows, none is waited for.
        ReaderCase{"Oversized", {header(maxFrameSize + 1)}, false, {}, Reader::Error::Oversized},
        ReaderCase{"LargestLengthAfterAGoodFrame", {encode(call) + header(0xFFFFFFFFu)}, false,
                   {call}, Reader::Error::Oversized},
        ReaderCase{"TooShortForKindAndId", {header(3) + "abc"}, false, {}, Reader::Error::Malformed},
        ReaderCase{"TruncatedWhenThePeerGoes", {twoFrames.left(twoFrames.size() - 3)}, true, {call},
                   Reader::Error::Truncated},
        ReaderCase{"UnknownKind", {rawFrame(9, 1, R"({"name":"x","body":{}})") + encode(notice)},
                   false, {}, Reader::Error::UnknownKind},
        ReaderCase{"NotJson", {rawFrame(2, 1, "{nope")}, false, {}, Reader::Error::Malformed},
        ReaderCase{"BodyNotAnObject", {rawFrame(5, 0, R"({"name":"ready","body":[1]})")}, false,
                   {}, Reader::Error::Malformed},
        ReaderCase{"NoName", {rawFrame(5, 0, R"({"body":{}})")}, false, {},
                   Reader::Error::Malformed},
        ReaderCase{"NothingAfterAFailure", {header(maxFrameSize + 1), encode(notice)}, false, {},
                   Reader::Error::Oversized}),
    [](const ::testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.name); });

// Two ends of one local socket in this process.
class SheetViewerChannelTest : public ::testing::Test
{
protected:
    void SetUp() override { open(); }

    // A fresh pair, whatever came before.
    void open()
    {
        channel.reset();
        server.close();
        peerReader = Reader();
        ASSERT_TRUE(server.listen(QStringLiteral("orvelo-protocol-test-") +
                                  QUuid::createUuid().toString(QUuid::Id128)));
        auto *socket = new QLocalSocket;
        socket->connectToServer(server.fullServerName());
        ASSERT_TRUE(socket->waitForConnected(5000));
        ASSERT_TRUE(server.waitForNewConnection(5000));
        peer = server.nextPendingConnection();
        ASSERT_TRUE(peer);
        channel = std::make_unique<Channel>(socket);
    }

    // The next `count` frames the peer received, or fewer after 5 s.
    std::vector<Message> received(size_t count)
    {
        std::vector<Message> messages;
        (void)QTest::qWaitFor(
            [&] {
                peerReader.append(peer->readAll());
                while (std::optional<Message> message = peerReader.next())
                    messages.push_back(*message);
                return messages.size() >= count;
            },
            5000);
        return messages;
    }

    QLocalServer server;
    QLocalSocket *peer = nullptr;
    Reader peerReader;
    std::unique_ptr<Channel> channel;
};

TEST_F(SheetViewerChannelTest, ACallIsAnsweredByItsIdAndFailsWhenThePeerGoes)
{
    std::vector<Channel::Outcome> first;
    std::vector<Channel::Outcome> second;
    channel->call(QStringLiteral("open"), {{QStringLiteral("page"), 1}},
                  [&](const Channel::Outcome &outcome) { first.push_back(outcome); });
    channel->call(QStringLiteral("open"), {{QStringLiteral("page"), 2}},
                  [&](const Channel::Outcome &outcome) { second.push_back(outcome); });
    const std::vector<Message> calls = received(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].id, calls[1].id);

    // The second is answered first; the first never is.
    peer->write(encode({Kind::Reply, calls[1].id, QStringLiteral("reply"), {{QStringLiteral("ok"), true}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.size() == 1; }, 5000));
    EXPECT_TRUE(second[0].ok);
    EXPECT_EQ(second[0].body.value(QStringLiteral("ok")), JsonValue(true));
    EXPECT_TRUE(first.empty());

    QSignalSpy closed(channel.get(), &Channel::closed);
    peer->disconnectFromServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.empty(); }, 5000));
    EXPECT_FALSE(first[0].ok);
    EXPECT_FALSE(first[0].message.isEmpty());
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(second.size(), 1u);

    // A call after the peer went fails at once.
    bool failedAtOnce = false;
    channel->call(QStringLiteral("open"), {}, [&](const Channel::Outcome &o) { failedAtOnce = !o.ok; });
    EXPECT_TRUE(failedAtOnce);
}

TEST_F(SheetViewerChannelTest, APeerThatSendsABadFrameOrAnAnswerToNoCallIsDropped)
{
    for (const QByteArray &bad : {header(maxFrameSize + 1),
                                  encode({Kind::Reply, 999, QStringLiteral("reply"), {}})}) {
        open();
        bool failed = false;
        channel->call(QStringLiteral("open"), {}, [&](const Channel::Outcome &o) { failed = !o.ok; });
        QSignalSpy closed(channel.get(), &Channel::closed);
        QSignalSpy notices(channel.get(), &Channel::notice);
        peer->write(bad + encode(notice));
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed.size() == 1; }, 5000)) << bad.toHex().left(32).toStdString();
        EXPECT_TRUE(failed);
        EXPECT_FALSE(channel->isOpen());
        EXPECT_EQ(notices.size(), 0);
        // The peer sees its end close.
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer->state() == QLocalSocket::UnconnectedState; }, 5000));
    }
}

TEST_F(SheetViewerChannelTest, RequestsAndNoticesReachTheirSignalsAndAnswersGoBackUnderTheirId)
{
    QSignalSpy requests(channel.get(), &Channel::request);
    QSignalSpy notices(channel.get(), &Channel::notice);
    QSignalSpy hellos(channel.get(), &Channel::hello);
    peer->write(encode({Kind::Hello, 0, QStringLiteral("hello"), {{QStringLiteral("token"), QStringLiteral("t")}}}) +
                encode({Kind::Request, 41, QStringLiteral("call"), {{QStringLiteral("page"), 1}}}) +
                encode(notice));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 1; }, 5000));
    ASSERT_EQ(hellos.size(), 1);
    EXPECT_EQ(hellos[0][0].toString(), QStringLiteral("t"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0][0].toUInt(), 41u);
    EXPECT_EQ(requests[0][1].toString(), QStringLiteral("call"));

    channel->reply(41, {{QStringLiteral("message"), QStringLiteral("{}")}});
    channel->fail(42, QStringLiteral("nope"));
    const std::vector<Message> answers = received(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].kind, Kind::Reply);
    EXPECT_EQ(answers[0].id, 41u);
    EXPECT_EQ(answers[1].kind, Kind::Failure);
    EXPECT_EQ(answers[1].body.value(QStringLiteral("message")), JsonValue(QStringLiteral("nope")));
}

} // namespace
