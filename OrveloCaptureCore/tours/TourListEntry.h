#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

// One SOP file of the local library as the library views see it. The sync fields are
// the file's own, unchanged; views derive their badges from them.
struct TourListEntry
{
    // The tour's id from its metadata; two copies of one file share it.
    QString id;
    // The ".orvtour" file in the SOPs folder.
    QString filePath;
    QString name;
    QString summary;
    int stepCount = 0;
    std::optional<qint64> odooTourId;
    // The file's modification time, or the metadata's when the file has none.
    QDateTime lastModifiedAt;
    std::optional<QString> serverWriteDate;
    bool needsSync = false;
    std::optional<qint64> categoryId;
    QList<qint64> tagIds;
    // The tour's server address and "<server>|<database>" name, for TourServerMatch.
    QString url;
    std::optional<QString> odooTourServer;
    // The JPEG of the first screenshot in the thumbnail cache; set even when no
    // thumbnail could be made, so the file may not exist.
    QString thumbnailPath;
    bool canDeleteOnServer = true;
    // A screenshot still waits for the personal-data check.
    bool personalDataCheckPending = false;

    friend bool operator==(const TourListEntry &, const TourListEntry &) = default;
};
