#include "CanvasTestSupport.h"
#include "annotation/AnnotationRenderer.h"
#include "annotation/AnnotationText.h"
#include "annotation/AnnotationToolbarControls.h"

#include <QPlainTextEdit>
#include <QSignalSpy>

namespace {

using S = AnnotationShape;
using K = S::Kind;

const QColor blue(0, 0, 255);

class AnnotationCanvasTest : public CanvasFixture
{
protected:
    const Annotation &last() const { return document->annotations().last(); }
    QPlainTextEdit *editor() const
    {
        return qobject_cast<QPlainTextEdit *>(canvas->activeTextEditor());
    }
};

} // namespace

TEST_F(AnnotationCanvasTest, EveryDrawingToolMakesItsMarkFromADrag)
{
    struct Case
    {
        const char *name;
        AnnotationTool tool;
        QList<QPointF> path; // image pixels
        std::optional<K> made;
    };
    const Case cases[] = {
        {"pen with one move", AnnotationTool::pen(blue, 3), {{10, 10}, {30, 20}}, K::Stroke},
        {"pen click", AnnotationTool::pen(blue, 3), {{10, 10}}, std::nullopt},
        {"highlighter",
         AnnotationTool::highlighter(blue, 14),
         {{10, 10}, {20, 10}, {40, 10}},
         K::Highlighter},
        {"arrow", AnnotationTool::arrow(blue, 3), {{10, 10}, {60, 40}}, K::Arrow},
        {"arrow of exactly 4", AnnotationTool::arrow(blue, 3), {{10, 10}, {14, 10}}, std::nullopt},
        {"line", AnnotationTool::line(blue, 3), {{10, 10}, {60, 10}}, K::Line},
        {"rectangle 5 x 5", AnnotationTool::rect(blue, 3), {{10, 10}, {15, 15}}, K::Rect},
        {"rectangle 4 x 50", AnnotationTool::rect(blue, 3), {{10, 10}, {14, 60}}, std::nullopt},
        {"filled rectangle", AnnotationTool::filledRect(blue), {{10, 10}, {50, 50}}, K::FilledRect},
        {"ellipse", AnnotationTool::ellipse(blue, 3), {{10, 10}, {50, 50}}, K::Ellipse},
        {"filled ellipse",
         AnnotationTool::filledEllipse(blue),
         {{10, 10}, {50, 50}},
         K::FilledEllipse},
        {"blur", AnnotationTool::blurRect(12), {{10, 10}, {50, 50}}, K::BlurRect},
        {"redact", AnnotationTool::redact(24), {{10, 10}, {50, 50}}, K::FilledRect},
        {"spotlight", AnnotationTool::spotlight(), {{100, 100}, {130, 100}}, K::Spotlight},
        {"step click", AnnotationTool::numberedStep(blue), {{70, 80}}, K::NumberedStep},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        document->setAnnotations({});
        useTool(c.tool);
        drag(c.path);
        if (!c.made) {
            EXPECT_TRUE(document->annotations().isEmpty());
            continue;
        }
        ASSERT_EQ(document->annotations().size(), 1);
        EXPECT_EQ(last().shape.kind(), *c.made);
        EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Add Annotation"));
    }
}

TEST_F(AnnotationCanvasTest, NewMarksCarryTheToolsStyleAndStayInsideTheImage)
{
    useTool(AnnotationTool::rect(blue, 7));
    drag({{380, 250}, {450, 400}});
    const auto *rect = last().shape.as<S::Rect>();
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->rect, QRectF(380, 250, 20, 50)); // the corner stops at the image edge
    EXPECT_EQ(rect->color, blue);
    EXPECT_EQ(rect->width, 7);

    useTool(AnnotationTool::redact(24));
    drag({{10, 10}, {50, 40}});
    EXPECT_TRUE(last().isRedaction);
    EXPECT_EQ(last().shape.as<S::FilledRect>()->color, QColor(Qt::black));

    useTool(AnnotationTool::numberedStep(blue));
    click({-20, 150});
    const auto *step = last().shape.as<S::NumberedStep>();
    EXPECT_EQ(step->center, QPointF(0, 150));
    EXPECT_EQ(step->radius, 14);
    EXPECT_EQ(step->number, 1);

    useTool(AnnotationTool::spotlight());
    drag({{390, 150}, {390, 250}});
    const auto *spot = last().shape.as<S::Spotlight>();
    EXPECT_EQ(spot->center, QPointF(390, 150));
    EXPECT_EQ(spot->radius, 10); // cut to the room left to the right edge
}

TEST_F(AnnotationCanvasTest, ADrawingToolPressedOnAMarkMovesItInstead)
{
    document->add(Annotation::make(S::Rect{{100, 100, 50, 50}, Qt::red, 2}));
    endEvent();
    useTool(AnnotationTool::arrow(blue, 3));
    drag({{120, 120}, {140, 130}});
    ASSERT_EQ(document->annotations().size(), 1);
    EXPECT_EQ(last().shape.as<S::Rect>()->rect, QRectF(120, 110, 50, 50));
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Edit Annotation"));

    key(Qt::Key_Z, Qt::ControlModifier, canvas);
    EXPECT_EQ(last().shape.as<S::Rect>()->rect, QRectF(100, 100, 50, 50));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, canvas);
    EXPECT_EQ(last().shape.as<S::Rect>()->rect, QRectF(120, 110, 50, 50));
}

TEST_F(AnnotationCanvasTest, SelectMoveResizeNudgeAndDelete)
{
    document->add(Annotation::make(S::Rect{{100, 100, 50, 50}, Qt::red, 2}));
    document->add(Annotation::make(S::FilledEllipse{{300, 200, 40, 40}, Qt::green}));
    endEvent();
    const QUuid rect = document->annotations()[0].id;
    useTool(AnnotationTool::select());
    QSignalSpy reported(canvas, &AnnotationCanvasView::selectionChanged);

    // A rubber band from empty image selects what it meets.
    drag({{90, 90}, {120, 120}});
    EXPECT_EQ(canvas->selection().selection(), QSet<QUuid>{rect});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported.last().first().value<AnnotationSelectionInfo>().count, 1);

    // The right handle widens it.
    drag({{150, 125}, {180, 125}});
    EXPECT_EQ(document->annotations()[0].shape.as<S::Rect>()->rect, QRectF(100, 100, 80, 50));

    // Arrow keys move by one view point: half an image pixel here; Shift by ten.
    key(Qt::Key_Right, Qt::NoModifier, canvas);
    key(Qt::Key_Down, Qt::ShiftModifier, canvas);
    EXPECT_EQ(document->annotations()[0].shape.as<S::Rect>()->rect, QRectF(100.5, 105, 80, 50));

    // Shift-click adds, Ctrl+A takes all, Delete removes as one step.
    click({320, 220}, Qt::ShiftModifier);
    EXPECT_EQ(canvas->selection().selection().size(), 2);
    key(Qt::Key_Delete, Qt::NoModifier, canvas);
    EXPECT_TRUE(document->annotations().isEmpty());
    key(Qt::Key_Z, Qt::ControlModifier, canvas);
    EXPECT_EQ(document->annotations().size(), 2);
    key(Qt::Key_A, Qt::ControlModifier, canvas);
    EXPECT_EQ(canvas->selection().selection().size(), 2);
}

TEST_F(AnnotationCanvasTest, AnUndoneSelectionIsReportedAsGone)
{
    useTool(AnnotationTool::rect(blue, 3));
    drag({{10, 10}, {60, 60}});
    useTool(AnnotationTool::select());
    click({30, 30});
    QSignalSpy reported(canvas, &AnnotationCanvasView::selectionChanged);
    key(Qt::Key_Z, Qt::ControlModifier, canvas);
    ASSERT_TRUE(document->annotations().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported.last().first().value<AnnotationSelectionInfo>().count, 0);
}

TEST_F(AnnotationCanvasTest, TextIsTypedInPlaceAndCommittedOrCancelled)
{
    useTool(AnnotationTool::text(blue, 18));
    click({100, 100});
    ASSERT_TRUE(editor());
    type(QStringLiteral("abc"));
    click({300, 250}); // elsewhere: commits, then opens a new empty text there
    ASSERT_EQ(document->annotations().size(), 1);
    const auto *text = last().shape.as<S::Text>();
    EXPECT_EQ(text->content, QStringLiteral("abc"));
    EXPECT_EQ(text->origin, QPointF(100, 100));
    EXPECT_EQ(text->color, blue);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Add Annotation"));

    type(QStringLiteral("dropped"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(canvas->isEditingText());
    EXPECT_EQ(document->annotations().size(), 1);

    // Return breaks the line; the edit stays open.
    click({50, 200});
    type(QStringLiteral("one"));
    key(Qt::Key_Return);
    type(QStringLiteral("two"));
    EXPECT_TRUE(canvas->isEditingText());
    canvas->commitTextIfEditing();
    EXPECT_EQ(last().shape.as<S::Text>()->content, QStringLiteral("one\ntwo"));

    // A new text box starts wrapping 6 pixels before the right edge of the image.
    click({376, 10});
    EXPECT_EQ(canvas->textWidth(), 24);
    canvas->cancelTextEditing();
}

TEST_F(AnnotationCanvasTest, AnExistingTextIsReEditedAndRemovedWhenEmptied)
{
    document->add(Annotation::make(S::Text{QStringLiteral("Hello"), {100, 100}, blue, 18, 120}));
    endEvent();
    const QUuid id = last().id;
    useTool(AnnotationTool::arrow(blue, 3));
    doubleClick({110, 105});
    ASSERT_TRUE(editor());
    EXPECT_EQ(canvas->editingAnnotationID(), id);
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("Hello"));
    type(QStringLiteral(" world"));
    canvas->commitTextIfEditing();
    EXPECT_EQ(last().shape.as<S::Text>()->content, QStringLiteral("Hello world"));
    EXPECT_EQ(last().id, id);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Edit Text"));

    doubleClick({110, 105});
    editor()->selectAll();
    key(Qt::Key_Backspace);
    canvas->commitTextIfEditing();
    EXPECT_TRUE(document->annotations().isEmpty());
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Delete Annotation"));
}

TEST_F(AnnotationCanvasTest, CalloutsNeedALongEnoughDragAndKeepTheirPlaceholder)
{
    useTool(AnnotationTool::callout(blue, 14));
    drag({{100, 100}, {105, 100}}); // 10 view points
    EXPECT_FALSE(canvas->isEditingText());
    drag({{100, 100}, {107, 100}}); // 14 view points
    ASSERT_TRUE(canvas->isEditingText());
    EXPECT_EQ(canvas->calloutBubble(), QRectF(130, 84, 60, 32));
    canvas->commitTextIfEditing();
    const auto *callout = last().shape.as<S::Callout>();
    ASSERT_TRUE(callout);
    EXPECT_EQ(callout->content, QStringLiteral("Callout"));
    EXPECT_EQ(callout->tip, QPointF(100, 100));
    EXPECT_FALSE(callout->filled);

    // Re-editing the placeholder starts from an empty text; typing grows the bubble.
    doubleClick({150, 100});
    ASSERT_TRUE(editor());
    EXPECT_TRUE(editor()->toPlainText().isEmpty());
    type(QStringLiteral("A much longer text that needs a few lines"));
    EXPECT_GT(canvas->calloutBubble()->height(), 32);
    canvas->commitTextIfEditing();
    EXPECT_EQ(last().shape.as<S::Callout>()->content,
              QStringLiteral("A much longer text that needs a few lines"));
}

TEST_F(AnnotationCanvasTest, CropRectanglesAreDraggedAppliedAndDropped)
{
    useTool(AnnotationTool::crop());
    drag({{10, 10}, {19, 210}});
    EXPECT_EQ(canvas->pendingCropRect(), std::nullopt); // 9 wide: dropped
    drag({{50, 40}, {250, 140}});
    EXPECT_EQ(canvas->pendingCropRect(), QRectF(50, 40, 200, 100));
    drag({{250, 140}, {450, 200}}); // the bottom-right handle, limited to the image
    EXPECT_EQ(canvas->pendingCropRect(), QRectF(50, 40, 350, 160));
    drag({{100, 100}, {80, 90}}); // inside: moves it
    EXPECT_EQ(canvas->pendingCropRect(), QRectF(30, 30, 350, 160));

    key(Qt::Key_Return, Qt::NoModifier, canvas);
    EXPECT_TRUE(document->cropApplied());
    EXPECT_EQ(document->appliedCropRect(), QRectF(30, 30, 350, 160));
    EXPECT_EQ(document->selectedTool().kind(), AnnotationTool::Kind::Select);
    EXPECT_EQ(canvas->geometry().srcRect(), QRectF(30, 30, 350, 160));

    // A new crop starts by removing the applied one as one step.
    useTool(AnnotationTool::crop());
    press({100, 100});
    release({100, 100});
    endEvent();
    EXPECT_FALSE(document->cropApplied());
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Remove Crop"));
}

TEST_F(AnnotationCanvasTest, MarkersReportPressesAndClampedMoves)
{
    canvas->setMarkers({{7, 1, 50, 50, false}, {9, 2, 50, 50, true}});
    canvas->setMarkerRadius(5);
    QSignalSpy selected(canvas, &AnnotationCanvasView::markerSelected);
    QSignalSpy moved(canvas, &AnnotationCanvasView::markerMoved);
    EXPECT_EQ(canvas->markerHitTest(QPointF(410, 300)), 9); // within 8 + 2, the later one
    EXPECT_EQ(canvas->markerHitTest(QPointF(411, 300)), std::nullopt);

    drag({{200, 150}, {100, 75}, {500, -10}});
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().first().toInt(), 9);
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0], (QVariantList{9, 25.0, 25.0}));
    EXPECT_EQ(moved[1], (QVariantList{9, 100.0, 0.0}));
    EXPECT_TRUE(document->annotations().isEmpty());
}

TEST_F(AnnotationCanvasTest, ASwappedDocumentGetsItsOpenEditFirst)
{
    useTool(AnnotationTool::text(blue, 18));
    click({100, 100});
    type(QStringLiteral("kept"));
    auto other = std::make_shared<AnnotationDocument>(QImage(400, 300, QImage::Format_ARGB32));
    other->setSelectedTool(AnnotationTool::text(Qt::red, 12)); // the same kind of tool
    canvas->setDocument(other);
    ASSERT_EQ(document->annotations().size(), 1);
    EXPECT_EQ(document->annotations().first().shape.as<S::Text>()->content, QStringLiteral("kept"));
    EXPECT_TRUE(other->annotations().isEmpty());
    EXPECT_FALSE(canvas->isEditingText());
    // The old document's commit hook no longer reaches this canvas.
    EXPECT_FALSE(document->commitPendingEdit());
    EXPECT_TRUE(other->commitPendingEdit());
}

TEST_F(AnnotationCanvasTest, ToolKeysNeverTakeLettersBeingTyped)
{
    key(Qt::Key_R, Qt::NoModifier, canvas);
    EXPECT_EQ(document->selectedTool().kind(), AnnotationTool::Kind::Rect);
    key(Qt::Key_T, Qt::NoModifier, canvas);
    ASSERT_EQ(document->selectedTool().kind(), AnnotationTool::Kind::Text);

    click({100, 100});
    ASSERT_TRUE(editor());
    type(QStringLiteral("pearl"));
    EXPECT_EQ(document->selectedTool().kind(), AnnotationTool::Kind::Text);
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("pearl"));
    canvas->commitTextIfEditing();

    lineEdit->setFocus();
    type(QStringLiteral("crop"));
    EXPECT_EQ(lineEdit->text(), QStringLiteral("crop"));
    EXPECT_EQ(document->selectedTool().kind(), AnnotationTool::Kind::Text);
}

namespace {

// How many rows, from the first to the last, hold ink of `color`.
int inkedRows(const QImage &image, const QColor &color)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - color.red()) < 40 && qAbs(pixel.green() - color.green()) < 40 &&
                qAbs(pixel.blue() - color.blue()) < 40) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// A text whose box only just holds it on one line keeps one line on the canvas at
// every zoom, as in the export; at 2:1 a scaled font once broke it onto two.
TEST(AnnotationCanvasText, LinesBreakOnTheCanvasWhereTheyBreakInTheExport)
{
    const QColor ink(200, 20, 160);
    const QString content = QStringLiteral("Check the flange welds");
    const qreal fontSize = 18;
    const qreal width = AnnotationText::measure(content, fontSize, 1000).width() + 1;
    QImage paper(400, 120, QImage::Format_ARGB32);
    paper.fill(Qt::white);
    auto document = std::make_shared<AnnotationDocument>(paper);
    document->add(Annotation::make(AnnotationShape::Text{content, {10, 10}, ink, fontSize, width}));
    const QImage exported = AnnotationRenderer::render(*document);
    const int exportRows = inkedRows(exported, ink);
    ASSERT_GT(exportRows, 0);

    for (const qreal zoom : {0.5, 0.8, 1.0, 1.37, 2.0, 2.6}) {
        SCOPED_TRACE(zoom);
        AnnotationCanvasView canvas(document);
        canvas.setFixedSize(QSizeF(400 * zoom, 120 * zoom).toSize());
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        const QImage shown = canvas.grab().toImage();
        // One line at the export's height scaled to the view, not two.
        EXPECT_NEAR(inkedRows(shown, ink) / zoom, exportRows, fontSize * 0.5);
    }
}

} // namespace
