#include "mainwindow/MainWindowView.h"

#include "account/AuthGate.h"
#include "shell/AboutView.h"
#include "shell/DocsLinks.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/AppBar.h"
#include "mainwindow/ContentHeader.h"
#include "mainwindow/MainNavigator.h"
#include "mainwindow/RailView.h"
#include "mainwindow/RecordSectionView.h"
#include "mainwindow/SOPLibraryState.h"
#include "mainwindow/ScreenshotSectionView.h"
#include "platform/UserDefaults.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

using Rule = TokenRule;
using Surface = TokenFill;

// A centred, wrapping line of text in OV.inkFaint; it keeps Qt's rich-text detection.
QLabel *centredNote(const QString &text, QWidget *parent)
{
    auto *note = new TokenLabel(text, OV::inkFaint, OrveloType::face(OrveloFace::PoppinsRegular, 13),
                                parent);
    note->setTextFormat(Qt::AutoText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    return note;
}

// The About page, with the documentation links it opens pages through.
class AboutSection : public QWidget
{
public:
    AboutSection(const MainWindowEnvironment &env, QWidget *parent) : QWidget(parent)
    {
        AuthGate *gate = env.gate;
        const bool canAskServer = bool(env.makeAPIClient);
        m_links = std::make_unique<DocsLinks>(DocsLinks::Dependencies{
            // Without a way to reach the server, the plain pages open.
            [gate, canAskServer] { return canAskServer && gate->isLoggedIn(); },
            env.makeAPIClient, env.openUrl});
        AboutView::Hooks hooks = env.aboutHooks;
        if (!hooks.openUrl)
            hooks.openUrl = env.openUrl;
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AboutView(*m_links, env.settings->defaults(), hooks, this));
    }

private:
    std::unique_ptr<DocsLinks> m_links;
};

} // namespace

MainWindowView::MainWindowView(MainWindowEnvironment environment,
                               std::optional<MainSection> initialSection, QWidget *parent)
    : QWidget(parent), m_env(std::move(environment)), m_navigator(new MainNavigator(this)),
      m_selectedSection(MainWindowView::initialSection(*m_env.settings, initialSection)),
      m_sopLibraryState(new SOPLibraryState(this))
{
    setObjectName(QStringLiteral("mainWindowView"));
    setMinimumSize(minimumSize);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The field is made while this view is still being built; it may connect to the
    // view but must not call into it yet.
    std::function<QWidget *(QWidget *)> makeSearchField;
    if (m_env.makeSearchField)
        makeSearchField = [this](QWidget *parent) { return m_env.makeSearchField(*this, parent); };
    m_appBar = new AppBar(*m_env.settings, *m_env.gate,
                          {m_env.openUrl, m_env.tracking, std::move(makeSearchField)}, this);
    column->addWidget(m_appBar);
    column->addWidget(new Rule(OV::line, 1.5, this));

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    m_rail = new RailView(this);
    row->addWidget(m_rail);
    m_contentArea = new QWidget(this);
    m_contentArea->setObjectName(QStringLiteral("contentArea"));
    m_contentLayout = new QVBoxLayout(m_contentArea);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    row->addWidget(m_contentArea, 1);

    connect(m_rail, &RailView::sectionClicked, this, &MainWindowView::railClicked);
    connect(m_navigator, &MainNavigator::requestedSectionChanged, this,
            &MainWindowView::navigatorRequested);
    connect(m_env.gate, &AuthGate::changed, this, &MainWindowView::refresh);
    m_env.notifications->observe(SettingsStore::connectionChangedNotification, this,
                                 [this](const QVariantMap &) { refreshConnection(); });
    connect(m_env.settings, &SettingsStore::settingChanged, this, [this](const QString &key) {
        if (key == SettingsKeys::drawingsEnabled)
            refreshRailSections();
        else if (key == SettingsKeys::appearance)
            applyColorScheme();
    });
    m_env.tracking.isTracking.observeFrom(this, [this] { refreshAvatar(); });
    m_env.inlineEditorOpen.observeFrom(this, [this] { updateHeaderVisibility(); });

    // Ctrl+K reaches the search from anywhere in the window.
    auto *searchShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    connect(searchShortcut, &QShortcut::activated, this, &MainWindowView::focusSearch);

    refreshRailSections();
    applyColorScheme();
    refresh();
}

MainWindowView::~MainWindowView() = default;

MainSection MainWindowView::initialSection(const SettingsStore &settings,
                                           std::optional<MainSection> given)
{
    if (given)
        return *given;
    const QString stored = settings.defaults()
                               .string(SettingsKeys::lastMainSection)
                               .value_or(MainSections::rawValue(MainSection::screenshot));
    const MainSection section = MainSections::fromRawValue(stored).value_or(MainSection::screenshot);
    if (section == MainSection::drawings && !settings.drawingsEnabled())
        return MainSection::screenshot;
    return section;
}

std::optional<Appearance> MainWindowView::resolvedColorScheme(const QString &appearanceSetting)
{
    if (appearanceSetting == u"Light")
        return Appearance::Light;
    if (appearanceSetting == u"Dark")
        return Appearance::Dark;
    return std::nullopt;
}

void MainWindowView::setSelectedSection(MainSection section)
{
    if (section == m_selectedSection)
        return;
    m_selectedSection = section;
    sectionChanged();
}

void MainWindowView::sectionChanged()
{
    // Only a change in a window already showing is stored; a new window's section is not.
    m_env.settings->defaults().set(SettingsKeys::lastMainSection,
                                   MainSections::rawValue(m_selectedSection));
    refresh();
    Q_EMIT selectedSectionChanged(m_selectedSection);
}

void MainWindowView::navigatorRequested()
{
    const std::optional<MainSection> requested = m_navigator->requestedSection();
    if (!requested)
        return;
    setSelectedSection(*requested);
    if (m_navigator->requestedSection())
        m_navigator->setRequestedSection(std::nullopt);
}

void MainWindowView::setSettingsTab(SettingsTab tab)
{
    if (tab == m_settingsTab)
        return;
    m_settingsTab = tab;
    Q_EMIT settingsTabChanged(tab);
}

void MainWindowView::railClicked(MainSection section, bool fromFoot)
{
    if (!m_env.gate->isLoggedIn()) {
        // Signed out, the section stays; its invitation to sign in is shown instead.
        m_env.gate->setPlaceholderSection(section);
        return;
    }
    if (fromFoot && section == MainSection::settings)
        setSettingsTab(SettingsTab::general);
    if (!fromFoot && m_env.railWillSelect)
        m_env.railWillSelect(section);
    setSelectedSection(section);
}

void MainWindowView::refresh()
{
    const bool loggedIn = m_env.gate->isLoggedIn();
    m_appBar->refresh();
    m_rail->setFootVisible(loggedIn);
    m_rail->setActiveSection(loggedIn ? std::optional(m_selectedSection)
                                      : m_env.gate->placeholderSection());
    refreshAvatar();
    rebuildContent();
}

void MainWindowView::refreshConnection()
{
    // The user name and server address are read afresh from the defaults.
    m_appBar->refresh();
    refreshAvatar();
}

void MainWindowView::refreshRailSections()
{
    // A section that leaves the rail stays on screen until another one is chosen.
    m_rail->setTopSections(MainSections::topSections(*m_env.settings));
    m_rail->setActiveSection(m_env.gate->isLoggedIn() ? std::optional(m_selectedSection)
                                                      : m_env.gate->placeholderSection());
}

void MainWindowView::refreshAvatar()
{
    const auto &make = m_env.accountViews.makeAvatarButton;
    if (!make || !m_env.gate->isLoggedIn()) {
        m_avatarArguments.reset();
        m_rail->setAvatar(nullptr);
        return;
    }
    const UserDefaults &defaults = m_env.settings->defaults();
    const AvatarArguments arguments{
        defaults.string(SettingsKeys::connectedUserName).value_or(QString()),
        defaults.string(SettingsKeys::odooUrl).value_or(QString()),
        m_env.tracking.isTracking.value()};
    if (m_avatarArguments == arguments)
        return;
    m_avatarArguments = arguments;
    m_rail->setAvatar(make(arguments.userName, arguments.serverURL, arguments.isTracking, m_rail));
}

ContentHeader *MainWindowView::contentHeader() const
{
    return m_header && !m_header->isHidden() ? m_header.data() : nullptr;
}

void MainWindowView::rebuildContent()
{
    ContentKey key{ContentKind::section, m_selectedSection};
    if (!m_env.gate->isLoggedIn()) {
        const std::optional<MainSection> placeholder = m_env.gate->placeholderSection();
        key = placeholder ? ContentKey{ContentKind::placeholder, placeholder}
                          : ContentKey{ContentKind::login, std::nullopt};
    }
    if (m_contentKey == key)
        return;
    m_contentKey = key;
    m_contentKind = key.kind;

    // The old page may be what asked for this (the invitation's log-in button clears the
    // placeholder from inside its click): it goes once control has left it.
    if (m_page) {
        m_page->hide();
        m_contentLayout->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_header = nullptr;
    m_headerRule = nullptr;
    m_content = nullptr;
    // While signed in the section sits on the surface colour; the sign-in views bring
    // their own backgrounds over the window's paper.
    m_page = key.kind == ContentKind::section ? new Surface(OV::surface, m_contentArea)
                                              : new QWidget(m_contentArea);
    m_page->setObjectName(QStringLiteral("contentPage"));
    auto *layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    switch (key.kind) {
    case ContentKind::section: {
        const MainSection section = *key.section;
        if (section != MainSection::settings && section != MainSection::about) {
            m_header = new ContentHeader(section, m_page);
            m_headerRule = new Rule(OV::lineSoft, 1, m_page);
            layout->addWidget(m_header);
            layout->addWidget(m_headerRule);
        }
        m_content = makeSectionContent(section, m_page);
        break;
    }
    case ContentKind::placeholder:
        m_content = m_env.accountViews.makePlaceholderView
                        ? m_env.accountViews.makePlaceholderView(*key.section, m_page)
                        : nullptr;
        break;
    case ContentKind::login:
        m_content = m_env.accountViews.makeLoginView ? m_env.accountViews.makeLoginView(m_page)
                                                     : nullptr;
        break;
    }
    if (m_content)
        layout->addWidget(m_content, 1);
    else
        layout->addStretch(1);
    m_contentLayout->addWidget(m_page);
    updateHeaderVisibility();
}

QWidget *MainWindowView::makeSectionContent(MainSection section, QWidget *parent)
{
    switch (section) {
    case MainSection::about:
        return new AboutSection(m_env, parent);
    case MainSection::dailyReport:
        if (!m_env.makeDailyReportView)
            return nullptr;
        if (QWidget *report = m_env.makeDailyReportView(parent))
            return report;
        return centredNote(dailyReportUnavailableText, parent);
    case MainSection::screenshot:
        if (m_env.captureSections.hasScreenshotSection())
            return new ScreenshotSectionView(m_env.captureSections, parent);
        break;
    case MainSection::record:
        if (m_env.captureSections.hasRecordSection())
            return new RecordSectionView(m_env.captureSections, parent);
        break;
    case MainSection::sop:
    case MainSection::drawings:
    case MainSection::settings:
        break;
    }
    return m_env.makeSectionContent ? m_env.makeSectionContent(section, *this, parent) : nullptr;
}

void MainWindowView::updateHeaderVisibility()
{
    if (!m_header)
        return;
    // The inline editor takes the whole screenshot area.
    const bool editorOpen =
        m_selectedSection == MainSection::screenshot && m_env.inlineEditorOpen.value();
    m_header->setVisible(!editorOpen);
    m_headerRule->setVisible(!editorOpen);
}

void MainWindowView::applyColorScheme()
{
    const std::optional<Appearance> scheme = resolvedColorScheme(m_env.settings->appearance());
    if (m_schemeApplied && m_appliedScheme == scheme)
        return;
    m_schemeApplied = true;
    m_appliedScheme = scheme;
    setAppearanceOverride(this, scheme);
    update();
}

void MainWindowView::focusSearch()
{
    if (QWidget *field = m_appBar->searchField())
        field->setFocus(Qt::ShortcutFocusReason);
}

void MainWindowView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), OV::paper.resolved(this));
}
