#include "mainwindow/TimerPill.h"
#include "tracking/IdleView.h"
#include "tracking/TrackingFixture.h"
#include "tracking/TrackingView.h"
#include "ui/BrandColor.h"
#include "ui/OV.h"

#include <functional>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using namespace trackingtest;

namespace {

const QByteArray projectsJson = R"({"projects": [
    {"id": 3, "name": "Site A", "tasks": [{"id": 9, "name": "Pour", "stage": "open"},
                                          {"id": 10, "name": "Cure", "stage": "open"}]},
    {"id": 4, "name": "Site B", "tasks": []}]})";

const QString longProject =
    s("Renovation of the north wing of the municipal library and archive, phase two");
const QString longTask =
    s("Coordinate the structural survey with the heritage office and the insurer");

// What a user's pick in the closed picker does: the row becomes current, then
// `activated` reports it.
void choose(QComboBox *picker, const QString &text)
{
    const int row = picker->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    picker->setCurrentIndex(row);
    Q_EMIT picker->activated(row);
}

QStringList rows(const QComboBox *picker)
{
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts.append(picker->itemText(i));
    return texts;
}

struct PanelHarness : TrackingFixture
{
    // A panel shown at the popover's width.
    template <typename Panel> std::unique_ptr<Panel> shown()
    {
        auto panel = std::make_unique<Panel>(*state);
        panel->setFixedWidth(TimerPill::popoverWidth);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return panel;
    }

    std::unique_ptr<IdleView> idleWithProjects()
    {
        server.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
        auto view = shown<IdleView>();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->projectPicker()->count() == 3; }, 5000));
        return view;
    }
};

class TrackingPanelsTest : public ::testing::Test, public PanelHarness
{
};

TEST_F(TrackingPanelsTest, ChangingTheProjectClearsTheTaskAndTheSameProjectKeepsIt)
{
    const auto view = idleWithProjects();
    QComboBox *projects = view->projectPicker();
    QComboBox *tasks = view->taskPicker();
    EXPECT_EQ(rows(projects), QStringList({s("Select a project..."), s("Site A"), s("Site B")}));
    EXPECT_EQ(rows(tasks), QStringList({s("Select a task...")}));
    EXPECT_FALSE(tasks->isEnabled());
    EXPECT_FALSE(view->startButton()->isEnabled());

    choose(projects, s("Site A"));
    EXPECT_TRUE(tasks->isEnabled());
    EXPECT_TRUE(view->startButton()->isEnabled());
    choose(tasks, s("Cure"));
    EXPECT_EQ(view->selectedTaskId(), 10);

    choose(projects, s("Site A"));
    EXPECT_EQ(view->selectedTaskId(), 10);
    EXPECT_EQ(tasks->currentText(), s("Cure"));

    choose(projects, s("Site B"));
    EXPECT_EQ(view->selectedProjectId(), 4);
    EXPECT_EQ(view->selectedTaskId(), std::nullopt);
    EXPECT_FALSE(tasks->isEnabled()) << "a project without tasks";
    EXPECT_TRUE(view->startButton()->isEnabled());

    choose(projects, s("Site A"));
    EXPECT_EQ(view->selectedTaskId(), std::nullopt);
    EXPECT_EQ(tasks->currentText(), s("Select a task..."));

    choose(projects, s("Select a project..."));
    EXPECT_EQ(view->selectedProjectId(), std::nullopt);
    EXPECT_FALSE(view->startButton()->isEnabled());
}

TEST_F(TrackingPanelsTest, AReloadThatDropsTheChosenProjectStillStartsIt)
{
    const auto view = idleWithProjects();
    choose(view->projectPicker(), s("Site A"));
    choose(view->taskPicker(), s("Pour"));

    server.clearRoutes();
    server.on(
        "GET", projectsPath,
        FakeServer::Response::json(R"({"projects": [{"id": 4, "name": "Site B", "tasks": []}]})"));
    server.on("POST", startPath, FakeServer::Response::json(started41));
    view->hide();
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->projectPicker()->count() == 2; }, 5000));
    EXPECT_EQ(requestsTo(projectsPath).size(), 2) << "each showing loads the projects";
    EXPECT_FALSE(view->taskPicker()->isEnabled());
    ASSERT_TRUE(view->startButton()->isEnabled());

    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->isTracking(); }, 5000));
    ASSERT_EQ(requestsTo(startPath).size(), 1);
    EXPECT_EQ(pythonJson(requestsTo(startPath).first().body),
              s(R"({"notes": "", "project_id": 3, "source": "native_app", "task_id": 9})"));
    EXPECT_EQ(state->projectName(), QString());
    EXPECT_EQ(state->taskName(), QString());
}

TEST_F(TrackingPanelsTest, ButtonsWaitForTheOperationOnTheWay)
{
    struct Row
    {
        const char *name;
        bool tracking;
        QString heldPath;
        int pressed; // index into the panel's buttons
    };
    const Row table[] = {
        {"start", false, startPath, 0},
        {"pause", true, pausePath, 0},
        {"stop", true, stopPath, 1},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        PanelHarness t;
        t.server.on("GET", projectsPath, FakeServer::Response::json(projectsJson));
        t.server.on("POST", pausePath, FakeServer::Response::json(paused41));
        t.server.on("POST", stopPath, FakeServer::Response::json(stopped41));
        std::unique_ptr<QWidget> panel;
        QList<QPushButton *> buttons;
        if (row.tracking) {
            t.startSession();
            auto view = t.shown<TrackingView>();
            buttons = {view->pauseButton(), view->stopButton()};
            panel = std::move(view);
        } else {
            t.server.on("POST", startPath, FakeServer::Response::json(started41));
            auto view = t.idleWithProjects();
            view->selectProject(3);
            buttons = {view->startButton()};
            panel = std::move(view);
        }
        const qsizetype before = t.requestsTo(row.heldPath).size();
        t.server.hold("POST", row.heldPath);

        QTest::mouseClick(buttons[row.pressed], Qt::LeftButton);
        ASSERT_TRUE(t.waitHeld(1));
        for (QPushButton *button : buttons)
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(buttons[row.pressed], Qt::LeftButton);
        QTest::qWait(50);
        EXPECT_EQ(t.requestsTo(row.heldPath).size(), before + 1);

        t.server.releaseAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.state->opsInFlight() == 0; }, 5000));
        for (QPushButton *button : buttons)
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    }
}

TEST_F(TrackingPanelsTest, TrackingViewNamesTheSessionAsText)
{
    struct Row
    {
        const char *name;
        std::optional<QString> project;
        std::optional<QString> task;
        QString shownProject;
    };
    const Row table[] = {
        {"picked up without names", std::nullopt, std::nullopt, s("No Project")},
        {"an empty project name", s(""), s(""), s("No Project")},
        {"project and task", s("Site A"), s("Pour"), s("Site A")},
        {"markup in a name", s("<b>Site</b> A"), s("<i>Pour</i>"), s("<b>Site</b> A")},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        ActiveSession session;
        session.sessionId = 41;
        session.state = s("running");
        session.startTime = s("2026-03-01 08:00:00");
        session.projectName = row.project;
        session.taskName = row.task;
        state->apply(std::nullopt);
        state->apply(session);
        const auto view = shown<TrackingView>();

        EXPECT_EQ(view->projectLabel()->text(), row.shownProject);
        EXPECT_EQ(view->projectLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(view->projectLabel()->palette().color(QPalette::WindowText),
                  QColor(BrandColor::orveloBlue));
        const QString task = row.task.value_or(QString());
        EXPECT_EQ(view->taskLabel()->isVisible(), !task.isEmpty());
        if (!task.isEmpty()) {
            EXPECT_EQ(view->taskLabel()->text(), task);
            EXPECT_EQ(view->taskLabel()->textFormat(), Qt::PlainText);
        }
    }
}

TEST_F(TrackingPanelsTest, TheClockShowsZeroUntilItsFirstTickAndStandsStillWhilePaused)
{
    startSession(); // began at 08:00, an hour ago
    server.on("POST", pausePath, FakeServer::Response::json(paused41));
    const auto view = shown<TrackingView>();
    QSignalSpy ticks(view->clockTimer(), &QTimer::timeout);
    EXPECT_EQ(view->displayTime(), s("00:00:00"));
    EXPECT_EQ(view->statusLabel()->text(), s("RECORDING"));
    EXPECT_EQ(view->statusLabel()->palette().color(QPalette::WindowText),
              OV::red.resolved(view.get()));
    EXPECT_EQ(view->pauseButton()->text(), s("Pause"));

    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_EQ(view->displayTime(), s("01:00:00"));

    awaitTask(state->togglePause());
    EXPECT_EQ(view->statusLabel()->text(), s("PAUSED"));
    EXPECT_EQ(view->statusLabel()->palette().color(QPalette::WindowText),
              OV::orange.resolved(view.get()));
    EXPECT_EQ(view->pauseButton()->text(), s("Resume"));
    clock.advance(10min);
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_EQ(view->displayTime(), s("01:00:00"));
}

// Both panels in the real popover, with names far longer than its 300 pixels.
TEST_F(TrackingPanelsTest, PanelsFitThePopover)
{
    server.on("GET", projectsPath,
              FakeServer::Response::json(
                  QStringLiteral(R"({"projects": [{"id": 3, "name": "%1", "tasks": [)"
                                 R"({"id": 9, "name": "%2", "stage": "open"}]}]})")
                      .arg(longProject, longTask)
                      .toUtf8()));
    MainWindowTracking hooks;
    hooks.isTracking.read = [&] { return state->isTracking(); };
    hooks.isTracking.observe = [&](QObject *context, std::function<void()> changed) {
        QObject::connect(state.get(), &TrackingState::isTrackingChanged, context,
                         [changed] { changed(); });
    };
    hooks.makePanel = [&](bool tracking, QWidget *parent) -> QWidget * {
        if (tracking)
            return new TrackingView(*state, parent);
        return new IdleView(*state, parent);
    };
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *pill = new TimerPill(hooks, &window);
    layout->addWidget(pill);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto checkFits = [&](QWidget *panel) {
        QFrame *popover = pill->popover();
        ASSERT_TRUE(popover);
        EXPECT_EQ(popover->width(), TimerPill::popoverWidth);
        EXPECT_LE(panel->minimumSizeHint().width(), panel->width());
        for (QWidget *child : panel->findChildren<QWidget *>()) {
            if (!child->isVisibleTo(panel))
                continue;
            const std::string what = child->metaObject()->className() + std::string(" ") +
                                     child->objectName().toStdString();
            EXPECT_GE(child->width(), child->minimumSizeHint().width()) << what;
            if (qobject_cast<QComboBox *>(child) || qobject_cast<QPushButton *>(child)) {
                EXPECT_GE(child->width(), child->sizeHint().width()) << what;
            }
            EXPECT_LE(child->mapTo(panel, QPoint(child->width(), 0)).x(), panel->width()) << what;
        }
    };

    pill->click();
    ASSERT_TRUE(pill->isPopoverShown());
    auto *idle = pill->popover()->findChild<IdleView *>();
    ASSERT_TRUE(idle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle->projectPicker()->count() == 2; }, 5000));
    choose(idle->projectPicker(), longProject);
    choose(idle->taskPicker(), longTask);
    QTest::qWait(50);
    checkFits(idle);
    pill->popover()->close();

    ActiveSession session;
    session.sessionId = 41;
    session.state = s("paused");
    session.startTime = s("2026-02-25 04:54:53");
    session.projectName = longProject;
    session.taskName = longTask;
    state->apply(session);
    pill->click();
    auto *running = pill->popover()->findChild<TrackingView *>();
    ASSERT_TRUE(running);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->displayTime() == s("100:05:07"); }, 3000));
    QTest::qWait(50);
    checkFits(running);
    pill->popover()->close();
}

} // namespace
