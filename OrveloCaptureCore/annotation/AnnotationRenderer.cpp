#include "AnnotationRenderer.h"

#include "AnnotationDocument.h"
#include "AnnotationText.h"
#include "CalloutText.h"
#include "ImageFilters.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <numbers>

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

namespace {

// `rect` rounded outward to whole pixels and clipped to an image of `size`; nothing
// when less than one pixel remains. Clipping happens in floating point first so that
// far-away rectangles never overflow an int.
std::optional<QRect> alignedClip(const QRectF &rect, QSize size)
{
    const QRectF r = rect.normalized();
    const double left = std::max(std::floor(r.left()), 0.0);
    const double top = std::max(std::floor(r.top()), 0.0);
    const double right = std::min(std::ceil(r.right()), double(size.width()));
    const double bottom = std::min(std::ceil(r.bottom()), double(size.height()));
    if (!(right - left >= 1) || !(bottom - top >= 1))
        return std::nullopt;
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// Images the renderer makes from scratch and would make again, least recently used
// dropped first, bounded in bytes and in entries. `Key` needs ==. Shared by every
// thread that renders.
template<typename Key>
class ImageCache
{
public:
    ImageCache(qsizetype maxBytes, size_t maxEntries) : maxBytes(maxBytes), maxEntries(maxEntries)
    {
    }

    std::optional<QImage> find(const Key &key)
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == key) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return m_entries.front().second;
            }
        }
        return std::nullopt;
    }

    void insert(const Key &key, const QImage &image)
    {
        const qsizetype bytes = image.sizeInBytes();
        if (bytes > maxBytes / 4)
            return;
        QMutexLocker lock(&m_mutex);
        m_entries.emplace_front(key, image);
        m_bytes += bytes;
        while (m_bytes > maxBytes || m_entries.size() > maxEntries) {
            m_bytes -= m_entries.back().second.sizeInBytes();
            m_entries.pop_back();
        }
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
        m_bytes = 0;
    }

private:
    const qsizetype maxBytes;
    const size_t maxEntries;
    QMutex m_mutex;
    std::list<std::pair<Key, QImage>> m_entries; // most recently used first
    qsizetype m_bytes = 0;
};

// Blur regions, per image content, part and strength. The canvas asks for the same
// regions on every redraw and repeated renders of a document reuse them.
struct BlurKey
{
    qint64 image;
    QRect region;
    double strength;
    friend bool operator==(const BlurKey &, const BlurKey &) = default;
};

ImageCache<BlurKey> &blurCache()
{
    static ImageCache<BlurKey> cache(qsizetype(64) << 20, 256);
    return cache;
}

// Softened callout shadows, per everything their pixels depend on. Exact comparison:
// QRectF's own == is fuzzy and would hand a shadow to a bubble a fraction of a pixel
// away.
struct ShadowKey
{
    double left, top, width, height; // the bubble
    double corner;
    double sigma;
    QSize output; // the layer is cut to the output
    QRgba64 colour;
    friend bool operator==(const ShadowKey &, const ShadowKey &) = default;
};

ImageCache<ShadowKey> &shadowCache()
{
    static ImageCache<ShadowKey> cache(qsizetype(32) << 20, 64);
    return cache;
}

QPen roundPen(const QColor &color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void strokePolyline(QPainter &p, const QList<QPointF> &points, const QPen &pen)
{
    if (points.size() < 2)
        return;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(points.constData(), int(points.size()));
}

void strokeArrowHead(QPainter &p, QPointF start, QPointF tip, qreal length)
{
    p.setBrush(Qt::NoBrush);
    p.drawPath(AnnotationRenderer::arrowHeadPath(start, tip, length));
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A soft shadow of the rounded bubble, offset two pixels down. The shadow layer is
// limited to the output so a huge bubble costs no more than the image. Shadows are
// cached: a document's render, and the next one, paint the same bubbles again.
void drawShadow(QPainter &p, const QRectF &bubble, qreal corner, qreal blur, QSize outputSize)
{
    const QColor colour = QColor::fromRgbF(0, 0, 0, 0.18f);
    const qreal sigma = std::min(blur / 2, 32.0);
    const qreal margin = std::ceil(3 * sigma) + 2;
    QPainterPath path;
    path.addRoundedRect(bubble, corner, corner);
    const QRectF wanted = path.boundingRect().adjusted(-margin, -margin, margin, margin + 2);
    const auto area = alignedClip(wanted, outputSize);
    if (!area)
        return;
    const ShadowKey key{bubble.x(), bubble.y(), bubble.width(), bubble.height(),
                        corner,     sigma,      outputSize,     colour.rgba64()};
    if (auto cached = shadowCache().find(key)) {
        p.drawImage(area->topLeft(), *cached);
        return;
    }
    QImage layer(area->size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.translate(-area->topLeft() + QPointF(0, 2));
        lp.fillPath(path, colour);
    }
    const QImage shadow = ImageFilters::gaussianBlur(layer, sigma);
    shadowCache().insert(key, shadow);
    p.drawImage(area->topLeft(), shadow);
}

class ShapePainter
{
public:
    ShapePainter(QPainter &painter, const QImage &base) : p(painter), base(base) {}

    void operator()(const AnnotationShape::Stroke &s) const
    {
        strokePolyline(p, s.points, roundPen(s.color, s.width));
    }

    void operator()(const AnnotationShape::Highlighter &s) const
    {
        if (s.points.size() < 2)
            return;
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        strokePolyline(p, s.points, roundPen(withAlpha(s.color, 0.35), s.width));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    void operator()(const AnnotationShape::RedactStroke &s) const
    {
        strokePolyline(p, s.points, roundPen(QColor::fromRgbF(0, 0, 0, 0.88f), s.width));
    }

    void operator()(const AnnotationShape::Arrow &s) const
    {
        p.setPen(roundPen(s.color, s.width));
        p.drawLine(s.from, s.to);
        strokeArrowHead(p, s.from, s.to, std::max<qreal>(4 * s.width, 16));
    }

    void operator()(const AnnotationShape::Line &s) const
    {
        p.setPen(roundPen(s.color, s.width));
        p.drawLine(s.from, s.to);
    }

    void operator()(const AnnotationShape::Text &s) const
    {
        AnnotationText::draw(p, s.content, s.origin, s.fontSize, s.width, s.color);
    }

    void operator()(const AnnotationShape::NumberedStep &s) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(s.color);
        p.drawEllipse(s.center, s.radius, s.radius);
        drawCentredNumber(s.number, s.center, 1.2 * s.radius);
    }

    void operator()(const AnnotationShape::BlurRect &s) const
    {
        QPoint at;
        const QImage region = AnnotationRenderer::pixelatedRegion(base, s.rect, s.radius, &at);
        if (!region.isNull())
            p.drawImage(at, region);
    }

    void operator()(const AnnotationShape::Spotlight &s) const
    {
        p.save();
        QPainterPath dim;
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(QRectF(0, 0, base.width(), base.height()));
        dim.addEllipse(s.center, s.radius, s.radius);
        p.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.55f));
        p.restore();
    }

    void operator()(const AnnotationShape::Rect &s) const
    {
        p.setPen(QPen(s.color, s.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(s.rect.normalized());
    }

    void operator()(const AnnotationShape::FilledRect &s) const
    {
        p.fillRect(s.rect.normalized(), s.color);
    }

    void operator()(const AnnotationShape::Ellipse &s) const
    {
        p.setPen(QPen(s.color, s.width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(s.rect.normalized());
    }

    void operator()(const AnnotationShape::FilledEllipse &s) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(s.color);
        p.drawEllipse(s.rect.normalized());
    }

    void operator()(const AnnotationShape::Callout &s) const
    {
        const QRectF bubble = s.bubble.normalized();
        const qreal corner = std::min(std::min(bubble.width(), bubble.height()) * 0.28, 16.0);
        const qreal lineWidth = std::max(0.16 * s.fontSize, 2.5);
        const QPointF anchor = AnnotationRenderer::calloutTailAnchor(bubble, s.tip);

        p.setPen(roundPen(s.color, lineWidth));
        p.drawLine(anchor, s.tip);
        strokeArrowHead(p, anchor, s.tip, std::max<qreal>(4 * lineWidth, 16));

        QPainterPath path;
        path.addRoundedRect(bubble, corner, corner);
        if (s.filled) {
            drawShadow(p, bubble, corner, std::max(0.4 * s.fontSize, 4.0), base.size());
            p.fillPath(path, s.color);
        }
        p.setPen(roundPen(s.color, lineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);

        const qreal inset = std::max(0.45 * s.fontSize, 6.0);
        const QRectF box = bubble.adjusted(inset, inset, -inset, -inset);
        const AnnotationTextLayout layout(
            s.content, CalloutText::attributes(s.fontSize, s.filled ? Qt::white : s.color),
            box.width());
        const qreal height = layout.usedSize().height();
        layout.draw(p, QPointF(box.left(), std::max(box.top(), box.center().y() - height / 2)));
    }

    void operator()(const AnnotationShape::Crop &) const {}

    void drawCentredNumber(int number, QPointF center, qreal fontSize) const
    {
        AnnotationRenderer::drawCentredNumber(p, number, center, fontSize);
    }

private:
    QPainter &p;
    const QImage &base;
};

// The base image with every annotation painted on it; crops are never painted.
QImage flatten(const AnnotationDocument &document)
{
    const QImage &base = document.baseImage();
    if (base.width() <= 0 || base.height() <= 0)
        return {};
    // Painting the base image onto a transparent bitmap gives its premultiplied copy.
    QImage out = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    QPainter painter(&out);
    if (!painter.isActive())
        return {};
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    const ShapePainter shapes(painter, base);
    for (const Annotation &annotation : document.annotations())
        std::visit(shapes, annotation.shape.payload());
    return out;
}

} // namespace

QImage AnnotationRenderer::render(const AnnotationDocument &document)
{
    QImage image = flatten(document);
    if (image.isNull())
        return image;
    const std::optional<QRectF> crop = document.appliedCropRect();
    if (!crop)
        return image;
    const auto area = alignedClip(*crop, image.size());
    if (!area)
        return image;
    const QImage cut = image.copy(*area);
    return cut.isNull() ? image : cut;
}

QImage AnnotationRenderer::render(const AnnotationDocument &document, const QList<Marker> &markers,
                                  int markerRadius, std::optional<QColor> markerColor)
{
    QImage image = flatten(document);
    if (image.isNull() || markers.isEmpty())
        return image;

    const qreal radius = markerRadius >= 9 ? markerRadius : 8;
    const QColor fill = withAlpha(markerColor.value_or(brandOrange()), 0.7);
    const qreal ring = std::max(0.11 * radius, 1.0);
    const qreal fontSize = std::max(0.85 * radius, 8.0);

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const ShapePainter shapes(painter, document.baseImage());
    for (const Marker &marker : markers) {
        const QPointF center(marker.x / 100 * image.width(), marker.y / 100 * image.height());
        painter.setPen(QPen(Qt::white, ring));
        painter.setBrush(fill);
        painter.drawEllipse(center, radius, radius);
        shapes.drawCentredNumber(marker.number, center, fontSize);
    }
    return image;
}

QImage AnnotationRenderer::pixelatedRegion(const QImage &image, const QRectF &rect, qreal radius,
                                           QPoint *placedAt)
{
    const auto region = alignedClip(rect, image.size());
    if (!region)
        return {};
    if (placedAt)
        *placedAt = region->topLeft();

    const qreal strength = std::max<qreal>(radius, 2);
    const BlurKey key{image.cacheKey(), *region, strength};
    if (auto cached = blurCache().find(key))
        return *cached;

    const QImage part = image.copy(*region);
    if (part.isNull())
        return {};
    const QPointF centre(region->width() / 2.0, region->height() / 2.0);
    const QImage result = ImageFilters::gaussianBlur(ImageFilters::pixelate(part, strength, centre),
                                                     std::min<qreal>(strength / 6, 4));
    blurCache().insert(key, result);
    return result;
}

QPointF AnnotationRenderer::calloutTailAnchor(const QRectF &rect, QPointF tip)
{
    const QRectF r = rect.normalized();
    const QPointF centre = r.center();
    const qreal dx = tip.x() - centre.x();
    const qreal dy = tip.y() - centre.y();
    const qreal nx = std::abs(dx) / std::max<qreal>(r.width() / 2, 0.001);
    const qreal ny = std::abs(dy) / std::max<qreal>(r.height() / 2, 0.001);
    if (nx > ny)
        return QPointF(dx < 0 ? r.left() : r.right(), centre.y());
    return QPointF(centre.x(), dy < 0 ? r.top() : r.bottom());
}

QPainterPath AnnotationRenderer::arrowHeadPath(QPointF start, QPointF tip, qreal length)
{
    const double a = std::atan2(tip.y() - start.y(), tip.x() - start.x());
    const double spread = std::numbers::pi / 6;
    QPainterPath head;
    head.moveTo(tip.x() - length * std::cos(a - spread), tip.y() - length * std::sin(a - spread));
    head.lineTo(tip);
    head.lineTo(tip.x() - length * std::cos(a + spread), tip.y() - length * std::sin(a + spread));
    return head;
}

void AnnotationRenderer::drawCentredNumber(QPainter &painter, int number, QPointF center,
                                           qreal fontSize)
{
    const TextAttributes attributes{AnnotationTextLayout::systemFont(fontSize, QFont::Bold),
                                    Qt::white, Qt::AlignLeft};
    const AnnotationTextLayout layout(QString::number(number), attributes,
                                      AnnotationTextLayout::maximumBoxWidth);
    const QSizeF size = layout.usedSize();
    layout.draw(painter, center - QPointF(size.width() / 2, size.height() / 2));
}

void AnnotationRenderer::clearBlurCache()
{
    blurCache().clear();
}

void AnnotationRenderer::clearShadowCache()
{
    shadowCache().clear();
}
