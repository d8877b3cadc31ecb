#include "api/OdooAPIClient.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/DeleteConfirmSheet.h"
#include "mainwindow/SOPCardGrid.h"
#include "mainwindow/SOPLibraryState.h"
#include "mainwindow/SOPSectionView.h"
#include "settings/SettingsKeys.h"
#include "support/AsyncLatch.h"
#include "support/AwaitTask.h"
#include "support/FakeServer.h"
#include "support/FitCheck.h"
#include "support/SettingsHome.h"
#include "support/TestFiles.h"
#include "support/Utf8.h"
#include "tours/OrvTourDocument.h"
#include "tours/SOPFilterBar.h"
#include "tours/TourCatalog.h"
#include "tours/TourLocalStore.h"
#include "tours/TourStore.h"
#include "ui/Appearance.h"
#include "ui/OVButton.h"
#include "ui/SystemSymbol.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QThreadPool>
#include <QUuid>

namespace {

// The SOP section over a temporary library and settings file; its hooks record what
// they are asked.
class SOPSectionTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));
        QDir().mkpath(sops());
        store = std::make_unique<TourStore>(settings, center, nullptr, false);
        catalog = std::make_unique<TourCatalog>(
            settings, [this] { return std::make_unique<OdooAPIClient>(settings, center); });
    }

    void TearDown() override
    {
        delete section;
        store.reset();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(10);
    }

    QString sops() const { return home.path() + s("/Captures/SOPs"); }

    // Writes a library file named after the tour; answers its path, which selects it.
    QString write(const char *name, std::optional<qint64> serverId = std::nullopt,
                  std::optional<qint64> category = std::nullopt)
    {
        OrvTourDocument document;
        TourLocalMetadata &m = document.metadata;
        m.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        m.name = s(name);
        m.createdAt = QDateTime(QDate(2026, 11, 2), QTime(9, 15), Qt::UTC);
        m.lastModifiedAt = m.createdAt;
        m.odooTourId = serverId;
        m.categoryId = category;
        const QString path = sops() + u'/' + s(name) + s(".orvtour");
        put(path, document.encode());
        return path;
    }

    void signIn()
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::odooDb, s("prod"));
        defaults.set(SettingsKeys::connectedUserName, s("Ana"));
        settings.setApiKey(s("k3y"));
    }

    void signOut() { settings.setApiKey(QString()); }

    SOPSectionView &make()
    {
        SOPSectionServices services;
        services.settings = &settings;
        services.notifications = &center;
        services.store = store.get();
        services.catalog = catalog.get();
        services.composer = &composer;
        services.openEntry = [this](TourListEntry entry) -> QCoro::Task<> {
            opened.append(entry.name);
            co_return;
        };
        services.syncEntries = [this](QList<TourListEntry> entries) -> QCoro::Task<> {
            synced.append(names(entries));
            co_await latch.wait();
        };
        services.deleteEntries = [this](QList<TourListEntry> entries,
                                        TourDeleteScope scope) -> QCoro::Task<> {
            deleted.append(names(entries));
            scopes.append(scope);
            co_await latch.wait();
        };
        services.importFile = [this](QString path) -> QCoro::Task<> {
            imported.append(path);
            co_return;
        };
        services.newBlankSOP = [this]() -> QCoro::Task<> {
            ++newSOPs;
            co_return;
        };
        services.startRecording = [this] { ++recordings; };
        services.openTourPicker = [this] { ++pickers; };
        services.chooseImportFile = [this](QWidget *) { return chosenFile; };
        section = new SOPSectionView(std::move(services), state);
        section->resize(900, 600);
        return *section;
    }

    static QStringList names(const QList<TourListEntry> &entries)
    {
        QStringList names;
        for (const TourListEntry &entry : entries)
            names.append(entry.name);
        return names;
    }

    // Shows the section and waits for the load that showing starts.
    void showAndLoad()
    {
        section->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !section->isLoading(); }));
    }

    void reload() { awaitTask(section->loadSOPs()); }

    FakeServer server;
    std::unique_ptr<TourStore> store;
    std::unique_ptr<TourCatalog> catalog;
    ComposerModel composer;
    SOPLibraryState state;
    SOPSectionView *section = nullptr;
    AsyncLatch latch;

    QStringList opened;
    QList<QStringList> synced;
    QList<QStringList> deleted;
    QList<TourDeleteScope> scopes;
    QStringList imported;
    QString chosenFile;
    int newSOPs = 0;
    int recordings = 0;
    int pickers = 0;
};

QStringList shownButtons(const SOPSectionView &section)
{
    const QList<std::pair<const char *, OVButton *>> buttons = {
        {"record", section.recordButton()},      {"new", section.newButton()},
        {"import", section.importButton()},      {"server", section.importFromServerButton()},
        {"select", section.selectButton()},      {"filter", section.filterButton()},
        {"clear", section.clearFiltersButton()},
    };
    QStringList shown;
    for (const auto &[name, button] : buttons)
        if (button->isVisibleTo(section.defaultToolbar()))
            shown.append(s(name));
    return shown;
}

} // namespace

TEST_F(SOPSectionTest, DefaultToolbarShowsWhatTheLibraryAndTheSignInAllow)
{
    struct Row
    {
        const char *name;
        bool signedIn;
        bool empty;
        bool barShown;
        bool filterActive;
        QStringList shown;
        OVButtonKind filterKind;
        bool filledIcon;
    };
    const QStringList always{s("record"), s("new"), s("import")};
    const QList<Row> rows = {
        {"signed out, empty", false, true, false, false, always, OVButtonKind::normal, false},
        {"signed in, empty", true, true, true, true, always + QStringList{s("server")},
         OVButtonKind::primary, true},
        {"signed out, SOPs", false, false, false, false,
         always + QStringList{s("select"), s("filter")}, OVButtonKind::normal, false},
        {"bar shown, no filter", true, false, true, false,
         always + QStringList{s("server"), s("select"), s("filter")}, OVButtonKind::primary, false},
        {"filter set, bar hidden", false, false, false, true,
         always + QStringList{s("select"), s("filter"), s("clear")}, OVButtonKind::primary, true},
    };
    make();
    showAndLoad();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.signedIn ? signIn() : signOut();
        for (const QString &file : QDir(sops()).entryList({s("*.orvtour")}))
            QFile::remove(sops() + u'/' + file);
        if (!row.empty)
            write("Invoices", 4, 2);
        state.filters().setShowFilters(row.barShown);
        state.filters().clear();
        if (row.filterActive)
            state.filters().setSyncFilter(SOPSyncFilter::synced);
        reload();

        EXPECT_EQ(shownButtons(*section), row.shown);
        EXPECT_EQ(section->filterButton()->buttonStyle().kind, row.filterKind);
        // With a filter that hides every SOP, the buttons that need SOPs stay.
        if (!row.empty) {
            EXPECT_EQ(section->selectButton()->toolTip(),
                      row.signedIn ? s("Select multiple SOPs to sync or delete together")
                                   : s("Select multiple SOPs to delete together"));
        }
        // The filter bar never shows for an empty library.
        EXPECT_EQ(section->filterBar()->isVisibleTo(section), row.barShown && !row.empty);
        const SystemSymbol icon = row.filledIcon ? SystemSymbol::line3HorizontalDecreaseCircleFill
                                                 : SystemSymbol::line3HorizontalDecreaseCircle;
        EXPECT_EQ(section->filterButton()->labelIcon(), RX(RX::Glyph(char16_t(icon))));
    }
}

TEST_F(SOPSectionTest, ToolbarButtonsCallTheirActionsAndACancelledImportDoesNothing)
{
    signIn();
    make();
    showAndLoad();
    section->recordButton()->click();
    section->newButton()->click();
    section->importFromServerButton()->click();
    EXPECT_EQ(recordings, 1);
    EXPECT_EQ(newSOPs, 1);
    EXPECT_EQ(pickers, 1);

    chosenFile.clear();
    section->importButton()->click();
    EXPECT_TRUE(imported.isEmpty());
    chosenFile = s("/tmp/From a colleague.orvtour");
    section->importButton()->click();
    EXPECT_EQ(imported, QStringList{chosenFile});
}

TEST_F(SOPSectionTest, BodyShowsLoadingThenEmptyThenNoMatchAndClearFiltersKeepsTheBar)
{
    make();
    section->show();
    // An empty library while its first load runs.
    ASSERT_TRUE(section->isLoading());
    EXPECT_EQ(section->body(), SOPSectionView::Body::empty);
    EXPECT_EQ(section->emptyTitle()->text(), SOPSectionView::loadingText);
    EXPECT_TRUE(section->loadingSpinner()->isVisibleTo(section));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->isLoading(); }));
    EXPECT_EQ(section->emptyTitle()->text(), SOPSectionView::emptyText);
    EXPECT_FALSE(section->loadingSpinner()->isVisibleTo(section));

    write("Payroll");
    write("Invoices", 7, 2);
    reload();
    EXPECT_EQ(section->body(), SOPSectionView::Body::grid);
    EXPECT_EQ(names(section->grid()->entries()), names(store->entries()));

    state.filters().setShowFilters(true);
    state.filters().setSyncFilter(SOPSyncFilter::synced);
    state.filters().toggleCategory(9);
    EXPECT_EQ(section->body(), SOPSectionView::Body::noMatch);
    section->clearFiltersInBodyButton()->click();
    EXPECT_EQ(state.filters().filters(), SOPFilters());
    EXPECT_TRUE(state.filters().showFilters());
    EXPECT_EQ(section->body(), SOPSectionView::Body::grid);
}

TEST_F(SOPSectionTest, SelectionToolbarLabelsAndDeleteSheetCountTheSelection)
{
    signIn();
    const QString a = write("A", 1);
    const QString b = write("B");
    const QString c = write("C");
    make();
    showAndLoad();
    section->selectButton()->click();
    ASSERT_TRUE(state.isSelecting());
    EXPECT_TRUE(section->selectionToolbar()->isVisibleTo(section));
    EXPECT_FALSE(section->defaultToolbar()->isVisibleTo(section));

    struct Row
    {
        QSet<QString> ids;
        const char *sync, *remove, *selectAll, *title, *message;
    };
    const QList<Row> rows = {
        {{},
         "Sync to Orvelo",
         "Delete",
         "Select all",
         "Delete 0 SOPs?",
         "The selected SOPs will be removed from this computer."},
        {{a},
         "Sync 1 to Orvelo",
         "Delete 1",
         "Select all",
         "Delete 1 SOP?",
         "The selected SOP will be removed from this computer."},
        {{a, b, c},
         "Sync 3 to Orvelo",
         "Delete 3",
         "Clear all",
         "Delete 3 SOPs?",
         "The selected SOPs will be removed from this computer."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sync);
        state.setSelectedFiles(row.ids);
        EXPECT_EQ(section->syncButton()->text(), s(row.sync));
        EXPECT_EQ(section->deleteButton()->text(), s(row.remove));
        EXPECT_EQ(section->selectAllButton()->text(), s(row.selectAll));
        EXPECT_EQ(section->syncButton()->isEnabled(), !row.ids.isEmpty());
        EXPECT_EQ(section->deleteButton()->isEnabled(), !row.ids.isEmpty());
        EXPECT_EQ(section->batchDeleteTitle(), s(row.title));
        EXPECT_EQ(section->batchDeleteMessage(), s(row.message));
    }

    // Signed out, there is no sync button and the sheet offers no server copy.
    signOut();
    EXPECT_FALSE(section->syncButton()->isVisibleTo(section));
    section->deleteButton()->click();
    auto *sheet = qobject_cast<DeleteConfirmSheet *>(section->batchDeleteSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->remoteCheckbox(), nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->batchDeleteSheet(); }));
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_TRUE(state.isSelecting());
}

TEST_F(SOPSectionTest, BatchRunsWorkOnListedSelectionAndHoldTheToolbarWhileBusy)
{
    signIn();
    const QString a = write("A", 1);
    write("B");
    make();
    showAndLoad();
    state.setSelecting(true);

    // Nothing listed is selected: nothing runs and the mode stays.
    state.setSelectedFiles({s("gone")});
    awaitTask(section->syncSelectedSOPs());
    EXPECT_TRUE(synced.isEmpty());
    EXPECT_TRUE(state.isSelecting());
    EXPECT_EQ(state.selectedFiles(), QSet<QString>{s("gone")});

    // Unknown ids are dropped; the toolbar is held while the run waits.
    state.setSelectedFiles({a, s("gone")});
    section->syncButton()->click();
    ASSERT_EQ(synced, (QList<QStringList>{{s("A")}}));
    EXPECT_TRUE(state.isBusy());
    EXPECT_TRUE(section->syncButton()->isBusy());
    for (OVButton *button : {section->syncButton(), section->deleteButton(),
                             section->selectAllButton(), section->cancelButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    latch.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isBusy(); }));
    EXPECT_FALSE(state.isSelecting());
    EXPECT_TRUE(state.selectedFiles().isEmpty());
    EXPECT_FALSE(section->syncButton()->isBusy());
}

TEST_F(SOPSectionTest, SelectAllTakesHiddenSOPsAndTheDeleteSheetNamesThem)
{
    signIn();
    write("Synced", 1);
    write("Draft one");
    write("Draft two");
    // Files of one time list by name; written a moment apart they would list newest first.
    for (const char *name : {"Synced", "Draft one", "Draft two"}) {
        QFile file(sops() + u'/' + s(name) + s(".orvtour"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 11, 2), QTime(9, 15), Qt::UTC),
                                     QFileDevice::FileModificationTime));
    }
    make();
    showAndLoad();
    state.filters().setSyncFilter(SOPSyncFilter::notSynced);
    ASSERT_EQ(names(section->grid()->entries()), (QStringList{s("Draft one"), s("Draft two")}))
        << "order as listed";
    state.setSelecting(true);
    section->selectAllButton()->click();
    EXPECT_EQ(state.selectedFiles().size(), 3);
    EXPECT_EQ(section->selectAllButton()->text(), s("Clear all"));
    EXPECT_EQ(section->batchDeleteMessage(),
              s("The selected SOPs will be removed from this computer. 1 of them are hidden by the "
                "filters."));

    latch.open();
    section->deleteButton()->click();
    auto *sheet = qobject_cast<DeleteConfirmSheet *>(section->batchDeleteSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->remoteCheckbox(), nullptr) << "offered to anyone signed in";
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return deleted.size() == 1; }));
    EXPECT_EQ(deleted.constFirst().size(), 3);
    EXPECT_EQ(scopes, QList<TourDeleteScope>{TourDeleteScope::localOnly});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isSelecting(); }));

    // "Clear all" empties a full selection.
    state.setSelecting(true);
    section->selectAllButton()->click();
    section->selectAllButton()->click();
    EXPECT_TRUE(state.selectedFiles().isEmpty());
}

TEST_F(SOPSectionTest, PresentedSOPReplacesTheListUntilTheComposerDismissesIt)
{
    write("A");
    make();
    showAndLoad();
    auto tour = awaitTask(TourLocalStore::createBlank());

    // Without a composer the list stays.
    composer.present(tour, QUrl::fromLocalFile(sops() + s("/A.orvtour")));
    EXPECT_EQ(section->composerPage(), nullptr);
    EXPECT_TRUE(section->listPage()->isVisible());
    composer.dismiss();
    delete section;

    std::function<void()> dismiss;
    int made = 0;
    SOPSectionServices services;
    services.settings = &settings;
    services.store = store.get();
    services.catalog = catalog.get();
    services.composer = &composer;
    services.makeComposer = [&](QWidget *parent, std::function<void()> close) {
        ++made;
        dismiss = std::move(close);
        return new QWidget(parent);
    };
    section = new SOPSectionView(std::move(services), state);
    showAndLoad();
    composer.present(tour, std::nullopt);
    ASSERT_NE(section->composerPage(), nullptr);
    EXPECT_TRUE(section->composerPage()->isVisible());
    EXPECT_FALSE(section->listPage()->isVisible());
    // Another SOP gets a fresh composer.
    auto other = awaitTask(TourLocalStore::createBlank());
    composer.present(other, std::nullopt);
    EXPECT_EQ(made, 2);

    QFile::remove(sops() + s("/A.orvtour"));
    dismiss();
    EXPECT_EQ(composer.store(), nullptr);
    EXPECT_TRUE(section->listPage()->isVisible());
    // Giving way reloads the library.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->entries().isEmpty(); }));
}

namespace {

// The library in the main window's content area at its opening and smallest sizes (less
// the rail), empty and with cards, signed in and out, in both appearances: every text
// whole or ended with an ellipsis, every button at its size.
TEST_F(SOPSectionTest, TheLibraryFitsEmptyAndFullAtTheWindowsSizes)
{
    struct Case
    {
        const char *name;
        bool withSOPs;
        bool signedIn;
    };
    const Case cases[] = {{"empty", false, false},
                          {"empty, signed in", false, true},
                          {"full", true, false},
                          {"full, signed in", true, true}};
    for (const Case &c : cases) {
        if (c.withSOPs) {
            write("Invoicing");
            write("Quarterly close with the whole finance team and its reviewers", 7);
            write("One", 8);
        }
        if (c.signedIn)
            signIn();
        make();
        showAndLoad();
        for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
            setAppearanceOverride(section, appearance);
            for (const QSize size : {QSize(900 - 52, 580 - 60), QSize(720 - 52, 500 - 60)}) {
                SCOPED_TRACE(QStringLiteral("%1, %2x%3, %4")
                                 .arg(QString::fromUtf8(c.name))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(appearance == Appearance::Dark ? s("dark") : s("light"))
                                 .toStdString());
                section->resize(size);
                QTest::qWait(10);
                EXPECT_EQ(fitReport(section), "");
            }
        }
        delete section;
        section = nullptr;
        signOut();
        QDir(sops()).removeRecursively();
        QDir().mkpath(sops());
        awaitTask(store->loadEntries());
    }
}

} // namespace
