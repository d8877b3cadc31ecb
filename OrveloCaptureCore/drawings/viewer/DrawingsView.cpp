#include "drawings/viewer/DrawingsView.h"

#include "drawings/viewer/DrawingSheetList.h"
#include "foundation/RunDetached.h"
#include "settings/SettingsStore.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OVSwitch.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcDrawingsView, "com.orvelo.capture.Drawings")

// Lets a model operation run on its own; the model guards its own lifetime after each
// wait, and nothing here is touched when it ends.
void launchDrawingsAction(QCoro::Task<> task)
{
    runDetached(std::move(task), lcDrawingsView(), "A drawings action");
}
}

namespace {

const OVDynamicColor white{QColor(255, 255, 255)};

constexpr int toolbarSpacing = 12;
constexpr int pickerMaxWidth = 320;
constexpr int searchMaxWidth = 280;
constexpr int errorTextMaxWidth = 380;
constexpr qreal numberColumnWidth = 130;
constexpr qreal rowGap = 12;
constexpr qreal listInset = 16;
constexpr qreal badgePadX = 7;
constexpr qreal badgePadY = 2;

// "Mar 9, 2026" style: the locale's long date without the weekday and with the month
// abbreviated, the middle form between its short and long ones.
QString mediumDate(const QDate &date, const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

// The search box's rounded field.
class SearchBox : public QWidget
{
public:
    explicit SearchBox(QWidget *parent) : QWidget(parent) {}

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, OV::surface2.resolved(this));
    }
};

// A placeholder: its items centred in all the space the content has.
QWidget *placeholderPage(QWidget *parent, QVBoxLayout *&stack)
{
    auto *page = new QWidget(parent);
    stack = new QVBoxLayout(page);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(12);
    stack->addStretch(1);
    return page;
}

// Paints the list's headers and sheet rows.
class SheetRowDelegate : public QStyledItemDelegate
{
public:
    explicit SheetRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

    static QFont numberFont() { return OrveloType::face(OrveloFace::CutiveMono, 13); }
    static QFont titleFont() { return OrveloType::face(OrveloFace::PoppinsRegular, 13); }
    static QFont headerFont() { return OrveloType::face(OrveloFace::PoppinsSemiBold, 12); }
    static QFont badgeFont() { return OrveloType::face(OrveloFace::PoppinsSemiBold, 11); }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const bool header = index.data(DrawingSheetListModel::KindRole).toInt() ==
                            int(SheetListRow::Kind::header);
        if (header)
            return {0, int(QFontMetricsF(headerFont()).height()) + 14};
        const qreal text = std::max(QFontMetricsF(titleFont()).height(),
                                    QFontMetricsF(numberFont()).height());
        const qreal badge = QFontMetricsF(badgeFont()).height() + 2 * badgePadY;
        return {0, int(std::ceil(std::max(text, badge))) + 6};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const auto *model = static_cast<const DrawingSheetListModel *>(index.model());
        const SheetListRow *row = model->rowAt(index);
        if (!row)
            return;
        const QWidget *widget = option.widget;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(option.rect).adjusted(listInset, 0, -listInset, 0);
        if (row->isHeader()) {
            painter->setFont(headerFont());
            painter->setPen(OV::inkSoft.resolved(widget));
            QRectF text = area.adjusted(0, 8, 0, 0);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, row->headerText());
            painter->restore();
            return;
        }
        if (option.state & QStyle::State_MouseOver) {
            QPainterPath hover;
            hover.addRoundedRect(QRectF(option.rect).adjusted(listInset / 2, 0, -listInset / 2, 0),
                                 5, 5);
            painter->fillPath(hover, OV::hover.resolved(widget));
        }

        // Badges from the right edge leftwards.
        const QFontMetricsF badgeMetrics(badgeFont());
        const QList<SheetBadge> badges = row->badges();
        qreal right = area.right();
        painter->setFont(badgeFont());
        for (auto it = badges.crbegin(); it != badges.crend(); ++it) {
            const qreal width = badgeMetrics.horizontalAdvance(it->text) + 2 * badgePadX;
            const qreal height = badgeMetrics.height() + 2 * badgePadY;
            const QRectF capsule(right - width, area.center().y() - height / 2, width, height);
            QPainterPath path;
            path.addRoundedRect(capsule, height / 2, height / 2);
            painter->fillPath(path, it->color.resolved(widget));
            painter->setPen(Qt::white);
            painter->drawText(capsule, Qt::AlignCenter, it->text);
            right = capsule.left() - rowGap;
        }

        painter->setPen(OV::ink.resolved(widget));
        painter->setFont(numberFont());
        const QRectF number(area.left(), area.top(), numberColumnWidth, area.height());
        painter->drawText(number, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(numberFont())
                              .elidedText(row->sheet.displayNumber(), Qt::ElideRight,
                                          numberColumnWidth));
        const qreal titleLeft = number.right() + rowGap;
        const qreal titleWidth = std::max<qreal>(0, right - titleLeft);
        painter->setFont(titleFont());
        painter->drawText(QRectF(titleLeft, area.top(), titleWidth, area.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(titleFont())
                              .elidedText(row->sheet.title, Qt::ElideRight, titleWidth));
        painter->restore();
    }
};

} // namespace

DrawingsView::State DrawingsView::State::of(const DrawingsModel &model)
{
    State state;
    state.projects = model.projects();
    state.selectedProjectId = model.selectedProjectId();
    state.query = model.query();
    state.sheets = model.sheets();
    state.source = model.source();
    state.isLoadingSet = model.isLoadingSet();
    state.isSyncing = model.isSyncing();
    state.isPinned = model.isPinned();
    state.syncMessage = model.syncMessage();
    state.errorMessage = model.errorMessage();
    state.storageUsed = model.storageUsed();
    for (const DrawingSheet &sheet : std::as_const(state.sheets)) {
        if (auto entry = model.offlineEntry(sheet))
            state.offline.insert(sheet.sheetRevisionId, *entry);
        if (auto entry = model.outdatedOfflineEntry(sheet))
            state.outdated.insert(sheet.sheetRevisionId, *entry);
    }
    return state;
}

DrawingsView::DrawingsView(DrawingsModel::Dependencies dependencies, SettingsStore &settings,
                           QWidget *parent)
    : TokenFill(OV::surface, parent), m_dependencies(std::move(dependencies)), m_settings(settings)
{
    build();
}

DrawingsView::DrawingsView(std::shared_ptr<DrawingsModel> model, SettingsStore &settings,
                           QWidget *parent)
    : TokenFill(OV::surface, parent), m_model(std::move(model)), m_settings(settings)
{
    build();
    bindModel();
}

DrawingsView::~DrawingsView()
{
    // The model goes first, while every widget it could reach still stands.
    if (m_model)
        disconnect(m_model.get(), nullptr, this, nullptr);
    m_model.reset();
}

void DrawingsView::makeModel()
{
    if (m_model || !m_dependencies)
        return;
    m_model = std::make_shared<DrawingsModel>(std::move(*m_dependencies));
    m_dependencies.reset();
    bindModel();
}

void DrawingsView::bindModel()
{
    DrawingsModel *model = m_model.get();
    m_actions.select = [model](std::optional<qint64> id) { model->setSelectedProjectId(id); };
    m_actions.search = [model](const QString &query) { model->setQuery(query); };
    m_actions.setPinned = [model](bool pinned) { launchDrawingsAction(model->setPinned(pinned)); };
    // The section is loaded once; a refresh is the way to the server's newer projects
    // as well as the set.
    m_actions.refresh = [model] { launchDrawingsAction(model->load()); };
    m_actions.retry = [model] { launchDrawingsAction(model->load()); };
    m_actions.open = [model](const DrawingSheet &sheet, bool preferOffline) {
        launchDrawingsAction(model->open(sheet, preferOffline));
    };
    connect(model, &DrawingsModel::changed, this, [this] { render(State::of(*m_model)); });
    render(State::of(*model));
}

void DrawingsView::showEvent(QShowEvent *event)
{
    TokenFill::showEvent(event);
    makeModel();
    // Later showings keep what was loaded; refresh, "Try again" and a change of
    // connection load again.
    if (m_model && !m_model->hasLoaded())
        launchDrawingsAction(m_model->load());
}

QString DrawingsView::keepOfflineToolTip()
{
    return QStringLiteral(
        "Download the current set of this project so it can be opened without a connection.");
}

void DrawingsView::build()
{
    setObjectName(QStringLiteral("drawingsView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("drawingsToolbar"));
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(toolbarSpacing);

    m_picker = new QComboBox(toolbar);
    m_picker->setObjectName(QStringLiteral("projectPicker"));
    m_picker->setAccessibleName(QStringLiteral("Project"));
    m_picker->setMaximumWidth(pickerMaxWidth);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(16);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant tag = m_picker->itemData(index);
        if (m_actions.select)
            m_actions.select(tag.isValid() ? std::optional<qint64>(tag.toLongLong()) : std::nullopt);
    });
    row->addWidget(m_picker, 1);

    auto *searchBox = new SearchBox(toolbar);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    searchBox->setMaximumWidth(searchMaxWidth);
    searchBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 5, 8, 5);
    searchRow->setSpacing(6);
    searchRow->addWidget(new RXIcon(RX::search, 12, OV::inkFaint, searchBox));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search number or title"));
    m_search->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 13));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_actions.search)
            m_actions.search(text);
    });
    searchRow->addWidget(m_search, 1);
    row->addWidget(searchBox, 1);
    row->addStretch(1);

    m_keepOffline = new OVSwitch(QStringLiteral("Keep offline"), false, toolbar);
    m_keepOffline->setObjectName(QStringLiteral("keepOffline"));
    m_keepOffline->setToolTip(keepOfflineToolTip());
    // The switch shows the model's state only: a flip asks for the change, and the
    // switch moves when the kept copy has changed.
    connect(m_keepOffline, &QAbstractButton::clicked, this, [this](bool wanted) {
        const QSignalBlocker quiet(m_keepOffline);
        m_keepOffline->setChecked(m_state.isPinned);
        if (m_actions.setPinned)
            m_actions.setPinned(wanted);
    });
    row->addWidget(m_keepOffline);

    OVButtonStyle iconOnly;
    iconOnly.kind = OVButtonKind::normal;
    iconOnly.small = true;
    iconOnly.iconOnly = true;
    m_refresh = new OVButton(QString(), iconOnly, toolbar);
    m_refresh->setLabelIcon(RX::refresh, 13, OV::ink);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (m_actions.refresh)
            m_actions.refresh();
    });
    row->addWidget(m_refresh);
    column->addWidget(toolbar);

    column->addWidget(new TokenRule(OV::lineSoft, 1, this));

    // The one-line strip under the toolbar; amber while the list is the offline copy.
    m_status = new TokenFill(OV::surface2, this);
    m_status->setObjectName(QStringLiteral("statusStrip"));
    auto *statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(16, 6, 16, 6);
    statusRow->setSpacing(8);
    m_statusProgress = new QProgressBar(m_status);
    m_statusProgress->setObjectName(QStringLiteral("syncProgress"));
    m_statusProgress->setRange(0, 0);
    m_statusProgress->setTextVisible(false);
    m_statusProgress->setFixedSize(48, 6);
    statusRow->addWidget(m_statusProgress);
    m_statusText = new TokenLabel(QString(), OV::inkSoft,
                                  OrveloType::face(OrveloFace::PoppinsRegular, 11), m_status);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setElideMode(Qt::ElideRight);
    statusRow->addWidget(m_statusText, 1);
    m_status->hide();
    column->addWidget(m_status);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("drawingsContent"));
    const QFont regular13 = OrveloType::face(OrveloFace::PoppinsRegular, 13);

    QVBoxLayout *stack = nullptr;
    m_loadingPage = placeholderPage(m_pages, stack);
    m_loadingPage->setObjectName(QStringLiteral("loadingPlaceholder"));
    auto *spinner = new QProgressBar(m_loadingPage);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 8);
    stack->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *loadingText = new TokenLabel(QStringLiteral("Loading the current set…"), OV::inkSoft,
                                       regular13, m_loadingPage);
    loadingText->setObjectName(QStringLiteral("loadingText"));
    stack->addWidget(loadingText, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    m_pages->addWidget(m_loadingPage);

    m_errorPage = placeholderPage(m_pages, stack);
    m_errorPage->setObjectName(QStringLiteral("errorPlaceholder"));
    stack->addWidget(new RXIcon(RX::errorWarning, 34, OV::amber, m_errorPage), 0, Qt::AlignHCenter);
    m_errorText = new TokenLabel(QString(), OV::inkSoft, regular13, m_errorPage);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignHCenter);
    m_errorText->setMaximumWidth(errorTextMaxWidth);
    stack->addWidget(m_errorText, 0, Qt::AlignHCenter);
    OVButtonStyle small;
    small.kind = OVButtonKind::normal;
    small.small = true;
    auto *tryAgain = new OVButton(QStringLiteral("Try again"), small, m_errorPage);
    tryAgain->setObjectName(QStringLiteral("tryAgain"));
    connect(tryAgain, &QAbstractButton::clicked, this, [this] {
        if (m_actions.retry)
            m_actions.retry();
    });
    stack->addWidget(tryAgain, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    m_pages->addWidget(m_errorPage);

    m_emptyPage = placeholderPage(m_pages, stack);
    m_emptyPage->setObjectName(QStringLiteral("emptyPlaceholder"));
    stack->addWidget(new RXIcon(RX::file, 34, OV::inkFaint, m_emptyPage), 0, Qt::AlignHCenter);
    m_emptyText = new TokenLabel(QString(), OV::inkSoft, regular13, m_emptyPage);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    stack->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    m_pages->addWidget(m_emptyPage);

    m_noMatchPage = placeholderPage(m_pages, stack);
    m_noMatchPage->setObjectName(QStringLiteral("noMatchPlaceholder"));
    m_noMatchText = new TokenLabel(QString(), OV::inkSoft, regular13, m_noMatchPage);
    m_noMatchText->setObjectName(QStringLiteral("noMatchText"));
    m_noMatchText->setWordWrap(true);
    m_noMatchText->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_noMatchText, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    m_pages->addWidget(m_noMatchPage);

    m_listPage = new QWidget(m_pages);
    m_listPage->setObjectName(QStringLiteral("sheetListPage"));
    auto *listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_listError = new TokenLabel(QString(), OV::red, OrveloType::face(OrveloFace::PoppinsRegular, 12),
                                 m_listPage);
    m_listError->setObjectName(QStringLiteral("listError"));
    m_listError->setWordWrap(true);
    m_listError->setContentsMargins(int(listInset), 8, int(listInset), 0);
    m_listError->hide();
    listColumn->addWidget(m_listError);
    m_list = new QListView(m_listPage);
    m_list->setObjectName(QStringLiteral("sheetList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(false);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_listModel = new DrawingSheetListModel(m_list);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new SheetRowDelegate(m_list));
    connect(m_list, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { openRow(index.row(), false); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        if (!index.isValid())
            return;
        QMenu *menu = makeSheetMenu(index.row(), this);
        if (!menu)
            return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    listColumn->addWidget(m_list, 1);
    m_pages->addWidget(m_listPage);

    column->addWidget(m_pages, 1);
    m_pages->setCurrentWidget(m_emptyPage);
    render(m_state);
}

QMenu *DrawingsView::makeSheetMenu(int row, QWidget *parent)
{
    if (row < 0 || row >= m_listModel->rows().size() || m_listModel->rows()[row].isHeader())
        return nullptr;
    const SheetListRow &sheetRow = m_listModel->rows()[row];
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sheetMenu"));
    const DrawingSheet sheet = sheetRow.sheet;
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this, [this, sheet] {
        if (m_actions.open)
            m_actions.open(sheet, false);
    });
    if (sheetRow.offline) {
        connect(menu->addAction(QStringLiteral("Open offline copy")), &QAction::triggered, this,
                [this, sheet] {
                    if (m_actions.open)
                        m_actions.open(sheet, true);
                });
    }
    return menu;
}

void DrawingsView::openRow(int row, bool preferOffline)
{
    if (row < 0 || row >= m_listModel->rows().size())
        return;
    const SheetListRow &sheetRow = m_listModel->rows()[row];
    if (sheetRow.isHeader() || !m_actions.open)
        return;
    const DrawingSheet sheet = sheetRow.sheet;
    m_actions.open(sheet, preferOffline);
}

QStringList DrawingsView::statusParts(const State &state, int capMB, const QLocale &locale)
{
    QStringList parts;
    if (state.source.kind == DrawingsModel::ListSource::Kind::offline) {
        QString when = QStringLiteral("an earlier sync");
        if (state.source.syncedAt && state.source.syncedAt->isValid()) {
            const QDateTime local = state.source.syncedAt->toLocalTime();
            when = QStringLiteral("%1, %2").arg(mediumDate(local.date(), locale),
                                                locale.toString(local.time(), QLocale::ShortFormat));
        }
        parts.append(QStringLiteral("Offline — showing your saved copy from ") + when);
    }
    if (state.isPinned && state.syncMessage)
        parts.append(*state.syncMessage);
    if (state.isPinned || state.storageUsed > 0) {
        parts.append(QStringLiteral("Offline storage %1 of %2 MB")
                         .arg(locale.formattedDataSize(state.storageUsed, 1,
                                                       QLocale::DataSizeSIFormat),
                              QString::number(capMB)));
    }
    return parts;
}

DrawingsView::Content DrawingsView::contentFor(const State &state, const QList<DrawingGroup> &groups)
{
    if (state.isLoadingSet && state.sheets.isEmpty())
        return Content::loading;
    if (state.errorMessage && state.sheets.isEmpty())
        return Content::error;
    if (!state.sheets.isEmpty())
        return groups.isEmpty() ? Content::noMatch : Content::list;
    return Content::empty;
}

QString DrawingsView::emptyText(const State &state)
{
    return state.selectedProjectId ? QStringLiteral("No issued drawings in this project yet.")
                                   : QStringLiteral("Choose a project to see its drawings.");
}

QString DrawingsView::noMatchText(const QString &query)
{
    return QStringLiteral("No sheet matches “") + query + QStringLiteral("”.");
}

void DrawingsView::render(const State &state)
{
    m_state = state;
    renderPicker(state);
    if (m_search->text() != state.query)
        m_search->setText(state.query);
    {
        const QSignalBlocker quiet(m_keepOffline);
        m_keepOffline->setChecked(state.isPinned);
    }
    m_keepOffline->setEnabled(state.selectedProjectId.has_value() && !state.isSyncing);
    renderStatus(state);
    renderContent(state);
}

void DrawingsView::renderPicker(const State &state)
{
    const QSignalBlocker quiet(m_picker);
    if (!m_pickerFilled || m_pickerProjects != state.projects) {
        m_picker->clear();
        if (state.projects.isEmpty())
            m_picker->addItem(QStringLiteral("No projects"), QVariant());
        for (const DrawingProject &project : state.projects)
            m_picker->addItem(project.name, QVariant::fromValue<qint64>(project.id));
        m_pickerProjects = state.projects;
        m_pickerFilled = true;
    }
    int current = state.projects.isEmpty() ? 0 : -1;
    if (state.selectedProjectId) {
        const int found = m_picker->findData(QVariant::fromValue<qint64>(*state.selectedProjectId));
        if (found >= 0)
            current = found;
    }
    m_picker->setCurrentIndex(current);
}

void DrawingsView::renderStatus(const State &state)
{
    const QStringList parts = statusParts(state, m_settings.drawingsStorageCapMB(), QLocale());
    m_status->setVisible(!parts.isEmpty());
    const bool offline = state.source.kind == DrawingsModel::ListSource::Kind::offline;
    m_status->setColor(offline ? OV::amber : OV::surface2);
    m_statusText->setColor(offline ? white : OV::inkSoft);
    m_statusText->setText(parts.join(QStringLiteral("  ·  ")));
    m_statusText->setToolTip(m_statusText->text());
    m_statusProgress->setVisible(state.isSyncing);
}

void DrawingsView::renderContent(const State &state)
{
    const QList<DrawingGroup> groups = state.sheets.isEmpty()
                                           ? QList<DrawingGroup>()
                                           : DrawingListing::grouped(state.sheets, state.query);
    m_content = contentFor(state, groups);
    switch (m_content) {
    case Content::loading:
        m_pages->setCurrentWidget(m_loadingPage);
        break;
    case Content::error:
        m_errorText->setText(state.errorMessage.value_or(QString()));
        m_pages->setCurrentWidget(m_errorPage);
        break;
    case Content::noMatch:
        m_noMatchText->setText(noMatchText(state.query));
        m_pages->setCurrentWidget(m_noMatchPage);
        break;
    case Content::empty:
        m_emptyText->setText(emptyText(state));
        m_pages->setCurrentWidget(m_emptyPage);
        break;
    case Content::list:
        m_pages->setCurrentWidget(m_listPage);
        break;
    }
    m_listError->setText(state.errorMessage.value_or(QString()));
    m_listError->setVisible(m_content == Content::list && state.errorMessage.has_value());
    m_listModel->setRows(m_content == Content::list
                             ? DrawingSheetListModel::rowsFor(groups, state.offline, state.outdated)
                             : QList<SheetListRow>());
}
