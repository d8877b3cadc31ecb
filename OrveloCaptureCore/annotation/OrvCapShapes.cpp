// Stored form of points, rectangles, colours and shape payloads.

#include "AnnotationText.h"
#include "OrvCapDocument.h"
#include "foundation/Overloaded.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Coordinates and sizes must be numbers; NaN or infinity would poison every later
// computation on the mark.
double finite(const RecordReader &r, QStringView key)
{
    const double value = r.required<double>(key);
    if (!std::isfinite(value)) {
        throw DecodingError(
            QStringLiteral("The value for key \"%1\" is not a finite number.")
                .arg(r.path().isEmpty() ? key.toString() : r.path() + u'.' + key.toString()));
    }
    return value;
}

std::optional<double> optionalFinite(const RecordReader &r, QStringView key)
{
    if (!r.contains(key))
        return std::nullopt;
    return finite(r, key);
}

QList<QPointF> toPoints(const QList<PointDTO> &points)
{
    QList<QPointF> out;
    out.reserve(points.size());
    for (const PointDTO &p : points)
        out.append(p.toPoint());
    return out;
}

QList<PointDTO> fromPoints(const QList<QPointF> &points)
{
    QList<PointDTO> out;
    out.reserve(points.size());
    for (const QPointF &p : points)
        out.append(PointDTO::from(p));
    return out;
}

} // namespace

PointDTO PointDTO::decode(const RecordReader &r)
{
    return {finite(r, u"x"), finite(r, u"y")};
}

void PointDTO::encode(RecordWriter &w) const
{
    w.set(u"x", x);
    w.set(u"y", y);
}

RectDTO RectDTO::from(const QRectF &rect)
{
    const QRectF standard = rect.normalized();
    return {standard.x(), standard.y(), standard.width(), standard.height()};
}

RectDTO RectDTO::decode(const RecordReader &r)
{
    return {finite(r, u"x"), finite(r, u"y"), finite(r, u"w"), finite(r, u"h")};
}

void RectDTO::encode(RecordWriter &w) const
{
    w.set(u"x", x);
    w.set(u"y", y);
    w.set(u"w", this->w);
    w.set(u"h", h);
}

ColorDTO ColorDTO::from(const QColor &color)
{
    if (!color.isValid())
        return {0, 0, 0, 1};
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColor ColorDTO::toColor() const
{
    auto unit = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(r), unit(g), unit(b), unit(a));
}

ColorDTO ColorDTO::decode(const RecordReader &r)
{
    return {finite(r, u"r"), finite(r, u"g"), finite(r, u"b"), finite(r, u"a")};
}

void ColorDTO::encode(RecordWriter &w) const
{
    w.set(u"r", r);
    w.set(u"g", g);
    w.set(u"b", b);
    w.set(u"a", a);
}

PolylineDTO PolylineDTO::decode(const RecordReader &r)
{
    return {r.required<QList<PointDTO>>(u"points"), r.required<ColorDTO>(u"color"),
            finite(r, u"width")};
}

void PolylineDTO::encode(RecordWriter &w) const
{
    w.set(u"points", points);
    w.set(u"color", color);
    w.set(u"width", width);
}

SegmentDTO SegmentDTO::decode(const RecordReader &r)
{
    return {r.required<PointDTO>(u"from"), r.required<PointDTO>(u"to"),
            r.required<ColorDTO>(u"color"), finite(r, u"width")};
}

void SegmentDTO::encode(RecordWriter &w) const
{
    w.set(u"from", from);
    w.set(u"to", to);
    w.set(u"color", color);
    w.set(u"width", width);
}

TextDTO TextDTO::decode(const RecordReader &r)
{
    return {r.required<QString>(u"content"), r.required<PointDTO>(u"origin"),
            r.required<ColorDTO>(u"color"), finite(r, u"fontSize"), optionalFinite(r, u"width")};
}

void TextDTO::encode(RecordWriter &w) const
{
    w.set(u"content", content);
    w.set(u"origin", origin);
    w.set(u"color", color);
    w.set(u"fontSize", fontSize);
    w.setIfPresent(u"width", width);
}

NumberedStepDTO NumberedStepDTO::decode(const RecordReader &r)
{
    return {r.required<int>(u"number"), r.required<PointDTO>(u"center"), finite(r, u"radius"),
            r.required<ColorDTO>(u"color")};
}

void NumberedStepDTO::encode(RecordWriter &w) const
{
    w.set(u"number", number);
    w.set(u"center", center);
    w.set(u"radius", radius);
    w.set(u"color", color);
}

BlurRectDTO BlurRectDTO::decode(const RecordReader &r)
{
    return {r.required<RectDTO>(u"rect"), finite(r, u"radius")};
}

void BlurRectDTO::encode(RecordWriter &w) const
{
    w.set(u"rect", rect);
    w.set(u"radius", radius);
}

SpotlightDTO SpotlightDTO::decode(const RecordReader &r)
{
    return {r.required<PointDTO>(u"center"), finite(r, u"radius")};
}

void SpotlightDTO::encode(RecordWriter &w) const
{
    w.set(u"center", center);
    w.set(u"radius", radius);
}

OutlineDTO OutlineDTO::decode(const RecordReader &r)
{
    return {r.required<RectDTO>(u"rect"), r.required<ColorDTO>(u"color"), finite(r, u"width")};
}

void OutlineDTO::encode(RecordWriter &w) const
{
    w.set(u"rect", rect);
    w.set(u"color", color);
    w.set(u"width", width);
}

FillDTO FillDTO::decode(const RecordReader &r)
{
    return {r.required<RectDTO>(u"rect"), r.required<ColorDTO>(u"color")};
}

void FillDTO::encode(RecordWriter &w) const
{
    w.set(u"rect", rect);
    w.set(u"color", color);
}

RedactStrokeDTO RedactStrokeDTO::decode(const RecordReader &r)
{
    return {r.required<QList<PointDTO>>(u"points"), finite(r, u"width")};
}

void RedactStrokeDTO::encode(RecordWriter &w) const
{
    w.set(u"points", points);
    w.set(u"width", width);
}

CalloutDTO CalloutDTO::decode(const RecordReader &r)
{
    return {r.required<RectDTO>(u"bubble"),  r.required<PointDTO>(u"tip"),
            r.required<QString>(u"content"), r.required<ColorDTO>(u"color"),
            finite(r, u"fontSize"),          r.optional<bool>(u"filled")};
}

void CalloutDTO::encode(RecordWriter &w) const
{
    w.set(u"bubble", bubble);
    w.set(u"tip", tip);
    w.set(u"content", content);
    w.set(u"color", color);
    w.set(u"fontSize", fontSize);
    w.setIfPresent(u"filled", filled);
}

CropDTO CropDTO::decode(const RecordReader &r)
{
    return {r.required<RectDTO>(u"rect")};
}

void CropDTO::encode(RecordWriter &w) const
{
    w.set(u"rect", rect);
}

ShapeDTO ShapeDTO::from(const AnnotationShape &shape)
{
    using S = AnnotationShape;
    const Payload payload = std::visit(
        Overloaded{
            [](const S::Stroke &s) -> Payload {
                return PolylineDTO{fromPoints(s.points), ColorDTO::from(s.color), s.width};
            },
            [](const S::Highlighter &s) -> Payload {
                return PolylineDTO{fromPoints(s.points), ColorDTO::from(s.color), s.width};
            },
            [](const S::Arrow &s) -> Payload {
                return SegmentDTO{PointDTO::from(s.from), PointDTO::from(s.to),
                                  ColorDTO::from(s.color), s.width};
            },
            [](const S::Line &s) -> Payload {
                return SegmentDTO{PointDTO::from(s.from), PointDTO::from(s.to),
                                  ColorDTO::from(s.color), s.width};
            },
            [](const S::Text &s) -> Payload {
                return TextDTO{s.content, PointDTO::from(s.origin), ColorDTO::from(s.color),
                               s.fontSize, s.width};
            },
            [](const S::NumberedStep &s) -> Payload {
                return NumberedStepDTO{s.number, PointDTO::from(s.center), s.radius,
                                       ColorDTO::from(s.color)};
            },
            [](const S::BlurRect &s) -> Payload {
                return BlurRectDTO{RectDTO::from(s.rect), s.radius};
            },
            [](const S::Spotlight &s) -> Payload {
                return SpotlightDTO{PointDTO::from(s.center), s.radius};
            },
            [](const S::Rect &s) -> Payload {
                return OutlineDTO{RectDTO::from(s.rect), ColorDTO::from(s.color), s.width};
            },
            [](const S::FilledRect &s) -> Payload {
                return FillDTO{RectDTO::from(s.rect), ColorDTO::from(s.color)};
            },
            [](const S::Ellipse &s) -> Payload {
                return OutlineDTO{RectDTO::from(s.rect), ColorDTO::from(s.color), s.width};
            },
            [](const S::FilledEllipse &s) -> Payload {
                return FillDTO{RectDTO::from(s.rect), ColorDTO::from(s.color)};
            },
            [](const S::RedactStroke &s) -> Payload {
                return RedactStrokeDTO{fromPoints(s.points), s.width};
            },
            [](const S::Callout &s) -> Payload {
                return CalloutDTO{RectDTO::from(s.bubble),
                                  PointDTO::from(s.tip),
                                  s.content,
                                  ColorDTO::from(s.color),
                                  s.fontSize,
                                  s.filled};
            },
            [](const S::Crop &s) -> Payload { return CropDTO{RectDTO::from(s.rect)}; },
        },
        shape.payload());
    return ShapeDTO{shape.kind(), payload};
}

AnnotationShape ShapeDTO::toShape() const
{
    using S = AnnotationShape;
    using K = AnnotationShape::Kind;
    switch (kind) {
    case K::Stroke: {
        const auto &p = std::get<PolylineDTO>(payload);
        return S::Stroke{toPoints(p.points), p.color.toColor(), p.width};
    }
    case K::Highlighter: {
        const auto &p = std::get<PolylineDTO>(payload);
        return S::Highlighter{toPoints(p.points), p.color.toColor(), p.width};
    }
    case K::Arrow: {
        const auto &p = std::get<SegmentDTO>(payload);
        return S::Arrow{p.from.toPoint(), p.to.toPoint(), p.color.toColor(), p.width};
    }
    case K::Line: {
        const auto &p = std::get<SegmentDTO>(payload);
        return S::Line{p.from.toPoint(), p.to.toPoint(), p.color.toColor(), p.width};
    }
    case K::Text: {
        const auto &p = std::get<TextDTO>(payload);
        const qreal width = p.width ? *p.width
                                    : AnnotationText::measure(p.content, p.fontSize,
                                                              std::numeric_limits<qreal>::max())
                                          .width();
        return S::Text{p.content, p.origin.toPoint(), p.color.toColor(), p.fontSize,
                       std::max(width, AnnotationText::minimumBoxWidth)};
    }
    case K::NumberedStep: {
        const auto &p = std::get<NumberedStepDTO>(payload);
        return S::NumberedStep{p.number, p.center.toPoint(), p.radius, p.color.toColor()};
    }
    case K::BlurRect: {
        const auto &p = std::get<BlurRectDTO>(payload);
        return S::BlurRect{p.rect.toRect(), p.radius};
    }
    case K::Spotlight: {
        const auto &p = std::get<SpotlightDTO>(payload);
        return S::Spotlight{p.center.toPoint(), p.radius};
    }
    case K::Rect: {
        const auto &p = std::get<OutlineDTO>(payload);
        return S::Rect{p.rect.toRect(), p.color.toColor(), p.width};
    }
    case K::FilledRect: {
        const auto &p = std::get<FillDTO>(payload);
        return S::FilledRect{p.rect.toRect(), p.color.toColor()};
    }
    case K::Ellipse: {
        const auto &p = std::get<OutlineDTO>(payload);
        return S::Ellipse{p.rect.toRect(), p.color.toColor(), p.width};
    }
    case K::FilledEllipse: {
        const auto &p = std::get<FillDTO>(payload);
        return S::FilledEllipse{p.rect.toRect(), p.color.toColor()};
    }
    case K::RedactStroke: {
        const auto &p = std::get<RedactStrokeDTO>(payload);
        return S::RedactStroke{toPoints(p.points), p.width};
    }
    case K::Callout: {
        const auto &p = std::get<CalloutDTO>(payload);
        return S::Callout{p.bubble.toRect(), p.tip.toPoint(), p.content,
                          p.color.toColor(), p.fontSize,      p.filled.value_or(false)};
    }
    case K::Crop:
        break;
    }
    return S::Crop{std::get<CropDTO>(payload).rect.toRect()};
}

ShapeDTO ShapeDTO::decode(const RecordReader &r)
{
    std::optional<AnnotationShape::Kind> found;
    int known = 0;
    for (auto it = r.map().cbegin(); it != r.map().cend(); ++it) {
        if (const auto kind = AnnotationShape::kindNamed(it.key())) {
            found = kind;
            ++known;
        }
    }
    if (known != 1) {
        throw DecodingError(QStringLiteral("The value for key \"%1\" is invalid: Invalid number "
                                           "of keys found, expected one.")
                                .arg(r.path()));
    }
    using K = AnnotationShape::Kind;
    const QString name = AnnotationShape::kindName(*found);
    ShapeDTO shape;
    shape.kind = *found;
    switch (*found) {
    case K::Stroke:
    case K::Highlighter:
        shape.payload = r.required<PolylineDTO>(name);
        break;
    case K::Arrow:
    case K::Line:
        shape.payload = r.required<SegmentDTO>(name);
        break;
    case K::Text:
        shape.payload = r.required<TextDTO>(name);
        break;
    case K::NumberedStep:
        shape.payload = r.required<NumberedStepDTO>(name);
        break;
    case K::BlurRect:
        shape.payload = r.required<BlurRectDTO>(name);
        break;
    case K::Spotlight:
        shape.payload = r.required<SpotlightDTO>(name);
        break;
    case K::Rect:
    case K::Ellipse:
        shape.payload = r.required<OutlineDTO>(name);
        break;
    case K::FilledRect:
    case K::FilledEllipse:
        shape.payload = r.required<FillDTO>(name);
        break;
    case K::RedactStroke:
        shape.payload = r.required<RedactStrokeDTO>(name);
        break;
    case K::Callout:
        shape.payload = r.required<CalloutDTO>(name);
        break;
    case K::Crop:
        shape.payload = r.required<CropDTO>(name);
        break;
    }
    return shape;
}

void ShapeDTO::encode(RecordWriter &w) const
{
    const QString name = AnnotationShape::kindName(kind);
    std::visit([&](const auto &p) { w.set(name, p); }, payload);
}
