#include "foundation/SqliteDatabase.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSqlite, "com.orvelo.capture.SqliteDatabase")

namespace {

QString sqliteMessage(sqlite3 *db, int result)
{
    if (db)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(result));
}

} // namespace

SqliteError::SqliteError(int code, QString message) : OrveloError(std::move(message)), m_code(code)
{
}

QString SqliteError::userFacingMessage() const
{
    switch (m_code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The local database is in use by another program. Try again in a moment.");
    case SQLITE_FULL:
        return QStringLiteral("The disk is full, so the local database could not be written.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return QStringLiteral("The local database could not be opened for writing. Check the "
                              "permissions of your data folder.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("The local database is damaged.");
    case SQLITE_IOERR:
        return QStringLiteral("The local database could not be read or written because of a "
                              "disk error.");
    default:
        return QStringLiteral("The local database could not be read or written.");
    }
}

// --- SqliteStatement -----------------------------------------------------------------

SqliteStatement::SqliteStatement(SqliteDatabase &database, const QString &sql)
    : m_database(database), m_sql(sql)
{
    m_statement = database.takeIdle(sql);
    if (m_statement)
        return;
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    const int result = sqlite3_prepare_v2(database.handle(), text.constData(), int(text.size()),
                                          &m_statement, &tail);
    if (result != SQLITE_OK)
        database.fail(result, QStringLiteral("Could not prepare \"%1\"").arg(sql));
    // One statement per object: trailing SQL would otherwise be dropped unnoticed.
    if (tail && QByteArray(tail).trimmed().size() > 0) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        throw SqliteError(SQLITE_MISUSE,
                          QStringLiteral("More than one statement in \"%1\".").arg(sql));
    }
}

SqliteStatement::~SqliteStatement()
{
    if (!m_statement)
        return;
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_database.keepIdle(m_sql, m_statement);
}

void SqliteStatement::check(int result, const char *doing) const
{
    if (result != SQLITE_OK)
        m_database.fail(result, QString::fromLatin1(doing));
}

SqliteStatement &SqliteStatement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, index, value), "Could not bind an integer");
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_statement, index, value), "Could not bind a real");
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    check(sqlite3_bind_text64(m_statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8),
          "Could not bind a text");
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QByteArray &utf8Text)
{
    check(sqlite3_bind_text64(m_statement, index, utf8Text.constData(),
                              sqlite3_uint64(utf8Text.size()), SQLITE_TRANSIENT, SQLITE_UTF8),
          "Could not bind a text");
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const std::optional<QString> &value)
{
    return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement &SqliteStatement::bind(int index, const std::optional<qint64> &value)
{
    return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement &SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_statement, index), "Could not bind a null");
    return *this;
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    m_database.fail(
        result,
        QStringLiteral("Could not run \"%1\"").arg(QString::fromUtf8(sqlite3_sql(m_statement))));
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

std::optional<QString> SqliteStatement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<qint64> SqliteStatement::optionalInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

// --- SqliteDatabase -------------------------------------------------------------------

SqliteDatabase::SqliteDatabase(const QString &path, Options options) : m_path(path)
{
    const int result = sqlite3_open_v2(
        path.toUtf8().constData(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK) {
        const QString message = sqliteMessage(m_db, result);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw SqliteError(
            result & 0xff,
            QStringLiteral("Could not open the database \"%1\": %2").arg(path, message));
    }
    try {
        sqlite3_extended_result_codes(m_db, 0);
        // The timeout first: switching the journal mode itself may meet a lock.
        sqlite3_busy_timeout(m_db, options.busyTimeoutMs);
        // SQLite answers with the mode it kept; where the file's system cannot share
        // memory (some network mounts) that is not "wal", and commits then take the
        // rollback journal's locks.
        {
            SqliteStatement mode(*this, QStringLiteral("PRAGMA journal_mode=WAL"));
            const QString kept = mode.step() ? mode.text(0) : QString();
            if (kept.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
                qCWarning(lcSqlite).noquote()
                    << QStringLiteral("The database \"%1\" keeps the journal mode \"%2\", not "
                                      "a write-ahead log")
                           .arg(path, kept);
        }
        executeScript(QStringLiteral("PRAGMA synchronous=FULL"));
        executeScript(options.foreignKeys ? QStringLiteral("PRAGMA foreign_keys=ON")
                                          : QStringLiteral("PRAGMA foreign_keys=OFF"));
    } catch (...) {
        for (sqlite3_stmt *statement : std::as_const(m_idle))
            sqlite3_finalize(statement);
        m_idle.clear();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

SqliteDatabase::~SqliteDatabase()
{
    for (sqlite3_stmt *statement : std::as_const(m_idle))
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

sqlite3_stmt *SqliteDatabase::takeIdle(const QString &sql)
{
    return m_idle.take(sql);
}

void SqliteDatabase::keepIdle(const QString &sql, sqlite3_stmt *statement)
{
    // A second statement of the same text in use at once is not kept.
    if (m_idle.contains(sql))
        sqlite3_finalize(statement);
    else
        m_idle.insert(sql, statement);
}

int SqliteDatabase::changes() const
{
    return sqlite3_changes(m_db);
}

void SqliteDatabase::fail(int result, const QString &doing) const
{
    throw SqliteError(result & 0xff,
                      QStringLiteral("%1: %2").arg(doing, sqliteMessage(m_db, result)));
}

void SqliteDatabase::executeScript(const QString &sql)
{
    char *message = nullptr;
    const int result = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : sqliteMessage(m_db, result);
        sqlite3_free(message);
        throw SqliteError(result & 0xff, QStringLiteral("Could not run \"%1\": %2").arg(sql, text));
    }
}

void SqliteDatabase::migrate(const QList<SqliteMigration> &migrations)
{
    transaction([&] {
        executeScript(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations ("
                                     "name TEXT PRIMARY KEY NOT NULL, applied_at TEXT NOT NULL)"));
    });
    for (const SqliteMigration &migration : migrations) {
        transaction([&] {
            SqliteStatement applied(
                *this, QStringLiteral("SELECT 1 FROM schema_migrations WHERE name = ?"));
            applied.bindAll(migration.name);
            if (applied.step())
                return;
            executeScript(migration.script);
            SqliteStatement record(
                *this,
                QStringLiteral("INSERT INTO schema_migrations (name, applied_at) VALUES (?, ?)"));
            record.bindAll(migration.name,
                           QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
            record.run();
        });
    }
}

QList<QString> SqliteDatabase::appliedMigrations()
{
    QList<QString> names;
    SqliteStatement query(*this,
                          QStringLiteral("SELECT name FROM schema_migrations ORDER BY rowid"));
    while (query.step())
        names.append(query.text(0));
    return names;
}

void SqliteDatabase::begin()
{
    executeScript(QStringLiteral("BEGIN IMMEDIATE"));
    m_rollbackOnly = false;
}

void SqliteDatabase::commitOuter()
{
    if (m_rollbackOnly) {
        rollbackOuter();
        throw SqliteError(SQLITE_ABORT, QStringLiteral("An operation inside the transaction "
                                                       "failed; the transaction was rolled back."));
    }
    try {
        executeScript(QStringLiteral("COMMIT"));
    } catch (...) {
        rollbackOuter();
        throw;
    }
}

void SqliteDatabase::rollbackOuter() noexcept
{
    m_rollbackOnly = false;
    // A failed statement may already have ended the transaction.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// --- SqliteTransaction ----------------------------------------------------------------

SqliteTransaction::SqliteTransaction(SqliteDatabase &database)
    : m_database(database), m_outer(database.m_depth == 0)
{
    if (m_outer)
        m_database.begin();
    ++m_database.m_depth;
}

SqliteTransaction::~SqliteTransaction()
{
    if (m_done)
        return;
    --m_database.m_depth;
    if (m_outer)
        m_database.rollbackOuter();
    else
        m_database.m_rollbackOnly = true;
}

void SqliteTransaction::commit()
{
    if (m_done)
        return;
    m_done = true;
    --m_database.m_depth;
    if (m_outer)
        m_database.commitOuter();
}
