#pragma once

#include "drawings/LocalMarkup.h"
#include "drawings/MarkupOp.h"

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

// Where the markup outbox keeps one server's queue of ops, the local copies of
// markups and the pull cursors. Synchronous; every write is all or nothing, and writes
// made inside transaction() take effect together. Errors are the store's own
// (database, JSON coding) and pass through unchanged.
class MarkupOutboxStore
{
public:
    virtual ~MarkupOutboxStore() = default;

    // Every queued op, ascending seq.
    virtual QList<MarkupOp> allOps() = 0;
    // Inserts or replaces (by seq) in list order; an empty list does nothing.
    virtual void putOps(const QList<MarkupOp> &ops) = 0;
    virtual void deleteOps(const QList<qint64> &seqs) = 0;
    // A sequence number never handed out before by this store, also after deletes.
    virtual qint64 nextSeq() = 0;

    // The sheet's markups in the order each was first stored.
    virtual QList<LocalMarkup> markups(qint64 sheet) = 0;
    virtual std::optional<LocalMarkup> markup(qint64 sheet, const QString &uuid) = 0;
    // Inserts, or replaces the content of a stored markup without moving it.
    virtual void putMarkups(const QList<LocalMarkup> &markups) = 0;
    virtual void deleteMarkups(qint64 sheet, const QStringList &uuids) = 0;

    virtual std::optional<QString> cursor(qint64 sheet) = 0;
    // No text clears the cursor.
    virtual void setCursor(qint64 sheet, const std::optional<QString> &since) = 0;

    // Runs `work`: the writes it makes take effect together, or none of them when it
    // throws (the exception passes on).
    virtual void transaction(const std::function<void()> &work) = 0;
};
