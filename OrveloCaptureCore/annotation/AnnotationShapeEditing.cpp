#include "AnnotationShape.h"
#include "AnnotationText.h"
#include "CalloutText.h"
#include "foundation/Overloaded.h"

#include <algorithm>
#include <cmath>

namespace {

QList<QPointF> movedPoints(QList<QPointF> points, QPointF delta)
{
    for (QPointF &p : points)
        p += delta;
    return points;
}

// The box spanned by the rectangle's corners after the handle moved one or two edges.
QRectF draggedBox(const QRectF &r, SelectionHandle handle, QPointF p)
{
    QPointF e = r.topLeft();
    QPointF f = r.bottomRight();
    switch (handle) {
    case SelectionHandle::topLeft:
        e = p;
        break;
    case SelectionHandle::top:
        e.setY(p.y());
        break;
    case SelectionHandle::topRight:
        e.setY(p.y());
        f.setX(p.x());
        break;
    case SelectionHandle::right:
        f.setX(p.x());
        break;
    case SelectionHandle::bottomRight:
        f = p;
        break;
    case SelectionHandle::bottom:
        f.setY(p.y());
        break;
    case SelectionHandle::bottomLeft:
        e.setX(p.x());
        f.setY(p.y());
        break;
    case SelectionHandle::left:
        e.setX(p.x());
        break;
    case SelectionHandle::body:
    case SelectionHandle::start:
    case SelectionHandle::end:
    case SelectionHandle::tip:
        break;
    }
    return QRectF(std::min(e.x(), f.x()), std::min(e.y(), f.y()), std::abs(f.x() - e.x()),
                  std::abs(f.y() - e.y()));
}

// The bubble grown (never shrunk) so that `content` fits at `fontSize`, away from the
// tail: upwards when the tail points down, both ways when it points sideways.
QRectF refittedBubble(const QRectF &bubble, QPointF tip, const QString &content, qreal fontSize)
{
    const qreal pad = std::max(0.45 * fontSize, 6.0);
    QRectF b = bubble.normalized();
    const qreal textWidth = std::max(b.width() - 2 * pad, 1.0);
    const qreal needed = 2 * pad + std::ceil(CalloutText::height(content, fontSize, textWidth));
    const qreal grow = std::max(b.height(), needed) - b.height();
    if (grow != 0) {
        if (tip.y() >= b.bottom())
            b.moveTop(b.top() - grow);
        else if (tip.y() > b.top())
            b.moveTop(b.top() - grow / 2);
        b.setHeight(b.height() + grow);
    }
    return b;
}

} // namespace

AnnotationShape AnnotationShape::translated(QPointF d, bool keepCalloutTip) const
{
    using S = AnnotationShape;
    return std::visit(Overloaded{
                          [&](S::Stroke s) -> S {
                              s.points = movedPoints(s.points, d);
                              return s;
                          },
                          [&](S::Highlighter s) -> S {
                              s.points = movedPoints(s.points, d);
                              return s;
                          },
                          [&](S::RedactStroke s) -> S {
                              s.points = movedPoints(s.points, d);
                              return s;
                          },
                          [&](S::Arrow s) -> S {
                              s.from += d;
                              s.to += d;
                              return s;
                          },
                          [&](S::Line s) -> S {
                              s.from += d;
                              s.to += d;
                              return s;
                          },
                          [&](S::Text s) -> S {
                              s.origin += d;
                              return s;
                          },
                          [&](S::NumberedStep s) -> S {
                              s.center += d;
                              return s;
                          },
                          [&](S::Spotlight s) -> S {
                              s.center += d;
                              return s;
                          },
                          [&](S::BlurRect s) -> S {
                              s.rect.translate(d);
                              return s;
                          },
                          [&](S::Rect s) -> S {
                              s.rect.translate(d);
                              return s;
                          },
                          [&](S::FilledRect s) -> S {
                              s.rect.translate(d);
                              return s;
                          },
                          [&](S::Ellipse s) -> S {
                              s.rect.translate(d);
                              return s;
                          },
                          [&](S::FilledEllipse s) -> S {
                              s.rect.translate(d);
                              return s;
                          },
                          [&](S::Crop s) -> S {
                              s.rect.translate(d);
                              return s;
                          },
                          [&](S::Callout s) -> S {
                              s.bubble.translate(d);
                              if (!keepCalloutTip)
                                  s.tip += d;
                              return s;
                          },
                      },
                      m_payload);
}

AnnotationShape AnnotationShape::resizingRect(SelectionHandle handle, QPointF p) const
{
    using S = AnnotationShape;
    const auto scaleOf = [](const QRectF &from, const QRectF &to) {
        return from.height() > 0 ? to.height() / from.height() : 1.0;
    };
    return std::visit(Overloaded{
                          [&](S::Text s) -> S {
                              const QRectF r = AnnotationShape(s).bounds();
                              const QRectF n = draggedBox(r, handle, p);
                              s.origin = n.topLeft();
                              s.width = std::max(n.width(), AnnotationText::minimumBoxWidth);
                              s.fontSize =
                                  std::max(std::min(s.fontSize * scaleOf(r, n), 400.0), 6.0);
                              return s;
                          },
                          [&](S::Spotlight s) -> S {
                              const QRectF n = draggedBox(AnnotationShape(s).bounds(), handle, p);
                              s.center = n.center();
                              s.radius = std::max(std::min(n.width(), n.height()) / 2, 4.0);
                              return s;
                          },
                          [&](S::Callout s) -> S {
                              const QRectF r = s.bubble;
                              const QRectF n = draggedBox(r, handle, p);
                              s.bubble = n;
                              s.fontSize =
                                  std::max(std::min(s.fontSize * scaleOf(r, n), 200.0), 8.0);
                              return s;
                          },
                          [&](S::BlurRect s) -> S {
                              s.rect = draggedBox(s.rect, handle, p);
                              return s;
                          },
                          [&](S::Rect s) -> S {
                              s.rect = draggedBox(s.rect, handle, p);
                              return s;
                          },
                          [&](S::FilledRect s) -> S {
                              s.rect = draggedBox(s.rect, handle, p);
                              return s;
                          },
                          [&](S::Ellipse s) -> S {
                              s.rect = draggedBox(s.rect, handle, p);
                              return s;
                          },
                          [&](S::FilledEllipse s) -> S {
                              s.rect = draggedBox(s.rect, handle, p);
                              return s;
                          },
                          [&](S::Crop s) -> S {
                              s.rect = draggedBox(s.rect, handle, p);
                              return s;
                          },
                          [&](const auto &unchanged) -> S { return unchanged; },
                      },
                      m_payload);
}

AnnotationShape AnnotationShape::styled(std::optional<QColor> c, std::optional<qreal> w,
                                        std::optional<qreal> f) const
{
    using S = AnnotationShape;
    const auto colorAndWidth = [&](auto s) -> S {
        if (c)
            s.color = *c;
        if (w)
            s.width = *w;
        return s;
    };
    const auto colorOnly = [&](auto s) -> S {
        if (c)
            s.color = *c;
        return s;
    };
    return std::visit(Overloaded{
                          [&](const S::Stroke &s) { return colorAndWidth(s); },
                          [&](const S::Highlighter &s) { return colorAndWidth(s); },
                          [&](const S::Arrow &s) { return colorAndWidth(s); },
                          [&](const S::Line &s) { return colorAndWidth(s); },
                          [&](const S::Rect &s) { return colorAndWidth(s); },
                          [&](const S::Ellipse &s) { return colorAndWidth(s); },
                          [&](const S::FilledRect &s) { return colorOnly(s); },
                          [&](const S::FilledEllipse &s) { return colorOnly(s); },
                          [&](const S::NumberedStep &s) { return colorOnly(s); },
                          [&](S::RedactStroke s) -> S {
                              if (w)
                                  s.width = *w;
                              return s;
                          },
                          [&](S::Text s) -> S {
                              if (c)
                                  s.color = *c;
                              if (f)
                                  s.fontSize = *f;
                              return s;
                          },
                          [&](S::Callout s) -> S {
                              if (c)
                                  s.color = *c;
                              if (f) {
                                  s.fontSize = *f;
                                  s.bubble = refittedBubble(s.bubble, s.tip, s.content, *f);
                              }
                              return s;
                          },
                          [&](const auto &unchanged) -> S { return unchanged; },
                      },
                      m_payload);
}
