#include "mainwindow/GlobalSearch.h"

#include "MainWindowFixture.h"
#include "mainwindow/AppBar.h"
#include "mainwindow/GlobalSearchDelegate.h"
#include "mainwindow/GlobalSearchField.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/RailView.h"
#include "mainwindow/SearchDropdown.h"
#include "support/Utf8.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

// What the fake delegate lists and what was opened through it, kept by the test.
struct SearchWorld
{
    QList<TourListEntry> tours;
    QList<CaptureHistoryEntry> captures;
    QList<RecordingHistoryEntry> recordings;

    QList<QUuid> openedCaptures;
    QStringList openedTourEntries;
    QList<qint64> openedServerTours;
    int listReads = 0;

    void addTour(const QString &name, std::optional<qint64> serverId = std::nullopt)
    {
        TourListEntry entry;
        entry.id = s("tour-%1").arg(tours.size() + 1);
        entry.name = name;
        entry.odooTourId = serverId;
        tours.append(entry);
    }
    QUuid addCapture(const QString &description)
    {
        CaptureHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.sourceDescription = description;
        entry.timestamp = QDateTime(QDate(2026, 12, 15), QTime(9, 33));
        captures.append(entry);
        return entry.id;
    }
    QUuid addRecording(const QString &name)
    {
        RecordingHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.name = name;
        entry.timestamp = QDateTime(QDate(2026, 12, 16), QTime(14, 5));
        recordings.append(entry);
        return entry.id;
    }
};

class FakeSearchDelegate final : public GlobalSearchDelegate
{
public:
    explicit FakeSearchDelegate(SearchWorld &world) : m_world(world) {}

    QList<TourListEntry> tourEntries() const override
    {
        ++m_world.listReads;
        return m_world.tours;
    }
    QList<CaptureHistoryEntry> captureEntries() const override { return m_world.captures; }
    QList<RecordingHistoryEntry> recordingEntries() const override { return m_world.recordings; }
    void openCaptureInInlineEditor(const CaptureHistoryEntry &entry) override
    {
        m_world.openedCaptures.append(entry.id);
    }
    QCoro::Task<> openTourEntry(TourListEntry entry) override
    {
        m_world.openedTourEntries.append(entry.id);
        return done();
    }
    QCoro::Task<> openTourForEditing(qint64 odooTourId) override
    {
        m_world.openedServerTours.append(odooTourId);
        return done();
    }

private:
    static QCoro::Task<> done() { co_return; }
    SearchWorld &m_world;
};

QStringList titles(const QList<SearchResultItem> &items)
{
    QStringList out;
    for (const SearchResultItem &item : items)
        out.append(item.title);
    return out;
}

// The search alone, over the fake, with the sections it switched to.
class GlobalSearchModelTest : public ::testing::Test
{
protected:
    SearchWorld world;
    FakeSearchDelegate delegate{world};
    QList<MainSection> selected;
    GlobalSearch search{delegate, [this](MainSection section) { selected.append(section); }};
};

// A signed-in main window whose app bar carries the real field over the fake.
class GlobalSearchFieldTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        signIn();
        env.makeSearchField = [this](MainWindowView &view, QWidget *parent) {
            auto *made =
                new GlobalSearchField(std::make_unique<FakeSearchDelegate>(world), view, parent);
            field = made;
            return made;
        };
        controller.open(env, MainSection::about);
        view = controller.view();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(field, nullptr);
        controller.window()->resize(1100, 700);
        controller.window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        QApplication::setActiveWindow(controller.window());
    }

    // Types `text` into an empty input, as keys.
    void type(const QString &text)
    {
        input()->setFocus();
        input()->clear();
        QTest::keyClicks(input(), text);
    }

    QLineEdit *input() const { return field->input(); }
    GlobalSearch &search() const { return field->search(); }
    SearchDropdown *dropdown() const { return field->dropdown(); }

    SearchWorld world;
    MainWindowEnvironment env = environment();
    MainWindowController controller;
    QPointer<MainWindowView> view;
    QPointer<GlobalSearchField> field;
};

} // namespace

TEST_F(GlobalSearchModelTest, MatchingFollowsTheTable)
{
    world.addTour(s("Alpha onboarding"));
    world.addTour(s("Invoice run"));
    world.addTour(s("Caf\u00E9 opening")); // composed é
    world.addCapture(s("ALPHA dashboard"));
    world.addCapture(s("Cafe\u0301 menu")); // e + combining acute
    world.addRecording(s("alpha walkthrough"));

    struct Case
    {
        const char *name;
        QString text;
        bool active;
        QStringList expected;
    };
    const Case cases[] = {
        {"spaces only close", s("   "), false, {}},
        {"a tab closes", s("\t"), false, {}},
        {"ends trimmed of spaces and tabs", s(" \tinvoice  "), true, {s("Invoice run")}},
        {"a trailing newline stays in the query", s("invoice\n"), true, {}},
        {"upper case finds lower case", s("INVOICE"), true, {s("Invoice run")}},
        {"lower case finds upper case; SOPs, screenshots, recordings",
         s("alpha"),
         true,
         {s("Alpha onboarding"), s("ALPHA dashboard"), s("alpha walkthrough")}},
        {"composed query finds both forms",
         s("caf\u00E9"),
         true,
         {s("Caf\u00E9 opening"), s("Cafe\u0301 menu")}},
        {"decomposed query finds both forms",
         s("CAFE\u0301"),
         true,
         {s("Caf\u00E9 opening"), s("Cafe\u0301 menu")}},
        {"nothing matches", s("zebra"), true, {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        search.performSearch(row.text);
        EXPECT_EQ(search.isActive(), row.active);
        EXPECT_EQ(titles(search.results()), row.expected);
        EXPECT_EQ(search.showsDropdown(), row.active && !row.expected.isEmpty());
        EXPECT_FALSE(search.selectionIndex());
    }
}

TEST_F(GlobalSearchModelTest, TenMatchingSOPsShowTheFirstEightAndHideTheRest)
{
    for (int i = 1; i <= 10; ++i)
        world.addTour(s("Report %1").arg(i));
    world.addCapture(s("Report screenshot"));
    world.addRecording(s("Report recording"));

    search.performSearch(s("report"));
    QStringList expected;
    for (int i = 1; i <= 8; ++i)
        expected.append(s("Report %1").arg(i));
    EXPECT_EQ(titles(search.results()), expected);

    // Below the cap, the other kinds follow in their order.
    world.tours.resize(6);
    search.performSearch(s("report "));
    EXPECT_EQ(titles(search.results()).mid(6),
              (QStringList{s("Report screenshot"), s("Report recording")}));
}

TEST_F(GlobalSearchModelTest, HitsCarryTheirKindIdsAndTimes)
{
    world.addTour(s("Payroll"), 42);
    const QUuid capture = world.addCapture(s("Payroll sheet"));
    const QUuid recording = world.addRecording(s("Payroll demo"));
    search.performSearch(s("payroll"));
    ASSERT_EQ(search.results().size(), 3);

    const SearchResultItem &tour = search.results()[0];
    EXPECT_EQ(tour.id, s("sop-tour-1"));
    EXPECT_EQ(tour.kind, SearchResultItem::Kind::tour);
    EXPECT_EQ(tour.subtitle, s("SOP"));
    EXPECT_EQ(tour.tourId, 42);
    EXPECT_EQ(tour.sopEntryID, s("tour-1"));

    const SearchResultItem &shot = search.results()[1];
    EXPECT_EQ(shot.id, s("cap-") + capture.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(shot.kind, SearchResultItem::Kind::capture);
    EXPECT_EQ(shot.captureEntryID, capture);
    EXPECT_TRUE(shot.subtitle.startsWith(s("Screenshot \u00B7 "))) << shot.subtitle.toStdString();

    const SearchResultItem &clip = search.results()[2];
    EXPECT_EQ(clip.id, s("rec-") + recording.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(clip.kind, SearchResultItem::Kind::recording);
    EXPECT_FALSE(clip.captureEntryID);
    EXPECT_FALSE(clip.tourId);

    const QLocale american(QLocale::English, QLocale::UnitedStates);
    const QString when =
        SearchResultItem::timeText(QDateTime(QDate(2026, 12, 15), QTime(9, 33)), american);
    EXPECT_TRUE(when.startsWith(s("Dec 15, 2026 at 9:33"))) << when.toStdString();
}

TEST_F(GlobalSearchModelTest, TheHighlightIsClampedAndNeverWraps)
{
    for (const char *name : {"Step one", "Step two", "Step three", "Step four"})
        world.addTour(s(name));

    struct Case
    {
        const char *name;
        std::optional<int> from;
        int step;
        int expected;
    };
    const Case cases[] = {
        {"up with none takes the last", std::nullopt, -1, 3},
        {"down with none takes the first", std::nullopt, 1, 0},
        {"down on the last stays", 3, 1, 3},
        {"up on the first stays", 0, -1, 0},
        {"down moves one", 1, 1, 2},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        search.performSearch(s("step"));
        if (row.from) {
            // Reach the starting row from the top.
            ASSERT_TRUE(search.moveSelection(1));
            for (int i = 0; i < *row.from; ++i)
                search.moveSelection(1);
            ASSERT_EQ(search.selectionIndex(), row.from);
        }
        EXPECT_TRUE(search.moveSelection(row.step));
        EXPECT_EQ(search.selectionIndex(), row.expected);
    }

    // With nothing matching, the keys are left to the text input.
    search.performSearch(s("nothing"));
    EXPECT_FALSE(search.moveSelection(1));
    EXPECT_FALSE(search.moveSelection(-1));
    EXPECT_FALSE(search.selectionIndex());
    // Return then finds nothing to open and closes the search.
    EXPECT_FALSE(search.activateSelection());
    EXPECT_FALSE(search.isActive());
}

TEST_F(GlobalSearchModelTest, OpeningAHitCallsItsServiceOrOnlySwitchesTheSection)
{
    world.addTour(s("Kept SOP"), 7);
    world.addTour(s("Gone SOP"), 8);
    world.addTour(s("Gone local SOP"));
    const QUuid kept = world.addCapture(s("Kept shot"));
    world.addCapture(s("Gone shot"));
    world.addRecording(s("Some clip"));

    const auto hit = [&](const QString &title) {
        search.performSearch(title);
        EXPECT_FALSE(search.results().isEmpty()) << title.toStdString();
        return search.results().value(0);
    };
    const SearchResultItem keptSOP = hit(s("kept sop"));
    const SearchResultItem goneSOP = hit(s("gone sop"));
    const SearchResultItem goneLocal = hit(s("gone local"));
    const SearchResultItem keptShot = hit(s("kept shot"));
    const SearchResultItem goneShot = hit(s("gone shot"));
    const SearchResultItem clip = hit(s("clip"));
    // Deleted after the search found them.
    world.tours.removeIf([](const TourListEntry &e) { return e.name.startsWith(u"Gone"); });
    world.captures.removeIf(
        [](const CaptureHistoryEntry &e) { return e.sourceDescription == u"Gone shot"; });

    struct Case
    {
        const char *name;
        SearchResultItem item;
        MainSection section;
        QStringList tourEntries;
        QList<qint64> serverTours;
        QList<QUuid> captures;
    };
    const Case cases[] = {
        {"SOP in the library", keptSOP, MainSection::sop, {s("tour-1")}, {}, {}},
        {"SOP gone, on the server", goneSOP, MainSection::sop, {}, {8}, {}},
        {"SOP gone, local only", goneLocal, MainSection::sop, {}, {}, {}},
        {"screenshot", keptShot, MainSection::screenshot, {}, {}, {kept}},
        {"screenshot gone", goneShot, MainSection::screenshot, {}, {}, {}},
        {"recording", clip, MainSection::record, {}, {}, {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        world.openedTourEntries.clear();
        world.openedServerTours.clear();
        world.openedCaptures.clear();
        selected.clear();
        search.setText(s("some"));

        search.handleSelection(row.item);
        EXPECT_EQ(selected, QList<MainSection>{row.section});
        EXPECT_EQ(world.openedTourEntries, row.tourEntries);
        EXPECT_EQ(world.openedServerTours, row.serverTours);
        EXPECT_EQ(world.openedCaptures, row.captures);
        EXPECT_TRUE(search.text().isEmpty());
        EXPECT_TRUE(search.results().isEmpty());
        EXPECT_FALSE(search.isActive());
        EXPECT_FALSE(search.selectionIndex());
    }
}

TEST_F(GlobalSearchFieldTest, ArrowKeysMoveTheHighlightAndReturnOpensIt)
{
    for (const char *name : {"Step one", "Step two", "Step three"})
        world.addTour(s(name));
    const QUuid shot = world.addCapture(s("Step screenshot"));

    type(s("step"));
    ASSERT_EQ(search().results().size(), 4);
    ASSERT_TRUE(dropdown()->isVisible());
    EXPECT_EQ(dropdown()->items().size(), 4);

    QTest::keyClick(input(), Qt::Key_Up);
    EXPECT_EQ(search().selectionIndex(), 3);
    EXPECT_EQ(dropdown()->highlight(), 3);
    QTest::keyClick(input(), Qt::Key_Down);
    EXPECT_EQ(search().selectionIndex(), 3) << "no wrap";

    // Typing clears the highlight even when the hits stay the same.
    QTest::keyClick(input(), Qt::Key_Space);
    EXPECT_FALSE(search().selectionIndex());
    EXPECT_EQ(search().results().size(), 4);
    QTest::keyClick(input(), Qt::Key_Down);
    EXPECT_EQ(search().selectionIndex(), 0);
    QTest::keyClick(input(), Qt::Key_Up);
    EXPECT_EQ(search().selectionIndex(), 0) << "clamped at the first";

    // Down three times reaches the screenshot; Return opens it in its section.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(input(), Qt::Key_Down);
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_EQ(world.openedCaptures, QList<QUuid>{shot});
    EXPECT_EQ(view->selectedSection(), MainSection::screenshot);
    EXPECT_TRUE(input()->text().isEmpty());
    EXPECT_FALSE(dropdown()->isVisible());
    EXPECT_FALSE(input()->hasFocus());
}

TEST_F(GlobalSearchFieldTest, ReturnWithoutAHighlightKeepsTheTextAndTheHits)
{
    world.addTour(s("Month end close"), 12);
    type(s("month"));
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_EQ(input()->text(), s("month"));
    EXPECT_TRUE(dropdown()->isVisible());
    EXPECT_TRUE(world.openedTourEntries.isEmpty());
    EXPECT_EQ(view->selectedSection(), MainSection::about);

    // Nothing matching: Return opens nothing either, and the text stays.
    type(s("zzz"));
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_EQ(input()->text(), s("zzz"));
    EXPECT_FALSE(dropdown()->isVisible());
}

TEST_F(GlobalSearchFieldTest, AClickOnARowOpensTheHit)
{
    world.addTour(s("Expense approval"), 31);
    world.addRecording(s("Expense walkthrough"));
    type(s("expense"));
    ASSERT_TRUE(dropdown()->isVisible());

    QTest::mouseClick(dropdown(), Qt::LeftButton, {}, dropdown()->rowRect(0).center());
    EXPECT_EQ(world.openedTourEntries, QStringList{s("tour-1")});
    EXPECT_EQ(view->selectedSection(), MainSection::sop);
    EXPECT_TRUE(input()->text().isEmpty());
    EXPECT_FALSE(dropdown()->isVisible());

    type(s("expense"));
    QTest::mouseClick(dropdown(), Qt::LeftButton, {}, dropdown()->rowRect(1).center());
    EXPECT_EQ(view->selectedSection(), MainSection::record);
    EXPECT_EQ(world.openedTourEntries.size(), 1) << "a recording only shows its section";
}

TEST_F(GlobalSearchFieldTest, TheDropdownSitsUnderTheFieldOverTheContentAndResetsWithTheSection)
{
    for (int i = 1; i <= 12; ++i)
        world.addCapture(s("Invoice %1").arg(i));
    type(s("invoice"));
    ASSERT_TRUE(dropdown()->isVisible());
    EXPECT_EQ(dropdown()->parentWidget(), view.data());

    const QRect fieldBounds(field->mapTo(view, QPoint(0, 0)), field->size());
    const QRect placed = dropdown()->geometry();
    EXPECT_EQ(placed.width(), SearchDropdown::dropdownWidth);
    EXPECT_EQ(placed.right(), fieldBounds.right());
    EXPECT_EQ(placed.top(), fieldBounds.bottom() + 1 + SearchDropdown::gapBelowField);
    EXPECT_EQ(placed.height(), 8 * dropdown()->rowHeight());
    // Above the content: the view finds the dropdown at a point inside it.
    EXPECT_EQ(view->childAt(placed.center()), dropdown());
    // A field near the left edge still leaves 8 points.
    EXPECT_EQ(SearchDropdown::placeFor(QRect(20, 10, 240, 24), 50).left(),
              SearchDropdown::minimumLeft);

    // The window grows: the dropdown follows the field.
    controller.window()->resize(1300, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QRect moved(field->mapTo(view, QPoint(0, 0)), field->size());
        return moved.right() != fieldBounds.right() &&
               dropdown()->geometry().right() == moved.right();
    }));

    // Changing the section empties the search but leaves the keyboard focus.
    QTest::keyClick(input(), Qt::Key_Down);
    view->setSelectedSection(MainSection::settings);
    EXPECT_TRUE(input()->text().isEmpty());
    EXPECT_FALSE(search().selectionIndex());
    EXPECT_FALSE(dropdown()->isVisible());
    EXPECT_TRUE(input()->hasFocus());
}

TEST_F(GlobalSearchFieldTest, CtrlKFocusesTheInputAndTheFieldKeepsItsShape)
{
    view->rail()->setFocus();
    ASSERT_FALSE(input()->hasFocus());
    QTest::keyClick(controller.window(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(input()->hasFocus());

    EXPECT_EQ(view->appBar()->searchField(), field.data());
    EXPECT_EQ(field->width(), GlobalSearchField::fieldWidth);
    EXPECT_EQ(input()->placeholderText(), s("Search captures, SOPs\u2026"));
    EXPECT_EQ(GlobalSearchField::shortcutText(), s("Ctrl+K"));
}
