#include "mainwindow/SearchResultItem.h"

#include "history/CaptureHistoryEntry.h"
#include "recording/RecordingHistoryEntry.h"
#include "tours/TourListEntry.h"

#include <QRegularExpression>

namespace {

// Upper-case hexadecimal groups joined by hyphens, without braces.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

SearchResultItem SearchResultItem::forTour(const TourListEntry &entry)
{
    SearchResultItem item;
    item.id = QStringLiteral("sop-") + entry.id;
    item.kind = Kind::tour;
    item.title = entry.name;
    item.subtitle = QStringLiteral("SOP");
    item.tourId = entry.odooTourId;
    item.sopEntryID = entry.id;
    return item;
}

SearchResultItem SearchResultItem::forCapture(const CaptureHistoryEntry &entry,
                                              const QLocale &locale)
{
    SearchResultItem item;
    item.id = QStringLiteral("cap-") + uuidText(entry.id);
    item.kind = Kind::capture;
    item.title = entry.sourceDescription;
    item.subtitle = QStringLiteral("Screenshot \u00B7 ") + timeText(entry.timestamp, locale);
    item.captureEntryID = entry.id;
    return item;
}

SearchResultItem SearchResultItem::forRecording(const RecordingHistoryEntry &entry,
                                                const QLocale &locale)
{
    SearchResultItem item;
    item.id = QStringLiteral("rec-") + uuidText(entry.id);
    item.kind = Kind::recording;
    item.title = entry.name;
    item.subtitle = QStringLiteral("Recording \u00B7 ") + timeText(entry.timestamp, locale);
    return item;
}

QString SearchResultItem::timeText(const QDateTime &timestamp, const QLocale &locale)
{
    // The locale's long date without its weekday and with short month names keeps the
    // locale's own order of day, month and year.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = timestamp.toLocalTime();
    const QString date = locale.toString(local.date(), format.trimmed());
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // Qt knows no joining word per language; English reads "Dec 15, 2026 at 9:33 AM".
    const QString joiner =
        locale.language() == QLocale::English ? QStringLiteral(" at ") : QStringLiteral(", ");
    return date + joiner + time;
}
