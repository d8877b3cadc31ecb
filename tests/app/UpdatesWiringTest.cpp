// The updater as the application wires it: every "Check for Updates…" reaches it, and
// the About page carries the channel row.

#include "app/MainMenu.h"
#include "app/MenuActions.h"
#include "app/RunningAppFixture.h"
#include "app/StatusItem.h"
#include "shell/MainSection.h"
#include "support/AwaitTask.h"
#include "support/UpdateFeed.h"
#include "ui/OVSwitch.h"
#include "updates/UpdateChannelController.h"
#include "updates/UpdateChannelRow.h"
#include "updates/Updater.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

namespace {

using UpdatesWiringTest = RunningAppFixture;

// The application's updater over the loopback feed, which offers 9.0.
class UpdatesOverFeedTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        appImage = writeRunningAppImage(home.path());
        ASSERT_TRUE(QFileInfo(appImage).isFile());
        update = publishUpdate(server, QStringLiteral("9.0"), QStringLiteral("900"));
        configure = [this](AppDelegate::Environment &environment) {
            environment.updates =
                updatesOver(server, prompts, appImage, home.path() + QStringLiteral("/kept"));
            environment.relaunch = [this](const QString &path) { relaunched.append(path); };
        };
    }

    // The queries of the feed requests so far ("" for the stable feed).
    QStringList feedQueries() const
    {
        QStringList queries;
        for (const FakeServer::Request &request : server.requests()) {
            if (request.path == QStringLiteral("/downloads/appcast.xml"))
                queries.append(request.query.toString());
        }
        return queries;
    }

    QString appImage;
    QByteArray update;
    ScriptedUpdatePrompts prompts;
    QStringList relaunched;
};

QAction *findItem(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = findItem(action->menu()->actions(), text))
                return inner;
        }
    }
    return nullptr;
}

QAbstractButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

TEST_F(UpdatesWiringTest, EveryCheckForUpdatesIsEnabledOnceTheUpdaterExists)
{
    const QString check = QStringLiteral("Check for Updates…");
    // Signed out: the sign-in screen's link.
    launch();
    ASSERT_NE(delegate->updater(), nullptr);
    ASSERT_NE(delegate->updateChannels(), nullptr);
    ASSERT_TRUE(mainWindowShown());
    auto *link = mainWindow()->findChild<QAbstractButton *>(QStringLiteral("Check for Updates"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isEnabled());

    // The tray menu and the main menu.
    std::unique_ptr<QMenu> tray(
        StatusItem::makeTrayMenu(delegate->captureServices()->menuActions()));
    QAction *trayItem = findItem(tray->actions(), check);
    ASSERT_NE(trayItem, nullptr);
    EXPECT_TRUE(trayItem->isEnabled());
    QMenuBar *bar = delegate->captureServices()->mainMenu().menuBar();
    ASSERT_NE(bar, nullptr);
    QAction *menuItem = findItem(bar->actions(), check);
    ASSERT_NE(menuItem, nullptr);
    EXPECT_TRUE(menuItem->isEnabled());
    delegate.reset();

    // Signed in: the About page's button and its channel row, which asks the server.
    server.on("GET", UpdateChannels::endpointPath,
              FakeServer::Response::json(R"({"channel": "preview", "preview_allowed": true})"));
    signIn();
    launch();
    delegate->openMainWindow(MainSection::about);
    ASSERT_TRUE(mainWindowShown());
    QAbstractButton *button = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (button = buttonWithText(mainWindow(), check)) != nullptr; }));
    EXPECT_TRUE(button->isEnabled());
    auto *row = mainWindow()->findChild<UpdateChannelRow *>();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return row->previewSwitch() && row->previewSwitch()->isChecked(); }));
}

TEST_F(UpdatesWiringTest, TheChannelAndTheUpdaterStartAfterTheFirstEventLoopTurn)
{
    server.on("GET", UpdateChannels::endpointPath,
              FakeServer::Response::json(R"({"preview_allowed": true})"));
    signIn();
    launch();
    ASSERT_NE(delegate->updateChannels(), nullptr);
    EXPECT_TRUE(delegate->updateChannels()->isStarted());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return delegate->updateChannels()->state().previewAllowed; }));
    // A build without a key keeps the updater off; the feed is never asked for.
    EXPECT_FALSE(delegate->updater()->isEnabled());
    for (const FakeServer::Request &request : server.requests())
        EXPECT_FALSE(request.path.startsWith(QStringLiteral("/downloads")))
            << request.path.toStdString();
}

TEST_F(UpdatesOverFeedTest, AnAcceptedRestartRelaunchesTheReplacedAppImageOnceTheAppHasQuit)
{
    prompts.accept = true;
    prompts.restart = true;
    launch();
    ASSERT_TRUE(delegate->updater()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !relaunched.isEmpty(); }, 10000));
    EXPECT_EQ(relaunched, QStringList{appImage});
    QFile replaced(appImage);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), update);
    // Signed out, the channel's first refresh fails at once: the stable feed.
    EXPECT_EQ(feedQueries(), QStringList{QString()});
}

TEST_F(UpdatesOverFeedTest, APreviewUsersFirstCheckReadsThePreviewFeedAndTheDayCountsAcrossRestarts)
{
    server.on("GET", UpdateChannels::endpointPath,
              FakeServer::Response::json(R"({"channel": "preview", "preview_allowed": true})"));
    signIn();
    launch();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !feedQueries().isEmpty(); }, 10000));
    QTest::qWait(100);
    // Only once the channel was known: no stable feed first.
    EXPECT_EQ(feedQueries(), QStringList{QStringLiteral("channel=preview")});
    EXPECT_EQ(prompts.offers, QStringList{QStringLiteral("9.0")});
    EXPECT_EQ(defaults.integer(Updater::lastCheckKey), clock.now().toSecsSinceEpoch());
    // "Later" downloaded nothing.
    for (const FakeServer::Request &request : server.requests())
        EXPECT_FALSE(request.path.startsWith(QStringLiteral("/files/")))
            << request.path.toStdString();

    // Started again within the day: the channel is the one last read, so nothing is read.
    delegate.reset();
    server.clearRequests();
    clock.advance(std::chrono::hours(1));
    launch();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return delegate->updateChannels()->hasRefreshed(); }, 10000));
    QTest::qWait(100);
    EXPECT_TRUE(feedQueries().isEmpty());
    clock.advance(Updater::checkInterval - std::chrono::hours(1));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !feedQueries().isEmpty(); }, 10000));
    EXPECT_EQ(feedQueries(), QStringList{QStringLiteral("channel=preview")});

    // Choosing the stable channel reads its feed at once.
    server.clearRequests();
    const UpdateChannelState state =
        awaitTask(delegate->updateChannels()->setChannel(UpdateChannel::stable));
    EXPECT_EQ(state.channel, UpdateChannel::stable);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !feedQueries().isEmpty(); }, 10000));
    EXPECT_EQ(feedQueries(), QStringList{QString()});
}

} // namespace
