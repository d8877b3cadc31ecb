#pragma once

#include "drawings/data/DrawingRecords.h"
#include "drawings/data/OfflineManifest.h"
#include "foundation/Sha256.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

// Sheets and offline entries for the offline store's tests. A sheet's file is
// sheetBytes(id) unless given; its digest and stated size follow from that.

inline QByteArray sheetBytes(qint64 id)
{
    return QByteArray("%PDF-1.7 sheet ") + QByteArray::number(id);
}

inline DrawingSheet offlineSheet(qint64 id, const QByteArray &file)
{
    DrawingSheet sheet;
    sheet.sheetRevisionId = id;
    sheet.documentNumber = QStringLiteral("A-%1").arg(100 + id);
    sheet.sheetNo = QStringLiteral("1");
    sheet.revision = QStringLiteral("C");
    sheet.title = QStringLiteral("Level %1 plan").arg(id);
    sheet.sha256 = sha256Hex(file);
    sheet.size = file.size();
    sheet.updatedAt = QStringLiteral("2026-02-27T08:00:00Z");
    sheet.downloadUrl = QStringLiteral("/api/v1/doc_control/sheet/%1/download").arg(id);
    sheet.viewerPath = QStringLiteral("/doc_control/viewer/%1").arg(id);
    sheet.discipline = QStringLiteral("Architectural");
    return sheet;
}

inline DrawingSheet offlineSheet(qint64 id)
{
    return offlineSheet(id, sheetBytes(id));
}

inline QDateTime offlineMoment(int day, int hour = 9)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 15), QTimeZone::utc());
}

// The entry a pass would store for `sheet`, under the file name the store uses.
inline OfflineSheetEntry offlineEntry(const DrawingSheet &sheet,
                                      const QDateTime &downloadedAt = offlineMoment(1))
{
    OfflineSheetEntry entry;
    entry.sheetRevisionId = sheet.sheetRevisionId;
    entry.documentNumber = sheet.documentNumber;
    entry.sheetNo = sheet.sheetNo;
    entry.revision = sheet.revision;
    entry.title = sheet.title;
    entry.discipline = sheet.discipline;
    entry.sha256 = sheet.sha256.toLower();
    entry.size = sheet.size;
    entry.updatedAt = sheet.updatedAt;
    entry.viewerPath = sheet.viewerPath;
    entry.fileName = QString::number(sheet.sheetRevisionId) + u'-' +
                     sheet.sha256.toLower().left(12) + QStringLiteral(".pdf");
    entry.downloadedAt = downloadedAt;
    return entry;
}

inline OfflineManifest pinnedManifest(qint64 projectId, const QString &name,
                                      const QList<OfflineSheetEntry> &entries = {})
{
    OfflineManifest manifest;
    manifest.projectId = projectId;
    manifest.projectName = name;
    manifest.pinned = true;
    manifest.entries = entries;
    return manifest;
}
