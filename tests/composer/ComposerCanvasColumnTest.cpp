#include "composer/ComposerCanvasColumn.h"

#include "annotation/AnnotationCanvasView.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationTool.h"
#include "annotation/AnnotationToolbar.h"
#include "annotation/AnnotationToolbarControls.h"
#include "composer/TourComposerView.h"
#include "support/AnnotationToolbarStates.h"
#include "support/ComposerSopFixture.h"
#include "support/FitCheck.h"
#include "ui/Appearance.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

const QColor orange(253, 87, 29);

// The centre column inside the whole composer, at the size of a real window, over a
// session of the fixture.
class ComposerCanvasColumnTest : public ComposerSopFixture
{
protected:
    void TearDown() override
    {
        view.reset();
        ComposerSopFixture::TearDown();
    }

    ComposerCanvasColumn &show(std::shared_ptr<TourLocalStore> store)
    {
        view.reset();
        open(std::move(store));
        // The fixture keeps the session; the view only borrows it.
        std::shared_ptr<ComposerSession> borrowed(session.get(), [](ComposerSession *) {});
        view = std::make_unique<TourComposerView>(borrowed, TourComposerView::Hooks{});
        view->resize(1280, 800);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view->canvasColumn();
    }

    ComposerCanvasColumn &column() const { return *view->canvasColumn(); }

    static void change(const std::shared_ptr<TourLocalStore> &store,
                       const std::function<void(TourLocalMetadata &)> &update)
    {
        awaitTask(store->updateMetadata(update));
    }
    static void removeOriginal(const std::shared_ptr<TourLocalStore> &store, const char *shotId)
    {
        ASSERT_TRUE(
            QFile::remove(store->tourDirectory() + u8s("/originals/%1.png").arg(u8s(shotId))));
    }

    // Where the canvas draws a marker placed at `x`, `y` percent.
    QPointF markerCentre(double x, double y) const
    {
        const QRectF fitted = column().canvas()->geometry().fitted();
        return {fitted.left() + x / 100 * fitted.width(), fitted.top() + y / 100 * fitted.height()};
    }

    // Writes take their turn on the store's thread, one after another: waits until the
    // record on disk shows what is wanted.
    bool onDisk(const std::function<bool(const QJsonObject &)> &wanted) const
    {
        return QTest::qWaitFor([&] { return wanted(metadataOnDisk()); }, 5000);
    }
    bool stepOnDiskAt(int index, double x, double y) const
    {
        return onDisk([index, x, y](const QJsonObject &record) {
            const QJsonObject step = record.value(u8s("steps")).toArray().at(index).toObject();
            return step.value(u8s("markerX")).toDouble() == x &&
                   step.value(u8s("markerY")).toDouble() == y;
        });
    }
    static std::function<bool(const QJsonObject &)> field(const char *key, const QJsonValue &value)
    {
        return [key, value](const QJsonObject &record) { return record.value(u8s(key)) == value; };
    }

    QJsonObject stepOnDisk(int index) const
    {
        return metadataOnDisk().value(u8s("steps")).toArray().at(index).toObject();
    }

    std::unique_ptr<TourComposerView> view;
};

// A badge is the marker colour at 70 % over the image, which is white here.
QColor overWhite(const QColor &color)
{
    const auto mix = [](int channel) { return int(std::lround(0.7 * channel + 0.3 * 255)); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
           std::abs(a.blue() - b.blue()) <= 4;
}

} // namespace

TEST_F(ComposerCanvasColumnTest, ShowsTheSelectedStepsScreenshotOrSaysWhyNot)
{
    using Mode = ComposerCanvasColumn::Mode;
    struct Row
    {
        const char *name;
        std::function<std::shared_ptr<TourLocalStore>()> make;
        std::function<void(ComposerSession &)> then;
        Mode mode;
        QString message;
    };
    const Row rows[] = {
        {"no steps",
         [this] { return sop({{"A"}}, {}); },
         {},
         Mode::message,
         ComposerCanvasColumn::noStepsText},
        // The first screenshot has no step, so nothing is selected on opening.
        {"steps but no selection",
         [this] {
             return sop({{"D"}, {"A"}}, {u8s("A")});
         },
         {},
         Mode::message,
         ComposerCanvasColumn::selectStepText},
        {"selection past the last step", [this] { return fourScreenshots(); },
         [](ComposerSession &s) { s.select(9); }, Mode::message,
         ComposerCanvasColumn::selectStepText},
        {"selected step's screenshot has no image",
         [this] {
             auto store = sop({{"A"}}, {u8s("A")});
             removeOriginal(store, "A");
             return store;
         },
         {},
         Mode::loadingShot,
         ComposerCanvasColumn::noScreenshotText},
        {"document open", [this] { return fourScreenshots(); }, {}, Mode::editor, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ComposerCanvasColumn &centre = show(row.make());
        if (row.then)
            row.then(*session);
        // Whatever was loading has had its time: the state holds.
        settle();
        EXPECT_EQ(centre.mode(), row.mode);
        auto *stack = centre.findChild<QStackedWidget *>();
        ASSERT_NE(stack, nullptr);
        if (row.mode == Mode::editor) {
            EXPECT_EQ(stack->currentWidget(), centre.canvas()->parentWidget());
            EXPECT_EQ(centre.shownShotId(), u8s("A"));
            EXPECT_EQ(centre.canvas()->document(), session->document(u8s("A")));
        } else {
            EXPECT_TRUE(centre.placeholderLabel()->isVisible());
            EXPECT_EQ(centre.placeholderLabel()->text(), row.message);
            EXPECT_FALSE(centre.shownShotId());
        }
    }
}

TEST_F(ComposerCanvasColumnTest, ThePlaceholderOpensTheScreenshotAndGivesWayToTheEditor)
{
    auto store = sop({{"A"}, {"B"}}, {u8s("A"), u8s("B")});
    removeOriginal(store, "B");
    ComposerCanvasColumn &centre = show(store);
    ASSERT_EQ(centre.mode(), ComposerCanvasColumn::Mode::editor);
    AnnotationCanvasView *canvas = centre.canvas();

    session->select(1);
    settle();
    EXPECT_EQ(centre.mode(), ComposerCanvasColumn::Mode::loadingShot);
    EXPECT_EQ(centre.placeholderLabel()->text(), ComposerCanvasColumn::noScreenshotText);

    // Once B has an image, coming back to its step opens it and the editor follows,
    // with the same canvas now on B's drawing.
    awaitTask(store->saveOriginal(pngOf({100, 80}, Qt::white), u8s("B")));
    session->select(0);
    session->select(1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return centre.mode() == ComposerCanvasColumn::Mode::editor; }));
    EXPECT_EQ(centre.shownShotId(), u8s("B"));
    EXPECT_EQ(centre.canvas(), canvas);
    EXPECT_EQ(canvas->document(), session->document(u8s("B")));
}

TEST_F(ComposerCanvasColumnTest, AColumnMadeOverAScreenshotWithoutItsDocumentOpensIt)
{
    auto store = sop({{"A"}}, {u8s("A")});
    removeOriginal(store, "A");
    ComposerCanvasColumn &first = show(store);
    settle();
    ASSERT_EQ(first.mode(), ComposerCanvasColumn::Mode::loadingShot);

    // The image arrives meanwhile; a composer page built again over the same session
    // opens it without any change of the selection.
    awaitTask(store->saveOriginal(pngOf({100, 80}, Qt::white), u8s("A")));
    view.reset();
    std::shared_ptr<ComposerSession> borrowed(session.get(), [](ComposerSession *) {});
    view = std::make_unique<TourComposerView>(borrowed, TourComposerView::Hooks{});
    view->resize(1280, 800);
    view->show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return column().mode() == ComposerCanvasColumn::Mode::editor; }));
    EXPECT_EQ(column().shownShotId(), u8s("A"));
}

TEST_F(ComposerCanvasColumnTest, MarkerMovesStayOnTheImageAndIgnoreUnknownSteps)
{
    show(fourScreenshots());
    const TourLocalMetadata before = session->metadata();
    session->setMarker(4, 10, 10);
    session->setMarker(-1, 10, 10);
    EXPECT_TRUE(session->metadata() == before);
    EXPECT_FALSE(session->hasUnsavedChanges());

    struct Row
    {
        const char *name;
        double x, y;
        double storedX, storedY;
    };
    const Row rows[] = {
        {"left of and below the image", -5, 150, 0, 100},
        {"right of and above the image", 150, -5, 100, 0},
        {"inside", 33.5, 66.25, 33.5, 66.25},
        {"on the edges", 0, 100, 0, 100},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        session->setMarker(2, row.x, row.y);
        EXPECT_EQ(session->metadata().steps[2].markerX, row.storedX);
        EXPECT_EQ(session->metadata().steps[2].markerY, row.storedY);
        EXPECT_TRUE(stepOnDiskAt(2, row.storedX, row.storedY))
            << stepOnDisk(2).value(u8s("markerX")).toDouble() << ", "
            << stepOnDisk(2).value(u8s("markerY")).toDouble();
    }
    EXPECT_TRUE(session->hasUnsavedChanges());
    EXPECT_TRUE(session->metadata().needsSync);
    // The canvas shows the step where it now stands.
    session->select(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return column().shownShotId() == u8s("B"); }));
    ASSERT_EQ(column().canvas()->markers().size(), 1);
    EXPECT_EQ(column().canvas()->markers()[0].x, 0);
    EXPECT_EQ(column().canvas()->markers()[0].y, 100);
}

TEST_F(ComposerCanvasColumnTest, TheMarkerSizeIsStoredAsGivenAndDrawnByTheCanvas)
{
    ComposerCanvasColumn &centre = show(fourScreenshots());
    // A SOP that never set them draws radius 24 in the brand orange.
    EXPECT_EQ(session->markerRadius(), 24);
    EXPECT_EQ(session->markerColor(), orange);

    for (int radius : {40, 3}) {
        SCOPED_TRACE(radius);
        session->setMarkerRadius(radius);
        EXPECT_EQ(session->metadata().markerRadius, radius);
        EXPECT_TRUE(onDisk(field("markerRadius", radius)));
    }
    // The toolbar's marker slider, shown with the step tool, reads and writes the same
    // value; the canvas hits markers at that radius.
    session->setMarkerRadius(40);
    session->document(u8s("A"))->setSelectedTool(AnnotationTool::numberedStep(orange));
    ToolbarSlider *slider = centre.toolbar()->markerSizeSlider();
    ASSERT_TRUE(slider->isVisible());
    EXPECT_EQ(slider->value(), 40);
    Q_EMIT slider->valueEdited(30);
    EXPECT_EQ(session->metadata().markerRadius, 30);
    const QPointF marker =
        markerCentre(session->metadata().steps[0].markerX, session->metadata().steps[0].markerY);
    EXPECT_TRUE(centre.canvas()->markerHitTest(marker + QPointF(31, 0)).has_value());
    EXPECT_EQ(centre.canvas()->markerHitTest(marker + QPointF(0, 34)), std::nullopt);
}

TEST_F(ComposerCanvasColumnTest, TheMarkerColourReadsEitherCaseAndAPickStoresUpperCase)
{
    struct Row
    {
        const char *name;
        QString stored;
        QColor drawn;
    };
    const Row rows[] = {
        {"lower-case digits", u8s("#1a2b3c"), QColor(0x1a, 0x2b, 0x3c)},
        {"upper-case digits", u8s("#1A2B3C"), QColor(0x1a, 0x2b, 0x3c)},
        {"not a colour", u8s("orange-ish"), orange},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto store = sop({{"A"}}, {u8s("A")});
        change(store, [&row](TourLocalMetadata &tour) {
            tour.markerColorHex = row.stored;
            tour.steps[0].markerX = 50;
            tour.steps[0].markerY = 50;
        });
        ComposerCanvasColumn &centre = show(store);
        ASSERT_EQ(centre.mode(), ComposerCanvasColumn::Mode::editor);
        EXPECT_EQ(session->markerColor(), row.drawn);
        // Left of the number, inside the badge.
        const auto badgePixel = [&] {
            const QPointF at = markerCentre(50, 50) - QPointF(0.6 * session->markerRadius(), 0);
            return centre.canvas()->grab().toImage().pixelColor(at.toPoint());
        };
        EXPECT_TRUE(near(badgePixel(), overWhite(row.drawn))) << badgePixel().name().toStdString();

        // Other edits keep the stored text as it was.
        session->setMarker(0, 40, 50);
        ASSERT_TRUE(stepOnDiskAt(0, 40, 50));
        EXPECT_EQ(metadataOnDisk().value(u8s("markerColorHex")).toString(), row.stored);
        session->setMarker(0, 50, 50);

        // A pick with the step tool goes through the toolbar's binding.
        session->document(u8s("A"))->setSelectedTool(AnnotationTool::numberedStep(orange));
        centre.toolbar()->chooseColor(QColor(0x12, 0xab, 0x34));
        EXPECT_EQ(session->metadata().markerColorHex, u8s("#12AB34"));
        EXPECT_TRUE(onDisk(field("markerColorHex", u8s("#12AB34"))));
        EXPECT_TRUE(near(badgePixel(), overWhite(QColor(0x12, 0xab, 0x34))))
            << badgePixel().name().toStdString();
    }

    // A colour with no hex form is stored as the brand orange.
    session->setMarkerColor(QColor());
    EXPECT_EQ(session->metadata().markerColorHex, u8s("#FD571D"));
}

TEST_F(ComposerCanvasColumnTest, PressingAMarkerSelectsItsStepAndDraggingMovesItWithinTheImage)
{
    auto store = twoScreenshots();
    change(store, [](TourLocalMetadata &tour) {
        tour.steps[0].markerX = 25;
        tour.steps[0].markerY = 50;
        tour.steps[2].markerX = 60;
        tour.steps[2].markerY = 40;
    });
    ComposerCanvasColumn &centre = show(store);
    ASSERT_EQ(centre.shownShotId(), u8s("A"));
    AnnotationCanvasView *canvas = centre.canvas();
    // A's steps are the first and third of the list and read 1 and 2.
    const QList<CanvasMarker> shown = {{0, 1, 25, 50, true}, {2, 2, 60, 40, false}};
    EXPECT_EQ(canvas->markers(), shown);
    const QRectF fitted = canvas->geometry().fitted();

    const QPoint marker = markerCentre(60, 40).toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, marker);
    // Selected at once, before any movement.
    EXPECT_EQ(session->selectedStepIndex(), 2);
    EXPECT_TRUE(canvas->markers()[1].selected);
    EXPECT_FALSE(canvas->markers()[0].selected);

    QTest::mouseMove(canvas, QPoint(int(fitted.right()) + 40, marker.y()));
    EXPECT_EQ(session->metadata().steps[2].markerX, 100);
    EXPECT_NEAR(session->metadata().steps[2].markerY, 40, 0.5);
    EXPECT_EQ(canvas->markers()[1].x, 100);

    QTest::mouseMove(canvas, QPoint(int(fitted.left()) - 20, int(fitted.top()) - 20));
    EXPECT_EQ(session->metadata().steps[2].markerX, 0);
    EXPECT_EQ(session->metadata().steps[2].markerY, 0);

    QTest::mouseMove(canvas, QPoint(int(fitted.right()) + 40, int(fitted.bottom()) + 40));
    QTest::mouseRelease(canvas, Qt::LeftButton, {},
                        QPoint(int(fitted.right()) + 40, int(fitted.bottom()) + 40));
    EXPECT_EQ(session->metadata().steps[2].markerX, 100);
    EXPECT_EQ(session->metadata().steps[2].markerY, 100);
    // The other step stayed; the canvas was kept through it all.
    EXPECT_EQ(session->metadata().steps[0].markerX, 25);
    EXPECT_EQ(centre.canvas(), canvas);
    EXPECT_TRUE(stepOnDiskAt(2, 100, 100));
    EXPECT_TRUE(session->hasUnsavedChanges());
}

TEST_F(ComposerCanvasColumnTest, TheFooterCountsTheScreenshotsSteps)
{
    ComposerCanvasColumn &centre =
        show(sop({{"A"}, {"B"}}, {u8s("A"), u8s("B"), u8s("B"), u8s("B")}));
    ASSERT_EQ(centre.shownShotId(), u8s("A"));
    EXPECT_EQ(centre.footerLabel()->text(),
              u8s("1 step on this screenshot. Use the tools above to annotate, or drag a number to "
                  "reposition its step."));
    session->select(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return centre.shownShotId() == u8s("B"); }));
    EXPECT_TRUE(centre.footerLabel()->text().startsWith(u8s("3 steps on this screenshot. ")));
    // A step added to the shown screenshot counts at once.
    session->addStep(u8s("B"));
    EXPECT_TRUE(centre.footerLabel()->text().startsWith(u8s("4 steps on this screenshot. ")));
}

TEST_F(ComposerCanvasColumnTest, DrawingMarksTheSopChangedOnlyOnceItHasLoaded)
{
    // A session that has not read its SOP yet: a drawing edit changes nothing.
    ComposerSession::Dependencies deps;
    deps.clock = clock;
    session = std::make_unique<ComposerSession>(fourScreenshots(), std::nullopt,
                                                ComposerSession::SavedCallback(), deps);
    QSignalSpy stateChanges(session.get(), &ComposerSession::stateChanged);
    session->markDocumentEdited();
    EXPECT_FALSE(session->hasUnsavedChanges());
    EXPECT_FALSE(session->metadata().needsSync);
    EXPECT_EQ(stateChanges.count(), 0);
    awaitTask(session->load());
    EXPECT_FALSE(session->hasUnsavedChanges());
    EXPECT_FALSE(session->metadata().needsSync);

    // A rectangle drawn on the composer's canvas, away from the markers.
    ComposerCanvasColumn &centre = show(fourScreenshots());
    ASSERT_FALSE(session->hasUnsavedChanges());
    QSignalSpy later(session.get(), &ComposerSession::stateChanged);
    session->document(u8s("A"))->setSelectedTool(AnnotationTool::rect(Qt::red, 4));
    AnnotationCanvasView *canvas = centre.canvas();
    const QRectF fitted = canvas->geometry().fitted();
    const QPoint from = (fitted.topLeft() + QPointF(20, 20)).toPoint();
    const QPoint to = from + QPoint(80, 60);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    EXPECT_EQ(session->document(u8s("A"))->annotations().size(), 1);
    EXPECT_TRUE(session->hasUnsavedChanges());
    EXPECT_TRUE(session->metadata().needsSync);
    EXPECT_EQ(later.count(), 1);
}

// The shot editor's toolbar in the composer, at the main window's opening and smallest
// widths (less its rail), in both appearances and with every set of controls: all on
// screen at their sizes, none cut at the column's right edge, none scrolled.
TEST_F(ComposerCanvasColumnTest, TheToolbarFitsTheColumnInEveryToolState)
{
    ComposerCanvasColumn &centre = show(fourScreenshots());
    settle();
    ASSERT_EQ(centre.mode(), ComposerCanvasColumn::Mode::editor);
    AnnotationToolbar *toolbar = centre.toolbar();
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        setAppearanceOverride(view.get(), appearance);
        for (const QSize size : {QSize(900 - 52, 580), QSize(720 - 52, 500)}) {
            view->resize(size);
            forEveryToolbarState(*centre.canvas()->document(), *toolbar, [&](const QString &state) {
                SCOPED_TRACE(QStringLiteral("%1 wide, %2, %3")
                                 .arg(size.width())
                                 .arg(state)
                                 .arg(appearance == Appearance::Dark ? QStringLiteral("dark")
                                                                     : QStringLiteral("light"))
                                 .toStdString());
                EXPECT_EQ(fitReport(toolbar), "");
                const QRect inColumn(toolbar->mapTo(&centre, QPoint()), toolbar->size());
                EXPECT_TRUE(centre.rect().contains(inColumn));
                EXPECT_TRUE(toolbar->rect().contains(toolbar->redoButton()->geometry()));
                EXPECT_TRUE(toolbar->rect().contains(toolbar->legendButton()->geometry()));
            });
        }
    }
}

// The whole composer at the main window's opening and smallest widths (less its rail), in
// both appearances, over screenshots and steps with long texts: "Add screenshot", the
// screenshot titles and the step texts wrap or end with an ellipsis, never cut bare.
TEST_F(ComposerCanvasColumnTest, TheColumnsTextsFitAtTheWindowsSizes)
{
    auto store = sop({{"A"}, {"S", "Setting up the invoicing workspace"}, {"B"}},
                     {u8s("A"), u8s("A"), u8s("B")});
    change(store, [](TourLocalMetadata &m) {
        m.shots[0].label = u8s("Screenshot of the accounting dashboard");
        m.steps[0].content =
            u8s("Typed \"echo walk\" in walkterm and pressed Enter twice to run it");
        m.steps[1].content = u8s("Clicked \"Create invoice\"");
    });
    show(store);
    settle();
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        setAppearanceOverride(view.get(), appearance);
        for (const QSize size : {QSize(900 - 52, 580), QSize(720 - 52, 500)}) {
            SCOPED_TRACE(QStringLiteral("%1 wide, %2")
                             .arg(size.width())
                             .arg(appearance == Appearance::Dark ? QStringLiteral("dark")
                                                                 : QStringLiteral("light"))
                             .toStdString());
            view->resize(size);
            settle();
            EXPECT_EQ(fitReport(view.get()), "");
        }
    }
}
