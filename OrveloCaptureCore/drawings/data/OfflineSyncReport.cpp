#include "drawings/data/OfflineSyncReport.h"

#include <QStringList>

QString OfflineSyncReport::summary() const
{
    QStringList parts;
    const auto add = [&parts](qsizetype count, QStringView text) {
        if (count > 0)
            parts.append(QString::number(count) + text.toString());
    };
    add(downloaded.size(), u" downloaded");
    add(evicted.size(), u" superseded removed");
    add(failed.size(), u" failed");
    add(skippedForCap.size(), u" skipped \u2014 storage limit reached");
    add(onlineOnly.size(), u" online only \u2014 no file to keep offline yet");
    if (parts.isEmpty())
        return QStringLiteral("Offline copy is up to date");
    return parts.join(QStringLiteral(", "));
}
