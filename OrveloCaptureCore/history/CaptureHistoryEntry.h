#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One stored screenshot as the views see it. A reload keeps its id and preview version
// while its file is unchanged since the reload before, and renews both otherwise.
struct CaptureHistoryEntry
{
    QUuid id;
    // The ".orvcap" document in the Screenshots folder.
    QString filePath;
    // On append the capture's time; on reload the document's modification time.
    QDateTime timestamp;
    // The document's file name without its extension.
    QString sourceDescription;
    // Derived cache: the flattened document and its 256-pixel thumbnail.
    QString fullImagePath;
    QString thumbnailPath;
    bool isAnnotated = false;
    // Appended during this run and not edited since.
    bool isNew = false;
    // Renewed whenever the document changes, so views reload cache files whose paths
    // stay the same; kept otherwise, so the images they cached stay in use.
    QUuid previewVersion;
};
