#pragma once

#include "drawings/MarkupOutboxStore.h"
#include "foundation/SqliteDatabase.h"

#include <memory>
#include <optional>

#include <QSet>
#include <QString>

class UserDefaults;

// The markup outbox store of one server: "markups.sqlite" in the server's drawings
// folder, one connection used from one thread. Every store operation opens a
// transaction scope, so inside transaction() (or any open SqliteTransaction) they all
// commit together. A stored row whose payload no longer decodes is skipped by the
// reads, logged once and left in place.
class SQLiteMarkupOutboxStore final : public MarkupOutboxStore
{
public:
    // Opens (creating if absent) the file and brings its schema up to date. Throws
    // SqliteError.
    explicit SQLiteMarkupOutboxStore(const QString &path);

    // The store of the server named by the settings, its folder created when missing.
    // Throws DrawingsFolderError or SqliteError.
    static std::shared_ptr<SQLiteMarkupOutboxStore>
    forConnectedServer(const UserDefaults &defaults);

    // The schema's first version, exactly as it is kept in every markup database.
    static QString schemaV1();
    // The second step: every queued op is given the account it was queued under.
    static QString opsOfRecordedUser();

    QList<MarkupOp> allOps() override;
    void putOps(const QList<MarkupOp> &ops) override;
    void deleteOps(const QList<qint64> &seqs) override;
    qint64 nextSeq() override;
    QList<LocalMarkup> markups(qint64 sheet) override;
    std::optional<LocalMarkup> markup(qint64 sheet, const QString &uuid) override;
    void putMarkups(const QList<LocalMarkup> &markups) override;
    void deleteMarkups(qint64 sheet, const QStringList &uuids) override;
    std::optional<QString> cursor(qint64 sheet) override;
    void setCursor(qint64 sheet, const std::optional<QString> &since) override;
    void transaction(const std::function<void()> &work) override;

    // Free-form values kept with the queue (the viewer's last screen description,
    // user id and name). None when the key has no row or a NULL value.
    std::optional<QString> meta(const QString &key);
    void setMeta(const QString &key, const QString &value);
    // This installation's id towards this server: a random lower-case UUID made on
    // first use and kept (an empty stored text is kept as it is).
    QString deviceId();

    SqliteDatabase &database() { return m_db; }

private:
    std::optional<MarkupOp> decodeOp(qint64 seq, const QString &payload);
    std::optional<LocalMarkup> decodeMarkup(qint64 sheet, const QString &uuid,
                                            const QString &payload);

    SqliteDatabase m_db;
    // Rows already reported as unreadable, so each is logged once.
    QSet<qint64> m_reportedOps;
    QSet<QString> m_reportedMarkups;
};
