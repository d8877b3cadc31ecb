#include "AnnotationText.h"

#include "CalloutText.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

TextAttributes AnnotationText::attributes(qreal fontSize, const QColor &color)
{
    return TextAttributes{AnnotationTextLayout::systemFont(fontSize, QFont::Normal), color,
                          Qt::AlignLeft};
}

QSizeF AnnotationText::measure(const QString &text, qreal fontSize, qreal maxWidth)
{
    const AnnotationTextLayout layout(text, attributes(fontSize, Qt::black),
                                      std::max<qreal>(maxWidth, 1));
    const QSizeF used = layout.usedSize();
    return QSizeF(std::ceil(used.width()), std::ceil(used.height()));
}

void AnnotationText::draw(QPainter &painter, const QString &content, QPointF origin, qreal fontSize,
                          qreal width, const QColor &color)
{
    const AnnotationTextLayout layout(content, attributes(fontSize, color),
                                      std::max(width, minimumBoxWidth));
    layout.draw(painter, origin);
}

TextAttributes CalloutText::attributes(qreal fontSize, const QColor &color)
{
    return TextAttributes{AnnotationTextLayout::systemFont(fontSize, QFont::Bold), color,
                          Qt::AlignHCenter};
}

qreal CalloutText::height(const QString &content, qreal fontSize, qreal width)
{
    return AnnotationTextLayout(content, attributes(fontSize, Qt::black), width)
        .usedSize()
        .height();
}
