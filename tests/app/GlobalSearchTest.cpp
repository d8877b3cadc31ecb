// The global search in the running application: what is typed into the app bar's
// field finds the capture history's screenshots and the library's SOPs, and a hit
// opens in its section.

#include "mainwindow/GlobalSearch.h"

#include "app/RunningAppFixture.h"
#include "app/TourActions.h"
#include "capture/CaptureEditors.h"
#include "history/CaptureHistory.h"
#include "history/CaptureResult.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/GlobalSearchField.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/SearchDropdown.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/OrvtourWriter.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/TourStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

namespace {

class GlobalSearchAppTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        signIn();
        defaults.set(SettingsKeys::connectedUserName, s("Ada Admin"));
        defaults.set(SettingsKeys::captureSaveLocation, home.path() + s("/Captures"));
        launch();
        delegate->openMainWindow(MainSection::about);
        ASSERT_TRUE(mainWindowShown());
        mainWindow()->resize(1100, 700);
        QApplication::setActiveWindow(mainWindow());
        field = mainWindow()->findChild<GlobalSearchField *>();
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
    }
    void TearDown() override
    {
        RunningAppFixture::TearDown();
        qunsetenv("ORVELO_TOURS_ROOT");
    }

    // Reaches the field as a user does, with Ctrl+K, and types `text`.
    void typeIntoSearch(const QString &text)
    {
        QTest::keyClick(mainWindow(), Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(field->input()->hasFocus());
        QTest::keyClicks(field->input(), text);
    }

    MainWindowView *view() const { return mainWindow()->findChild<MainWindowView *>(); }

    GlobalSearchField *field = nullptr;
};

} // namespace

TEST_F(GlobalSearchAppTest, AScreenshotFoundByItsNameOpensInTheInlineEditor)
{
    CaptureHistory &history = delegate->captureServices()->history();
    QImage picture(80, 60, QImage::Format_ARGB32);
    picture.fill(Qt::darkYellow);
    const CaptureResult result{QUuid::createUuid(), picture,
                               CaptureSource::custom(s("Quarterly dashboard")),
                               QDateTime::currentDateTime(), std::nullopt};
    const CaptureHistoryEntry stored =
        awaitTask(history.append(result, false, nullptr, s("Quarterly dashboard")));

    typeIntoSearch(s("QUARTERLY"));
    SearchDropdown *dropdown = field->dropdown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->isVisible(); }, 2000));
    ASSERT_EQ(dropdown->items().size(), 1);
    EXPECT_EQ(dropdown->items().first().title, stored.sourceDescription);

    QTest::keyClick(field->input(), Qt::Key_Down);
    QTest::keyClick(field->input(), Qt::Key_Return);

    CaptureEditors &editors = delegate->captureServices()->editors();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(editors.inlineEditorDocument()); }, 5000));
    EXPECT_EQ(editors.inlineEditorDocument()->baseImage().size(), picture.size());
    EXPECT_EQ(view()->selectedSection(), MainSection::screenshot);
    EXPECT_TRUE(field->input()->text().isEmpty());
    EXPECT_FALSE(dropdown->isVisible());
}

TEST_F(GlobalSearchAppTest, AnSOPFoundByItsNameOpensInTheComposer)
{
    const QString name = s("Vendor onboarding");
    const QString path =
        TourStore::sopsDirectory(delegate->settings()) + u'/' + name + s(".orvtour");
    const QJsonObject tour{
        {s("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
        {s("name"), name},
        {s("shots"), QJsonArray{QJsonObject{{s("id"), s("shot-1")}, {s("steps"), 1}}}}};
    const ToolRun written = writeOrvtour(path, tour);
    ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();
    center.post(SettingsStore::toursChangedNotification);
    TourStore &store = *delegate->tourStore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.entries().isEmpty(); }, 5000));

    ASSERT_FALSE(delegate->composerModel().store());
    typeIntoSearch(s("onboard"));
    SearchDropdown *dropdown = field->dropdown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->isVisible(); }, 2000));
    ASSERT_EQ(dropdown->items().size(), 1);
    QTest::mouseClick(dropdown, Qt::LeftButton, {}, dropdown->rowRect(0).center());

    EXPECT_EQ(view()->selectedSection(), MainSection::sop);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate->composerModel().store() != nullptr; }, 5000));
    EXPECT_TRUE(field->input()->text().isEmpty());
    EXPECT_FALSE(field->input()->hasFocus());
}
