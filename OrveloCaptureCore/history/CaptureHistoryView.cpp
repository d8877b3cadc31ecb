#include "history/CaptureHistoryView.h"

#include "history/CaptureHistory.h"
#include "history/CaptureHistoryModel.h"
#include "history/CaptureResult.h"
#include "history/DetailPanel.h"
#include "history/ThumbnailCellDelegate.h"
#include "ui/FocusableTextField.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

constexpr int minimumCellWidth = 140;
constexpr int maximumCellWidth = 180;

// The search field's clear button: a filled cross in the secondary colour.
class ClearButton : public QAbstractButton
{
public:
    explicit ClearButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(18, 18);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setAccessibleName(QStringLiteral("Clear"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        RXIcon::paintGlyph(painter, rect(), RX(RX::closeCircleFill).rawValue(), 14,
                           palette().color(QPalette::PlaceholderText));
    }
};

QLabel *secondaryNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

CaptureHistoryView::CaptureHistoryView(CaptureHistory &history, CaptureGalleryActions actions,
                                       QWidget *parent)
    : QWidget(parent), m_history(history), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("captureHistoryView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    outer->addWidget(m_split);

    // Left pane: search bar, divider, grid.
    auto *left = new QWidget(m_split);
    left->setMinimumWidth(300);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    auto *searchBar = new QWidget(left);
    searchBar->setAutoFillBackground(true);
    searchBar->setBackgroundRole(QPalette::Base);
    auto *searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(10, 8, 10, 8);
    searchRow->setSpacing(6);
    auto *magnifier = new RXIcon(RX::search, 14, std::nullopt, searchBar);
    searchRow->addWidget(magnifier);
    FocusableTextFieldOptions options;
    options.placeholder = QStringLiteral("Search captures\u2026");
    options.bordered = false;
    m_search = new FocusableTextField(QString(), options, searchBar);
    searchRow->addWidget(m_search, 1);
    m_clear = new ClearButton(searchBar);
    searchRow->addWidget(m_clear);
    m_clear->hide();
    leftColumn->addWidget(searchBar);
    auto *rule = new QFrame(left);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    leftColumn->addWidget(rule);

    m_gridStack = new QStackedWidget(left);
    m_gridNote = secondaryNote(emptyText, m_gridStack);
    m_model = new CaptureHistoryModel(this);
    m_grid = new QListView(m_gridStack);
    m_delegate = new ThumbnailCellDelegate(
        *m_model,
        [this](const QString &filePath) { return m_selected && m_selected->filePath == filePath; },
        this);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(m_delegate);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_grid->setMouseTracking(false);
    m_gridStack->addWidget(m_gridNote);
    m_gridStack->addWidget(m_grid);
    leftColumn->addWidget(m_gridStack, 1);

    // Right pane: the panel of the selection, or a note.
    m_right = new QStackedWidget(m_split);
    m_right->setMinimumWidth(280);
    m_placeholder = secondaryNote(noSelectionText, m_right);
    m_placeholder->setAutoFillBackground(true);
    m_placeholder->setBackgroundRole(QPalette::Window);
    m_right->addWidget(m_placeholder);
    m_split->addWidget(left);
    m_split->addWidget(m_right);
    m_split->setStretchFactor(0, 3);
    m_split->setStretchFactor(1, 2);

    connect(m_search, &FocusableTextField::textEdited, this, &CaptureHistoryView::setSearchText);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { setSearchText(QString()); });
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            select(m_model->entry(index.row()));
    });
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const QModelIndex index = m_grid->indexAt(position);
        if (!index.isValid())
            return;
        QMenu *menu = makeContextMenu(m_model->entry(index.row()), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_grid->viewport()->mapToGlobal(position));
    });
    connect(&m_history, &CaptureHistory::entriesChanged, this, &CaptureHistoryView::historyChanged);
    // The cells on screen get their derived images first.
    connect(m_model, &CaptureHistoryModel::thumbnailsWanted, &m_history,
            &CaptureHistory::prioritizeDerivedImages);

    m_grid->viewport()->installEventFilter(this);
    refreshGrid();
    showSelection();
    updateCellSize();
}

CaptureHistoryView::~CaptureHistoryView()
{
    if (m_alert)
        delete m_alert.data();
}

void CaptureHistoryView::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    m_clear->setVisible(!m_searchText.isEmpty());
    // Set on the control itself: the field keeps its text while it has the focus, and a
    // search set from outside (or the clear button) must show all the same.
    if (auto *edit = qobject_cast<QLineEdit *>(m_search->control()); edit && edit->text() != text)
        edit->setText(text);
    refreshGrid();
}

QList<CaptureHistoryEntry> CaptureHistoryView::filtered() const
{
    return m_searchText.isEmpty() ? m_history.entries() : m_history.search(m_searchText);
}

void CaptureHistoryView::refreshGrid()
{
    const QList<CaptureHistoryEntry> shown = filtered();
    m_model->setEntries(shown);
    if (shown.isEmpty()) {
        m_gridNote->setText(m_searchText.isEmpty() ? emptyText : noResultsText);
        m_gridStack->setCurrentWidget(m_gridNote);
    } else {
        m_gridStack->setCurrentWidget(m_grid);
    }
}

void CaptureHistoryView::historyChanged()
{
    refreshGrid();
    // The selection follows its document: a rebuilt entry (new id after a reload, new
    // preview after an edit) replaces the copy. One that has left the history stays as
    // it was.
    if (m_selected) {
        if (const auto current = CaptureGalleryActions::currentEntry(m_history, *m_selected)) {
            m_selected = *current;
            showSelection();
        }
    }
}

void CaptureHistoryView::select(const CaptureHistoryEntry &entry)
{
    m_selected = entry;
    showSelection();
    m_grid->viewport()->update();
}

void CaptureHistoryView::showSelection()
{
    if (!m_selected) {
        if (m_panel) {
            m_right->removeWidget(m_panel);
            m_panel->deleteLater();
            m_panel = nullptr;
        }
        m_right->setCurrentWidget(m_placeholder);
        return;
    }
    if (!m_panel) {
        m_panel = new DetailPanel(*m_selected, m_right);
        m_right->addWidget(m_panel);
        // The panel acts on the selection as it is when the button is clicked.
        const auto withSelection =
            [this](void (CaptureHistoryView::*action)(const CaptureHistoryEntry &)) {
                return [this, action] {
                    if (m_selected)
                        (this->*action)(*m_selected);
                };
            };
        connect(m_panel, &DetailPanel::copyRequested, this,
                withSelection(&CaptureHistoryView::copy));
        connect(m_panel, &DetailPanel::saveRequested, this,
                withSelection(&CaptureHistoryView::save));
        connect(m_panel, &DetailPanel::annotateRequested, this,
                withSelection(&CaptureHistoryView::annotate));
        connect(m_panel, &DetailPanel::pinRequested, this, withSelection(&CaptureHistoryView::pin));
        connect(m_panel, &DetailPanel::deleteRequested, this,
                withSelection(&CaptureHistoryView::askToDelete));
    } else {
        m_panel->setEntry(*m_selected);
    }
    m_right->setCurrentWidget(m_panel);
}

QMessageBox *CaptureHistoryView::deleteAlert() const
{
    return m_alert.data();
}

QString CaptureHistoryView::gridNote() const
{
    return isGridShown() ? QString() : m_gridNote->text();
}

bool CaptureHistoryView::isGridShown() const
{
    return m_gridStack->currentWidget() == m_grid;
}

QString CaptureHistoryView::placeholderText() const
{
    return m_right->currentWidget() == m_placeholder ? m_placeholder->text() : QString();
}

void CaptureHistoryView::copy(const CaptureHistoryEntry &entry)
{
    const CaptureGalleryActions actions = m_actions;
    CaptureGalleryActions::withFullImage(entry, this,
                                         [actions](const QImage &image) { actions.copy(image); });
}

void CaptureHistoryView::save(const CaptureHistoryEntry &entry)
{
    if (!m_actions.saveImage)
        return;
    const auto save = m_actions.saveImage;
    CaptureGalleryActions::withFullImage(entry, this, [save](const QImage &image) { save(image); });
}

void CaptureHistoryView::annotate(const CaptureHistoryEntry &entry)
{
    // Edits are saved into the entry the editor names: only one the history still lists,
    // under the id it has now.
    const std::optional<CaptureHistoryEntry> current =
        CaptureGalleryActions::currentEntry(m_history, entry);
    if (!current || !m_actions.openAnnotationEditor)
        return;
    const auto open = m_actions.openAnnotationEditor;
    const CaptureHistoryEntry listed = *current;
    CaptureGalleryActions::withFullImage(listed, this, [open, listed](const QImage &image) {
        open(CaptureGalleryActions::captureOf(listed, image), listed.id);
    });
}

void CaptureHistoryView::pin(const CaptureHistoryEntry &entry)
{
    if (!m_actions.pinToScreen)
        return;
    const auto pin = m_actions.pinToScreen;
    CaptureGalleryActions::withFullImage(entry, this, [pin, entry](const QImage &image) {
        pin(CaptureGalleryActions::captureOf(entry, image));
    });
}

QMenu *CaptureHistoryView::makeContextMenu(const CaptureHistoryEntry &entry, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QPointer<CaptureHistoryView> self(this);
    const auto run = [self,
                      entry](void (CaptureHistoryView::*action)(const CaptureHistoryEntry &)) {
        return [self, entry, action] {
            if (self)
                (self.data()->*action)(entry);
        };
    };
    menu->addAction(QStringLiteral("Copy"), run(&CaptureHistoryView::copy));
    menu->addAction(QStringLiteral("Save\u2026"), run(&CaptureHistoryView::save));
    menu->addAction(QStringLiteral("Annotate"), run(&CaptureHistoryView::annotate));
    menu->addAction(QStringLiteral("Pin to Screen"), run(&CaptureHistoryView::pin));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete"), run(&CaptureHistoryView::askToDelete));
    return menu;
}

void CaptureHistoryView::askToDelete(const CaptureHistoryEntry &entry)
{
    m_confirmDelete = entry;
    if (m_alert)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, deleteTitle, deleteTitle,
                                  QMessageBox::NoButton, this);
    alert->setInformativeText(deleteMessage);
    QPushButton *remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    alert->addButton(QMessageBox::Cancel);
    m_alert = alert;
    CaptureGalleryActions::openConfirmation(
        alert, remove, this, [this](bool confirmed) { deleteAlertFinished(confirmed); });
}

void CaptureHistoryView::deleteAlertFinished(bool confirmed)
{
    const std::optional<CaptureHistoryEntry> pending = m_confirmDelete;
    m_confirmDelete.reset();
    m_alert = nullptr;
    if (!confirmed || !pending)
        return;
    // The panel lets go of the entry at once, before the files are gone.
    if (m_selected && m_selected->filePath == pending->filePath) {
        m_selected.reset();
        showSelection();
        m_grid->viewport()->update();
    }
    CaptureGalleryActions::removeCurrent(m_history, *pending);
}

bool CaptureHistoryView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        updateCellSize();
    return QWidget::eventFilter(watched, event);
}

void CaptureHistoryView::updateCellSize()
{
    // As many 140–180 point columns as fit, 10 points apart.
    const int available = std::max(minimumCellWidth, m_grid->viewport()->width());
    const int columns = std::max(1, (available + ThumbnailCellDelegate::gap) /
                                        (minimumCellWidth + ThumbnailCellDelegate::gap));
    const int width = std::clamp((available - ThumbnailCellDelegate::gap * columns) / columns,
                                 minimumCellWidth, maximumCellWidth);
    if (width == m_delegate->cellWidth() && m_grid->gridSize().isValid())
        return;
    m_delegate->setCellWidth(width);
    m_grid->setGridSize(QSize(width + ThumbnailCellDelegate::gap,
                              m_delegate->cellHeight() + ThumbnailCellDelegate::gap));
    m_grid->doItemsLayout();
}
