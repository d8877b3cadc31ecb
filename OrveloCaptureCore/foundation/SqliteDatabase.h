#pragma once

#include "foundation/OrveloError.h"

#include <cstdint>
#include <optional>
#include <type_traits>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// A failed SQLite call; the message is SQLite's own, with what was being done (the
// statement's text among it), for logs.
class SqliteError : public OrveloError
{
public:
    SqliteError(int code, QString message);

    // SQLite's primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
    int code() const { return m_code; }
    // A sentence by the kind of failure, without the statement.
    QString userFacingMessage() const override;

private:
    int m_code;
};

// One schema step: applied once, in list order, inside its own transaction. Names are
// what the bookkeeping table remembers, so they never change once shipped.
struct SqliteMigration
{
    QString name;
    QString script;
};

class SqliteDatabase;

// A prepared statement. Values only ever reach SQL as bound parameters (1-based
// indexes, as SQLite counts them).
class SqliteStatement
{
public:
    SqliteStatement(SqliteDatabase &database, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    SqliteStatement &bind(int index, qint64 value);
    SqliteStatement &bind(int index, int value) { return bind(index, qint64(value)); }
    SqliteStatement &bind(int index, double value);
    SqliteStatement &bind(int index, const QString &value);
    // Text already in UTF-8 (stored as text, not as a blob), without a round trip
    // through QString.
    SqliteStatement &bind(int index, const QByteArray &utf8Text);
    SqliteStatement &bind(int index, const std::optional<QString> &value);
    SqliteStatement &bind(int index, const std::optional<qint64> &value);
    SqliteStatement &bindNull(int index);

    // Binds the arguments to parameters 1, 2, ... in order.
    template <typename... Values> SqliteStatement &bindAll(const Values &...values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Advances to the next row: true while there is one, false when done.
    bool step();
    // Runs a statement that returns no rows (or whose rows are not wanted) to the end.
    void run();
    // Makes the statement ready to run again; bindings stay.
    void reset();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    std::optional<qint64> optionalInt64(int column) const;

private:
    void check(int result, const char *doing) const;

    SqliteDatabase &m_database;
    QString m_sql;
    sqlite3_stmt *m_statement = nullptr;
};

// One SQLite connection, used from one thread at a time. Opened in write-ahead-log mode
// with synchronous=FULL (a committed write survives a power cut) and a 5-second busy
// timeout, so a write that meets another connection's lock waits instead of failing.
class SqliteDatabase
{
public:
    struct Options
    {
        bool foreignKeys = false;
        int busyTimeoutMs = 5000;
    };

    // Opens the file, creating it when absent. Throws SqliteError.
    explicit SqliteDatabase(const QString &path) : SqliteDatabase(path, Options{}) {}
    SqliteDatabase(const QString &path, Options options);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    const QString &path() const { return m_path; }

    // Runs SQL text of one or more statements that bind nothing (schema scripts,
    // pragmas). Never build such text from values.
    void executeScript(const QString &sql);

    // Applies the migrations not applied yet, in order, each in its own transaction,
    // and records each by name in the bookkeeping table "schema_migrations".
    void migrate(const QList<SqliteMigration> &migrations);
    QList<QString> appliedMigrations();

    bool inTransaction() const { return m_depth > 0; }

    // Rows changed by the last INSERT, UPDATE or DELETE of this connection.
    int changes() const;

    // Runs `work` in a transaction scope (see SqliteTransaction) and commits it.
    template <typename Work> auto transaction(Work &&work);

    sqlite3 *handle() const { return m_db; }
    [[noreturn]] void fail(int result, const QString &doing) const;

private:
    friend class SqliteTransaction;
    friend class SqliteStatement;
    // Statements are prepared once per text and kept while idle: preparing costs as much
    // as a small write.
    sqlite3_stmt *takeIdle(const QString &sql);
    void keepIdle(const QString &sql, sqlite3_stmt *statement);
    void begin();
    void commitOuter();
    void rollbackOuter() noexcept;

    QString m_path;
    sqlite3 *m_db = nullptr;
    int m_depth = 0;
    bool m_rollbackOnly = false;
    QHash<QString, sqlite3_stmt *> m_idle;
};

// A write transaction. The outermost scope issues BEGIN IMMEDIATE (taking the write
// lock at once, waiting up to the busy timeout) and COMMIT; a scope opened while another
// is open joins it. A scope left without commit() (an exception) rolls back the whole
// transaction: an inner one marks it so that the outer commit() rolls back and throws.
class SqliteTransaction
{
public:
    explicit SqliteTransaction(SqliteDatabase &database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;

    void commit();

private:
    SqliteDatabase &m_database;
    bool m_outer;
    bool m_done = false;
};

template <typename Work> auto SqliteDatabase::transaction(Work &&work)
{
    SqliteTransaction scope(*this);
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        scope.commit();
    } else {
        auto result = work();
        scope.commit();
        return result;
    }
}
