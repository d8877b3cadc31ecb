#include "dailyreport/DcrStore.h"

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"

#include <QStandardPaths>

namespace {

const QString detailColumns =
    QStringLiteral("local_id, odoo_id, site_id, detail_date, state, sync_status");
const QString lineColumns =
    QStringLiteral("local_id, odoo_id, detail_local_id, title, description, activity_type, "
                   "category_id, sequence, sync_status");
const QString photoColumns = QStringLiteral(
    "local_id, line_local_id, detail_local_id, local_path, odoo_attachment_id, sync_status");

QString selectFrom(const QString &columns, const QString &table, const QString &rest = {})
{
    return QStringLiteral("SELECT %1 FROM %2 %3").arg(columns, table, rest).trimmed();
}

LocalDcrDetail readDetail(const SqliteStatement &row)
{
    return {row.text(0), row.optionalInt64(1), row.int64(2), row.text(3), row.text(4), row.text(5)};
}

LocalDcrLine readLine(const SqliteStatement &row)
{
    return {row.text(0),         row.optionalInt64(1), row.text(2),
            row.text(3),         row.text(4),          row.text(5),
            row.optionalInt64(6), row.int64(7),        row.text(8)};
}

LocalDcrPhoto readPhoto(const SqliteStatement &row)
{
    return {row.text(0), row.optionalText(1), row.text(2), row.text(3), row.optionalInt64(4),
            row.text(5)};
}

template <typename Record, typename Read>
QList<Record> all(SqliteDatabase &db, const QString &sql, Read read)
{
    SqliteStatement query(db, sql);
    QList<Record> rows;
    while (query.step())
        rows.append(read(query));
    return rows;
}

template <typename Record, typename Read>
std::optional<Record> first(SqliteStatement &query, Read read)
{
    if (!query.step())
        return std::nullopt;
    return read(query);
}

// The reads the screens draw from never fail them: a database error reads as no rows.
template <typename Work> auto orEmpty(Work work) noexcept -> decltype(work())
{
    try {
        return work();
    } catch (const std::exception &) {
        return {};
    }
}

// UPDATE every column of the row with the record's key; INSERT when there is none. The
// columns are bound as ?1..?n in order, the key first, so both statements take the same
// bindings. One transaction, so no other connection sees the row missing between them.
template <typename Bind>
void save(SqliteDatabase &db, const QString &table, const QString &columns, Bind bind)
{
    const QStringList names = columns.split(QStringLiteral(", "));
    QStringList assignments;
    QStringList parameters{QStringLiteral("?1")};
    for (int i = 1; i < names.size(); ++i) {
        assignments.append(QStringLiteral("%1 = ?%2").arg(names[i]).arg(i + 1));
        parameters.append(QStringLiteral("?%1").arg(i + 1));
    }
    db.transaction([&] {
        SqliteStatement update(db, QStringLiteral("UPDATE %1 SET %2 WHERE local_id = ?1")
                                       .arg(table, assignments.join(QStringLiteral(", "))));
        bind(update);
        update.run();
        if (db.changes() > 0)
            return;
        SqliteStatement insert(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(table, columns, parameters.join(QStringLiteral(", "))));
        bind(insert);
        insert.run();
    });
}

} // namespace

DcrStore::DcrStore(const QString &path, const Clock &clock) : m_clock(clock), m_db(path)
{
    m_db.migrate({{QStringLiteral("v1_initial_schema"), schemaV1()}});
}

QString DcrStore::pathFor(const QString &serverKey)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/OrveloCapture/sync/") + serverKey + QStringLiteral("/dcr.sqlite");
}

QString DcrStore::schemaV1()
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS local_dcr_details (\n"
        "  local_id TEXT PRIMARY KEY,\n"
        "  odoo_id INTEGER,\n"
        "  site_id INTEGER NOT NULL,\n"
        "  detail_date TEXT NOT NULL,\n"
        "  state TEXT NOT NULL DEFAULT 'draft',\n"
        "  sync_status TEXT NOT NULL DEFAULT 'pending'\n"
        ");\n"
        "CREATE TABLE IF NOT EXISTS local_dcr_lines (\n"
        "  local_id TEXT PRIMARY KEY,\n"
        "  odoo_id INTEGER,\n"
        "  detail_local_id TEXT NOT NULL,\n"
        "  title TEXT NOT NULL,\n"
        "  description TEXT NOT NULL DEFAULT '',\n"
        "  activity_type TEXT NOT NULL DEFAULT 'today',\n"
        "  category_id INTEGER,\n"
        "  sequence INTEGER NOT NULL DEFAULT 10,\n"
        "  sync_status TEXT NOT NULL DEFAULT 'pending'\n"
        ");\n"
        "CREATE TABLE IF NOT EXISTS local_dcr_photos (\n"
        "  local_id TEXT PRIMARY KEY,\n"
        "  line_local_id TEXT,\n"
        "  detail_local_id TEXT NOT NULL,\n"
        "  local_path TEXT NOT NULL,\n"
        "  odoo_attachment_id INTEGER,\n"
        "  sync_status TEXT NOT NULL DEFAULT 'pending'\n"
        ");\n"
        "CREATE TABLE IF NOT EXISTS ref_sites (\n"
        "  id INTEGER PRIMARY KEY,\n"
        "  name TEXT NOT NULL,\n"
        "  cached_at TEXT NOT NULL\n"
        ");\n"
        "CREATE TABLE IF NOT EXISTS ref_categories (\n"
        "  id INTEGER PRIMARY KEY,\n"
        "  name TEXT NOT NULL,\n"
        "  complete_name TEXT NOT NULL,\n"
        "  parent_id INTEGER,\n"
        "  cached_at TEXT NOT NULL\n"
        ");");
}

void DcrStore::saveDetail(const LocalDcrDetail &d)
{
    save(m_db, QStringLiteral("local_dcr_details"), detailColumns, [&](SqliteStatement &s) {
        s.bindAll(d.localId, d.odooId, d.siteId, d.detailDate, d.state, d.syncStatus);
    });
}

std::optional<LocalDcrDetail> DcrStore::detail(const QString &localId)
{
    SqliteStatement query(m_db, selectFrom(detailColumns, QStringLiteral("local_dcr_details"),
                                           QStringLiteral("WHERE local_id = ?")));
    query.bindAll(localId);
    return first<LocalDcrDetail>(query, readDetail);
}

std::optional<LocalDcrDetail> DcrStore::detailForDate(const QString &date, qint64 siteId)
{
    SqliteStatement query(m_db,
                          selectFrom(detailColumns, QStringLiteral("local_dcr_details"),
                                     QStringLiteral("WHERE detail_date = ? AND site_id = ? LIMIT 1")));
    query.bindAll(date, siteId);
    return first<LocalDcrDetail>(query, readDetail);
}

QList<LocalDcrDetail> DcrStore::pendingDetails()
{
    return all<LocalDcrDetail>(
        m_db,
        selectFrom(detailColumns, QStringLiteral("local_dcr_details"),
                   QStringLiteral("WHERE sync_status = 'pending' AND odoo_id IS NULL")),
        readDetail);
}

void DcrStore::markDetailSynced(const QString &localId, qint64 odooId)
{
    SqliteStatement(m_db, QStringLiteral("UPDATE local_dcr_details SET odoo_id = ?, "
                                         "sync_status = 'synced' WHERE local_id = ?"))
        .bindAll(odooId, localId)
        .run();
}

void DcrStore::markDetailRefused(const QString &localId)
{
    SqliteStatement(m_db, QStringLiteral("UPDATE local_dcr_details SET sync_status = 'error' "
                                         "WHERE local_id = ?"))
        .bindAll(localId)
        .run();
}

void DcrStore::markDetailPending(const QString &localId)
{
    SqliteStatement(m_db, QStringLiteral("UPDATE local_dcr_details SET sync_status = 'pending' "
                                         "WHERE local_id = ? AND sync_status = 'error'"))
        .bindAll(localId)
        .run();
}

void DcrStore::saveLine(const LocalDcrLine &l)
{
    save(m_db, QStringLiteral("local_dcr_lines"), lineColumns, [&](SqliteStatement &s) {
        s.bindAll(l.localId, l.odooId, l.detailLocalId, l.title, l.description, l.activityType,
                  l.categoryId, l.sequence, l.syncStatus);
    });
}

QList<LocalDcrLine> DcrStore::lines(const QString &detailLocalId)
{
    return orEmpty([&] {
        SqliteStatement query(m_db, selectFrom(lineColumns, QStringLiteral("local_dcr_lines"),
                                               QStringLiteral("WHERE detail_local_id = ? "
                                                              "ORDER BY sequence")));
        query.bindAll(detailLocalId);
        QList<LocalDcrLine> rows;
        while (query.step())
            rows.append(readLine(query));
        return rows;
    });
}

std::optional<LocalDcrLine> DcrStore::line(const QString &localId)
{
    SqliteStatement query(m_db, selectFrom(lineColumns, QStringLiteral("local_dcr_lines"),
                                           QStringLiteral("WHERE local_id = ?")));
    query.bindAll(localId);
    return first<LocalDcrLine>(query, readLine);
}

QList<LocalDcrLine> DcrStore::pendingLines()
{
    return all<LocalDcrLine>(
        m_db,
        selectFrom(lineColumns, QStringLiteral("local_dcr_lines"),
                   QStringLiteral("WHERE sync_status = 'pending' AND odoo_id IS NULL")),
        readLine);
}

QList<LocalDcrLine> DcrStore::pendingLineUpdates()
{
    return all<LocalDcrLine>(
        m_db,
        selectFrom(lineColumns, QStringLiteral("local_dcr_lines"),
                   QStringLiteral("WHERE sync_status = 'pending' AND odoo_id IS NOT NULL")),
        readLine);
}

// The row still holds what was sent: the same title, description and type, and the same
// category, NULL matching only NULL. The sequence is not the server's to confirm.
#define DCR_ROW_AS_SENT                                                                  \
    "title = ?3 AND description = ?4 AND activity_type = ?5 AND category_id IS ?6"

void DcrStore::markLineSynced(const QString &localId, qint64 odooId, const LocalDcrLine &sent)
{
    SqliteStatement(m_db, QStringLiteral("UPDATE local_dcr_lines SET odoo_id = ?2, sync_status = "
                                         "CASE WHEN " DCR_ROW_AS_SENT
                                         " THEN 'synced' ELSE sync_status END "
                                         "WHERE local_id = ?1"))
        .bindAll(localId, odooId, sent.title, sent.description, sent.activityType, sent.categoryId)
        .run();
}

// Parameter 2 is left unbound here: the condition's numbers match markLineSynced's.
void DcrStore::markLineRefused(const QString &localId, const LocalDcrLine &sent)
{
    SqliteStatement(m_db, QStringLiteral("UPDATE local_dcr_lines SET sync_status = 'error' "
                                         "WHERE local_id = ?1 AND " DCR_ROW_AS_SENT))
        .bind(1, localId)
        .bind(3, sent.title)
        .bind(4, sent.description)
        .bind(5, sent.activityType)
        .bind(6, sent.categoryId)
        .run();
}

#undef DCR_ROW_AS_SENT

void DcrStore::savePhoto(const LocalDcrPhoto &p)
{
    save(m_db, QStringLiteral("local_dcr_photos"), photoColumns, [&](SqliteStatement &s) {
        s.bindAll(p.localId, p.lineLocalId, p.detailLocalId, p.localPath, p.odooAttachmentId,
                  p.syncStatus);
    });
}

QList<LocalDcrPhoto> DcrStore::photos(const QString &detailLocalId)
{
    return orEmpty([&] {
        SqliteStatement query(m_db, selectFrom(photoColumns, QStringLiteral("local_dcr_photos"),
                                               QStringLiteral("WHERE detail_local_id = ?")));
        query.bindAll(detailLocalId);
        QList<LocalDcrPhoto> rows;
        while (query.step())
            rows.append(readPhoto(query));
        return rows;
    });
}

QList<LocalDcrPhoto> DcrStore::pendingPhotos()
{
    return all<LocalDcrPhoto>(
        m_db,
        selectFrom(photoColumns, QStringLiteral("local_dcr_photos"),
                   QStringLiteral("WHERE sync_status = 'pending' AND odoo_attachment_id IS NULL")),
        readPhoto);
}

void DcrStore::markPhotoSynced(const QString &localId, qint64 attachmentId)
{
    SqliteStatement(m_db, QStringLiteral("UPDATE local_dcr_photos SET odoo_attachment_id = ?, "
                                         "sync_status = 'synced' WHERE local_id = ?"))
        .bindAll(attachmentId, localId)
        .run();
}

void DcrStore::markPhotoRefused(const QString &localId)
{
    SqliteStatement(m_db, QStringLiteral("UPDATE local_dcr_photos SET sync_status = 'error' "
                                         "WHERE local_id = ?"))
        .bindAll(localId)
        .run();
}

void DcrStore::markPhotoPending(const QString &localId)
{
    SqliteStatement(m_db, QStringLiteral("UPDATE local_dcr_photos SET sync_status = 'pending' "
                                         "WHERE local_id = ? AND sync_status = 'error'"))
        .bindAll(localId)
        .run();
}

bool DcrStore::deletePhoto(const QString &localId)
{
    SqliteStatement(m_db, QStringLiteral("DELETE FROM local_dcr_photos "
                                         "WHERE local_id = ? AND odoo_attachment_id IS NULL"))
        .bindAll(localId)
        .run();
    return m_db.changes() > 0;
}

std::optional<double> DcrStore::sitesAge()
{
    try {
        SqliteStatement query(
            m_db, QStringLiteral("SELECT typeof(cached_at), cached_at FROM ref_sites LIMIT 1"));
        if (!query.step() || query.text(0) != QLatin1String("text"))
            return std::nullopt;
        const std::optional<QDateTime> cachedAt = parseInternetDateTime(query.text(1));
        if (!cachedAt)
            return std::nullopt;
        return double(cachedAt->msecsTo(m_clock.now())) / 1000.0;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void DcrStore::replaceSites(const QList<DcrSite> &sites)
{
    const QString cachedAt = formatInternetDateTime(m_clock.now());
    m_db.transaction([&] {
        SqliteStatement(m_db, QStringLiteral("DELETE FROM ref_sites")).run();
        SqliteStatement insert(
            m_db, QStringLiteral("INSERT INTO ref_sites (id, name, cached_at) VALUES (?, ?, ?)"));
        for (const DcrSite &site : sites) {
            insert.bindAll(site.id, site.name, cachedAt);
            insert.run();
            insert.reset();
        }
    });
}

QList<RefSite> DcrStore::allSites()
{
    return orEmpty([&] {
        return all<RefSite>(m_db, QStringLiteral("SELECT id, name, cached_at FROM ref_sites"),
                            [](const SqliteStatement &row) {
                                return RefSite{row.int64(0), row.text(1), row.text(2)};
                            });
    });
}

void DcrStore::replaceCategories(const QList<DcrCategory> &categories)
{
    const QString cachedAt = formatInternetDateTime(m_clock.now());
    m_db.transaction([&] {
        SqliteStatement(m_db, QStringLiteral("DELETE FROM ref_categories")).run();
        SqliteStatement insert(m_db, QStringLiteral("INSERT INTO ref_categories "
                                                    "(id, name, complete_name, parent_id, cached_at) "
                                                    "VALUES (?, ?, ?, ?, ?)"));
        for (const DcrCategory &category : categories) {
            insert.bindAll(category.id, category.name, category.completeName, category.parentId,
                           cachedAt);
            insert.run();
            insert.reset();
        }
    });
}

QList<RefCategory> DcrStore::allCategories()
{
    return orEmpty([&] {
        return all<RefCategory>(
            m_db,
            QStringLiteral("SELECT id, name, complete_name, parent_id, cached_at FROM ref_categories"),
            [](const SqliteStatement &row) {
                return RefCategory{row.int64(0), row.text(1), row.text(2), row.optionalInt64(3),
                                   row.text(4)};
            });
    });
}
