#include "AnnotationShape.h"

#include "AnnotationText.h"
#include "foundation/Overloaded.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<const char16_t *, AnnotationShape::kindCount> kindNames = {
    u"stroke",       u"highlighter",   u"arrow",        u"line",    u"text",
    u"numberedStep", u"blurRect",      u"spotlight",    u"rect",    u"filledRect",
    u"ellipse",      u"filledEllipse", u"redactStroke", u"callout", u"crop",
};

// Smallest rectangle holding every point; the zero rectangle when there are none.
QRectF boxOf(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return QRectF(0, 0, 0, 0);
    qreal minX = points.first().x(), maxX = minX;
    qreal minY = points.first().y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QRectF grown(const QRectF &rect, qreal by)
{
    return rect.adjusted(-by, -by, by, by);
}

QRectF boxOf(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
                  std::abs(a.y() - b.y()));
}

QRectF square(QPointF center, qreal radius)
{
    return QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
}

// QRectF::united ignores empty rectangles; the tip square and a zero-size bubble
// still count here.
QRectF unionOf(const QRectF &a, const QRectF &b)
{
    const qreal left = std::min(a.left(), b.left());
    const qreal top = std::min(a.top(), b.top());
    const qreal right = std::max(a.right(), b.right());
    const qreal bottom = std::max(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

} // namespace

QRectF AnnotationShape::bounds() const
{
    using S = AnnotationShape;
    return std::visit(
        Overloaded{
            [](const S::Stroke &s) { return grown(boxOf(s.points), s.width / 2); },
            [](const S::Highlighter &s) { return grown(boxOf(s.points), s.width / 2); },
            [](const S::RedactStroke &s) { return grown(boxOf(s.points), s.width / 2); },
            [](const S::Arrow &s) { return grown(boxOf(s.from, s.to), s.width); },
            [](const S::Line &s) { return grown(boxOf(s.from, s.to), s.width); },
            [](const S::Text &s) {
                const qreal w = std::max<qreal>(s.width, AnnotationText::minimumBoxWidth);
                const qreal h = AnnotationText::measure(s.content, s.fontSize, w).height();
                return QRectF(s.origin, QSizeF(w, h));
            },
            [](const S::NumberedStep &s) { return square(s.center, s.radius); },
            [](const S::Spotlight &s) { return square(s.center, s.radius); },
            [](const S::Callout &s) {
                return unionOf(s.bubble.normalized(), QRectF(s.tip.x() - 4, s.tip.y() - 4, 8, 8));
            },
            [](const S::BlurRect &s) { return s.rect; },
            [](const S::Rect &s) { return s.rect; },
            [](const S::FilledRect &s) { return s.rect; },
            [](const S::Ellipse &s) { return s.rect; },
            [](const S::FilledEllipse &s) { return s.rect; },
            [](const S::Crop &s) { return s.rect; },
        },
        m_payload);
}

QString AnnotationShape::kindName(Kind kind)
{
    return QString::fromUtf16(kindNames[size_t(kind)]);
}

std::optional<AnnotationShape::Kind> AnnotationShape::kindNamed(QStringView name)
{
    for (size_t i = 0; i < kindNames.size(); ++i) {
        if (name == QStringView(kindNames[i]))
            return Kind(i);
    }
    return std::nullopt;
}
