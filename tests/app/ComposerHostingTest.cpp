#include "annotation/Annotation.h"
#include "app/AppDelegate.h"
#include "app/ComposerCaptures.h"
#include "app/ComposerHost.h"
#include "app/SopAppFixture.h"
#include "app/TourActions.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyNotifications.h"
#include "composer/ComposerCanvasColumn.h"
#include "composer/ComposerOutline.h"
#include "composer/ComposerSaveControls.h"
#include "composer/ComposerSession.h"
#include "composer/OutlineRows.h"
#include "composer/ScreenshotSourcePopover.h"
#include "composer/TourComposerView.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/SOPSectionView.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/OneScreenshotSop.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/TourLocalStore.h"
#include "ui/FocusableTextField.h"
#include "ui/OVButton.h"
#include "ui/TokenLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

namespace {

// The running application with its main window on the SOP section.
class ComposerHostingTest : public SopAppFixture
{
protected:
    void SetUp() override
    {
        SopAppFixture::SetUp();
        launch();
        delegate->openMainWindow(MainSection::sop);
    }

    SOPSectionView *section() const { return mainWindow()->findChild<SOPSectionView *>(); }
    TourComposerView *composer() const { return mainWindow()->findChild<TourComposerView *>(); }
    // A SOP of one screenshot "A" with one step, opened in the composer as the library
    // opens one; returns once its screenshot's drawing is open.
    std::shared_ptr<ComposerSession> openOneScreenshot()
    {
        auto store = oneScreenshotSop(pngOf({80, 60}, Qt::white));
        delegate->composerModel().present(store, std::nullopt);
        std::shared_ptr<ComposerSession> session = delegate->composerHost()->session();
        if (session)
            (void)QTest::qWaitFor([&] { return bool(session->document(s("A"))); });
        return session;
    }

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
    // While the composer shows, the capture hotkeys take screenshots into it.
    EXPECT_TRUE(captureGoesToTheComposer());

    // Away to the screenshots and back: the same session shows again.
    MainWindowView *view = delegate->mainWindowController().view();
    view->setSelectedSection(MainSection::screenshot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !composer(); }));
    view->setSelectedSection(MainSection::sop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer() && composer()->isVisible(); }));
    EXPECT_EQ(&composer()->session(), session.get());

    // File ▸ Save (Ctrl+S) with the focus in the composer saves on this computer.
    composer()->backButton()->setFocus();
    QTest::keyClick(mainWindow(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->savedTourName().has_value(); }));
    EXPECT_TRUE(session->savedOffline());

    // Without a title neither Save nor Ctrl+S does anything.
    session->edit([](TourLocalMetadata &m) { m.name.clear(); });
    ASSERT_TRUE(session->hasUnsavedChanges());
    QTest::keyClick(mainWindow(), Qt::Key_S, Qt::ControlModifier);
    QTest::qWait(100);
    EXPECT_FALSE(session->isSaving());
    EXPECT_TRUE(session->hasUnsavedChanges());
    session->edit([](TourLocalMetadata &m) { m.name = s("Month end"); });

    // Export asks where in Qt's own file dialog and writes the file there.
    const QString exported = home.path() + s("/Month end shared.orvtour");
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor(
            [] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); });
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->selectFile(exported);
            QMetaObject::invokeMethod(dialog, &QDialog::accept);
        }
    });
    composer()->saveControls()->exportButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(exported); }));

    // Sync to Orvelo creates the tour on the connected server.
    server.on("POST", s("/api/v1/orvelo_capture/recorded_tour"),
              FakeServer::Response::json(R"({"tour_id": 77, "step_count": 0})"));
    ASSERT_TRUE(composer()->saveControls()->syncButton()->isVisible());
    composer()->saveControls()->syncButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->metadata().odooTourId == 77; }, 10000));
    EXPECT_EQ(session->store()->metadata().odooTourId, 77);

    // Back gives way to the library, which lists the new SOP.
    composer()->backButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section() && section()->listPage()->isVisible(); }));
    EXPECT_FALSE(delegate->composerModel().store());
    EXPECT_FALSE(delegate->composerHost()->session());
    EXPECT_FALSE(captureGoesToTheComposer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return section()->body() == SOPSectionView::Body::grid; }));
}

TEST_F(ComposerHostingTest, WithASourceHandlerTheShownComposerTakesTheCaptureHotkeys)
{
    QList<std::pair<ScreenshotSource, SourceTarget>> handled;
    delegate->composerHost()->setSourceHandler(
        [&handled](ScreenshotSource source, SourceTarget target) {
            handled.append({source, target});
        });
    section()->newButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer() && composer()->isVisible(); }));
    const std::shared_ptr<ComposerSession> session = delegate->composerHost()->session();
    ASSERT_TRUE(session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isLoading(); }));
    EXPECT_TRUE(captureGoesToTheComposer());

    // Only a kind the coordinator sends is a capture request.
    const QString key = CaptureCoordinator::composerCaptureKindKey;
    const QList<QVariantMap> requests = {
        {},
        {{key, s("1")}},
        {{key, 7}},
        {{key, -1}},
        {{key, int(ComposerCaptureKind::Region)}},
        {{key, int(ComposerCaptureKind::Window)}},
        {{key, int(ComposerCaptureKind::FullScreen)}},
    };
    for (const QVariantMap &request : requests)
        center.post(HotkeyNotifications::composerCaptureRequested, request);
    const QList<std::pair<ScreenshotSource, SourceTarget>> expected = {
        {ScreenshotSource::area, SourceTarget::newShot()},
        {ScreenshotSource::window, SourceTarget::newShot()},
        {ScreenshotSource::fullScreen, SourceTarget::newShot()},
    };
    EXPECT_EQ(handled, expected);

    // An edit just before a rail switch is repacked once, while the composer is away.
    int repacks = 0;
    QObject observer;
    center.observe(SettingsStore::toursChangedNotification, &observer,
                   [&](const QVariantMap &) { ++repacks; });
    session->edit([](TourLocalMetadata &m) { m.summary = s("Monthly"); });
    MainWindowView *view = delegate->mainWindowController().view();
    view->setSelectedSection(MainSection::screenshot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !captureGoesToTheComposer(); }));
    clock.advance(ComposerSession::repackDelay / 2);
    view->setSelectedSection(MainSection::sop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return captureGoesToTheComposer(); }));
    clock.advance(ComposerSession::repackDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return repacks == 1; }));
    QTest::qWait(100);
    clock.advance(ComposerSession::repackDelay);
    QTest::qWait(50);
    EXPECT_EQ(repacks, 1);
}

TEST_F(ComposerHostingTest, EveryWayOutButDiscardWritesTheDrawingsNotOnDiskYet)
{
    struct Row
    {
        const char *way;
        std::function<void()> leave;
        bool written;
    };
    // Quitting comes last: the application is done after it.
    const QList<Row> rows = {
        {"Back", [this] { composer()->backButton()->click(); }, true},
        {"Discard", [this] { composer()->saveControls()->discardButton()->click(); }, false},
        {"closing the main window", [this] { mainWindow()->close(); }, true},
        {"quitting", [this] { delegate->requestTermination(); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.way);
        delegate->openMainWindow(MainSection::sop);
        const std::shared_ptr<ComposerSession> session = openOneScreenshot();
        ASSERT_TRUE(session && session->document(s("A")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return composer() && composer()->isVisible(); }));
        const QString annotated = session->store()->tourDirectory() + s("/annotated/A.png");
        session->document(s("A"))->add(
            Annotation::make(AnnotationShape::Rect{QRectF(10, 10, 30, 20), Qt::red, 3}));

        row.leave();
        if (row.written) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(annotated); }));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return session->store()->metadata().shots[0].hasAnnotated; }));
        } else {
            QTest::qWait(200);
            EXPECT_FALSE(QFileInfo::exists(annotated));
        }
    }
}

TEST_F(ComposerHostingTest, TheLeftColumnRestructuresASOPThatReopensAsItWasLeft)
{
    section()->newButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer() && composer()->isVisible(); }));
    std::shared_ptr<ComposerSession> session = delegate->composerHost()->session();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isLoading(); }));
    const QString file = session->orvtourURL()->toLocalFile();
    // Two screenshots arrive (taking them is the canvas's business): A with A1, A2, B with B1.
    session->edit([](TourLocalMetadata &m) {
        m.name = s("Month end");
        for (const char *id : {"A", "B"}) {
            TourShot shot;
            shot.id = s(id);
            m.shots.append(shot);
        }
        for (const char *step : {"A1", "A2", "B1"}) {
            TourLocalStep added;
            added.shotId = s(step).left(1);
            added.content = s(step);
            m.steps.append(added);
        }
    });
    ComposerOutline *outline = composer()->outline();
    mainWindow()->resize(1200, 900);
    mainWindow()->raise();
    mainWindow()->activateWindow();
    QTest::qWait(300);

    // A real drag: A1 by its handle onto B1's row puts it in front of B1, in B.
    OutlineShotGroup *a = outline->shotGroup(s("A"));
    OutlineShotGroup *b = outline->shotGroup(s("B"));
    ASSERT_TRUE(a && b);
    const QPoint from =
        a->stepRow(0)->handle()->mapToGlobal(a->stepRow(0)->handle()->rect().center());
    const QPoint to = b->stepRow(2)->mapToGlobal(b->stepRow(2)->rect().center());
    auto at = [](const QPoint &point) {
        return QStringList{s("mousemove"), QString::number(point.x()), QString::number(point.y())};
    };
    QStringList drag = at(from);
    drag << s("sleep") << s("0.3") << s("mousedown") << s("1") << s("sleep") << s("0.2");
    drag << at(from + QPoint(0, 12)) << s("sleep") << s("0.3") << at(to - QPoint(0, 6))
         << s("sleep") << s("0.3");
    drag << at(to) << s("sleep") << s("0.4") << s("mouseup") << s("1");
    QProcess xdotool;
    xdotool.start(s("xdotool"), drag);
    ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 15000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return session->metadata().steps[1].content == s("A1"); }, 5000));
    // The file follows through the session's write queue, later under load.
    const QString metadataPath = session->store()->tourDirectory() + s("/metadata.json");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(metadataPath);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QJsonObject metadata = QJsonDocument::fromJson(file.readAll()).object();
            return metadata[s("steps")][1][s("content")].toString() == s("A1");
        },
        5000));
    const ToolRun python =
        runTool(s("/usr/bin/python3"), {s("-c"), s(R"(
import json, sys
steps = json.load(open(sys.argv[1]))["steps"]
print(" ".join(step["shotId"] + ":" + step["content"] for step in steps))
)"),
                                        session->store()->tourDirectory() + s("/metadata.json")});
    EXPECT_EQ(QString::fromUtf8(python.output).trimmed(), s("A:A2 B:A1 B:B1"))
        << python.errors.toStdString();
    EXPECT_FALSE(session->draggingStepIndex());

    // A step added to A, a section heading B, A renamed from its title.
    a->addStepButton()->click();
    outline->addSectionButton()->click();
    const QString sectionId = session->metadata().shots.constLast().id;
    session->handleShotDrop(sectionId, s("B"));
    QTest::mouseClick(a->header(), Qt::LeftButton, {}, a->titleLabel()->geometry().center());
    ASSERT_TRUE(a->titleField());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->titleField()->isBeingEdited(); }));
    QTest::keyClicks(a->titleField()->control(), s("Ledger"));
    QTest::keyClick(a->titleField()->control(), Qt::Key_Return);

    // Back, and the file is written after the pause; opening it again shows the SOP as
    // it was left.
    const QDateTime before = QFileInfo(file).lastModified();
    composer()->backButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section() && section()->listPage()->isVisible(); }));
    session.reset();
    QTest::qWait(100);
    clock.advance(ComposerSession::repackDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(file).lastModified() != before; }));
    QTest::qWait(200);
    delegate->tourActions()->importOrvTourFile(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer() && composer()->isVisible(); }));
    session = delegate->composerHost()->session();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session && !session->isLoading(); }));
    outline = composer()->outline();
    QStringList rows;
    for (QWidget *row : outline->rows()) {
        if (auto *heading = qobject_cast<OutlineSectionRow *>(row))
            rows << s("section:") + heading->titleField()->text();
        else if (auto *group = qobject_cast<OutlineShotGroup *>(row))
            rows << group->titleLabel()->text() + s("(") + group->countLabel()->text() + s(")");
    }
    EXPECT_EQ(rows.join(u' '), s("Ledger(2 steps) section:New section Screenshot 2(2 steps)"));
    QStringList steps;
    for (const TourLocalStep &step : session->metadata().steps)
        steps << step.content;
    EXPECT_EQ(steps.join(u' '), s("A2 A1 B1 New step \u2014 describe the action"));
}

TEST_F(ComposerHostingTest, ScreenshotsComeFromAFileAndFromACaptureWhileTheWindowStepsAside)
{
    section()->newButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer() && composer()->isVisible(); }));
    std::shared_ptr<ComposerSession> session = delegate->composerHost()->session();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isLoading(); }));
    ComposerOutline *outline = composer()->outline();

    // "Import file…" asks in Qt's file dialog; the file becomes a screenshot on the canvas.
    const QString file = home.path() + s("/ledger.png");
    put(file, pngOf({160, 100}, Qt::darkGreen));
    outline->addScreenshotButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outline->sourcePopover(); }));
    // The dialog opens once the popover has closed: answered when it shows.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            answer.stop();
            dialog->selectFile(file);
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        }
    });
    answer.start(20);
    outline->sourcePopover()->row(s("Import file\u2026"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->metadata().shots.size() == 1; }, 10000));
    EXPECT_EQ(session->metadata().shots[0].label, s("ledger.png"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return composer()->canvasColumn()->mode() == ComposerCanvasColumn::Mode::editor; },
        10000));

    // A full-screen capture: the main window leaves the screen meanwhile and comes back.
    bool leftTheScreen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { leftTheScreen |= !mainWindow()->isVisible(); });
    watch.start(5);
    outline->addScreenshotButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outline->sourcePopover(); }));
    outline->sourcePopover()->row(s("Capture"))->click();
    outline->sourcePopover()->row(s("Full Screen"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mainWindow()->isVisible(); }));
    clock.advance(ComposerCaptures::settleDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->metadata().shots.size() == 2; }, 10000));
    watch.stop();
    EXPECT_TRUE(leftTheScreen);
    EXPECT_TRUE(mainWindow()->isVisible());
    const QString captured = session->metadata().shots[1].id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(session->document(captured)); }, 10000));
    EXPECT_EQ(session->document(captured)->baseImage().size(), QSize(1440, 900));
    EXPECT_EQ(session->metadata().steps.size(), 2);
}
