#include "MainWindowFixture.h"

#include "shell/AboutView.h"
#include "mainwindow/AppBar.h"
#include "mainwindow/ContentHeader.h"
#include "mainwindow/MainNavigator.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/RailButton.h"
#include "mainwindow/RailView.h"
#include "support/TaskbarEntry.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class MainWindowTest : public MainWindowFixture
{
protected:
    // A window of our own, kept for the test.
    MainWindowView &openView(std::optional<MainSection> section = std::nullopt)
    {
        controller.open(env, section);
        EXPECT_NE(controller.view(), nullptr);
        return *controller.view();
    }

    void closeWindow()
    {
        ASSERT_NE(controller.window(), nullptr);
        controller.window()->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void clickRail(MainWindowView &view, MainSection section)
    {
        RailButton *button = view.rail()->button(section);
        ASSERT_NE(button, nullptr) << MainSections::rawValue(section).toStdString();
        button->click();
    }

    std::optional<QString> storedSection() const
    {
        return defaults.string(SettingsKeys::lastMainSection);
    }

    MainWindowEnvironment env = environment();
    MainWindowController controller;
};

QString labelText(QWidget *widget)
{
    auto *label = qobject_cast<QLabel *>(widget);
    return label ? label->text() : QString();
}

} // namespace

TEST_F(MainWindowTest, InitialSectionFollowsTheStoredOneAndTheGivenOneWins)
{
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
        bool drawingsEnabled;
        std::optional<MainSection> given;
        MainSection expected;
    };
    const Case cases[] = {
        {"first launch", std::nullopt, false, std::nullopt, MainSection::screenshot},
        {"stored record", QStringLiteral("record"), false, std::nullopt, MainSection::record},
        {"stored settings", QStringLiteral("settings"), false, std::nullopt, MainSection::settings},
        {"unknown value", QStringLiteral("Record"), false, std::nullopt, MainSection::screenshot},
        {"drawings while off", QStringLiteral("drawings"), false, std::nullopt, MainSection::screenshot},
        {"drawings while on", QStringLiteral("drawings"), true, std::nullopt, MainSection::drawings},
        {"given wins", QStringLiteral("record"), false, MainSection::about, MainSection::about},
        {"given drawings while off", std::nullopt, false, MainSection::drawings, MainSection::drawings},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults.set(SettingsKeys::lastMainSection, *c.stored);
        else
            defaults.remove(SettingsKeys::lastMainSection);
        settings.setDrawingsEnabled(c.drawingsEnabled);
        EXPECT_EQ(MainWindowView::initialSection(settings, c.given), c.expected);
    }
}

TEST_F(MainWindowTest, TheLastSectionPersistsAcrossWindowsAndLaunches)
{
    signIn();
    MainWindowView &first = openView();
    EXPECT_EQ(first.selectedSection(), MainSection::screenshot);
    EXPECT_FALSE(storedSection()) << "a new window's section is not written until it changes";

    clickRail(first, MainSection::record);
    EXPECT_EQ(storedSection(), QStringLiteral("record"));
    closeWindow();
    EXPECT_EQ(controller.window(), nullptr);

    EXPECT_EQ(openView().selectedSection(), MainSection::record);
    closeWindow();

    // Another launch: new settings over the same defaults file.
    UserDefaults relaunchedDefaults(defaultsPath(home));
    SettingsStore relaunched(relaunchedDefaults, keychain, center);
    MainWindowEnvironment relaunchedEnv = env;
    relaunchedEnv.settings = &relaunched;
    MainWindowController relaunchedController;
    relaunchedController.open(relaunchedEnv);
    ASSERT_NE(relaunchedController.view(), nullptr);
    EXPECT_EQ(relaunchedController.view()->selectedSection(), MainSection::record);
}

TEST_F(MainWindowTest, OpenReusesAVisibleWindowAndSwitchesOnlyWhenGivenASection)
{
    signIn();
    MainWindowView &view = openView(MainSection::sop);
    QWidget *window = controller.window();

    controller.open(env);
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.view(), &view);
    EXPECT_EQ(view.selectedSection(), MainSection::sop);

    controller.open(env, MainSection::about);
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(view.selectedSection(), MainSection::about);
    EXPECT_EQ(storedSection(), QStringLiteral("about"));

    // After closing, a new window with fresh state; a given section beats the stored one.
    view.setSettingsTab(SettingsTab::shortcuts);
    closeWindow();
    MainWindowView &again = openView(MainSection::record);
    EXPECT_NE(controller.window(), window);
    EXPECT_EQ(again.selectedSection(), MainSection::record);
    EXPECT_EQ(again.settingsTab(), SettingsTab::general);
}

TEST_F(MainWindowTest, NavigatorRequestsSwitchTheSectionAndAreCleared)
{
    signIn();
    MainWindowView &view = openView();
    view.navigator().setRequestedSection(MainSection::sop);
    EXPECT_EQ(view.selectedSection(), MainSection::sop);
    EXPECT_FALSE(view.navigator().requestedSection());
    EXPECT_EQ(storedSection(), QStringLiteral("sop"));

    // Requests also apply while signed out; the content stays the sign-in screen.
    signIn(false);
    view.navigator().setRequestedSection(MainSection::record);
    EXPECT_EQ(view.selectedSection(), MainSection::record);
    EXPECT_EQ(view.contentKind(), MainWindowView::ContentKind::login);
}

TEST_F(MainWindowTest, SignedOutTheRailShowsInvitationsWithoutChangingTheSection)
{
    int loginViews = 0;
    env.accountViews.makeLoginView = [&](QWidget *parent) {
        ++loginViews;
        return new QLabel(QStringLiteral("login"), parent);
    };
    env.accountViews.makePlaceholderView = [](MainSection section, QWidget *parent) {
        return new QLabel(QStringLiteral("placeholder ") + MainSections::rawValue(section), parent);
    };
    env.accountViews.makeAvatarButton = [](const QString &, const QString &, bool, QWidget *parent) {
        return new QLabel(QStringLiteral("avatar"), parent);
    };
    defaults.set(SettingsKeys::lastMainSection, QStringLiteral("record"));
    MainWindowView &view = openView();

    EXPECT_FALSE(view.rail()->isFootVisible());
    EXPECT_EQ(view.rail()->avatar(), nullptr);
    for (MainSection section : view.rail()->topSections())
        EXPECT_FALSE(view.rail()->button(section)->isActive());
    EXPECT_EQ(view.contentKind(), MainWindowView::ContentKind::login);
    EXPECT_EQ(labelText(view.content()), QStringLiteral("login"));
    EXPECT_EQ(view.contentHeader(), nullptr);

    clickRail(view, MainSection::sop);
    EXPECT_EQ(gate.placeholderSection(), MainSection::sop);
    EXPECT_EQ(view.selectedSection(), MainSection::record);
    EXPECT_TRUE(view.rail()->button(MainSection::sop)->isActive());
    EXPECT_EQ(labelText(view.content()), QStringLiteral("placeholder sop"));
    EXPECT_EQ(view.contentHeader(), nullptr);

    // A gate change that keeps the screen (a new prompt) does not rebuild the sign-in view.
    gate.setPlaceholderSection(std::nullopt);
    EXPECT_EQ(loginViews, 2);
    gate.ensureLoggedIn(AuthGate::Reason::capture);
    EXPECT_EQ(loginViews, 2);

    // Signing in shows the section chosen before, with the foot of the rail.
    signIn();
    EXPECT_EQ(view.contentKind(), MainWindowView::ContentKind::section);
    EXPECT_TRUE(view.rail()->button(MainSection::record)->isActive());
    EXPECT_TRUE(view.rail()->isFootVisible());
    EXPECT_EQ(labelText(view.rail()->avatar()), QStringLiteral("avatar"));
    ASSERT_NE(view.contentHeader(), nullptr);
    EXPECT_EQ(view.contentHeader()->title(), QStringLiteral("Record"));
}

TEST_F(MainWindowTest, ViewsReplacedFromTheirOwnClicksLiveUntilTheClickIsDone)
{
    // The invitation's log-in button clears the placeholder; the avatar's menu signs out.
    // Each click replaces the very view it comes from.
    bool placeholderAliveAfterwards = false;
    env.accountViews.makePlaceholderView = [&](MainSection, QWidget *parent) -> QWidget * {
        auto *button = new QPushButton(QStringLiteral("Log in"), parent);
        QObject::connect(button, &QPushButton::clicked, [&, button] {
            QPointer<QPushButton> self(button);
            gate.setPlaceholderSection(std::nullopt);
            placeholderAliveAfterwards = !self.isNull();
        });
        return button;
    };
    bool avatarAliveAfterwards = false;
    env.accountViews.makeAvatarButton = [&](const QString &, const QString &, bool,
                                            QWidget *parent) -> QWidget * {
        auto *button = new QPushButton(QStringLiteral("Sign out"), parent);
        QObject::connect(button, &QPushButton::clicked, [&, button] {
            QPointer<QPushButton> self(button);
            signIn(false);
            avatarAliveAfterwards = !self.isNull();
        });
        return button;
    };
    MainWindowView &view = openView();

    clickRail(view, MainSection::sop);
    QTest::mouseClick(view.content(), Qt::LeftButton);
    EXPECT_TRUE(placeholderAliveAfterwards);
    EXPECT_EQ(view.contentKind(), MainWindowView::ContentKind::login);

    signIn();
    ASSERT_NE(view.rail()->avatar(), nullptr);
    QTest::mouseClick(view.rail()->avatar(), Qt::LeftButton);
    EXPECT_TRUE(avatarAliveAfterwards);
    EXPECT_EQ(view.rail()->avatar(), nullptr);
    EXPECT_EQ(view.contentKind(), MainWindowView::ContentKind::login);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.findChildren<QPushButton *>().isEmpty()) << "both gone once done";
}

TEST_F(MainWindowTest, SectionsShowTheirHeaderAndContent)
{
    signIn();
    QList<MainSection> asked;
    env.makeSectionContent = [&](MainSection section, MainWindowView &, QWidget *parent) -> QWidget * {
        asked.append(section);
        return section == MainSection::record ? new QLabel(QStringLiteral("recordings"), parent) : nullptr;
    };
    settings.setDrawingsEnabled(true);
    MainWindowView &view = openView();

    struct Case
    {
        MainSection section;
        bool hasHeader;
    };
    const Case cases[] = {{MainSection::screenshot, true}, {MainSection::record, true},
                          {MainSection::sop, true},        {MainSection::dailyReport, true},
                          {MainSection::drawings, true},   {MainSection::settings, false},
                          {MainSection::about, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(MainSections::rawValue(c.section).toStdString());
        clickRail(view, c.section);
        EXPECT_EQ(view.selectedSection(), c.section);
        EXPECT_TRUE(view.rail()->button(c.section)->isActive());
        ASSERT_EQ(view.contentHeader() != nullptr, c.hasHeader);
        if (c.hasHeader) {
            EXPECT_EQ(view.contentHeader()->title(), MainSections::title(c.section));
            EXPECT_EQ(view.contentHeader()->subtitle(), MainSections::subtitle(c.section));
        }
    }
    EXPECT_EQ(asked, (QList<MainSection>{MainSection::screenshot, MainSection::record,
                                         MainSection::sop, MainSection::drawings,
                                         MainSection::settings}));
    clickRail(view, MainSection::record);
    EXPECT_EQ(labelText(view.content()), QStringLiteral("recordings"));
    clickRail(view, MainSection::about);
    EXPECT_NE(view.content()->findChild<AboutView *>(), nullptr);
    // Sections whose parts are missing keep an empty area under their header.
    clickRail(view, MainSection::sop);
    EXPECT_EQ(view.content(), nullptr);
}

TEST_F(MainWindowTest, TheInlineEditorTakesTheWholeScreenshotArea)
{
    signIn();
    TestFlag editorOpen;
    env.inlineEditorOpen = editorOpen.flag();
    QList<MainSection> willSelect;
    env.railWillSelect = [&](MainSection section) { willSelect.append(section); };
    MainWindowView &view = openView(MainSection::screenshot);

    ASSERT_NE(view.contentHeader(), nullptr);
    editorOpen.set(true);
    EXPECT_EQ(view.contentHeader(), nullptr);
    clickRail(view, MainSection::record);
    EXPECT_NE(view.contentHeader(), nullptr) << "only the screenshot section gives way";
    // Picking Screenshot again lets the capture side close its editor first.
    clickRail(view, MainSection::screenshot);
    clickRail(view, MainSection::screenshot);
    EXPECT_EQ(willSelect, (QList<MainSection>{MainSection::record, MainSection::screenshot,
                                              MainSection::screenshot}));
    EXPECT_EQ(view.contentHeader(), nullptr);
    editorOpen.set(false);
    EXPECT_NE(view.contentHeader(), nullptr);
}

TEST_F(MainWindowTest, DailyReportShowsTheScreenOrSaysItIsUnavailable)
{
    signIn();
    QWidget *screen = nullptr;
    bool storeOpens = false;
    env.makeDailyReportView = [&](QWidget *parent) -> QWidget * {
        screen = storeOpens ? new QLabel(QStringLiteral("report"), parent) : nullptr;
        return screen;
    };
    MainWindowView &view = openView(MainSection::dailyReport);
    EXPECT_EQ(labelText(view.content()), MainWindowView::dailyReportUnavailableText);

    storeOpens = true;
    closeWindow();
    EXPECT_EQ(openView(MainSection::dailyReport).content(), screen);
}

TEST_F(MainWindowTest, TheSettingsButtonStartsAtTheGeneralTab)
{
    signIn();
    MainWindowView &view = openView();
    view.setSettingsTab(SettingsTab::recording);
    view.navigator().setRequestedSection(MainSection::settings);
    EXPECT_EQ(view.settingsTab(), SettingsTab::recording) << "other ways in keep the tab";
    clickRail(view, MainSection::about);
    clickRail(view, MainSection::settings);
    EXPECT_EQ(view.selectedSection(), MainSection::settings);
    EXPECT_EQ(view.settingsTab(), SettingsTab::general);
}

TEST_F(MainWindowTest, TurningDrawingsOffKeepsTheShownSection)
{
    signIn();
    settings.setDrawingsEnabled(true);
    MainWindowView &view = openView(MainSection::drawings);
    EXPECT_EQ(view.rail()->topSections().size(), 5);
    settings.setDrawingsEnabled(false);
    EXPECT_EQ(view.rail()->topSections().size(), 4);
    EXPECT_EQ(view.rail()->button(MainSection::drawings), nullptr);
    EXPECT_EQ(view.selectedSection(), MainSection::drawings);
    ASSERT_NE(view.contentHeader(), nullptr);
    EXPECT_EQ(view.contentHeader()->title(), QStringLiteral("Drawings"));
}

TEST_F(MainWindowTest, TheAvatarFollowsTheConnectionAndTheTimer)
{
    storeConnection(QStringLiteral("https://odoo.example.com"), QStringLiteral("Ada"));
    signIn();
    TestFlag tracking;
    env.tracking.isTracking = tracking.flag();
    QStringList built;
    env.accountViews.makeAvatarButton = [&](const QString &user, const QString &server, bool timer,
                                            QWidget *parent) {
        built << QStringLiteral("%1|%2|%3").arg(user, server, timer ? u"on" : u"off");
        return new QLabel(user, parent);
    };
    openView();
    settings.setConnectedUserName(QStringLiteral("Grace"));
    center.post(SettingsStore::connectionChangedNotification); // nothing new: not rebuilt
    tracking.set(true);
    EXPECT_EQ(built, (QStringList{QStringLiteral("Ada|https://odoo.example.com|off"),
                                  QStringLiteral("Grace|https://odoo.example.com|off"),
                                  QStringLiteral("Grace|https://odoo.example.com|on")}));
}

TEST_F(MainWindowTest, AppearanceSettingPinsTheWindowOrFollowsTheDesktop)
{
    const std::pair<QString, std::optional<Appearance>> cases[] = {
        {QStringLiteral("Light"), Appearance::Light},
        {QStringLiteral("Dark"), Appearance::Dark},
        {QStringLiteral("System"), std::nullopt},
        {QStringLiteral("dark"), std::nullopt},
    };
    for (const auto &[setting, expected] : cases)
        EXPECT_EQ(MainWindowView::resolvedColorScheme(setting), expected) << setting.toStdString();

    settings.setAppearance(QStringLiteral("Dark"));
    MainWindowView &view = openView();
    EXPECT_EQ(appearanceOf(view.rail()), Appearance::Dark);
    settings.setAppearance(QStringLiteral("Light"));
    EXPECT_EQ(appearanceOf(view.rail()), Appearance::Light);
    setApplicationAppearance(Appearance::Dark);
    settings.setAppearance(QStringLiteral("System"));
    EXPECT_EQ(appearanceOf(view.rail()), Appearance::Dark) << "follows the application's";
    setApplicationAppearance(Appearance::Light);
}

TEST_F(MainWindowTest, CtrlKFocusesTheSearchField)
{
    signIn();
    QPointer<QLineEdit> field;
    env.makeSearchField = [&](MainWindowView &, QWidget *parent) {
        field = new QLineEdit(parent);
        return field.data();
    };
    MainWindowView &view = openView(MainSection::about);
    QWidget *window = controller.window();
    QApplication::setActiveWindow(window);
    view.rail()->setFocus();
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->hasFocus());

    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());

    // Signed out there is no search to reach; the shortcut does nothing.
    signIn(false);
    view.rail()->setFocus();
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(MainWindowTest, TheOpenWindowIsInTheTaskbarAndClosingItWritesTheEditsFirst)
{
    int flushes = 0;
    env.flushAnnotationEdits = [&] { ++flushes; };
    openView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    EXPECT_TRUE(listedInTheTaskbar(*controller.window()));
    controller.window()->close();
    EXPECT_EQ(flushes, 1);
}

TEST_F(MainWindowTest, ANewWindowIsAtLeast900WideAndNeverBelowItsMinimum)
{
    struct Case
    {
        const char *name;
        QSize lastFrame; // of the window closed before; none for the first launch
        QSize expected;
    };
    const Case cases[] = {
        {"first launch", {}, {900, 580}},
        {"narrow frame", {800, 700}, {900, 580}},
        {"wide frame kept", {1000, 640}, {1000, 640}},
        {"wider frame kept", {1100, 700}, {1100, 700}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(MainWindowController::frameDefaultsKey);
        if (c.lastFrame.isValid()) {
            openView();
            controller.window()->resize(c.lastFrame);
            closeWindow();
        }
        openView();
        EXPECT_EQ(controller.window()->size(), c.expected);
        EXPECT_EQ(controller.window()->minimumSize(), QSize(720, 500));
        closeWindow();
    }
}
