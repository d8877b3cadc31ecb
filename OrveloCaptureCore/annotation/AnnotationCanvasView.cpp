#include "AnnotationCanvasView.h"

#include "AnnotationDocument.h"
#include "AnnotationUndoManager.h"
#include "CanvasTextEditor.h"

#include <algorithm>
#include <cmath>

#include <QTimer>

AnnotationCanvasView::AnnotationCanvasView(std::shared_ptr<AnnotationDocument> document,
                                           QWidget *parent)
    : QWidget(parent), m_document(std::move(document)), m_selection(m_document)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(400, 300);

    m_onAnnotationAdded = [this](const Annotation &annotation) {
        m_document->add(annotation);
        Q_EMIT edited();
    };
    m_selection.onChange = [this] { reportSelection(); };
    attachDocument();
}

AnnotationCanvasView::~AnnotationCanvasView()
{
    detachDocument();
}

void AnnotationCanvasView::attachDocument()
{
    // Through a weak pointer to the view: the document may outlive it.
    QPointer<AnnotationCanvasView> self(this);
    m_document->setCommitPendingEdit([self] {
        if (self)
            self->commitTextIfEditing();
    });
    m_documentConnections = {
        connect(m_document.get(), &AnnotationDocument::annotationsChanged, this,
                [this] {
                    reportSelection(true);
                    update();
                }),
        connect(m_document.get(), &AnnotationDocument::cropAppliedChanged, this,
                qOverload<>(&QWidget::update)),
        // Another kind of tool ends a text being typed, so the next tool keys are
        // shortcuts again rather than text.
        connect(m_document.get(), &AnnotationDocument::selectedToolChanged, this,
                [this] {
                    commitTextIfEditing();
                    update();
                }),
    };
}

void AnnotationCanvasView::detachDocument()
{
    for (const auto &connection : std::as_const(m_documentConnections))
        disconnect(connection);
    m_documentConnections.clear();
    // The old document must not reach into this view any more: its commit would write
    // an edit of whatever document the view shows by then.
    m_document->setCommitPendingEdit({});
}

void AnnotationCanvasView::setDocument(std::shared_ptr<AnnotationDocument> document)
{
    if (!document || document == m_document)
        return;
    commitTextIfEditing();
    detachDocument();
    m_document = std::move(document);
    m_selection.setDocument(m_document);
    m_selection.setSelection({});
    m_marqueeStart.reset();
    m_marqueeEnd.reset();
    m_selectionGesture = false;
    clearDrawingDrag();
    m_pendingCropRect.reset();
    m_cropDrag.reset();
    m_cropDragStartImage.reset();
    m_cropRectAtDragStart.reset();
    attachDocument();
    reportSelection();
    update();
}

void AnnotationCanvasView::setOnAnnotationAdded(std::function<void(const Annotation &)> receiver)
{
    m_onAnnotationAdded = std::move(receiver);
}

void AnnotationCanvasView::reportSelection(bool onlyIfChanged)
{
    const AnnotationSelectionInfo info = m_selection.selectionStyleInfo();
    if (onlyIfChanged && info == m_reportedInfo)
        return;
    m_reportedInfo = info;
    // Hosts hear of it after the event that changed the selection has been handled.
    QTimer::singleShot(0, this, [this, info] { Q_EMIT selectionChanged(info); });
}

void AnnotationCanvasView::setMarkers(QList<CanvasMarker> markers)
{
    m_markers = std::move(markers);
    update();
}

void AnnotationCanvasView::setMarkerColor(std::optional<QColor> color)
{
    m_markerColor = color;
    update();
}

void AnnotationCanvasView::setMarkerRadius(int radius)
{
    m_markerRadius = radius;
    update();
}

CanvasGeometry AnnotationCanvasView::geometry() const
{
    return CanvasGeometry{QSizeF(size()), QSizeF(m_document->baseImage().size()),
                          m_document->appliedCropRect()};
}

std::optional<int> AnnotationCanvasView::markerHitTest(QPointF p) const
{
    const QRectF f = geometry().fitted();
    if (m_markers.isEmpty() || !(f.width() > 0) || !(f.height() > 0))
        return std::nullopt;
    const qreal r = std::max(m_markerRadius, 8);
    for (auto it = m_markers.crbegin(); it != m_markers.crend(); ++it) {
        const QPointF c(f.left() + it->x / 100 * f.width(), f.top() + it->y / 100 * f.height());
        if (std::hypot(p.x() - c.x(), p.y() - c.y()) <= r + 2)
            return it->globalIndex;
    }
    return std::nullopt;
}

void AnnotationCanvasView::undo()
{
    m_document->undoManager().undo();
    m_document->refreshUndoState();
    Q_EMIT edited();
    update();
}

void AnnotationCanvasView::redo()
{
    m_document->undoManager().redo();
    m_document->refreshUndoState();
    Q_EMIT edited();
    update();
}

void AnnotationCanvasView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (window() && !window()->focusWidget())
        setFocus(Qt::OtherFocusReason);
}

void AnnotationCanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_isEditingText)
        layoutTextEditor();
}
