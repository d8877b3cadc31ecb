#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One sheet file kept offline. Copies the sheet's fields at download time; `size` is
// what the server stated, not what is on disk.
struct OfflineSheetEntry
{
    qint64 sheetRevisionId = 0;
    QString documentNumber;
    QString sheetNo;
    QString revision;
    QString title;
    std::optional<QString> discipline;
    QString sha256; // lower-case hex, verified against the file when it was stored
    qint64 size = 0;
    QString updatedAt; // the server's text, never parsed
    QString viewerPath;
    QString fileName; // the file's name inside the project's "sheets" folder
    QDateTime downloadedAt;

    static OfflineSheetEntry decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    friend bool operator==(const OfflineSheetEntry &, const OfflineSheetEntry &) = default;
};

// The state of one offline project, kept as "<projectId>/manifest.json". Written with
// sorted keys and dates as "2026-03-01T09:15:00Z"; a date that does not read back
// fails the whole manifest.
struct OfflineManifest
{
    qint64 version = 1;
    qint64 projectId = 0;
    QString projectName;
    bool pinned = false;
    std::optional<QString> generatedAt; // the current set's text the last pass worked from
    std::optional<QDateTime> syncedAt;
    QList<OfflineSheetEntry> entries; // in the order of that current set

    // The first entry of that sheet revision; null when none.
    const OfflineSheetEntry *entry(qint64 sheetRevisionId) const;
    // The first entry with exactly this document and sheet number (case-sensitive),
    // which may be another revision of the sheet; null when none.
    const OfflineSheetEntry *entry(const QString &documentNumber, const QString &sheetNo) const;

    // Pretty-printed UTF-8 JSON, keys sorted at every level.
    QByteArray toJson() const;
    // Throws DecodingError when the text is not a manifest.
    static OfflineManifest fromJson(const QByteArray &json);

    static OfflineManifest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    friend bool operator==(const OfflineManifest &, const OfflineManifest &) = default;
};
