#include "SettingsFixture.h"

#include <QLineEdit>
#include <QSignalSpy>

namespace {

QStringList titles(const QList<SettingsTab> &tabs)
{
    QStringList list;
    for (SettingsTab tab : tabs)
        list.append(settingsTabTitle(tab));
    return list;
}

TEST(SettingsTabTest, OnlyTheFourTitlesMakeATab)
{
    for (SettingsTab tab : allSettingsTabs)
        EXPECT_EQ(settingsTabFromTitle(settingsTabTitle(tab)), tab);
    for (const char *other : {"general", "Screenshots", "", " General"})
        EXPECT_EQ(settingsTabFromTitle(QString::fromUtf8(other)), std::nullopt) << other;
}

TEST(SettingsSearchTest, TheQueryMatchesTitlesIgnoringCaseAndUntrimmed)
{
    const struct
    {
        const char *query;
        const char *expected;
    } cases[] = {
        {"", "General,Shortcuts,Recording,Screenshot"},
        {"shot", "Screenshot"},
        {"RECORD", "Recording"},
        {"s", "Shortcuts,Screenshot"},
        {"e", "General,Recording,Screenshot"},
        {" ", ""},
        {"cuts ", ""},
        {"zzz", ""},
    };
    for (const auto &each : cases)
        EXPECT_EQ(titles(SettingsView::filteredTabs(QString::fromUtf8(each.query))).join(u','),
                  QString::fromUtf8(each.expected))
            << '"' << each.query << '"';
}

class SettingsViewTest : public SettingsFixture
{
};

TEST_F(SettingsViewTest, SearchingNeverChangesTheSelectionAndAClickKeepsTheSearch)
{
    SettingsView *view = showView(SettingsTab::general);
    QTest::keyClicks(view->searchField(), QStringLiteral("rec"));
    settle();
    ASSERT_EQ(view->sidebarItems().size(), 1);
    EXPECT_EQ(view->selectedTab(), SettingsTab::general) << "the selected tab may be filtered out";
    EXPECT_EQ(view->panel()->tab(), SettingsTab::general);

    QSignalSpy changed(view, &SettingsView::selectedTabChanged);
    QTest::mouseClick(view->sidebarItems().constFirst(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->selectedTab(), SettingsTab::recording);
    EXPECT_EQ(view->panel()->tab(), SettingsTab::recording);
    EXPECT_EQ(view->searchQuery(), QStringLiteral("rec"));
    EXPECT_EQ(changed.size(), 1);

    view->setSearchQuery(QStringLiteral("nothing"));
    settle();
    EXPECT_TRUE(view->sidebarItems().isEmpty());
    EXPECT_TRUE(view->panel()->isVisible()) << "the selected tab's panel stays on screen";

    view->setSearchQuery(QString());
    settle();
    QStringList shown;
    for (SettingsSidebarItem *item : view->sidebarItems()) {
        shown.append(item->text());
        EXPECT_EQ(item->isSelectedTab(), item->tab() == SettingsTab::recording);
    }
    EXPECT_EQ(shown.join(u','), QStringLiteral("General,Shortcuts,Recording,Screenshot"));
}

TEST_F(SettingsViewTest, TheViewIsNeverLaidOutSmallerThanItsMinimum)
{
    SettingsView *view = showView(SettingsTab::general);
    view->resize(400, 300);
    settle();
    EXPECT_GE(view->width(), 680);
    EXPECT_GE(view->height(), 520);
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("settingsSidebar"))->width(), 190);
}

} // namespace
