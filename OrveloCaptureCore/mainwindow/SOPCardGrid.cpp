#include "mainwindow/SOPCardGrid.h"

#include "history/ThumbnailLoader.h"
#include "mainwindow/DeleteConfirmSheet.h"
#include "toursync/SopUploadProgress.h"
#include "ui/LinuxWording.h"

#include <algorithm>
#include <utility>

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

namespace {

// Names the versions of thumbnail files, so a path rewritten in place reads anew.
const QUuid thumbnailNamespace =
    QUuid::fromString(QStringLiteral("{5b0f3c1e-8d0a-4c52-9d1e-3f6a7c2b9e41}"));

QUuid thumbnailVersion(const QString &path, const QDateTime &modified)
{
    return QUuid::createUuidV5(thumbnailNamespace,
                               path + u'|' + QString::number(modified.toMSecsSinceEpoch()));
}

} // namespace

// The entries as rows, for the item view's bookkeeping and accessibility; the grid
// paints the cards itself.
class SOPCardGrid::Model : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(const QList<TourListEntry> &entries)
    {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    }
    const QList<TourListEntry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_entries.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_entries.size()))
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_entries.at(index.row()).name;
        return {};
    }

private:
    QList<TourListEntry> m_entries;
};

SOPCardGrid::SOPCardGrid(SopUploadProgress *progress, std::function<bool()> isSignedIn,
                         Actions actions, QWidget *parent)
    : QListView(parent), m_progress(progress), m_isSignedIn(std::move(isSignedIn)),
      m_actions(std::move(actions)), m_model(new Model(this))
{
    setObjectName(QStringLiteral("sopCardGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QAbstractItemView::setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setMouseTracking(true);
    // The section's surface shows between the cards, as in the other galleries.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setModel(m_model);
    verticalScrollBar()->setSingleStep(24);

    if (progress) {
        connect(progress, &SopUploadProgress::changed, this,
                [this](const QString &tourId) { updateRows(m_rowsById.value(tourId)); });
    }
}

SOPCardGrid::~SOPCardGrid() = default;

void SOPCardGrid::setEntries(const QList<TourListEntry> &entries)
{
    m_model->setEntries(entries);
    m_rowsById.clear();
    m_rowsByThumbnail.clear();
    for (int row = 0; row < int(entries.size()); ++row) {
        m_rowsById[entries[row].id].append(row);
        m_rowsByThumbnail[entries[row].thumbnailPath].append(row);
    }
    // A reload is when files may have changed: their versions are looked up again.
    m_thumbnailFiles.clear();
    m_pressRow = -1;
    m_pressButton.reset();
    m_hoverRow = -1;
    updateGeometries();
    refreshHoverFromCursor();
    viewport()->update();
}

const QList<TourListEntry> &SOPCardGrid::entries() const
{
    return m_model->entries();
}

void SOPCardGrid::setSelectionMode(bool on)
{
    if (on == m_selectionMode)
        return;
    m_selectionMode = on;
    viewport()->update();
}

bool SOPCardGrid::selectionMode() const
{
    return m_selectionMode;
}

void SOPCardGrid::setSelectedFiles(const QSet<QString> &files)
{
    if (files == m_selectedFiles)
        return;
    m_selectedFiles = files;
    viewport()->update();
}

SOPCardGrid::Columns SOPCardGrid::columnsFor(int viewportWidth)
{
    const int available = std::max(0, viewportWidth - 2 * padding);
    Columns columns;
    columns.count = std::max(1, (available + spacing) / (minimumColumnWidth + spacing));
    // A viewport narrower than one column narrows the card rather than cutting it.
    const int shared = (available - spacing * (columns.count - 1)) / columns.count;
    columns.width = std::max(1, std::min(maximumColumnWidth, shared));
    const int used = columns.count * columns.width + spacing * (columns.count - 1);
    columns.left = padding + std::max(0, available - used) / 2;
    return columns;
}

QRect SOPCardGrid::contentRect(int row) const
{
    const Columns columns = columnsFor(viewport()->width());
    const int line = row / columns.count;
    const int column = row % columns.count;
    return {columns.left + column * (columns.width + spacing),
            padding + line * (SOPCard::height() + spacing), columns.width, SOPCard::height()};
}

int SOPCardGrid::contentHeight() const
{
    const int count = int(entries().size());
    if (count == 0)
        return 0;
    const int lines =
        (count + columnsFor(viewport()->width()).count - 1) / columnsFor(viewport()->width()).count;
    return 2 * padding + lines * SOPCard::height() + (lines - 1) * spacing;
}

QRect SOPCardGrid::cardRect(int row) const
{
    if (row < 0 || row >= int(entries().size()))
        return {};
    return contentRect(row).translated(-horizontalOffset(), -verticalOffset());
}

int SOPCardGrid::rowAt(const QPoint &viewportPos) const
{
    const Columns columns = columnsFor(viewport()->width());
    const QPoint point = viewportPos + QPoint(horizontalOffset(), verticalOffset());
    const int x = point.x() - columns.left;
    const int y = point.y() - padding;
    if (x < 0 || y < 0)
        return -1;
    const int column = x / (columns.width + spacing);
    const int line = y / (SOPCard::height() + spacing);
    if (column >= columns.count)
        return -1;
    const int row = line * columns.count + column;
    if (row >= int(entries().size()) || !contentRect(row).contains(point))
        return -1;
    return row;
}

QModelIndex SOPCardGrid::indexAt(const QPoint &point) const
{
    const int row = rowAt(point);
    return row < 0 ? QModelIndex() : m_model->index(row);
}

QRect SOPCardGrid::visualRect(const QModelIndex &index) const
{
    return index.isValid() ? cardRect(index.row()) : QRect();
}

void SOPCardGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const QRect rect = contentRect(index.row());
    const int top = verticalOffset();
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(rect.top() - padding);
        break;
    case PositionAtBottom:
        bar->setValue(rect.bottom() + padding - height);
        break;
    case PositionAtCenter:
        bar->setValue(rect.center().y() - height / 2);
        break;
    case EnsureVisible:
        if (rect.top() < top)
            bar->setValue(rect.top() - padding);
        else if (rect.bottom() > top + height)
            bar->setValue(rect.bottom() + padding - height);
        break;
    }
}

void SOPCardGrid::doItemsLayout()
{
    // The cells follow from the width alone; the list view's own item layout is not
    // used, so it is skipped.
    QAbstractItemView::doItemsLayout();
}

QSize SOPCardGrid::viewportSizeHint() const
{
    return {2 * padding + minimumColumnWidth, contentHeight()};
}

void SOPCardGrid::updateGeometries()
{
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(height);
    bar->setRange(0, std::max(0, contentHeight() - height));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void SOPCardGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    refreshHoverFromCursor();
    if (isVisible())
        requestVisibleThumbnails();
}

void SOPCardGrid::showEvent(QShowEvent *event)
{
    QAbstractItemView::showEvent(event);
    requestVisibleThumbnails();
}

void SOPCardGrid::requestVisibleThumbnails()
{
    // Started before the first paint, the reads overlap the window coming up.
    const QRect visible = viewport()->rect();
    for (int row = 0; row < int(entries().size()); ++row) {
        const QRect card = cardRect(row);
        if (card.top() > visible.bottom())
            break;
        if (card.intersects(visible))
            thumbnail(row);
    }
}

void SOPCardGrid::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
    refreshHoverFromCursor();
}

int SOPCardGrid::horizontalOffset() const
{
    return 0;
}

int SOPCardGrid::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool SOPCardGrid::isIndexHidden(const QModelIndex &) const
{
    return false;
}

QModelIndex SOPCardGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = int(entries().size());
    if (count == 0)
        return {};
    const int current = currentIndex().isValid() ? currentIndex().row() : 0;
    const int columns = columnsFor(viewport()->width()).count;
    int row = current;
    switch (cursorAction) {
    case MoveLeft:
    case MovePrevious:
        row = current - 1;
        break;
    case MoveRight:
    case MoveNext:
        row = current + 1;
        break;
    case MoveUp:
        row = current - columns;
        break;
    case MoveDown:
        row = current + columns;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MovePageUp:
    case MovePageDown:
        break;
    }
    return m_model->index(std::clamp(row, 0, count - 1));
}

void SOPCardGrid::setSelection(const QRect &, QItemSelectionModel::SelectionFlags)
{
    // The library's selection is its own set of ids, not the view's.
}

QRegion SOPCardGrid::visualRegionForSelection(const QItemSelection &) const
{
    return {};
}

QImage SOPCardGrid::thumbnail(int row)
{
    const QString path = entries().at(row).thumbnailPath;
    if (path.isEmpty())
        return {};
    auto file = m_thumbnailFiles.find(path);
    if (file == m_thumbnailFiles.end()) {
        const QFileInfo info(path);
        ThumbnailFile found;
        found.exists = info.isFile();
        if (found.exists)
            found.version = thumbnailVersion(path, info.lastModified());
        file = m_thumbnailFiles.insert(path, found);
    }
    if (!file->exists)
        return {};
    const QUuid version = file->version;
    const QImage cached = ThumbnailLoader::cached(path, version);
    if (!cached.isNull())
        return cached;
    const QString key = ThumbnailLoader::key(path, version);
    if (m_reading.contains(key) || m_unreadable.contains(key))
        return {};
    m_reading.insert(key);
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, path] {
        watcher->deleteLater();
        m_reading.remove(key);
        if (watcher->result().isNull()) {
            // Not read again until the file changes; the placeholder stays.
            m_unreadable.insert(key);
            return;
        }
        updateRows(m_rowsByThumbnail.value(path));
    });
    watcher->setFuture(ThumbnailLoader::loadFuture(path, version));
    return {};
}

SOPCard::Look SOPCardGrid::lookFor(int row, const QImage &thumbnail) const
{
    const TourListEntry &entry = entries().at(row);
    SOPCard::Look look;
    look.badge = SOPCard::syncBadge(entry, m_progress);
    look.thumbnail = thumbnail;
    look.selectionMode = m_selectionMode;
    look.isSelected = m_selectedFiles.contains(entry.filePath);
    look.hovered = row == m_hoverRow;
    if (row == m_pressRow)
        look.pressed = m_pressButton;
    look.appearance = appearanceOf(viewport());
    return look;
}

SOPCard::Look SOPCardGrid::lookOf(int row)
{
    return lookFor(row, thumbnail(row));
}

void SOPCardGrid::paintEvent(QPaintEvent *event)
{
    const int count = int(entries().size());
    if (count == 0)
        return;
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const Columns columns = columnsFor(viewport()->width());
    const int lineHeight = SOPCard::height() + spacing;
    const int top = exposed.top() + verticalOffset() - padding;
    const int bottom = exposed.bottom() + verticalOffset() - padding;
    const int firstLine = std::max(0, top / lineHeight);
    const int lastLine = std::max(0, bottom / lineHeight);
    for (int line = firstLine; line <= lastLine; ++line) {
        for (int column = 0; column < columns.count; ++column) {
            const int row = line * columns.count + column;
            if (row >= count)
                return;
            const QRect card = cardRect(row);
            if (card.intersects(exposed))
                SOPCard::paint(painter, QRectF(card), entries().at(row),
                               lookFor(row, thumbnail(row)));
        }
    }
}

void SOPCardGrid::updateRow(int row)
{
    if (row >= 0 && row < int(entries().size()))
        viewport()->update(cardRect(row));
}

void SOPCardGrid::updateRows(const QList<int> &rows)
{
    for (const int row : rows)
        updateRow(row);
}

void SOPCardGrid::setHover(int row)
{
    if (row == m_hoverRow)
        return;
    updateRow(m_hoverRow);
    m_hoverRow = row;
    updateRow(m_hoverRow);
    if (row >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void SOPCardGrid::refreshHoverFromCursor()
{
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    setHover(viewport()->underMouse() && viewport()->rect().contains(pos) ? rowAt(pos) : -1);
}

QString SOPCardGrid::toolTipAt(const QPoint &viewportPos) const
{
    const int row = rowAt(viewportPos);
    if (row < 0)
        return {};
    const TourListEntry &entry = entries().at(row);
    const QRectF card(cardRect(row));
    const SOPCard::Look look = lookFor(row, QImage());
    if (const std::optional<SOPCard::Button> button = SOPCard::buttonAt(card, viewportPos, look)) {
        for (const SOPCard::ButtonInfo &info : SOPCard::buttons()) {
            if (info.button == *button)
                return info.help;
        }
    }
    if (SOPCard::badgeRect(card, look.badge).contains(viewportPos))
        return look.badge.help;
    return SOPCard::toolTip(entry, m_selectionMode, look.isSelected);
}

bool SOPCardGrid::viewportEvent(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        viewport()->update();
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    case QEvent::Leave:
        setHover(-1);
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void SOPCardGrid::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    setHover(rowAt(pos));
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressRow = rowAt(pos);
    m_pressButton.reset();
    if (m_pressRow >= 0)
        m_pressButton =
            SOPCard::buttonAt(QRectF(cardRect(m_pressRow)), pos, lookFor(m_pressRow, QImage()));
    updateRow(m_pressRow);
    event->accept();
}

void SOPCardGrid::mouseMoveEvent(QMouseEvent *event)
{
    setHover(rowAt(event->position().toPoint()));
}

void SOPCardGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int pressRow = std::exchange(m_pressRow, -1);
    const std::optional<SOPCard::Button> pressButton = std::exchange(m_pressButton, std::nullopt);
    updateRow(pressRow);
    if (event->button() != Qt::LeftButton || pressRow < 0)
        return;
    // The second click of a double click is not another single click.
    if (std::exchange(m_ignoreNextRelease, false))
        return;
    // A click lands where it was pressed: on the same card, and on the same button or
    // on none.
    if (rowAt(pos) != pressRow)
        return;
    const std::optional<SOPCard::Button> releaseButton =
        SOPCard::buttonAt(QRectF(cardRect(pressRow)), pos, lookFor(pressRow, QImage()));
    if (releaseButton != pressButton)
        return;
    activate(pressRow, pressButton);
}

void SOPCardGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressRow = rowAt(event->position().toPoint());
    m_pressButton.reset();
    m_ignoreNextRelease = true;
    event->accept();
}

void SOPCardGrid::activate(int row, std::optional<SOPCard::Button> button)
{
    // A copy: the action may replace the list.
    const TourListEntry entry = entries().at(row);
    if (!button) {
        if (m_selectionMode) {
            if (m_actions.toggleSelect)
                m_actions.toggleSelect(entry);
        } else if (m_actions.open) {
            m_actions.open(entry);
        }
        return;
    }
    switch (*button) {
    case SOPCard::Button::edit:
        if (m_actions.open)
            m_actions.open(entry);
        break;
    case SOPCard::Button::reveal:
        if (m_actions.reveal)
            m_actions.reveal(entry);
        break;
    case SOPCard::Button::remove:
        confirmDelete(entry);
        break;
    }
}

QMenu *SOPCardGrid::makeContextMenu(int row, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (row < 0 || row >= int(entries().size()))
        return menu;
    const TourListEntry entry = entries().at(row);
    QPointer<SOPCardGrid> self(this);
    menu->addAction(QStringLiteral("Edit SOP"), this, [self, entry] {
        if (self && self->m_actions.open)
            self->m_actions.open(entry);
    });
    menu->addAction(linuxWording(QStringLiteral("Reveal in Finder")), this, [self, entry] {
        if (self && self->m_actions.reveal)
            self->m_actions.reveal(entry);
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete"), this, [self, entry] {
        if (self)
            self->confirmDelete(entry);
    });
    return menu;
}

void SOPCardGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const int row = rowAt(event->pos());
    if (row < 0) {
        event->ignore();
        return;
    }
    QMenu *menu = makeContextMenu(row, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SOPCardGrid::confirmDelete(const TourListEntry &entry)
{
    // One sheet at a time; it is window-modal, so a second ask can only come from a
    // menu opened before it.
    if (m_sheet)
        return;
    const bool offerRemote = SOPCard::canDeleteRemote(entry, m_isSignedIn && m_isSignedIn());
    DeleteConfirmSheet::Callbacks callbacks;
    callbacks.onCancel = [this] { dismissSheet(); };
    callbacks.onConfirm = [this, entry](bool alsoRemote) {
        dismissSheet();
        if (m_actions.remove)
            m_actions.remove(entry, alsoRemote);
    };
    m_sheet = new DeleteConfirmSheet(QStringLiteral("Delete this SOP?"),
                                     u'\u201C' + entry.name +
                                         QStringLiteral("\u201D will be removed from this device."),
                                     offerRemote, std::move(callbacks), this);
    m_sheet->open();
}

DeleteConfirmSheet *SOPCardGrid::deleteSheet() const
{
    return m_sheet.data();
}

void SOPCardGrid::dismissSheet()
{
    if (DeleteConfirmSheet *sheet = m_sheet.data()) {
        m_sheet.clear();
        sheet->deleteLater();
    }
}
