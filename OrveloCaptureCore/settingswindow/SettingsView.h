#pragma once

#include "settingswindow/SettingsServices.h"
#include "settingswindow/SettingsTab.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;
class SettingsPanel;

// One tab's row in the settings sidebar: its icon and title, the whole row a button.
class SettingsSidebarItem : public QAbstractButton
{
    Q_OBJECT
public:
    SettingsSidebarItem(SettingsTab tab, bool selected, QWidget *parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    bool isSelectedTab() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SettingsTab m_tab;
    bool m_selected;
};

// The settings as the Settings window and the main window's settings section show
// them: a sidebar with a search field and the tabs it matches, and the selected tab's
// panel beside it. The selected tab belongs to whoever shows the view: it is given at
// creation, changed by a click in the sidebar (tabChanged) and set from outside with
// setSelectedTab. The search text belongs to the view and starts empty.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 190;
    static constexpr QSize minimumViewSize{680, 520};

    SettingsView(SettingsServices services, SettingsTab selectedTab, QWidget *parent = nullptr);

    // All four tabs in order for an empty query; otherwise those whose title contains
    // the query, ignoring case. The query is not trimmed.
    static QList<SettingsTab> filteredTabs(const QString &query);

    SettingsTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(SettingsTab tab);
    QString searchQuery() const;
    void setSearchQuery(const QString &query);

    QLineEdit *searchField() const { return m_search; }
    QList<SettingsSidebarItem *> sidebarItems() const { return m_items; }
    SettingsPanel *panel() const { return m_panel; }

Q_SIGNALS:
    void selectedTabChanged(SettingsTab tab);

private:
    QWidget *makeSidebar();
    void rebuildSidebarList();

    SettingsTab m_selectedTab;
    QLineEdit *m_search = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<SettingsSidebarItem *> m_items;
    SettingsPanel *m_panel = nullptr;
};
