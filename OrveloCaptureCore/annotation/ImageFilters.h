#pragma once

#include <QImage>
#include <QPointF>

// The two filters of blur regions, over premultiplied QImages. Usable from any thread.
class ImageFilters
{
public:
    // Square cells `cellSize` pixels wide whose corners lie on a grid through `anchor`
    // (in the image's pixel space); each cell takes the mean colour of its pixels.
    static QImage pixelate(const QImage &image, qreal cellSize, QPointF anchor);

    // Gaussian blur with standard deviation `sigma`; beyond its edges the image
    // continues with its edge pixels, so the borders do not darken or fade.
    static QImage gaussianBlur(const QImage &image, qreal sigma);
};
