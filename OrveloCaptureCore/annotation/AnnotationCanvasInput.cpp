#include "AnnotationCanvasView.h"
#include "AnnotationDocument.h"
#include "ui/EditingActionEvent.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

using K = AnnotationTool::Kind;

QRectF spannedRect(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
                  std::abs(b.y() - a.y()));
}

qreal distance(QPointF a, QPointF b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

QRectF integral(const QRectF &rect)
{
    const QRectF r = rect.normalized();
    const qreal left = std::floor(r.left());
    const qreal top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

} // namespace

qreal AnnotationCanvasView::hitRadius() const
{
    return 11 / geometry().hitScale();
}

void AnnotationCanvasView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press(event, 1);
}

void AnnotationCanvasView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    press(event, 2);
}

bool AnnotationCanvasView::beginEditingTopmostAt(QPointF imagePoint, qreal radius)
{
    const auto index =
        SelectionController::topmostHit(m_document->annotations(), imagePoint, radius);
    return index && beginEditing(m_document->annotations()[*index]);
}

void AnnotationCanvasView::press(QMouseEvent *event, int clickCount)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    commitTextIfEditing();

    const CanvasGeometry g = geometry();
    const QPointF viewPoint = event->position();
    const QPointF imagePoint = g.viewToImage(viewPoint);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const qreal radius = hitRadius();

    if (const auto marker = markerHitTest(viewPoint)) {
        m_draggingMarkerIndex = *marker;
        m_draggingMarkerPoint = viewPoint;
        Q_EMIT markerSelected(*marker);
        update();
        return;
    }

    const AnnotationTool tool = m_document->selectedTool();
    switch (tool.kind()) {
    case K::Select:
        if (clickCount == 2 && beginEditingTopmostAt(imagePoint, radius)) {
            update();
            return;
        }
        m_selection.mouseDown(imagePoint, shift, radius);
        if (m_selection.selection().isEmpty() && !shift) {
            m_marqueeStart = viewPoint;
            m_marqueeEnd = viewPoint;
        }
        update();
        return;
    case K::Crop:
        pressCrop(viewPoint, imagePoint);
        update();
        return;
    default:
        break;
    }

    // A drawing tool pressed on an annotation or on the selection handles it instead of
    // drawing over it.
    if (m_selection.hitsSelectionOrShape(imagePoint, radius)) {
        if (clickCount == 2 && beginEditingTopmostAt(imagePoint, radius)) {
            update();
            return;
        }
        m_selectionGesture = true;
        m_selection.mouseDown(imagePoint, shift, radius);
        update();
        return;
    }
    if (!m_selection.selection().isEmpty())
        m_selection.clearSelection();

    const QPointF p = g.clampedToSource(imagePoint);
    m_dragStart = p;
    m_dragCurrent = p;
    m_currentPoints = {p};
    if (tool.kind() == K::Text) {
        startTextEditing(p, tool.color().value_or(Qt::red), tool.fontSize().value_or(18));
        return;
    }
    update();
}

void AnnotationCanvasView::pressCrop(QPointF viewPoint, QPointF imagePoint)
{
    if (m_document->cropApplied()) {
        m_document->clearCrop();
        m_pendingCropRect.reset();
        Q_EMIT edited();
    }
    m_cropDragStartImage = imagePoint;
    const CanvasGeometry g = geometry();
    if (!m_pendingCropRect) {
        m_cropDrag = CropDrag{CropDragMode::creating};
        m_pendingCropRect = QRectF(imagePoint, QSizeF(0, 0));
    } else {
        const QRectF v = g.toViewRect(*m_pendingCropRect);
        if (const auto handle = CanvasGeometry::cropHandleHit(viewPoint, v)) {
            m_cropDrag = CropDrag{CropDragMode::resize, *handle};
        } else if (v.contains(viewPoint)) {
            m_cropDrag = CropDrag{CropDragMode::moving};
        } else {
            m_cropDrag = CropDrag{CropDragMode::creating};
            m_pendingCropRect = QRectF(imagePoint, QSizeF(0, 0));
        }
    }
    m_cropRectAtDragStart = m_pendingCropRect;
}

void AnnotationCanvasView::updatePendingCrop(const CropDrag &drag, QPointF p)
{
    const CanvasGeometry g = geometry();
    const QRectF image(QPointF(0, 0), QSizeF(m_document->baseImage().size()));
    switch (drag.mode) {
    case CropDragMode::moving:
        if (m_cropDragStartImage && m_cropRectAtDragStart)
            m_pendingCropRect = g.clampedToImage(
                m_cropRectAtDragStart->translated(p - *m_cropDragStartImage), true);
        break;
    case CropDragMode::creating:
        if (m_cropDragStartImage)
            m_pendingCropRect = spannedRect(*m_cropDragStartImage, p).intersected(image);
        break;
    case CropDragMode::resize:
        if (m_cropRectAtDragStart)
            m_pendingCropRect =
                CanvasGeometry::resizedCropRect(*m_cropRectAtDragStart, drag.handle, p)
                    .intersected(image);
        break;
    }
}

bool AnnotationCanvasView::applyPendingCrop()
{
    if (m_document->cropApplied() || !m_pendingCropRect || m_pendingCropRect->width() < 10 ||
        m_pendingCropRect->height() < 10 || !m_onAnnotationAdded)
        return false;
    // One undo step for the crop mark and the flag, so undoing it shows the whole image.
    m_document->applyCrop(integral(*m_pendingCropRect));
    Q_EMIT edited();
    m_pendingCropRect.reset();
    m_cropDrag.reset();
    m_document->setSelectedTool(AnnotationTool::select());
    update();
    return true;
}

void AnnotationCanvasView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const CanvasGeometry g = geometry();
    const QPointF viewPoint = event->position();
    if (m_draggingMarkerIndex) {
        m_draggingMarkerPoint = viewPoint;
        const QRectF f = g.fitted();
        if (f.width() > 0 && f.height() > 0) {
            const auto percent = [](qreal value) {
                return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
            };
            Q_EMIT markerMoved(*m_draggingMarkerIndex,
                               percent((viewPoint.x() - f.left()) / f.width() * 100),
                               percent((viewPoint.y() - f.top()) / f.height() * 100));
        }
        update();
        return;
    }
    const QPointF imagePoint = g.viewToImage(viewPoint);
    const AnnotationTool tool = m_document->selectedTool();
    if (m_selectionGesture) {
        m_selection.mouseDragged(imagePoint);
    } else if (tool.kind() == K::Select) {
        if (!m_marqueeStart) {
            m_selection.mouseDragged(imagePoint);
        } else {
            m_marqueeEnd = viewPoint;
            m_selection.setMarqueeSelection(
                spannedRect(g.viewToImage(*m_marqueeStart), g.viewToImage(*m_marqueeEnd)),
                m_document);
        }
    } else if (tool.kind() == K::Crop && m_cropDrag) {
        updatePendingCrop(*m_cropDrag, imagePoint);
    } else if (m_dragStart) {
        m_dragCurrent = g.clampedToSource(imagePoint);
        if (tool.kind() == K::Pen || tool.kind() == K::Highlighter)
            m_currentPoints.append(*m_dragCurrent);
    }
    update();
}

void AnnotationCanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (m_draggingMarkerIndex) {
        m_draggingMarkerIndex.reset();
        m_draggingMarkerPoint.reset();
        update();
        return;
    }
    if (m_selectionGesture) {
        m_selectionGesture = false;
        if (m_selection.mouseUp())
            Q_EMIT edited();
        update();
        return;
    }
    const AnnotationTool tool = m_document->selectedTool();
    if (tool.kind() == K::Select) {
        m_marqueeStart.reset();
        m_marqueeEnd.reset();
        if (m_selection.mouseUp())
            Q_EMIT edited();
        update();
        return;
    }
    if (m_isEditingText) {
        // The press opened a text editor; the release belongs to it.
        clearDrawingDrag();
        update();
        return;
    }
    const CanvasGeometry g = geometry();
    if (m_dragStart)
        m_dragCurrent = g.clampedToSource(g.viewToImage(event->position()));
    switch (tool.kind()) {
    case K::Callout:
    case K::CalloutFilled:
        commitCalloutDrag(tool.color().value_or(Qt::red), tool.fontSize().value_or(14),
                          tool.kind() == K::CalloutFilled);
        return;
    case K::Crop:
        m_cropDrag.reset();
        m_cropDragStartImage.reset();
        m_cropRectAtDragStart.reset();
        if (m_pendingCropRect &&
            (m_pendingCropRect->width() < 10 || m_pendingCropRect->height() < 10))
            m_pendingCropRect.reset();
        break;
    default:
        commitInProgress();
        clearDrawingDrag();
        break;
    }
    update();
}

void AnnotationCanvasView::clearDrawingDrag()
{
    m_dragStart.reset();
    m_dragCurrent.reset();
    m_currentPoints.clear();
}

void AnnotationCanvasView::emitAnnotation(AnnotationShape shape, bool isRedaction)
{
    if (m_onAnnotationAdded)
        m_onAnnotationAdded(Annotation::make(std::move(shape), false, isRedaction));
}

void AnnotationCanvasView::commitInProgress()
{
    using S = AnnotationShape;
    if (!m_dragStart || !m_dragCurrent)
        return;
    const AnnotationTool tool = m_document->selectedTool();
    const QPointF start = *m_dragStart;
    const QPointF current = *m_dragCurrent;
    const QRectF r = spannedRect(start, current);
    const bool boxLargeEnough = r.width() > 4 && r.height() > 4;
    const QColor color = tool.color().value_or(Qt::red);
    const qreal width = tool.width().value_or(3);
    switch (tool.kind()) {
    case K::Pen:
        if (m_currentPoints.size() > 1)
            emitAnnotation(S::Stroke{m_currentPoints, color, width});
        break;
    case K::Highlighter:
        if (m_currentPoints.size() > 1)
            emitAnnotation(S::Highlighter{m_currentPoints, color, width});
        break;
    case K::Arrow:
        if (distance(start, current) > 4)
            emitAnnotation(S::Arrow{start, current, color, width});
        break;
    case K::Line:
        if (distance(start, current) > 4)
            emitAnnotation(S::Line{start, current, color, width});
        break;
    case K::NumberedStep:
        emitAnnotation(S::NumberedStep{m_document->nextStepNumber(), current, 14, color});
        break;
    case K::BlurRect:
        if (boxLargeEnough)
            emitAnnotation(S::BlurRect{r, tool.radius().value_or(20)});
        break;
    case K::Rect:
        if (boxLargeEnough)
            emitAnnotation(S::Rect{r, color, width});
        break;
    case K::FilledRect:
        if (boxLargeEnough)
            emitAnnotation(S::FilledRect{r, color});
        break;
    case K::Ellipse:
        if (boxLargeEnough)
            emitAnnotation(S::Ellipse{r, color, width});
        break;
    case K::FilledEllipse:
        if (boxLargeEnough)
            emitAnnotation(S::FilledEllipse{r, color});
        break;
    case K::Redact:
        if (boxLargeEnough)
            emitAnnotation(S::FilledRect{r, Qt::black}, true);
        break;
    case K::Spotlight:
        if (distance(start, current) > 4) {
            const auto [center, radius] = AnnotationDocument::clampSpotlight(
                start, distance(start, current), geometry().srcRect());
            emitAnnotation(S::Spotlight{center, radius});
        }
        break;
    case K::Text:
    case K::Callout:
    case K::CalloutFilled:
    case K::Select:
    case K::Crop:
        break;
    }
}

void AnnotationCanvasView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!m_isEditingText && isReturn && applyPendingCrop()) {
        event->accept();
        return;
    }
    if (m_isEditingText) {
        if (isReturn) {
            commitTextIfEditing();
        } else if (key == Qt::Key_Backspace) {
            if (!m_currentText.isEmpty()) {
                m_currentText.chop(1);
                update();
            }
        } else if (key == Qt::Key_Escape) {
            cancelTextEditing();
        } else {
            QString typed;
            for (const QChar c : event->text()) {
                if (c.unicode() >= 32 && c.unicode() != 127)
                    typed.append(c);
            }
            if (!typed.isEmpty()) {
                m_currentText.append(typed);
                update();
            }
        }
        event->accept();
        return;
    }

    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Z &&
        (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        mods &Qt::ShiftModifier ? redo() : undo();
        event->accept();
        return;
    }

    const bool selectTool = m_document->selectedTool().kind() == K::Select;
    if (!selectTool && m_selection.selectionStyleInfo().count == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const qreal stepSize = (mods & Qt::ShiftModifier ? 10 : 1) / geometry().hitScale();
    std::optional<QSizeF> nudge;
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        m_selection.deleteSelection();
        Q_EMIT edited();
        update();
        event->accept();
        return;
    case Qt::Key_A:
        if (mods != Qt::ControlModifier)
            break;
        m_selection.selectAll();
        update();
        event->accept();
        return;
    case Qt::Key_Left:
        nudge = QSizeF(-stepSize, 0);
        break;
    case Qt::Key_Right:
        nudge = QSizeF(stepSize, 0);
        break;
    case Qt::Key_Down:
        nudge = QSizeF(0, stepSize);
        break;
    case Qt::Key_Up:
        nudge = QSizeF(0, -stepSize);
        break;
    default:
        break;
    }
    if (nudge && !m_selection.selection().isEmpty()) {
        m_selection.nudgeSelection(*nudge);
        Q_EMIT edited();
        update();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AnnotationCanvasView::event(QEvent *event)
{
    if (event->type() == EditingActionEvent::eventType()) {
        const auto action = static_cast<EditingActionEvent *>(event)->action();
        if (action == EditingAction::Undo || action == EditingAction::Redo) {
            action == EditingAction::Undo ? undo() : redo();
            event->accept();
            return true;
        }
        if (action == EditingAction::SelectAll && !m_isEditingText) {
            m_selection.selectAll();
            update();
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // Letters typed into an edit that has the canvas's focus are text, not tool keys.
        if (m_isEditingText && !key->text().isEmpty() &&
            (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            event->accept();
            return true;
        }
        if (key->key() == Qt::Key_Z && (mods & Qt::ControlModifier)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}
