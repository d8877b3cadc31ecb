#include "RunningAppFixture.h"
#include "drawings/viewer/SheetViewerWindows.h"
#include "support/SheetWindowPage.h"
#include "support/UpdateFeed.h"

#include <QFileInfo>
#include <QSignalSpy>

// Quitting the application with a sheet window whose page has unsaved markups: the
// user is asked what the window's close asks and may cancel; a quit from a signal asks
// nothing but still has the page save.
namespace {

using namespace SheetWindowPage;

class SheetWindowsQuitTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        configure = [this](AppDelegate::Environment &environment) {
            environment.drawingPageFolder = folder;
            environment.makeSheetPage = inProcessSheetPage;
            if (alsoConfigure)
                alsoConfigure(environment);
        };
        launch();
        ASSERT_TRUE(delegate->sheetWindows());
        delegate->sheetWindows()->open(offlineCopy(7));
        ASSERT_TRUE(page());
        ASSERT_TRUE(waitUntilStarted(*page()));
        ASSERT_TRUE(makeDirty(*page()));
    }

    DrawingEditorModel *page() const
    {
        SheetWindow *window = delegate->sheetWindows()->window(QStringLiteral("sheet-7"));
        return window ? &window->model() : nullptr;
    }

    std::function<void(AppDelegate::Environment &)> alsoConfigure;
};

TEST_F(SheetWindowsQuitTest, CancelKeepsTheAppRunningAndDontSaveQuits)
{
    QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
    delegate->requestTermination();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alerts().first()->text(), QStringLiteral("Save your markups?"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Cancel")));
    QTest::qWait(300);
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_TRUE(page());

    // The cancelled quit left nothing behind: the next one asks again.
    delegate->requestTermination();
    ASSERT_TRUE(answerAlert(QStringLiteral("Don't Save")));
    EXPECT_TRUE(QTest::qWaitFor([&terminate] { return terminate.count() == 1; }, 5000));
    EXPECT_EQ(received(*page(), QStringLiteral("save")), 0);
}

TEST_F(SheetWindowsQuitTest, SaveWaitsForThePageLongerThanThePendingWorkLimit)
{
    // The page answers after the limit of the pending work has passed.
    delegate->setSaveWaitLimit(std::chrono::milliseconds(200));
    answerSavesWith(*page(), QStringLiteral("none"));
    QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
    delegate->requestTermination();
    ASSERT_TRUE(answerAlert(QStringLiteral("Save")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return received(*page(), QStringLiteral("save")) == 1; }));
    QTest::qWait(600);
    EXPECT_EQ(terminate.count(), 0);

    run(*page(), QStringLiteral("fixture.saveAnswer = 'ok';"
                                " window.webkit.messageHandlers.orvelo.postMessage("
                                "JSON.stringify({type: 'saved', id: fixture.received.filter("
                                "function (m) { return m.type === 'save'; })[0].id, ok: true}))"));
    EXPECT_TRUE(QTest::qWaitFor([&terminate] { return terminate.count() == 1; }, 5000));
    EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(SheetWindowsQuitTest, AQuitFromASignalAsksNothingButHasThePageSave)
{
    QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
    delegate->requestTermination(AppDelegate::QuitRequest::withoutAsking);
    EXPECT_TRUE(QTest::qWaitFor([&terminate] { return terminate.count() == 1; }, 5000));
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_EQ(received(*page(), QStringLiteral("save")), 1);
    EXPECT_FALSE(page()->dirty());
}

// The updater replaced the AppImage and its restart asked for a quit, which the user
// cancelled over the unsaved page.
class SheetWindowsUpdateQuitTest : public SheetWindowsQuitTest
{
protected:
    void SetUp() override
    {
        appImage = writeRunningAppImage(home.path());
        ASSERT_TRUE(QFileInfo(appImage).isFile());
        update = publishUpdate(server, QStringLiteral("9.0"), QStringLiteral("900"));
        alsoConfigure = [this](AppDelegate::Environment &environment) {
            environment.updates =
                updatesOver(server, prompts, appImage, home.path() + QStringLiteral("/kept"));
            environment.relaunch = [this](const QString &path) { relaunched.append(path); };
        };
        SheetWindowsQuitTest::SetUp();
    }

    QString appImage;
    QByteArray update;
    ScriptedUpdatePrompts prompts;
    QStringList relaunched;
};

TEST_F(SheetWindowsUpdateQuitTest, ACancelledQuitDropsTheRestartAndTheNextQuitRelaunchesNothing)
{
    // The first automatic check's offer is put off; the user asks again and accepts.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !prompts.offers.isEmpty(); }, 10000));
    prompts.accept = true;
    prompts.restart = true;
    QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
    delegate->updater()->checkForUpdates();
    ASSERT_TRUE(answerAlert(QStringLiteral("Cancel")));
    QFile replaced(appImage);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), update);
    QTest::qWait(300);
    EXPECT_EQ(terminate.count(), 0);

    // A later quit, for another reason, only quits.
    delegate->requestTermination();
    ASSERT_TRUE(answerAlert(QStringLiteral("Don't Save")));
    EXPECT_TRUE(QTest::qWaitFor([&terminate] { return terminate.count() == 1; }, 5000));
    EXPECT_TRUE(relaunched.isEmpty()) << relaunched.join(u' ').toStdString();
}

} // namespace
