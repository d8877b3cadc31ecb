#include "AnnotationCanvasView.h"
#include "AnnotationDocument.h"
#include "AnnotationRenderer.h"
#include "AnnotationText.h"
#include "CalloutText.h"
#include "ImageFilters.h"
#include "ui/BrandColor.h"

#include <algorithm>
#include <cmath>

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QPen roundPen(const QColor &color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPen dashedPen(const QColor &color, qreal width, qreal on, qreal off)
{
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures dashes in pen widths; the design gives them in points.
    pen.setDashPattern({on / width, off / width});
    pen.setDashOffset(0);
    return pen;
}

QRectF spanned(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
                  std::abs(b.y() - a.y()));
}

void polyline(QPainter &p, const QList<QPointF> &points, const QPen &pen)
{
    if (points.size() < 2)
        return;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(points.constData(), int(points.size()));
}

QList<QPointF> mapped(const QList<QPointF> &points, const CanvasGeometry &g)
{
    QList<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &point : points)
        out.append(g.toViewPoint(point));
    return out;
}

void arrow(QPainter &p, QPointF from, QPointF to, const QColor &color, qreal width)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(from, to);
    p.drawPath(AnnotationRenderer::arrowHeadPath(from, to, std::max<qreal>(4 * width, 14)));
}

void dimOutside(QPainter &p, const QRectF &area, const QPainterPath &hole, qreal alpha)
{
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(area);
    dim.addPath(hole);
    p.fillPath(dim, QColor::fromRgbF(0, 0, 0, float(alpha)));
}

// A callout in view points: `fontSize` is already scaled to the view.
void callout(QPainter &p, const QRectF &bubbleIn, QPointF tip, const QString &content,
             const QColor &color, qreal fontSize, bool filled)
{
    const QRectF bubble = bubbleIn.normalized();
    const qreal corner = std::min(std::min(bubble.width(), bubble.height()) * 0.28, 16.0);
    const qreal lineWidth = std::max(0.16 * fontSize, 2.0);
    const QPointF anchor = AnnotationRenderer::calloutTailAnchor(bubble, tip);
    p.setPen(roundPen(color, lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawLine(anchor, tip);
    p.drawPath(AnnotationRenderer::arrowHeadPath(anchor, tip, std::max<qreal>(4 * lineWidth, 14)));

    QPainterPath path;
    path.addRoundedRect(bubble, corner, corner);
    if (filled) {
        // The shadow, two points down, softened on a small layer of its own.
        const qreal sigma = std::min(std::max(0.4 * fontSize, 4.0) / 2, 16.0);
        const qreal margin = std::ceil(3 * sigma) + 2;
        const QRect area = bubble.adjusted(-margin, -margin, margin, margin + 2).toAlignedRect();
        if (area.width() > 0 && area.height() > 0 && area.width() < 8192 && area.height() < 8192) {
            QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            {
                QPainter lp(&layer);
                lp.setRenderHint(QPainter::Antialiasing);
                lp.translate(-area.topLeft() + QPointF(0, 2));
                lp.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.18f));
            }
            p.drawImage(area.topLeft(), ImageFilters::gaussianBlur(layer, sigma));
        }
        p.fillPath(path, color);
    }
    p.setPen(roundPen(color, lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);

    if (content.isEmpty())
        return;
    const qreal inset = std::max(0.45 * fontSize, 6.0);
    const QRectF box = bubble.adjusted(inset, inset, -inset, -inset);
    const AnnotationTextLayout layout(
        content, CalloutText::attributes(fontSize, filled ? Qt::white : color), box.width());
    const qreal height = layout.usedSize().height();
    layout.draw(p, QPointF(box.left(), std::max(box.top(), box.center().y() - height / 2)));
}

void blur(QPainter &p, const QImage &base, const QRectF &rect, qreal radius,
          const CanvasGeometry &g)
{
    const QRectF v = g.toViewRect(rect.normalized());
    QPoint at;
    const QImage region = AnnotationRenderer::pixelatedRegion(base, rect, radius, &at);
    if (!region.isNull())
        p.drawImage(g.toViewRect(QRectF(at, region.size())), region);
    else
        p.fillRect(v, QColor::fromRgbF(0, 0, 0, 0.4f));
    p.setPen(dashedPen(QColor::fromRgbF(1, 1, 1, 0.6f), 1, 4, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(v.adjusted(1, 1, -1, -1));
}

void step(QPainter &p, int number, QPointF center, qreal radius, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(center, radius, radius);
    AnnotationRenderer::drawCentredNumber(p, number, center, 1.2 * radius);
}

void spotlight(QPainter &p, QPointF center, qreal radius, const CanvasGeometry &g)
{
    QPainterPath hole;
    const qreal k = g.drawScale();
    hole.addEllipse(g.toViewPoint(center), radius * k, radius * k);
    dimOutside(p, g.fitted(), hole, 0.55);
}

} // namespace

void AnnotationCanvasView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!p.isActive())
        return;
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                     QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), QColor::fromRgbF(0.15f, 0.15f, 0.15f));

    const CanvasGeometry g = geometry();
    const QRectF f = g.fitted();
    const QImage &base = m_document->baseImage();
    const std::optional<QRectF> crop = m_document->appliedCropRect();
    bool drawn = false;
    if (crop && crop->width() > 0 && crop->height() > 0) {
        const QRect source = crop->toAlignedRect().intersected(base.rect());
        if (!source.isEmpty()) {
            p.drawImage(f, base, QRectF(source));
            drawn = true;
        }
    }
    if (!drawn)
        p.drawImage(f, base);

    const bool clipped = crop.has_value();
    if (clipped) {
        p.save();
        p.setClipRect(f);
    }
    for (const Annotation &annotation : m_document->annotations()) {
        if (m_editingAnnotationID && annotation.id == *m_editingAnnotationID)
            continue;
        drawShape(p, annotation.shape, g);
    }
    drawInProgress(p, g);
    drawTextEditingPreview(p, g);
    if (clipped)
        p.restore();

    if (!m_document->cropApplied() && m_pendingCropRect && m_pendingCropRect->width() > 1 &&
        m_pendingCropRect->height() > 1) {
        const QRectF v = g.toViewRect(*m_pendingCropRect);
        drawCropOverlay(p, *m_pendingCropRect, g);
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.6f), 1));
        p.setBrush(Qt::white);
        for (const auto &[handle, at] : CanvasGeometry::cropHandlePoints(v))
            p.drawRect(QRectF(at.x() - 4.2, at.y() - 4.2, 8.4, 8.4));
    }

    drawSelection(p, g);

    if (!m_markers.isEmpty() && f.width() > 0 && f.height() > 0) {
        for (const CanvasMarker &marker : std::as_const(m_markers)) {
            QPointF at(f.left() + f.width() * marker.x / 100,
                       f.top() + f.height() * marker.y / 100);
            if (m_draggingMarkerIndex && *m_draggingMarkerIndex == marker.globalIndex &&
                m_draggingMarkerPoint)
                at = *m_draggingMarkerPoint;
            drawMarkerBadge(p, marker.number, at, marker.selected);
        }
    }
}

void AnnotationCanvasView::drawShape(QPainter &p, const AnnotationShape &shape,
                                     const CanvasGeometry &g) const
{
    using S = AnnotationShape;
    const qreal k = g.drawScale();
    switch (shape.kind()) {
    case S::Kind::Stroke: {
        const auto &s = *shape.as<S::Stroke>();
        polyline(p, mapped(s.points, g), roundPen(s.color, s.width));
        break;
    }
    case S::Kind::Highlighter: {
        const auto &s = *shape.as<S::Highlighter>();
        polyline(p, mapped(s.points, g), roundPen(withAlpha(s.color, 0.35), s.width * k));
        break;
    }
    case S::Kind::RedactStroke: {
        const auto &s = *shape.as<S::RedactStroke>();
        polyline(p, mapped(s.points, g), roundPen(QColor::fromRgbF(0, 0, 0, 0.85f), s.width * k));
        break;
    }
    case S::Kind::Arrow: {
        const auto &s = *shape.as<S::Arrow>();
        arrow(p, g.toViewPoint(s.from), g.toViewPoint(s.to), s.color, s.width);
        break;
    }
    case S::Kind::Line: {
        const auto &s = *shape.as<S::Line>();
        p.setPen(QPen(s.color, s.width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(g.toViewPoint(s.from), g.toViewPoint(s.to));
        break;
    }
    case S::Kind::Text: {
        const auto &s = *shape.as<S::Text>();
        // Laid out in image pixels as the export lays it out, then drawn scaled: a font
        // scaled to the view measures differently, and the lines would break elsewhere.
        p.save();
        p.translate(g.toViewPoint(s.origin));
        p.scale(k, k);
        AnnotationText::draw(p, s.content, QPointF(0, 0), s.fontSize, s.width, s.color);
        p.restore();
        break;
    }
    case S::Kind::NumberedStep: {
        const auto &s = *shape.as<S::NumberedStep>();
        step(p, s.number, g.toViewPoint(s.center), s.radius * k, s.color);
        break;
    }
    case S::Kind::BlurRect: {
        const auto &s = *shape.as<S::BlurRect>();
        blur(p, m_document->baseImage(), s.rect, s.radius, g);
        break;
    }
    case S::Kind::Spotlight: {
        const auto &s = *shape.as<S::Spotlight>();
        spotlight(p, s.center, s.radius, g);
        break;
    }
    case S::Kind::Rect: {
        const auto &s = *shape.as<S::Rect>();
        p.setPen(QPen(s.color, s.width));
        p.setBrush(Qt::NoBrush);
        p.drawRect(g.toViewRect(s.rect.normalized()).adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    }
    case S::Kind::Ellipse: {
        const auto &s = *shape.as<S::Ellipse>();
        p.setPen(QPen(s.color, s.width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(g.toViewRect(s.rect.normalized()).adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    }
    case S::Kind::FilledRect: {
        const auto &s = *shape.as<S::FilledRect>();
        p.fillRect(g.toViewRect(s.rect.normalized()), s.color);
        break;
    }
    case S::Kind::FilledEllipse: {
        const auto &s = *shape.as<S::FilledEllipse>();
        p.setPen(Qt::NoPen);
        p.setBrush(s.color);
        p.drawEllipse(g.toViewRect(s.rect.normalized()));
        break;
    }
    case S::Kind::Callout: {
        const auto &s = *shape.as<S::Callout>();
        callout(p, g.toViewRect(s.bubble.normalized()), g.toViewPoint(s.tip), s.content, s.color,
                s.fontSize * k, s.filled);
        break;
    }
    case S::Kind::Crop: {
        // A crop undone while the flag stays set, or one read from a file: shown as a
        // frame to apply again, not as a cut.
        if (!m_document->appliedCropRect())
            drawCropOverlay(p, shape.as<S::Crop>()->rect, g);
        break;
    }
    }
}

void AnnotationCanvasView::drawCropOverlay(QPainter &p, const QRectF &imageRect,
                                           const CanvasGeometry &g) const
{
    const QRectF v = g.toViewRect(imageRect.normalized());
    QPainterPath hole;
    hole.addRect(v);
    dimOutside(p, g.fitted(), hole, 0.5);
    p.setPen(dashedPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.5, 6, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(v);
}

void AnnotationCanvasView::drawInProgress(QPainter &p, const CanvasGeometry &g) const
{
    using K = AnnotationTool::Kind;
    const AnnotationTool &tool = m_document->selectedTool();
    const qreal k = g.drawScale();
    const QColor color = tool.color().value_or(Qt::red);
    const qreal width = tool.width().value_or(3);
    switch (tool.kind()) {
    case K::Pen:
        polyline(p, mapped(m_currentPoints, g), roundPen(color, width));
        return;
    case K::Highlighter:
        polyline(p, mapped(m_currentPoints, g), roundPen(withAlpha(color, 0.35), width * k));
        return;
    case K::NumberedStep:
        if (m_dragCurrent)
            step(p, m_document->nextStepNumber(), g.toViewPoint(*m_dragCurrent), 14 * k, color);
        return;
    default:
        break;
    }
    if (!m_dragStart || !m_dragCurrent)
        return;
    const QRectF dragRect = spanned(*m_dragStart, *m_dragCurrent);
    const QRectF v = g.toViewRect(dragRect);
    switch (tool.kind()) {
    case K::Arrow:
        arrow(p, g.toViewPoint(*m_dragStart), g.toViewPoint(*m_dragCurrent), color, width);
        break;
    case K::Line:
        p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(g.toViewPoint(*m_dragStart), g.toViewPoint(*m_dragCurrent));
        break;
    case K::Rect:
        p.setPen(QPen(color, width));
        p.setBrush(Qt::NoBrush);
        p.drawRect(v.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case K::Ellipse:
        p.setPen(QPen(color, width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(v.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case K::FilledRect:
        p.fillRect(v, color);
        break;
    case K::FilledEllipse:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(v);
        break;
    case K::BlurRect:
        blur(p, m_document->baseImage(), dragRect, tool.radius().value_or(20), g);
        break;
    case K::Redact:
        p.fillRect(v, Qt::black);
        break;
    case K::Spotlight: {
        const qreal radius = std::hypot(m_dragCurrent->x() - m_dragStart->x(),
                                        m_dragCurrent->y() - m_dragStart->y());
        const auto [center, r] =
            AnnotationDocument::clampSpotlight(*m_dragStart, radius, g.srcRect());
        spotlight(p, center, r, g);
        break;
    }
    case K::Callout:
    case K::CalloutFilled:
        if (!m_isEditingText && g.calloutDragQualifies(*m_dragStart, *m_dragCurrent)) {
            const qreal fontSize = tool.fontSize().value_or(14);
            const auto [bubble, tip] = g.calloutGeometry(*m_dragStart, *m_dragCurrent, fontSize);
            callout(p, g.toViewRect(bubble), g.toViewPoint(tip), QString(), color, fontSize * k,
                    tool.kind() == K::CalloutFilled);
        }
        break;
    default:
        break;
    }
}

void AnnotationCanvasView::drawTextEditingPreview(QPainter &p, const CanvasGeometry &g) const
{
    if (!m_isEditingText)
        return;
    const qreal k = g.drawScale();
    const bool editorShown = activeTextEditor() != nullptr;
    if (m_calloutBubble) {
        const QString text = editorShown ? QString() : m_currentText + QStringLiteral("|");
        callout(p, g.toViewRect(*m_calloutBubble), g.toViewPoint(calloutTipOrDefault()), text,
                m_textColor, m_textFontSize * k, m_calloutFilledState);
        return;
    }
    if (editorShown || !m_textOrigin)
        return;
    const QPointF o = g.toViewPoint(*m_textOrigin);
    const qreal f = m_textFontSize * k;
    const qreal b = std::max(m_textWidth * k, AnnotationText::minimumBoxWidth);
    const QString s = m_currentText + QStringLiteral("|");
    AnnotationText::draw(p, s, o, f, b, m_textColor);
    const QSizeF measured = AnnotationText::measure(s, f, b);
    p.setPen(QPen(withAlpha(m_textColor, 0.5), 1));
    const qreal y = o.y() + measured.height() + 2;
    p.drawLine(QPointF(o.x(), y),
               QPointF(o.x() + std::min(std::max(measured.width(), 80 * k), b), y));
}

void AnnotationCanvasView::drawSelection(QPainter &p, const CanvasGeometry &g) const
{
    const bool selectTool = m_document->selectedTool().kind() == AnnotationTool::Kind::Select;
    const auto sole = m_selection.soleSelectedShape();
    const bool anySelected = m_selection.selectionStyleInfo().count > 0;
    if (!selectTool && !anySelected)
        return;
    const QColor sky = BrandColor::orveloSky;
    if (m_marqueeStart && m_marqueeEnd) {
        const QRectF band = spanned(*m_marqueeStart, *m_marqueeEnd).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(dashedPen(withAlpha(sky, 0.6), 1, 5, 4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(band);
        p.fillRect(band, withAlpha(sky, 0.08));
    }
    const qreal k = g.drawScale();
    for (const Annotation &a : m_document->annotations()) {
        if (!m_selection.selection().contains(a.id))
            continue;
        const auto kind = a.shape.kind();
        if (kind == AnnotationShape::Kind::Arrow || kind == AnnotationShape::Kind::Line)
            continue;
        const QRectF bounds = a.shape.bounds();
        const QRectF v(g.toViewPoint(bounds.topLeft()),
                       QSizeF(bounds.width() * k, bounds.height() * k));
        p.setPen(dashedPen(sky, 1.5, 5, 4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(v.adjusted(-4, -4, 4, 4));
    }
    if (sole) {
        p.setPen(QPen(sky, 2));
        p.setBrush(Qt::white);
        for (const auto &[handle, at] : SelectionController::handlePositions(*sole)) {
            const QPointF c = g.toViewPoint(at);
            p.drawRect(QRectF(c.x() - 5, c.y() - 5, 10, 10));
        }
    }
}

void AnnotationCanvasView::drawMarkerBadge(QPainter &p, int number, QPointF at, bool selected) const
{
    const qreal r = std::max(m_markerRadius, 8);
    p.setPen(QPen(Qt::white, std::max(0.11 * r, 1.0) + (selected ? 1 : 0)));
    p.setBrush(withAlpha(m_markerColor.value_or(BrandColor::orveloOrvOrange), 0.7));
    p.drawEllipse(at, r, r);
    AnnotationRenderer::drawCentredNumber(p, number, at, std::max(0.85 * r, 8.0));
}
