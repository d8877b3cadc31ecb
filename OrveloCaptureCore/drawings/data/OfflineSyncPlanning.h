#pragma once

#include "drawings/data/DrawingRecords.h"
#include "drawings/data/OfflineManifest.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What one offline pass of a project should do, from its manifest, the server's
// current set and the files found in its "sheets" folder. Each list keeps the order
// in which its members were met.
struct OfflineSyncPlan
{
    QList<DrawingSheet> toDownload;   // a file to keep and no usable local copy
    QList<OfflineSheetEntry> toKeep;  // still current, file present; the stored entries
    QList<OfflineSheetEntry> toEvict; // their revision left the current set
    QList<DrawingSheet> onlineOnly;   // no file to keep

    friend bool operator==(const OfflineSyncPlan &, const OfflineSyncPlan &) = default;
};

namespace OfflineManifestDiff {

// A sheet has a file to keep when it has one at all and its digest is exactly 64 hex
// digits. The digest names the kept file, so any other server text (such as
// "../../x") is never let near a path.
bool keepsFile(const DrawingSheet &sheet);

// "<sheetRevisionId>-<first 12 digits of the lower-case sha256>.pdf"; only for sheets
// that keep a file.
QString fileName(const DrawingSheet &sheet);

// Compares revision id, digest (ignoring case) and file presence only. A local entry
// whose revision is still current but that is neither kept (digest changed, file
// gone, no file any more) is in no list, so the pass drops it.
OfflineSyncPlan plan(const QList<OfflineSheetEntry> &local, const QList<DrawingSheet> &remote,
                     const QSet<QString> &filesPresent);

} // namespace OfflineManifestDiff

namespace SheetFingerprint {

constexpr qint64 defaultChunkBytes = qint64(1) << 20;

// 64 lower-case hex digits. Throws Sha256Error when the file cannot be read.
QString sha256Hex(const QString &file, qint64 chunkBytes = defaultChunkBytes);

// Whether the file's digest is `expected`, ignoring case and blanks (spaces and tabs,
// not line breaks) around it. An unreadable or missing file never matches. Blocks
// while reading: run it off the GUI thread.
bool matches(const QString &file, const QString &expected);

} // namespace SheetFingerprint

struct OfflineAdmission
{
    QList<DrawingSheet> admitted;
    QList<DrawingSheet> skipped;

    friend bool operator==(const OfflineAdmission &, const OfflineAdmission &) = default;
};

namespace OfflineStorageBudget {

// First fit in the given order: a sheet is admitted while the stated sizes stay at
// or under the cap; one that does not fit is skipped and later ones are still tried.
// A cap of 0 or less admits everything. A sum past the 64-bit range does not fit.
OfflineAdmission admit(const QList<DrawingSheet> &sheets, qint64 alreadyUsed, qint64 capBytes);

// The names no entry of the manifest uses as its file name, in the given order.
QStringList orphanFiles(const QStringList &names, const OfflineManifest &manifest);

} // namespace OfflineStorageBudget
