#pragma once

#include <QList>
#include <QMap>
#include <QString>

// The outcome of one offline pass of a project; every list holds sheet revision ids.
struct OfflineSyncReport
{
    QList<qint64> downloaded;     // verified and stored by this pass, in current-set order
    QList<qint64> kept;           // existing files kept, in current-set order
    QList<qint64> evicted;        // entries whose revision left the set, in manifest order
    QMap<qint64, QString> failed; // download, check or move failed: the user's sentence
    QList<qint64> skippedForCap;  // did not fit under the storage cap
    QList<qint64> onlineOnly;     // no file to keep

    // One line for the user: "3 downloaded, 1 superseded removed, 2 failed", or
    // "Offline copy is up to date" when nothing but kept files is to tell.
    QString summary() const;

    friend bool operator==(const OfflineSyncReport &, const OfflineSyncReport &) = default;
};
