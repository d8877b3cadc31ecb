#include "mainwindow/SOPSectionView.h"

#include "account/AccountViewKit.h"
#include "foundation/CountedNoun.h"
#include "foundation/NotificationCenter.h"
#include "history/DesktopFileManager.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/DeleteConfirmSheet.h"
#include "mainwindow/SOPCardGrid.h"
#include "mainwindow/SOPLibraryState.h"
#include "mainwindow/SectionDivider.h"
#include "settings/SettingsStore.h"
#include "tours/SOPFilterBar.h"
#include "tours/SOPFilters.h"
#include "tours/TourCatalog.h"
#include "tours/TourStore.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenLabel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QShowEvent>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

OVDynamicColor iconColorFor(OVButtonKind kind)
{
    return kind == OVButtonKind::primary ? OV::onAccent : OV::inkSoft;
}

void setKind(OVButton *button, OVButtonKind kind)
{
    OVButtonStyle style = button->buttonStyle();
    if (style.kind == kind)
        return;
    style.kind = kind;
    button->setButtonStyle(style);
}

QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

} // namespace

SOPSectionView::SOPSectionView(SOPSectionServices services, SOPLibraryState &state, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_state(state)
{
    setObjectName(QStringLiteral("sopSection"));
    m_pages = new QStackedLayout(this);

    m_listPage = new QWidget(this);
    m_listPage->setObjectName(QStringLiteral("sopListView"));
    auto *column = new QVBoxLayout(m_listPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 0);
    header->setSpacing(8);
    m_defaultToolbar = makeDefaultToolbar();
    m_selectionToolbar = makeSelectionToolbar();
    header->addWidget(m_defaultToolbar);
    header->addWidget(m_selectionToolbar);
    header->addStretch(1);
    m_spinner = new AccountViewKit::Spinner(16, m_listPage);
    header->addWidget(m_spinner, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_filterRow = new QWidget(m_listPage);
    auto *filterLayout = new QHBoxLayout(m_filterRow);
    filterLayout->setContentsMargins(16, 0, 16, 0);
    TourStore *store = m_services.store;
    m_filterBar = new SOPFilterBar(
        m_state.filters(), *m_services.catalog, [store] { return store->entries(); }, m_filterRow);
    filterLayout->addWidget(m_filterBar);
    column->addWidget(m_filterRow);
    column->addWidget(new SectionDivider(m_listPage));

    m_body = new QStackedWidget(m_listPage);
    m_empty = makeMessage(false);
    m_noMatch = makeMessage(true);
    QPointer<SOPSectionView> self(this);
    SOPCardGrid::Actions actions;
    actions.toggleSelect = [this](const TourListEntry &entry) {
        m_state.toggleSelection(entry.filePath);
    };
    actions.open = [open = m_services.openEntry](const TourListEntry &entry) {
        if (open)
            open(entry);
    };
    actions.reveal = [reveal = m_services.reveal](const TourListEntry &entry) {
        if (reveal)
            reveal(entry.filePath);
        else
            DesktopFileManager::revealFile(entry.filePath);
    };
    actions.remove = [remove = m_services.deleteEntries](const TourListEntry &entry,
                                                         bool alsoRemote) {
        if (remove)
            remove({entry}, alsoRemote ? TourDeleteScope::both : TourDeleteScope::localOnly);
    };
    m_grid = new SOPCardGrid(
        m_services.uploadProgress, [this] { return isSignedIn(); }, std::move(actions), m_body);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_noMatch);
    m_body->addWidget(m_grid);
    column->addWidget(m_body, 1);

    m_pages->addWidget(m_listPage);

    connect(m_services.store, &TourStore::entriesChanged, this, &SOPSectionView::refresh);
    connect(&m_state.filters(), &SOPFilterModel::changed, this, &SOPSectionView::refresh);
    connect(&m_state, &SOPLibraryState::selectionChanged, this, &SOPSectionView::refresh);
    if (m_services.notifications)
        m_services.notifications->observe(SettingsStore::connectionChangedNotification, this,
                                          [this](const QVariantMap &) { refresh(); });
    connect(m_services.composer, &ComposerModel::storeChanged, this,
            &SOPSectionView::composerChanged);
    composerChanged();
    refresh();
}

SOPSectionView::~SOPSectionView() = default;

QWidget *SOPSectionView::makeDefaultToolbar()
{
    auto *bar = new QWidget(m_listPage);
    bar->setObjectName(QStringLiteral("sopDefaultToolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_record = OVButton::small(
        QStringLiteral("Record SOP"), OVButtonKind::primary,
        QStringLiteral("Record an SOP in the browser (captures desktop steps too)"), bar);
    m_record->setLabelIcon(systemSymbolGlyph(SystemSymbol::recordCircle), 12, OV::onAccent);
    connect(m_record, &QAbstractButton::clicked, this, [this] {
        if (m_services.startRecording)
            m_services.startRecording();
    });

    m_new = OVButton::small(QStringLiteral("New SOP"), OVButtonKind::primary,
                            QStringLiteral("Create an empty SOP"), bar);
    m_new->setLabelIcon(systemSymbolGlyph(SystemSymbol::plus), 12, OV::onAccent);
    connect(m_new, &QAbstractButton::clicked, this, &SOPSectionView::newBlankSOP);

    m_import = OVButton::small(
        QStringLiteral("Import\u2026"), OVButtonKind::normal,
        QStringLiteral("Import a .orvtour file from your computer (an SOP someone exported)"), bar);
    m_import->setLabelIcon(systemSymbolGlyph(SystemSymbol::squareAndArrowDown), 12, OV::inkSoft);
    connect(m_import, &QAbstractButton::clicked, this, &SOPSectionView::importOrvTour);

    m_importFromServer = OVButton::small(
        QStringLiteral("Import from Orvelo"), OVButtonKind::normal,
        QStringLiteral("Browse SOPs on Orvelo and download one to edit locally"), bar);
    m_importFromServer->setLabelIcon(RX(RX::download2), 12, OV::inkSoft);
    m_importFromServer->setEnabled(bool(m_services.openTourPicker));
    connect(m_importFromServer, &QAbstractButton::clicked, this, [this] {
        if (m_services.openTourPicker)
            m_services.openTourPicker();
    });

    m_select = OVButton::small(QStringLiteral("Select"), OVButtonKind::normal, QString(), bar);
    m_select->setLabelIcon(RX(RX::listCheck), 12, OV::inkSoft);
    connect(m_select, &QAbstractButton::clicked, this, [this] { m_state.setSelecting(true); });

    m_filter =
        OVButton::small(QStringLiteral("Filter"), OVButtonKind::normal,
                        QStringLiteral("Filter SOPs by sync status, category, or tags"), bar);
    connect(m_filter, &QAbstractButton::clicked, this,
            [this] { m_state.filters().setShowFilters(!m_state.filters().showFilters()); });

    m_clearFilters =
        OVButton::small(QString(), OVButtonKind::normal, QStringLiteral("Clear all filters"), bar);
    m_clearFilters->setLabelIcon(systemSymbolGlyph(SystemSymbol::xmark), 11, OV::inkSoft);
    connect(m_clearFilters, &QAbstractButton::clicked, this, [this] { m_state.filters().clear(); });

    for (OVButton *button :
         {m_record, m_new, m_import, m_importFromServer, m_select, m_filter, m_clearFilters})
        row->addWidget(button, 0, Qt::AlignVCenter);
    return bar;
}

QWidget *SOPSectionView::makeSelectionToolbar()
{
    auto *bar = new QWidget(m_listPage);
    bar->setObjectName(QStringLiteral("sopSelectionToolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_sync = OVButton::small(QString(), OVButtonKind::primary,
                             QStringLiteral("Upload the selected SOPs to Orvelo"), bar);
    m_sync->setLabelIcon(RX(RX::refresh), 12, OV::onAccent);
    connect(m_sync, &QAbstractButton::clicked, this, [this] { syncSelectedSOPs(); });

    m_delete = OVButton::small(QString(), OVButtonKind::normal,
                               QStringLiteral("Delete the selected SOPs"), bar);
    m_delete->setLabelIcon(RX(RX::deleteBin), 12, OV::red);
    connect(m_delete, &QAbstractButton::clicked, this, &SOPSectionView::confirmDeleteSelection);

    m_selectAll = OVButton::small(QString(), OVButtonKind::normal, QString(), bar);
    connect(m_selectAll, &QAbstractButton::clicked, this, [this] {
        const QList<TourListEntry> &entries = m_services.store->entries();
        const bool allSelected =
            !entries.isEmpty() && m_state.selectedFiles().size() == entries.size();
        QSet<QString> files;
        // Every SOP of the library, also those the filters hide.
        if (!allSelected)
            for (const TourListEntry &entry : entries)
                files.insert(entry.filePath);
        m_state.setSelectedFiles(files);
    });

    m_cancel = OVButton::small(QStringLiteral("Cancel"), OVButtonKind::normal, QString(), bar);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_state.endSelection(); });

    for (OVButton *button : {m_sync, m_delete, m_selectAll, m_cancel})
        row->addWidget(button, 0, Qt::AlignVCenter);
    return bar;
}

QWidget *SOPSectionView::makeMessage(bool noMatch)
{
    auto *page = new QWidget(m_listPage);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(new RXIcon(RX(RX::fileList3), 40, OV::inkFaint, page), 0, Qt::AlignHCenter);
    auto *title = new TokenLabel(noMatch ? noMatchText : emptyText, OV::inkSoft,
                                 OrveloType::poppins(15, QFont::DemiBold), page);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    if (noMatch) {
        m_clearInBody =
            OVButton::small(QStringLiteral("Clear filters"), OVButtonKind::normal, QString(), page);
        connect(m_clearInBody, &QAbstractButton::clicked, this,
                [this] { m_state.filters().clear(); });
        column->addWidget(m_clearInBody, 0, Qt::AlignHCenter);
    } else {
        m_emptyTitle = title;
        auto *hint =
            new TokenLabel(emptyHint, OV::inkFaint, OrveloType::poppins(13, QFont::Normal), page);
        hint->setAlignment(Qt::AlignHCenter);
        hint->setWordWrap(true);
        hint->setMaximumWidth(380);
        // An aligned item gets only its one-line hint's height; in a row of its own the
        // hint is given the height its wrapped lines need.
        auto *centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addWidget(hint, 100);
        centred->addStretch(1);
        column->addLayout(centred);
    }
    column->addStretch(1);
    return page;
}

bool SOPSectionView::isSignedIn() const
{
    return m_services.settings && m_services.settings->hasSignedInUser();
}

QList<TourListEntry> SOPSectionView::filteredEntries() const
{
    return filteredSOPEntries(m_services.store->entries(), m_state.filters().filters());
}

SOPSectionView::Body SOPSectionView::body() const
{
    switch (sopListBody(m_services.store->entries(), m_state.filters().filters(), isLoading())) {
    case SOPListBody::loading:
    case SOPListBody::empty:
        return Body::empty;
    case SOPListBody::noMatch:
        return Body::noMatch;
    case SOPListBody::grid:
        break;
    }
    return Body::grid;
}

void SOPSectionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the library comes into view (the section entered, or the composer gone),
    // the list and the catalog are read again.
    if (!event->spontaneous() && m_pages->currentWidget() == m_listPage)
        startLoad();
}

void SOPSectionView::startLoad()
{
    loadSOPs();
}

QCoro::Task<> SOPSectionView::loadSOPs()
{
    QPointer<SOPSectionView> self(this);
    TourStore *store = m_services.store;
    TourCatalog *catalog = m_services.catalog;
    ++m_loadsRunning;
    refresh();
    co_await store->loadEntries();
    if (self && catalog)
        co_await catalog->refresh();
    if (!self)
        co_return;
    --m_loadsRunning;
    refresh();
}

void SOPSectionView::refresh()
{
    refreshToolbars();
    refreshBody();
}

void SOPSectionView::refreshToolbars()
{
    const QList<TourListEntry> &entries = m_services.store->entries();
    const bool signedIn = isSignedIn();
    const bool selecting = m_state.isSelecting();
    const bool busy = m_state.isBusy();
    const SOPFilterModel &filters = m_state.filters();
    const bool active = filters.isActive();

    m_defaultToolbar->setVisible(!selecting);
    m_selectionToolbar->setVisible(selecting);
    m_spinner->setVisible(isLoading());

    m_importFromServer->setVisible(signedIn);
    m_select->setVisible(!entries.isEmpty());
    m_select->setToolTip(signedIn
                             ? QStringLiteral("Select multiple SOPs to sync or delete together")
                             : QStringLiteral("Select multiple SOPs to delete together"));
    m_filter->setVisible(!entries.isEmpty());
    const OVButtonKind filterKind =
        filters.showFilters() || active ? OVButtonKind::primary : OVButtonKind::normal;
    setKind(m_filter, filterKind);
    m_filter->setLabelIcon(systemSymbolGlyph(active
                                                 ? SystemSymbol::line3HorizontalDecreaseCircleFill
                                                 : SystemSymbol::line3HorizontalDecreaseCircle),
                           12, iconColorFor(filterKind));
    m_clearFilters->setVisible(!entries.isEmpty() && active);

    const qsizetype count = m_state.selectedFiles().size();
    m_sync->setVisible(signedIn);
    m_sync->setText(count == 0 ? QStringLiteral("Sync to Orvelo")
                               : QStringLiteral("Sync %1 to Orvelo").arg(count));
    m_sync->setBusy(busy);
    m_sync->setEnabled(count > 0 && !busy);
    m_delete->setText(count == 0 ? QStringLiteral("Delete")
                                 : QStringLiteral("Delete %1").arg(count));
    m_delete->setEnabled(count > 0 && !busy);
    const bool allSelected = !entries.isEmpty() && count == entries.size();
    m_selectAll->setText(allSelected ? QStringLiteral("Clear all") : QStringLiteral("Select all"));
    m_selectAll->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    for (OVButton *button : {m_sync, m_delete, m_selectAll})
        button->updateGeometry();
}

void SOPSectionView::refreshBody()
{
    const QList<TourListEntry> &entries = m_services.store->entries();
    m_filterRow->setVisible(m_state.filters().showFilters() && !entries.isEmpty());
    m_filterBar->refresh();
    m_emptyTitle->setText(isLoading() ? loadingText : emptyText);
    switch (body()) {
    case Body::empty:
        m_body->setCurrentWidget(m_empty);
        break;
    case Body::noMatch:
        m_body->setCurrentWidget(m_noMatch);
        break;
    case Body::grid:
        m_body->setCurrentWidget(m_grid);
        break;
    }
    m_grid->setSelectionMode(m_state.isSelecting());
    m_grid->setSelectedFiles(m_state.selectedFiles());
    // Selection and sign-in changes leave the list as it is: the grid keeps its place.
    const QList<TourListEntry> shown = filteredEntries();
    if (shown != m_grid->entries())
        m_grid->setEntries(shown);
}

void SOPSectionView::composerChanged()
{
    ComposerModel *composer = m_services.composer;
    const std::shared_ptr<TourLocalStore> &store = composer->store();
    if (store && m_services.makeComposer) {
        // Another SOP presented while one is open gets a composer of its own.
        if (m_composerPage && m_composedStore == store)
            return;
        if (m_composerPage) {
            m_pages->removeWidget(m_composerPage);
            m_composerPage->deleteLater();
        }
        m_composedStore = store;
        m_composerPage = m_services.makeComposer(this, [this] { dismissComposer(); });
        if (m_composerPage) {
            m_pages->addWidget(m_composerPage);
            m_pages->setCurrentWidget(m_composerPage);
            return;
        }
    }
    m_composedStore.reset();
    if (m_composerPage) {
        m_pages->removeWidget(m_composerPage);
        m_composerPage->deleteLater();
        m_composerPage = nullptr;
    }
    if (m_pages->currentWidget() != m_listPage) {
        m_pages->setCurrentWidget(m_listPage);
        startLoad();
    }
}

void SOPSectionView::dismissComposer()
{
    m_services.composer->dismiss();
    startLoad();
}

void SOPSectionView::newBlankSOP()
{
    if (m_services.newBlankSOP)
        m_services.newBlankSOP();
}

void SOPSectionView::importOrvTour()
{
    QString path;
    if (m_services.chooseImportFile) {
        path = m_services.chooseImportFile(this);
    } else {
        QFileDialog dialog(this, QStringLiteral("Choose a .orvtour file to import"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("Orvelo SOP (*.orvtour)"));
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (!path.isEmpty() && m_services.importFile)
        m_services.importFile(path);
}

QList<TourListEntry> SOPSectionView::selectedEntries() const
{
    QList<TourListEntry> selected;
    for (const TourListEntry &entry : m_services.store->entries())
        if (m_state.selectedFiles().contains(entry.filePath))
            selected.append(entry);
    return selected;
}

QCoro::Task<> SOPSectionView::syncSelectedSOPs()
{
    const QList<TourListEntry> entries = selectedEntries();
    if (entries.isEmpty() || !m_services.syncEntries)
        co_return;
    // The state belongs to the window, which may outlive this view.
    QPointer<SOPLibraryState> state(&m_state);
    state->setBusy(true);
    co_await m_services.syncEntries(entries);
    if (!state)
        co_return;
    state->setBusy(false);
    state->endSelection();
}

QCoro::Task<> SOPSectionView::deleteSelectedSOPs(TourDeleteScope scope)
{
    const QList<TourListEntry> entries = selectedEntries();
    if (entries.isEmpty() || !m_services.deleteEntries)
        co_return;
    QPointer<SOPLibraryState> state(&m_state);
    state->setBusy(true);
    co_await m_services.deleteEntries(entries, scope);
    if (!state)
        co_return;
    state->setBusy(false);
    state->endSelection();
}

QString SOPSectionView::batchDeleteTitle() const
{
    const qsizetype count = m_state.selectedFiles().size();
    return QStringLiteral("Delete %1?").arg(countedNoun(count, u"SOP"));
}

QString SOPSectionView::batchDeleteMessage() const
{
    const qsizetype count = m_state.selectedFiles().size();
    QString message =
        QStringLiteral("The selected SOP%1 will be removed from this computer.").arg(plural(count));
    // "Select all" takes SOPs the filters hide; say so rather than delete them unseen.
    const QList<TourListEntry> shown = filteredEntries();
    qsizetype hidden = 0;
    for (const TourListEntry &entry : selectedEntries()) {
        const bool isShown = std::any_of(shown.begin(), shown.end(), [&](const TourListEntry &s) {
            return s.filePath == entry.filePath;
        });
        if (!isShown)
            ++hidden;
    }
    if (hidden > 0)
        message += QStringLiteral(" %1 of them are hidden by the filters.").arg(hidden);
    return message;
}

void SOPSectionView::confirmDeleteSelection()
{
    if (m_batchSheet)
        return;
    QPointer<SOPSectionView> self(this);
    auto close = [self] {
        if (self && self->m_batchSheet) {
            self->m_batchSheet->deleteLater();
            self->m_batchSheet = nullptr;
        }
    };
    DeleteConfirmSheet::Callbacks callbacks;
    callbacks.onCancel = close;
    callbacks.onConfirm = [self, close](bool alsoRemote) {
        close();
        if (self)
            self->deleteSelectedSOPs(alsoRemote ? TourDeleteScope::both
                                                : TourDeleteScope::localOnly);
    };
    auto *sheet = new DeleteConfirmSheet(batchDeleteTitle(), batchDeleteMessage(), isSignedIn(),
                                         std::move(callbacks), this);
    m_batchSheet = sheet;
    sheet->open();
}
