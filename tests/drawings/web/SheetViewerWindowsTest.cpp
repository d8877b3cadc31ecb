#include "drawings/viewer/SheetViewerWindows.h"

#include "api/OdooAPIClient.h"
#include "support/FakeClock.h"
#include "support/SettingsHome.h"
#include "support/InProcessSheetPage.h"
#include "support/SheetWindowPage.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>

// The sheet windows over the fixture page: one window per revision, the question a
// dirty window's close asks, and what goes with a closed window.
namespace {

using namespace SheetWindowPage;

DrawingSheet serverSheet(qint64 id, QString sheetNo = QStringLiteral("2"))
{
    DrawingSheet sheet;
    sheet.sheetRevisionId = id;
    sheet.documentNumber = QStringLiteral("A-101");
    sheet.sheetNo = std::move(sheetNo);
    sheet.revision = QStringLiteral("C");
    sheet.title = QStringLiteral("Ground floor plan");
    return sheet;
}

class SheetViewerWindowsTest : public ::testing::Test, protected SettingsHome
{
protected:
    SheetViewerWindowsTest()
    {
        SheetViewerWindows::Dependencies dependencies;
        DrawingEditorModel::Services &services = dependencies.services;
        services.settings = &settings;
        services.clock = &clock;
        services.networkAccess = &network;
        services.makeClient = [this] {
            return std::make_unique<OdooAPIClient>(settings, center, &network);
        };
        services.pageFolder = folder;
        services.makePage = inProcessSheetPage;
        windows = std::make_unique<SheetViewerWindows>(std::move(dependencies));
    }

    ~SheetViewerWindowsTest() override
    {
        windows.reset();
        QTest::qWait(20);
    }

    DrawingEditorModel &model(qint64 id)
    {
        return windows->window(SheetViewerWindows::key(id))->model();
    }

    // Closes the window as its close button would; true when it went.
    bool close(qint64 id)
    {
        return windows->window(SheetViewerWindows::key(id))->close();
    }

    static bool gone(const QPointer<DrawingEditorModel> &model)
    {
        return QTest::qWaitFor([&model] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return model.isNull();
        });
    }

    FakeClock clock;
    QNetworkAccessManager network;
    std::unique_ptr<SheetViewerWindows> windows;
};

TEST(SheetViewerWindowsDescribeTest, RecordsAndTitlesOfBothSources)
{
    const QDateTime synced(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
    const SheetViewerWindows::Offline copy = offlineCopy(9);
    SheetViewerWindows::Offline copyWithoutSheetNo = copy;
    copyWithoutSheetNo.entry.sheetNo.clear();
    copyWithoutSheetNo.syncedAt = synced;

    struct Case
    {
        const char *name;
        SheetViewerWindows::Source source;
        QString title;
        bool online;
        QString offlineFile;
        std::optional<QDateTime> asOf;
    };
    const Case cases[] = {
        {"online with a sheet number", SheetViewerWindows::Online{serverSheet(7), sheetPdf},
         QStringLiteral("A-101 \u00B7 2 \u2014 Rev C \u2014 Ground floor plan"), true, sheetPdf,
         std::nullopt},
        {"online without a sheet number", SheetViewerWindows::Online{serverSheet(7, {}), {}},
         QStringLiteral("A-101 \u2014 Rev C \u2014 Ground floor plan"), true, QString(),
         std::nullopt},
        {"offline, never synced", copy,
         QStringLiteral("A-9 \u00B7 1 \u2014 Rev B (offline copy)"), false, sheetPdf,
         copy.entry.downloadedAt},
        // The offline title names the sheet number even when it is empty.
        {"offline, synced, no sheet number", copyWithoutSheetNo,
         QStringLiteral("A-9 \u00B7  \u2014 Rev B (offline copy)"), false, sheetPdf, synced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [sheet, title] = SheetViewerWindows::describe(c.source);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(sheet.online.has_value(), c.online);
        EXPECT_EQ(sheet.offlineFile, c.offlineFile);
        EXPECT_EQ(sheet.offlineAsOf, c.asOf);
    }
}

TEST_F(SheetViewerWindowsTest, OneWindowPerRevisionAndASecondOpenOnlyBringsItForward)
{
    windows->open(offlineCopy(7));
    SheetWindow *first = windows->window(QStringLiteral("sheet-7"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(1180, 820));
    EXPECT_EQ(first->minimumSize(), QSize(560, 420));
    const QString title = first->windowTitle();

    // The same revision from the server: the open window keeps its model and title.
    windows->open(SheetViewerWindows::Online{serverSheet(7), {}});
    EXPECT_EQ(windows->keys(), QStringList{QStringLiteral("sheet-7")});
    EXPECT_EQ(windows->window(QStringLiteral("sheet-7")), first);
    EXPECT_EQ(first->windowTitle(), title);
    EXPECT_FALSE(first->model().sheet().online.has_value());

    windows->open(SheetViewerWindows::Online{serverSheet(8), {}});
    EXPECT_EQ(windows->keys(), QStringList({QStringLiteral("sheet-7"), QStringLiteral("sheet-8")}));
    EXPECT_NE(windows->window(QStringLiteral("sheet-8")), first);
}

TEST_F(SheetViewerWindowsTest, AWindowWithoutUnsavedMarkupsClosesAtOnceAndTakesItsModel)
{
    QSignalSpy closed(windows.get(), &SheetViewerWindows::windowClosed);
    windows->open(offlineCopy(7));
    ASSERT_TRUE(waitUntilStarted(model(7)));
    QPointer<DrawingEditorModel> first(&model(7));

    EXPECT_TRUE(close(7));
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_TRUE(windows->keys().isEmpty());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(gone(first));

    // Opening it again is a new window over a new model.
    windows->open(offlineCopy(7));
    ASSERT_TRUE(windows->window(QStringLiteral("sheet-7")));
    EXPECT_TRUE(waitUntilStarted(model(7)));
}

TEST_F(SheetViewerWindowsTest, ADirtyWindowAsksOnceAndClosesOnlyAfterTheAnswerAllowsIt)
{
    windows->open(offlineCopy(7));
    DrawingEditorModel &dirty = model(7);
    ASSERT_TRUE(waitUntilStarted(dirty));
    ASSERT_TRUE(makeDirty(dirty));
    QPointer<DrawingEditorModel> watched(&dirty);

    // Refused while the question is out; a second click asks nothing more.
    EXPECT_FALSE(close(7));
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alerts().first()->text(), QStringLiteral("Save your markups?"));
    EXPECT_FALSE(close(7));
    QTest::qWait(100);
    EXPECT_EQ(alerts().size(), 1);

    ASSERT_TRUE(answerAlert(QStringLiteral("Cancel")));
    QTest::qWait(100);
    EXPECT_TRUE(windows->window(QStringLiteral("sheet-7")));
    EXPECT_EQ(received(dirty, QStringLiteral("save")), 0);

    // "Save": the page is asked once, answers, and the window goes.
    answerSavesWith(dirty, QStringLiteral("ok"));
    EXPECT_FALSE(close(7));
    ASSERT_TRUE(answerAlert(QStringLiteral("Save")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return windows->keys().isEmpty(); }));
    EXPECT_TRUE(gone(watched));
}

TEST_F(SheetViewerWindowsTest, DontSaveClosesTheDirtyWindowAsIs)
{
    windows->open(offlineCopy(7));
    DrawingEditorModel &dirty = model(7);
    ASSERT_TRUE(waitUntilStarted(dirty));
    ASSERT_TRUE(makeDirty(dirty));
    answerSavesWith(dirty, QStringLiteral("none"));

    EXPECT_FALSE(close(7));
    ASSERT_TRUE(answerAlert(QStringLiteral("Don't Save")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return windows->keys().isEmpty(); }));
}

} // namespace
