#pragma once

#include "mainwindow/SOPCard.h"
#include "tours/TourListEntry.h"

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QUuid>

class DeleteConfirmSheet;
class QMenu;
class SopUploadProgress;

// The SOP library's cards in as many columns of 200 to 280 points as fit: one painted
// card per entry, in the order given, so a library of thousands costs no widget per
// SOP. Clicks open a card or, in selection mode, toggle it; hover buttons and the
// context menu edit, reveal and delete (after a confirmation sheet).
class SOPCardGrid : public QListView
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void(const TourListEntry &)> toggleSelect;
        std::function<void(const TourListEntry &)> open;
        std::function<void(const TourListEntry &)> reveal;
        std::function<void(const TourListEntry &, bool alsoRemote)> remove;
    };

    // `progress` may be null; `isSignedIn` decides whether a delete sheet offers the
    // server copy.
    SOPCardGrid(SopUploadProgress *progress, std::function<bool()> isSignedIn, Actions actions,
                QWidget *parent = nullptr);
    ~SOPCardGrid() override;

    void setEntries(const QList<TourListEntry> &entries);
    const QList<TourListEntry> &entries() const;
    void setSelectionMode(bool on);
    bool selectionMode() const;
    // The selected cards by file path.
    void setSelectedFiles(const QSet<QString> &files);

    static constexpr int minimumColumnWidth = 200;
    static constexpr int maximumColumnWidth = 280;
    static constexpr int spacing = 12;
    static constexpr int padding = 16;

    struct Columns
    {
        int count = 1;
        int width = 0;
        // Where the first column starts; the columns are centred in the viewport.
        int left = padding;
    };
    static Columns columnsFor(int viewportWidth);

    // The card of `row` in viewport coordinates (scrolled).
    QRect cardRect(int row) const;
    int hoveredRow() const { return m_hoverRow; }
    // How the card of `row` is painted now; asks for its thumbnail like a paint does.
    SOPCard::Look lookOf(int row);
    // The tooltip of what lies under a viewport point: a hover button, the badge or
    // the card; empty between cards.
    QString toolTipAt(const QPoint &viewportPos) const;
    // "Edit SOP", "Reveal in file manager", a separator, "Delete".
    QMenu *makeContextMenu(int row, QWidget *parent);
    // The delete sheet while one is up.
    DeleteConfirmSheet *deleteSheet() const;

    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;
    QSize viewportSizeHint() const override;

protected:
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    class Model;

    // Where a card sits in the scrolled content.
    QRect contentRect(int row) const;
    int contentHeight() const;
    int rowAt(const QPoint &viewportPos) const;
    SOPCard::Look lookFor(int row, const QImage &thumbnail) const;
    QImage thumbnail(int row);
    void updateRow(int row);
    // Starts reading the thumbnails of the cards in view that are not in the cache.
    void requestVisibleThumbnails();
    void updateRows(const QList<int> &rows);
    void setHover(int row);
    void refreshHoverFromCursor();
    void activate(int row, std::optional<SOPCard::Button> button);
    void confirmDelete(const TourListEntry &entry);
    void dismissSheet();

    QPointer<SopUploadProgress> m_progress;
    std::function<bool()> m_isSignedIn;
    Actions m_actions;
    Model *m_model;
    QHash<QString, QList<int>> m_rowsById;
    QHash<QString, QList<int>> m_rowsByThumbnail;
    bool m_selectionMode = false;
    QSet<QString> m_selectedFiles;

    int m_hoverRow = -1;
    int m_pressRow = -1;
    std::optional<SOPCard::Button> m_pressButton;
    bool m_ignoreNextRelease = false;

    struct ThumbnailFile
    {
        bool exists = false;
        QUuid version;
    };
    // Per thumbnail path, looked up once per list: whether the file is there and the
    // version its modification time gives it.
    QHash<QString, ThumbnailFile> m_thumbnailFiles;
    // Loader keys being read, and those whose file could not be decoded.
    QSet<QString> m_reading;
    QSet<QString> m_unreadable;

    QPointer<DeleteConfirmSheet> m_sheet;
};
