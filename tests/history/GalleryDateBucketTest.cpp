#include "history/GalleryDateBucket.h"

#include <gtest/gtest.h>

namespace {

using B = GalleryDateBucket;

QDateTime at(const char *iso, const QTimeZone &zone)
{
    return QDateTime(QDate::fromString(QString::fromLatin1(iso).left(10), Qt::ISODate),
                     QTime::fromString(QString::fromLatin1(iso).mid(11), QStringLiteral("HH:mm")), zone);
}

GalleryCalendar calendar(const char *zone, Qt::DayOfWeek first = Qt::Monday,
                         QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates))
{
    return {QTimeZone(QByteArray(zone)), first, locale};
}

} // namespace

TEST(GalleryDateBucketTest, DatesFallIntoTheirBucketAgainstTheGivenNow)
{
    struct Row
    {
        const char *name;
        const char *now; // in the row's zone
        const char *date;
        const char *zone;
        Qt::DayOfWeek firstDay;
        B expected;
    } rows[] = {
        // Wednesday 5 March 2025, 10:00.
        {"midnight the same day", "2025-03-05 10:00", "2025-03-05 00:00", "Europe/Berlin", Qt::Monday, B::today},
        {"later the same day", "2025-03-05 10:00", "2025-03-05 23:59", "Europe/Berlin", Qt::Monday, B::today},
        {"last minute of the day before", "2025-03-05 10:00", "2025-03-04 23:59", "Europe/Berlin", Qt::Monday,
         B::yesterday},
        {"Monday of the week", "2025-03-05 10:00", "2025-03-03 09:00", "Europe/Berlin", Qt::Monday, B::thisWeek},
        {"Sunday before, weeks from Monday", "2025-03-05 10:00", "2025-03-02 12:00", "Europe/Berlin", Qt::Monday,
         B::earlier},
        {"Sunday before, weeks from Sunday", "2025-03-05 10:00", "2025-03-02 12:00", "Europe/Berlin", Qt::Sunday,
         B::thisWeek},
        {"tomorrow in the same week", "2025-03-05 10:00", "2025-03-06 12:00", "Europe/Berlin", Qt::Monday,
         B::thisWeek},
        {"next Monday", "2025-03-05 10:00", "2025-03-10 12:00", "Europe/Berlin", Qt::Monday, B::earlier},
        {"last year, same day", "2025-03-05 10:00", "2024-03-05 10:00", "Europe/Berlin", Qt::Monday, B::earlier},
        // Monday 3 March: yesterday is Sunday, the last day of the previous week.
        {"yesterday in the previous week", "2025-03-03 08:00", "2025-03-02 20:00", "Europe/Berlin", Qt::Monday,
         B::yesterday},
        {"two days back in the previous week", "2025-03-03 08:00", "2025-03-01 20:00", "Europe/Berlin", Qt::Monday,
         B::earlier},
        // Sunday 9 March: tomorrow begins a new week.
        {"tomorrow begins a new week", "2025-03-09 10:00", "2025-03-10 12:00", "Europe/Berlin", Qt::Monday,
         B::earlier},
        // Wednesday 1 January 2025: the week began in the old year.
        {"new year's eve", "2025-01-01 10:00", "2024-12-31 22:00", "Europe/Berlin", Qt::Monday, B::yesterday},
        {"Monday of the old year", "2025-01-01 10:00", "2024-12-30 09:00", "Europe/Berlin", Qt::Monday,
         B::thisWeek},
        {"Sunday of the old year, weeks from Monday", "2025-01-01 10:00", "2024-12-29 09:00", "Europe/Berlin",
         Qt::Monday, B::earlier},
        {"Sunday of the old year, weeks from Sunday", "2025-01-01 10:00", "2024-12-29 09:00", "Europe/Berlin",
         Qt::Sunday, B::thisWeek},
        // Sunday 30 March 2025 the clocks go forward in Berlin: the week still begins at
        // Monday's midnight.
        {"week over the clock change, first minute", "2025-03-30 12:00", "2025-03-24 00:00", "Europe/Berlin",
         Qt::Monday, B::thisWeek},
        {"week over the clock change, minute before", "2025-03-30 12:00", "2025-03-23 23:59", "Europe/Berlin",
         Qt::Monday, B::earlier},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QTimeZone zone{QByteArray(row.zone)};
        EXPECT_EQ(GalleryDateBuckets::bucket(at(row.date, zone), at(row.now, zone), calendar(row.zone, row.firstDay)),
                  row.expected);
    }
}

TEST(GalleryDateBucketTest, DaysAreTheCalendarTimeZones)
{
    // 01:00 UTC on 5 March and half past eleven the evening before, UTC.
    const QDateTime now(QDate(2025, 3, 5), QTime(1, 0), QTimeZone("UTC"));
    const QDateTime date(QDate(2025, 3, 4), QTime(23, 30), QTimeZone("UTC"));
    EXPECT_EQ(GalleryDateBuckets::bucket(date, now, calendar("UTC")), B::yesterday);
    // In Berlin both fall on 5 March; in Tokyo too; in New York both on 4 March.
    EXPECT_EQ(GalleryDateBuckets::bucket(date, now, calendar("Europe/Berlin")), B::today);
    EXPECT_EQ(GalleryDateBuckets::bucket(date, now, calendar("Asia/Tokyo")), B::today);
    EXPECT_EQ(GalleryDateBuckets::bucket(date, now, calendar("America/New_York")), B::today);
    // Judged against the now given, not the clock.
    const QDateTime longAgo(QDate(2001, 6, 1), QTime(12, 0), QTimeZone("UTC"));
    EXPECT_EQ(GalleryDateBuckets::bucket(longAgo, longAgo.addSecs(3600), calendar("UTC")), B::today);
}

TEST(GalleryDateBucketTest, RawValuesAndTitles)
{
    const QStringList titles{QStringLiteral("Today"), QStringLiteral("Yesterday"), QStringLiteral("This week"),
                             QStringLiteral("Earlier")};
    for (int raw = 0; raw < 4; ++raw) {
        const std::optional<B> bucket = GalleryDateBuckets::fromRawValue(raw);
        ASSERT_TRUE(bucket);
        EXPECT_EQ(GalleryDateBuckets::rawValue(*bucket), raw);
        EXPECT_EQ(GalleryDateBuckets::title(*bucket), titles[raw]);
        EXPECT_EQ(GalleryDateBuckets::allCases[size_t(raw)], *bucket);
    }
    EXPECT_FALSE(GalleryDateBuckets::fromRawValue(4));
    EXPECT_FALSE(GalleryDateBuckets::fromRawValue(-1));
}

TEST(GalleryDateBucketTest, TimeLabelsShowADateOnlyForOlderBuckets)
{
    const GalleryCalendar english = calendar("Europe/Berlin");
    const QDateTime moment(QDate(2025, 3, 7), QTime(14, 5), QTimeZone("Europe/Berlin"));
    const QString time = english.locale.toString(QTime(14, 5), QLocale::ShortFormat);
    EXPECT_TRUE(time.startsWith(QStringLiteral("2:05"))) << time.toStdString();
    EXPECT_EQ(GalleryDateBuckets::timeLabel(B::today, moment, english), time);
    EXPECT_EQ(GalleryDateBuckets::timeLabel(B::yesterday, moment, english), time);
    EXPECT_EQ(GalleryDateBuckets::timeLabel(B::thisWeek, moment, english), QStringLiteral("Mar 7, 2025, ") + time);
    EXPECT_EQ(GalleryDateBuckets::timeLabel(B::earlier, moment, english), QStringLiteral("Mar 7, 2025, ") + time);
    // Written in the calendar's zone: 14:05 in Berlin is 22:05 in Tokyo.
    const GalleryCalendar tokyo = calendar("Asia/Tokyo");
    EXPECT_TRUE(GalleryDateBuckets::timeLabel(B::today, moment, tokyo).startsWith(QStringLiteral("10:05")));
    // Another locale's own order and month names, without the weekday.
    const GalleryCalendar german = calendar("Europe/Berlin", Qt::Monday, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(GalleryDateBuckets::timeLabel(B::earlier, moment, german), QStringLiteral("7. M\u00E4rz 2025, 14:05"));
}

TEST(GalleryDateBucketTest, SectionsKeepBucketOrderAndItemOrder)
{
    struct Item
    {
        QString name;
        QDateTime when;
    };
    const GalleryCalendar cal = calendar("UTC");
    const QDateTime now(QDate(2025, 3, 5), QTime(10, 0), QTimeZone("UTC"));
    const std::function<QDateTime(const Item &)> dateOf = [](const Item &item) { return item.when; };
    EXPECT_TRUE(gallerySections(QList<Item>{}, dateOf, now, cal).isEmpty());

    const QList<Item> items{
        {QStringLiteral("old"), now.addDays(-30)},   {QStringLiteral("today 2"), now.addSecs(-60)},
        {QStringLiteral("yesterday"), now.addDays(-1)}, {QStringLiteral("today 1"), now.addSecs(-3600)},
        {QStringLiteral("older"), now.addDays(-40)},
    };
    const auto sections = gallerySections(items, dateOf, now, cal);
    ASSERT_EQ(sections.size(), 3);
    const auto names = [](const QList<Item> &list) {
        QStringList out;
        for (const Item &item : list)
            out << item.name;
        return out;
    };
    EXPECT_EQ(sections[0].bucket, B::today);
    EXPECT_EQ(names(sections[0].items), (QStringList{QStringLiteral("today 2"), QStringLiteral("today 1")}));
    EXPECT_EQ(sections[1].bucket, B::yesterday);
    EXPECT_EQ(sections[2].bucket, B::earlier);
    EXPECT_EQ(names(sections[2].items), (QStringList{QStringLiteral("old"), QStringLiteral("older")}));

    const auto oneDay = gallerySections(items.mid(1, 1) + items.mid(3, 1), dateOf, now, cal);
    ASSERT_EQ(oneDay.size(), 1);
    EXPECT_EQ(oneDay[0].items.size(), 2);
}
