#pragma once

#include "Annotation.h"
#include "AnnotationSelectionInfo.h"
#include "SelectionHandle.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUuid>

class AnnotationDocument;

// The selection of one canvas and every change the user makes by hand to existing
// annotations: hit testing, click, Shift-click, marquee and select-all, dragging the
// body or a handle within the image area, nudging, deleting and restyling. Each
// finished edit is one named undo step on the document's undo history.
//
// The document is held weakly: once it is gone every operation does nothing and
// every query answers empty. Ids of annotations that no longer exist (after an undo,
// say) may stay in the selection; every operation and the summary skip them.
// GUI thread only. All positions are in base-image pixels.
class SelectionController
{
public:
    explicit SelectionController(std::weak_ptr<AnnotationDocument> document);

    void setDocument(std::weak_ptr<AnnotationDocument> document);
    std::shared_ptr<AnnotationDocument> document() const { return m_document.lock(); }

    // Runs after a click, the marquee, select-all or a delete changed the selection.
    std::function<void()> onChange;

    const QSet<QUuid> &selection() const { return m_selection; }
    void setSelection(QSet<QUuid> ids) { m_selection = std::move(ids); }
    // Empties the selection and runs onChange.
    void clearSelection();

    // True within `hitRadius` of a handle of the one selected annotation, or on any
    // annotation.
    bool hitsSelectionOrShape(QPointF point, qreal hitRadius) const;

    void mouseDown(QPointF point, bool shiftKey, qreal hitRadius);
    void mouseDragged(QPointF point);
    // Ends the drag; a drag that ran at least one step becomes "Edit Annotation".
    // True when it registered that step.
    bool mouseUp();
    bool isDragging() const { return m_dragHandle.has_value(); }

    // Selects every annotation (crops excepted) whose bounds meet `rect`, replacing the
    // selection. The controller's own document is used when none is given.
    void setMarqueeSelection(const QRectF &rect,
                             const std::shared_ptr<AnnotationDocument> &document = {});
    void selectAll(const std::shared_ptr<AnnotationDocument> &document = {});
    void deleteSelection();            // "Delete Annotation"
    void nudgeSelection(QSizeF delta); // "Move Annotation"
    void applyStyle(std::optional<QColor> color, std::optional<qreal> width,
                    std::optional<qreal> fontSize); // "Restyle Annotation"

    AnnotationSelectionInfo selectionStyleInfo() const;
    // The shape of the selected annotation when exactly one existing one is selected.
    std::optional<AnnotationShape> soleSelectedShape() const;
    // The union of the bounds of the selected annotations that exist.
    std::optional<QRectF> selectionBounds() const;

    // The handles of a shape, in the order that decides which wins when several lie
    // within reach.
    static QList<std::pair<SelectionHandle, QPointF>> handlePositions(const AnnotationShape &shape);
    // Whether the point is within `radius` of the mark (crops are never hit).
    static bool hits(const AnnotationShape &shape, QPointF point, qreal radius);
    // Index of the topmost annotation hit at the point: the last one in drawing order.
    static std::optional<qsizetype> topmostHit(const QList<Annotation> &annotations, QPointF point,
                                               qreal radius);

    // The area moves and handle drags stay in: the applied crop, else the whole image.
    static QRectF imageArea(const AnnotationDocument &document);

private:
    QList<Annotation> selectedExisting(const AnnotationDocument &document) const;
    QSizeF clampedMoveDelta(const AnnotationDocument &document, QSizeF delta, bool keep) const;

    std::weak_ptr<AnnotationDocument> m_document;
    QSet<QUuid> m_selection;
    std::optional<SelectionHandle> m_dragHandle;
    std::optional<QUuid> m_dragShapeID;
    QPointF m_lastPoint;
    QList<Annotation> m_snapshotBefore;
    bool m_didMutate = false;
};
