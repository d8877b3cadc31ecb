#pragma once

#include "annotation/AnnotationEditorWindowController.h"
#include "history/CaptureGalleryActions.h"
#include "history/CaptureResult.h"

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

class AnnotationAutoSaver;
class AnnotationDocument;
class AnnotationEditorView;
class CaptureCoordinator;
class Clock;
struct CaptureHistoryEntry;

// The editors of captured screenshots: the inline editor of the main window's
// screenshot section, the annotation editor window, and pinned captures. Every edit
// reaches the capture history through the coordinator's save chain, in the order it
// was made: autosaved 0.8 s after the last change, at once on Save.
//
// One history entry per capture: a capture already in the history is always updated
// by its id (the history finds its file also after a reload); a capture not yet stored
// is appended once, under its own id, and updated from then on.
// GUI thread only.
class CaptureEditors : public QObject
{
    Q_OBJECT
public:
    CaptureEditors(CaptureCoordinator &coordinator, Clock &clock, QObject *parent = nullptr);
    ~CaptureEditors() override;

    // Inline editor. Open exactly while inlineEditorDocument() is set.
    void presentInlineEditor(const CaptureResult &result, std::optional<QUuid> entryID,
                             std::shared_ptr<AnnotationDocument> document = {});
    // Opens a history entry from its document, else from its cached full image; an
    // entry with neither is not opened.
    void openEntryInInlineEditor(const CaptureHistoryEntry &entry);
    // Save from the inline editor: stores the edit now and sets the last capture.
    void saveInlineEdit(const CaptureResult &result, const QImage &rendered,
                        const AnnotationDocument &document);
    // Deletes the edited entry (pending edits are dropped) and closes the editor.
    void deleteCurrentScreenshot();
    // Closes the inline editor, saving pending changes first.
    void dismissInlineEditor();
    const std::optional<CaptureResult> &inlineEditorResult() const { return m_inlineResult; }
    const std::shared_ptr<AnnotationDocument> &inlineEditorDocument() const
    {
        return m_inlineDocument;
    }
    // The editor screen for the inline editor, wired to save, dismiss and delete; the
    // main window shows it. Null while no inline edit is open.
    AnnotationEditorView *createInlineEditorView(QWidget *parent);

    // Editor window on a capture; `entryID` names its history entry (the capture's id
    // when absent). Replaces an open editor window after saving its changes.
    void openAnnotationEditor(const CaptureResult &result,
                              std::optional<QUuid> entryID = std::nullopt);
    AnnotationEditorWindowController &annotationEditorController() { return m_window; }

    // Saves what both editors have pending, in order, and completes once stored.
    QCoro::Task<bool> flushAll();

    // Pinned captures: a floating panel per capture id. The panel is the pinned
    // capture panel of the capture surfaces; until it is given, nothing is pinned.
    void setPinnedPanelFactory(std::function<QWidget *(const CaptureResult &)> factory);
    void pinToScreen(const CaptureResult &result);
    int activePanelCount() const { return int(m_activePanels.size()); }

    // What the gallery and the history window do with an entry: open it in these
    // editors, pin it, copy it as captures are copied, and save it with `saveImage`.
    CaptureGalleryActions galleryActions(std::function<void(const QImage &)> saveImage);

Q_SIGNALS:
    void inlineEditorChanged();

private:
    // Completes once the edit is stored; what must happen at once (the last capture,
    // the entry id of a capture not yet stored) happens before it first waits.
    QCoro::Task<> persistInlineEdit(std::shared_ptr<AnnotationDocument> snapshot,
                                    std::optional<QImage> rendered, CaptureSource source);
    // Stores a document for `target`: appended once when the history has no entry for
    // it yet, updated otherwise. Runs on the save chain; rethrows the history's error.
    QCoro::Task<> storeOnChain(QUuid target, std::shared_ptr<AnnotationDocument> document,
                               QImage image, CaptureSource source);
    bool historyHas(const QUuid &id) const;

    CaptureCoordinator &m_coordinator;
    Clock &m_clock;
    std::optional<CaptureResult> m_inlineResult;
    std::shared_ptr<AnnotationDocument> m_inlineDocument;
    std::unique_ptr<AnnotationAutoSaver> m_inlineAutoSaver;
    AnnotationEditorWindowController m_window;
    // Ids the history knows: entries seen when an editor opened and captures this
    // object appended.
    QSet<QUuid> m_storedIds;
    std::function<QWidget *(const CaptureResult &)> m_makePinnedPanel;
    QHash<QUuid, QPointer<QWidget>> m_activePanels;
};
