#pragma once

#include <optional>

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class AnnotationDocument;
class QPainter;

// Flattens a document into one image: the base image with every annotation painted
// over it in list order. This fixes how each kind of mark looks in every saved,
// copied, exported or derived image. QImage and QPainter only, so it runs on any
// thread; the document must not be edited while it is rendered.
class AnnotationRenderer
{
public:
    // A numbered badge centred at (x, y) percent of the full image's width and height.
    struct Marker
    {
        int number = 0;
        double x = 0;
        double y = 0;
    };

    // The flattened image, cut to the document's applied crop (the crop the editor
    // shows), so that what is saved equals what is seen. Premultiplied ARGB, the size
    // of the base image or of the crop. Null when the base image is empty or the
    // bitmap cannot be made.
    static QImage render(const AnnotationDocument &document);

    // The flattened image with the badges on top, never cut. A radius below 9 draws
    // radius 8; no colour means the brand orange. Null on the same failures.
    static QImage render(const AnnotationDocument &document, const QList<Marker> &markers,
                         int markerRadius, std::optional<QColor> markerColor = std::nullopt);

    // The pixelated and softened copy of the part of `image` under `rect`, rounded
    // outward to whole pixels and clipped to the image; it belongs at that clipped
    // part's top-left corner (returned in `placedAt` when given). Null when the part
    // is less than one pixel wide or high. Results are cached per image, part and
    // strength.
    static QImage pixelatedRegion(const QImage &image, const QRectF &rect, qreal radius,
                                  QPoint *placedAt = nullptr);

    // Where a callout's tail leaves the bubble `rect` on its way to `tip`: the middle of
    // the side facing the tip, top or bottom on a tie.
    static QPointF calloutTailAnchor(const QRectF &rect, QPointF tip);

    // The open two-armed head of an arrow or callout tail: arms `length` long at 30
    // degrees either side of the shaft from `start`, meeting at `tip`.
    static QPainterPath arrowHeadPath(QPointF start, QPointF tip, qreal length);

    // Draws `number` in white bold at `fontSize` pixels, centred on `center` by its
    // measured size (step markers and tour badges).
    static void drawCentredNumber(QPainter &painter, int number, QPointF center, qreal fontSize);

    // The default fill of marker badges.
    static QColor brandOrange() { return QColor(253, 87, 29); }

    // Empties the cache of blur regions.
    static void clearBlurCache();

    // Empties the cache of softened callout shadows.
    static void clearShadowCache();
};
