#include "composer/StepDetailsColumn.h"
#include "composer/TourComposerView.h"
#include "support/ComposerSopFixture.h"
#include "ui/RXIcon.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QSplitter>

namespace {

TourShot shotOf(const char *id, const char *label, std::optional<const char *> customName, bool section = false)
{
    TourShot shot;
    shot.id = u8s(id);
    shot.label = u8s(label);
    if (customName)
        shot.customName = u8s(*customName);
    if (section)
        shot.kindRaw = TourShot::sectionKind;
    return shot;
}

class StepDetailsColumnTest : public ComposerSopFixture
{
protected:
    void TearDown() override
    {
        column.reset();
        ComposerSopFixture::TearDown();
    }

    StepDetailsColumn &show(std::shared_ptr<TourLocalStore> store)
    {
        open(std::move(store));
        session->setDetailsExpanded(true);
        column = std::make_unique<StepDetailsColumn>(*session);
        column->resize(300, 500);
        column->show();
        return *column;
    }

    std::unique_ptr<StepDetailsColumn> column;
};

} // namespace

TEST(StepDetailsChoices, ScreenshotsAreNamedByNumberAndNameWithSectionsLeftOut)
{
    TourLocalMetadata tour;
    tour.shots = {shotOf("S", "Intro", std::nullopt, true), shotOf("A", "", std::nullopt),
                  shotOf("B", "Page", "Login"), shotOf("C", "Page", ""), shotOf("D", "", "")};
    QStringList labels;
    QStringList ids;
    for (const StepDetailsColumn::ShotChoice &choice : StepDetailsColumn::shotChoices(tour)) {
        labels << choice.label;
        ids << choice.shotId;
    }
    EXPECT_EQ(ids.join(u' '), u8s("A B C D"));
    EXPECT_EQ(labels, QStringList({u8s("Screenshot 1"), u8s("Screenshot 2 \u00B7 Login"),
                                   u8s("Screenshot 3 \u00B7 Page"), u8s("Screenshot 4")}));
}

TEST(StepDetailsChoices, TheContextSaysWhereTheStepWasRecorded)
{
    const struct
    {
        const char *displayType;
        const char *appName;
        SystemSymbol symbol;
        const char *text;
    } cases[] = {
        {"native", "Ledger", SystemSymbol::desktopcomputer, "Ledger"},
        {"native", "", SystemSymbol::desktopcomputer, "Native (Desktop)"},
        {"browser", "Chromium", SystemSymbol::globe, "Browser"},
        {"", "", SystemSymbol::globe, "Browser"},
    };
    for (const auto &c : cases) {
        TourLocalStep step;
        step.displayType = u8s(c.displayType);
        step.appName = u8s(c.appName);
        const StepDetailsColumn::Context context = StepDetailsColumn::contextOf(step);
        EXPECT_EQ(context.symbol, c.symbol) << c.displayType << c.appName;
        EXPECT_EQ(context.text, u8s(c.text)) << c.displayType << c.appName;
    }
}

TEST_F(StepDetailsColumnTest, WithoutASelectionThePlaceholderShowsAndTheHeaderHasNoNumber)
{
    StepDetailsColumn &details = show(twoScreenshots());
    session->select(99);
    EXPECT_FALSE(details.details()->isVisible());
    EXPECT_TRUE(details.placeholder()->isVisible());
    EXPECT_TRUE(details.stepNumberLabel()->text().isEmpty());

    session->select(1);
    EXPECT_TRUE(details.details()->isVisible());
    EXPECT_FALSE(details.placeholder()->isVisible());
    EXPECT_EQ(details.stepNumberLabel()->text(), u8s("Step 3")); // B's step comes after A's two
}

TEST_F(StepDetailsColumnTest, ThePickersMoveTheStepAndSetItsTooltipPosition)
{
    StepDetailsColumn &details = show(sop({{"S", "Intro"}, {"A"}, {"B"}}, {u8s("A"), u8s("B"), u8s("A")}));
    session->select(0);
    QComboBox *shots = details.shotPicker();
    ASSERT_EQ(shots->count(), 2);
    EXPECT_EQ(shots->itemText(0), u8s("Screenshot 1"));
    EXPECT_EQ(shots->currentIndex(), 0);

    // Choosing B moves the step there; it keeps its place in the step list.
    shots->setCurrentIndex(1);
    Q_EMIT shots->activated(1);
    EXPECT_EQ(stepShots(session->metadata()), u8s("BBA"));
    EXPECT_EQ(stepOrder(session->metadata()), u8s("A1 B1 A2"));
    EXPECT_EQ(session->selectedStepIndex(), 0);
    EXPECT_TRUE(session->hasUnsavedChanges());

    // A stored position the picker does not offer shows no choice and is kept.
    QComboBox *positions = details.positionPicker();
    EXPECT_EQ(positions->count(), 4);
    session->setStepText(0, &TourLocalStep::position, u8s("middle"));
    EXPECT_EQ(positions->currentIndex(), -1);
    EXPECT_EQ(session->metadata().steps[0].position, u8s("middle"));
    positions->setCurrentIndex(1);
    Q_EMIT positions->activated(1);
    EXPECT_EQ(session->metadata().steps[0].position, u8s("top"));
}

TEST_F(StepDetailsColumnTest, ReadOnlyRowsShowTriggerContextAndFlags)
{
    StepDetailsColumn &details = show(twoScreenshots());
    session->edit([](TourLocalMetadata &m) {
        m.steps[0].fragile = true;
        m.steps[0].displayType = u8s("native");
        m.steps[1].trigger = u8s("click #invoice-table > tbody > tr:nth-child(3) > td.amount");
    });
    session->select(0);
    EXPECT_EQ(details.triggerLabel()->text(), u8s("\u2014"));
    EXPECT_EQ(details.contextLabel()->text(), u8s("Native (Desktop)"));
    EXPECT_EQ(details.fragilePill()->text(), u8s("Fragile: Yes"));
    EXPECT_TRUE(details.fragilePill()->value());
    EXPECT_EQ(details.modalPill()->text(), u8s("Modal: No"));

    session->select(1);
    EXPECT_EQ(details.triggerLabel()->text(), u8s("click #invoice-table > tbody > tr:nth-child(3) > td.amount"));
    EXPECT_EQ(details.contextLabel()->text(), u8s("Browser"));
    EXPECT_FALSE(details.fragilePill()->value());
}

TEST_F(StepDetailsColumnTest, FoldingToTheRailAndBackKeepsTheSelection)
{
    StepDetailsColumn &details = show(twoScreenshots());
    session->select(2);
    details.foldButton()->click();
    EXPECT_FALSE(session->detailsExpanded());
    EXPECT_TRUE(details.rail()->isVisible());
    EXPECT_EQ(details.rail()->toolTip(), u8s("Show step details"));

    // The rail opens the column from anywhere along it.
    QTest::mouseClick(details.rail(), Qt::LeftButton, {}, QPoint(details.rail()->width() / 2, details.rail()->height() - 5));
    EXPECT_TRUE(session->detailsExpanded());
    EXPECT_FALSE(details.rail()->isVisible());
    EXPECT_EQ(session->selectedStepIndex(), 2);
    EXPECT_TRUE(details.details()->isVisible());
}

TEST_F(StepDetailsColumnTest, TheFrameGivesTheColumnItsWidthFoldedAndOpenWithNothingLeftOver)
{
    open(twoScreenshots());
    std::shared_ptr<ComposerSession> shared = std::move(session);
    TourComposerView view(shared, TourComposerView::Hooks{});
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSplitter *columns = view.columns();
    auto details = [&] { return view.detailsColumn()->geometry(); };
    // The column ends at the splitter's right edge: no strip is left beside it.
    EXPECT_EQ(details().width(), 38);
    EXPECT_EQ(details().right(), columns->width() - 1);

    shared->setDetailsExpanded(true);
    EXPECT_EQ(details().width(), TourComposerView::openDetailsWidth);
    EXPECT_EQ(details().right(), columns->width() - 1);
    view.resize(1400, 800);
    QTest::qWait(50);
    EXPECT_GE(details().width(), 220);
    EXPECT_LE(details().width(), 360);
    EXPECT_EQ(details().right(), columns->width() - 1);

    shared->setDetailsExpanded(false);
    EXPECT_EQ(details().width(), 38);
    EXPECT_EQ(details().right(), columns->width() - 1);
}
