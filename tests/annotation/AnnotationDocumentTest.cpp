#include "annotation/AnnotationDocument.h"

#include "annotation/AnnotationUndoManager.h"

#include <functional>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

using S = AnnotationShape;

QImage blankImage()
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

Annotation box(qreal x)
{
    return Annotation::make(S::Rect{{x, 0, 10, 10}, Qt::red, 2});
}

Annotation step(int number)
{
    return Annotation::make(S::NumberedStep{number, {5, 5}, 14, Qt::red});
}

Annotation autoRedaction(qreal x)
{
    return Annotation::make(S::FilledRect{{x, 0, 5, 5}, Qt::black}, true);
}

Annotation crop(QRectF rect)
{
    return Annotation::make(S::Crop{rect});
}

// Control returns to the event loop: the undo step of this event closes.
void endEvent()
{
    QCoreApplication::processEvents();
}

QList<QUuid> idsOf(const AnnotationDocument &document)
{
    QList<QUuid> ids;
    for (const Annotation &a : document.annotations())
        ids.append(a.id);
    return ids;
}

// Each annotation as its id and kind, to see any change of the list.
QStringList stateOf(const AnnotationDocument &document)
{
    QStringList state;
    for (const Annotation &a : document.annotations())
        state.append(a.id.toString() + AnnotationShape::kindName(a.shape.kind()));
    return state;
}

} // namespace

TEST(AnnotationDocument, EditsOfOneEventAreOneUndoStep)
{
    struct Case
    {
        const char *name;
        QList<int> addsPerEvent;
    };
    const Case cases[] = {
        {"one add", {1}},
        {"two adds in one event", {2}},
        {"two events", {1, 1}},
        {"mixed", {3, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationDocument document(blankImage());
        int total = 0;
        for (int adds : c.addsPerEvent) {
            for (int i = 0; i < adds; ++i)
                document.add(box(total++));
            endEvent();
        }
        EXPECT_EQ(document.undoManager().undoStepCount(), c.addsPerEvent.size());

        // Undoing the last step takes back exactly that event's adds.
        document.undoManager().undo();
        EXPECT_EQ(document.annotations().size(), total - c.addsPerEvent.last());
        document.undoManager().redo();
        EXPECT_EQ(document.annotations().size(), total);
    }
}

TEST(AnnotationDocument, UndoKeepsTheLast80Steps)
{
    AnnotationDocument document(blankImage());
    EXPECT_EQ(document.undoManager().levelsOfUndo(), 80);
    for (int i = 0; i < 81; ++i) {
        document.add(box(i));
        endEvent();
    }
    EXPECT_EQ(document.undoManager().undoStepCount(), 80);
    for (int i = 0; i < 80; ++i) {
        ASSERT_TRUE(document.canUndo()) << i;
        document.undoManager().undo();
    }
    EXPECT_FALSE(document.canUndo());
    // The first add fell off the history and stays.
    ASSERT_EQ(document.annotations().size(), 1);
    EXPECT_DOUBLE_EQ(document.annotations().first().shape.bounds().x(), 0);

    // All 80 redo again.
    for (int i = 0; i < 80; ++i)
        document.undoManager().redo();
    EXPECT_EQ(document.annotations().size(), 81);
    EXPECT_FALSE(document.canRedo());
}

TEST(AnnotationDocument, UndoAndRedoAlternateWithoutLimit)
{
    AnnotationDocument document(blankImage());
    const Annotation added = box(1);
    document.add(added);
    endEvent();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        document.undoManager().undo();
        EXPECT_TRUE(document.annotations().isEmpty());
        EXPECT_FALSE(document.canUndo());
        EXPECT_TRUE(document.canRedo());
        EXPECT_EQ(document.undoManager().redoActionName(), QStringLiteral("Add Annotation"));
        document.undoManager().redo();
        ASSERT_EQ(document.annotations().size(), 1);
        EXPECT_EQ(document.annotations().first().id, added.id);
        EXPECT_TRUE(document.canUndo());
        EXPECT_FALSE(document.canRedo());
    }

    // A new edit after an undo drops the redo history.
    document.undoManager().undo();
    document.add(box(2));
    EXPECT_FALSE(document.canRedo());
}

TEST(AnnotationDocument, EveryEditIsANamedStepThatRestoresTheList)
{
    struct Case
    {
        const char *name;
        std::function<void(AnnotationDocument &)> edit;
        QString stepName;
    };
    // Starting list: a box, an automatic redaction, another box with the same id as the
    // first, and a crop; the crop is applied.
    const Case cases[] = {
        {"add", [](AnnotationDocument &d) { d.add(box(9)); }, QStringLiteral("Add Annotation")},
        {"replace", [](AnnotationDocument &d) { d.replace(d.annotations()[0].id, S::Crop{{}}); },
         QStringLiteral("Edit Text")},
        {"remove", [](AnnotationDocument &d) { d.remove(d.annotations()[0].id); },
         QStringLiteral("Delete Annotation")},
        {"remove all", [](AnnotationDocument &d) { d.removeAll(); },
         QStringLiteral("Clear Annotations")},
        {"clear crop", [](AnnotationDocument &d) { d.clearCrop(); }, QStringLiteral("Remove Crop")},
        {"hide personal data",
         [](AnnotationDocument &d) { d.replaceAutoRedactions({autoRedaction(7)}); },
         QStringLiteral("Hide Personal Data")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationDocument document(blankImage());
        Annotation twin = box(3);
        const Annotation first = box(1);
        twin.id = first.id;
        document.setAnnotations({first, autoRedaction(2), twin, crop({1, 1, 20, 20})});
        document.setCropApplied(true);
        const QStringList before = stateOf(document);
        const int revision = document.revision();

        c.edit(document);
        EXPECT_NE(stateOf(document), before);
        EXPECT_GT(document.revision(), revision);
        EXPECT_EQ(document.undoManager().undoActionName(), c.stepName);
        EXPECT_TRUE(document.canUndo());

        document.undoManager().undo();
        EXPECT_EQ(stateOf(document), before);
        EXPECT_TRUE(document.cropApplied());
        EXPECT_EQ(document.undoManager().redoActionName(), c.stepName);
    }
}

TEST(AnnotationDocument, EditsThatChangeNothingRegisterNothing)
{
    struct Case
    {
        const char *name;
        QList<Annotation> start;
        std::function<void(AnnotationDocument &)> edit;
    };
    const Case cases[] = {
        {"remove an unknown id",
         {box(1)},
         [](AnnotationDocument &d) { d.remove(QUuid::createUuid()); }},
        {"replace an unknown id",
         {box(1)},
         [](AnnotationDocument &d) { d.replace(QUuid::createUuid(), S::Crop{{}}); }},
        {"remove all of nothing", {}, [](AnnotationDocument &d) { d.removeAll(); }},
        {"clear a crop that is not there", {box(1)}, [](AnnotationDocument &d) { d.clearCrop(); }},
        {"no redactions to replace with none",
         {box(1)},
         [](AnnotationDocument &d) { d.replaceAutoRedactions({}); }},
        {"selecting a tool",
         {},
         [](AnnotationDocument &d) { d.setSelectedTool(AnnotationTool::arrow(Qt::red, 2)); }},
        {"assigning the list", {}, [](AnnotationDocument &d) { d.setAnnotations({box(4)}); }},
        {"setting the crop flag", {}, [](AnnotationDocument &d) { d.setCropApplied(true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationDocument document(blankImage());
        document.setAnnotations(c.start);
        int notices = 0;
        document.setOnRevisionChange([&notices] { ++notices; });
        c.edit(document);
        endEvent();
        EXPECT_EQ(document.revision(), 0);
        EXPECT_EQ(notices, 0);
        EXPECT_FALSE(document.canUndo());
    }
}

TEST(AnnotationDocument, RevisionGrowsWithEveryEditUndoAndRedo)
{
    AnnotationDocument document(blankImage());
    int notices = 0;
    document.setOnRevisionChange([&] { ++notices; });
    int last = document.revision();
    const auto expectGrowth = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_GT(document.revision(), last);
        // Every increase is reported.
        EXPECT_EQ(notices, document.revision());
        last = document.revision();
    };
    document.add(box(1));
    expectGrowth("add");
    endEvent();
    document.undoManager().undo();
    expectGrowth("undo");
    document.undoManager().redo();
    expectGrowth("redo");
    // A change and its undo still leave a revision different from the start.
    EXPECT_NE(document.revision(), 0);
}

TEST(AnnotationDocument, ApplyingACropIsOneStepThatAlsoLiftsTheFlag)
{
    AnnotationDocument document(blankImage());
    document.add(box(1));
    endEvent();
    document.applyCrop(QRectF(30, 20, -20, -10));
    endEvent();
    ASSERT_TRUE(document.cropApplied());
    EXPECT_EQ(document.appliedCropRect(), QRectF(10, 10, 20, 10));
    EXPECT_EQ(document.undoManager().undoActionName(), QStringLiteral("Add Annotation"));

    // A second crop while one is applied is ignored.
    document.applyCrop(QRectF(0, 0, 5, 5));
    EXPECT_EQ(document.annotations().size(), 2);

    document.undoManager().undo();
    EXPECT_EQ(document.annotations().size(), 1);
    EXPECT_FALSE(document.cropApplied());
    EXPECT_FALSE(document.appliedCropRect().has_value());

    document.undoManager().redo();
    EXPECT_TRUE(document.cropApplied());
    EXPECT_EQ(document.appliedCropRect(), QRectF(10, 10, 20, 10));

    // Removing the crop and undoing that brings the applied crop back.
    document.clearCrop();
    endEvent();
    EXPECT_FALSE(document.cropApplied());
    EXPECT_EQ(document.annotations().size(), 1);
    document.undoManager().undo();
    EXPECT_TRUE(document.cropApplied());
    EXPECT_EQ(document.appliedCropRect(), QRectF(10, 10, 20, 10));
}

TEST(AnnotationDocument, AppliedCropNeedsTheFlagAndUsesTheLastCrop)
{
    AnnotationDocument document(blankImage());
    document.setAnnotations({crop({0, 0, 5, 5}), box(1), crop({2, 3, 4, 5})});
    EXPECT_FALSE(document.appliedCropRect().has_value());
    document.setCropApplied(true);
    EXPECT_EQ(document.appliedCropRect(), QRectF(2, 3, 4, 5));

    // Clearing everything keeps the flag, but there is nothing left to cut to.
    document.removeAll();
    EXPECT_TRUE(document.cropApplied());
    EXPECT_FALSE(document.appliedCropRect().has_value());

    // Clearing a crop that is not there still lowers the flag.
    document.clearCrop();
    EXPECT_FALSE(document.cropApplied());
}

TEST(AnnotationDocument, ReplaceAndRemoveMatchById)
{
    AnnotationDocument document(blankImage());
    const Annotation first = box(1);
    Annotation twin = autoRedaction(2);
    twin.id = first.id;
    twin.isRedaction = true;
    document.setAnnotations({first, twin, box(3)});

    document.replace(first.id, S::Line{{0, 0}, {1, 1}, Qt::blue, 1});
    EXPECT_EQ(document.annotations()[0].shape.kind(), S::Kind::Line);
    EXPECT_EQ(document.annotations()[1].shape.kind(), S::Kind::FilledRect);
    // Flags stay with the replaced annotation.
    EXPECT_FALSE(document.annotations()[0].autoDetected);
    EXPECT_TRUE(document.annotations()[1].isRedaction);

    document.remove(first.id);
    ASSERT_EQ(document.annotations().size(), 1);
    EXPECT_NE(document.annotations()[0].id, first.id);
}

TEST(AnnotationDocument, ReplacingAutomaticRedactionsKeepsTheUsersMarks)
{
    AnnotationDocument document(blankImage());
    const Annotation mine1 = box(1), mine2 = box(2);
    const QList<Annotation> start{autoRedaction(0), mine1, autoRedaction(1), mine2,
                                  autoRedaction(2)};
    document.setAnnotations(start);
    EXPECT_EQ(document.autoRedactionCount(), 3);

    const Annotation new1 = autoRedaction(5), new2 = autoRedaction(6);
    document.replaceAutoRedactions({new1, new2});
    EXPECT_EQ(idsOf(document), (QList<QUuid>{mine1.id, mine2.id, new1.id, new2.id}));
    EXPECT_EQ(document.autoRedactionCount(), 2);
    EXPECT_EQ(document.undoManager().undoStepCount(), 1);

    document.undoManager().undo();
    EXPECT_EQ(document.autoRedactionCount(), 3);
    EXPECT_EQ(document.annotations().size(), start.size());
}

TEST(AnnotationDocument, NextStepNumberNeverRepeatsAfterADelete)
{
    AnnotationDocument document(blankImage());
    EXPECT_EQ(document.nextStepNumber(), 1);
    const Annotation two = step(2);
    document.setAnnotations({step(1), two, step(3), box(0)});
    EXPECT_EQ(document.nextStepNumber(), 4);
    document.remove(two.id);
    // Counting the markers would hand out 3 a second time.
    EXPECT_EQ(document.nextStepNumber(), 4);
}

TEST(AnnotationDocument, ToolChangesNotifyOnlyWhenTheKindChanges)
{
    AnnotationDocument document(blankImage());
    EXPECT_EQ(document.selectedTool().kind(), AnnotationTool::Kind::Pen);
    EXPECT_EQ(document.selectedTool().width(), 3);
    QSignalSpy changed(&document, &AnnotationDocument::selectedToolChanged);

    document.setSelectedTool(AnnotationTool::pen(Qt::blue, 8));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(document.selectedTool().color(), QColor(Qt::blue));
    EXPECT_EQ(document.selectedTool().width(), 8);

    document.setSelectedTool(AnnotationTool::arrow(Qt::blue, 8));
    EXPECT_EQ(changed.count(), 1);
}

TEST(AnnotationDocument, UndoStateSignalsFollowTheHistory)
{
    AnnotationDocument document(blankImage());
    QSignalSpy canUndo(&document, &AnnotationDocument::canUndoChanged);
    QSignalSpy canRedo(&document, &AnnotationDocument::canRedoChanged);
    document.add(box(1));
    document.add(box(2));
    endEvent();
    EXPECT_EQ(canUndo.count(), 1);
    document.undoManager().undo();
    EXPECT_FALSE(document.canUndo());
    EXPECT_TRUE(document.canRedo());
    EXPECT_EQ(canUndo.count(), 2);
    EXPECT_EQ(canRedo.count(), 1);
}

TEST(AnnotationDocument, SnapshotIsAnIndependentCopyWithoutHistory)
{
    AnnotationDocument document(blankImage());
    document.add(box(1));
    document.applyCrop({0, 0, 20, 20});
    endEvent();
    int notices = 0;
    document.setOnRevisionChange([&] { ++notices; });

    const std::unique_ptr<AnnotationDocument> copy = document.snapshot();
    EXPECT_EQ(idsOf(*copy), idsOf(document));
    EXPECT_TRUE(copy->cropApplied());
    EXPECT_FALSE(copy->canUndo());
    EXPECT_EQ(copy->revision(), 0);
    EXPECT_FALSE(copy->onRevisionChange());
    EXPECT_EQ(copy->baseImage().cacheKey(), document.baseImage().cacheKey());

    document.add(box(2));
    document.clearCrop();
    EXPECT_EQ(copy->annotations().size(), 2);
    EXPECT_TRUE(copy->cropApplied());
}

TEST(AnnotationUndoManager, ExplicitGroupsNestIntoOneStep)
{
    AnnotationUndoManager undo(80);
    QStringList log;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { log << QStringLiteral("a"); });
    undo.beginUndoGrouping();
    undo.registerUndo([&] { log << QStringLiteral("b"); });
    undo.endUndoGrouping();
    undo.setActionName(QStringLiteral("Both"));
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoStepCount(), 1);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Both"));

    // Undo runs the actions last first.
    undo.undo();
    EXPECT_EQ(log, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_FALSE(undo.canUndo());
    // Nothing was registered while undoing, so there is nothing to redo.
    EXPECT_FALSE(undo.canRedo());

    // An empty group leaves no step; an unmatched end is ignored.
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoStepCount(), 0);
}
