#include "CanvasTestSupport.h"
#include "annotation/AnnotationEditorView.h"
#include "annotation/AnnotationToolbarControls.h"
#include "annotation/PalettePopover.h"
#include "support/AnnotationToolbarStates.h"
#include "support/FitCheck.h"
#include "ui/Appearance.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>

namespace {

using S = AnnotationShape;
using ToolKind = AnnotationTool::Kind;

const QColor sky(84, 196, 252);

class AnnotationToolbarTest : public CanvasFixture
{
protected:
    AnnotationToolButton *button(ToolKind kind) const
    {
        for (AnnotationToolButton *b : toolbar->toolButtons())
            if (b->tool().kind() == kind)
                return b;
        return nullptr;
    }
    SplitToolButton *split(ToolKind primary) const
    {
        for (SplitToolButton *s : toolbar->splitButtons())
            if (s->primaryTool().kind() == primary)
                return s;
        return nullptr;
    }
    QUuid addAndSelect(AnnotationShape shape)
    {
        document->add(Annotation::make(std::move(shape)));
        endEvent();
        const QUuid id = document->annotations().last().id;
        canvas->selection().setSelection({id});
        toolbar->setSelectionInfo(canvas->selection().selectionStyleInfo());
        return id;
    }
};

} // namespace

TEST_F(AnnotationToolbarTest, ChoosingAToolAppliesTheToolbarsStyle)
{
    toolbar->chooseColor(sky);
    QTest::mouseClick(button(ToolKind::Pen), Qt::LeftButton);
    EXPECT_EQ(document->selectedTool().kind(), ToolKind::Pen);
    EXPECT_EQ(document->selectedTool().color(), sky);
    EXPECT_EQ(document->selectedTool().width(), 4);

    struct Case
    {
        ToolKind kind;
        qreal strokeWidth;
        std::optional<qreal> width;
        std::optional<qreal> fontSize;
        std::optional<qreal> radius;
    };
    const Case cases[] = {
        {ToolKind::Highlighter, 2, 14, {}, {}},  {ToolKind::Highlighter, 5, 20, {}, {}},
        {ToolKind::Arrow, 5, 5, {}, {}},         {ToolKind::Redact, 5, 5, {}, {}},
        {ToolKind::Text, 5, {}, 18, {}},         {ToolKind::BlurRect, 5, {}, {}, 20},
        {ToolKind::NumberedStep, 5, {}, {}, {}}, {ToolKind::Spotlight, 5, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(AnnotationTool::label(c.kind).toStdString());
        toolbar->widthSlider()->setValue(c.strokeWidth);
        Q_EMIT toolbar->widthSlider()->valueEdited(c.strokeWidth);
        const AnnotationTool tool =
            toolbar->activeTool(AnnotationTool::withStyle(c.kind, Qt::red, 1, 1, 1));
        EXPECT_EQ(tool.kind(), c.kind);
        EXPECT_EQ(tool.width(), c.width);
        EXPECT_EQ(tool.fontSize(), c.fontSize);
        EXPECT_EQ(tool.radius(), c.radius);
        EXPECT_EQ(tool.color().has_value(), AnnotationTool::carriesColor(c.kind));
    }

    // The highlighter's width follows the slider at four times, at least 14.
    QTest::mouseClick(button(ToolKind::Highlighter), Qt::LeftButton);
    toolbar->widthSlider()->slider()->setValue(toolbar->widthSlider()->slider()->maximum());
    EXPECT_EQ(document->selectedTool().width(), 96);
    EXPECT_EQ(toolbar->widthSlider()->labelText(), QStringLiteral("24px"));
}

TEST_F(AnnotationToolbarTest, DisabledToolsIgnoreClicksAndKeys)
{
    toolbar->setDisabledKeys({u's'});
    AnnotationToolButton *step = button(ToolKind::NumberedStep);
    EXPECT_TRUE(step->isToolDisabled());
    EXPECT_EQ(step->toolTip(), QStringLiteral("Step — numbers come from steps here"));
    EXPECT_EQ(button(ToolKind::Pen)->toolTip(), QStringLiteral("Pen  [P]"));
    QTest::mouseClick(step, Qt::LeftButton);
    key(Qt::Key_S, Qt::NoModifier, canvas);
    EXPECT_EQ(document->selectedTool().kind(), ToolKind::Pen);
    key(Qt::Key_V, Qt::NoModifier, canvas);
    EXPECT_EQ(document->selectedTool().kind(), ToolKind::Select);
}

TEST_F(AnnotationToolbarTest, SplitButtonsKeepTheVariantInUse)
{
    SplitToolButton *rect = split(ToolKind::Rect);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->toolTip(), QStringLiteral("Rectangle  [R] — click for styles"));
    rect->styleMenu()->actions().at(1)->trigger();
    EXPECT_EQ(document->selectedTool().kind(), ToolKind::FilledRect);
    EXPECT_TRUE(rect->isActive());
    EXPECT_EQ(rect->toolTip(), QStringLiteral("Filled Rect  [F] — click for styles"));

    key(Qt::Key_R, Qt::NoModifier, canvas); // the main half applies the variant in use
    EXPECT_EQ(document->selectedTool().kind(), ToolKind::FilledRect);
    useTool(AnnotationTool::select());
    key(Qt::Key_R, Qt::NoModifier, canvas); // with another tool in use: the outlined one
    EXPECT_EQ(document->selectedTool().kind(), ToolKind::Rect);

    useTool(AnnotationTool::filledEllipse(Qt::red));
    EXPECT_TRUE(split(ToolKind::Ellipse)->isActive());
    EXPECT_FALSE(rect->isActive());
    EXPECT_EQ(rect->activeTool().kind(), ToolKind::Rect);
}

TEST_F(AnnotationToolbarTest, PickingAnotherToolEndsTheTextBeingTyped)
{
    QTest::mouseClick(button(ToolKind::Text), Qt::LeftButton);
    click({60, 60});
    type(QStringLiteral("abc"));
    ASSERT_TRUE(canvas->isEditingText());
    QTest::mouseClick(button(ToolKind::Arrow), Qt::LeftButton);
    EXPECT_FALSE(canvas->isEditingText());
    ASSERT_EQ(document->annotations().size(), 1);
    EXPECT_EQ(document->annotations().first().shape.as<S::Text>()->content, QStringLiteral("abc"));
    // The next keys are tool shortcuts again.
    key(Qt::Key_R, Qt::NoModifier, canvas);
    EXPECT_EQ(document->selectedTool().kind(), ToolKind::Rect);
    EXPECT_EQ(document->annotations().first().shape.as<S::Text>()->content, QStringLiteral("abc"));
}

TEST_F(AnnotationToolbarTest, ControlsShowForTheToolAndTheSelection)
{
    useTool(AnnotationTool::select());
    EXPECT_FALSE(toolbar->colorControls()->isVisibleTo(toolbar));
    EXPECT_FALSE(toolbar->widthSlider()->isVisibleTo(toolbar));
    addAndSelect(S::Rect{{10, 10, 30, 30}, Qt::red, 2});
    EXPECT_TRUE(toolbar->colorControls()->isVisibleTo(toolbar));

    struct Case
    {
        AnnotationTool tool;
        const char *shown;
    };
    canvas->selection().setSelection({});
    toolbar->setSelectionInfo({});
    const Case cases[] = {
        {AnnotationTool::pen(Qt::red, 3), "widthSlider"},
        {AnnotationTool::text(Qt::red, 18), "fontSlider"},
        {AnnotationTool::callout(Qt::red, 14), "fontSlider"},
        {AnnotationTool::blurRect(20), "blurSlider"},
        {AnnotationTool::spotlight(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool.label().toStdString());
        QTest::mouseClick(button(c.tool.kind()) ? static_cast<QWidget *>(button(c.tool.kind()))
                                                : split(c.tool.kind())->mainButton(),
                          Qt::LeftButton);
        for (QWidget *slider : {static_cast<QWidget *>(toolbar->widthSlider()),
                                static_cast<QWidget *>(toolbar->fontSlider()),
                                static_cast<QWidget *>(toolbar->selectionFontSlider()),
                                static_cast<QWidget *>(toolbar->blurSlider()),
                                static_cast<QWidget *>(toolbar->markerSizeSlider())})
            EXPECT_EQ(slider->isVisibleTo(toolbar), slider->objectName() == QLatin1String(c.shown))
                << slider->objectName().toStdString();
    }
    EXPECT_EQ(toolbar->blurSlider()->labelText(), QStringLiteral("20"));
    QTest::mouseClick(split(ToolKind::Callout)->mainButton(), Qt::LeftButton);
    EXPECT_EQ(toolbar->fontSlider()->maximum(), 36);
    EXPECT_EQ(toolbar->fontSlider()->labelText(), QStringLiteral("18pt"));
}

TEST_F(AnnotationToolbarTest, ASelectedTextLendsItsStyleAndTakesTheFontSlider)
{
    const QUuid id = addAndSelect(S::Text{QStringLiteral("a"), {0, 0}, QColor(0, 0, 255), 31, 100});
    EXPECT_EQ(toolbar->selectedColor(), QColor(0, 0, 255));
    EXPECT_EQ(toolbar->fontSize(), 31);
    EXPECT_FALSE(toolbar->quickSwatches()[0]->isChosen());
    EXPECT_TRUE(toolbar->selectionFontSlider()->isVisibleTo(toolbar));
    EXPECT_FALSE(toolbar->fontSlider()->isVisibleTo(toolbar));
    EXPECT_EQ(toolbar->selectionFontSlider()->labelText(), QStringLiteral("31pt"));

    const ToolKind toolBefore = document->selectedTool().kind();
    QSignalSpy edited(toolbar, &AnnotationToolbar::edited);
    toolbar->selectionFontSlider()->slider()->setValue((40 - 8) / 2);
    EXPECT_EQ(document->annotations().last().shape.as<S::Text>()->fontSize, 40);
    EXPECT_EQ(document->annotations().last().id, id);
    EXPECT_EQ(document->selectedTool().kind(), toolBefore);
    EXPECT_EQ(edited.size(), 1);

    // A size outside the slider's range shows as it is while the slider rests at its end.
    toolbar->setSelectionInfo({1, true, 200, QColor(0, 0, 255)});
    EXPECT_EQ(toolbar->selectionFontSlider()->labelText(), QStringLiteral("200pt"));
    EXPECT_EQ(toolbar->selectionFontSlider()->slider()->value(),
              toolbar->selectionFontSlider()->slider()->maximum());
}

TEST_F(AnnotationToolbarTest, ColoursRestyleOnlyTheToolbarsOwnCanvas)
{
    // A second editor whose window is the active one, with a selection of its own.
    auto otherDocument =
        std::make_shared<AnnotationDocument>(QImage(100, 100, QImage::Format_ARGB32));
    QWidget otherWindow;
    auto *otherCanvas = new AnnotationCanvasView(otherDocument, &otherWindow);
    otherDocument->add(Annotation::make(S::Rect{{10, 10, 30, 30}, Qt::red, 2}));
    otherCanvas->selection().setSelection({otherDocument->annotations().last().id});
    otherWindow.show();
    otherWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));

    const QUuid mine = addAndSelect(S::Rect{{10, 10, 30, 30}, Qt::red, 2});
    QSignalSpy edited(toolbar, &AnnotationToolbar::edited);
    QTest::mouseClick(toolbar->quickSwatches()[1], Qt::LeftButton);
    endEvent();
    EXPECT_EQ(document->annotations().last().id, mine);
    EXPECT_EQ(document->annotations().last().shape.as<S::Rect>()->color, sky);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Restyle Annotation"));
    EXPECT_EQ(otherDocument->annotations().last().shape.as<S::Rect>()->color, QColor(Qt::red));
    EXPECT_EQ(edited.size(), 1);
    EXPECT_TRUE(toolbar->quickSwatches()[1]->isChosen());

    // The palette's colours work the same way and close it.
    QTest::mouseClick(toolbar->moreColorsButton(), Qt::LeftButton);
    ASSERT_TRUE(toolbar->palettePopover()->isVisible());
    EXPECT_TRUE(toolbar->palettePopover()->swatches()[1]->isChosen());
    QTest::mouseClick(toolbar->palettePopover()->swatches()[7], Qt::LeftButton);
    EXPECT_FALSE(toolbar->palettePopover()->isVisible());
    EXPECT_EQ(document->annotations().last().shape.as<S::Rect>()->color, QColor(27, 27, 27));
}

TEST_F(AnnotationToolbarTest, UndoRedoAndTheLegend)
{
    EXPECT_FALSE(toolbar->undoButton()->isEnabled());
    EXPECT_EQ(toolbar->undoButton()->toolTip(), QStringLiteral("Undo  [Ctrl+Z]"));
    useTool(AnnotationTool::rect(Qt::red, 3));
    drag({{10, 10}, {60, 60}});
    ASSERT_TRUE(toolbar->undoButton()->isEnabled());
    QTest::mouseClick(toolbar->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(document->annotations().isEmpty());
    EXPECT_TRUE(toolbar->redoButton()->isEnabled());
    QTest::mouseClick(toolbar->redoButton(), Qt::LeftButton);
    EXPECT_EQ(document->annotations().size(), 1);

    const auto keys = toolbar->legendPopover()->findChildren<QLabel *>(QStringLiteral("legendKey"));
    const auto labels =
        toolbar->legendPopover()->findChildren<QLabel *>(QStringLiteral("legendLabel"));
    ASSERT_EQ(keys.size(), 14);
    EXPECT_EQ(labels.first()->text(), QStringLiteral("Select"));
    EXPECT_EQ(keys.first()->text(), QStringLiteral("V"));
    EXPECT_EQ(labels.last()->text(), QStringLiteral("Crop"));
    EXPECT_EQ(keys.last()->text(), QStringLiteral("C"));
    QStringList all;
    for (QLabel *l : labels)
        all << l->text();
    EXPECT_FALSE(all.contains(QStringLiteral("Step")));
    EXPECT_FALSE(all.contains(QStringLiteral("Filled Rect")));
}

TEST_F(AnnotationToolbarTest, TheStepToolSharesTheComposersMarkerStyle)
{
    int radius = 24;
    QColor markerColor(10, 20, 30);
    toolbar->setMarkerRadiusBinding(
        AnnotationToolbar::IntBinding{[&] { return radius; }, [&](int r) { radius = r; }});
    toolbar->setMarkerColorBinding(AnnotationToolbar::ColorBinding{
        [&] { return markerColor; }, [&](const QColor &c) { markerColor = c; }});
    QTest::mouseClick(button(ToolKind::NumberedStep), Qt::LeftButton);
    EXPECT_EQ(toolbar->selectedColor(), QColor(10, 20, 30));
    ASSERT_TRUE(toolbar->markerSizeSlider()->isVisibleTo(toolbar));
    EXPECT_EQ(toolbar->markerSizeSlider()->labelText(), QStringLiteral("24px"));
    toolbar->markerSizeSlider()->slider()->setValue((30 - 8) / 2);
    EXPECT_EQ(radius, 30);
    toolbar->chooseColor(sky);
    EXPECT_EQ(markerColor, sky);
}

namespace {

// The editor at its opening width and its smallest, in both appearances, with every set
// of controls the toolbar can show: all of them on screen at their sizes, none scrolled.
TEST(AnnotationToolbarSizes, EveryToolsControlsFitTheEditorWithoutScrolling)
{
    auto document = std::make_shared<AnnotationDocument>(QImage(640, 400, QImage::Format_ARGB32));
    AnnotationEditorView view(document, QStringLiteral("Capture"), {});
    view.setMinimumSize(600, 480);
    view.show();
    AnnotationToolbar *toolbar = view.toolbar();
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        setAppearanceOverride(&view, appearance);
        for (const int width : {900, 600}) {
            view.resize(width, 660);
            forEveryToolbarState(*document, *toolbar, [&](const QString &state) {
                SCOPED_TRACE(QStringLiteral("%1 wide, %2, %3")
                                 .arg(width)
                                 .arg(state)
                                 .arg(appearance == Appearance::Dark ? QStringLiteral("dark")
                                                                     : QStringLiteral("light"))
                                 .toStdString());
                EXPECT_EQ(fitReport(&view), "");
                EXPECT_LE(toolbar->geometry().right(), view.width() - 1);
                for (QWidget *end : {static_cast<QWidget *>(toolbar->redoButton()),
                                     static_cast<QWidget *>(toolbar->legendButton())})
                    EXPECT_TRUE(toolbar->rect().contains(end->geometry()));
            });
        }
        // At its full width everything stands on one row.
        view.resize(1200, 660);
        document->setSelectedTool(AnnotationTool::pen(Qt::red, 3));
        QTest::qWait(5);
        EXPECT_EQ(toolbar->redoButton()->geometry().center().y(),
                  toolbar->toolButtons().first()->geometry().center().y());
    }
}

} // namespace
