#include "RunningAppFixture.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/RailButton.h"
#include "mainwindow/RailView.h"
#include "settings/SettingsStore.h"
#include "settingswindow/SettingsPanel.h"
#include "settingswindow/SettingsView.h"
#include "settingswindow/SettingsWindowController.h"
#include "support/FitCheck.h"
#include "support/TaskbarEntry.h"
#include "ui/EditingShortcutWindow.h"
#include "ui/SetSection.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>

namespace {


class SettingsSectionTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        signIn();
        launch();
    }

    SettingsView *sectionView() const
    {
        return mainWindow() ? mainWindow()->findChild<SettingsView *>() : nullptr;
    }

    static void click(SettingsView *view, SettingsTab tab)
    {
        for (SettingsSidebarItem *item : view->sidebarItems()) {
            if (item->tab() == tab) {
                QTest::mouseClick(item, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no sidebar row for " << settingsTabTitle(tab).toStdString();
    }

    static void screenshot(const QString &name)
    {
        QTest::qWait(300);
        QDir().mkpath(QStringLiteral(ORVELO_SOURCE_DIR "/build/ci/artifacts"));
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           QStringLiteral(ORVELO_SOURCE_DIR "/build/ci/artifacts/") + name});
    }
};

TEST_F(SettingsSectionTest, TheMainWindowsSectionKeepsItsTabAcrossSectionsAndTheRailFootStartsAtGeneral)
{
    delegate->openMainWindow(MainSection::settings);
    ASSERT_TRUE(QTest::qWaitFor([this] { return sectionView() && sectionView()->isVisible(); }, 10000));
    click(sectionView(), SettingsTab::recording);
    EXPECT_EQ(sectionView()->panel()->tab(), SettingsTab::recording);

    auto *view = mainWindow()->findChild<MainWindowView *>();
    ASSERT_TRUE(view);
    QTest::mouseClick(view->rail()->button(MainSection::screenshot), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sectionView(); }, 5000));

    // Any way in but the rail's foot shows the tab the window kept.
    delegate->openMainWindow(MainSection::settings);
    ASSERT_TRUE(QTest::qWaitFor([this] { return sectionView() != nullptr; }, 5000));
    EXPECT_EQ(sectionView()->selectedTab(), SettingsTab::recording);
    EXPECT_EQ(sectionView()->panel()->tab(), SettingsTab::recording);
    EXPECT_TRUE(sectionView()->searchQuery().isEmpty());

    QTest::mouseClick(view->rail()->button(MainSection::settings), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return sectionView() != nullptr; }, 5000));
    EXPECT_EQ(sectionView()->selectedTab(), SettingsTab::general);
    EXPECT_EQ(view->settingsTab(), SettingsTab::general);
}

TEST_F(SettingsSectionTest, TheSettingsWindowIsReusedWhileShownAndBothWindowsAreInTheTaskbar)
{
    SettingsWindowController *controller = delegate->settingsWindowController();
    ASSERT_TRUE(controller);
    delegate->openMainWindow(MainSection::screenshot);
    ASSERT_TRUE(QTest::qWaitFor([this] { return mainWindowShown(); }, 10000));

    controller->open();
    ASSERT_TRUE(QTest::qWaitFor([controller] { return controller->window() && controller->window()->isVisible(); }, 5000));
    QWidget *window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(window->size(), QSize(680, 520));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(listedInTheTaskbar(*window));
    EXPECT_TRUE(listedInTheTaskbar(*mainWindow()));

    SettingsView *view = controller->view();
    QTest::keyClicks(view->searchField(), QStringLiteral("s"));
    click(view, SettingsTab::screenshot);
    screenshot(QStringLiteral("settings-window-search.png"));

    controller->open();
    QTest::qWait(50);
    EXPECT_EQ(controller->window(), window) << "a shown window is reused";
    EXPECT_EQ(controller->view()->selectedTab(), SettingsTab::screenshot);
    EXPECT_EQ(controller->view()->searchQuery(), QStringLiteral("s"));

    window->close();
    QTest::qWait(50);
    EXPECT_TRUE(mainWindowShown());
    EXPECT_TRUE(listedInTheTaskbar(*mainWindow())) << "the main window keeps its entry";
    EXPECT_FALSE(controller->window());

    controller->open();
    ASSERT_TRUE(QTest::qWaitFor([controller] { return controller->window() && controller->window()->isVisible(); }, 5000));
    EXPECT_EQ(controller->view()->selectedTab(), SettingsTab::general);
    EXPECT_TRUE(controller->view()->searchQuery().isEmpty());
}

// Every tab of the Settings window as the user sees it, in both appearances, to look at.
TEST_F(SettingsSectionTest, ScreenshotsOfEveryTabInLightAndDark)
{
    SettingsWindowController *controller = delegate->settingsWindowController();
    controller->open();
    ASSERT_TRUE(QTest::qWaitFor([controller] { return controller->window() && controller->window()->isVisible(); }, 5000));
    for (const QString &appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        delegate->settings().setAppearance(appearance);
        for (SettingsTab tab : allSettingsTabs) {
            click(controller->view(), tab);
            ASSERT_EQ(controller->view()->panel()->tab(), tab);
            screenshot(QStringLiteral("settings-%1-%2.png")
                           .arg(settingsTabTitle(tab).toLower(), appearance.toLower()));
        }
    }
}

// Every tab, in the Settings window and in the main window's section at its opening and
// its minimum size, light and dark: nothing cut, and every group of the form, the first
// too, under its heading with its whole frame in view.
TEST_F(SettingsSectionTest, EveryTabFitsAtTheWindowsSizesWithEachGroupUnderItsHeading)
{
    SettingsWindowController *controller = delegate->settingsWindowController();
    controller->open();
    ASSERT_TRUE(QTest::qWaitFor(
        [controller] { return controller->window() && controller->window()->isVisible(); }, 5000));
    delegate->openMainWindow(MainSection::settings);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return sectionView() && sectionView()->isVisible(); }, 10000));

    const auto check = [](QWidget *window, SettingsView *view) {
        for (SettingsTab tab : allSettingsTabs) {
            SCOPED_TRACE(settingsTabTitle(tab).toStdString());
            click(view, tab);
            ASSERT_EQ(view->panel()->tab(), tab);
            // A rebuilt form (the permission poll) settles within a few layout passes.
            (void)QTest::qWaitFor([&] { return fitFaults(window).isEmpty(); }, 1000);
            const QStringList cut = fitFaults(window);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
            if (tab != SettingsTab::general)
                continue;
            QScrollArea *scroll = view->panel()->scrollArea();
            scroll->verticalScrollBar()->setValue(0);
            const QList<SetSection *> sections =
                view->panel()->form()->findChildren<SetSection *>();
            ASSERT_FALSE(sections.isEmpty());
            SetSection *first = sections.first();
            for (SetSection *section : sections)
                if (section->mapTo(view->panel()->form(), QPoint()).y() <
                    first->mapTo(view->panel()->form(), QPoint()).y())
                    first = section;
            auto *title = first->findChild<QWidget *>(QStringLiteral("sectionTitle"));
            EXPECT_TRUE(title && title->isVisible()) << "the first group has a heading";
            QWidget *card = first->findChild<QWidget *>(QStringLiteral("sectionCard"));
            ASSERT_NE(card, nullptr);
            const QPoint top = card->mapTo(scroll->viewport(), QPoint());
            EXPECT_GE(top.y(), 1) << "the frame's top line is inside the view";
        }
    };
    for (const QString &appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        SCOPED_TRACE(appearance.toStdString());
        delegate->settings().setAppearance(appearance);
        {
            SCOPED_TRACE("Settings window");
            check(controller->window(), controller->view());
        }
        for (const QSize size : {MainWindowController::openingSize, MainWindowView::minimumSize}) {
            SCOPED_TRACE("main window " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            mainWindow()->resize(size);
            QTest::qWait(100);
            check(mainWindow(), sectionView());
        }
    }
}

} // namespace

// The extension's "open settings" link, as another process hands it over.
TEST_F(SettingsSectionTest, TheSettingsLinkShowsTheSettingsWindow)
{
    SettingsWindowController *controller = delegate->settingsWindowController();
    ASSERT_TRUE(controller);
    delegate->accountServices()->router().routeIncomingURL(
        QUrl(QStringLiteral("orvelo-desktop://settings")));
    ASSERT_TRUE(QTest::qWaitFor(
        [controller] { return controller->window() && controller->window()->isVisible(); }, 5000));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Settings"));
    EXPECT_FALSE(mainWindow() && mainWindow()->findChild<SettingsView *>())
        << "the main window's settings section is not the place";
}
