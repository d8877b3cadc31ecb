#pragma once

#include "dailyreport/DcrRecords.h"
#include "foundation/SqliteDatabase.h"

#include <optional>

#include <QList>
#include <QString>

class Clock;

// Sync states of a report, line or photo row. Only the sync engine writes "synced" and
// "error"; everything made or edited on this computer is "pending".
namespace DcrSyncStatus {
inline const QString pending = QStringLiteral("pending");
inline const QString synced = QStringLiteral("synced");
inline const QString error = QStringLiteral("error");
} // namespace DcrSyncStatus

// One report: one construction site on one day.
struct LocalDcrDetail
{
    QString localId; // upper-case UUID made on this computer
    std::optional<qint64> odooId;
    qint64 siteId = 0;
    QString detailDate; // yyyy-MM-dd
    QString state = QStringLiteral("draft");
    QString syncStatus = DcrSyncStatus::pending;

    bool operator==(const LocalDcrDetail &) const = default;
};

// One activity of a report. Its local id is also the client uuid the server keeps.
struct LocalDcrLine
{
    QString localId;
    std::optional<qint64> odooId;
    QString detailLocalId;
    QString title;
    QString description; // HTML fragment, possibly empty
    QString activityType = QStringLiteral("today"); // "today" or "planned"
    std::optional<qint64> categoryId;
    qint64 sequence = 10;
    QString syncStatus = DcrSyncStatus::pending;

    bool operator==(const LocalDcrLine &) const = default;
};

// One photo of a report; the file is the report screen's copy in the data folder.
struct LocalDcrPhoto
{
    QString localId;
    std::optional<QString> lineLocalId;
    QString detailLocalId;
    QString localPath;
    std::optional<qint64> odooAttachmentId;
    QString syncStatus = DcrSyncStatus::pending;

    bool operator==(const LocalDcrPhoto &) const = default;
};

struct RefSite
{
    qint64 id = 0;
    QString name;
    QString cachedAt; // e.g. 2026-12-15T11:05:40Z

    bool operator==(const RefSite &) const = default;
};

struct RefCategory
{
    qint64 id = 0;
    QString name;
    QString completeName;
    std::optional<qint64> parentId;
    QString cachedAt;

    bool operator==(const RefCategory &) const = default;
};

// The daily reports kept on this computer for one server, with the server's cached
// sites and categories: every edit lands here first and the sync engine sends it later.
//
// One SQLite connection, used on the GUI thread; every call is synchronous. Operations
// that throw pass SqliteError on unchanged; the reads documented as never throwing
// return an empty list (or no age) when the database fails. Rows of reports, lines and
// photos are never deleted, except a photo that never reached the server.
class DcrStore
{
public:
    // Opens (creating when absent) the file and applies the schema. Throws SqliteError.
    // `clock` stamps and ages the reference caches; it must outlive the store.
    DcrStore(const QString &path, const Clock &clock);

    // "OrveloCapture/sync/<serverKey>/dcr.sqlite" in the user's data folder.
    static QString pathFor(const QString &serverKey);
    // The five tables exactly as every report database holds them.
    static QString schemaV1();

    // Save: the row with the record's local id gets every column; a new id is inserted.
    void saveDetail(const LocalDcrDetail &detail);
    std::optional<LocalDcrDetail> detail(const QString &localId);
    // The first report of that day and site.
    std::optional<LocalDcrDetail> detailForDate(const QString &date, qint64 siteId);
    // Pending reports the server has no id for.
    QList<LocalDcrDetail> pendingDetails();
    void markDetailSynced(const QString &localId, qint64 odooId);
    // The server refused to file the report: "error", not sent again.
    void markDetailRefused(const QString &localId);
    // A refused report goes back to pending, to be filed on the next pass.
    void markDetailPending(const QString &localId);

    void saveLine(const LocalDcrLine &line);
    // Ordered by sequence; never throws.
    QList<LocalDcrLine> lines(const QString &detailLocalId);
    std::optional<LocalDcrLine> line(const QString &localId);
    // Pending lines without a server id (new ones).
    QList<LocalDcrLine> pendingLines();
    // Pending lines with a server id (edited ones).
    QList<LocalDcrLine> pendingLineUpdates();
    // Sets the server id; "synced" only when the row's title, description, type and
    // category still equal `sent` (an edit made while it travelled stays pending).
    void markLineSynced(const QString &localId, qint64 odooId, const LocalDcrLine &sent);
    // "error" only when the row still equals `sent`; an edited row stays pending.
    void markLineRefused(const QString &localId, const LocalDcrLine &sent);

    void savePhoto(const LocalDcrPhoto &photo);
    // Never throws.
    QList<LocalDcrPhoto> photos(const QString &detailLocalId);
    // Pending photos without an attachment id.
    QList<LocalDcrPhoto> pendingPhotos();
    void markPhotoSynced(const QString &localId, qint64 attachmentId);
    void markPhotoRefused(const QString &localId);
    // A refused photo goes back to pending, to be sent on the next pass.
    void markPhotoPending(const QString &localId);
    // Removes the row of a photo the server holds no attachment of; returns whether a
    // row went. A synced photo is kept. The file is the caller's.
    bool deletePhoto(const QString &localId);

    // Seconds since the sites were cached; none for an empty cache, an unreadable
    // stamp or a failed read. Never throws.
    std::optional<double> sitesAge();
    // Replace the cache in one transaction, stamped now; a failure (the same id twice)
    // keeps the previous rows and stamp.
    void replaceSites(const QList<DcrSite> &sites);
    QList<RefSite> allSites();
    void replaceCategories(const QList<DcrCategory> &categories);
    QList<RefCategory> allCategories();

    SqliteDatabase &database() { return m_db; }

private:
    const Clock &m_clock;
    SqliteDatabase m_db;
};
