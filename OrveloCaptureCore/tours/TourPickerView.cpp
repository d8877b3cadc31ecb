#include "tours/TourPickerView.h"

#include "api/OdooAPIClient.h"
#include "api/UserFacingMessage.h"
#include "tours/TourPickerRowView.h"
#include "ui/OrveloType.h"
#include "ui/SystemSymbol.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcTourPicker, "com.orvelo.capture.TourPicker")

namespace {

QLabel *pickerSymbolLabel(SystemSymbol symbol, qreal size, QWidget *parent)
{
    auto *label = new QLabel(systemSymbolText(symbol), parent);
    label->setFont(OrveloType::face(OrveloFace::RemixIcon, size));
    return label;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QColor secondary(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// A bar on the control background with the given margins.
QWidget *bar(QWidget *parent, const QMargins &margins, int spacing, QHBoxLayout **layout)
{
    auto *bar = new QWidget(parent);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    bar->setPalette(palette);
    *layout = new QHBoxLayout(bar);
    (*layout)->setContentsMargins(margins);
    if (spacing >= 0)
        (*layout)->setSpacing(spacing);
    return bar;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A page whose content sits centred between two flexible spaces.
QWidget *centredPage(QWidget *parent, QVBoxLayout **column, int spacing)
{
    auto *page = new QWidget(parent);
    auto *outer = new QVBoxLayout(page);
    outer->addStretch(1);
    *column = new QVBoxLayout;
    (*column)->setContentsMargins(24, 24, 24, 24);
    (*column)->setSpacing(spacing);
    (*column)->setAlignment(Qt::AlignHCenter);
    outer->addLayout(*column);
    outer->addStretch(1);
    return page;
}

} // namespace

TourPickerView::TourPickerView(std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient,
                               QWidget *parent)
    : QWidget(parent), m_makeAPIClient(std::move(makeAPIClient))
{
    setObjectName(QStringLiteral("tourPicker"));
    setFixedSize(contentSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider(this));
    layout->addWidget(makeSearchBar());
    layout->addWidget(divider(this));

    m_content = new QStackedWidget(this);
    QVBoxLayout *column = nullptr;
    m_loadingPage = centredPage(m_content, &column, 8);
    auto *spinner = new QProgressBar(m_loadingPage);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    auto *loadingText = new QLabel(QStringLiteral("Loading tours…"), m_loadingPage);
    loadingText->setObjectName(QStringLiteral("loadingText"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(loadingText, 0, Qt::AlignHCenter);
    m_content->addWidget(m_loadingPage);
    m_errorPage = makeErrorPage();
    m_content->addWidget(m_errorPage);
    m_emptyPage = makeEmptyPage();
    m_content->addWidget(m_emptyPage);
    m_list = new QListWidget(m_content);
    m_list->setObjectName(QStringLiteral("tourList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_content->addWidget(m_list);
    layout->addWidget(m_content, 1);

    layout->addWidget(divider(this));
    layout->addWidget(makeFooter());
    refresh();
    m_search->setFocus();
}

TourPickerView::~TourPickerView() = default;

QWidget *TourPickerView::makeHeader()
{
    QHBoxLayout *row = nullptr;
    QWidget *header = bar(this, QMargins(16, 12, 16, 12), -1, &row);
    QLabel *symbol = pickerSymbolLabel(SystemSymbol::squareAndArrowDownOnSquare, 16, header);
    setTextColour(symbol, secondary(header));
    auto *title = new QLabel(QStringLiteral("Import from Orvelo"), header);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), header);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &TourPickerView::dismissRequested);
    row->addWidget(symbol);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(cancel);
    return header;
}

QWidget *TourPickerView::makeSearchBar()
{
    QHBoxLayout *row = nullptr;
    QWidget *searchBar = bar(this, QMargins(12, 8, 12, 8), -1, &row);
    QLabel *symbol = pickerSymbolLabel(SystemSymbol::magnifyingglass, 14, searchBar);
    setTextColour(symbol, secondary(searchBar));
    m_search = new QLineEdit(searchBar);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search tours…"));
    m_clearSearch = new QToolButton(searchBar);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setText(systemSymbolText(SystemSymbol::xmarkCircleFill));
    m_clearSearch->setFont(OrveloType::face(OrveloFace::RemixIcon, 14));
    m_clearSearch->setAccessibleName(QStringLiteral("Clear search"));
    setTextColour(m_clearSearch, secondary(searchBar));
    connect(m_clearSearch, &QToolButton::clicked, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    row->addWidget(symbol);
    row->addWidget(m_search, 1);
    row->addWidget(m_clearSearch);
    return searchBar;
}

QWidget *TourPickerView::makeFooter()
{
    QHBoxLayout *row = nullptr;
    QWidget *footer = bar(this, QMargins(16, 10, 16, 10), 10, &row);
    m_selectAll = new QPushButton(footer);
    m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
    m_selectAll->setAutoDefault(false);
    connect(m_selectAll, &QPushButton::clicked, this, &TourPickerView::selectAllOrClear);
    m_import = new QPushButton(footer);
    m_import->setObjectName(QStringLiteral("importButton"));
    // The window's default button: Return presses it while it is enabled.
    m_import->setDefault(true);
    connect(m_import, &QPushButton::clicked, this, [this] {
        if (!m_selected.isEmpty())
            Q_EMIT importRequested(QList<qint64>(m_selected.cbegin(), m_selected.cend()));
    });
    row->addWidget(m_selectAll);
    row->addStretch(1);
    row->addWidget(m_import);
    return footer;
}

QWidget *TourPickerView::makeErrorPage()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = centredPage(m_content, &column, 12);
    QLabel *symbol = pickerSymbolLabel(SystemSymbol::exclamationmarkTriangle, 28, page);
    setTextColour(symbol, QColor(255, 149, 0));
    m_errorText = new QLabel(page);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    setTextColour(m_errorText, secondary(page));
    auto *retry = new QPushButton(QStringLiteral("Retry"), page);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] { loadTours(); });
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(m_errorText);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return page;
}

QWidget *TourPickerView::makeEmptyPage()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = centredPage(m_content, &column, 8);
    m_emptySymbol = pickerSymbolLabel(SystemSymbol::tray, 28, page);
    setTextColour(m_emptySymbol, secondary(page));
    m_emptyText = new QLabel(page);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    setTextColour(m_emptyText, secondary(page));
    column->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    column->addWidget(m_emptyText);
    return page;
}

void TourPickerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loadStarted) {
        m_loadStarted = true;
        loadTours();
    }
}

QCoro::Task<> TourPickerView::loadTours()
{
    QPointer<TourPickerView> self(this);
    m_loading = true;
    m_errorMessage.reset();
    refresh();
    std::unique_ptr<OdooAPIClient> api = m_makeAPIClient();
    std::optional<RecordedTourListResponse> answer;
    QString failure;
    QString detail;
    try {
        answer = co_await api->listRecordedTours(pageSize, 0);
    } catch (const std::exception &error) {
        failure = userFacingMessage(error);
        detail = QString::fromUtf8(error.what());
    } catch (...) {
        failure = userFacingMessage(std::current_exception());
        detail = failure;
    }
    // The window may have closed while the server answered.
    if (!self)
        co_return;
    if (answer) {
        // One page only, whatever the server's total says.
        m_tours = answer->tours.mid(0, pageSize);
    } else {
        m_errorMessage = failure;
        qCCritical(lcTourPicker, "Load tours failed: %s", qUtf8Printable(detail));
    }
    m_loading = false;
    refresh();
}

void TourPickerView::toggle(qint64 id)
{
    if (!m_selected.remove(id))
        m_selected.insert(id);
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto *row = qobject_cast<TourPickerRowView *>(m_list->itemWidget(m_list->item(i))))
            row->setSelected(m_selected.contains(row->item().id));
    }
    refreshFooter();
}

QString TourPickerView::searchText() const
{
    return m_search->text();
}

QList<RecordedTourListItem> TourPickerView::filteredTours() const
{
    const QString needle = searchText();
    if (needle.isEmpty())
        return m_tours;
    QList<RecordedTourListItem> found;
    for (const RecordedTourListItem &tour : m_tours) {
        if (tour.name.contains(needle, Qt::CaseInsensitive))
            found.append(tour);
    }
    return found;
}

bool TourPickerView::allVisibleSelected(const QList<RecordedTourListItem> &visible) const
{
    if (visible.isEmpty())
        return false;
    for (const RecordedTourListItem &tour : visible) {
        if (!m_selected.contains(tour.id))
            return false;
    }
    return true;
}

void TourPickerView::selectAllOrClear()
{
    const QList<RecordedTourListItem> visible = filteredTours();
    const bool clear = allVisibleSelected(visible);
    for (const RecordedTourListItem &tour : visible) {
        if (clear)
            m_selected.remove(tour.id);
        else
            m_selected.insert(tour.id);
    }
    refreshList();
    refreshFooter();
}

void TourPickerView::refresh()
{
    m_clearSearch->setVisible(!searchText().isEmpty());
    const QList<RecordedTourListItem> visible = filteredTours();
    if (m_loading) {
        m_content->setCurrentWidget(m_loadingPage);
    } else if (m_errorMessage) {
        m_errorText->setText(*m_errorMessage);
        m_content->setCurrentWidget(m_errorPage);
    } else if (visible.isEmpty()) {
        const bool searching = !searchText().isEmpty();
        m_emptySymbol->setText(systemSymbolText(searching ? SystemSymbol::magnifyingglass : SystemSymbol::tray));
        m_emptyText->setText(searching ? QStringLiteral("No tours match \"%1\"").arg(searchText())
                                       : QStringLiteral("No recorded tours found"));
        m_content->setCurrentWidget(m_emptyPage);
    } else {
        m_content->setCurrentWidget(m_list);
    }
    refreshList();
    refreshFooter();
}

void TourPickerView::refreshList()
{
    m_list->clear();
    if (m_content->currentWidget() != m_list)
        return;
    for (const RecordedTourListItem &tour : filteredTours()) {
        auto *item = new QListWidgetItem(m_list);
        auto *row = new TourPickerRowView(tour, m_selected.contains(tour.id));
        connect(row, &TourPickerRowView::clicked, this, &TourPickerView::toggle);
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
}

void TourPickerView::refreshFooter()
{
    const QList<RecordedTourListItem> visible = filteredTours();
    m_selectAll->setText(allVisibleSelected(visible) ? QStringLiteral("Clear all") : QStringLiteral("Select all"));
    m_selectAll->setEnabled(!visible.isEmpty());
    m_import->setText(m_selected.isEmpty() ? QStringLiteral("Import")
                                           : QStringLiteral("Import %1").arg(m_selected.size()));
    m_import->setEnabled(!m_selected.isEmpty());
}
