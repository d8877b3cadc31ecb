#pragma once

// What the outbox tests share: both stores behind one switch, a store wrapper that makes
// chosen writes fail, a scripted transport, a fake clock and a fixed random source.

#include "drawings/MarkupOutbox.h"
#include "drawings/SQLiteMarkupOutboxStore.h"
#include "foundation/OrveloError.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/InMemoryMarkupOutboxStore.h"
#include "support/ScriptedMarkupTransport.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include <QTemporaryDir>

// Passes every call to `inner`; `refuse` may throw to make a write fail. It sees the
// write's name ("putOps", "deleteOps", "putMarkups", ...) and, for putOps, the ops.
class FailingStore final : public MarkupOutboxStore
{
public:
    explicit FailingStore(std::shared_ptr<MarkupOutboxStore> inner) : m_inner(std::move(inner)) {}

    std::function<void(const QString &write, const QList<MarkupOp> &ops)> refuse;

    QList<MarkupOp> allOps() override { return m_inner->allOps(); }
    void putOps(const QList<MarkupOp> &ops) override
    {
        check(QStringLiteral("putOps"), ops);
        m_inner->putOps(ops);
    }
    void deleteOps(const QList<qint64> &seqs) override
    {
        check(QStringLiteral("deleteOps"));
        m_inner->deleteOps(seqs);
    }
    qint64 nextSeq() override { return m_inner->nextSeq(); }
    QList<LocalMarkup> markups(qint64 sheet) override { return m_inner->markups(sheet); }
    std::optional<LocalMarkup> markup(qint64 sheet, const QString &uuid) override
    {
        return m_inner->markup(sheet, uuid);
    }
    void putMarkups(const QList<LocalMarkup> &markups) override
    {
        check(QStringLiteral("putMarkups"));
        m_inner->putMarkups(markups);
    }
    void deleteMarkups(qint64 sheet, const QStringList &uuids) override
    {
        check(QStringLiteral("deleteMarkups"));
        m_inner->deleteMarkups(sheet, uuids);
    }
    std::optional<QString> cursor(qint64 sheet) override { return m_inner->cursor(sheet); }
    void setCursor(qint64 sheet, const std::optional<QString> &since) override
    {
        check(QStringLiteral("setCursor"));
        m_inner->setCursor(sheet, since);
    }
    void transaction(const std::function<void()> &work) override { m_inner->transaction(work); }

    // Writes made so far, by name.
    QStringList writes;

private:
    void check(const QString &write, const QList<MarkupOp> &ops = {})
    {
        writes.append(write);
        if (refuse)
            refuse(write, ops);
    }

    std::shared_ptr<MarkupOutboxStore> m_inner;
};

class RefusedWrite : public OrveloError
{
public:
    RefusedWrite() : OrveloError(QStringLiteral("refused by the test")) {}
};

struct SqliteStoreKind
{
    static constexpr const char *name = "SQLite";
    QTemporaryDir folder;
    std::shared_ptr<MarkupOutboxStore> make()
    {
        return std::make_shared<SQLiteMarkupOutboxStore>(
            folder.filePath(QStringLiteral("markups.sqlite")));
    }
};

struct InMemoryStoreKind
{
    static constexpr const char *name = "InMemory";
    std::shared_ptr<MarkupOutboxStore> make()
    {
        return std::make_shared<InMemoryMarkupOutboxStore>();
    }
};

using StoreKinds = ::testing::Types<SqliteStoreKind, InMemoryStoreKind>;
struct StoreKindNames
{
    template <typename T> static std::string GetName(int) { return T::name; }
};

// An outbox over a store of kind `Kind` (wrapped so writes can be refused), a scripted
// transport, a fake clock and a random source that returns `randomValue`.
template <typename Kind> struct OutboxHarness
{
    Kind kind;
    std::shared_ptr<MarkupOutboxStore> inner = kind.make();
    std::shared_ptr<FailingStore> store = std::make_shared<FailingStore>(inner);
    std::shared_ptr<ScriptedMarkupTransport> transport =
        std::make_shared<ScriptedMarkupTransport>();
    FakeClock clock;
    double randomValue = 0.5;
    MarkupOutbox outbox{
        store, transport, QStringLiteral("test-client"), QStringLiteral("device-1"), clock, [this] {
            return randomValue;
        }};

    double now() const { return double(clock.now().toMSecsSinceEpoch()) / 1000.0; }
};

// The sheet and the markups most cases work on.
inline constexpr qint64 sheet = 1;
inline const QString a = QStringLiteral("a");
inline const QString b = QStringLiteral("b");
inline const QString c = QStringLiteral("c");

inline JsonObject markupObject(const QString &uuid, int value)
{
    return JsonObject{{QStringLiteral("id"), uuid},
                      {QStringLiteral("type"), QStringLiteral("rect")},
                      {QStringLiteral("x"), value}};
}

inline JsonValue json(const char *text)
{
    return JsonValue::parse(QByteArray(text));
}

inline MarkupHttpResult httpAnswer(qint64 status, const char *body = nullptr)
{
    MarkupHttpResult result;
    result.status = status;
    if (body)
        result.body = json(body);
    return result;
}

// The ops of a push request's body.
inline JsonArray sentOps(const ScriptedMarkupTransport::Request &request)
{
    const JsonObject *body = request.body.object();
    if (!body)
        return {};
    const JsonValue ops = body->value(QStringLiteral("ops"));
    return ops.array() ? *ops.array() : JsonArray();
}

// The uuid an element of "ops" is about (a create names it as its object's "id").
inline QString sentUuid(const JsonValue &sent)
{
    const JsonObject &op = *sent.object();
    const JsonValue uuid = op.value(QStringLiteral("uuid"));
    if (uuid.string())
        return *uuid.string();
    const JsonObject object = *op.value(QStringLiteral("object")).object();
    return *object.value(QStringLiteral("id")).string();
}

// A 200 answer with one result per op sent: `status` and `extra` keys for each.
inline ScriptedMarkupTransport::Answer resultsForAll(const QString &status,
                                                     const JsonObject &extra = {})
{
    return [status, extra](const ScriptedMarkupTransport::Request &request) {
        JsonArray results;
        for (const JsonValue &sent : sentOps(request)) {
            JsonObject result = extra;
            result.insert(QStringLiteral("uuid"), sentUuid(sent));
            result.insert(QStringLiteral("status"), status);
            results.append(result);
        }
        MarkupHttpResult answer;
        answer.status = 200;
        answer.body = JsonValue(JsonObject{{QStringLiteral("results"), results}});
        return answer;
    };
}
