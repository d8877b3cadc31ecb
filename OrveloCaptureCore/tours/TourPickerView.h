#pragma once

#include "api/RecordedTourRecords.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class OdooAPIClient;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

// Lists the SOPs stored on the server with a search on their names and a selection
// that survives the search, and hands the chosen server ids on. Made afresh for every
// opening of the picker: it loads once when first shown and again on "Retry".
class TourPickerView : public QWidget
{
    Q_OBJECT
public:
    // The picker asks for one page of this many and never for more.
    static constexpr qint64 pageSize = 100;
    static constexpr QSize contentSize{540, 480};

    explicit TourPickerView(std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient,
                            QWidget *parent = nullptr);
    ~TourPickerView() override;

    // Asks the server for its first page of tours; the tours shown so far stay until the
    // answer replaces them, and a failure keeps them.
    QCoro::Task<> loadTours();
    void toggle(qint64 id);

    const QList<RecordedTourListItem> &tours() const { return m_tours; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const QSet<qint64> &selectedIDs() const { return m_selected; }
    QString searchText() const;
    // The tours whose names hold the search text, ignoring case, in server order.
    QList<RecordedTourListItem> filteredTours() const;

Q_SIGNALS:
    // "Import" with every selected id, hidden by the search or not.
    void importRequested(QList<qint64> ids);
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeSearchBar();
    QWidget *makeFooter();
    QWidget *makeErrorPage();
    QWidget *makeEmptyPage();
    void refresh();
    void refreshList();
    void refreshFooter();
    bool allVisibleSelected(const QList<RecordedTourListItem> &visible) const;
    void selectAllOrClear();

    std::function<std::unique_ptr<OdooAPIClient>()> m_makeAPIClient;
    QList<RecordedTourListItem> m_tours;
    bool m_loading = true;
    bool m_loadStarted = false;
    std::optional<QString> m_errorMessage;
    QSet<qint64> m_selected;

    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_errorPage = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_emptyPage = nullptr;
    QLabel *m_emptySymbol = nullptr;
    QLabel *m_emptyText = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_import = nullptr;
};
