#pragma once

#include "platform/ScreenCapture.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <qcoro/qcorotask.h>

#include <optional>

// One entry of the application picker: a running application with the number of its
// windows that pass the user-window filter. Identified by its process.
struct PickerApp
{
    ScreenApplication app;
    int windowCount = 0;

    qint64 id() const { return app.processID; }
};

namespace CaptureHelpers {

// Rounds halves away from zero, as the capture sizes are specified.
qint64 roundHalfAwayFromZero(double value);

// The first display, in the given order, whose frame contains `point`. Left and top
// edges belong to a display, right and bottom edges do not, so a point on the edge
// shared by two stacked displays belongs to the lower one.
std::optional<ScreenDisplay> displayContaining(const QList<ScreenDisplay> &displays, QPointF point);

// A rectangle in global coordinates made local to the display whose frame is
// `displayFrame`: measured from the display's top-left corner.
QRectF displayLocalRect(const QRectF &globalRect, const QRectF &displayFrame);

// The current local time as "yyyy-MM-dd HH-mm-ss": Gregorian calendar, ASCII digits,
// whatever the user's locale.
QString formattedTimestamp(const QDateTime &moment);

// The image as PNG bytes, unscaled, encoded on the thread pool; nothing when it cannot
// be encoded.
QCoro::Task<std::optional<QByteArray>> pngDataOffThread(const QImage &image);

// The picker's applications: those owning at least one user window, with the number
// of such windows, sorted by name ignoring case; equal names keep the query's order.
QList<PickerApp> pickerApplications(const ShareableContent &content);

} // namespace CaptureHelpers
