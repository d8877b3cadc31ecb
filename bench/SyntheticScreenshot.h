#pragma once

#include "annotation/AnnotationDocument.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRect>

// A full-HD application window as PNG: title bar, side panel, rows of "text" and a
// photo-like noise area, so the file is about as large as a real screenshot's rather
// than a flat colour's. The same seed draws the same picture.
inline QByteArray syntheticScreenshotPNG(int seed, const QColor &sidePanel, const QRect &photo)
{
    QRandomGenerator random(quint32(seed + 1));
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1920, 48, QColor(40, 44, 52));
    painter.fillRect(0, 48, 280, 1032, sidePanel);
    for (int row = 0; row < 60; ++row) {
        painter.fillRect(300, 70 + row * 16, 200 + int(random.bounded(1300)), 8,
                         QColor::fromHsv(int(random.bounded(360)), 40, 90));
    }
    painter.end();
    for (int y = photo.top(); y <= photo.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = photo.left(); x <= photo.right(); ++x)
            line[x] = qRgb(int(random.bounded(256)), (x + y) & 0xff, (x * y) & 0xff);
    }
    return *AnnotationDocument::encodePNG(image);
}
