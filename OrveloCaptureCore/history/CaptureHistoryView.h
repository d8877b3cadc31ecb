#pragma once

#include "history/CaptureGalleryActions.h"
#include "history/CaptureHistoryEntry.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class CaptureHistory;
class CaptureHistoryModel;
class DetailPanel;
class FocusableTextField;
class QAbstractButton;
class QLabel;
class QListView;
class QMenu;
class QMessageBox;
class QSplitter;
class QStackedWidget;
class ThumbnailCellDelegate;

// The content of the "Capture History" window: a search field over a grid of every
// screenshot, newest first, and beside it the clicked screenshot in a detail panel
// with copy, save, annotate, pin and delete; every cell has the same actions in its
// context menu. Deleting always asks first.
//
// The selection is kept by document, not by id: after the history reloads (which
// renews every id), the panel shows the entry of the same file and its actions reach
// that entry; a document that has left the history stays in the panel but is never
// annotated or deleted through it.
class CaptureHistoryView : public QWidget
{
    Q_OBJECT
public:
    static inline const QString deleteTitle = QStringLiteral("Delete Capture?");
    static inline const QString deleteMessage = QStringLiteral("This cannot be undone.");
    static inline const QString emptyText = QStringLiteral("No captures yet");
    static inline const QString noResultsText = QStringLiteral("No results");
    static inline const QString noSelectionText = QStringLiteral("Select a capture to preview");

    CaptureHistoryView(CaptureHistory &history, CaptureGalleryActions actions,
                       QWidget *parent = nullptr);
    ~CaptureHistoryView() override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    // The store's search for a non-empty text (not trimmed), else every entry.
    QList<CaptureHistoryEntry> filtered() const;

    std::optional<CaptureHistoryEntry> selected() const { return m_selected; }
    void select(const CaptureHistoryEntry &entry);
    std::optional<CaptureHistoryEntry> confirmDelete() const { return m_confirmDelete; }

    // The actions of the panel and the context menus.
    void copy(const CaptureHistoryEntry &entry);
    void save(const CaptureHistoryEntry &entry);
    void annotate(const CaptureHistoryEntry &entry);
    void pin(const CaptureHistoryEntry &entry);
    void askToDelete(const CaptureHistoryEntry &entry);

    // "Copy", "Save…", "Annotate", "Pin to Screen", a separator, "Delete".
    QMenu *makeContextMenu(const CaptureHistoryEntry &entry, QWidget *parent);

    // Parts, for tests.
    FocusableTextField *searchField() const { return m_search; }
    QAbstractButton *clearButton() const { return m_clear; }
    QListView *grid() const { return m_grid; }
    CaptureHistoryModel *model() const { return m_model; }
    // The text shown in place of the grid, when it is.
    QString gridNote() const;
    bool isGridShown() const;
    DetailPanel *detailPanel() const { return m_panel; }
    QString placeholderText() const;
    QMessageBox *deleteAlert() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshGrid();
    void historyChanged();
    void showSelection();
    void updateCellSize();
    void deleteAlertFinished(bool confirmed);

    CaptureHistory &m_history;
    CaptureGalleryActions m_actions;
    QString m_searchText;
    std::optional<CaptureHistoryEntry> m_selected;
    std::optional<CaptureHistoryEntry> m_confirmDelete;

    QSplitter *m_split = nullptr;
    FocusableTextField *m_search = nullptr;
    QAbstractButton *m_clear = nullptr;
    QStackedWidget *m_gridStack = nullptr;
    QLabel *m_gridNote = nullptr;
    QListView *m_grid = nullptr;
    CaptureHistoryModel *m_model = nullptr;
    ThumbnailCellDelegate *m_delegate = nullptr;
    QStackedWidget *m_right = nullptr;
    QLabel *m_placeholder = nullptr;
    DetailPanel *m_panel = nullptr;
    QPointer<QMessageBox> m_alert;
};
