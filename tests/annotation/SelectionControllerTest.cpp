#include "annotation/SelectionController.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationUndoManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

namespace {

using S = AnnotationShape;

// Control returns to the event loop: the undo step of this event closes.
void endEvent()
{
    QCoreApplication::processEvents();
}

class SelectionControllerTest : public ::testing::Test
{
protected:
    Annotation &add(AnnotationShape shape)
    {
        document->setAnnotations(document->annotations() +
                                 QList{Annotation::make(std::move(shape))});
        return const_cast<Annotation &>(document->annotations().last());
    }
    const AnnotationShape &shapeOf(const QUuid &id) const
    {
        for (const Annotation &a : document->annotations())
            if (a.id == id)
                return a.shape;
        throw std::runtime_error("no such annotation");
    }
    void drag(QPointF from, QPointF to, bool shift = false)
    {
        selection.mouseDown(from, shift, 2);
        selection.mouseDragged(to);
        selection.mouseUp();
        endEvent();
    }

    std::shared_ptr<AnnotationDocument> document =
        std::make_shared<AnnotationDocument>(QImage(400, 300, QImage::Format_ARGB32));
    SelectionController selection{document};
    int changes = 0;

    void SetUp() override
    {
        selection.onChange = [this] { ++changes; };
    }
};

} // namespace

TEST_F(SelectionControllerTest, HitTestsEachKindOfMark)
{
    struct Case
    {
        const char *name;
        AnnotationShape shape;
        QPointF point;
        qreal radius;
        bool hit;
    };
    const Case cases[] = {
        {"half a pixel outside a 4-wide line",
         S::Line{{0, 10}, {100, 10}, Qt::red, 4},
         {50, 12.5},
         1,
         true},
        {"beyond the line's reach", S::Line{{0, 10}, {100, 10}, Qt::red, 4}, {50, 13.5}, 1, false},
        {"just past the end of an arrow",
         S::Arrow{{0, 0}, {100, 0}, Qt::red, 2},
         {104.5, 0},
         3,
         false},
        {"at the end of an arrow's reach",
         S::Arrow{{0, 0}, {100, 0}, Qt::red, 2},
         {104, 0},
         3,
         true},
        {"stroke between its points",
         S::Stroke{{{0, 0}, {10, 0}, {10, 10}}, Qt::red, 2},
         {11, 5},
         0.5,
         true},
        {"stroke without points", S::Stroke{{}, Qt::red, 20}, {0, 0}, 5, false},
        {"inside an outlined rectangle", S::Rect{{10, 10, 50, 50}, Qt::red, 2}, {30, 30}, 0, true},
        {"callout tip far from the bubble",
         S::Callout{{0, 0, 50, 30}, {200, 200}, {}, Qt::red, 14, false},
         {203, 203},
         0,
         true},
        {"step by its radius", S::NumberedStep{1, {50, 50}, 14, Qt::red}, {50, 66}, 2, true},
        {"crop never", S::Crop{{0, 0, 400, 300}}, {10, 10}, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectionController::hits(c.shape, c.point, c.radius), c.hit);
    }
}

TEST_F(SelectionControllerTest, ClicksShiftClicksAndMarqueeChooseTheSelection)
{
    const QUuid lower = add(S::Rect{{10, 10, 100, 100}, Qt::red, 2}).id;
    const QUuid upper = add(S::Rect{{50, 50, 100, 100}, Qt::blue, 2}).id;
    const QUuid apart = add(S::FilledRect{{300, 200, 20, 20}, Qt::black}).id;
    add(S::Crop{{0, 0, 400, 300}});

    selection.mouseDown({60, 60}, false, 2); // the later of two overlapping marks
    selection.mouseUp();
    EXPECT_EQ(selection.selection(), QSet<QUuid>{upper});
    selection.mouseDown({305, 205}, true, 2);
    selection.mouseUp();
    EXPECT_EQ(selection.selection(), (QSet<QUuid>{upper, apart}));
    selection.mouseDown({305, 205}, true, 2); // Shift-click again takes it out
    selection.mouseUp();
    EXPECT_EQ(selection.selection(), QSet<QUuid>{upper});
    selection.mouseDown({390, 10}, true, 2); // empty image with Shift keeps it
    EXPECT_EQ(selection.selection(), QSet<QUuid>{upper});
    selection.mouseDown({390, 10}, false, 2); // without Shift clears it
    EXPECT_TRUE(selection.selection().isEmpty());

    selection.setMarqueeSelection(QRectF(0, 0, 60, 60));
    EXPECT_EQ(selection.selection(), (QSet<QUuid>{lower, upper}));
    selection.selectAll();
    EXPECT_EQ(selection.selection(), (QSet<QUuid>{lower, upper, apart})); // never the crop
    EXPECT_EQ(changes, 6);
}

TEST_F(SelectionControllerTest, BodyDragsStopAtTheImageEdgeAndAreOneUndoStep)
{
    const QUuid box = add(S::Rect{{20, 20, 40, 40}, Qt::red, 2}).id;
    const int revision = document->revision();
    selection.mouseDown({30, 30}, false, 2);
    selection.mouseDragged({0, 30}); // wants 30 left, has room for 20
    EXPECT_EQ(shapeOf(box).as<S::Rect>()->rect, QRectF(0, 20, 40, 40));
    EXPECT_EQ(document->revision(), revision); // live changes only
    selection.mouseDragged({-5, 30});          // still at the edge
    selection.mouseDragged({5, 30});           // back by less than the overshoot: no move
    EXPECT_EQ(shapeOf(box).as<S::Rect>()->rect, QRectF(0, 20, 40, 40));
    selection.mouseDragged({20, 30});
    EXPECT_EQ(shapeOf(box).as<S::Rect>()->rect, QRectF(10, 20, 40, 40));
    EXPECT_TRUE(selection.mouseUp());
    endEvent();
    EXPECT_GT(document->revision(), revision);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Edit Annotation"));

    document->undoManager().undo();
    EXPECT_EQ(shapeOf(box).as<S::Rect>()->rect, QRectF(20, 20, 40, 40));
    document->undoManager().redo();
    EXPECT_EQ(shapeOf(box).as<S::Rect>()->rect, QRectF(10, 20, 40, 40));
    document->undoManager().undo();
    EXPECT_EQ(shapeOf(box).as<S::Rect>()->rect, QRectF(20, 20, 40, 40));
}

TEST_F(SelectionControllerTest, ASelectionWiderThanTheImageMovesFreely)
{
    const QUuid wide = add(S::Rect{{-50, 10, 500, 40}, Qt::red, 2}).id;
    drag({100, 30}, {70, 30});
    EXPECT_EQ(shapeOf(wide).as<S::Rect>()->rect, QRectF(-80, 10, 500, 40));
}

TEST_F(SelectionControllerTest, ACalloutMovedAloneKeepsItsTip)
{
    const QUuid callout =
        add(S::Callout{{100, 100, 80, 40}, {50, 50}, QStringLiteral("x"), Qt::red, 14, false}).id;
    const QUuid other = add(S::FilledRect{{300, 200, 10, 10}, Qt::black}).id;
    drag({120, 120}, {140, 130});
    EXPECT_EQ(shapeOf(callout).as<S::Callout>()->bubble, QRectF(120, 110, 80, 40));
    EXPECT_EQ(shapeOf(callout).as<S::Callout>()->tip, QPointF(50, 50));

    selection.setSelection({callout, other});
    drag({130, 120}, {120, 120});
    EXPECT_EQ(shapeOf(callout).as<S::Callout>()->bubble, QRectF(110, 110, 80, 40));
    EXPECT_EQ(shapeOf(callout).as<S::Callout>()->tip, QPointF(40, 50));
}

TEST_F(SelectionControllerTest, HandlesResizeWithinTheCropArea)
{
    const QUuid box = add(S::Rect{{100, 100, 50, 50}, Qt::red, 2}).id;
    selection.setSelection({box});
    drag({100, 125}, {170, 125}); // the left handle past the right edge
    EXPECT_EQ(shapeOf(box).as<S::Rect>()->rect, QRectF(150, 100, 20, 50));

    document->applyCrop(QRectF(120, 80, 100, 100));
    endEvent();
    drag({170, 150}, {300, 250}); // bottom right, limited to the crop
    EXPECT_EQ(shapeOf(box).as<S::Rect>()->rect, QRectF(150, 100, 70, 80));
}

TEST_F(SelectionControllerTest, ResizingScalesTextAndKeepsSpotlightsUsable)
{
    const S text = S::Text{QStringLiteral("Hello"), {0, 0}, Qt::black, 40, 100};
    const qreal height = text.bounds().height();
    const S half = text.resizingRect(SelectionHandle::bottom, QPointF(0, height / 2));
    EXPECT_NEAR(half.as<S::Text>()->fontSize, 20, 1e-9);
    const S tiny = text.resizingRect(SelectionHandle::bottomRight, QPointF(3, 0.5));
    EXPECT_EQ(tiny.as<S::Text>()->fontSize, 6); // never below 6
    EXPECT_EQ(tiny.as<S::Text>()->width, 24);   // never narrower than 24
    const S huge = text.resizingRect(SelectionHandle::bottom, QPointF(0, height * 50));
    EXPECT_EQ(huge.as<S::Text>()->fontSize, 400); // never above 400

    const S spot = S::Spotlight{{50, 50}, 20};
    const S thin = spot.resizingRect(SelectionHandle::bottomRight, QPointF(33, 130));
    EXPECT_EQ(thin.as<S::Spotlight>()->radius, 4);
    // Lines and strokes have no box to resize.
    const S line = S::Line{{0, 0}, {5, 5}, Qt::red, 2};
    EXPECT_EQ(line.resizingRect(SelectionHandle::right, {100, 100}).as<S::Line>()->to,
              QPointF(5, 5));
}

TEST_F(SelectionControllerTest, NudgesAtTheEdgeRegisterNothing)
{
    const QUuid box = add(S::Rect{{0, 0, 10, 10}, Qt::red, 2}).id;
    selection.setSelection({box});
    selection.nudgeSelection(QSizeF(-1, 0));
    endEvent();
    EXPECT_FALSE(document->undoManager().canUndo());
    selection.nudgeSelection(QSizeF(2, 3));
    endEvent();
    EXPECT_EQ(shapeOf(box).as<S::Rect>()->rect, QRectF(2, 3, 10, 10));
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Move Annotation"));
}

TEST_F(SelectionControllerTest, RestylingTakesOnlyWhatEachKindCarries)
{
    const QUuid text = add(S::Text{QStringLiteral("a"), {0, 0}, Qt::black, 18, 100}).id;
    const QUuid filled = add(S::FilledRect{{0, 0, 5, 5}, Qt::black}).id;
    const QUuid pen = add(S::Stroke{{{0, 0}, {5, 5}}, Qt::black, 3}).id;
    selection.setSelection({text, filled, pen});
    selection.applyStyle(std::nullopt, 9, std::nullopt);
    endEvent();
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Restyle Annotation"));
    EXPECT_EQ(shapeOf(text).as<S::Text>()->fontSize, 18);
    EXPECT_EQ(shapeOf(pen).as<S::Stroke>()->width, 9);

    selection.applyStyle(QColor(84, 196, 252), std::nullopt, 30);
    EXPECT_EQ(shapeOf(text).as<S::Text>()->color, QColor(84, 196, 252));
    EXPECT_EQ(shapeOf(text).as<S::Text>()->fontSize, 30);
    EXPECT_EQ(shapeOf(filled).as<S::FilledRect>()->color, QColor(84, 196, 252));
}

TEST_F(SelectionControllerTest, CalloutsGrowAwayFromTheirTailForLargerText)
{
    const QString words = QStringLiteral("A callout with quite a few words in it");
    const S below = S::Callout{{100, 100, 120, 40}, {160, 300}, words, Qt::red, 14, false};
    const QRectF grown = below.styled(std::nullopt, std::nullopt, 40).as<S::Callout>()->bubble;
    EXPECT_GT(grown.height(), 40);
    EXPECT_EQ(grown.bottom(), 140); // tail points down: grows upwards
    EXPECT_EQ(grown.width(), 120);

    const S above = S::Callout{{100, 100, 120, 40}, {160, 10}, words, Qt::red, 14, false};
    EXPECT_EQ(above.styled(std::nullopt, std::nullopt, 40).as<S::Callout>()->bubble.top(), 100);
    // A smaller font never shrinks the bubble.
    const S brief =
        S::Callout{{100, 100, 120, 40}, {160, 10}, QStringLiteral("Hi"), Qt::red, 14, false};
    EXPECT_EQ(brief.styled(std::nullopt, std::nullopt, 8).as<S::Callout>()->bubble,
              QRectF(100, 100, 120, 40));
}

TEST_F(SelectionControllerTest, TheSummaryCountsOnlyAnnotationsThatStillExist)
{
    const QUuid first = add(S::Text{QStringLiteral("a"), {0, 0}, Qt::blue, 31, 100}).id;
    selection.setSelection({first});
    AnnotationSelectionInfo info = selection.selectionStyleInfo();
    EXPECT_EQ(info.count, 1);
    EXPECT_TRUE(info.isTextLike);
    EXPECT_EQ(info.fontSize, 31);
    EXPECT_EQ(info.color, QColor(Qt::blue));

    document->add(Annotation::make(S::Rect{{0, 0, 10, 10}, Qt::red, 2}));
    endEvent();
    selection.setSelection({first, document->annotations().last().id});
    document->undoManager().undo(); // the rectangle goes, its id stays selected
    info = selection.selectionStyleInfo();
    EXPECT_EQ(info.count, 1);
    EXPECT_TRUE(info.isTextLike); // the one that is left is a text

    selection.deleteSelection();
    endEvent();
    EXPECT_EQ(selection.selectionStyleInfo(), AnnotationSelectionInfo{});
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Delete Annotation"));
    document->undoManager().undo();
    EXPECT_EQ(document->annotations().size(), 1);
}
