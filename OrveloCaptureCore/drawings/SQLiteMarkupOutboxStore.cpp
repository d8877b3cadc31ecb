#include "drawings/SQLiteMarkupOutboxStore.h"

#include "drawings/DrawingsServerFolder.h"
#include "api/JsonEncodingError.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUuid>

Q_LOGGING_CATEGORY(lcMarkupStore, "com.orvelo.capture.MarkupOutboxStore")

namespace {

QByteArray encodePayload(const JsonObject &record)
{
    const std::optional<QByteArray> json = JsonValue(record).encoded();
    if (!json)
        throw JsonEncodingError(
            QStringLiteral("A markup change holds a number that JSON cannot carry."));
    return *json;
}

// A decimal integer with an optional sign and nothing else (no blanks); none
// otherwise, also on overflow.
std::optional<qint64> strictInteger(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

QString SQLiteMarkupOutboxStore::schemaV1()
{
    return QStringLiteral(
        "CREATE TABLE markup_op (\n"
        "  seq INTEGER PRIMARY KEY, sheet_revision_id INTEGER NOT NULL, uuid TEXT NOT NULL,\n"
        "  state TEXT NOT NULL, payload TEXT NOT NULL);\n"
        "CREATE INDEX markup_op_sheet ON markup_op (sheet_revision_id, seq);\n"
        "CREATE TABLE markup_local (\n"
        "  sheet_revision_id INTEGER NOT NULL, uuid TEXT NOT NULL, payload TEXT NOT NULL,\n"
        "  PRIMARY KEY (sheet_revision_id, uuid));\n"
        "CREATE TABLE markup_cursor (sheet_revision_id INTEGER PRIMARY KEY, since TEXT);\n"
        "CREATE TABLE markup_meta (key TEXT PRIMARY KEY, value TEXT);");
}

QString SQLiteMarkupOutboxStore::opsOfRecordedUser()
{
    // Ops queued before each op named its account were made under the account the
    // viewer last recorded for this server ("user_for"); with none recorded they stay
    // unnamed, anyone's.
    return QStringLiteral(
        "UPDATE markup_op SET payload = json_set(payload, '$.user',\n"
        "  (SELECT value FROM markup_meta WHERE key = 'user_for'))\n"
        "WHERE json_valid(payload) AND json_type(payload, '$.user') IS NULL\n"
        "  AND (SELECT value FROM markup_meta WHERE key = 'user_for') IS NOT NULL;");
}

SQLiteMarkupOutboxStore::SQLiteMarkupOutboxStore(const QString &path) : m_db(path)
{
    m_db.migrate(
        {{QStringLiteral("v1"), schemaV1()}, {QStringLiteral("v2-op-user"), opsOfRecordedUser()}});
}

std::shared_ptr<SQLiteMarkupOutboxStore>
SQLiteMarkupOutboxStore::forConnectedServer(const UserDefaults &defaults)
{
    const QString folder = DrawingsServerFolder::pathForConnectedServer(defaults);
    DrawingsServerFolder::create(folder);
    return std::make_shared<SQLiteMarkupOutboxStore>(folder + QStringLiteral("/markups.sqlite"));
}

void SQLiteMarkupOutboxStore::transaction(const std::function<void()> &work)
{
    m_db.transaction(work);
}

std::optional<MarkupOp> SQLiteMarkupOutboxStore::decodeOp(qint64 seq, const QString &payload)
{
    try {
        return MarkupOp::fromJson(JsonValue::parse(payload.toUtf8()));
    } catch (const OrveloError &error) {
        if (!m_reportedOps.contains(seq)) {
            m_reportedOps.insert(seq);
            qCWarning(lcMarkupStore).noquote()
                << "Skipping queued markup op" << seq
                << "- its stored form cannot be read:" << error.what();
        }
        return std::nullopt;
    }
}

std::optional<LocalMarkup> SQLiteMarkupOutboxStore::decodeMarkup(qint64 sheet, const QString &uuid,
                                                                 const QString &payload)
{
    try {
        return LocalMarkup::fromJson(JsonValue::parse(payload.toUtf8()));
    } catch (const OrveloError &error) {
        const QString row = QString::number(sheet) + u'/' + uuid;
        if (!m_reportedMarkups.contains(row)) {
            m_reportedMarkups.insert(row);
            qCWarning(lcMarkupStore).noquote()
                << "Skipping local markup" << row
                << "- its stored form cannot be read:" << error.what();
        }
        return std::nullopt;
    }
}

QList<MarkupOp> SQLiteMarkupOutboxStore::allOps()
{
    // seq is read alongside the payload only to name a row that cannot be decoded.
    SqliteStatement query(m_db, QStringLiteral("SELECT seq, payload FROM markup_op ORDER BY seq"));
    QList<MarkupOp> ops;
    while (query.step()) {
        if (std::optional<MarkupOp> op = decodeOp(query.int64(0), query.text(1)))
            ops.append(std::move(*op));
    }
    return ops;
}

void SQLiteMarkupOutboxStore::putOps(const QList<MarkupOp> &ops)
{
    if (ops.isEmpty())
        return;
    m_db.transaction([&] {
        SqliteStatement insert(m_db, QStringLiteral("INSERT OR REPLACE INTO markup_op (seq, "
                                                    "sheet_revision_id, uuid, state, payload) "
                                                    "VALUES (?, ?, ?, ?, ?)"));
        for (const MarkupOp &op : ops) {
            const QByteArray payload = encodePayload(op.toJson());
            insert.reset();
            insert.bindAll(op.seq, op.sheetRevisionId, op.uuid, rawValue(op.state), payload);
            insert.run();
            m_reportedOps.remove(op.seq);
        }
    });
}

void SQLiteMarkupOutboxStore::deleteOps(const QList<qint64> &seqs)
{
    if (seqs.isEmpty())
        return;
    m_db.transaction([&] {
        SqliteStatement remove(m_db, QStringLiteral("DELETE FROM markup_op WHERE seq = ?"));
        for (const qint64 seq : seqs) {
            remove.reset();
            remove.bindAll(seq);
            remove.run();
        }
    });
}

qint64 SQLiteMarkupOutboxStore::nextSeq()
{
    return m_db.transaction([&] {
        qint64 stored = 0;
        {
            SqliteStatement query(
                m_db, QStringLiteral("SELECT value FROM markup_meta WHERE key = 'seq'"));
            if (query.step() && !query.isNull(0))
                stored = strictInteger(query.text(0)).value_or(0);
        }
        qint64 highest = 0;
        {
            SqliteStatement query(m_db, QStringLiteral("SELECT MAX(seq) FROM markup_op"));
            if (query.step())
                highest = query.optionalInt64(0).value_or(0);
        }
        const qint64 next = std::max(stored, highest) + 1;
        SqliteStatement store(m_db,
                              QStringLiteral("INSERT OR REPLACE INTO markup_meta (key, value) "
                                             "VALUES ('seq', ?)"));
        store.bindAll(QString::number(next));
        store.run();
        return next;
    });
}

QList<LocalMarkup> SQLiteMarkupOutboxStore::markups(qint64 sheet)
{
    SqliteStatement query(m_db, QStringLiteral("SELECT uuid, payload FROM markup_local WHERE "
                                               "sheet_revision_id = ? ORDER BY rowid"));
    query.bindAll(sheet);
    QList<LocalMarkup> markups;
    while (query.step()) {
        if (std::optional<LocalMarkup> markup = decodeMarkup(sheet, query.text(0), query.text(1)))
            markups.append(std::move(*markup));
    }
    return markups;
}

std::optional<LocalMarkup> SQLiteMarkupOutboxStore::markup(qint64 sheet, const QString &uuid)
{
    SqliteStatement query(m_db, QStringLiteral("SELECT payload FROM markup_local WHERE "
                                               "sheet_revision_id = ? AND uuid = ?"));
    query.bindAll(sheet, uuid);
    if (!query.step())
        return std::nullopt;
    return decodeMarkup(sheet, uuid, query.text(0));
}

void SQLiteMarkupOutboxStore::putMarkups(const QList<LocalMarkup> &markups)
{
    if (markups.isEmpty())
        return;
    m_db.transaction([&] {
        SqliteStatement upsert(
            m_db, QStringLiteral("INSERT INTO markup_local (sheet_revision_id, uuid, payload) "
                                 "VALUES (?, ?, ?)\n"
                                 "ON CONFLICT (sheet_revision_id, uuid) DO UPDATE SET payload = "
                                 "excluded.payload"));
        for (const LocalMarkup &markup : markups) {
            const QByteArray payload = encodePayload(markup.toJson());
            upsert.reset();
            upsert.bindAll(markup.sheetRevisionId, markup.uuid, payload);
            upsert.run();
            if (!m_reportedMarkups.isEmpty())
                m_reportedMarkups.remove(QString::number(markup.sheetRevisionId) + u'/' +
                                         markup.uuid);
        }
    });
}

void SQLiteMarkupOutboxStore::deleteMarkups(qint64 sheet, const QStringList &uuids)
{
    if (uuids.isEmpty())
        return;
    m_db.transaction([&] {
        SqliteStatement remove(m_db, QStringLiteral("DELETE FROM markup_local WHERE "
                                                    "sheet_revision_id = ? AND uuid = ?"));
        for (const QString &uuid : uuids) {
            remove.reset();
            remove.bindAll(sheet, uuid);
            remove.run();
        }
    });
}

std::optional<QString> SQLiteMarkupOutboxStore::cursor(qint64 sheet)
{
    SqliteStatement query(
        m_db, QStringLiteral("SELECT since FROM markup_cursor WHERE sheet_revision_id = ?"));
    query.bindAll(sheet);
    if (!query.step())
        return std::nullopt;
    return query.optionalText(0);
}

void SQLiteMarkupOutboxStore::setCursor(qint64 sheet, const std::optional<QString> &since)
{
    m_db.transaction([&] {
        SqliteStatement store(m_db, QStringLiteral("INSERT OR REPLACE INTO markup_cursor "
                                                   "(sheet_revision_id, since) VALUES (?, ?)"));
        store.bindAll(sheet, since);
        store.run();
    });
}

std::optional<QString> SQLiteMarkupOutboxStore::meta(const QString &key)
{
    SqliteStatement query(m_db, QStringLiteral("SELECT value FROM markup_meta WHERE key = ?"));
    query.bindAll(key);
    if (!query.step())
        return std::nullopt;
    return query.optionalText(0);
}

void SQLiteMarkupOutboxStore::setMeta(const QString &key, const QString &value)
{
    m_db.transaction([&] {
        SqliteStatement store(
            m_db, QStringLiteral("INSERT OR REPLACE INTO markup_meta (key, value) VALUES (?, ?)"));
        store.bindAll(key, value);
        store.run();
    });
}

QString SQLiteMarkupOutboxStore::deviceId()
{
    if (std::optional<QString> stored = meta(QStringLiteral("device_id")))
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    setMeta(QStringLiteral("device_id"), id);
    return id;
}
