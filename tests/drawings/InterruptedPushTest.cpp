#include "drawings/MarkupHttpTransport.h"

#include "support/AwaitTask.h"
#include "support/ChildProcess.h"
#include "support/FakeDrawingsServer.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTest>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

JsonValue createBody(const QString &uuid)
{
    return JsonObject{
        {s("ops"), JsonArray{JsonObject{{s("op"), s("create")},
                                        {s("object"), JsonObject{{s("id"), uuid},
                                                                 {s("type"), s("text")}}}}}},
        {s("client_id"), s("orvelo-capture-macos")},
        {s("device_id"), s("device-2")}};
}

} // namespace

// Pushes one create to the server at args[0] with the key args[1]; says when it is about
// to send and what came back.
ORVELO_TEST_CHILD(pushOneMarkup)
{
    const QString address = args.value(0);
    const QString key = args.value(1);
    QNetworkAccessManager network;
    MarkupHttpTransport transport([address] { return address; }, [key] { return key; },
                                  [] { return QString(); }, &network);
    reportToParent("state", s("pushing"));
    const MarkupHttpResult result = awaitTask(transport.push(4, createBody(args.value(2))), 30000);
    reportToParent("status", QString::number(result.status));
    return 0;
}

TEST(InterruptedPush, AChildKilledWhileItsAnswerIsStalledLeavesTheMarkupOnce)
{
    FakeDrawingsServer server;
    server.setApiKey(s("child-key"));
    const std::shared_ptr<FakeServer::Latch> latch = server.stallPushes();
    const QStringList args{server.url().toString(), s("child-key"), s("k-1")};

    {
        ControlledChild child(s("pushOneMarkup"), args);
        ASSERT_TRUE(child.waitForLine(s("state=")));
        // The server has done the write and holds its answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch->waiting() == 1; }, 10000))
            << child.errors().toStdString();
        EXPECT_TRUE(server.markup(4, s("k-1")));
        child.kill9();
        EXPECT_FALSE(child.isRunning());
        EXPECT_EQ(child.waitForExit(), -1);
        EXPECT_FALSE(child.waitForLine(s("status="), 100));
    }

    // A new process sends the same create again once the server answers at once.
    server.stopStalling();
    ControlledChild again(s("pushOneMarkup"), args);
    EXPECT_EQ(again.waitForLine(s("status=")), s("status=200")) << again.errors().toStdString();
    EXPECT_EQ(again.waitForExit(), 0);
    EXPECT_EQ(server.createCount(s("k-1")), 1);
    EXPECT_EQ(server.markups(4).size(), 1);
    EXPECT_EQ(server.protocolErrors(), QStringList());
}
