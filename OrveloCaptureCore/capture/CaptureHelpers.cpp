#include "capture/CaptureHelpers.h"

#include "annotation/SharedPNG.h"
#include "capture/PNGBandEncoder.h"
#include "capture/UserAppWindows.h"

#include <algorithm>
#include <cmath>

#include <QCalendar>
#include <QHash>
#include <QLocale>

namespace CaptureHelpers {

qint64 roundHalfAwayFromZero(double value)
{
    return qint64(std::round(value)); // std::round rounds halves away from zero
}

std::optional<ScreenDisplay> displayContaining(const QList<ScreenDisplay> &displays, QPointF point)
{
    for (const ScreenDisplay &display : displays) {
        const QRectF f(display.frame);
        if (f.left() <= point.x() && point.x() < f.left() + f.width() && f.top() <= point.y() &&
            point.y() < f.top() + f.height())
            return display;
    }
    return std::nullopt;
}

QRectF displayLocalRect(const QRectF &globalRect, const QRectF &displayFrame)
{
    return QRectF(globalRect.topLeft() - displayFrame.topLeft(), globalRect.size());
}

QString formattedTimestamp(const QDateTime &moment)
{
    return QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd HH-mm-ss"),
                                 QCalendar(QCalendar::System::Gregorian));
}

QCoro::Task<std::optional<QByteArray>> pngDataOffThread(const QImage &image)
{
    const std::shared_ptr<const SharedPNG> png =
        SharedPNG::encode(image, [](const QImage &frame) { return PNGBandEncoder::encode(frame); });
    co_return co_await png->bytes();
}

QList<PickerApp> pickerApplications(const ShareableContent &content)
{
    QHash<qint64, int> counts;
    for (const ScreenWindow &window : userAppWindows(content.windows))
        ++counts[window.owningApplication->processID];
    QList<PickerApp> apps;
    for (const ScreenApplication &app : content.applications) {
        if (const int count = counts.value(app.processID); count > 0)
            apps.append({app, count});
    }
    std::stable_sort(apps.begin(), apps.end(), [](const PickerApp &a, const PickerApp &b) {
        return QString::localeAwareCompare(a.app.applicationName.toCaseFolded(),
                                           b.app.applicationName.toCaseFolded()) < 0;
    });
    return apps;
}

} // namespace CaptureHelpers
