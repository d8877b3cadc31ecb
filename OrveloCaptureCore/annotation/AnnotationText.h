#pragma once

#include "AnnotationTextLayout.h"

#include <QPointF>

class QPainter;

// Text of plain text marks: the regular system font, natural alignment, wrapping at
// word boundaries.
class AnnotationText
{
public:
    // A text box is never narrower than this.
    static constexpr qreal minimumBoxWidth = 24;

    static TextAttributes attributes(qreal fontSize, const QColor &color);

    // The size `text` takes as a text mark laid out within max(maxWidth, 1), each side
    // rounded up to a whole pixel. An empty text measures as one line.
    static QSizeF measure(const QString &text, qreal fontSize, qreal maxWidth);

    // Draws a text mark with its box's top-left corner at `origin`, wrapping at
    // max(width, minimumBoxWidth).
    static void draw(QPainter &painter, const QString &content, QPointF origin, qreal fontSize,
                     qreal width, const QColor &color);
};
