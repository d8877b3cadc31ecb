#include "capture/RegionSelectorView.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace RegionSelectorGeometry;

RegionSelectorView::RegionSelectorView(QPoint origin, QWidget *parent)
    : QWidget(parent), m_origin(origin)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

void RegionSelectorView::setSnapFrames(const QList<QRect> &frames)
{
    m_snapFrames = frames;
}

void RegionSelectorView::reset()
{
    m_dragMode.reset();
    m_dragStartPoint.reset();
    m_highlightedFrame.reset();
    m_currentRect = QRectF();
    update();
}

Snap RegionSelectorView::snap(QPointF point) const
{
    QList<QRectF> local;
    local.reserve(m_snapFrames.size());
    for (const QRect &frame : m_snapFrames)
        local.append(QRectF(frame.translated(-m_origin)));
    return snappedPoint(point, local);
}

void RegionSelectorView::commitSelection()
{
    if (!isConfirmable(m_currentRect))
        return;
    if (onSelection)
        onSelection(m_currentRect.translated(m_origin));
}

void RegionSelectorView::nudge(QPointF delta)
{
    if (!hasSelection() || m_dragMode)
        return;
    m_currentRect = moved(m_currentRect, delta, QRectF(rect()));
    update();
}

bool RegionSelectorView::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    const qreal step = modifiers.testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commitSelection();
        return true;
    case Qt::Key_Escape:
        if (onCancel)
            onCancel();
        return true;
    case Qt::Key_Left:
        nudge({-step, 0});
        return true;
    case Qt::Key_Right:
        nudge({step, 0});
        return true;
    case Qt::Key_Up:
        nudge({0, -step});
        return true;
    case Qt::Key_Down:
        nudge({0, step});
        return true;
    default:
        return false;
    }
}

void RegionSelectorView::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event->key(), event->modifiers()))
        QWidget::keyPressEvent(event);
}

void RegionSelectorView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        if (onCancel)
            onCancel();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = event->position();
    m_dragStartPoint = p;
    m_rectAtDragStart = m_currentRect;
    const std::optional<Handle> handle =
        hasSelection() ? handleHit(m_currentRect, p) : std::nullopt;
    if (handle) {
        m_dragMode = Resizing{*handle};
    } else if (hasSelection() && m_currentRect.contains(p)) {
        m_dragMode = Moving{};
    } else {
        m_dragMode = Creating{};
        const Snap snapped = snap(p);
        m_highlightedFrame = snapped.frame;
        m_dragStartPoint = snapped.point;
        m_currentRect = QRectF(snapped.point, QSizeF(0, 0));
        if (onSelectionDidBegin)
            onSelectionDidBegin();
    }
    update();
}

void RegionSelectorView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragMode || !m_dragStartPoint)
        return;
    const QPointF p = event->position();
    const QPointF s = *m_dragStartPoint;
    const QRectF bounds(rect());
    if (std::holds_alternative<Moving>(*m_dragMode)) {
        m_highlightedFrame.reset();
        m_currentRect = moved(m_rectAtDragStart, p - s, bounds);
    } else if (std::holds_alternative<Creating>(*m_dragMode)) {
        const Snap snapped = snap(p);
        m_highlightedFrame = snapped.frame;
        m_currentRect = spanned(snapped.point, s).intersected(bounds);
    } else {
        m_highlightedFrame.reset();
        const Handle handle = std::get<Resizing>(*m_dragMode).handle;
        m_currentRect = resized(m_rectAtDragStart, handle, p).intersected(bounds);
    }
    update();
}

void RegionSelectorView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_highlightedFrame.reset();
    // A click or a tiny drag leaves no selection; releasing never confirms one.
    if (m_dragMode && std::holds_alternative<Creating>(*m_dragMode) &&
        !survivesCreation(m_currentRect))
        m_currentRect = QRectF();
    m_dragMode.reset();
    m_dragStartPoint.reset();
    update();
}

void RegionSelectorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = hasSelection();

    // The dimming covers everything but the selection, which shows the screen as it is.
    QPainterPath dimmed;
    dimmed.addRect(QRectF(rect()));
    if (selected) {
        QPainterPath hole;
        hole.addRect(m_currentRect);
        dimmed = dimmed.subtracted(hole);
    }
    painter.fillPath(dimmed, QColor(0, 0, 0, int(0.45 * 255 + 0.5)));

    if (m_highlightedFrame) {
        QPen dashed(QColor(255, 255, 255, int(0.9 * 255 + 0.5)), 2);
        dashed.setDashPattern({2, 2}); // 4 on, 4 off at width 2
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_highlightedFrame->adjusted(1, 1, -1, -1));
    }
    if (selected)
        paintSelection(painter);
    else
        paintInstruction(painter);
}

void RegionSelectorView::paintSelection(QPainter &painter) const
{
    const QColor outline(255, 255, 255, int(0.9 * 255 + 0.5));
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_currentRect.adjusted(0.5, 0.5, -0.5, -0.5));

    const qreal side = 0.7 * handleSize;
    painter.setPen(QPen(QColor(0, 0, 0, int(0.6 * 255 + 0.5)), 1));
    painter.setBrush(Qt::white);
    for (const auto &[handle, at] : handlePoints(m_currentRect)) {
        Q_UNUSED(handle);
        painter.drawRect(QRectF(at.x() - side / 2, at.y() - side / 2, side, side));
    }

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QString text = sizeLabel(m_currentRect);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    // Above the selection's top edge; not pulled back inside the panel.
    const QRectF textRect(m_currentRect.center().x() - size.width() / 2,
                          m_currentRect.top() - 8 - size.height(), size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.6 * 255 + 0.5)));
    painter.drawRoundedRect(textRect.adjusted(-6, -2, 6, 2), 4, 4);
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignCenter, text);
}

void RegionSelectorView::paintInstruction(QPainter &painter) const
{
    QFont font = this->font();
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QString text = QStringLiteral("Drag to select the area \u00B7 Esc to cancel");
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    const QRectF textRect(
        QPointF(width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2), size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.7 * 255 + 0.5)));
    painter.drawRoundedRect(textRect.adjusted(-16, -9, 16, 9), 10, 10);
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignCenter, text);
}
