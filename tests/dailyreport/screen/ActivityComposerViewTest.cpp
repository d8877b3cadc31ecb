#include "dailyreport/ActivityComposerView.h"

#include "api/UserFacingMessage.h"
#include "dailyreport/DcrAPI.h"
#include "dailyreport/DcrStore.h"
#include "dailyreport/DcrSyncEngine.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/ToolRun.h"
#include "support/UnreachableDcrAPI.h"
#include "support/Utf8.h"
#include "ui/FocusableTextEdit.h"
#include "ui/OVButton.h"
#include "ui/OVSegmented.h"
#include "ui/RichTextArea.h"
#include "ui/RichTextEditorPanel.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

LocalDcrLine storedLine(const char *localId, qint64 sequence, const char *detail = "D1")
{
    LocalDcrLine line;
    line.localId = s(localId);
    line.detailLocalId = s(detail);
    line.title = s("Formwork");
    line.description = s("<p>North wall</p>");
    line.sequence = sequence;
    return line;
}

class ActivityComposerTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path = folder.filePath(s("dcr.sqlite"));
    FakeClock clock{QDateTime(QDate(2026, 12, 15), QTime(11, 5, 40), Qt::UTC)};
    DcrStore store{path, clock};
    UnreachableDcrAPI api;
    DcrSyncEngine engine{api, store, [] { return false; }};
    QWidget window;
    int dismissals = 0;
    std::unique_ptr<ActivityComposerView> composer;

    void SetUp() override
    {
        window.resize(700, 600);
        window.show();
    }

    ActivityComposerView &open(std::optional<LocalDcrLine> editing = std::nullopt)
    {
        composer = std::make_unique<ActivityComposerView>(
            s("D1"), store, engine, [this] { ++dismissals; }, std::move(editing), &window);
        composer->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(composer.get()));
        return *composer;
    }

    template <typename T> T *control(const char *name) const
    {
        auto *found = composer->findChild<T *>(s(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QAbstractButton *confirmButton() const { return control<QAbstractButton>("confirmActivity"); }

    // As the field's editing would set it; key clicks cannot enter a tab.
    void typeTitle(const QString &title) { control<QLineEdit>("activityTitle")->setText(title); }

    QString cli(const QString &sql) const
    {
        const ToolRun run = runTool(s("sqlite3"), {path, sql});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return QString::fromUtf8(run.output).trimmed();
    }

    RichTextEditorPanel *openEditor()
    {
        QTest::mouseClick(control<QAbstractButton>("editDescription"), Qt::LeftButton);
        auto *panel = composer->findChild<RichTextEditorPanel *>();
        EXPECT_NE(panel, nullptr);
        return panel;
    }
};

// --- Adding ---------------------------------------------------------------------------

TEST_F(ActivityComposerTest, NextSequenceIsTheLargestPlusTenNotTheCount)
{
    struct Row
    {
        const char *name;
        QList<qint64> sequences;
        qint64 expected;
    };
    const Row rows[] = {
        {"none", {}, 10},
        {"ten twenty thirty-five", {10, 20, 35}, 45},
        {"out of order with a gap", {50, 10}, 60},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QList<LocalDcrLine> lines;
        for (qint64 sequence : row.sequences)
            lines.append(storedLine("L", sequence));
        EXPECT_EQ(ActivityComposerView::nextSequence(lines), row.expected);
    }
}

TEST_F(ActivityComposerTest, AddingStoresAPendingLineAfterTheDetailsLargestSequence)
{
    store.saveLine(storedLine("A", 10));
    store.saveLine(storedLine("B", 35));
    store.saveLine(storedLine("C", 20));
    // Another report's lines do not count.
    store.saveLine(storedLine("X", 500, "D2"));
    store.replaceCategories({{7, s("Concrete"), s("Structure / Concrete"), std::nullopt}});

    open();
    EXPECT_EQ(composer->windowModality(), Qt::WindowModal);
    EXPECT_EQ(composer->width(), 400);
    EXPECT_EQ(composer->windowTitle(), s("Add Activity"));
    EXPECT_EQ(confirmButton()->text(), s("Add"));

    typeTitle(s("Rebar tying"));
    composer->setActivityType(s("planned"));
    control<QToolButton>("activityCategory")->menu()->actions().at(1)->trigger();
    composer->setDescriptionHTML(s("<p>Level 3</p>"));
    QTest::mouseClick(confirmButton(), Qt::LeftButton);

    EXPECT_EQ(dismissals, 1);
    const QList<LocalDcrLine> lines = store.lines(s("D1"));
    ASSERT_EQ(lines.size(), 4);
    const LocalDcrLine &added = lines.last();
    EXPECT_TRUE(QRegularExpression(s("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(added.localId)
                    .hasMatch())
        << added.localId.toStdString();
    EXPECT_EQ(added.odooId, std::nullopt);
    EXPECT_EQ(added.detailLocalId, s("D1"));
    EXPECT_EQ(added.title, s("Rebar tying"));
    EXPECT_EQ(added.description, s("<p>Level 3</p>"));
    EXPECT_EQ(added.activityType, s("planned"));
    EXPECT_EQ(added.categoryId, 7);
    EXPECT_EQ(added.sequence, 45);
    EXPECT_EQ(added.syncStatus, DcrSyncStatus::pending);
}

TEST_F(ActivityComposerTest, TheFirstLineOfAReportGetsTen)
{
    open();
    typeTitle(s("Site survey"));
    composer->save();
    const QList<LocalDcrLine> lines = store.lines(s("D1"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().sequence, 10);
}

TEST_F(ActivityComposerTest, ABlankTitleKeepsConfirmDisabledAndSavesNothing)
{
    open();
    const char *blanks[] = {"", " ", "\t", " \t  \t"};
    for (const char *blank : blanks) {
        SCOPED_TRACE(QString(s(blank)).replace(u'\t', s("\\t")).toStdString());
        typeTitle(s(blank));
        EXPECT_FALSE(composer->canSave());
        EXPECT_FALSE(confirmButton()->isEnabled());
        composer->save();
        QTest::mouseClick(confirmButton(), Qt::LeftButton);
    }
    EXPECT_TRUE(store.lines(s("D1")).isEmpty());
    EXPECT_EQ(dismissals, 0);

    // Spaces around words are the user's: stored as typed.
    typeTitle(s("  Pour \tslab  "));
    EXPECT_TRUE(confirmButton()->isEnabled());
    QTest::mouseClick(confirmButton(), Qt::LeftButton);
    ASSERT_EQ(store.lines(s("D1")).size(), 1);
    EXPECT_EQ(store.lines(s("D1")).first().title, s("  Pour \tslab  "));
    EXPECT_EQ(dismissals, 1);
}

// --- Editing --------------------------------------------------------------------------

TEST_F(ActivityComposerTest, EditingKeepsTheStoredIdentityAndSequenceAndMakesItPending)
{
    for (const QString &status : {DcrSyncStatus::synced, DcrSyncStatus::error}) {
        SCOPED_TRACE(status.toStdString());
        LocalDcrLine opened = storedLine("L1", 20);
        opened.odooId = 300;
        opened.activityType = s("planned");
        opened.categoryId = 4;
        opened.syncStatus = status;
        store.saveLine(opened);
        dismissals = 0;
        open(opened);
        EXPECT_EQ(composer->windowTitle(), s("Edit Activity"));
        EXPECT_EQ(confirmButton()->text(), s("Save"));
        EXPECT_EQ(control<QLineEdit>("activityTitle")->text(), s("Formwork"));
        EXPECT_EQ(control<OVSegmented>("activityType")->selection().toString(), s("planned"));

        // While the sheet is open a sync pass renumbers the row and gives it a new id.
        LocalDcrLine moved = opened;
        moved.sequence = 70;
        moved.odooId = 301;
        store.saveLine(moved);

        typeTitle(s("Formwork stripped"));
        composer->setActivityType(s("today"));
        composer->setDescriptionHTML(s("<p>South wall</p>"));
        QTest::mouseClick(confirmButton(), Qt::LeftButton);

        EXPECT_EQ(dismissals, 1);
        const QList<LocalDcrLine> lines = store.lines(s("D1"));
        ASSERT_EQ(lines.size(), 1);
        LocalDcrLine expected = moved;
        expected.title = s("Formwork stripped");
        expected.activityType = s("today");
        expected.description = s("<p>South wall</p>");
        expected.syncStatus = DcrSyncStatus::pending;
        EXPECT_EQ(lines.first(), expected);
    }
}

TEST_F(ActivityComposerTest, EditingALineThatVanishedWritesItAgainFromTheOpenedOne)
{
    LocalDcrLine opened = storedLine("GONE", 30);
    opened.odooId = 12;
    opened.syncStatus = DcrSyncStatus::synced;
    open(opened);
    typeTitle(s("Back again"));
    composer->save();

    const auto written = store.line(s("GONE"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->odooId, 12);
    EXPECT_EQ(written->sequence, 30);
    EXPECT_EQ(written->title, s("Back again"));
    EXPECT_EQ(written->syncStatus, DcrSyncStatus::pending);
}

TEST_F(ActivityComposerTest, AnUnknownTypeShowsNoSegmentAndIsKeptUnlessPicked)
{
    LocalDcrLine opened = storedLine("L1", 10);
    opened.activityType = s("inspection");
    store.saveLine(opened);
    open(opened);
    auto *type = control<OVSegmented>("activityType");
    EXPECT_FALSE(type->isSegmentSelected(0));
    EXPECT_FALSE(type->isSegmentSelected(1));
    composer->save();
    EXPECT_EQ(store.line(s("L1"))->activityType, s("inspection"));
}

// --- A failing write ------------------------------------------------------------------

TEST_F(ActivityComposerTest, AFailedWriteKeepsTheSheetAndTheTextAndShowsAnAlert)
{
    const struct
    {
        const char *name;
        bool editing;
        const char *logged;
    } rows[] = {
        {"adding", false, "ActivityComposerView: insert line failed: "},
        {"editing", true, "ActivityComposerView: save line failed: "},
    };
    LocalDcrLine opened = storedLine("L1", 10);
    store.saveLine(opened);
    cli(s("CREATE TRIGGER refuse_insert BEFORE INSERT ON local_dcr_lines "
          "BEGIN SELECT RAISE(ABORT, 'disk refused the line'); END;"
          "CREATE TRIGGER refuse_update BEFORE UPDATE ON local_dcr_lines "
          "BEGIN SELECT RAISE(ABORT, 'disk refused the line'); END;"));

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The store's own words for this refusal, as the alert should carry them.
        QString expectedMessage;
        try {
            store.saveLine(row.editing ? opened : storedLine("PROBE", 10));
        } catch (const std::exception &error) {
            expectedMessage = userFacingMessage(error);
        }
        ASSERT_FALSE(expectedMessage.isEmpty());

        LogCapture log;
        open(row.editing ? std::optional(opened) : std::nullopt);
        typeTitle(s("Scaffold check"));
        composer->setDescriptionHTML(s("<p>East side</p>"));
        QTest::mouseClick(confirmButton(), Qt::LeftButton);

        QPointer<QMessageBox> alert = composer->findChild<QMessageBox *>();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return alert->isVisible(); }));
        EXPECT_EQ(alert->text(), s("Could not save activity"));
        EXPECT_EQ(alert->informativeText(), expectedMessage);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(log.contains(s(row.logged)));

        EXPECT_EQ(dismissals, 0);
        EXPECT_TRUE(composer->isVisible());
        EXPECT_EQ(control<QLineEdit>("activityTitle")->text(), s("Scaffold check"));
        EXPECT_EQ(composer->descriptionPreview(), s("East side"));
        EXPECT_TRUE(confirmButton()->isEnabled());
        EXPECT_EQ(store.lines(s("D1")), QList<LocalDcrLine>{opened});

        alert->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alert; }));
    }

    // Once the store takes writes again the same sheet saves what was kept.
    cli(s("DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;"));
    QTest::mouseClick(confirmButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(store.line(s("L1"))->title, s("Scaffold check"));
    EXPECT_EQ(store.line(s("L1"))->description, s("<p>East side</p>"));
}

// --- Dismissal ------------------------------------------------------------------------

TEST_F(ActivityComposerTest, CancelAndCloseDismissWithoutWriting)
{
    LocalDcrLine opened = storedLine("L1", 10);
    store.saveLine(opened);
    for (const char *button : {"cancelActivity", "closeActivity"}) {
        SCOPED_TRACE(button);
        dismissals = 0;
        open(opened);
        QSignalSpy bySystem(composer.get(), &ActivityComposerView::dismissedBySystem);
        typeTitle(s("Changed but not kept"));
        composer->setDescriptionHTML(s("<p>Nor this</p>"));
        QTest::mouseClick(control<QAbstractButton>(button), Qt::LeftButton);
        EXPECT_EQ(dismissals, 1);
        EXPECT_EQ(bySystem.count(), 0);
        EXPECT_EQ(store.lines(s("D1")), QList<LocalDcrLine>{opened});
    }
    EXPECT_EQ(control<QAbstractButton>("closeActivity")->toolTip(), s("Cancel"));
}

TEST_F(ActivityComposerTest, EscapeIsADismissalBySystemOnly)
{
    open();
    QSignalSpy bySystem(composer.get(), &ActivityComposerView::dismissedBySystem);
    typeTitle(s("Left behind"));
    QTest::keyClick(control<QLineEdit>("activityTitle"), Qt::Key_Escape);
    EXPECT_EQ(bySystem.count(), 1);
    EXPECT_EQ(dismissals, 0);
    EXPECT_FALSE(composer->isVisible());
    EXPECT_TRUE(store.lines(s("D1")).isEmpty());
}

TEST_F(ActivityComposerTest, ReturnInTheTitleDoesNotSave)
{
    open();
    typeTitle(s("Not yet"));
    QTest::keyClick(control<QLineEdit>("activityTitle"), Qt::Key_Return);
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(composer->isVisible());
    EXPECT_TRUE(store.lines(s("D1")).isEmpty());
}

// --- Description ----------------------------------------------------------------------

TEST_F(ActivityComposerTest, DescriptionPreview)
{
    const struct
    {
        const char *name;
        const char *html;
        const char *preview;
        bool placeholder;
    } rows[] = {
        {"empty", "", "Tap the pencil to add a description…", true},
        {"only tags", "<p></p>", "", false},
        {"only a space", " ", "", false},
        {"two paragraphs", "<p>Pour</p><p>Cure</p>", "PourCure", false},
        {"encoded ampersand", "<p>Sand &amp; gravel</p>", "Sand & gravel", false},
        {"decoded once", "a &amp;lt; b", "a &lt; b", false},
        {"other entities", "&lt;b&gt;&nbsp;&quot;x&#39;&#x27;", "<b> \"x''", false},
        {"surrounding breaks", "<p>\n  Trim me \n</p>", "Trim me", false},
    };
    open();
    auto *box = control<QLabel>("activityDescription");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        composer->setDescriptionHTML(s(row.html));
        EXPECT_EQ(composer->descriptionPreview(), s(row.preview));
        EXPECT_EQ(box->text(), s(row.preview));
    }
}

TEST_F(ActivityComposerTest, EditorSaveReplacesTheDescriptionButOnlyConfirmStoresIt)
{
    LocalDcrLine opened = storedLine("L1", 10);
    store.saveLine(opened);
    open(opened);

    RichTextEditorPanel *panel = openEditor();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->textArea()->textView()->toPlainText(), s("North wall"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), composer.get());
    panel->textArea()->textView()->setPlainText(s("Formwork struck"));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);

    EXPECT_EQ(composer->descriptionPreview(), s("Formwork struck"));
    EXPECT_EQ(store.line(s("L1"))->description, s("<p>North wall</p>"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !composer->findChild<RichTextEditorPanel *>(); }));

    QTest::mouseClick(confirmButton(), Qt::LeftButton);
    const QString stored = store.line(s("L1"))->description;
    EXPECT_TRUE(stored.contains(s("Formwork struck"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(s("North wall"))) << stored.toStdString();
}

TEST_F(ActivityComposerTest, EditorCancelKeepsTheDescription)
{
    open();
    composer->setDescriptionHTML(s("<p>Keep me</p>"));
    RichTextEditorPanel *panel = openEditor();
    ASSERT_NE(panel, nullptr);
    panel->textArea()->textView()->setPlainText(s("Thrown away"));
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(composer->descriptionPreview(), s("Keep me"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !composer->findChild<RichTextEditorPanel *>(); }));
    EXPECT_EQ(dismissals, 0);
}

// --- Category -------------------------------------------------------------------------

TEST_F(ActivityComposerTest, WithoutCachedCategoriesTheSectionIsHiddenAndTheIdKept)
{
    LocalDcrLine opened = storedLine("L1", 10);
    opened.categoryId = 5;
    store.saveLine(opened);
    open(opened);
    EXPECT_FALSE(control<QToolButton>("activityCategory")->isVisibleTo(composer.get()));
    composer->save();
    EXPECT_EQ(store.line(s("L1"))->categoryId, 5);
}

TEST_F(ActivityComposerTest, CategoryMenuLabelAndChoice)
{
    store.replaceCategories({{7, s("Concrete"), s("Structure / Concrete"), 2},
                             {3, s("Steel"), s("Structure / Steel"), 2}});
    LocalDcrLine opened = storedLine("L1", 10);
    opened.categoryId = 99; // no longer cached
    store.saveLine(opened);
    open(opened);

    auto *category = control<QToolButton>("activityCategory");
    EXPECT_TRUE(category->isVisible());
    EXPECT_EQ(category->popupMode(), QToolButton::InstantPopup);
    QStringList titles;
    for (QAction *action : category->menu()->actions())
        titles.append(action->text());
    QStringList expected{s("None")};
    for (const RefCategory &cached : store.allCategories())
        expected.append(cached.completeName);
    EXPECT_EQ(titles, expected);
    const auto pick = [&](const QString &title) {
        for (QAction *action : category->menu()->actions()) {
            if (action->text() == title)
                action->trigger();
        }
    };

    // An unknown id reads "None" and is kept as it is unless something is picked.
    EXPECT_EQ(composer->selectedCategoryLabel(), s("None"));
    EXPECT_EQ(category->text(), s("None"));
    EXPECT_EQ(composer->lineToSave().categoryId, 99);

    pick(s("Structure / Steel"));
    EXPECT_EQ(composer->selectedCategoryLabel(), s("Structure / Steel"));
    EXPECT_EQ(category->text(), s("Structure / Steel"));
    EXPECT_EQ(composer->lineToSave().categoryId, 3);

    pick(s("None"));
    EXPECT_EQ(composer->selectedCategoryLabel(), s("None"));
    composer->save();
    EXPECT_EQ(store.line(s("L1"))->categoryId, std::nullopt);
}

} // namespace
