#include "drawings/viewer/DrawingSheetList.h"
#include "drawings/viewer/DrawingsModel.h"
#include "drawings/viewer/DrawingsView.h"
#include "drawings/data/OfflineDrawingStore.h"
#include "settings/SettingsKeys.h"
#include "support/AsyncLatch.h"
#include "support/SettingsHome.h"
#include "support/TestArtifacts.h"
#include "ui/Appearance.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OVSwitch.h"
#include "ui/TokenLabel.h"

#include <functional>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Server calls that never answer: the model stays where its first load left it, so
// what the view shows is what the test renders.
class PendingServer final : public DrawingsModel::Server
{
public:
    QCoro::Task<QList<DrawingProject>> projects() override
    {
        co_await m_never.wait();
        co_return {};
    }
    QCoro::Task<CurrentSetResponse> currentSet(qint64, bool) override
    {
        co_await m_never.wait();
        co_return {};
    }
    QCoro::Task<> downloadSheet(DrawingSheet, QString) override { co_await m_never.wait(); }
    QCoro::Task<DrawingChangesResponse> changes(qint64, QString) override
    {
        co_await m_never.wait();
        co_return {};
    }

private:
    AsyncLatch m_never;
};

DrawingSheet sheet(qint64 id, const QString &number, const QString &title, const QString &discipline,
                   const QString &revision = QStringLiteral("B"),
                   std::optional<bool> superseded = std::nullopt)
{
    DrawingSheet s;
    s.sheetRevisionId = id;
    s.documentNumber = number;
    s.title = title;
    s.discipline = discipline;
    s.revision = revision;
    s.superseded = superseded;
    s.viewerPath = QStringLiteral("/viewer/%1").arg(id);
    return s;
}

OfflineSheetEntry keptCopy(const DrawingSheet &of, const QString &revision)
{
    OfflineSheetEntry entry;
    entry.sheetRevisionId = revision == of.revision ? of.sheetRevisionId : of.sheetRevisionId + 1000;
    entry.documentNumber = of.documentNumber;
    entry.sheetNo = of.sheetNo;
    entry.revision = revision;
    entry.title = of.title;
    entry.fileName = QStringLiteral("%1.pdf").arg(entry.sheetRevisionId);
    return entry;
}

DrawingProject project(qint64 id, const QString &name)
{
    DrawingProject p;
    p.id = id;
    p.name = name;
    return p;
}

// Three disciplines: A-101 (kept), A-102 (superseded, kept), S-201 (another revision
// kept), S-202, M-301.
DrawingsView::State listedState()
{
    DrawingsView::State state;
    state.projects = {project(7, QStringLiteral("Harbour Tower")), project(9, QStringLiteral("Depot"))};
    state.selectedProjectId = 7;
    state.sheets = {
        sheet(1, QStringLiteral("A-101"), QStringLiteral("Ground floor plan"), QStringLiteral("Architectural")),
        sheet(2, QStringLiteral("A-102"), QStringLiteral("First floor plan"), QStringLiteral("Architectural"),
              QStringLiteral("C"), true),
        sheet(3, QStringLiteral("S-201"), QStringLiteral("Foundation layout"), QStringLiteral("Structural")),
        sheet(4, QStringLiteral("S-202"), QStringLiteral("Roof framing"), QStringLiteral("Structural")),
        sheet(5, QStringLiteral("M-301"), QStringLiteral("Ventilation"), QStringLiteral("Mechanical")),
    };
    state.source = DrawingsModel::ListSource::live(QStringLiteral("2026-03-09T10:00:00+00:00"));
    state.offline.insert(1, keptCopy(state.sheets[0], QStringLiteral("B")));
    state.offline.insert(2, keptCopy(state.sheets[1], QStringLiteral("C")));
    state.outdated.insert(3, keptCopy(state.sheets[2], QStringLiteral("A")));
    return state;
}

// What the view asked for.
struct Calls
{
    QList<std::optional<qint64>> selected;
    QStringList searched;
    QList<bool> pinned;
    int refreshed = 0;
    int retried = 0;
    QList<std::pair<qint64, bool>> opened; // sheet revision id, preferOffline
};

class DrawingsViewTest : public ::testing::Test, protected SettingsHome
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    DrawingsModel::Dependencies dependencies()
    {
        DrawingsModel::Dependencies deps;
        deps.settings = &settings;
        deps.notifications = &center;
        deps.server = std::make_unique<PendingServer>();
        const QString root = home.dataHome() + QStringLiteral("/drawings");
        deps.openStore = [root] { return std::make_shared<OfflineDrawingStore>(root); };
        deps.isConnected = [] { return true; };
        deps.openSheet = [](const SheetViewerWindows::Source &) {};
        return deps;
    }

    // A shown view whose actions are recorded in `calls`.
    std::unique_ptr<DrawingsView> shownView()
    {
        auto view = std::make_unique<DrawingsView>(std::make_unique<DrawingsModel>(dependencies()),
                                                   settings);
        view->resize(900, 560);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Only what the test renders from here on.
        QObject::disconnect(view->model(), nullptr, view.get(), nullptr);
        view->setActions({
            [this](std::optional<qint64> id) { calls.selected.append(id); },
            [this](const QString &text) { calls.searched.append(text); },
            [this](bool pinned) { calls.pinned.append(pinned); },
            [this] { ++calls.refreshed; },
            [this] { ++calls.retried; },
            [this](const DrawingSheet &s, bool preferOffline) {
                calls.opened.append({s.sheetRevisionId, preferOffline});
            },
        });
        return view;
    }

    template <typename T> static T *part(const DrawingsView &view, const QString &name)
    {
        T *found = view.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    static QString shownPage(const DrawingsView &view)
    {
        return view.findChild<QStackedWidget *>(QStringLiteral("drawingsContent"))
            ->currentWidget()
            ->objectName();
    }

    static int rowOf(const DrawingsView &view, qint64 sheetRevisionId)
    {
        const QList<SheetListRow> &rows = view.listModel()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (!rows[i].isHeader() && rows[i].sheet.sheetRevisionId == sheetRevisionId)
                return i;
        }
        return -1;
    }

    Calls calls;
};

const QLocale english(QLocale::English, QLocale::UnitedStates);

TEST_F(DrawingsViewTest, StatusPartsFollowSourcePinAndStorage)
{
    using Source = DrawingsModel::ListSource;
    const QDateTime synced(QDate(2026, 3, 9), QTime(10, 0));
    struct Case
    {
        const char *name;
        Source source;
        bool pinned;
        std::optional<QString> message;
        qint64 storage;
        int capMB;
        QStringList expected;
    };
    const QString from = QStringLiteral("Offline — showing your saved copy from ");
    const QString message = QStringLiteral("Updated 12 sheets");
    const QList<Case> cases = {
        {"live, nothing kept", Source::live(QStringLiteral("t")), false, std::nullopt, 0, 2048, {}},
        {"offline with a sync time", Source::offline(synced), false, std::nullopt, 0, 2048,
         {from + QStringLiteral("Mar 9, 2026, 10:00 AM")}},
        {"offline without a sync time", Source::offline(std::nullopt), false, std::nullopt, 0, 2048,
         {from + QStringLiteral("an earlier sync")}},
        {"pinned shows storage even at 0", Source::live(QStringLiteral("t")), true, std::nullopt, 0,
         2048, {QStringLiteral("Offline storage 0 bytes of 2048 MB")}},
        {"pinned with a message", Source::live(QStringLiteral("t")), true, message, 1'500'000, 500,
         {message, QStringLiteral("Offline storage 1.5 MB of 500 MB")}},
        {"message unshown while not pinned", Source::live(QStringLiteral("t")), false, message,
         5'000, 2048, {QStringLiteral("Offline storage 5.0 kB of 2048 MB")}},
        {"all three in order", Source::offline(std::nullopt), true, message, 2'300'000'000, 4096,
         {from + QStringLiteral("an earlier sync"), message,
          QStringLiteral("Offline storage 2.3 GB of 4096 MB")}},
    };
    for (const Case &c : cases) {
        DrawingsView::State state;
        state.source = c.source;
        state.isPinned = c.pinned;
        state.syncMessage = c.message;
        state.storageUsed = c.storage;
        EXPECT_EQ(DrawingsView::statusParts(state, c.capMB, english), c.expected) << c.name;
    }
}

TEST_F(DrawingsViewTest, StatusStripShowsOnlyWithPartsAndTurnsAmberOffline)
{
    // The setter keeps a floor; a 0 can still be in the file from elsewhere.
    defaults.set(SettingsKeys::drawingsStorageCapMb, qlonglong(0));
    auto view = shownView();
    auto *strip = part<QWidget>(*view, QStringLiteral("statusStrip"));
    auto *text = part<TokenLabel>(*view, QStringLiteral("statusText"));
    auto *progress = part<QWidget>(*view, QStringLiteral("syncProgress"));

    DrawingsView::State state = listedState();
    view->render(state);
    EXPECT_FALSE(strip->isVisible());

    state.isPinned = true;
    state.isSyncing = true;
    state.syncMessage = QStringLiteral("Updating offline copy…");
    view->render(state);
    ASSERT_TRUE(strip->isVisible());
    EXPECT_TRUE(progress->isVisible());
    // A stored cap of 0 reads as the default.
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Updating offline copy…  ·  Offline storage ")))
        << text->text().toStdString();
    EXPECT_TRUE(text->text().endsWith(QStringLiteral(" of 2048 MB"))) << text->text().toStdString();
    EXPECT_EQ(text->palette().color(QPalette::WindowText), OV::inkSoft.light());

    state.isSyncing = false;
    state.source = DrawingsModel::ListSource::offline(std::nullopt);
    view->render(state);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(text->text().startsWith(
        QStringLiteral("Offline — showing your saved copy from an earlier sync  ·  ")));
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    const QImage shot = strip->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), OV::amber.light());
}

TEST_F(DrawingsViewTest, ContentFollowsPrecedence)
{
    auto view = shownView();
    struct Case
    {
        const char *name;
        std::function<void(DrawingsView::State &)> change;
        DrawingsView::Content content;
        const char *page;
    };
    const auto noSheets = [](DrawingsView::State &s) { s.sheets.clear(); };
    const QList<Case> cases = {
        {"loading over error",
         [&](DrawingsView::State &s) {
             noSheets(s);
             s.isLoadingSet = true;
             s.errorMessage = QStringLiteral("The server did not answer in time.");
         },
         DrawingsView::Content::loading, "loadingPlaceholder"},
        {"error with no sheets",
         [&](DrawingsView::State &s) {
             noSheets(s);
             s.errorMessage = QStringLiteral("The server did not answer in time.");
         },
         DrawingsView::Content::error, "errorPlaceholder"},
        {"list over loading and error",
         [](DrawingsView::State &s) {
             s.isLoadingSet = true;
             s.errorMessage = QStringLiteral("This sheet has no offline copy.");
         },
         DrawingsView::Content::list, "sheetListPage"},
        {"no match", [](DrawingsView::State &s) { s.query = QStringLiteral("zzz"); },
         DrawingsView::Content::noMatch, "noMatchPlaceholder"},
        {"blank query filters nothing", [](DrawingsView::State &s) { s.query = QStringLiteral("   "); },
         DrawingsView::Content::list, "sheetListPage"},
        {"empty", noSheets, DrawingsView::Content::empty, "emptyPlaceholder"},
    };
    for (const Case &c : cases) {
        DrawingsView::State state = listedState();
        c.change(state);
        view->render(state);
        EXPECT_EQ(view->content(), c.content) << c.name;
        EXPECT_EQ(shownPage(*view), QString::fromLatin1(c.page)) << c.name;
        EXPECT_EQ(DrawingsView::contentFor(state, state.sheets.isEmpty()
                                                      ? QList<DrawingGroup>()
                                                      : DrawingListing::grouped(state.sheets, state.query)),
                  c.content)
            << c.name;
    }

    // With sheets listed the error is one red line above the list; without, the
    // placeholder holds it and "Try again" reloads.
    DrawingsView::State state = listedState();
    state.errorMessage = QStringLiteral("This sheet has no offline copy.");
    view->render(state);
    auto *line = part<TokenLabel>(*view, QStringLiteral("listError"));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), *state.errorMessage);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), OV::red.light());
    EXPECT_EQ(view->listModel()->rowCount(), 8);

    state.sheets.clear();
    view->render(state);
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(part<TokenLabel>(*view, QStringLiteral("errorText"))->text(), *state.errorMessage);
    QTest::mouseClick(part<OVButton>(*view, QStringLiteral("tryAgain")), Qt::LeftButton);
    EXPECT_EQ(calls.retried, 1);
}

TEST_F(DrawingsViewTest, PlaceholderTextsSayWhatIsMissing)
{
    auto view = shownView();
    DrawingsView::State state = listedState();
    const QString typed = QStringLiteral("  Fire  \"dept\" ");
    state.query = typed;
    view->render(state);
    EXPECT_EQ(part<TokenLabel>(*view, QStringLiteral("noMatchText"))->text(),
              QStringLiteral("No sheet matches \u201C  Fire  \"dept\" \u201D."));

    // Clearing the search brings the list back at once.
    state.query.clear();
    view->render(state);
    EXPECT_EQ(view->content(), DrawingsView::Content::list);

    auto *empty = part<TokenLabel>(*view, QStringLiteral("emptyText"));
    state.sheets.clear();
    view->render(state);
    EXPECT_EQ(empty->text(), QStringLiteral("No issued drawings in this project yet."));
    state.selectedProjectId.reset();
    state.projects.clear();
    view->render(state);
    EXPECT_EQ(empty->text(), QStringLiteral("Choose a project to see its drawings."));
}

TEST_F(DrawingsViewTest, BadgesInOrderWithTheirColours)
{
    const DrawingSheet current = sheet(1, QStringLiteral("A-101"), QStringLiteral("Plan"),
                                       QStringLiteral("Architectural"), QStringLiteral("C"));
    DrawingSheet superseded = current;
    superseded.superseded = true;
    DrawingSheet notSuperseded = current;
    notSuperseded.superseded = false;
    const OfflineSheetEntry same = keptCopy(current, QStringLiteral("C"));
    const OfflineSheetEntry older = keptCopy(current, QStringLiteral("B"));
    struct Case
    {
        const char *name;
        DrawingSheet sheet;
        std::optional<OfflineSheetEntry> offline;
        std::optional<OfflineSheetEntry> outdated;
        QList<SheetBadge> expected;
    };
    const SheetBadge rev{QStringLiteral("Rev C"), OV::navy};
    const SheetBadge supersededBadge{QStringLiteral("Superseded"), OV::red};
    const SheetBadge offlineBadge{QStringLiteral("Offline"), OV::green};
    const SheetBadge olderBadge{QStringLiteral("Offline copy rev B is superseded"), OV::amber};
    const QList<Case> cases = {
        {"revision only", current, std::nullopt, std::nullopt, {rev}},
        {"false flag", notSuperseded, std::nullopt, std::nullopt, {rev}},
        {"superseded", superseded, std::nullopt, std::nullopt, {supersededBadge, rev}},
        {"kept", current, same, std::nullopt, {offlineBadge, rev}},
        {"other revision kept", current, std::nullopt, older, {olderBadge, rev}},
        {"this revision wins over another", superseded, same, older,
         {supersededBadge, offlineBadge, rev}},
        {"superseded with another kept", superseded, std::nullopt, older,
         {supersededBadge, olderBadge, rev}},
    };
    for (const Case &c : cases) {
        SheetListRow row;
        row.sheet = c.sheet;
        row.offline = c.offline;
        row.outdated = c.outdated;
        EXPECT_EQ(row.badges(), c.expected) << c.name;
    }
}

TEST_F(DrawingsViewTest, ListHasDisciplineHeadersAndRowsWithTheirKeptCopies)
{
    auto view = shownView();
    DrawingsView::State state = listedState();
    view->render(state);
    const DrawingSheetListModel *list = view->listModel();
    QStringList shown;
    for (int i = 0; i < list->rowCount(); ++i)
        shown.append(list->index(i).data().toString());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Architectural (2)"), QStringLiteral("A-101"),
                                  QStringLiteral("A-102"), QStringLiteral("Mechanical (1)"),
                                  QStringLiteral("M-301"), QStringLiteral("Structural (2)"),
                                  QStringLiteral("S-201"), QStringLiteral("S-202")}));
    EXPECT_EQ(list->flags(list->index(0)), Qt::NoItemFlags);
    EXPECT_EQ(list->index(1).data(DrawingSheetListModel::TitleRole).toString(),
              QStringLiteral("Ground floor plan"));
    // Kept copies reach the row of their own sheet only.
    const auto badgesOf = [&](qint64 id) {
        return list->index(rowOf(*view, id)).data(DrawingSheetListModel::BadgesRole).toStringList();
    };
    EXPECT_EQ(badgesOf(1), (QStringList{QStringLiteral("Offline"), QStringLiteral("Rev B")}));
    EXPECT_EQ(badgesOf(2), (QStringList{QStringLiteral("Superseded"), QStringLiteral("Offline"),
                                        QStringLiteral("Rev C")}));
    EXPECT_EQ(badgesOf(3), (QStringList{QStringLiteral("Offline copy rev A is superseded"),
                                        QStringLiteral("Rev B")}));
    EXPECT_EQ(badgesOf(4), (QStringList{QStringLiteral("Rev B")}));

    // The search filters the groups and their counts at once.
    state.query = QStringLiteral("plan");
    view->render(state);
    shown.clear();
    for (int i = 0; i < list->rowCount(); ++i)
        shown.append(list->index(i).data().toString());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Architectural (2)"), QStringLiteral("A-101"),
                                  QStringLiteral("A-102")}));
}

TEST_F(DrawingsViewTest, LongTitleStopsShortOfTheBadges)
{
    auto view = shownView();
    view->resize(560, 400);
    DrawingsView::State state;
    state.selectedProjectId = 7;
    state.sheets = {sheet(1, QStringLiteral("A-101"), QString(80, QLatin1Char('W')),
                          QStringLiteral("Architectural"))};
    view->render(state);
    auto *list = part<QListView>(*view, QStringLiteral("sheetList"));
    const QRect row = list->visualRect(view->listModel()->index(1))
                          .translated(list->viewport()->mapTo(view.get(), QPoint(0, 0)));
    // The whole section: the list lets the section's fill show through.
    const QImage shot = view->grab().toImage();
    const int y = row.center().y();
    // The revision badge is the only one: from its first navy pixel leftwards, the
    // capsule goes on until the list's background shows again.
    int badgeLeft = -1;
    for (int x = row.right(); x >= row.left(); --x) {
        const QColor pixel = shot.pixelColor(x, y);
        if (badgeLeft < 0 && pixel == OV::navy.light())
            badgeLeft = x;
        else if (badgeLeft >= 0 && pixel == OV::surface.light())
            break;
        else if (badgeLeft >= 0)
            badgeLeft = x;
    }
    ASSERT_GT(badgeLeft, row.left() + row.width() / 2);
    // The title ends, cut short, before the gap that keeps it off the badge.
    for (int x = badgeLeft - 12; x < badgeLeft - 2; ++x) {
        for (int dy = -6; dy <= 6; ++dy)
            ASSERT_EQ(shot.pixelColor(x, y + dy), OV::surface.light()) << x << "," << dy;
    }
    bool titleInk = false;
    for (int x = badgeLeft - 60; x < badgeLeft - 12 && !titleInk; ++x)
        titleInk = shot.pixelColor(x, y) != OV::surface.light();
    EXPECT_TRUE(titleInk);
    EXPECT_EQ(view->listModel()->index(1).data(Qt::ToolTipRole).toString(), state.sheets[0].title);
}

TEST_F(DrawingsViewTest, ContextMenuOffersTheKeptCopyOnlyWhenThereIsOne)
{
    auto view = shownView();
    view->render(listedState());
    struct Case
    {
        qint64 sheet;
        QStringList actions;
    };
    const QList<Case> cases = {
        {1, {QStringLiteral("Open"), QStringLiteral("Open offline copy")}},
        {3, {QStringLiteral("Open")}}, // only another revision is kept
        {4, {QStringLiteral("Open")}},
    };
    for (const Case &c : cases) {
        std::unique_ptr<QMenu> menu(view->makeSheetMenu(rowOf(*view, c.sheet), nullptr));
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts.append(action->text());
        EXPECT_EQ(texts, c.actions) << c.sheet;
        for (QAction *action : menu->actions())
            action->trigger();
    }
    EXPECT_EQ(calls.opened, (QList<std::pair<qint64, bool>>{{1, false}, {1, true}, {3, false}, {4, false}}));
    EXPECT_EQ(view->makeSheetMenu(0, nullptr), nullptr); // a header
}

TEST_F(DrawingsViewTest, DoubleClickOpensOnlineAndSingleClickNothing)
{
    auto view = shownView();
    view->render(listedState());
    auto *list = part<QListView>(*view, QStringLiteral("sheetList"));
    const QModelIndex s202 = view->listModel()->index(rowOf(*view, 4));
    const QPoint at = list->visualRect(s202).center();
    ASSERT_TRUE(list->viewport()->rect().contains(at));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(calls.opened.isEmpty());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(calls.opened, (QList<std::pair<qint64, bool>>{{4, false}}));
    // Near the right edge, beside the badges, still this row.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       QPoint(list->viewport()->width() - 4, at.y()));
    EXPECT_EQ(calls.opened.size(), 2);
    // A header opens nothing.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualRect(view->listModel()->index(0)).center());
    EXPECT_EQ(calls.opened.size(), 2);
}

TEST_F(DrawingsViewTest, ToolbarShowsTheModelAndForwardsEachAction)
{
    auto view = shownView();
    auto *picker = part<QComboBox>(*view, QStringLiteral("projectPicker"));
    auto *keep = part<OVSwitch>(*view, QStringLiteral("keepOffline"));
    auto *search = part<QLineEdit>(*view, QStringLiteral("searchField"));
    EXPECT_LE(picker->maximumWidth(), 320);
    EXPECT_LE(part<QWidget>(*view, QStringLiteral("searchBox"))->maximumWidth(), 280);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search number or title"));
    EXPECT_EQ(keep->toolTip(), QStringLiteral("Download the current set of this project so it can "
                                              "be opened without a connection."));
    EXPECT_EQ(part<OVButton>(*view, QStringLiteral("refreshButton"))->toolTip(),
              QStringLiteral("Refresh"));

    // No projects: one row, nothing to keep offline.
    view->render(DrawingsView::State{});
    ASSERT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("No projects"));
    EXPECT_FALSE(keep->isEnabled());

    DrawingsView::State state = listedState();
    view->render(state);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Harbour Tower"));
    EXPECT_TRUE(keep->isEnabled());
    EXPECT_FALSE(keep->isChecked());
    EXPECT_TRUE(calls.selected.isEmpty()); // drawing the selection picks nothing

    picker->activated(1);
    EXPECT_EQ(calls.selected, (QList<std::optional<qint64>>{9}));

    // The switch asks and then waits for the model.
    QTest::mouseClick(keep, Qt::LeftButton, {}, keep->trackRect().center().toPoint());
    EXPECT_EQ(calls.pinned, QList<bool>{true});
    EXPECT_FALSE(keep->isChecked());
    state.isPinned = true;
    view->render(state);
    EXPECT_TRUE(keep->isChecked());
    QTest::mouseClick(keep, Qt::LeftButton, {}, keep->trackRect().center().toPoint());
    EXPECT_EQ(calls.pinned, (QList<bool>{true, false}));
    EXPECT_TRUE(keep->isChecked());
    state.isSyncing = true;
    view->render(state);
    EXPECT_FALSE(keep->isEnabled());

    QTest::keyClicks(search, QStringLiteral("A-1"));
    EXPECT_EQ(calls.searched.last(), QStringLiteral("A-1"));
    // Drawing the model's query leaves what is typed alone.
    state.query = QStringLiteral("A-1");
    view->render(state);
    EXPECT_EQ(search->text(), QStringLiteral("A-1"));

    QTest::mouseClick(part<OVButton>(*view, QStringLiteral("refreshButton")), Qt::LeftButton);
    QTest::mouseClick(part<OVButton>(*view, QStringLiteral("refreshButton")), Qt::LeftButton);
    EXPECT_EQ(calls.refreshed, 2);
}

TEST_F(DrawingsViewTest, MakesItsModelWhenFirstShownAndKeepsIt)
{
    auto view = std::make_unique<DrawingsView>(dependencies(), settings);
    EXPECT_EQ(view->model(), nullptr);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    DrawingsModel *made = view->model();
    ASSERT_NE(made, nullptr);
    view->hide();
    view->show();
    EXPECT_EQ(view->model(), made);
    // Going away while its load waits on the server.
    view.reset();
    QCoreApplication::processEvents();
}

TEST_F(DrawingsViewTest, Screenshot)
{
    auto view = shownView();
    view->resize(960, 720);
    DrawingsView::State state;
    state.projects = {project(7, QStringLiteral("Harbour Tower — Phase 2")),
                      project(9, QStringLiteral("Depot"))};
    state.selectedProjectId = 7;
    state.isPinned = true;
    state.syncMessage = QStringLiteral("Offline copy up to date: 30 sheets");
    state.storageUsed = 48'600'000;
    state.source = DrawingsModel::ListSource::live(QStringLiteral("2026-03-09T10:00:00+00:00"));
    const QStringList titles = {QStringLiteral("Ground floor plan"), QStringLiteral("First floor plan"),
                                QStringLiteral("Second floor plan"), QStringLiteral("Roof plan"),
                                QStringLiteral("North and south elevations"),
                                QStringLiteral("East and west elevations"),
                                QStringLiteral("Sections A–A and B–B through the stair core and atrium"),
                                QStringLiteral("Wall types"), QStringLiteral("Door schedule"),
                                QStringLiteral("Window details")};
    const QList<std::pair<QString, QString>> disciplines = {
        {QStringLiteral("A"), QStringLiteral("Architectural")},
        {QStringLiteral("S"), QStringLiteral("Structural")},
        {QStringLiteral("M"), QStringLiteral("Mechanical")}};
    qint64 id = 100;
    for (int d = 0; d < disciplines.size(); ++d) {
        for (int i = 0; i < titles.size(); ++i) {
            DrawingSheet s = sheet(++id,
                                   QStringLiteral("%1-%2").arg(disciplines[d].first).arg(101 + i),
                                   titles[i], disciplines[d].second,
                                   QString(QChar(char16_t(u'A' + i % 3))), i == 2 || i == 6);
            if (i % 4 == 1)
                s.sheetNo = QString::number(i);
            if (i % 3 != 2)
                state.offline.insert(s.sheetRevisionId, keptCopy(s, s.revision));
            else if (i == 5)
                state.outdated.insert(s.sheetRevisionId, keptCopy(s, QStringLiteral("A")));
            state.sheets.append(s);
        }
    }
    state.errorMessage = QStringLiteral("M-104 has no offline copy yet; connect to open it.");
    view->render(state);
    QTest::qWait(50);
    ASSERT_TRUE(QDir().mkpath(artifactsFolder()));
    const QImage shot = view->grab().toImage();
    EXPECT_TRUE(shot.save(artifactsFolder() + QStringLiteral("/drawings-section.png")));
    setAppearanceOverride(view.get(), Appearance::Dark);
    QTest::qWait(50);
    EXPECT_TRUE(view->grab().toImage().save(artifactsFolder() +
                                            QStringLiteral("/drawings-section-dark.png")));
}

} // namespace
