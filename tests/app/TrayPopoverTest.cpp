// The tray icon's popover in the running application: clicks on the session's tray
// open and close it, the context click still gives the menu, each opening asks the
// server for the running timer, and its buttons reach the application's own windows.

#include "app/TrayPopover.h"

#include "RunningAppFixture.h"
#include "app/StatusItem.h"
#include "capture/CaptureMenuView.h"
#include "capture/QuickAccessToolbar.h"
#include "mainwindow/MenuBarView.h"
#include "mainwindow/NotConfiguredView.h"
#include "screenrecording/RecordMenuView.h"
#include "settingswindow/SettingsWindowController.h"
#include "support/FitCheck.h"
#include "support/TestArtifacts.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "ui/EditingShortcutWindow.h"
#include "ui/OVButton.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace {

const QString activeSessionPath = s("/api/v1/orvelo_capture/session/active");

class TrayPopoverTest : public RunningAppFixture
{
protected:
    StatusItem &statusItem() const { return delegate->captureServices()->statusItem(); }
    TrayPopover *popover() const { return statusItem().popover(); }

    // Clicks the tray icon with the session's pointer, as a person would.
    void clickIcon(int button)
    {
        QSystemTrayIcon *tray = statusItem().trayIcon();
        ASSERT_NE(tray, nullptr);
        const QRect icon = tray->geometry();
        ASSERT_FALSE(icon.isEmpty()) << "the session's tray places the icon";
        const QPoint at = icon.center();
        ASSERT_EQ(runTool(s("xdotool"), {s("mousemove"), QString::number(at.x()), QString::number(at.y()), s("click"),
                                         QString::number(button)})
                      .exitCode,
                  0);
    }

    MenuBarView *content() const
    {
        return popover() && popover()->window() ? popover()->window()->findChild<MenuBarView *>() : nullptr;
    }

    QToolButton *quickTool(const char *label) const
    {
        MenuBarView *view = content();
        if (!view)
            return nullptr;
        for (QToolButton *tool : view->quickTools())
            if (tool->text() == s(label))
                return tool;
        return nullptr;
    }

    static QWidget *topLevel(const QString &title)
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == title)
                return widget;
        return nullptr;
    }

    int activeSessionRequests() const
    {
        int count = 0;
        for (const FakeServer::Request &request : server.requests())
            count += request.path == activeSessionPath;
        return count;
    }
};

} // namespace

TEST_F(TrayPopoverTest, ClicksOnTheTrayIconOpenAndCloseThePopoverAndTheContextClickGivesTheMenu)
{
    signIn();
    launch();
    ASSERT_TRUE(delegate->captureServices()->hasTrayIcon());
    ASSERT_NE(popover(), nullptr);
    QTest::qWait(200);
    server.clearRequests();

    clickIcon(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover()->isOpen(); }, 3000));
    QWidget *window = popover()->window();
    EXPECT_EQ(window->width(), TrayPopover::size.width());
    EXPECT_GE(window->height(), TrayPopover::size.height());
    ASSERT_NE(content(), nullptr);
    // Signed in, on a desktop that grants both accesses, with no timer running.
    EXPECT_EQ(content()->statusPanel(), MenuBarView::StatusPanel::idle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeSessionRequests() == 1; }, 3000))
        << "each opening asks for the running timer";
    // Under the icon at the top of the screen, within the screen.
    const QRect icon = statusItem().trayIcon()->geometry();
    EXPECT_GE(window->geometry().top(), icon.bottom());
    EXPECT_TRUE(window->screen()->geometry().contains(window->geometry()));
    // The sections fit the popover's width; only its height scrolls.
    EXPECT_LE(content()->minimumSizeHint().width(), content()->parentWidget()->width());

    QTest::qWait(200);
    ASSERT_TRUE(QDir().mkpath(artifactsFolder()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(artifactsFolder() + s("/tray-popover.png")));

    clickIcon(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover()->isOpen(); }, 3000));
    QTest::qWait(TrayPopover::closingClickMs + 100);
    EXPECT_FALSE(popover()->isOpen()) << "the closing click does not open it again";

    // Opened again, it is a new one with new content.
    clickIcon(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover()->isOpen(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeSessionRequests() == 2; }, 3000));
    clickIcon(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popover()->isOpen(); }, 3000));
    QTest::qWait(TrayPopover::closingClickMs + 100);

    clickIcon(3);
    QMenu *menu = statusItem().menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 3000));
    EXPECT_FALSE(popover()->isOpen());
    menu->close();
}

TEST_F(TrayPopoverTest, OpenSettingsInTheConnectPanelOpensTheMainWindowOnTheSignIn)
{
    launch();
    ASSERT_TRUE(mainWindowShown()) << "signed out, the window opens at start";
    mainWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mainWindowShown(); }, 3000));

    popover()->open(QRect());
    ASSERT_NE(content(), nullptr);
    auto *connect = qobject_cast<NotConfiguredView *>(content()->statusPanelWidget());
    ASSERT_NE(connect, nullptr);
    connect->openSettingsButton()->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindowShown(); }, 3000));
    // The sign-in screen is the one with the update link.
    EXPECT_NE(mainWindow()->findChild<QAbstractButton *>(s("Check for Updates")), nullptr);
    EXPECT_EQ(delegate->settingsWindowController()->window(), nullptr) << "no Settings window without a server";
    popover()->close();
}

TEST_F(TrayPopoverTest, TheQuickToolsReachTheHistoryTheToolbarTheSettingsAndTheQuit)
{
    signIn();
    launch();

    popover()->open(QRect());
    ASSERT_NE(quickTool("History"), nullptr);
    quickTool("History")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return topLevel(s("Capture History")) != nullptr; }, 3000));

    // The toolbar is made once and then only brought forward.
    popover()->close();
    popover()->open(QRect());
    quickTool("Quick Tools")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->captureServices()->quickToolbar() != nullptr; }, 3000));
    QuickAccessToolbarWindow *toolbar = delegate->captureServices()->quickToolbar();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toolbar->isVisible(); }, 3000));
    toolbar->hide();
    popover()->close();
    popover()->open(QRect());
    quickTool("Quick Tools")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toolbar->isVisible(); }, 3000));
    EXPECT_EQ(delegate->captureServices()->quickToolbar(), toolbar);

    popover()->close();
    popover()->open(QRect());
    quickTool("Settings")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->settingsWindowController()->window() != nullptr; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate->settingsWindowController()->window()->isVisible(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover()->isOpen(); }, 3000))
        << "another window taking the focus closes the popover";

    QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
    popover()->open(QRect());
    quickTool("Quit")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminate.count() == 1; }, 5000));
}

// Signed out and signed in, light and dark: everything from the header to Quit is in
// view without scrolling, nothing is cut, and the capture and record rows each name
// their own shortcuts.
TEST_F(TrayPopoverTest, TheWholeContentShowsUncutWithEachRowsShortcuts)
{
    struct Case
    {
        const char *name;
        bool signedIn;
        const char *appearance;
        MenuBarView::StatusPanel panel;
    };
    const Case cases[] = {
        {"signed out, light", false, "Light", MenuBarView::StatusPanel::notConfigured},
        {"signed in, light", true, "Light", MenuBarView::StatusPanel::idle},
        {"signed in, dark", true, "Dark", MenuBarView::StatusPanel::idle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delegate.reset();
        defaults.set(SettingsKeys::appearance, s(c.appearance));
        if (c.signedIn)
            signIn();
        launch();
        if (mainWindowShown())
            mainWindow()->close();
        server.clearRequests();
        popover()->open(QRect());
        ASSERT_NE(content(), nullptr);
        EXPECT_EQ(content()->statusPanel(), c.panel);
        // The timer's answer may add the error line after the opening.
        if (c.signedIn) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return activeSessionRequests() == 1; }, 3000));
        }
        QTest::qWait(300);

        QWidget *window = popover()->window();
        auto *scroll = window->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0)
            << "content " << content()->height() << " in a popover " << window->height();
        EXPECT_TRUE(window->screen()->availableGeometry().contains(window->geometry()));
        const QStringList cut = fitFaults(window);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
        EXPECT_TRUE(quickTool("Quit")->isVisible());

        auto *capture = content()->findChild<CaptureMenuView *>();
        auto *record = content()->findChild<RecordMenuView *>();
        ASSERT_TRUE(capture && record);
        QStringList captureHints, recordHints;
        for (CaptureMenuButton *button : capture->buttons())
            captureHints << button->text() + u' ' + button->shortcutHint();
        for (CaptureMenuButton *button : record->startButtons())
            recordHints << button->text() + u' ' + button->shortcutHint();
        EXPECT_EQ(captureHints.join(s(", ")).toStdString(),
                  "Screen Ctrl+Shift+6, Region Ctrl+Shift+7, Window Ctrl+Shift+8, App ");
        // The application has no recording shortcut until one is chosen: "—".
        EXPECT_EQ(recordHints.join(s(", ")).toStdString(),
                  "Screen Ctrl+Shift+9, Region Ctrl+Shift+5, Window , App \u2014");

        ASSERT_TRUE(QDir().mkpath(artifactsFolder()));
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
            artifactsFolder() +
            s("/tray-popover-%1.png")
                .arg(QString::fromLatin1(c.name).replace(s(", "), s("-")).replace(u' ', u'-'))));
        popover()->close();
    }
}

TEST(TrayPopoverPlacement, ThePopoverSitsByTheIconInsideTheScreen)
{
    const QRect screen(0, 0, 1440, 900);
    const QSize size = TrayPopover::size;
    struct Case
    {
        const char *name;
        QRect anchor;
        QPoint cursor;
        QPoint expected;
    };
    const Case cases[] = {
        {"icon in a top panel, centred under it", QRect(600, 0, 24, 24), {}, {451, 24}},
        {"icon at the right edge, kept on screen", QRect(1410, 0, 24, 24), {}, {1120, 24}},
        {"icon in a bottom panel, above it", QRect(600, 876, 24, 24), {}, {451, 396}},
        {"no icon place: at the pointer", QRect(), QPoint(100, 300), {0, 301}},
        {"pointer low on the screen", QRect(), QPoint(700, 800), {540, 320}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayPopover::placement(c.anchor, c.cursor, screen, size), c.expected);
    }
}

TEST(TrayPopoverPlacement, ThePopoverGrowsWithItsContentUpToTheScreen)
{
    const QRect screen(0, 24, 1440, 876);
    struct Case
    {
        const char *name;
        int content;
        QRect screen;
        QSize expected;
    };
    const Case cases[] = {
        {"short content keeps the nominal size", 300, screen, {320, 480}},
        {"taller content takes its height", 720, screen, {320, 720}},
        {"taller than the screen: the screen's height, the rest scrolls", 1200, screen, {320, 876}},
        {"unknown screen: the content's height", 720, QRect(), {320, 720}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayPopover::fittedSize(c.content, c.screen), c.expected);
    }
}
