#pragma once

#include "SelectionHandle.h"

#include <optional>
#include <type_traits>
#include <variant>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// The geometry and style of one mark. Every position, size, width, radius and font
// size is in base-image pixels: origin at the image's top-left corner, y down.
// Shapes have no equality; annotations are compared by id only.
class AnnotationShape
{
public:
    struct Stroke
    {
        QList<QPointF> points;
        QColor color;
        qreal width = 0;
    };
    struct Highlighter
    {
        QList<QPointF> points;
        QColor color;
        qreal width = 0;
    };
    struct Arrow
    {
        QPointF from;
        QPointF to;
        QColor color;
        qreal width = 0;
    };
    struct Line
    {
        QPointF from;
        QPointF to;
        QColor color;
        qreal width = 0;
    };
    // `origin` is the box's top-left corner; `width` its wrapping width.
    struct Text
    {
        QString content;
        QPointF origin;
        QColor color;
        qreal fontSize = 0;
        qreal width = 0;
    };
    struct NumberedStep
    {
        int number = 0;
        QPointF center;
        qreal radius = 0;
        QColor color;
    };
    struct BlurRect
    {
        QRectF rect;
        qreal radius = 0;
    };
    struct Spotlight
    {
        QPointF center;
        qreal radius = 0;
    };
    struct Rect
    {
        QRectF rect;
        QColor color;
        qreal width = 0;
    };
    struct FilledRect
    {
        QRectF rect;
        QColor color;
    };
    struct Ellipse
    {
        QRectF rect;
        QColor color;
        qreal width = 0;
    };
    struct FilledEllipse
    {
        QRectF rect;
        QColor color;
    };
    // No tool makes it; documents from files may hold it.
    struct RedactStroke
    {
        QList<QPointF> points;
        qreal width = 0;
    };
    struct Callout
    {
        QRectF bubble;
        QPointF tip;
        QString content;
        QColor color;
        qreal fontSize = 0;
        bool filled = false;
    };
    // The document's crop region; never drawn, hit or selected.
    struct Crop
    {
        QRectF rect;
    };

    // Same order as Kind.
    using Payload =
        std::variant<Stroke, Highlighter, Arrow, Line, Text, NumberedStep, BlurRect, Spotlight,
                     Rect, FilledRect, Ellipse, FilledEllipse, RedactStroke, Callout, Crop>;

    enum class Kind {
        Stroke,
        Highlighter,
        Arrow,
        Line,
        Text,
        NumberedStep,
        BlurRect,
        Spotlight,
        Rect,
        FilledRect,
        Ellipse,
        FilledEllipse,
        RedactStroke,
        Callout,
        Crop,
    };
    static constexpr int kindCount = int(std::variant_size_v<Payload>);

    template <typename P>
    requires std::is_constructible_v<Payload, P> AnnotationShape(P payload)
        : m_payload(std::move(payload))
    {
    }

    Kind kind() const { return Kind(m_payload.index()); }
    const Payload &payload() const { return m_payload; }
    Payload &payload() { return m_payload; }

    template <typename P> const P *as() const { return std::get_if<P>(&m_payload); }
    template <typename P> P *as() { return std::get_if<P>(&m_payload); }

    // The area the mark covers, for selection outlines, handles and move limits.
    QRectF bounds() const;

    // Edits of the selection controller. Moving keeps every style value; with
    // `keepCalloutTip` a callout's bubble moves while its tail tip stays.
    AnnotationShape translated(QPointF delta, bool keepCalloutTip) const;
    // Drags one box handle of a resizable kind (text, blur, spotlight, rectangles,
    // ellipses, callout, crop) to `point`; dragging an edge across the opposite one
    // turns the box over. Texts and callouts scale their font with the box height.
    // Other kinds and handles come back unchanged.
    AnnotationShape resizingRect(SelectionHandle handle, QPointF point) const;
    // The style values each kind carries, replaced by those given; absent values keep
    // the shape's own. A callout given a font size refits its bubble (it only grows).
    AnnotationShape styled(std::optional<QColor> color, std::optional<qreal> width,
                           std::optional<qreal> fontSize) const;

    // The kind's stored name ("stroke", "numberedStep", ...), as the document file uses it.
    static QString kindName(Kind kind);
    static std::optional<Kind> kindNamed(QStringView name);

private:
    Payload m_payload;
};
