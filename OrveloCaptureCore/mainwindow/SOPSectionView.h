#pragma once

#include "tours/TourDeleteScope.h"
#include "tours/TourListEntry.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class ComposerModel;
class NotificationCenter;
class OVButton;
class QLabel;
class QStackedLayout;
class QStackedWidget;
class SOPCardGrid;
class SOPFilterBar;
class SOPLibraryState;
class SettingsStore;
class SopUploadProgress;
class TourCatalog;
class TourLocalStore;
class TourStore;

// What the SOP section is built over: the application's one tour list, catalog,
// composer model and upload progress, and the SOP actions of the application.
struct SOPSectionServices
{
    SettingsStore *settings = nullptr;
    // Sign-in changes redraw the toolbars.
    NotificationCenter *notifications = nullptr;
    TourStore *store = nullptr;
    TourCatalog *catalog = nullptr;
    ComposerModel *composer = nullptr;
    // Null: the cards show no upload progress.
    SopUploadProgress *uploadProgress = nullptr;

    std::function<QCoro::Task<>(TourListEntry entry)> openEntry;
    std::function<QCoro::Task<>(QList<TourListEntry> entries, TourDeleteScope scope)> deleteEntries;
    std::function<QCoro::Task<>(QList<TourListEntry> entries)> syncEntries;
    std::function<QCoro::Task<>(QString path)> importFile;
    // Makes a blank SOP, packs it into the library and presents it in the composer.
    std::function<QCoro::Task<>()> newBlankSOP;
    std::function<void()> startRecording;
    // Opens the picker of the server's SOPs; empty leaves "Import from Orvelo" disabled.
    std::function<void()> openTourPicker;
    // Shows the file selected in the file manager; empty uses the desktop's.
    std::function<void(const QString &path)> reveal;
    // Asks for an ".orvtour" file to import; an empty answer is a cancel. Empty uses a
    // file dialog over the section.
    std::function<QString(QWidget *parent)> chooseImportFile;
    // The composer of the presented SOP, which calls `dismiss` to give way to the
    // library again; while empty, presenting a SOP leaves the library shown.
    std::function<QWidget *(QWidget *parent, std::function<void()> dismiss)> makeComposer;
};

// The main window's SOP section: the library of SOPs kept on this computer (toolbar,
// filter bar, cards) or, while the composer model holds a SOP, its composer. Every
// showing of the library reloads the tour list and then the server's categories and
// tags. The filters and the selection belong to the window (SOPLibraryState).
class SOPSectionView : public QWidget
{
    Q_OBJECT
public:
    static inline const QString loadingText = QStringLiteral("Loading SOPs\u2026");
    static inline const QString emptyText = QStringLiteral("No SOPs yet");
    static inline const QString emptyHint = QStringLiteral(
        "Record a Orvelo flow \u2014 your standard operating procedures sync here.");
    static inline const QString noMatchText = QStringLiteral("No SOPs match the filters");

    // What the body under the toolbar shows.
    enum class Body { empty, noMatch, grid };

    SOPSectionView(SOPSectionServices services, SOPLibraryState &state, QWidget *parent = nullptr);
    ~SOPSectionView() override;

    // Reloads the tour list, then refreshes the catalog. Overlapping runs are allowed;
    // the loading flag stays up until the last one ends.
    QCoro::Task<> loadSOPs();
    bool isLoading() const { return m_loadsRunning > 0; }

    // The library's list, filtered, in its own order.
    QList<TourListEntry> filteredEntries() const;
    Body body() const;
    bool isSignedIn() const;

    // The toolbar actions.
    void newBlankSOP();
    void importOrvTour();
    // The selection toolbar's actions; each works on the listed entries whose files are
    // selected and does nothing when there are none.
    QCoro::Task<> syncSelectedSOPs();
    QCoro::Task<> deleteSelectedSOPs(TourDeleteScope scope);
    // Asks before deleting the selection.
    void confirmDeleteSelection();
    // The title and message of that question for the current selection.
    QString batchDeleteTitle() const;
    QString batchDeleteMessage() const;

    // Parts, for tests.
    QWidget *listPage() const { return m_listPage; }
    QWidget *composerPage() const { return m_composerPage; }
    QWidget *defaultToolbar() const { return m_defaultToolbar; }
    QWidget *selectionToolbar() const { return m_selectionToolbar; }
    OVButton *recordButton() const { return m_record; }
    OVButton *newButton() const { return m_new; }
    OVButton *importButton() const { return m_import; }
    OVButton *importFromServerButton() const { return m_importFromServer; }
    OVButton *selectButton() const { return m_select; }
    OVButton *filterButton() const { return m_filter; }
    OVButton *clearFiltersButton() const { return m_clearFilters; }
    OVButton *syncButton() const { return m_sync; }
    OVButton *deleteButton() const { return m_delete; }
    OVButton *selectAllButton() const { return m_selectAll; }
    OVButton *cancelButton() const { return m_cancel; }
    QWidget *loadingSpinner() const { return m_spinner; }
    SOPFilterBar *filterBar() const { return m_filterBar; }
    SOPCardGrid *grid() const { return m_grid; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    OVButton *clearFiltersInBodyButton() const { return m_clearInBody; }
    // The delete question of the selection while it is up.
    QWidget *batchDeleteSheet() const { return m_batchSheet; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeDefaultToolbar();
    QWidget *makeSelectionToolbar();
    QWidget *makeMessage(bool noMatch);
    QList<TourListEntry> selectedEntries() const;
    void composerChanged();
    void dismissComposer();
    void refresh();
    void refreshToolbars();
    void refreshBody();
    void startLoad();

    SOPSectionServices m_services;
    SOPLibraryState &m_state;
    int m_loadsRunning = 0;

    QStackedLayout *m_pages;
    QWidget *m_listPage;
    QPointer<QWidget> m_composerPage;
    std::shared_ptr<TourLocalStore> m_composedStore;

    QWidget *m_defaultToolbar;
    QWidget *m_selectionToolbar;
    OVButton *m_record = nullptr;
    OVButton *m_new = nullptr;
    OVButton *m_import = nullptr;
    OVButton *m_importFromServer = nullptr;
    OVButton *m_select = nullptr;
    OVButton *m_filter = nullptr;
    OVButton *m_clearFilters = nullptr;
    OVButton *m_sync = nullptr;
    OVButton *m_delete = nullptr;
    OVButton *m_selectAll = nullptr;
    OVButton *m_cancel = nullptr;
    QWidget *m_spinner;
    QWidget *m_filterRow;
    SOPFilterBar *m_filterBar;
    QStackedWidget *m_body;
    QWidget *m_empty;
    QLabel *m_emptyTitle = nullptr;
    QWidget *m_noMatch;
    OVButton *m_clearInBody = nullptr;
    SOPCardGrid *m_grid;
    QPointer<QWidget> m_batchSheet;
};
