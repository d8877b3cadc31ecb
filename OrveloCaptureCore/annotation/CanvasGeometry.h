#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Crop rectangle handles: corners and edge midpoints, clockwise from the top left.
enum class CropHandle { tl, t, tr, r, br, b, bl, l };

// How the canvas fits an image into its view and maps between view points (the
// widget's coordinates, y down) and image pixels. Pure values: the canvas builds one
// for every event and every frame from its size and its document, so nothing is
// cached across changes of either.
struct CanvasGeometry
{
    QSizeF bounds;                     // the view's size in points
    QSizeF imageSize;                  // the base image in pixels
    std::optional<QRectF> appliedCrop; // the document's applied crop, if any

    // The part of the image shown: the crop when it has a positive size, else the
    // whole image.
    QRectF srcRect() const;
    // The shown part scaled to fit the bounds and centred in them, without margin and
    // without an upper scale limit; the bounds themselves when the part has no size.
    QRectF fitted() const;
    // View points per image pixel for drawing (1 when the shown part has no width).
    qreal drawScale() const;
    // View points per image pixel for hit sizes and key steps; never 0.
    qreal hitScale() const;

    QPointF viewToImage(QPointF viewPoint) const;
    QPointF toViewPoint(QPointF imagePoint) const;
    QRectF toViewRect(const QRectF &imageRect) const;

    // A point pushed into the shown part, component-wise.
    QPointF clampedToSource(QPointF imagePoint) const;
    // A rectangle pushed inside the shown part, keeping its size where it fits.
    QRectF clampRectToImage(const QRectF &rect) const;
    // A rectangle limited to the whole image: moved inside keeping its size, or
    // intersected with it.
    QRectF clampedToImage(const QRectF &rect, bool preserveSize) const;

    // Whether a drag between two image points is longer than 12 view points.
    bool calloutDragQualifies(QPointF from, QPointF to) const;
    // Bubble and tip of a callout dragged from `from` (the tip) towards `to`.
    std::pair<QRectF, QPointF> calloutGeometry(QPointF from, QPointF to, qreal fontSize) const;

    // The eight handles of a crop rectangle in view points, in hit-test order.
    static QList<std::pair<CropHandle, QPointF>> cropHandlePoints(const QRectF &viewRect);
    // The first handle within 12 view points of the point on both axes.
    static std::optional<CropHandle> cropHandleHit(QPointF viewPoint, const QRectF &viewRect);
    // The rectangle with the edges the handle controls moved to the point, normalised.
    static QRectF resizedCropRect(const QRectF &rect, CropHandle handle, QPointF point);
};
