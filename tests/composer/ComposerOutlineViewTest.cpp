#include "capture/CaptureHotkeyManager.h"
#include "composer/ComposerOutline.h"
#include "composer/GlyphButton.h"
#include "composer/OutlineRows.h"
#include "composer/RenderedRichText.h"
#include "composer/ScreenshotSourcePopover.h"
#include "composer/TourComposerView.h"
#include "support/ComposerSopFixture.h"
#include "support/FitCheck.h"
#include "ui/FocusableTextField.h"
#include "ui/InlineRichTextEditor.h"
#include "ui/TokenLabel.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The outline of a composer session, shown in a window of its own on the test display.
class ComposerOutlineViewTest : public ComposerSopFixture
{
protected:
    void TearDown() override
    {
        view.reset();
        outline.reset();
        ComposerSopFixture::TearDown();
    }

    ComposerOutline &show(std::shared_ptr<TourLocalStore> store)
    {
        open(std::move(store));
        outline = std::make_unique<ComposerOutline>(*session);
        outline->resize(320, 700);
        outline->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(outline.get()));
        return *outline;
    }

    OutlineShotGroup &group(const char *id) const
    {
        OutlineShotGroup *found = outline->shotGroup(u8s(id));
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }
    OutlineStepRow &stepRow(const char *shotId, int globalIndex) const
    {
        OutlineStepRow *found = group(shotId).stepRow(globalIndex);
        EXPECT_NE(found, nullptr) << shotId << globalIndex;
        return *found;
    }

    // "section:Intro A:Screenshot 1 B:Screenshot 2" from the rows as they stand.
    QString rowsText() const
    {
        QStringList rows;
        for (QWidget *row : outline->rows()) {
            if (auto *section = qobject_cast<OutlineSectionRow *>(row))
                rows.append(u8s("section:") + section->titleField()->text());
            else if (auto *shot = qobject_cast<OutlineShotGroup *>(row))
                rows.append(shot->shotId() + u':' + shot->titleLabel()->text());
        }
        return rows.join(u' ');
    }
    // "1:A1 2:A2" for a group's rows: number and text.
    static QString stepsText(const OutlineShotGroup &shot)
    {
        QStringList rows;
        for (OutlineStepRow *row : shot.stepRows())
            rows.append(QString::number(row->number()) + u':' + row->text()->html());
        return rows.join(u' ');
    }

    // A drag carrying `payload` enters `target` and is dropped there, as Qt delivers
    // them; answers whether the drop was accepted.
    static bool dragAndDrop(QWidget *target, const QString &payload)
    {
        QMimeData mime;
        mime.setText(payload);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
    bool dragStateIsClear() const
    {
        return !session->draggingShotId() && !session->draggingStepIndex() &&
               !session->dropTargetShotId() && !session->dropTargetStepIndex() &&
               !session->dropTargetStepEndShotId();
    }

    std::unique_ptr<ComposerOutline> outline;
    std::unique_ptr<TourComposerView> view;
};

} // namespace

TEST_F(ComposerOutlineViewTest, RowsFollowTheRecordWithScreenshotsNumberedApartFromSections)
{
    show(sop({{"S1", "Intro"}, {"A"}, {"S2", ""}, {"B"}, {"C"}}, {u8s("B"), u8s("A"), u8s("B")}));
    EXPECT_EQ(rowsText(),
              u8s("section:Intro A:Screenshot 1 section: B:Screenshot 2 C:Screenshot 3"));
    EXPECT_EQ(stepsText(group("A")), u8s("1:A1"));
    // B's steps in list order, numbered on from A's.
    EXPECT_EQ(stepsText(group("B")), u8s("2:B1 3:B2"));
    EXPECT_EQ(group("B").countLabel()->text(), u8s("2 steps"));
    EXPECT_EQ(group("A").countLabel()->text(), u8s("1 step"));
    EXPECT_EQ(group("C").countLabel()->text(), u8s("0 steps"));
    // An empty section title shows its placeholder.
    EXPECT_TRUE(outline->sectionRow(u8s("S2"))->titleField()->text().isEmpty());

    // A custom name replaces the number; the next screenshot keeps its own.
    session->setShotCustomName(u8s("A"), u8s("  Login  "));
    EXPECT_EQ(rowsText(), u8s("section:Intro A:  Login   section: B:Screenshot 2 C:Screenshot 3"));

    // Moving and deleting renumber at once.
    session->deleteShot(u8s("A"));
    EXPECT_EQ(rowsText(), u8s("section:Intro section: B:Screenshot 1 C:Screenshot 2"));
    EXPECT_EQ(stepsText(group("B")), u8s("1:B1 2:B2"));
    EXPECT_EQ(outline->shotGroup(u8s("A")), nullptr);
}

TEST_F(ComposerOutlineViewTest, TheKindBadgeFollowsTheScreenshotsKind)
{
    const struct
    {
        const char *kind;
        RX glyph;
    } cases[] = {{"native", RX::computer},
                 {"video", RX::film},
                 {"browser", RX::global},
                 {"other", RX::global}};
    show(sop({{"A"}}, {}));
    for (const auto &c : cases) {
        session->edit([&](TourLocalMetadata &m) { m.shots[0].kindRaw = u8s(c.kind); });
        EXPECT_EQ(group("A").kindGlyph(), c.glyph) << c.kind;
    }
}

TEST_F(ComposerOutlineViewTest, RowsSurviveEditsSoAFocusedFieldAndAnOpenEditorKeepWhatIsTyped)
{
    show(sop({{"S1", "Intro"}, {"A"}, {"B"}}, {u8s("A"), u8s("B"), u8s("B")}));
    OutlineShotGroup *b = &group("B");
    OutlineStepRow *b2 = &stepRow("B", 2);
    OutlineSectionRow *intro = outline->sectionRow(u8s("S1"));

    // Typing in the section title stores each change; a change from elsewhere does not
    // overwrite the focused field.
    intro->titleField()->control()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return intro->titleField()->isBeingEdited(); }));
    QTest::keyClicks(intro->titleField()->control(), u8s(" one"));
    EXPECT_EQ(session->metadata().shots[0].label, u8s("Intro one"));
    session->setShotLabel(u8s("S1"), u8s("Other"));
    EXPECT_EQ(intro->titleField()->text(), u8s("Intro one"));

    // One click on a step's text selects it and opens it in place; edits keep the row.
    QTest::mouseClick(b2->text(), Qt::LeftButton);
    EXPECT_EQ(session->selectedStepIndex(), 2);
    ASSERT_NE(b2->editor(), nullptr);
    InlineRichTextEditor *editor = b2->editor();
    session->setStepText(2, &TourLocalStep::content, u8s("<p>Open the ledger</p>"));
    session->setStepText(1, &TourLocalStep::content, u8s("Pick the month"));
    EXPECT_EQ(&group("B"), b);
    EXPECT_EQ(&stepRow("B", 2), b2);
    EXPECT_EQ(b2->editor(), editor);
    EXPECT_EQ(outline->sectionRow(u8s("S1")), intro);
    EXPECT_EQ(stepRow("B", 1).text()->html(), u8s("Pick the month"));

    // A click on another screenshot's step closes the editor and moves the selection.
    QTest::mouseClick(stepRow("A", 0).text(), Qt::LeftButton);
    EXPECT_EQ(session->selectedStepIndex(), 0);
    EXPECT_EQ(session->inlineEditingStep(), 0);
    EXPECT_EQ(b2->editor(), nullptr);
}

TEST_F(ComposerOutlineViewTest, ACollapsedGroupHidesItsStepsAndAddStepButKeepsItsHeader)
{
    show(sop({{"A"}, {"B"}}, {u8s("A"), u8s("A")}));
    OutlineShotGroup &a = group("A");
    EXPECT_EQ(a.collapseButton()->glyph(), RX::arrowDownS);
    EXPECT_TRUE(a.stepRow(0)->isVisible());
    EXPECT_TRUE(a.addStepButton()->isVisible());

    a.collapseButton()->click();
    EXPECT_TRUE(session->collapsedShots().contains(u8s("A")));
    EXPECT_EQ(a.collapseButton()->glyph(), RX::arrowRightS);
    EXPECT_FALSE(a.stepRow(0)->isVisible());
    EXPECT_FALSE(a.addStepButton()->isVisible());
    EXPECT_TRUE(a.countLabel()->isVisible());
    EXPECT_EQ(a.countLabel()->text(), u8s("2 steps"));
    EXPECT_TRUE(a.kindBadge()->isVisible());
    EXPECT_TRUE(group("B").addStepButton()->isVisible());
    // Collapsing is the view's own: nothing is saved.
    EXPECT_FALSE(session->hasUnsavedChanges());

    a.collapseButton()->click();
    EXPECT_TRUE(a.stepRow(1)->isVisible());
}

TEST_F(ComposerOutlineViewTest, HeaderClicksSelectTheFirstStepOrRenameTheScreenshot)
{
    show(sop({{"A"}, {"B"}}, {u8s("B"), u8s("A"), u8s("B")}));
    OutlineShotGroup &b = group("B");
    // A click on the header away from the title selects the group's first step.
    QTest::mouseClick(b.header(), Qt::LeftButton, {}, b.countLabel()->geometry().center());
    EXPECT_EQ(session->selectedStepIndex(), 0);
    // A group without steps selects nothing.
    session->edit([](TourLocalMetadata &m) { m.steps.removeAt(1); });
    session->select(0);
    QTest::mouseClick(group("A").header(), Qt::LeftButton, {},
                      group("A").countLabel()->geometry().center());
    EXPECT_EQ(session->selectedStepIndex(), 0);

    // The title takes the click: its field opens focused; Return ends the edit.
    QTest::mouseClick(b.header(), Qt::LeftButton, {}, b.titleLabel()->geometry().center());
    EXPECT_EQ(session->editingShotTitleId(), u8s("B"));
    ASSERT_NE(b.titleField(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.titleField()->isBeingEdited(); }));
    QTest::keyClicks(b.titleField()->control(), u8s("Totals"));
    EXPECT_EQ(session->metadata().shots[1].customName, u8s("Totals"));
    QTest::keyClick(b.titleField()->control(), Qt::Key_Return);
    EXPECT_FALSE(session->editingShotTitleId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.titleField(); }));
    EXPECT_TRUE(b.titleLabel()->isVisible());
    EXPECT_EQ(b.titleLabel()->text(), u8s("Totals"));
}

TEST_F(ComposerOutlineViewTest, TheButtonsAddAndDeleteSectionsScreenshotsAndSteps)
{
    show(sop({{"A"}, {"B"}}, {u8s("A"), u8s("B")}));
    outline->addSectionButton()->click();
    ASSERT_EQ(outline->rows().size(), 3);
    auto *added = qobject_cast<OutlineSectionRow *>(outline->rows().constLast());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->titleField()->text(), u8s("New section"));
    EXPECT_FALSE(added->titleField()->isBeingEdited());

    group("A").addStepButton()->click();
    EXPECT_EQ(stepsText(group("A")), u8s("1:A1 2:New step \u2014 describe the action"));
    EXPECT_EQ(session->selectedStepIndex(), 2);

    // A step goes only once its deletion is confirmed.
    dialogs.confirmAnswer = true;
    stepRow("A", 0).deleteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->metadata().steps.size() == 2; }));
    EXPECT_EQ(dialogs.confirmations.size(), 1);
    EXPECT_EQ(stepsText(group("A")), u8s("1:New step \u2014 describe the action"));

    group("B").deleteButton()->click();
    added->deleteButton()->click();
    EXPECT_EQ(rowsText(), u8s("A:Screenshot 1"));
    EXPECT_EQ(session->metadata().steps.size(), 1);
}

TEST_F(ComposerOutlineViewTest, DropsOnRowsMoveWhatTheyCarryAndClearTheDragState)
{
    const struct
    {
        const char *name;
        const char *target; // a step row ("B:2") or a group ("C")
        const char *payload;
        bool accepted;
        const char *steps;
        const char *shots;
    } cases[] = {
        {"a step before another", "B:2", "step:0", true, "A2 A1 B1 C1", "A B C D"},
        {"a step to the end of a group", "C", "step:0", true, "A2 B1 C1 A1", "A B C D"},
        {"a step to a group without steps", "D", "step:1", true, "A1 B1 C1 A2", "A B C D"},
        {"a screenshot before a group", "B", "D", true, "A1 A2 B1 C1", "A D B C"},
        // A screenshot dragged over a step aims at the step's screenshot.
        {"a screenshot over a step row", "B:2", "C", true, "A1 A2 B1 C1", "A C B D"},
        {"a screenshot on itself", "B", "B", false, "A1 A2 B1 C1", "A B C D"},
        {"foreign text", "B", "hello", false, "A1 A2 B1 C1", "A B C D"},
        {"a step index out of range", "B:2", "step:9", false, "A1 A2 B1 C1", "A B C D"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        show(fourScreenshots());
        const QString target = u8s(c.target);
        QWidget *row = target.contains(u':')
                           ? static_cast<QWidget *>(group(target.section(u':', 0, 0).toUtf8())
                                                        .stepRow(target.section(u':', 1).toInt()))
                           : &group(c.target);
        const std::optional<int> dragged = ComposerSession::parseStepToken(u8s(c.payload));
        if (dragged)
            session->beginStepDrag(*dragged);
        else
            session->beginShotDrag(u8s(c.payload));
        EXPECT_EQ(dragAndDrop(row, u8s(c.payload)), c.accepted);
        EXPECT_EQ(stepOrder(session->metadata()), u8s(c.steps));
        EXPECT_EQ(shotOrder(session->metadata()), u8s(c.shots));
        EXPECT_TRUE(dragStateIsClear());
        EXPECT_EQ(session->hasUnsavedChanges(), c.accepted);
        outline.reset();
    }
}

TEST_F(ComposerOutlineViewTest, ASectionTakesScreenshotsAndRefusesSteps)
{
    show(sop({{"A"}, {"S", "Later"}, {"B"}}, {u8s("A"), u8s("B")}));
    OutlineSectionRow *section = outline->sectionRow(u8s("S"));
    session->beginStepDrag(0);
    EXPECT_FALSE(dragAndDrop(section, u8s("step:0")));
    EXPECT_EQ(stepShots(session->metadata()), u8s("AB"));
    EXPECT_FALSE(session->hasUnsavedChanges());

    // A section dropped on a screenshot heads it.
    session->beginShotDrag(u8s("S"));
    EXPECT_TRUE(dragAndDrop(&group("A"), u8s("S")));
    EXPECT_EQ(rowsText(), u8s("section:Later A:Screenshot 1 B:Screenshot 2"));
    session->beginShotDrag(u8s("B"));
    EXPECT_TRUE(dragAndDrop(section, u8s("B")));
    EXPECT_EQ(rowsText(), u8s("B:Screenshot 1 section:Later A:Screenshot 2"));
    EXPECT_TRUE(dragStateIsClear());
}

TEST_F(ComposerOutlineViewTest, DropLinesShowWhereTheDraggedItemLands)
{
    show(sop({{"S", "Part"}, {"A"}, {"B"}}, {u8s("A"), u8s("B")}));
    QMimeData mime;
    auto enter = [&](QWidget *target, const char *payload) {
        mime.setText(u8s(payload));
        QDragEnterEvent event(target->rect().center(), Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    auto leave = [](QWidget *target) {
        QDragLeaveEvent event;
        QApplication::sendEvent(target, &event);
    };

    // A step over a group: a line at the group's end; over one of its step rows
    // (the group left first, as Qt does): a line above that row only.
    session->beginStepDrag(0);
    enter(&group("B"), "step:0");
    EXPECT_TRUE(group("B").showsBottomDropLine());
    leave(&group("B"));
    EXPECT_FALSE(group("B").showsBottomDropLine());
    enter(&stepRow("B", 1), "step:0");
    EXPECT_TRUE(stepRow("B", 1).showsDropLine());
    EXPECT_FALSE(group("B").showsBottomDropLine());
    leave(&stepRow("B", 1));
    EXPECT_FALSE(stepRow("B", 1).showsDropLine());
    // A section does not react to steps.
    enter(outline->sectionRow(u8s("S")), "step:0");
    EXPECT_FALSE(outline->sectionRow(u8s("S"))->showsDropLine());

    // A screenshot over a section or a group: a line above it.
    session->beginShotDrag(u8s("B"));
    enter(outline->sectionRow(u8s("S")), "B");
    EXPECT_TRUE(outline->sectionRow(u8s("S"))->showsDropLine());
    enter(&group("A"), "B");
    EXPECT_TRUE(group("A").showsTopDropLine());
    EXPECT_FALSE(outline->sectionRow(u8s("S"))->showsDropLine());
    session->clearDragState();
}

TEST_F(ComposerOutlineViewTest, TheAddScreenshotButtonShowsTheHotkeyUnlessItIsUnbound)
{
    show(sop({}, {}));
    OutlineAddButton *add = outline->addScreenshotButton();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toolTip(),
              u8s("Add a screenshot \u2014 capture from the screen or import a file"));
    const HotkeyCombo standard = CaptureHotkeyManager::combo(defaults, HotkeyAction::AddScreenshot);
    ASSERT_TRUE(standard.isBound());
    EXPECT_EQ(add->shortcutText(), CaptureHotkeyManager::displayString(standard));

    CaptureHotkeyManager::setCombo(defaults, center, HotkeyCombo::unbound(),
                                   HotkeyAction::AddScreenshot);
    EXPECT_EQ(add->shortcutText(), QString());
    CaptureHotkeyManager::setCombo(defaults, center, standard, HotkeyAction::AddScreenshot);
    EXPECT_EQ(add->shortcutText(), CaptureHotkeyManager::displayString(standard));
}

TEST_F(ComposerOutlineViewTest,
       TheSourcesOpenOnTheirFirstPageAndOfferCapturesOnlyWhereThereIsCapture)
{
    for (const bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "with capture" : "without capture");
        QList<std::pair<ScreenshotSource, SourceTarget>> asked;
        handleSource = capture ? std::function<void(ScreenshotSource, SourceTarget)>(
                                     [&](ScreenshotSource source, SourceTarget target) {
                                         asked.append({source, target});
                                     })
                               : nullptr;
        show(sop({{"A"}}, {u8s("A")}));
        CaptureHotkeyManager::setCombo(defaults, center, HotkeyCombo::unbound(),
                                       HotkeyAction::CaptureWindow);
        outline->addScreenshotButton()->click();
        EXPECT_TRUE(session->showAddSource());
        ScreenshotSourcePopover *sources = outline->sourcePopover();
        ASSERT_NE(sources, nullptr);
        EXPECT_FALSE(sources->showsCapturePage());
        sources->row(u8s("Capture"))->click();
        EXPECT_TRUE(sources->showsCapturePage());
        EXPECT_EQ(sources->row(u8s("Area"))->isEnabled(), capture);
        EXPECT_TRUE(sources->row(u8s("Import file\u2026"))->isEnabled());
        // A disabled row leaves the popover open; it is closed by hand then.
        sources->row(u8s("Area"))->click();
        if (!capture)
            sources->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !outline->sourcePopover(); }));
        EXPECT_FALSE(session->showAddSource());
        QTest::qWait(20);
        EXPECT_EQ(asked.size(), capture ? 1 : 0);
        if (capture) {
            EXPECT_TRUE(asked.constFirst() ==
                        std::pair(ScreenshotSource::area, SourceTarget::newShot()));
        }

        // Opened again, it starts on the first page; the replace control picks for its shot.
        outline->addScreenshotButton()->click();
        ASSERT_NE(outline->sourcePopover(), nullptr);
        EXPECT_FALSE(outline->sourcePopover()->showsCapturePage());
        outline->sourcePopover()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->showAddSource(); }));
        group("A").replaceButton()->click();
        auto *replace = outline->findChild<ScreenshotSourcePopover *>();
        ASSERT_NE(replace, nullptr);
        replace->row(u8s("Capture"))->click();
        EXPECT_EQ(replace->row(u8s("Window"))->isEnabled(), capture);
        replace->row(u8s("Window"))->click();
        if (!capture)
            replace->close();
        QTest::qWait(20);
        EXPECT_EQ(asked.size(), capture ? 2 : 0);
        if (capture) {
            EXPECT_TRUE(asked.constLast() ==
                        std::pair(ScreenshotSource::window, SourceTarget::replace(u8s("A"))));
        }
        outline.reset();
    }
}

TEST_F(ComposerOutlineViewTest, TheAddScreenshotRequestScrollsTheAddRowIntoView)
{
    QList<ShotSpec> shots;
    QStringList steps;
    static const char *const ids[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"};
    for (const char *id : ids) {
        shots.append({id});
        steps << u8s(id) << u8s(id);
    }
    open(sop(shots, steps));
    std::shared_ptr<ComposerSession> shared = std::move(session);
    view = std::make_unique<TourComposerView>(shared, TourComposerView::Hooks{});
    view->resize(1100, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QScrollArea *column = view->leftColumn();
    QWidget *addRow = view->outline()->addRow();
    auto rowInView = [&] {
        const QRect row(addRow->mapTo(column->viewport(), QPoint(0, 0)), addRow->size());
        return column->viewport()->rect().contains(row);
    };
    ASSERT_FALSE(rowInView());
    shared->requestAddScreenshot(true);
    ASSERT_TRUE(QTest::qWaitFor(rowInView));
    EXPECT_GT(column->verticalScrollBar()->value(), 0);
    view.reset();
}

namespace {

// "Add screenshot" in a column narrower than title and shortcut: the shortcut gives way
// first, then the title ends with an ellipsis; it is never cut bare.
TEST(OutlineAddButtonFit, TheShortcutGivesWayThenTheTitleElides)
{
    QWidget host;
    auto *button = new OutlineAddButton(ComposerOutline::addScreenshotTitle, RX::imageAdd, &host);
    button->setShortcutText(QStringLiteral("Ctrl+Shift+5"));
    host.show();
    auto *title = button->findChild<TokenLabel *>();
    ASSERT_NE(title, nullptr);
    const int whole = button->sizeHint().width();
    for (const int width : {whole + 20, whole, whole - 1, whole - 60, 70}) {
        SCOPED_TRACE(width);
        button->setGeometry(0, 0, width, button->sizeHint().height());
        QTest::qWait(5);
        EXPECT_EQ(QStringList({button->shortcutText()}), QStringList({u8s("Ctrl+Shift+5")}));
        const bool shortcutShown = button->findChildren<TokenLabel *>().last()->isVisibleTo(button);
        EXPECT_EQ(shortcutShown, width >= whole);
        EXPECT_EQ(fitReport(button), "");
        EXPECT_LE(title->geometry().right(), button->width() - 1);
    }
}

} // namespace
