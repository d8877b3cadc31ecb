#include "support/InMemoryMarkupOutboxStore.h"

#include "api/JsonEncodingError.h"
#include "foundation/OrveloError.h"

#include <algorithm>

#include <QRegularExpression>

namespace {

void checkEncodable(const JsonObject &record)
{
    if (!JsonValue(record).encoded())
        throw JsonEncodingError(
            QStringLiteral("A markup change holds a number that JSON cannot carry."));
}

std::optional<qint64> strictInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

void InMemoryMarkupOutboxStore::write(const QString &name,
                                      const std::function<void(State &)> &change)
{
    try {
        if (beforeWrite)
            beforeWrite(name);
        State copy = m_state;
        change(copy);
        m_state = std::move(copy);
    } catch (...) {
        // As with SQLite, a failed write inside a transaction spoils all of it.
        if (m_depth > 0)
            m_innerFailed = true;
        throw;
    }
}

void InMemoryMarkupOutboxStore::transaction(const std::function<void()> &work)
{
    if (m_depth > 0) {
        ++m_depth;
        try {
            work();
        } catch (...) {
            --m_depth;
            m_innerFailed = true;
            throw;
        }
        --m_depth;
        return;
    }
    const State before = m_state;
    m_innerFailed = false;
    ++m_depth;
    try {
        work();
    } catch (...) {
        --m_depth;
        m_state = before;
        throw;
    }
    --m_depth;
    if (m_innerFailed) {
        m_state = before;
        m_innerFailed = false;
        throw OrveloError(QStringLiteral("An operation inside the transaction failed; the "
                                         "transaction was rolled back."));
    }
}

QList<MarkupOp> InMemoryMarkupOutboxStore::allOps()
{
    return m_state.ops.values();
}

void InMemoryMarkupOutboxStore::putOps(const QList<MarkupOp> &ops)
{
    if (ops.isEmpty())
        return;
    write(QStringLiteral("putOps"), [&](State &state) {
        for (const MarkupOp &op : ops) {
            checkEncodable(op.toJson());
            state.ops.insert(op.seq, op);
        }
    });
}

void InMemoryMarkupOutboxStore::deleteOps(const QList<qint64> &seqs)
{
    if (seqs.isEmpty())
        return;
    write(QStringLiteral("deleteOps"), [&](State &state) {
        for (const qint64 seq : seqs)
            state.ops.remove(seq);
    });
}

qint64 InMemoryMarkupOutboxStore::nextSeq()
{
    qint64 next = 0;
    write(QStringLiteral("nextSeq"), [&](State &state) {
        const qint64 stored = state.seq ? strictInteger(*state.seq).value_or(0) : 0;
        const qint64 highest = state.ops.isEmpty() ? 0 : state.ops.lastKey();
        next = std::max(stored, highest) + 1;
        state.seq = QString::number(next);
    });
    return next;
}

QList<LocalMarkup> InMemoryMarkupOutboxStore::markups(qint64 sheet)
{
    QList<LocalMarkup> found;
    for (const LocalMarkup &markup : m_state.markups) {
        if (markup.sheetRevisionId == sheet)
            found.append(markup);
    }
    return found;
}

std::optional<LocalMarkup> InMemoryMarkupOutboxStore::markup(qint64 sheet, const QString &uuid)
{
    for (const LocalMarkup &markup : m_state.markups) {
        if (markup.sheetRevisionId == sheet && markup.uuid == uuid)
            return markup;
    }
    return std::nullopt;
}

void InMemoryMarkupOutboxStore::putMarkups(const QList<LocalMarkup> &markups)
{
    if (markups.isEmpty())
        return;
    write(QStringLiteral("putMarkups"), [&](State &state) {
        for (const LocalMarkup &markup : markups) {
            checkEncodable(markup.toJson());
            const auto it = std::find_if(
                state.markups.begin(), state.markups.end(), [&](const LocalMarkup &stored) {
                    return stored.sheetRevisionId == markup.sheetRevisionId &&
                           stored.uuid == markup.uuid;
                });
            if (it != state.markups.end())
                *it = markup;
            else
                state.markups.append(markup);
        }
    });
}

void InMemoryMarkupOutboxStore::deleteMarkups(qint64 sheet, const QStringList &uuids)
{
    if (uuids.isEmpty())
        return;
    write(QStringLiteral("deleteMarkups"), [&](State &state) {
        state.markups.removeIf([&](const LocalMarkup &markup) {
            return markup.sheetRevisionId == sheet && uuids.contains(markup.uuid);
        });
    });
}

std::optional<QString> InMemoryMarkupOutboxStore::cursor(qint64 sheet)
{
    return m_state.cursors.value(sheet, std::nullopt);
}

void InMemoryMarkupOutboxStore::setCursor(qint64 sheet, const std::optional<QString> &since)
{
    write(QStringLiteral("setCursor"), [&](State &state) { state.cursors.insert(sheet, since); });
}
