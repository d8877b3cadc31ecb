#pragma once

#include "drawings/MarkupOutboxStore.h"

#include <functional>
#include <optional>

#include <QMap>

// The markup outbox store in memory, with the SQLite store's behaviour (seq counter,
// listing order, all-or-nothing writes and transactions), for tests of the outbox that
// need no file and want to make a chosen write fail.
class InMemoryMarkupOutboxStore final : public MarkupOutboxStore
{
public:
    // Called before each write with the operation's name ("putOps", "deleteOps",
    // "nextSeq", "putMarkups", "deleteMarkups", "setCursor"); throw from it to make that
    // write fail.
    std::function<void(const QString &write)> beforeWrite;

    // The counter as the SQLite store keeps it under the meta key "seq": any text.
    void setStoredSeq(std::optional<QString> text) { m_state.seq = std::move(text); }
    std::optional<QString> storedSeq() const { return m_state.seq; }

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

private:
    struct State
    {
        QMap<qint64, MarkupOp> ops;
        // In first-insertion order, as the SQLite store lists them.
        QList<LocalMarkup> markups;
        QMap<qint64, std::optional<QString>> cursors;
        std::optional<QString> seq;
    };

    // Runs one write on a copy of the state and keeps the copy only when it succeeds.
    void write(const QString &name, const std::function<void(State &)> &change);

    State m_state;
    int m_depth = 0;
    bool m_innerFailed = false;
};
