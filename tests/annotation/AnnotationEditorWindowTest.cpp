#include "annotation/AnnotationCanvasView.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationEditorView.h"
#include "annotation/AnnotationEditorWindowController.h"
#include "annotation/AnnotationToolbar.h"
#include "annotation/DragOutHandle.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

using S = AnnotationShape;

QImage picture(int width = 320, int height = 200)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(90, 90, 90));
    return image;
}

Annotation rect(qreal x)
{
    return Annotation::make(S::Rect{{x, 10, 20, 20}, Qt::red, 2});
}

class AnnotationEditorWindowTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        controller.close();
        QCoreApplication::processEvents();
    }

    // Lets fake time pass in steps, running what wakes up.
    void pass(std::chrono::milliseconds duration)
    {
        for (auto left = duration; left > 0ms; left -= 100ms) {
            clock.advance(std::min(left, std::chrono::milliseconds(100)));
            QCoreApplication::processEvents();
        }
    }
    void edit(qreal x)
    {
        document->add(rect(x));
        QCoreApplication::processEvents();
    }
    void open(std::function<void()> onDelete = {})
    {
        controller.open(
            document, QStringLiteral("Full Display"),
            [this](const QImage &image, const std::shared_ptr<AnnotationDocument> &doc) {
                saved.append({image, doc});
            },
            [this](std::shared_ptr<AnnotationDocument> snapshot) -> QCoro::Task<> {
                autosaved.append(int(snapshot->annotations().size()));
                co_return;
            },
            std::move(onDelete));
    }

    FakeClock clock;
    AnnotationEditorWindowController controller{clock};
    std::shared_ptr<AnnotationDocument> document = std::make_shared<AnnotationDocument>(picture());
    QList<std::pair<QImage, std::shared_ptr<AnnotationDocument>>> saved;
    QList<int> autosaved;
};

} // namespace

TEST_F(AnnotationEditorWindowTest, EditsAreAutosavedOnceAfterTheLastChange)
{
    open();
    ASSERT_TRUE(controller.window());
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Annotate — Full Display"));
    for (int i = 0; i < 5; ++i) {
        edit(10 * i);
        pass(500ms);
    }
    EXPECT_TRUE(autosaved.isEmpty());
    pass(400ms);
    EXPECT_EQ(autosaved, QList<int>{5});
    edit(100);
    pass(900ms);
    EXPECT_EQ(autosaved, (QList<int>{5, 6}));
}

TEST_F(AnnotationEditorWindowTest, ClosingHandsPendingEditsOverAtOnce)
{
    open();
    edit(10);
    pass(300ms);
    QWidget *window = controller.window();
    window->close(); // the title bar's close button
    QCoreApplication::processEvents();
    EXPECT_EQ(autosaved, QList<int>{1});
    EXPECT_EQ(controller.window(), nullptr);
    pass(1000ms);
    EXPECT_EQ(autosaved, QList<int>{1});
    EXPECT_TRUE(awaitTask(controller.flush())); // nothing open: nothing to do
}

TEST_F(AnnotationEditorWindowTest, OpeningAnotherCaptureSavesTheFirstOne)
{
    open();
    edit(10);
    auto second = std::make_shared<AnnotationDocument>(picture());
    QList<int> secondSaves;
    controller.open(second, QStringLiteral("Window: Notes"), {},
                    [&](std::shared_ptr<AnnotationDocument> s) -> QCoro::Task<> {
                        secondSaves.append(int(s->annotations().size()));
                        co_return;
                    });
    QCoreApplication::processEvents();
    EXPECT_EQ(autosaved, QList<int>{1});
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Annotate — Window: Notes"));
    second->add(rect(5));
    EXPECT_TRUE(awaitTask(controller.flush()));
    EXPECT_EQ(secondSaves, QList<int>{1});
    EXPECT_TRUE(awaitTask(controller.flush())); // nothing new: no second snapshot
    EXPECT_EQ(secondSaves, QList<int>{1});
}

TEST_F(AnnotationEditorWindowTest, FlushCommitsATextBeingTyped)
{
    open();
    AnnotationCanvasView *canvas = controller.view()->canvas();
    document->setSelectedTool(AnnotationTool::text(Qt::red, 18));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    ASSERT_TRUE(canvas->isEditingText());
    QTest::keyClicks(canvas->activeTextEditor(), QStringLiteral("note"));
    EXPECT_TRUE(awaitTask(controller.flush()));
    EXPECT_EQ(autosaved, QList<int>{1});
    ASSERT_EQ(document->annotations().size(), 1);
    EXPECT_EQ(document->annotations().first().shape.as<S::Text>()->content, QStringLiteral("note"));
}

TEST_F(AnnotationEditorWindowTest, SaveHandsTheLiveDocumentOverAndSkipsThatAutosave)
{
    open();
    edit(10);
    pass(300ms);
    static_cast<QAbstractButton *>(controller.view()->button(QStringLiteral("save")))->click();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().second, document);
    EXPECT_EQ(saved.first().first.size(), QSize(320, 200));
    AnnotationEditorView *view = controller.view();
    QWidget *banner = view->savedBanner();
    EXPECT_TRUE(banner->isVisible());
    // It leaves every button clear: the header's (Close among them) and the toolbar's.
    QList<QWidget *> controls;
    for (const char *name : {"save", "export", "close"})
        controls.append(view->button(QString::fromLatin1(name)));
    for (QAbstractButton *tool : view->toolbar()->findChildren<QAbstractButton *>())
        controls.append(tool);
    for (QWidget *control : controls) {
        if (!control || !control->isVisible())
            continue;
        const QRect area(control->mapTo(view, QPoint(0, 0)), control->size());
        EXPECT_FALSE(banner->geometry().intersects(area)) << control->objectName().toStdString();
    }
    pass(1000ms);
    EXPECT_TRUE(autosaved.isEmpty());
}

TEST_F(AnnotationEditorWindowTest, AConfirmedDeleteSavesNothingAndClosesTheWindow)
{
    int deletes = 0;
    open([&] { ++deletes; });
    edit(10);
    pass(300ms);
    AnnotationEditorView *view = controller.view();
    view->requestDelete();
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(view->alert()->text(), QStringLiteral("Delete this screenshot?"));
    // Return answers Cancel, and the alert leaves its title room in the title bar.
    QPointer<QMessageBox> first = view->alert();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    QFont bold = first->font();
    bold.setBold(true);
    EXPECT_GT(first->width(), QFontMetrics(bold).horizontalAdvance(first->windowTitle()) + 100);
    QTest::keyClick(first, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(deletes, 0);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    view->requestDelete();
    // Cancel leaves everything as it was.
    const QList<QAbstractButton *> buttons = view->alert()->buttons();
    for (QAbstractButton *b : buttons)
        if (b->text() == QStringLiteral("Cancel"))
            b->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(deletes, 0);
    ASSERT_TRUE(controller.window());

    view->requestDelete();
    for (QAbstractButton *b : view->alert()->buttons())
        if (b->text() == QStringLiteral("Delete")) {
            b->click();
            break;
        }
    QCoreApplication::processEvents();
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(controller.window(), nullptr);
    pass(1000ms);
    EXPECT_TRUE(autosaved.isEmpty());
}

TEST_F(AnnotationEditorWindowTest, TheScreenShowsTheCaptureAndItsCallbacks)
{
    auto big = std::make_shared<AnnotationDocument>(picture(1920, 1080));
    AnnotationEditorView bare(big, QStringLiteral("Region 10×20"), {});
    EXPECT_EQ(bare.findChild<QLabel *>(QStringLiteral("pixelSize"))->text(),
              QStringLiteral("· 1920 × 1080"));
    EXPECT_EQ(bare.button(QStringLiteral("back")), nullptr);
    EXPECT_EQ(bare.button(QStringLiteral("close")), nullptr);
    EXPECT_FALSE(bare.button(QStringLiteral("delete"))->isEnabled());
    EXPECT_FALSE(bare.button(QStringLiteral("clear"))->isEnabled());
    big->add(rect(1));
    EXPECT_TRUE(bare.button(QStringLiteral("clear"))->isEnabled());
    static_cast<QAbstractButton *>(bare.button(QStringLiteral("clear")))->click();
    EXPECT_TRUE(big->annotations().isEmpty());
    QCoreApplication::processEvents();
    big->undoManager();
    // Save with no callbacks at all asks where to save the editable document.
    bare.handleSave();
    auto *dialog = bare.findChild<QFileDialog *>(QStringLiteral("saveAsDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(bare.savedBanner()->isVisibleTo(&bare));
    dialog->reject();

    AnnotationEditorView::Callbacks dismissOnly;
    int dismissed = 0;
    dismissOnly.onDismiss = [&] { ++dismissed; };
    AnnotationEditorView withDismiss(big, QStringLiteral("x"), dismissOnly);
    withDismiss.handleSave();
    EXPECT_TRUE(withDismiss.savedBanner()->isVisibleTo(&withDismiss));
    static_cast<QAbstractButton *>(withDismiss.button(QStringLiteral("close")))->click();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(AnnotationEditorWindowTest, TheDragHandleDragsAFreshPngFile)
{
    DragOutHandle handle;
    QList<QUrl> dragged;
    QImage lastPicture;
    handle.setDragRunner([&](QMimeData *data, const QImage &p, QPoint hotSpot) {
        dragged.append(data->urls());
        lastPicture = p;
        EXPECT_EQ(hotSpot, QPoint(60, 40));
        delete data;
    });
    EXPECT_EQ(handle.filename(), QStringLiteral("Annotated Capture.png"));
    QTest::mousePress(&handle, Qt::LeftButton); // no image provider: nothing
    EXPECT_TRUE(dragged.isEmpty());

    QColor fill = Qt::red;
    handle.setImageProvider([&] {
        QImage image(1000, 2000, QImage::Format_ARGB32);
        image.fill(fill);
        return image;
    });
    handle.setFilename(QStringLiteral("Window: a/b.png"));
    QTest::mousePress(&handle, Qt::LeftButton);
    fill = Qt::blue;
    QTest::mousePress(&handle, Qt::LeftButton);
    ASSERT_EQ(dragged.size(), 2);
    const QString path = dragged.last().toLocalFile();
    EXPECT_EQ(path, DragOutHandle::dragFolder() + QStringLiteral("/Window: a-b.png"));
    EXPECT_EQ(lastPicture.size(), QSize(120, 80));
    const QImage written(path);
    EXPECT_EQ(written.size(), QSize(1000, 2000));
    EXPECT_EQ(written.pixelColor(5, 5), QColor(Qt::blue)); // the second press replaced it
    EXPECT_EQ(QFile(DragOutHandle::dragFolder()).permissions() & QFile::ReadOther, 0);

    handle.setImageProvider([] { return QImage(); });
    QTest::mousePress(&handle, Qt::LeftButton);
    EXPECT_EQ(dragged.size(), 2);
}
