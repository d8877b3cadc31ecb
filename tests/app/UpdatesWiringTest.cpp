// The updater as the application wires it: every "Check for Updates…" reaches it, and
// the About page carries the channel row.

#include "app/RunningAppFixture.h"

#include "app/MainMenu.h"
#include "app/MenuActions.h"
#include "app/StatusItem.h"
#include "shell/MainSection.h"
#include "ui/OVSwitch.h"
#include "updates/UpdateChannelController.h"
#include "updates/UpdateChannelRow.h"
#include "updates/Updater.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>

namespace {

using UpdatesWiringTest = RunningAppFixture;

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
    std::unique_ptr<QMenu> tray(StatusItem::makeTrayMenu(delegate->captureServices()->menuActions()));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return (button = buttonWithText(mainWindow(), check)) != nullptr; }));
    EXPECT_TRUE(button->isEnabled());
    auto *row = mainWindow()->findChild<UpdateChannelRow *>();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->previewSwitch() && row->previewSwitch()->isChecked(); }));
}

TEST_F(UpdatesWiringTest, TheChannelAndTheUpdaterStartAfterTheFirstEventLoopTurn)
{
    server.on("GET", UpdateChannels::endpointPath, FakeServer::Response::json(R"({"preview_allowed": true})"));
    signIn();
    launch();
    ASSERT_NE(delegate->updateChannels(), nullptr);
    EXPECT_TRUE(delegate->updateChannels()->isStarted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate->updateChannels()->state().previewAllowed; }));
    // A build without a key keeps the updater off; the feed is never asked for.
    EXPECT_FALSE(delegate->updater()->isEnabled());
    for (const FakeServer::Request &request : server.requests())
        EXPECT_FALSE(request.path.startsWith(QStringLiteral("/downloads"))) << request.path.toStdString();
}

} // namespace
