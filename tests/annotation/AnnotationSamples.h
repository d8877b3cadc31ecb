#pragma once

#include "annotation/Annotation.h"

#include <QImage>
#include <QList>

// One annotation of every shape kind, in kind order, with values that survive a file
// unchanged (colours of whole 8-bit steps, standard rectangles, text boxes of 24 or more).
inline QList<Annotation> everyKind()
{
    using S = AnnotationShape;
    const QColor orange(253, 87, 29);
    const QColor seeThrough(10, 200, 30, 128);
    QList<Annotation> all{
        Annotation::make(S::Stroke{{{1, 2}, {3.25, 4.5}, {10, 1}}, orange, 3}),
        Annotation::make(S::Highlighter{{{0, 0}, {20, 0}}, seeThrough, 12.5}),
        Annotation::make(S::Arrow{{5, 5}, {50, 40}, Qt::blue, 4}),
        Annotation::make(S::Line{{0, 10}, {20, 10}, Qt::green, 2}),
        Annotation::make(S::Text{QStringLiteral("Two\nlines ✓"), {8, 9}, Qt::black, 18, 120}),
        Annotation::make(S::NumberedStep{12, {30, 30}, 14, orange}),
        Annotation::make(S::BlurRect{{10, 10, 40, 30}, 20}),
        Annotation::make(S::Spotlight{{60, 40}, 25.5}),
        Annotation::make(S::Rect{{2, 3, 40, 20}, Qt::red, 5}),
        Annotation::make(S::FilledRect{{0, 0, 10, 10}, Qt::black}, true),
        Annotation::make(S::Ellipse{{5, 6, 30, 20}, Qt::magenta, 2}),
        Annotation::make(S::FilledEllipse{{7, 8, 9, 10}, seeThrough}),
        Annotation::make(S::RedactStroke{{{1, 1}, {9, 9}}, 6}, false, true),
        Annotation::make(
            S::Callout{{10, 10, 100, 50}, {5, 90}, QStringLiteral("Look"), orange, 16, true}),
        Annotation::make(S::Crop{{4, 4, 60, 30}}),
    };
    return all;
}

inline QImage sampleImage(int width = 64, int height = 48)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 4) % 256, (y * 5) % 256, 90, 255));
    }
    return image;
}
