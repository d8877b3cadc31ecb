#include "history/GalleryDateBucket.h"

#include <QRegularExpression>

GalleryCalendar GalleryCalendar::current()
{
    const QLocale locale = QLocale::system();
    return {QTimeZone::systemTimeZone(), locale.firstDayOfWeek(), locale};
}

namespace GalleryDateBuckets {

namespace {

QDateTime startOfDay(QDate day, const QTimeZone &zone)
{
    return day.startOfDay(zone);
}

// The locale's long date without its weekday and with short month names: "Mar 7, 2025"
// in American English, "7. März 2025" in German.
QString abbreviatedDatePattern(const QLocale &locale)
{
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy]*"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return pattern.trimmed();
}

} // namespace

std::optional<GalleryDateBucket> fromRawValue(int raw)
{
    if (raw < 0 || raw >= int(allCases.size()))
        return std::nullopt;
    return GalleryDateBucket(raw);
}

QString title(GalleryDateBucket bucket)
{
    switch (bucket) {
    case GalleryDateBucket::today:
        return QStringLiteral("Today");
    case GalleryDateBucket::yesterday:
        return QStringLiteral("Yesterday");
    case GalleryDateBucket::thisWeek:
        return QStringLiteral("This week");
    case GalleryDateBucket::earlier:
        break;
    }
    return QStringLiteral("Earlier");
}

GalleryDateBucket bucket(const QDateTime &date, const QDateTime &now, const GalleryCalendar &calendar)
{
    const QTimeZone &zone = calendar.timeZone;
    const QDate day = date.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return GalleryDateBucket::today;
    if (day == today.addDays(-1))
        return GalleryDateBucket::yesterday;
    const int back = (today.dayOfWeek() - int(calendar.firstDayOfWeek) + 7) % 7;
    const QDate weekStart = today.addDays(-back);
    // Measured as instants: a day that loses or gains an hour keeps its own length.
    const QDateTime from = startOfDay(weekStart, zone);
    const QDateTime to = startOfDay(weekStart.addDays(7), zone);
    if (from.isValid() && to.isValid() && date >= from && date <= to)
        return GalleryDateBucket::thisWeek;
    return GalleryDateBucket::earlier;
}

QString timeLabel(GalleryDateBucket bucket, const QDateTime &date, const GalleryCalendar &calendar)
{
    const QDateTime local = date.toTimeZone(calendar.timeZone);
    const QString time = calendar.locale.toString(local.time(), QLocale::ShortFormat);
    if (bucket == GalleryDateBucket::today || bucket == GalleryDateBucket::yesterday)
        return time;
    const QString day = calendar.locale.toString(local.date(), abbreviatedDatePattern(calendar.locale));
    return day + QStringLiteral(", ") + time;
}

} // namespace GalleryDateBuckets
