#pragma once

#include "api/TourCatalogRecords.h"
#include "capture/HotkeyAction.h"
#include "composer/ScreenshotSource.h"
#include "composer/ScreenshotSourcePopover.h"
#include "tours/SopPersonalDataRedactor.h"
#include "tours/TourLocalMetadata.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class AnnotationDocument;
class Clock;
class ComposerDialogs;
class NotificationCenter;
class OdooAPIClient;
class SerialExecutor;
class SettingsStore;
class SopFileSync;
class SopPersonalDataCheckQueue;
class TourCatalog;
class TourLocalStore;
class ToastPanel;

// Everything the SOP composer knows about the one SOP it edits: the working copy of
// its record, the selection, the open annotation documents, the saving and publishing
// state and the catalogues. The composer's widgets show it and call it; they hold no
// logic of their own. The application keeps one session per presented store, so a
// page rebuilt by the main window re-attaches to the same session.
//
// Every write to the SOP's working folder goes through one FIFO, and coroutines check
// the session again after each await, so closing the composer with work pending
// neither crashes nor drops the work. GUI thread only.
class ComposerSession : public QObject
{
    Q_OBJECT
public:
    // Told the server's tour id and the SOP's name after each publication.
    using SavedCallback = std::function<void(qint64 tourId, const QString &name)>;

    struct Dependencies
    {
        SettingsStore *settings = nullptr;
        NotificationCenter *notifications = nullptr;
        std::shared_ptr<Clock> clock; // the system clock when empty
        std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient;
        // The upload front of SOP saves; null sends the images inline.
        SopFileSync *fileSync = nullptr;
        // Alerts and file panels; null shows nothing and exports nowhere. Like the
        // notification centre, it outlives the writes the session queued.
        ComposerDialogs *dialogs = nullptr;
        // Captures or imports a screenshot into the SOP. Empty: the composer takes no
        // screenshots, and the capture hotkeys keep capturing for the history.
        std::function<void(ScreenshotSource, SourceTarget)> handleSource;
        // Checks the screenshots of the SOP in the store that wait for the personal-data
        // check and records the verdicts there. Empty: a checker of the session's own
        // over `settings`; without settings nothing is checked.
        std::function<QCoro::Task<SopPersonalDataRedactor::Outcome>(
            std::shared_ptr<TourLocalStore>)>
            checkPersonalData;
    };

    static constexpr std::chrono::milliseconds repackDelay{800};
    static constexpr std::chrono::milliseconds confirmationTime{2000};
    static constexpr std::chrono::milliseconds addSourceDelay{350};

    static inline const QString saveFailedTitle = QStringLiteral("Save Failed");
    static inline const QString exportFailedTitle = QStringLiteral("Export failed");
    // A repack after an edit that left the ".orvtour" as it was.
    static inline const QString couldNotSaveTitle = QStringLiteral("Could not save SOP");

    ComposerSession(std::shared_ptr<TourLocalStore> store, std::optional<QUrl> orvtourURL,
                    SavedCallback onSaved, Dependencies dependencies, QObject *parent = nullptr);
    ~ComposerSession() override;

    const std::shared_ptr<TourLocalStore> &store() const { return m_store; }
    const std::optional<QUrl> &orvtourURL() const { return m_orvtourURL; }

    // --- loading, selection and numbering ---

    // Reads the record, chooses the first selection and opens its screenshot; fetches
    // the catalogues beside it. Runs once; later calls return at once.
    QCoro::Task<> load();
    bool isLoading() const { return m_isLoading; }
    bool didLoad() const { return m_didLoad; }

    const TourLocalMetadata &metadata() const;
    std::optional<int> selectedStepIndex() const { return m_selectedStepIndex; }
    // Selects the step (any index, also past the end): flushes the screenshot shown
    // before when another one (or none) is shown now, and opens the new one.
    void select(int globalIndex);
    // The shot of the selected step, when the index names a step.
    std::optional<QString> selectedShotId() const;

    const QList<TourCategory> &categories() const { return m_categories; }
    const QList<TourTagOption> &tagCatalog() const { return m_tagCatalog; }
    // Asks the server for the catalogues again (the tags editor opening).
    QCoro::Task<> loadTags();
    // Creates the tag named `typed` (trimmed) on the server and selects it. A failure
    // is shown as a toast and changes nothing; an answer after the composer closed is
    // dropped.
    void createAndSelectTag(const QString &typed);
    static inline const QString tagCreatePath = QStringLiteral("/api/v1/orvelo_capture/tour_tag");
    // The toasts of failed tag creations (made on first use).
    ToastPanel &toasts();

    // --- editing and local saving ---

    // Applies `change` to the working copy and saves it (scheduleSave). When the change
    // puts another screenshot under the selection, the one left behind is flushed.
    void edit(const std::function<void(TourLocalMetadata &)> &change);
    // After an edit of the working copy: marks the SOP changed (once loaded), writes
    // "metadata.json" in turn with the other writes, and repacks the ".orvtour"
    // `repackDelay` after the last edit. A repack that fails keeps the last good file
    // and alerts "Could not save SOP" with the reason, also after the composer closed;
    // the same reason is told once until a pack succeeds again.
    void scheduleSave();
    void scheduleRepack();
    // Save: flushes every changed screenshot, writes the record and the ".orvtour",
    // then shows the confirmation. A failed write ends in "Save Failed" and keeps the
    // SOP marked changed.
    QCoro::Task<> saveLocally();

    // The open annotation document of each screenshot, opened on demand.
    std::shared_ptr<AnnotationDocument> document(const QString &shotId) const;
    QCoro::Task<> loadDrawDocIfNeeded(QString shotId);
    // Writes the screenshot's annotated image, its state and its report image with the
    // numbered markers, then repacks. Waits while the shot's personal-data check runs.
    QCoro::Task<> flushShot(QString shotId);
    // Flushes every open document changed since its last flush.
    QCoro::Task<> flushDirtyShots();
    SopPersonalDataCheckQueue &checkQueue() const { return *m_checkQueue; }

    // Asks where to save a shareable copy and writes it there.
    QCoro::Task<> exportAsOrvTour();

    // --- publishing ---

    // Creates or updates the SOP on the connected server.
    QCoro::Task<> saveToOdoo();
    bool belongsToConnectedServer() const;
    // `url` with the scheme, host and port of `server`; `url` itself when either has no
    // host.
    static QString rehomedURL(const QString &url, const QString &server);

    // --- adding screenshots ---

    static inline const QString importFailedTitle = QStringLiteral("Could not import image");

    // A source picked in the composer: an import runs here, a capture goes to the
    // capture hook (nothing happens without one).
    void runSource(ScreenshotSource source, SourceTarget target);
    // Asks for a PNG or JPEG file and stores it for the target. A file that does not
    // decode as an image within the size limits is refused with an alert; the image is
    // stored as the file's own bytes.
    void importImage(SourceTarget target);
    // Stores an image for the target: a new screenshot (made now, with its first step)
    // or the shot it replaces.
    void applyImage(const QByteArray &data, const SourceTarget &target,
                    const std::optional<QString> &label);
    // Appends a screenshot with its first step, selected; returns its id.
    QString addShot();
    // Gives the shot a new image, which starts afresh: the old drawing, annotated and
    // report images go. The record is saved at once; the files are written in turn with
    // the other writes, then the shot's document opens again on the new picture.
    void applyImageData(const QByteArray &data, const QString &shotId,
                        const std::optional<QString> &label);
    // Why `data` cannot be imported, or nothing when it is a PNG or JPEG image within
    // the size the annotation documents take.
    static std::optional<QString> importProblem(const QByteArray &data);

    // --- the centre canvas: markers ---

    // Moves a step's marker to `x`, `y` percent of its screenshot, each kept within 0 to
    // 100, and saves. An index that names no step is ignored.
    void setMarker(int globalIndex, double x, double y);
    // The radius of every marker of the SOP, stored as given.
    int markerRadius() const;
    void setMarkerRadius(int radius);
    // The markers' fill: the stored hex in either case, the brand orange when it does not
    // parse (the stored text stays until a colour is picked).
    QColor markerColor() const;
    // Stored as "#RRGGBB" in upper case; a colour with no such form as the brand orange.
    void setMarkerColor(const QColor &color);
    // The canvas and its toolbar changed the shown drawing: once loaded, the SOP counts
    // as changed and not synced. The drawing is written when its shot is flushed.
    void markDocumentEdited();

    // --- state the controls show ---

    bool isSaving() const { return m_isSaving; }
    // Save and Sync can start: nothing is being saved and the SOP has a title.
    bool canSave() const { return !m_isSaving && !metadata().name.isEmpty(); }
    bool hasUnsavedChanges() const { return m_hasUnsavedChanges; }
    // The save confirmation, while it shows.
    const std::optional<QString> &savedTourName() const { return m_savedTourName; }
    bool savedOffline() const { return m_savedOffline; }
    bool isSignedIn() const;

    // --- view state of the frame ---

    bool sopInfoExpanded() const { return m_sopInfoExpanded; }
    void setSopInfoExpanded(bool expanded);
    bool stepsExpanded() const { return m_stepsExpanded; }
    void setStepsExpanded(bool expanded);
    bool detailsExpanded() const { return m_detailsExpanded; }
    void setDetailsExpanded(bool expanded);
    bool showAddSource() const { return m_showAddSource; }
    void setShowAddSource(bool show);
    int scrollToAddRowToken() const { return m_scrollToAddRowToken; }
    const QSet<QString> &collapsedShots() const { return m_collapsedShots; }

    // The add-screenshot hotkey: opens the steps panel, scrolls to the add row and
    // opens the source popover `addSourceDelay` later. Ignored while loading, while the
    // popover is open, or without a capture service.
    void requestAddScreenshot(bool canCapture);
    // A capture hotkey pressed while the composer is shown: closes the source popover
    // and captures a new screenshot. Also while loading.
    void requestCapture(ScreenshotSource source);
    bool takesScreenshots() const { return bool(m_deps.handleSource); }
    // The add-screenshot hotkey as the add row shows it; empty while it is unbound.
    QString addScreenshotHint() const;
    // A hotkey as the composer shows it; empty while it is unbound.
    QString hotkeyHint(HotkeyAction action) const;
    // The choices of a screenshot source popover, picking for `target`.
    ScreenshotSourcePopover::Options sourceOptions(SourceTarget target);

    // --- the outline: sections, screenshots and their steps ---

    static inline const QString newSectionLabel = QStringLiteral("New section");
    static inline const QString newStepContent =
        QStringLiteral("New step \u2014 describe the action");

    // What the outline shows as a shot's title: a section's label; a screenshot's custom
    // name, or "Screenshot <n>" counting screenshots only.
    QString shotTitle(const QString &shotId) const;
    QString defaultShotTitle(const QString &shotId) const;
    // The custom name stored for what was typed: none when only spaces and tabs remain,
    // otherwise the text exactly as typed (line breaks count as text).
    static std::optional<QString> customNameFor(const QString &typed);

    // Appends a section titled "New section" after every other shot.
    void addSection();
    // Takes the shot and its steps out of the SOP, clears the selection and the step
    // editor, closes its document and saves; then its files are removed in turn with
    // the other writes, so they never reach a later repack or export.
    void deleteShot(const QString &shotId);
    void toggleCollapse(const QString &shotId);

    // A shot's label (a section's title) and custom name; empty for an unknown shot,
    // whose writes are ignored.
    QString shotLabel(const QString &shotId) const;
    void setShotLabel(const QString &shotId, const QString &label);
    QString shotCustomName(const QString &shotId) const;
    void setShotCustomName(const QString &shotId, const QString &typed);
    const std::optional<QString> &editingShotTitleId() const { return m_editingShotTitleId; }
    // Closes the inline editors, selects the screenshot's first step and opens its title.
    void beginShotTitleEdit(const QString &shotId);
    void endShotTitleEdit();

    // Appends a step to the screenshot (at the end of the SOP's step list) and selects it.
    void addStep(const QString &shotId);
    // Removes the step and clears the selection and the step editor; an index past the
    // end does nothing.
    void deleteStep(int globalIndex);
    static inline const QString deleteStepTitle = QStringLiteral("Delete this step?");
    static inline const QString deleteStepMessage =
        QStringLiteral("This removes the step from the SOP. This can\u2019t be undone.");
    // A step's deletion waits for the user's confirmation, asked through the dialogs.
    std::optional<int> stepPendingDelete() const { return m_stepPendingDelete; }
    void requestStepDelete(int globalIndex);
    void confirmStepDelete();
    void cancelStepDelete();

    // A text field of a step, read and written by index; empty past the end, where
    // writes are ignored.
    using StepTextField = QString TourLocalStep::*;
    QString stepText(int globalIndex, StepTextField field) const;
    void setStepText(int globalIndex, StepTextField field, const QString &value);
    // Moves the step to another screenshot; it keeps its place in the step list, and so
    // its place among the new screenshot's steps. An empty id or an index past the end
    // is ignored.
    QString stepShotId(int globalIndex) const;
    void moveStepToShot(int globalIndex, const QString &shotId);

    std::optional<int> inlineEditingStep() const { return m_inlineEditingStep; }
    bool inlineEditingDescription() const { return m_inlineEditingDescription; }
    // A tap on a step's text: selects the step and opens its text in place.
    void beginStepTextEdit(int globalIndex);
    void endStepTextEdit();
    void setInlineEditingDescription(bool editing);
    std::optional<int> hoveredStepIndex() const { return m_hoveredStepIndex; }
    void stepHoverEntered(int globalIndex);
    // Clears the hover only when no other row has claimed it since.
    void stepHoverLeft(int globalIndex);

    // --- dragging in the outline ---

    // A dragged step travels as "step:<global index>"; anything else is a shot id.
    static QString stepToken(int globalIndex);
    // The index a step payload carries (a leading sign allowed), or none; the range is
    // the caller's business.
    static std::optional<int> parseStepToken(const std::optional<QString> &payload);
    // The selected index after the step at `from` moved to `to`.
    static std::optional<int> selectionAfterMove(std::optional<int> selected, int from, int to);

    // Moves the dragged step in front of the step at `toBefore`, into its screenshot.
    // Refused for other payloads, out-of-range indices and a step dropped on itself.
    bool handleStepReorder(const std::optional<QString> &payload, int toBefore);
    // Moves the dragged step behind the last step of the screenshot (to the end of the
    // step list when it has none). Refused for other payloads and indices out of range.
    bool handleStepDropOnShot(const std::optional<QString> &payload, const QString &shotId);
    // Moves the dragged shot directly before `targetShotId`. Refused for no payload, a
    // step payload, a shot dropped on itself and an id that names no shot.
    bool handleShotDrop(const std::optional<QString> &payload, const QString &targetShotId);
    // The drop actions of the rows: the move above, then the drag state cleared whatever
    // the outcome. A screenshot group takes steps and shots, a section row shots only.
    bool dropOnStepRow(const std::optional<QString> &payload, int globalIndex);
    bool dropOnShotGroup(const std::optional<QString> &payload, const QString &shotId);
    bool dropOnSection(const std::optional<QString> &payload, const QString &shotId);

    const std::optional<QString> &draggingShotId() const { return m_draggingShotId; }
    std::optional<int> draggingStepIndex() const { return m_draggingStepIndex; }
    const std::optional<QString> &dropTargetShotId() const { return m_dropTargetShotId; }
    std::optional<int> dropTargetStepIndex() const { return m_dropTargetStepIndex; }
    const std::optional<QString> &dropTargetStepEndShotId() const
    {
        return m_dropTargetStepEndShotId;
    }
    void beginStepDrag(int globalIndex);
    void beginShotDrag(const QString &shotId);
    // The pointer of a drag over a row. Step rows react to step drags only, section rows
    // to shot drags only, screenshot groups to both (a step aims at the group's end).
    // Leaving clears a target only when no other row has claimed it since.
    void dragEnteredStepRow(int globalIndex);
    void dragLeftStepRow(int globalIndex);
    void dragEnteredShotRow(const QString &shotId);
    void dragLeftShotRow(const QString &shotId);
    void clearDragState();

    // --- personal-data check ---

    // Whether the shot waits for the check: a screenshot still pending, or any shot that
    // was left unchecked.
    static bool waitsForPersonalDataCheck(const TourShot &shot);
    // Queues one check of every waiting screenshot behind the checks queued before and
    // completes when it has run. Its covers go into the open documents; edits made
    // meanwhile survive it.
    QCoro::Task<> runPersonalDataCheck();

Q_SIGNALS:
    // The working copy changed (an edit, the load, a publication's answer).
    void metadataChanged();
    void selectionChanged();
    void documentsChanged();
    void catalogsChanged();
    // Loading, saving, the confirmation, unsaved changes, the panels' flags.
    void stateChanged();
    // The add row should come into view.
    void scrollToAddRowRequested();
    // A global hotkey binding changed; the shortcut hints redraw.
    void hotkeyBindingsChanged();
    // The outline's own state: title and step editing, hover, pending deletion, drag
    // and drop targets, collapsed groups.
    void outlineStateChanged();

private:
    // What the session's queued writes need after the session itself may be gone: the
    // working copy as it stands when a write runs, and which repack is the latest.
    struct Shared
    {
        TourLocalMetadata working;
        // Shots a check is reading now: their verdict fields in the store are the check's.
        QSet<QString> checking;
        quint64 repackGeneration = 0;
        // Why packing failed as last told to the user; cleared by a pack that succeeds.
        std::optional<QString> packFailureTold;
    };
    // A repack waiting for the pause after the last edit; it holds what it needs, so it
    // runs also when the composer has closed meanwhile.
    struct PendingRepack
    {
        quint64 generation = 0;
        std::shared_ptr<Shared> shared;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<SerialExecutor> writes;
        std::shared_ptr<TourLocalStore> store;
        QString path;
        // A repack can end after the application's services have gone (its export
        // runs off the GUI thread): the centre is not told then.
        QPointer<NotificationCenter> notifications;
        ComposerDialogs *dialogs = nullptr;
    };

    TourLocalMetadata &working();
    // Applies `change` and makes `selection` the selected step as one edit: saved, and
    // the screenshot shown before flushed when another one (or none) shows now.
    void applyEdit(const std::function<void(TourLocalMetadata &)> &change,
                   std::optional<int> selection);
    // Commits a step move worked out on a copy of the steps: the new order, the selection
    // carried along, the step editor and the step drag ended, saved.
    void finishStepMove(int from, int to, QList<TourLocalStep> steps);
    QCoro::Task<> removeShotFiles(QString shotId);
    QCoro::Task<> storeImage(QByteArray data, QString shotId);
    QCoro::Task<> loadMetadata();
    QCoro::Task<> loadCatalogs();
    QCoro::Task<> createTag(QString name);
    // Queues a write of the working copy as it is when the write runs.
    QCoro::Task<> writeMetadata();
    static QCoro::Task<> writeMetadataOf(std::shared_ptr<Shared> shared,
                                         std::shared_ptr<TourLocalStore> store,
                                         std::shared_ptr<SerialExecutor> writes);
    QCoro::Task<> writeMetadataLogged();
    // What a repack needs, taken now; none without a ".orvtour" address.
    std::optional<PendingRepack> repackTemplate() const;
    // Counts as the latest repack from the moment it is called.
    static QCoro::Task<> repackLater(PendingRepack repack);
    QCoro::Task<> repackNow();
    QCoro::Task<> openAddSourceLater();
    QCoro::Task<> showConfirmation(QString name, bool offline);
    // Save and Sync begin alike: busy, and every drawing written.
    QCoro::Task<> startSaving();
    void setSaving(bool saving);
    void postToursChanged();
    void failSave(const QString &message);

    std::shared_ptr<TourLocalStore> m_store;
    std::optional<QUrl> m_orvtourURL;
    SavedCallback m_onSaved;
    Dependencies m_deps;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<SerialExecutor> m_writes;
    SopPersonalDataCheckQueue *m_checkQueue;
    TourCatalog *m_catalog = nullptr;

    std::optional<int> m_selectedStepIndex;
    QHash<QString, std::shared_ptr<AnnotationDocument>> m_documents;
    // The revision each document had at its last flush (or when it was opened).
    QHash<QString, int> m_flushedRevisions;
    QSet<QString> m_collapsedShots;
    std::optional<QString> m_editingShotTitleId;
    std::optional<int> m_inlineEditingStep;
    bool m_inlineEditingDescription = false;
    std::optional<int> m_hoveredStepIndex;
    std::optional<int> m_stepPendingDelete;
    std::optional<QString> m_draggingShotId;
    std::optional<int> m_draggingStepIndex;
    std::optional<QString> m_dropTargetShotId;
    std::optional<int> m_dropTargetStepIndex;
    std::optional<QString> m_dropTargetStepEndShotId;
    QList<TourCategory> m_categories;
    QList<TourTagOption> m_tagCatalog;
    std::unique_ptr<ToastPanel> m_toasts;

    bool m_loadStarted = false;
    bool m_isLoading = true;
    bool m_didLoad = false;
    bool m_isSaving = false;
    bool m_hasUnsavedChanges = false;
    std::optional<QString> m_savedTourName;
    bool m_savedOffline = false;
    bool m_sopInfoExpanded = false;
    bool m_stepsExpanded = true;
    bool m_detailsExpanded = false;
    bool m_showAddSource = false;
    int m_scrollToAddRowToken = 0;
    quint64 m_confirmationGeneration = 0;
    QCoro::Task<> performPersonalDataCheck();
};
