#include "GalleryFixture.h"

#include "annotation/AnnotationEditorView.h"
#include "annotation/AnnotationEditorWindowController.h"
#include "history/CaptureHistoryModel.h"
#include "history/CaptureHistoryView.h"
#include "history/CaptureHistoryWindowController.h"
#include "history/DetailPanel.h"
#include "history/ThumbnailLoader.h"
#include "ui/FocusableTextField.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>

namespace {

class CaptureHistoryViewTest : public GalleryFixture
{
protected:
    std::unique_ptr<CaptureHistoryView> makeView()
    {
        auto view = std::make_unique<CaptureHistoryView>(history, actions);
        view->resize(760, 500);
        view->show();
        return view;
    }

    static QStringList shownNames(const CaptureHistoryView &view)
    {
        QStringList names;
        for (const CaptureHistoryEntry &entry : view.model()->entries())
            names << entry.sourceDescription;
        return names;
    }

    // Clicks the cell of a document in the grid.
    static void clickCell(CaptureHistoryView &view, const QString &filePath)
    {
        const int row = view.model()->rowOf(filePath);
        ASSERT_GE(row, 0);
        const QRect cell = view.grid()->visualRect(view.model()->index(row));
        QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    static void answer(QMessageBox *alert, const QString &buttonText)
    {
        ASSERT_TRUE(alert);
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text().remove(u'&') == buttonText) {
                button->click();
                return;
            }
        }
        FAIL() << "no button " << buttonText.toStdString();
    }

    static void trigger(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no item " << text.toStdString();
    }
};

} // namespace

TEST_F(CaptureHistoryViewTest, SearchFiltersByNameIgnoringCase)
{
    auto view = makeView();
    EXPECT_EQ(view->gridNote(), QStringLiteral("No captures yet"));
    EXPECT_EQ(view->placeholderText(), QStringLiteral("Select a capture to preview"));

    add(QStringLiteral("Invoice March"));
    add(QStringLiteral("invoice-april"));
    add(QStringLiteral("Team photo"));
    EXPECT_TRUE(view->isGridShown()) << "new screenshots show at once";
    EXPECT_EQ(shownNames(*view), (QStringList{QStringLiteral("Team photo"), QStringLiteral("invoice-april"),
                                              QStringLiteral("Invoice March")}));
    EXPECT_FALSE(view->clearButton()->isVisible());

    const struct
    {
        const char *query;
        QStringList names;
    } rows[] = {
        {"INVOICE", {QStringLiteral("invoice-april"), QStringLiteral("Invoice March")}},
        {" ", {QStringLiteral("Team photo"), QStringLiteral("Invoice March")}},
        {"  ", {}},
        {"photo", {QStringLiteral("Team photo")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.query);
        view->setSearchText(QString::fromUtf8(row.query));
        EXPECT_EQ(shownNames(*view), row.names);
        EXPECT_TRUE(view->clearButton()->isVisible());
        EXPECT_EQ(view->gridNote(), row.names.isEmpty() ? QStringLiteral("No results") : QString());
    }
    // A new capture that matches appears first; one that does not stays out.
    view->setSearchText(QStringLiteral("invoice"));
    add(QStringLiteral("Invoice May"));
    add(QStringLiteral("Holiday"));
    EXPECT_EQ(shownNames(*view).first(), QStringLiteral("Invoice May"));
    EXPECT_EQ(shownNames(*view).size(), 3);

    view->clearButton()->click();
    EXPECT_EQ(view->searchText(), QString());
    EXPECT_EQ(view->searchField()->text(), QString());
    EXPECT_FALSE(view->clearButton()->isVisible());
    EXPECT_EQ(shownNames(*view).size(), 5);
}

TEST_F(CaptureHistoryViewTest, ClickedCellShowsItsPanelAndSurvivesSearch)
{
    const CaptureHistoryEntry first = add(QStringLiteral("alpha"));
    add(QStringLiteral("beta"));
    auto view = makeView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    clickCell(*view, first.filePath);
    ASSERT_TRUE(view->selected());
    EXPECT_EQ(view->selected()->filePath, first.filePath);
    ASSERT_TRUE(view->detailPanel());
    EXPECT_EQ(view->detailPanel()->sourceLabel()->text(), QStringLiteral("alpha"));
    EXPECT_EQ(view->detailPanel()->timeLabel()->text(), DetailPanel::timestampText(first.timestamp));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detailPanel()->hasPreview(); }, 5000));
    EXPECT_FALSE(view->detailPanel()->busyIndicator()->isVisible());
    QStringList tips;
    for (QAbstractButton *button : view->detailPanel()->actionButtons())
        tips << button->toolTip();
    EXPECT_EQ(tips, (QStringList{QStringLiteral("Copy"), QStringLiteral("Save"), QStringLiteral("Annotate"),
                                 QStringLiteral("Pin to Screen"), QStringLiteral("Delete")}));

    // Clicking it again keeps it; a search that hides it keeps the panel.
    clickCell(*view, first.filePath);
    EXPECT_EQ(view->selected()->filePath, first.filePath);
    view->setSearchText(QStringLiteral("beta"));
    EXPECT_EQ(shownNames(*view), QStringList{QStringLiteral("beta")});
    ASSERT_TRUE(view->detailPanel());
    EXPECT_EQ(view->detailPanel()->entry().filePath, first.filePath);
}

TEST_F(CaptureHistoryViewTest, ImageActionsReadTheCachedFullImage)
{
    const CaptureHistoryEntry entry = add(QStringLiteral("acted on"));
    auto view = makeView();
    std::unique_ptr<QMenu> menu(view->makeContextMenu(entry, nullptr));
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Copy"), QStringLiteral("Save\u2026"), QStringLiteral("Annotate"),
                                  QStringLiteral("Pin to Screen"), QStringLiteral("-"), QStringLiteral("Delete")}));
    EXPECT_FALSE(view->selected()) << "a context menu does not select";

    // Read and decoded off the GUI thread: the actions follow shortly.
    trigger(menu.get(), QStringLiteral("Save\u2026"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty(); }, 5000));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].size(), QSize(96, 60));
    trigger(menu.get(), QStringLiteral("Pin to Screen"));
    trigger(menu.get(), QStringLiteral("Pin to Screen"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinned.size() == 2; }, 5000));
    EXPECT_NE(pinned[0].id, pinned[1].id) << "every pin is its own panel";
    EXPECT_EQ(pinned[0].source.description(), QStringLiteral("acted on"));

    trigger(menu.get(), QStringLiteral("Copy"));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QImage::fromData(clipboardPNG(), "PNG").size() == QSize(96, 60); }, 5000));
    EXPECT_EQ(QImage::fromData(clipboardPNG(), "PNG").size(), QSize(96, 60));

    // Without the cached image every image action does nothing.
    QFile::remove(entry.fullImagePath);
    saved.clear();
    pinned.clear();
    trigger(menu.get(), QStringLiteral("Save\u2026"));
    trigger(menu.get(), QStringLiteral("Pin to Screen"));
    trigger(menu.get(), QStringLiteral("Annotate"));
    QTest::qWait(100);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(pinned.isEmpty());
    EXPECT_FALSE(editors->annotationEditorController().view());
    view->select(entry);
    QTest::qWait(100);
    EXPECT_FALSE(view->detailPanel()->hasPreview());
    EXPECT_FALSE(view->detailPanel()->busyIndicator()->isHidden());
}

TEST_F(CaptureHistoryViewTest, AnnotateOpensTheEditorOnTheStoredDocument)
{
    const CaptureHistoryEntry entry = add(QStringLiteral("to annotate"), QDateTime::currentDateTime(), true);
    auto view = makeView();
    view->select(entry);
    // A reload renews the ids; the editor must still save into this screenshot.
    awaitTask(history.loadEntries());
    const QUuid current = listed(entry.filePath)->id;
    ASSERT_NE(current, entry.id);
    EXPECT_EQ(view->selected()->id, current);

    view->annotate(*view->selected());
    AnnotationEditorWindowController &window = editors->annotationEditorController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.view() != nullptr; }, 5000));
    EXPECT_EQ(window.window()->windowTitle(), QStringLiteral("Annotate \u2014 to annotate"));
    EXPECT_EQ(window.view()->document()->annotations().size(), 1) << "the markup stays editable";
    window.view()->document()->add(
        Annotation::make(AnnotationShape::Rect{QRectF(30, 30, 10, 10), Qt::blue, 2}));
    for (int i = 0; i < 10; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        QCoreApplication::processEvents();
    }
    settle();
    ASSERT_EQ(history.entries().size(), 1) << "no second copy";
    EXPECT_EQ(AnnotationDocument::loadOrvCap(entry.filePath)->annotations().size(), 2);
    window.close();
}

TEST_F(CaptureHistoryViewTest, DeleteByMenuLeavesTheSelectionAlone)
{
    const CaptureHistoryEntry keep = add(QStringLiteral("keep"));
    const CaptureHistoryEntry doomed = add(QStringLiteral("doomed"));
    auto view = makeView();
    view->select(keep);
    std::unique_ptr<QMenu> menu(view->makeContextMenu(doomed, nullptr));
    trigger(menu.get(), QStringLiteral("Delete"));
    ASSERT_TRUE(view->deleteAlert());
    EXPECT_EQ(view->deleteAlert()->text(), QStringLiteral("Delete Capture?"));
    EXPECT_EQ(view->deleteAlert()->informativeText(), QStringLiteral("This cannot be undone."));
    answer(view->deleteAlert(), QStringLiteral("Cancel"));
    EXPECT_FALSE(view->confirmDelete());
    settle();
    EXPECT_EQ(history.entries().size(), 2);

    trigger(menu.get(), QStringLiteral("Delete"));
    answer(view->deleteAlert(), QStringLiteral("Delete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.entries().size() == 1; }, 5000));
    EXPECT_FALSE(QFileInfo::exists(doomed.filePath));
    ASSERT_TRUE(view->selected());
    EXPECT_EQ(view->selected()->filePath, keep.filePath);
}

TEST_F(CaptureHistoryViewTest, DeletingTheSelectionClearsThePanelAtOnce)
{
    const CaptureHistoryEntry doomed = add(QStringLiteral("doomed"));
    auto view = makeView();
    view->select(doomed);
    ASSERT_TRUE(view->detailPanel());
    view->detailPanel()->actionButtons().last()->click();
    ASSERT_TRUE(view->deleteAlert());
    answer(view->deleteAlert(), QStringLiteral("Delete"));
    // Before the store has removed anything.
    EXPECT_FALSE(view->selected());
    EXPECT_EQ(view->placeholderText(), QStringLiteral("Select a capture to preview"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.entries().isEmpty(); }, 5000));
    EXPECT_FALSE(QFileInfo::exists(doomed.filePath));
    EXPECT_EQ(view->gridNote(), QStringLiteral("No captures yet"));
}

TEST_F(CaptureHistoryViewTest, SelectionFromBeforeAReloadActsOnTheSameDocument)
{
    add(QStringLiteral("bystander"));
    const CaptureHistoryEntry doomed = add(QStringLiteral("doomed"));
    auto view = makeView();
    view->select(doomed);
    awaitTask(history.loadEntries());
    ASSERT_NE(listed(doomed.filePath)->id, doomed.id);
    // The delete asked with the old copy still reaches the screenshot.
    view->askToDelete(doomed);
    answer(view->deleteAlert(), QStringLiteral("Delete"));
    EXPECT_FALSE(view->selected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.entries().size() == 1; }, 5000));
    EXPECT_FALSE(QFileInfo::exists(doomed.filePath));

    // A screenshot no longer in the history is neither deleted nor annotated through
    // its stale copy: its file stays.
    const QString elsewhere = home.path() + QStringLiteral("/Elsewhere");
    const CaptureHistoryEntry left = history.entries().first();
    view->select(left);
    settings.setCaptureSaveLocation(elsewhere);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.entries().isEmpty(); }, 5000));
    ASSERT_TRUE(view->detailPanel()) << "the panel keeps what it showed";
    EXPECT_EQ(view->detailPanel()->entry().filePath, left.filePath);
    view->annotate(left);
    QTest::qWait(100);
    EXPECT_FALSE(editors->annotationEditorController().view());
    view->askToDelete(left);
    answer(view->deleteAlert(), QStringLiteral("Delete"));
    settle();
    EXPECT_TRUE(QFileInfo::exists(left.filePath));
}

TEST_F(CaptureHistoryViewTest, WindowIsMadeOnceAndKeepsItsState)
{
    add(QStringLiteral("one"));
    CaptureHistoryWindowController controller(actions);
    EXPECT_FALSE(controller.window());
    controller.open(history);
    QWidget *window = controller.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Capture History"));
    EXPECT_EQ(window->minimumSize(), QSize(560, 360));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    controller.view()->setSearchText(QStringLiteral("on"));
    controller.view()->select(history.entries().first());
    window->resize(800, 520);
    window->close();
    EXPECT_FALSE(window->isVisible());

    controller.open(history);
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller.view()->searchText(), QStringLiteral("on"));
    EXPECT_EQ(controller.view()->searchField()->text(), QStringLiteral("on"));
    EXPECT_TRUE(controller.view()->selected());
    EXPECT_EQ(window->size(), QSize(800, 520));

    // A picture of the window to look at, kept with the build's artifacts.
    const QString artifacts = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts"));
    QTest::qWait(300);
    if (QDir().mkpath(artifacts))
        window->grab().save(artifacts + QStringLiteral("/capture-history-window.png"));
}

TEST_F(CaptureHistoryViewTest, GridOfThousandsReadsOnlyVisibleThumbnails)
{
    // Entries of one document each; their thumbnails are counted as they are read.
    for (int i = 0; i < 300; ++i)
        add(QStringLiteral("shot %1").arg(i));
    auto view = makeView();
    const auto loadedCount = [&] {
        int loaded = 0;
        for (const CaptureHistoryEntry &entry : history.entries())
            loaded += ThumbnailLoader::cached(entry.thumbnailPath, entry.previewVersion).isNull() ? 0 : 1;
        return loaded;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadedCount() > 0; }, 5000));
    QTest::qWait(200);
    const int loaded = loadedCount();
    EXPECT_LT(loaded, 100) << "only cells on screen ask for their images";
    // The grid lays out one cell per entry without a widget each.
    EXPECT_EQ(view->model()->rowCount(), 300);
    EXPECT_LT(view->grid()->findChildren<QWidget *>().size(), 20);
}
