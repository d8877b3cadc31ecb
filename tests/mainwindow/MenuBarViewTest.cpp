// The tray popover's content over fakes: which status panel shows for the connection,
// the two accesses and the timer (and which of those are asked at all), the tracking's
// error line, when the panel is chosen again, the sections and the quick tools.

#include "mainwindow/MenuBarView.h"

#include "mainwindow/NotConfiguredView.h"
#include "platform/PermissionProbe.h"
#include "support/Utf8.h"
#include "ui/OVButton.h"
#include "ui/TokenLabel.h"

#include <gtest/gtest.h>
#include <optional>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Panel = MenuBarView::StatusPanel;
using Permission = PermissionProbe::Permission;

// Answers what the test sets and counts every question.
class CountingProbe final : public PermissionProbe
{
public:
    bool isGranted(Permission permission) const override
    {
        if (permission == Permission::Accessibility) {
            ++accessibilityQueries;
            return accessibility;
        }
        if (permission == Permission::ScreenRecording) {
            ++screenQueries;
            return screen;
        }
        return true;
    }
    bool openSettings(Permission) override { return false; }

    bool accessibility = true;
    bool screen = true;
    mutable int accessibilityQueries = 0;
    mutable int screenQueries = 0;
};

// The tracking state as the view sees it: values the test sets and observers it
// notifies, each for as long as its context lives.
struct FakeTracking
{
    bool tracking = false;
    std::optional<QString> error;
    int trackingReads = 0;
    int panelsMade = 0;
    QList<QPair<QPointer<QObject>, std::function<void()>>> trackingObservers;
    QList<QPair<QPointer<QObject>, std::function<void()>>> errorObservers;

    MainWindowTracking tracking_()
    {
        MainWindowTracking t;
        t.isTracking.read = [this] {
            ++trackingReads;
            return tracking;
        };
        t.isTracking.observe = [this](QObject *context, std::function<void()> changed) {
            trackingObservers.append({context, std::move(changed)});
        };
        t.errorMessage = [this] { return error; };
        t.observeErrorMessage = [this](QObject *context, std::function<void()> changed) {
            errorObservers.append({context, std::move(changed)});
        };
        t.makePanel = [this](bool running, QWidget *parent) -> QWidget * {
            ++panelsMade;
            auto *panel = new QLabel(running ? s("timer") : s("idle"), parent);
            panel->setObjectName(running ? s("trackingPanel") : s("idlePanel"));
            return panel;
        };
        return t;
    }

    static void notify(const QList<QPair<QPointer<QObject>, std::function<void()>>> &observers)
    {
        for (const auto &[context, changed] : observers)
            if (context)
                changed();
    }
    void setTracking(bool value)
    {
        tracking = value;
        notify(trackingObservers);
    }
    void setError(std::optional<QString> value)
    {
        error = std::move(value);
        notify(errorObservers);
    }
};

class MenuBarViewTest : public ::testing::Test
{
protected:
    MenuBarServices services()
    {
        MenuBarServices services;
        services.isConfigured = [this] { return configured; };
        services.permissions = &probe;
        services.tracking = fake.tracking_();
        services.makePermissionPanel = [](QWidget *parent) {
            auto *panel = new QLabel(s("permissions"), parent);
            panel->setObjectName(s("permissionPanel"));
            return panel;
        };
        services.connectServer = [this] { calls.append(s("connect")); };
        services.openHistory = [this] { calls.append(s("history")); };
        services.showQuickToolbar = [this] { calls.append(s("toolbar")); };
        services.openSettings = [this] { calls.append(s("settings")); };
        services.quit = [this] { calls.append(s("quit")); };
        return services;
    }

    static QString panelName(const MenuBarView &view) { return view.statusPanelWidget()->objectName(); }

    bool configured = true;
    CountingProbe probe;
    FakeTracking fake;
    QStringList calls;
};

} // namespace

TEST_F(MenuBarViewTest, ThePanelIsChosenInOrderAndAsksNoMoreThanItNeeds)
{
    struct Case
    {
        const char *name;
        bool configured;
        bool accessibility;
        bool screen;
        bool tracking;
        Panel panel;
        int accessibilityQueries;
        int screenQueries;
        int trackingReads;
    };
    const Case cases[] = {
        // Not configured wins over everything and asks nothing else.
        {"not configured", false, false, false, true, Panel::notConfigured, 0, 0, 0},
        {"not configured, all granted", false, true, true, false, Panel::notConfigured, 0, 0, 0},
        // Without accessibility the screen is not asked about.
        {"no accessibility", true, false, true, true, Panel::permissions, 1, 0, 0},
        {"no accessibility, no screen", true, false, false, false, Panel::permissions, 1, 0, 0},
        {"no screen capture", true, true, false, true, Panel::permissions, 1, 1, 0},
        {"timer runs", true, true, true, true, Panel::tracking, 1, 1, 1},
        {"idle", true, true, true, false, Panel::idle, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingProbe counted;
        counted.accessibility = c.accessibility;
        counted.screen = c.screen;
        int reads = 0;
        const Panel panel = MenuBarView::choosePanel(c.configured, &counted, [&] {
            ++reads;
            return c.tracking;
        });
        EXPECT_EQ(panel, c.panel);
        EXPECT_EQ(counted.accessibilityQueries, c.accessibilityQueries);
        EXPECT_EQ(counted.screenQueries, c.screenQueries);
        EXPECT_EQ(reads, c.trackingReads);
    }
    // Without a probe both accesses count as given.
    EXPECT_EQ(MenuBarView::choosePanel(true, nullptr, [] { return false; }), Panel::idle);
}

TEST_F(MenuBarViewTest, TheViewShowsTheChosenPanelWithTheRestBelowIt)
{
    configured = false;
    probe.accessibility = false;
    fake.tracking = true;
    fake.error = s("Failed to reach the server");
    MenuBarServices given = services();
    given.makeCaptureSection = [](QWidget *parent) { return new QLabel(s("capture"), parent); };
    given.makeTourSection = [](QWidget *parent) { return new QLabel(s("sop"), parent); };
    MenuBarView view(std::move(given));

    EXPECT_EQ(view.statusPanel(), Panel::notConfigured);
    auto *connect = qobject_cast<NotConfiguredView *>(view.statusPanelWidget());
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(probe.accessibilityQueries, 0);
    QStringList texts;
    for (const TokenLabel *label : connect->findChildren<TokenLabel *>())
        texts.append(label->text());
    EXPECT_EQ(texts, (QStringList{s("Connect to Orvelo"), s("Set your server URL and API key in Settings.")}));
    EXPECT_EQ(connect->openSettingsButton()->text(), s("Open Settings"));
    connect->openSettingsButton()->click();
    EXPECT_EQ(calls, QStringList{s("connect")});

    // The error line, the given sections and the tools still follow; an empty factory
    // (the record section here) leaves its place out.
    EXPECT_FALSE(view.errorRow()->isHidden());
    EXPECT_NE(view.findChild<QWidget *>(s("captureSection")), nullptr);
    EXPECT_EQ(view.findChild<QWidget *>(s("recordSection")), nullptr);
    EXPECT_NE(view.findChild<QWidget *>(s("tourSection")), nullptr);
    EXPECT_EQ(view.quickTools().size(), 4);
}

TEST_F(MenuBarViewTest, TheErrorLineShowsWhileAnErrorIsPresentEvenAnEmptyOne)
{
    MenuBarView view(services());
    view.resize(MenuBarView::contentWidth, 480);
    EXPECT_TRUE(view.errorRow()->isHidden());

    fake.setError(QString());
    EXPECT_FALSE(view.errorRow()->isHidden()) << "an empty text is still an error";
    EXPECT_EQ(view.errorLabel()->text(), QString());

    const QString longText = s("Failed to stop the timer: ") + QString(300, u'x') + s("\nsecond line");
    fake.setError(longText);
    EXPECT_FALSE(view.errorRow()->isHidden());
    EXPECT_EQ(view.errorLabel()->text(), longText) << "shown unchanged, cut where drawn";
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_LE(view.errorLabel()->height(), view.errorLabel()->fontMetrics().height() + 2) << "one line";
    EXPECT_LE(view.errorLabel()->geometry().right(), view.width());

    fake.setError(std::nullopt);
    EXPECT_TRUE(view.errorRow()->isHidden());
}

TEST_F(MenuBarViewTest, TheTimerPanelFollowsTheTimerAndKeepsItsWidgetOtherwise)
{
    MenuBarView view(services());
    EXPECT_EQ(panelName(view), s("idlePanel"));
    QWidget *idle = view.statusPanelWidget();

    // An error change chooses again; the same kind of panel stays the same widget, so
    // what the user picked in it stays.
    fake.setError(s("oops"));
    EXPECT_EQ(view.statusPanelWidget(), idle);
    EXPECT_EQ(fake.panelsMade, 1);

    fake.setTracking(true);
    EXPECT_EQ(view.statusPanel(), Panel::tracking);
    EXPECT_EQ(panelName(view), s("trackingPanel"));
    fake.setTracking(false);
    EXPECT_EQ(panelName(view), s("idlePanel"));
    EXPECT_EQ(fake.panelsMade, 3);
}

TEST_F(MenuBarViewTest, AGrantWhileOpenShowsOnlyWhenTheViewIsChosenAgain)
{
    probe.screen = false;
    MenuBarView view(services());
    EXPECT_EQ(panelName(view), s("permissionPanel"));
    const int asked = probe.screenQueries;

    // The timer is not part of this choice, so its change does not choose again.
    probe.screen = true;
    fake.setTracking(true);
    EXPECT_EQ(panelName(view), s("permissionPanel"));
    EXPECT_EQ(probe.screenQueries, asked);

    // An error change does, and finds the grant.
    fake.setError(s("late"));
    EXPECT_EQ(panelName(view), s("trackingPanel"));
}

TEST_F(MenuBarViewTest, EachQuickToolCallsItsServiceAndAMissingOneIsDisabled)
{
    MenuBarView view(services());
    const QList<QToolButton *> &tools = view.quickTools();
    ASSERT_EQ(tools.size(), 4);
    const struct
    {
        const char *label;
        const char *call;
    } rows[] = {{"History", "history"}, {"Quick Tools", "toolbar"}, {"Settings", "settings"}, {"Quit", "quit"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(tools[i]->text(), s(rows[i].label));
        EXPECT_EQ(tools[i]->toolTip(), s(rows[i].label));
        EXPECT_EQ(tools[i]->size(), QSize(52, 36));
        calls.clear();
        tools[i]->click();
        EXPECT_EQ(calls, QStringList{s(rows[i].call)});
    }

    MenuBarServices without = services();
    without.openHistory = {};
    MenuBarView limited(std::move(without));
    EXPECT_FALSE(limited.quickTools().at(0)->isEnabled());
    EXPECT_TRUE(limited.quickTools().at(1)->isEnabled());
}

TEST_F(MenuBarViewTest, AWideRowOfButtonsIsLaidOutAsAGrid)
{
    QWidget section;
    auto *column = new QVBoxLayout(&section);
    auto *row = new QHBoxLayout;
    QList<QWidget *> buttons;
    for (const char *title : {"Screen", "Region", "Window", "App"}) {
        auto *button = new QPushButton(s(title), &section);
        button->setFixedSize(90, 30);
        buttons.append(button);
        row->addWidget(button);
    }
    row->addStretch();
    column->addLayout(row);
    const int wide = section.minimumSizeHint().width();

    MenuBarView::arrangeInGrid(buttons, 2);
    section.resize(section.sizeHint());
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    EXPECT_LT(section.minimumSizeHint().width(), wide);
    EXPECT_EQ(buttons[0]->y(), buttons[1]->y());
    EXPECT_EQ(buttons[2]->y(), buttons[3]->y());
    EXPECT_GT(buttons[2]->y(), buttons[0]->y());
    EXPECT_EQ(buttons[0]->x(), buttons[2]->x());
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
}
