// "Record SOP" in the running application the moment set-up has finished, before the
// first task after it has run.

#include "app/AppDelegate.h"
#include "app/CaptureServices.h"
#include "app/MainMenu.h"
#include "app/RunningAppFixture.h"
#include "app/StatusItem.h"
#include "mainwindow/SOPSectionView.h"
#include "settings/SettingsKeys.h"
#include "support/Utf8.h"
#include "tourrecording/TourRecordingController.h"
#include "ui/OVButton.h"

#include <QMenu>
#include <QMenuBar>

namespace {

QAction *itemOf(const QList<QAction *> &actions, const QString &title)
{
    for (QAction *action : actions) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

QAction *recordItem(const QList<QAction *> &menu)
{
    QAction *capture = itemOf(menu, s("Capture"));
    return capture && capture->menu() ? itemOf(capture->menu()->actions(), s("Record SOP"))
                                      : nullptr;
}

class RecordSopWiringTest : public RunningAppFixture
{
protected:
    // The application as launch() makes it, but with no event handled after set-up.
    void launchWithoutATurn()
    {
        AppDelegate::Environment environment{{s("OrveloCapture")}, &defaults, &keychain, &center,
                                             distributed,          nullptr,   false};
        environment.clock = &clock;
        environment.extensionConnected = [] { return true; };
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        delegate->applicationDidFinishLaunching();
    }
};

} // namespace

TEST_F(RecordSopWiringTest, RecordSopStartsRightAfterSetUpFromTheTrayTheMainMenuAndTheLibrary)
{
    qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
    defaults.set(SettingsKeys::captureSaveLocation, home.path() + s("/Captures"));
    signIn();
    struct Way
    {
        const char *name;
        std::function<void(AppDelegate &)> click;
    };
    const QList<Way> ways = {
        {"the tray's Capture menu",
         [](AppDelegate &app) {
             QAction *record = recordItem(app.captureServices()->statusItem().menu()->actions());
             ASSERT_NE(record, nullptr);
             ASSERT_TRUE(record->isEnabled());
             record->trigger();
         }},
        {"the main window's menu bar",
         [](AppDelegate &app) {
             app.openMainWindow(std::nullopt);
             QMenuBar *bar = app.captureServices()->mainMenu().menuBar();
             ASSERT_NE(bar, nullptr);
             QAction *record = recordItem(bar->actions());
             ASSERT_NE(record, nullptr);
             record->trigger();
         }},
        {"the SOP library's button",
         [](AppDelegate &app) {
             app.openMainWindow(MainSection::sop);
             auto *section = app.mainWindowController().window()->findChild<SOPSectionView *>();
             ASSERT_NE(section, nullptr);
             section->recordButton()->click();
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        delegate.reset();
        launchWithoutATurn();
        ASSERT_EQ(delegate->tourRecordingController(), nullptr)
            << "made by the first task after set-up, which has not run";
        way.click(*delegate);
        TourRecordingController *controller = delegate->tourRecordingController();
        ASSERT_NE(controller, nullptr);
        EXPECT_TRUE(controller->isStarting());
        // The first task after set-up keeps the controller the click made.
        QTest::qWait(50);
        EXPECT_EQ(delegate->tourRecordingController(), controller);
        EXPECT_TRUE(controller->isStarting());
    }
    qunsetenv("ORVELO_TOURS_ROOT");
}
