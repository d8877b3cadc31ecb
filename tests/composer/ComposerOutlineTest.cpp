#include "annotation/Annotation.h"
#include "annotation/AnnotationDocument.h"
#include "support/ComposerSopFixture.h"
#include "support/Utf8.h"
#include "tours/TourLocalStoreError.h"

namespace {

std::optional<QString> payload(const char *text)
{
    return text ? std::optional(s(text)) : std::nullopt;
}

Annotation box()
{
    return Annotation::make(AnnotationShape::Rect{QRectF(10, 10, 30, 20), Qt::red, 3});
}

class ComposerOutlineTest : public ComposerSopFixture
{
};

} // namespace

// --- shots and sections ---

TEST_F(ComposerOutlineTest, ANewSectionGoesLastAndIsTitledByItsLabel)
{
    ComposerSession &composer = open(twoScreenshots());
    composer.addSection();
    const TourShot added = composer.metadata().shots.constLast();
    EXPECT_EQ(composer.metadata().shots.size(), 3);
    EXPECT_TRUE(added.isSection());
    EXPECT_EQ(added.label, s("New section"));
    EXPECT_EQ(composer.shotTitle(added.id), s("New section"));
    EXPECT_TRUE(composer.hasUnsavedChanges());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shotOrderOnDisk() == shotOrder(composer.metadata()); }));

    composer.setShotLabel(added.id, s("Approval"));
    EXPECT_EQ(composer.shotTitle(added.id), s("Approval"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return metadataOnDisk().value(s("shots")).toArray().last().toObject().value(s("label")) ==
               s("Approval");
    }));
}

TEST_F(ComposerOutlineTest, ScreenshotTitlesCountScreenshotsOnlyAndACustomNameTakesOver)
{
    ComposerSession &composer =
        open(sop({{"S1", "Setup"}, {"A"}, {"S2", ""}, {"S3", "Billing"}, {"B"}}, {}));
    const QStringList titles = {composer.shotTitle(s("S1")), composer.shotTitle(s("A")),
                                composer.shotTitle(s("S2")), composer.shotTitle(s("S3")),
                                composer.shotTitle(s("B"))};
    EXPECT_EQ(titles, (QStringList{s("Setup"), s("Screenshot 1"), QString(), s("Billing"),
                                   s("Screenshot 2")}));

    composer.setShotCustomName(s("B"), s("Send the invoice"));
    EXPECT_EQ(composer.shotTitle(s("B")), s("Send the invoice"));
    EXPECT_EQ(composer.defaultShotTitle(s("B")), s("Screenshot 2"));
}

TEST_F(ComposerOutlineTest, ACustomNameOfOnlySpacesAndTabsIsNoNameAndAnyOtherIsKeptAsTyped)
{
    struct Row
    {
        const char *name;
        const char *typed;
        std::optional<QString> stored;
        const char *title;
    };
    const QList<Row> rows = {
        {"empty", "", std::nullopt, "Screenshot 2"},
        {"spaces", "   ", std::nullopt, "Screenshot 2"},
        {"spaces and tabs", " \t \t", std::nullopt, "Screenshot 2"},
        {"a line break is text", "\n", s("\n"), "\n"},
        {"surrounding spaces kept", "  Log in  ", s("  Log in  "), "  Log in  "},
        {"plain", "Log in", s("Log in"), "Log in"},
    };
    ComposerSession &composer = open(twoScreenshots());
    composer.setShotCustomName(s("B"), s("Before"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        composer.setShotCustomName(s("B"), s(row.typed));
        EXPECT_EQ(composer.metadata().shots[1].customName, row.stored);
        EXPECT_EQ(composer.shotTitle(s("B")), s(row.title));
        EXPECT_EQ(composer.shotCustomName(s("B")), row.stored.value_or(QString()));
    }
    // An id that names no shot changes nothing.
    const TourLocalMetadata before = composer.metadata();
    composer.setShotCustomName(s("Z"), s("Ghost"));
    composer.setShotLabel(s("Z"), s("Ghost"));
    EXPECT_EQ(composer.metadata(), before);
}

TEST_F(ComposerOutlineTest, CollapsingAGroupIsViewStateOnly)
{
    ComposerSession &composer = open(twoScreenshots());
    int changes = 0;
    QObject::connect(&composer, &ComposerSession::outlineStateChanged, [&] { ++changes; });
    composer.toggleCollapse(s("B"));
    EXPECT_EQ(composer.collapsedShots(), QSet<QString>{s("B")});
    composer.toggleCollapse(s("B"));
    EXPECT_TRUE(composer.collapsedShots().isEmpty());
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(composer.hasUnsavedChanges());
}

TEST_F(ComposerOutlineTest, EditingAScreenshotTitleClosesTheStepEditorAndSelectsItsFirstStep)
{
    ComposerSession &composer = open(twoScreenshots());
    composer.beginStepTextEdit(2);
    EXPECT_EQ(composer.inlineEditingStep(), 2);
    composer.beginShotTitleEdit(s("B"));
    EXPECT_EQ(composer.editingShotTitleId(), s("B"));
    EXPECT_EQ(composer.selectedStepIndex(), 1);
    EXPECT_FALSE(composer.inlineEditingStep());
    composer.endShotTitleEdit();
    EXPECT_FALSE(composer.editingShotTitleId());
}

TEST_F(ComposerOutlineTest, DeletingAScreenshotTakesItsStepsDocumentAndFilesAway)
{
    QDir().mkpath(home.path() + s("/SOPs"));
    const QString packed = home.path() + s("/SOPs/Invoicing.orvtour");
    ComposerSession &composer = open(twoScreenshots(), QUrl::fromLocalFile(packed));
    // A drawn on and written out: all four of its files exist.
    composer.document(s("A"))->add(box());
    awaitTask(composer.flushShot(s("A")));
    composer.beginStepTextEdit(2);
    settle();
    ASSERT_EQ(listing(), s("originals/A.png originals/B.png annotated/A.png "
                           "annotation_state/A.plist report/A.png"));

    composer.deleteShot(s("A"));
    EXPECT_EQ(shotOrder(composer.metadata()), s("B"));
    EXPECT_EQ(stepOrder(composer.metadata()), s("B1"));
    EXPECT_FALSE(composer.selectedStepIndex());
    EXPECT_FALSE(composer.inlineEditingStep());
    EXPECT_FALSE(composer.document(s("A")));
    EXPECT_TRUE(composer.hasUnsavedChanges());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listing() == s("originals/B.png"); }))
        << listing().toStdString();
    EXPECT_EQ(shotOrderOnDisk(), s("B"));
    EXPECT_EQ(stepOrderOnDisk(), s("B1"));

    // The repack that follows carries nothing of A.
    clock->advance(ComposerSession::repackDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(packed); }));
    settle();
    const ToolRun python = runTool(s("/usr/bin/python3"), {s("-c"), s(R"(
import plistlib, sys
doc = plistlib.load(open(sys.argv[1], "rb"))
keys = set()
for part in ("originals", "annotated", "annotationStates", "reportImages"):
    keys.update(doc.get(part, {}).keys())
print(" ".join(sorted(keys)))
)"),
                                                           packed});
    EXPECT_EQ(python.exitCode, 0) << python.errors.toStdString();
    EXPECT_EQ(QString::fromUtf8(python.output).trimmed(), s("B"));
}

TEST_F(ComposerOutlineTest, AScreenshotDeletedWhileItsDrawingIsBeingWrittenLeavesNoFileBehind)
{
    ComposerSession &composer = open(twoScreenshots());
    composer.document(s("A"))->add(box());
    // Leaving A starts its flush; the deletion comes while its writes wait their turn.
    composer.select(1);
    composer.deleteShot(s("A"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listing() == s("originals/B.png"); }))
        << listing().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(listing(), s("originals/B.png"));
    EXPECT_EQ(shotOrderOnDisk(), s("B"));
}

TEST_F(ComposerOutlineTest, RemovingAShotsFilesRefusesAnIdThatCouldNameAPath)
{
    std::shared_ptr<TourLocalStore> store = twoScreenshots();
    const QString original = store->tourDirectory() + s("/originals/B.png");
    EXPECT_THROW(awaitTask(store->removeShotFiles(s("../originals/B"))), TourLocalStoreError);
    EXPECT_TRUE(QFileInfo::exists(original));
    awaitTask(store->removeShotFiles(s("B")));
    EXPECT_FALSE(QFileInfo::exists(original));
}

TEST_F(ComposerOutlineTest, DeletingASectionOrAnUnknownIdStillClearsTheSelection)
{
    ComposerSession &composer = open(sop({{"A"}, {"S", "Close"}}, {s("A")}));
    composer.deleteShot(s("S"));
    EXPECT_EQ(shotOrder(composer.metadata()), s("A"));
    EXPECT_FALSE(composer.selectedStepIndex());
    composer.select(0);
    composer.deleteShot(s("Z"));
    EXPECT_EQ(stepOrder(composer.metadata()), s("A1"));
    EXPECT_FALSE(composer.selectedStepIndex());
    settle();
    EXPECT_TRUE(QFileInfo::exists(tourFile(s("originals/A.png"))));
}

// --- steps ---

TEST_F(ComposerOutlineTest, ANewStepGoesToTheEndOfTheListWithItsDefaultsAndIsSelected)
{
    ComposerSession &composer = open(twoScreenshots());
    composer.addStep(s("B"));
    ASSERT_EQ(composer.metadata().steps.size(), 4);
    const TourLocalStep step = composer.metadata().steps[3];
    TourLocalStep expected;
    expected.index = 3;
    expected.content = s("New step \u2014 describe the action");
    expected.run = s("click");
    expected.position = s("bottom");
    expected.metaJson = s("{}");
    expected.shotId = s("B");
    expected.markerX = 50;
    expected.markerY = 50;
    EXPECT_EQ(step, expected);
    EXPECT_EQ(composer.metadata().stepIndices(s("B")), (QList<int>{1, 3}));
    EXPECT_EQ(composer.selectedStepIndex(), 3);
    EXPECT_EQ(composer.metadata().displayNumber(3), 4);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return stepOrderOnDisk() == stepOrder(composer.metadata()); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(composer.document(s("B"))); }));
}

TEST_F(ComposerOutlineTest, AStepIsDeletedOnlyAfterTheAlertIsConfirmedAndClearsTheSelectionAndTheEditor)
{
    struct Row
    {
        const char *name;
        int index;
        bool confirm;
        const char *order;
        bool cleared;
    };
    const QList<Row> rows = {
        {"another step", 0, true, "B1 A2", true},
        {"the selected step", 2, true, "A1 B1", true},
        {"cancelled", 0, false, "A1 B1 A2", false},
        {"past the end", 3, true, "A1 B1 A2", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ComposerSession &composer = open(twoScreenshots());
        composer.beginStepTextEdit(2);
        dialogs.confirmations.clear();
        dialogs.confirmAnswer = row.confirm;
        composer.requestStepDelete(row.index);
        EXPECT_EQ(composer.stepPendingDelete(), row.index);
        // The alert asks once the request has returned; its answer ends the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !composer.stepPendingDelete(); }));
        EXPECT_EQ(dialogs.confirmations,
                  (QList<QStringList>{{s("Delete this step?"),
                                       s("This removes the step from the SOP. This can\u2019t be undone."),
                                       s("Delete")}}));
        EXPECT_EQ(stepOrder(composer.metadata()), s(row.order));
        EXPECT_EQ(composer.selectedStepIndex(), row.cleared ? std::nullopt : std::optional(2));
        EXPECT_EQ(composer.inlineEditingStep(), row.cleared ? std::nullopt : std::optional(2));
        EXPECT_EQ(composer.hasUnsavedChanges(), row.cleared);
    }
}

TEST_F(ComposerOutlineTest, AStepsTextAndScreenshotAreEditedByIndexAndIgnoredPastTheEnd)
{
    ComposerSession &composer = open(twoScreenshots());
    composer.setStepText(1, &TourLocalStep::content, s("<b>Open</b> the invoice"));
    composer.setStepText(1, &TourLocalStep::position, s("top"));
    EXPECT_EQ(composer.stepText(1, &TourLocalStep::content), s("<b>Open</b> the invoice"));
    EXPECT_EQ(composer.metadata().steps[1].position, s("top"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return stepOrderOnDisk() == s("A1 <b>Open</b> the invoice A2"); }));

    // Joining B keeps the step's place in the list, and so its place among B's steps.
    composer.moveStepToShot(0, s("B"));
    EXPECT_EQ(stepOrder(composer.metadata()), s("A1 <b>Open</b> the invoice A2"));
    EXPECT_EQ(composer.metadata().stepIndices(s("B")), (QList<int>{0, 1}));
    EXPECT_EQ(composer.stepShotId(0), s("B"));

    const TourLocalMetadata before = composer.metadata();
    composer.setStepText(3, &TourLocalStep::content, s("Ghost"));
    composer.moveStepToShot(3, s("A"));
    composer.moveStepToShot(2, QString());
    EXPECT_EQ(composer.metadata(), before);
    EXPECT_EQ(composer.stepText(3, &TourLocalStep::content), QString());
    EXPECT_EQ(composer.stepShotId(3), QString());
}

TEST_F(ComposerOutlineTest, AStepPayloadIsStepColonAndADecimalIndex)
{
    struct Row
    {
        const char *payload;
        std::optional<int> index;
    };
    const QList<Row> rows = {
        {"step:4", 4},
        {"step:0", 0},
        {"step:+3", 3},
        {"step:-1", -1},
        {"step:", std::nullopt},
        {"step:x", std::nullopt},
        {"step:4x", std::nullopt},
        {"step: 4", std::nullopt},
        {"step:0x1F", std::nullopt},
        {"step:99999999999", std::nullopt},
        {"Step:4", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.payload ? row.payload : "none");
        EXPECT_EQ(ComposerSession::parseStepToken(payload(row.payload)), row.index);
    }
    EXPECT_EQ(ComposerSession::parseStepToken(ComposerSession::stepToken(12)), 12);
}

TEST_F(ComposerOutlineTest, AStepDroppedOnARowLandsInFrontOfItAndTheSelectionFollows)
{
    // Steps A1 A2 (on A), B1, C1.
    struct Row
    {
        const char *name;
        int selected;
        const char *payload;
        int target;
        bool accepted;
        const char *order;
        const char *shots;
        int selectedAfter;
    };
    const QList<Row> rows = {
        {"first in front of last, last selected", 3, "step:0", 3, true, "A2 B1 A1 C1", "ABCC", 3},
        {"last in front of the second, second selected", 1, "step:3", 1, true, "A1 C1 A2 B1",
         "AAAB", 2},
        {"the selected step moves up", 2, "step:2", 0, true, "B1 A1 A2 C1", "AAAC", 0},
        {"the selected step moves down", 0, "step:0", 2, true, "A2 A1 B1 C1", "ABBC", 1},
        {"onto the next neighbour", 0, "step:0", 1, true, "A1 A2 B1 C1", "AABC", 0},
        {"onto itself", 2, "step:2", 2, false, "A1 A2 B1 C1", "AABC", 2},
        {"target past the end", 0, "step:0", 4, false, "A1 A2 B1 C1", "AABC", 0},
        {"negative target", 0, "step:0", -1, false, "A1 A2 B1 C1", "AABC", 0},
        {"source past the end", 0, "step:9", 1, false, "A1 A2 B1 C1", "AABC", 0},
        {"negative source", 0, "step:-1", 1, false, "A1 A2 B1 C1", "AABC", 0},
        {"a screenshot", 0, "B", 1, false, "A1 A2 B1 C1", "AABC", 0},
        {"nothing", 0, nullptr, 1, false, "A1 A2 B1 C1", "AABC", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ComposerSession &composer = open(fourScreenshots());
        composer.beginStepTextEdit(row.selected);
        composer.beginStepDrag(0);
        composer.dragEnteredStepRow(row.target);

        EXPECT_EQ(composer.dropOnStepRow(payload(row.payload), row.target), row.accepted);
        EXPECT_EQ(stepOrder(composer.metadata()), s(row.order));
        EXPECT_EQ(stepShots(composer.metadata()), s(row.shots));
        EXPECT_EQ(composer.selectedStepIndex(), row.selectedAfter);
        EXPECT_EQ(composer.inlineEditingStep(),
                  row.accepted ? std::nullopt : std::optional(row.selected));
        EXPECT_FALSE(composer.draggingStepIndex());
        EXPECT_FALSE(composer.dropTargetStepIndex());
        // Accepted moves are saved, also one that leaves the order as it was.
        EXPECT_EQ(composer.hasUnsavedChanges(), row.accepted);
        if (row.accepted) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return stepOrderOnDisk() == s(row.order); }));
        }
    }
}

// --- shots and steps dropped on the outline's rows ---

TEST_F(ComposerOutlineTest, AShotDroppedOnARowLandsDirectlyBeforeIt)
{
    struct Row
    {
        const char *name;
        const char *payload;
        const char *target;
        bool accepted;
        const char *order;
    };
    const QList<Row> rows = {
        {"down", "A", "C", true, "B A C D"},
        {"up", "D", "B", true, "A D B C"},
        {"onto the next row", "B", "C", true, "A B C D"},
        {"last onto first", "D", "A", true, "D A B C"},
        {"onto itself", "B", "B", false, "A B C D"},
        {"a shot that is gone", "Z", "B", false, "A B C D"},
        {"nothing", nullptr, "B", false, "A B C D"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ComposerSession &composer = open(fourScreenshots());
        if (row.payload)
            composer.beginShotDrag(s(row.payload));
        composer.dragEnteredShotRow(s(row.target));

        EXPECT_EQ(composer.dropOnShotGroup(payload(row.payload), s(row.target)), row.accepted);
        EXPECT_EQ(shotOrder(composer.metadata()), s(row.order));
        // Steps keep their places; they move with their screenshots in the outline.
        EXPECT_EQ(stepOrder(composer.metadata()), s("A1 A2 B1 C1"));
        EXPECT_FALSE(composer.draggingShotId());
        EXPECT_FALSE(composer.dropTargetShotId());
        EXPECT_EQ(composer.hasUnsavedChanges(), row.accepted);
        if (row.accepted) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return shotOrderOnDisk() == s(row.order); }));
        }
    }
}

TEST_F(ComposerOutlineTest, ASectionDroppedOnAScreenshotHeadsItAndRefusesSteps)
{
    ComposerSession &composer =
        open(sop({{"S1", "Setup"}, {"A"}, {"B"}, {"S2", "Billing"}, {"C"}}, {s("A"), s("B")}));
    EXPECT_TRUE(composer.dropOnShotGroup(s("S2"), s("B")));
    EXPECT_EQ(shotOrder(composer.metadata()), s("S1 A S2 B C"));
    EXPECT_EQ(composer.shotTitle(s("B")), s("Screenshot 2"));

    composer.beginStepDrag(0);
    composer.dragEnteredShotRow(s("S1"));
    EXPECT_FALSE(composer.dropTargetShotId());
    EXPECT_FALSE(composer.dropTargetStepEndShotId());
    EXPECT_FALSE(composer.dropOnSection(ComposerSession::stepToken(0), s("S1")));
    EXPECT_EQ(stepOrder(composer.metadata()), s("A1 B1"));
    EXPECT_EQ(stepShots(composer.metadata()), s("AB"));
    EXPECT_FALSE(composer.draggingStepIndex());
}

TEST_F(ComposerOutlineTest, AStepDroppedOnAScreenshotGoesToTheEndOfItsSteps)
{
    struct Row
    {
        const char *name;
        const char *payload;
        const char *group;
        bool accepted;
        const char *order;
        const char *shots;
        int selectedAfter; // step 0 is selected before
    };
    const QList<Row> rows = {
        {"onto a screenshot without steps", "step:0", "D", true, "A2 B1 C1 A1", "ABCD", 3},
        {"onto its own screenshot", "step:0", "A", true, "A2 A1 B1 C1", "AABC", 1},
        {"behind the last step of another", "step:3", "A", true, "A1 A2 C1 B1", "AAAB", 0},
        {"past the end", "step:4", "B", false, "A1 A2 B1 C1", "AABC", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ComposerSession &composer = open(fourScreenshots());
        composer.beginStepDrag(0);
        composer.dragEnteredShotRow(s(row.group));
        EXPECT_EQ(composer.dropTargetStepEndShotId(), s(row.group));

        EXPECT_EQ(composer.dropOnShotGroup(payload(row.payload), s(row.group)), row.accepted);
        EXPECT_EQ(stepOrder(composer.metadata()), s(row.order));
        EXPECT_EQ(stepShots(composer.metadata()), s(row.shots));
        EXPECT_EQ(composer.selectedStepIndex(), row.selectedAfter);
        EXPECT_FALSE(composer.dropTargetStepEndShotId());
        EXPECT_EQ(composer.hasUnsavedChanges(), row.accepted);
    }
}

TEST_F(ComposerOutlineTest, ADragAimsOnlyAtTheRowsThatTakeItAndLeavingClearsOnlyItsOwnTarget)
{
    ComposerSession &composer = open(sop({{"S", "Setup"}, {"A"}, {"B"}}, {s("A"), s("B")}));
    // No drag: nothing reacts.
    composer.dragEnteredStepRow(0);
    composer.dragEnteredShotRow(s("A"));
    EXPECT_FALSE(composer.dropTargetStepIndex());
    EXPECT_FALSE(composer.dropTargetStepEndShotId());
    EXPECT_FALSE(composer.dropTargetShotId());

    // A shot drag: sections and groups, never step rows.
    composer.beginShotDrag(s("B"));
    composer.dragEnteredStepRow(0);
    EXPECT_FALSE(composer.dropTargetStepIndex());
    composer.dragEnteredShotRow(s("S"));
    composer.dragEnteredShotRow(s("A"));
    composer.dragLeftShotRow(s("S"));
    EXPECT_EQ(composer.dropTargetShotId(), s("A"));
    composer.dragLeftShotRow(s("A"));
    EXPECT_FALSE(composer.dropTargetShotId());

    // A step drag: step rows and groups' ends.
    composer.beginStepDrag(1);
    EXPECT_FALSE(composer.draggingShotId());
    composer.dragEnteredStepRow(0);
    composer.dragEnteredShotRow(s("A"));
    EXPECT_EQ(composer.dropTargetStepIndex(), 0);
    EXPECT_EQ(composer.dropTargetStepEndShotId(), s("A"));
    EXPECT_FALSE(composer.dropTargetShotId());

    composer.clearDragState();
    EXPECT_FALSE(composer.draggingStepIndex());
    EXPECT_FALSE(composer.dropTargetStepIndex());
    EXPECT_FALSE(composer.dropTargetStepEndShotId());

    // Hover, like the drop targets, is released only by the row that holds it.
    composer.stepHoverEntered(0);
    composer.stepHoverEntered(1);
    composer.stepHoverLeft(0);
    EXPECT_EQ(composer.hoveredStepIndex(), 1);
    composer.stepHoverLeft(1);
    EXPECT_FALSE(composer.hoveredStepIndex());
}

// --- the screenshot left behind keeps its drawing ---

TEST_F(ComposerOutlineTest, AnOperationThatMovesTheSelectionAwayFlushesTheScreenshotLeftBehind)
{
    // Screenshots A (steps 0 and 2) and B (step 1).
    struct Row
    {
        const char *name;
        int selected;
        const char *marked;
        std::function<void(ComposerSession &)> operation;
    };
    const QList<Row> rows = {
        {"deleting a step", 0, "A", [](ComposerSession &c) { c.deleteStep(1); }},
        {"moving the selected step into B", 0, "A",
         [](ComposerSession &c) {
             EXPECT_TRUE(c.handleStepReorder(ComposerSession::stepToken(0), 1));
         }},
        {"deleting another screenshot", 1, "B", [](ComposerSession &c) { c.deleteShot(s("A")); }},
        {"dropping the selected step on B", 2, "A",
         [](ComposerSession &c) {
             EXPECT_TRUE(c.dropOnShotGroup(ComposerSession::stepToken(2), s("B")));
         }},
        {"moving the selected step to B by its picker", 0, "A",
         [](ComposerSession &c) { c.moveStepToShot(0, s("B")); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ComposerSession &composer = open(twoScreenshots());
        const QString marked = s(row.marked);
        composer.select(row.selected);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(composer.document(marked)); }));
        composer.document(marked)->add(box());
        settle();
        ASSERT_EQ(savedMarks(row.marked), -1);

        row.operation(composer);
        const QString state = tourFile(s("annotation_state/%1.plist").arg(marked));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(state); }));
        EXPECT_EQ(savedMarks(row.marked), 1);
    }
}
