#pragma once

#include "shell/MainSection.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "settingswindow/SettingsTab.h"
#include "ui/Appearance.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppBar;
class ContentHeader;
class MainNavigator;
class QVBoxLayout;
class RailView;
class SOPLibraryState;

// The content of the main window: the app bar across the top, the rail of sections
// down the left, and beside the rail the selected section under its header, or, while
// nobody is signed in, the sign-in screen or a section's signed-out invitation.
//
// Its state (the selected section, the settings tab, its navigator) lives as long as
// the view; every new window starts afresh from the last section stored.
class MainWindowView : public QWidget
{
    Q_OBJECT
public:
    // What the content area shows.
    enum class ContentKind { section, placeholder, login };

    static inline const QString dailyReportUnavailableText =
        QStringLiteral("Daily report unavailable \u2014 check settings.");
    static constexpr QSize minimumSize{720, 500};

    MainWindowView(MainWindowEnvironment environment, std::optional<MainSection> initialSection,
                   QWidget *parent = nullptr);
    ~MainWindowView() override;

    // The section a new window opens at: the one given, else the last stored one
    // ("last_main_section"), falling back to the screenshot section when nothing or
    // something unknown is stored, or drawings while drawings are off.
    static MainSection initialSection(const SettingsStore &settings,
                                      std::optional<MainSection> given);
    // The appearance the window is pinned to: "Light" and "Dark" pin it; anything else
    // ("System") leaves it following the desktop.
    static std::optional<Appearance> resolvedColorScheme(const QString &appearanceSetting);

    MainSection selectedSection() const { return m_selectedSection; }
    // Shows `section`; a change is stored as the last section.
    void setSelectedSection(MainSection section);
    MainNavigator &navigator() const { return *m_navigator; }
    // The settings section's tab; the rail's Settings button starts at the General
    // tab, other ways in keep the last tab of this window.
    SettingsTab settingsTab() const { return m_settingsTab; }
    void setSettingsTab(SettingsTab tab);
    // The SOP library's filters and selection, kept while the window lives.
    SOPLibraryState &sopLibraryState() const { return *m_sopLibraryState; }

    AppBar *appBar() const { return m_appBar; }
    RailView *rail() const { return m_rail; }
    ContentKind contentKind() const { return m_contentKind; }
    // The header over the section content; null while it is left out.
    ContentHeader *contentHeader() const;
    // What fills the content area under the header: the section's content, the
    // invitation or the sign-in screen; null where the part that makes it is not there.
    QWidget *content() const { return m_content; }

Q_SIGNALS:
    void selectedSectionChanged(MainSection section);
    void settingsTabChanged(SettingsTab tab);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct ContentKey
    {
        ContentKind kind;
        std::optional<MainSection> section;
        bool operator==(const ContentKey &) const = default;
    };

    void sectionChanged();
    void navigatorRequested();
    void railClicked(MainSection section, bool fromFoot);
    void refresh();
    void refreshConnection();
    void refreshAvatar();
    void refreshRailSections();
    void rebuildContent();
    void updateHeaderVisibility();
    void applyColorScheme();
    void focusSearch();
    QWidget *makeSectionContent(MainSection section, QWidget *parent);

    MainWindowEnvironment m_env;
    MainNavigator *m_navigator;
    MainSection m_selectedSection;
    SettingsTab m_settingsTab = SettingsTab::general;
    SOPLibraryState *m_sopLibraryState;

    AppBar *m_appBar;
    RailView *m_rail;
    QWidget *m_contentArea;
    QVBoxLayout *m_contentLayout;
    QPointer<QWidget> m_page;
    QPointer<ContentHeader> m_header;
    QPointer<QWidget> m_headerRule;
    QPointer<QWidget> m_content;
    ContentKind m_contentKind = ContentKind::login;
    std::optional<ContentKey> m_contentKey;

    struct AvatarArguments
    {
        QString userName;
        QString serverURL;
        bool isTracking = false;
        bool operator==(const AvatarArguments &) const = default;
    };
    std::optional<AvatarArguments> m_avatarArguments;
    std::optional<Appearance> m_appliedScheme;
    bool m_schemeApplied = false;
};
