#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>
#include <functional>
#include <optional>

// The date groups of the screenshot and recording galleries, in the order they are
// shown. Raw values are stable.
enum class GalleryDateBucket { today = 0, yesterday = 1, thisWeek = 2, earlier = 3 };

// The calendar a date is judged in: days begin at midnight in `timeZone`, weeks on
// `firstDayOfWeek`; `locale` writes the time labels.
struct GalleryCalendar
{
    QTimeZone timeZone;
    Qt::DayOfWeek firstDayOfWeek = Qt::Monday;
    QLocale locale;

    // The user's: the system time zone, the system locale and its first weekday.
    static GalleryCalendar current();
};

namespace GalleryDateBuckets {

inline constexpr std::array<GalleryDateBucket, 4> allCases{
    GalleryDateBucket::today, GalleryDateBucket::yesterday, GalleryDateBucket::thisWeek,
    GalleryDateBucket::earlier};

std::optional<GalleryDateBucket> fromRawValue(int raw);
inline int rawValue(GalleryDateBucket bucket)
{
    return int(bucket);
}
// "Today", "Yesterday", "This week", "Earlier".
QString title(GalleryDateBucket bucket);

// Same calendar day as `now`, else the day before, else within the week that holds
// `now` (its start and the start of the next week both count), else earlier. A date
// of yesterday stays "yesterday" when it lies in the previous week.
GalleryDateBucket bucket(const QDateTime &date, const QDateTime &now,
                         const GalleryCalendar &calendar);

// The time of day in the locale's short form; this week's and older items also show an
// abbreviated date before it.
QString timeLabel(GalleryDateBucket bucket, const QDateTime &date,
                  const GalleryCalendar &calendar = GalleryCalendar::current());

} // namespace GalleryDateBuckets

template<typename T>
struct GallerySection
{
    GalleryDateBucket bucket;
    QList<T> items;
};

// Groups items by the bucket of their date against `now`, buckets in display order,
// items in the order given; buckets without items are left out.
template<typename T>
QList<GallerySection<T>> gallerySections(const QList<T> &items,
                                         const std::function<QDateTime(const T &)> &dateOf,
                                         const QDateTime &now = QDateTime::currentDateTime(),
                                         const GalleryCalendar &calendar = GalleryCalendar::current())
{
    std::array<QList<T>, GalleryDateBuckets::allCases.size()> grouped;
    for (const T &item : items)
        grouped[size_t(GalleryDateBuckets::bucket(dateOf(item), now, calendar))].append(item);
    QList<GallerySection<T>> sections;
    for (const GalleryDateBucket bucket : GalleryDateBuckets::allCases) {
        if (!grouped[size_t(bucket)].isEmpty())
            sections.append({bucket, grouped[size_t(bucket)]});
    }
    return sections;
}
