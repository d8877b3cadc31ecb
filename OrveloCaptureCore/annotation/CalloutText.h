#pragma once

#include "AnnotationTextLayout.h"

// Text of callouts: the bold system font, centred lines, wrapping at word boundaries.
class CalloutText
{
public:
    static TextAttributes attributes(qreal fontSize, const QColor &color);

    // Height of `content` laid out as callout text within `width` (not rounded); an
    // empty text has one line's height.
    static qreal height(const QString &content, qreal fontSize, qreal width);
};
