#pragma once

#include "Annotation.h"
#include "AnnotationTool.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>

class AnnotationUndoManager;

// The model of one annotated image: the untouched base image, the annotations drawn
// over it (later entries on top), the tool for the next mark, the crop state, an
// undo history of its own with a name for every step, and a revision counter that
// grows with every change made through the undo history.
//
// While an editor shows a document, it is used on the GUI thread only. Owners may
// also create, load, fill by direct assignment, snapshot, render and save documents
// in background work on a document no editor shows; such a document belongs to the
// thread that made it until moved with moveToThread().
class AnnotationDocument : public QObject
{
    Q_OBJECT
public:
    static constexpr int undoLevels = 80;

    explicit AnnotationDocument(QImage baseImage, QObject *parent = nullptr);
    ~AnnotationDocument() override;

    const QImage &baseImage() const { return m_baseImage; }

    const QList<Annotation> &annotations() const { return m_annotations; }
    // Direct assignment: notifies observers, registers no undo step and leaves the
    // revision as it is.
    void setAnnotations(QList<Annotation> annotations);

    const AnnotationTool &selectedTool() const { return m_selectedTool; }
    // Stores the tool and its style; observers hear of it only when the kind changes.
    void setSelectedTool(const AnnotationTool &tool);

    bool cropApplied() const { return m_cropApplied; }
    void setCropApplied(bool applied);

    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    AnnotationUndoManager &undoManager() const { return *m_undoManager; }

    int revision() const { return m_revision; }
    // Runs after every increase of the revision, on the thread that made the change.
    void setOnRevisionChange(std::function<void()> callback);
    const std::function<void()> &onRevisionChange() const { return m_onRevisionChange; }
    // Writes an open in-place text edit into the document; installed by the canvas.
    void setCommitPendingEdit(std::function<void()> callback);
    const std::function<void()> &commitPendingEdit() const { return m_commitPendingEdit; }

    // Editing operations. Each one that changes the list registers one named step
    // that restores the list and the crop flag as they were.
    void add(Annotation annotation);                          // "Add Annotation"
    void replace(const QUuid &id, AnnotationShape shape);     // "Edit Text", first match only
    void remove(const QUuid &id);                             // "Delete Annotation", every match
    void removeAll();                                         // "Clear Annotations"
    void clearCrop();                                         // "Remove Crop"
    void replaceAutoRedactions(QList<Annotation> redactions); // "Hide Personal Data"
    // Adds a crop annotation and sets the crop flag as one step ("Add Annotation"), so
    // undoing it also lifts the crop. Does nothing while a crop is applied.
    void applyCrop(const QRectF &rect);

    // Registers a step restoring `previous` (and the crop flag as it is now) under
    // `name`, after an edit made by direct assignment, as the selection controller
    // does for its moves and restyles.
    void registerRestoringStep(QList<Annotation> previous, const QString &name);

    // The rect of the last crop annotation while a crop is applied.
    std::optional<QRectF> appliedCropRect() const;
    // The number for a new step marker: one more than the highest existing one, so a
    // number freed by a delete is not handed out twice.
    int nextStepNumber() const;
    int autoRedactionCount() const;

    // A separate document on the same base image with a copy of the list and the crop
    // flag, the initial tool, no undo history, revision 0 and no callbacks.
    std::unique_ptr<AnnotationDocument> snapshot() const;

    // Reads the undo history's can-undo and can-redo into canUndo and canRedo.
    void refreshUndoState();

    // A centre and radius keeping the circle inside `area`.
    static std::pair<QPointF, qreal> clampSpotlight(QPointF center, qreal radius,
                                                    const QRectF &area);

    // The ".orvcap" file. Saving replaces the file atomically and creates no folder;
    // it throws OrvCapIOError (image not encodable) or FileWriteError. Loading throws
    // OrvCapIOError for every file it cannot open: unreadable, too large, damaged,
    // newer, or with an image that does not decode.
    // `basePNG`, when given, is the base image already encoded (by SharedPNG), so it is
    // not encoded again.
    void saveAsOrvCap(const QString &path, const std::optional<QByteArray> &basePNG = std::nullopt) const;
    static std::unique_ptr<AnnotationDocument> loadOrvCap(const QString &path);
    // The same as bytes, for documents carried inside other files.
    QByteArray encodeOrvCap(const std::optional<QByteArray> &basePNG = std::nullopt) const;
    static std::unique_ptr<AnnotationDocument> decodeOrvCap(const QByteArray &bytes);
    // The image as PNG bytes, or nothing when it cannot be encoded.
    static std::optional<QByteArray> encodePNG(const QImage &image);
    // The first image in `bytes`, whatever format a file name claims, not turned by an
    // orientation tag. Throws OrvCapIOError: cannotDecodeImage, or tooLarge when it has
    // more pixels than a document's base image may.
    static QImage decodeImage(const QByteArray &bytes);

Q_SIGNALS:
    void annotationsChanged();
    void selectedToolChanged();
    void cropAppliedChanged(bool applied);
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);

private:
    void restore(QList<Annotation> list, bool cropApplied, const QString &name);
    void registerRestore(QList<Annotation> previous, bool previousCropApplied, const QString &name);
    void bumpRevision();

    QList<Annotation> m_annotations;
    AnnotationTool m_selectedTool;
    const QImage m_baseImage;
    bool m_cropApplied = false;
    bool m_canUndo = false;
    bool m_canRedo = false;
    AnnotationUndoManager *m_undoManager; // child
    int m_revision = 0;
    std::function<void()> m_onRevisionChange;
    std::function<void()> m_commitPendingEdit;
};
