#include "drawings/viewer/SheetPage.h"
#include "drawings/viewer/SheetViewerProcess.h"
#include "drawings/viewer/SheetViewerProtocol.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <optional>

// The application's end of the sheet viewer process over a stand-in viewer (this test
// executable run as a child): pages open and load in it, a page's call is answered
// under its id, a peer without the application's token is dropped, and a viewer that
// dies fails its pages with the sentence the sheet window shows.
namespace {

using SheetViewerProtocol::Channel;

// A viewer that proves itself with the token it was given ("ours") or a made-up one
// ("stranger"). Ours opens every page in one window of its own, answers "load" with "ready" and then calls
// "markups.load" once, and tells of the call's answer with a "saved" notice. Exits 0 when the
// application drops it, which only a stranger expects.
ORVELO_TEST_CHILD(standInSheetViewer)
{
    const bool stranger = args.value(0) == u"stranger";
    const QString token =
        stranger ? QStringLiteral("0123456789abcdef") : qEnvironmentVariable("ORVELO_SHEET_VIEWER_TOKEN");
    auto *socket = new QLocalSocket;
    socket->connectToServer(args.value(args.indexOf(QStringLiteral("--socket")) + 1));
    if (!socket->waitForConnected(5000))
        return 2;
    Channel channel(socket);
    QEventLoop loop;
    QObject::connect(&channel, &Channel::closed, &loop, [&] { loop.exit(stranger ? 0 : 3); });
    QWidget shown;
    QObject::connect(&channel, &Channel::request, [&](quint32 id, const QString &name, const JsonObject &) {
        if (name == u"open")
            channel.reply(id, {{QStringLiteral("window"), QString::number(quint64(shown.winId()))}});
        else
            channel.fail(id, QStringLiteral("unknown"));
    });
    QObject::connect(&channel, &Channel::notice, [&](const QString &name, const JsonObject &body) {
        if (name != u"load")
            return;
        const JsonValue page = body.value(QStringLiteral("page"));
        channel.notify(QStringLiteral("ready"), {{QStringLiteral("page"), page}});
        channel.call(QStringLiteral("call"),
                     {{QStringLiteral("page"), page},
                      {QStringLiteral("id"), QStringLiteral("\"c1\"")},
                      {QStringLiteral("method"), QStringLiteral("markups.load")},
                      {QStringLiteral("args"), QStringLiteral("[]")}},
                     [&channel, page](const Channel::Outcome &outcome) {
                         const bool answered =
                             outcome.ok &&
                             outcome.body.value(QStringLiteral("message")).string() &&
                             outcome.body.value(QStringLiteral("message")).string()->contains(u"\"c1\"");
                         channel.notify(QStringLiteral("saved"), {{QStringLiteral("page"), page},
                                                                  {QStringLiteral("id"), 1},
                                                                  {QStringLiteral("ok"), answered}});
                     });
    });
    channel.sendHello(token);
    QTimer::singleShot(60'000, &loop, [&] { loop.exit(4); });
    return loop.exec();
}

class SheetViewerProcessTest : public ::testing::Test
{
protected:
    // A viewer program that runs the stand-in in `mode`.
    QString program(const QString &mode)
    {
        const QString path = dir.filePath(QStringLiteral("viewer-") + mode);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec '" + QCoreApplication::applicationFilePath().toUtf8() +
                     "' --orvelo-child standInSheetViewer " + mode.toUtf8() + " \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QTemporaryDir dir;
    QWidget window;
};

TEST_F(SheetViewerProcessTest, APageLoadsInTheViewerAndItsCallIsAnsweredUnderItsId)
{
    SheetViewerProcess viewer(program(QStringLiteral("ours")));
    std::unique_ptr<SheetPage> page = viewer.makePage(QStringLiteral("/pages"));
    ASSERT_TRUE(page->widget(&window));
    window.resize(300, 200);
    window.show();
    QSignalSpy ready(page.get(), &SheetPage::ready);
    QSignalSpy saved(page.get(), &SheetPage::saved);
    QSignalSpy errors(page.get(), &SheetPage::pageError);
    QObject::connect(page.get(), &SheetPage::call, page.get(),
                     [&](const JsonValue &id, const QString &method, const JsonArray &) {
                         page->reply(id, JsonValue(method));
                     });
    page->load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 1; }, 20000)) << errors.size();
    EXPECT_EQ(ready.size(), 1);
    EXPECT_TRUE(saved[0][1].toBool()) << "the call's answer did not reach the viewer under its id";
    EXPECT_TRUE(viewer.isConnected());
    EXPECT_TRUE(errors.isEmpty());

    // The viewer dies: the page fails with what the sheet window shows.
    ASSERT_GT(viewer.processId(), 0);
    ASSERT_EQ(::kill(pid_t(viewer.processId()), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 1; }, 10000));
    EXPECT_EQ(errors[0][0].toString(), SheetViewerProcess::stoppedText());
    EXPECT_FALSE(viewer.isConnected());
}

TEST_F(SheetViewerProcessTest, APeerWithoutTheTokenIsDroppedAndItsPagesFail)
{
    SheetViewerProcess viewer(program(QStringLiteral("stranger")));
    std::unique_ptr<SheetPage> page = viewer.makePage(QStringLiteral("/pages"));
    page->widget(&window);
    window.show();
    QSignalSpy ready(page.get(), &SheetPage::ready);
    QSignalSpy errors(page.get(), &SheetPage::pageError);
    QSignalSpy connected(&viewer, &SheetViewerProcess::connected);
    page->load();
    // The stranger exits once dropped; its end fails the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 1; }, 20000));
    EXPECT_EQ(errors[0][0].toString(), SheetViewerProcess::stoppedText());
    EXPECT_EQ(connected.size(), 0);
    EXPECT_EQ(ready.size(), 0);
}

TEST_F(SheetViewerProcessTest, AViewerThatCannotStartFailsThePageAndTheNextLoadTriesAgain)
{
    SheetViewerProcess viewer(dir.filePath(QStringLiteral("missing-viewer")));
    std::unique_ptr<SheetPage> page = viewer.makePage(QStringLiteral("/pages"));
    page->widget(&window);
    QSignalSpy errors(page.get(), &SheetPage::pageError);
    page->load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 1; }, 10000));
    EXPECT_EQ(errors[0][0].toString(), SheetViewerProcess::stoppedText());
    page->load();
    EXPECT_TRUE(QTest::qWaitFor([&] { return errors.size() == 2; }, 10000));
}

} // namespace
