#include "app/StatusItem.h"
#include "tours/TourPickerRowView.h"
#include "tours/TourPickerView.h"
#include "tours/TourPickerWindowController.h"
#include "support/TaskbarEntry.h"
#include "ui/EditingShortcutPanel.h"

#include "RunningAppFixture.h"
#include "support/TaskbarEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace {

const QString listPath = QStringLiteral("/api/v1/orvelo_capture/recorded_tour");

QJsonObject tourJson(qint64 id, const QString &name)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("step_count"), 3},
            {QStringLiteral("write_date"), QStringLiteral("2026-12-15T12:00:00Z")}};
}

// A server's tour list that pages like the real one: `limit` from `offset`.
FakeServer::Handler pagedList(QList<QJsonObject> tours)
{
    return [tours](const FakeServer::Request &request) {
        const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt();
        const int offset = request.query.queryItemValue(QStringLiteral("offset")).toInt();
        QJsonArray page;
        for (const QJsonObject &tour : tours.mid(offset, limit))
            page.append(tour);
        const QJsonObject body{{QStringLiteral("tours"), page}, {QStringLiteral("total"), tours.size()}};
        return FakeServer::Response::json(QJsonDocument(body).toJson());
    };
}

QAction *findItem(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
        if (action->menu()) {
            if (QAction *found = findItem(action->menu(), title))
                return found;
        }
    }
    return nullptr;
}

} // namespace

class TourPickerTest : public RunningAppFixture
{
protected:
    void serve(QList<QJsonObject> tours) { server.on("GET", listPath, pagedList(std::move(tours))); }

    // Opens the picker as the application does and waits for its first answer.
    TourPickerView *openPicker()
    {
        picker().open();
        TourPickerView *view = picker().view();
        EXPECT_NE(view, nullptr);
        if (view) {
            EXPECT_TRUE(QTest::qWaitFor([view] { return !view->isLoading(); }, 5000));
        }
        return view;
    }

    TourPickerWindowController &picker() { return delegate->tourPickerWindowController(); }

    static QList<TourPickerRowView *> rows(TourPickerView *view)
    {
        QList<TourPickerRowView *> found;
        auto *list = view->findChild<QListWidget *>(QStringLiteral("tourList"));
        for (int i = 0; list && i < list->count(); ++i)
            found.append(qobject_cast<TourPickerRowView *>(list->itemWidget(list->item(i))));
        return found;
    }

    static QStringList rowNames(TourPickerView *view)
    {
        QStringList names;
        for (TourPickerRowView *row : rows(view))
            names.append(row->item().name);
        return names;
    }

    static void click(TourPickerView *view, const QString &name)
    {
        for (TourPickerRowView *row : rows(view)) {
            if (row->item().name == name) {
                QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
                return;
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    // Where a typed key goes: the focus widget of the picker window.
    static QWidget *keyTarget(QWidget *window)
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->window() == window ? focus : window;
    }

    static QPushButton *button(TourPickerView *view, const char *name)
    {
        return view->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    static QString shownPage(TourPickerView *view)
    {
        auto *content = view->findChild<QStackedWidget *>();
        QWidget *page = content->currentWidget();
        if (page->objectName() == QStringLiteral("tourList"))
            return QStringLiteral("list");
        for (const char *label : {"loadingText", "errorText", "emptyText"}) {
            if (auto *text = page->findChild<QLabel *>(QString::fromLatin1(label)))
                return text->text();
        }
        return {};
    }

    static void search(TourPickerView *view, const QString &text)
    {
        auto *field = view->findChild<QLineEdit *>(QStringLiteral("searchField"));
        field->clear();
        QTest::keyClicks(field, text);
    }

    QList<FakeServer::Request> listRequests() const
    {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : server.requests()) {
            if (request.path == listPath)
                found.append(request);
        }
        return found;
    }
};

TEST_F(TourPickerTest, ShowsOnlyTheFirstHundredToursOfTheServer)
{
    QList<QJsonObject> tours;
    for (int id = 1; id <= 150; ++id)
        tours.append(tourJson(id, QStringLiteral("Tour %1").arg(id)));
    serve(tours);
    signIn();
    launch();
    TourPickerView *view = openPicker();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), TourPickerView::contentSize);
    EXPECT_EQ(rows(view).size(), 100);
    EXPECT_EQ(rows(view).last()->item().name, QStringLiteral("Tour 100"));
    const QList<FakeServer::Request> asked = listRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().query.queryItemValue(QStringLiteral("limit")), QStringLiteral("100"));
    EXPECT_EQ(asked.first().query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
}

TEST_F(TourPickerTest, SearchLooksAtNamesOnlyIgnoringCase)
{
    QJsonObject inSummary = tourJson(2, QStringLiteral("Payroll"));
    inSummary[QStringLiteral("summary")] = QStringLiteral("After each invoice run");
    QJsonObject inTags = tourJson(3, QStringLiteral("Expenses"));
    inTags[QStringLiteral("tag_names")] = QJsonArray{QStringLiteral("invoice")};
    inTags[QStringLiteral("category_name")] = QStringLiteral("Invoice");
    serve({tourJson(1, QStringLiteral("Invoice approval")), inSummary, inTags, tourJson(4, QStringLiteral("Vendor Invoices"))});
    signIn();
    launch();
    TourPickerView *view = openPicker();
    ASSERT_NE(view, nullptr);

    search(view, QStringLiteral("INVOICE"));
    EXPECT_EQ(rowNames(view), (QStringList{QStringLiteral("Invoice approval"), QStringLiteral("Vendor Invoices")}));
    // A space is a search like any other text.
    search(view, QStringLiteral(" "));
    EXPECT_EQ(rowNames(view), (QStringList{QStringLiteral("Invoice approval"), QStringLiteral("Vendor Invoices")}));
    search(view, QStringLiteral("zz"));
    EXPECT_EQ(shownPage(view), QStringLiteral("No tours match \"zz\""));
    EXPECT_FALSE(button(view, "selectAllButton")->isEnabled());
    view->findChild<QToolButton *>(QStringLiteral("clearSearch"))->click();
    EXPECT_EQ(rowNames(view).size(), 4);
}

TEST_F(TourPickerTest, SelectionsHiddenBySearchAreStillImported)
{
    serve({tourJson(7, QStringLiteral("Invoice approval")), tourJson(8, QStringLiteral("Payroll")),
           tourJson(9, QStringLiteral("Vendor invoices"))});
    signIn();
    launch();
    TourPickerView *view = openPicker();
    ASSERT_NE(view, nullptr);
    QPushButton *selectAll = button(view, "selectAllButton");
    QPushButton *import = button(view, "importButton");
    EXPECT_EQ(import->text(), QStringLiteral("Import"));
    EXPECT_FALSE(import->isEnabled());

    click(view, QStringLiteral("Payroll"));
    EXPECT_EQ(import->text(), QStringLiteral("Import 1"));
    search(view, QStringLiteral("invoice"));
    EXPECT_EQ(selectAll->text(), QStringLiteral("Select all"));
    selectAll->click();
    EXPECT_EQ(selectAll->text(), QStringLiteral("Clear all"));
    EXPECT_EQ(import->text(), QStringLiteral("Import 3"));
    // Clearing takes only what the search shows; the hidden one stays chosen.
    selectAll->click();
    EXPECT_EQ(import->text(), QStringLiteral("Import 1"));
    click(view, QStringLiteral("Vendor invoices"));
    EXPECT_EQ(view->selectedIDs(), (QSet<qint64>{8, 9}));
    EXPECT_EQ(import->text(), QStringLiteral("Import 2"));

    // Return presses Import from the search field: the window goes at once and the
    // download of both tours starts behind it.
    QPointer<EditingShortcutPanel> window = picker().window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    server.clearRequests();
    QTest::keyClick(keyTarget(window.data()), Qt::Key_Return);
    EXPECT_EQ(picker().window(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, 2000));
    const auto fetched = [&] {
        QSet<QString> paths;
        for (const FakeServer::Request &request : server.requests())
            paths.insert(request.path);
        return paths;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetched().contains(listPath + QStringLiteral("/8")) &&
                                             fetched().contains(listPath + QStringLiteral("/9")); },
                                5000));
    EXPECT_FALSE(fetched().contains(listPath + QStringLiteral("/7")));
}

TEST_F(TourPickerTest, AFailedLoadShowsTheMessageAndRetryLoadsAgain)
{
    server.hold("GET", listPath);
    server.on("GET", listPath, FakeServer::Response::json("{\"error\": \"boom\"}", 500));
    signIn();
    launch();
    picker().open();
    TourPickerView *view = picker().view();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, 5000));
    // The first frame already says it is loading, never an empty list.
    EXPECT_EQ(shownPage(view), QStringLiteral("Loading tours…"));
    EXPECT_FALSE(button(view, "selectAllButton")->isEnabled());
    server.stopHolding();
    server.releaseAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, 5000));
    ASSERT_TRUE(view->errorMessage().has_value());
    EXPECT_FALSE(view->errorMessage()->isEmpty());
    EXPECT_EQ(shownPage(view), *view->errorMessage());
    EXPECT_FALSE(button(view, "importButton")->isEnabled());

    server.clearRoutes();
    serve({tourJson(7, QStringLiteral("Invoice approval"))});
    button(view, "retryButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, 5000));
    EXPECT_FALSE(view->errorMessage().has_value());
    EXPECT_EQ(rowNames(view), QStringList{QStringLiteral("Invoice approval")});
    EXPECT_EQ(listRequests().size(), 2);
}

TEST_F(TourPickerTest, AnEmptyServerSaysSo)
{
    serve({});
    signIn();
    launch();
    TourPickerView *view = openPicker();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(shownPage(view), QStringLiteral("No recorded tours found"));
}

TEST_F(TourPickerTest, OpeningAgainGivesAFreshWindowAndANewLoad)
{
    serve({tourJson(7, QStringLiteral("Invoice approval")), tourJson(8, QStringLiteral("Payroll"))});
    signIn();
    launch();
    TourPickerView *first = openPicker();
    ASSERT_NE(first, nullptr);
    click(first, QStringLiteral("Payroll"));
    search(first, QStringLiteral("pay"));
    QPointer<EditingShortcutPanel> firstWindow = picker().window();

    TourPickerView *second = openPicker();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(picker().window(), firstWindow.data());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !firstWindow; }, 2000));
    EXPECT_TRUE(second->searchText().isEmpty());
    EXPECT_TRUE(second->selectedIDs().isEmpty());
    EXPECT_EQ(rowNames(second).size(), 2);
    EXPECT_EQ(listRequests().size(), 2);
}

TEST_F(TourPickerTest, EscapeCancelsWithoutImporting)
{
    serve({tourJson(7, QStringLiteral("Invoice approval"))});
    signIn();
    launch();
    delegate->openMainWindow();
    TourPickerView *view = openPicker();
    ASSERT_NE(view, nullptr);
    click(view, QStringLiteral("Invoice approval"));
    QPointer<EditingShortcutPanel> window = picker().window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    server.clearRequests();
    QTest::keyClick(keyTarget(window.data()), Qt::Key_Escape);
    EXPECT_EQ(picker().window(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, 2000));
    EXPECT_TRUE(mainWindowShown());
    QTest::qWait(100);
    for (const FakeServer::Request &request : server.requests())
        EXPECT_FALSE(request.path.startsWith(listPath + u'/')) << request.path.toStdString();
}

TEST_F(TourPickerTest, EditSOPOfTheTrayMenuOpensThePickerWhenSignedIn)
{
    serve({tourJson(7, QStringLiteral("Invoice approval"))});
    signIn();
    launch();
    QMenu *menu = delegate->captureServices()->statusItem().menu();
    ASSERT_NE(menu, nullptr);
    QAction *item = findItem(menu, QStringLiteral("Edit SOP…"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EditingShortcutPanel *window = picker().window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Import from Orvelo"));
    EXPECT_TRUE(listedInTheTaskbar(*window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowNames(picker().view()).size() == 1; }, 5000));
}
