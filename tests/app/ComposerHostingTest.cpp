#include "app/AppDelegate.h"
#include "app/ComposerHost.h"
#include "app/RunningAppFixture.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureHotkeyManager.h"
#include "composer/ComposerSession.h"
#include "composer/TourComposerView.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/SOPSectionView.h"
#include "settings/SettingsKeys.h"
#include "tours/TourLocalStore.h"
#include "ui/OVButton.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The running application with its main window on the SOP section.
class ComposerHostingTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        defaults.set(SettingsKeys::captureSaveLocation, home.path() + s("/Captures"));
        signIn();
        defaults.set(SettingsKeys::connectedUserName, s("Ada Admin"));
        launch();
        delegate->openMainWindow(MainSection::sop);
    }
    void TearDown() override
    {
        RunningAppFixture::TearDown();
        qunsetenv("ORVELO_TOURS_ROOT");
    }

    SOPSectionView *section() const { return mainWindow()->findChild<SOPSectionView *>(); }
    TourComposerView *composer() const { return mainWindow()->findChild<TourComposerView *>(); }
    bool captureGoesToTheComposer() const
    {
        return delegate->captureServices()->coordinator().composerCaptureActive() &&
               delegate->captureServices()->hotkeys().isComposerOpen();
    }
};

} // namespace

TEST_F(ComposerHostingTest, ANewSOPOpensInTheComposerWhichKeepsItsSessionAcrossSectionsUntilBack)
{
    ASSERT_NE(section(), nullptr);
    EXPECT_FALSE(captureGoesToTheComposer());
    section()->newButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer() && composer()->isVisible(); }));
    EXPECT_FALSE(section()->listPage()->isVisible());
    const std::shared_ptr<ComposerSession> session = delegate->composerHost()->session();
    ASSERT_TRUE(session);
    EXPECT_EQ(&composer()->session(), session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isLoading(); }));
    EXPECT_EQ(composer()->titleLabel()->text(), session->metadata().name);
    EXPECT_EQ(composer()->countsLabel()->text(), s("0 steps \u00B7 0 screenshots"));
    EXPECT_TRUE(captureGoesToTheComposer());

    // Away to the screenshots and back: the same session shows again.
    MainWindowView *view = delegate->mainWindowController().view();
    view->setSelectedSection(MainSection::screenshot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !captureGoesToTheComposer(); }));
    view->setSelectedSection(MainSection::sop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer() && composer()->isVisible(); }));
    EXPECT_EQ(&composer()->session(), session.get());
    EXPECT_TRUE(captureGoesToTheComposer());

    // File ▸ Save (Ctrl+S) with the focus in the composer saves on this computer.
    composer()->backButton()->setFocus();
    QTest::keyClick(mainWindow(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->savedTourName().has_value(); }));
    EXPECT_TRUE(session->savedOffline());

    // Back gives way to the library, which lists the new SOP.
    composer()->backButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section() && section()->listPage()->isVisible(); }));
    EXPECT_FALSE(delegate->composerModel().store());
    EXPECT_FALSE(delegate->composerHost()->session());
    EXPECT_FALSE(captureGoesToTheComposer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return section()->body() == SOPSectionView::Body::grid; }));
}
