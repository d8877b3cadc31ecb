#include "drawings/MarkupOutbox.h"

#include "drawings/MarkupOutboxRules.h"
#include "foundation/Clock.h"
#include "foundation/OrveloError.h"

#include <algorithm>

#include <QHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QUuid>

Q_LOGGING_CATEGORY(lcMarkupOutbox, "com.orvelo.capture.MarkupOutbox")

namespace {

const QString pendingCommentKey = QStringLiteral("pending_comment");

QString newMarkupUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

double systemRandom()
{
    // 0...2^53 inclusive, scaled: every double step of [0, 1], both ends included.
    constexpr quint64 steps = quint64(1) << 53;
    return double(QRandomGenerator::system()->bounded(steps + 1)) / double(steps);
}

std::optional<QString> stringAt(const JsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->string())
        return std::nullopt;
    return *it->string();
}

// The array under `key`, or an empty one when there is none.
JsonArray arrayAt(const JsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->array())
        return {};
    return *it->array();
}

std::optional<JsonObject> objectAt(const JsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->object())
        return std::nullopt;
    return *it->object();
}

// An integral number within the 64-bit range; anything else (a fraction, a number too
// large for a version or revision id, another type) counts as absent.
std::optional<qint64> integerAt(const JsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return std::nullopt;
    return it->intValue();
}

// Seq -> op, of the ops of `all` whose seq is listed.
QHash<qint64, MarkupOp> bySeq(const QList<MarkupOp> &all)
{
    QHash<qint64, MarkupOp> found;
    for (const MarkupOp &op : all)
        found.insert(op.seq, op);
    return found;
}

// Puts the ops of a batch that are still inflight as this push marked them back to
// pending with the attempt count they had before it.
void restoreBatch(MarkupOutboxStore &store, const QList<MarkupOp> &sent)
{
    const QHash<qint64, MarkupOp> stored = bySeq(store.allOps());
    QList<MarkupOp> restored;
    for (const MarkupOp &op : sent) {
        const auto it = stored.constFind(op.seq);
        if (it == stored.constEnd() || it->state != MarkupOpState::Inflight ||
            it->attempts != op.attempts)
            continue;
        MarkupOp back = *it;
        back.state = MarkupOpState::Pending;
        back.attempts = op.attempts - 1;
        restored.append(back);
    }
    store.putOps(restored);
}

void restoreBatchAfterFailure(MarkupOutboxStore &store, const QList<MarkupOp> &sent)
{
    try {
        restoreBatch(store, sent);
    } catch (const std::exception &error) {
        // The hub puts them back when it next opens this server's outbox.
        qCWarning(lcMarkupOutbox).noquote()
            << "Could not put" << sent.size()
            << "markup op(s) back in the queue after a failed push:" << error.what();
    }
}

class OutboxClosedError : public OrveloError
{
public:
    OutboxClosedError()
        : OrveloError(QStringLiteral("The markup outbox was closed while it was syncing."))
    {
    }
};

} // namespace

MarkupPushReport &MarkupPushReport::operator+=(const MarkupPushReport &other)
{
    sent += other.sent;
    applied += other.applied;
    conflicts += other.conflicts;
    superseded += other.superseded;
    rejected += other.rejected;
    deferred = deferred || other.deferred;
    unauthorized = unauthorized || other.unauthorized;
    return *this;
}

// The ops of one push request, in request order. An entry stops being `ours` when the
// queue no longer holds it as this push left it (deleted or changed by another call
// while the request was under way); the answer then leaves it alone.
struct MarkupOutbox::Batch
{
    QList<MarkupOp> ops;
    QList<bool> ours;
};

MarkupOutbox::MarkupOutbox(std::shared_ptr<MarkupOutboxStore> store,
                           std::shared_ptr<MarkupTransport> transport, QString clientId,
                           QString deviceId, const Clock &clock, std::function<double()> random,
                           QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_transport(std::move(transport)),
      m_clientId(std::move(clientId)), m_deviceId(std::move(deviceId)), m_clock(clock),
      m_random(random ? std::move(random) : std::function<double()>(systemRandom))
{
}

MarkupOutbox::~MarkupOutbox()
{
    *m_alive = false;
}

double MarkupOutbox::now() const
{
    return double(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
}

QList<MarkupOp> MarkupOutbox::ops(std::optional<qint64> sheet)
{
    QList<MarkupOp> all = m_store->allOps();
    std::stable_sort(all.begin(), all.end(),
                     [](const MarkupOp &a, const MarkupOp &b) { return a.seq < b.seq; });
    if (sheet)
        all.removeIf([&](const MarkupOp &op) { return op.sheetRevisionId != *sheet; });
    return all;
}

bool MarkupOutbox::isAnotherUsers(const MarkupOp &op) const
{
    if (!op.user)
        return false;
    const QString user = currentUser();
    return !user.isEmpty() && *op.user != user;
}

QList<MarkupOp> MarkupOutbox::needsDecision()
{
    QList<MarkupOp> held = ops();
    held.removeIf([this](const MarkupOp &op) {
        return !isHeld(op.state) && !(op.state == MarkupOpState::Pending && isAnotherUsers(op));
    });
    for (MarkupOp &op : held) {
        if (!isHeld(op.state)) {
            MarkupServerInfo reason;
            reason.status = anotherUserStatus;
            op.server = reason;
        }
    }
    return held;
}

MarkupOp MarkupOutbox::newOp(qint64 sheet, const QString &uuid, MarkupOpKind kind,
                             std::optional<JsonObject> object, std::optional<qint64> baseVersion,
                             std::optional<QString> carriedFromUuid,
                             std::optional<qint64> retargetFrom)
{
    MarkupOp op;
    op.seq = m_store->nextSeq();
    op.sheetRevisionId = sheet;
    op.uuid = uuid;
    op.kind = kind;
    op.object = std::move(object);
    op.baseVersion = baseVersion;
    op.state = MarkupOpState::Pending;
    op.carriedFromUuid = std::move(carriedFromUuid);
    op.retargetFrom = retargetFrom;
    op.createdAt = now();
    if (const QString user = currentUser(); !user.isEmpty())
        op.user = user;
    m_store->putOps({op});
    return op;
}

// ---- Recording

void MarkupOutbox::record(qint64 sheet, const QList<EditorMarkupOp> &entries)
{
    for (const EditorMarkupOp &entry : entries) {
        // One transaction per entry: a row shown locally always has its op queued.
        m_store->transaction([&] { recordEntry(sheet, entry); });
    }
}

void MarkupOutbox::recordEntry(qint64 sheet, const EditorMarkupOp &entry)
{
    switch (entry.kind) {
    case EditorMarkupOp::Kind::Create: {
        const JsonObject object = MarkupOutboxRules::clean(entry.object, entry.uuid);
        m_store->putMarkups({LocalMarkup{sheet, entry.uuid, object, std::nullopt, std::nullopt}});
        newOp(sheet, entry.uuid, MarkupOpKind::Create, object, std::nullopt);
        break;
    }
    case EditorMarkupOp::Kind::Update:
        recordUpdate(sheet, entry.uuid, entry.object);
        break;
    case EditorMarkupOp::Kind::Delete:
        recordDelete(sheet, entry.uuid);
        break;
    case EditorMarkupOp::Kind::Comment:
        newOp(sheet, entry.uuid, MarkupOpKind::Comment,
              JsonObject{{QStringLiteral("comment_uuid"), newMarkupUuid()},
                         {QStringLiteral("body"), entry.body}},
              std::nullopt);
        break;
    }
}

std::optional<MarkupOp> MarkupOutbox::unsentTail(qint64 sheet, const QString &uuid)
{
    const QList<MarkupOp> queued = ops(sheet);
    for (auto it = queued.crbegin(); it != queued.crend(); ++it) {
        if (it->uuid != uuid || it->kind == MarkupOpKind::Comment)
            continue;
        // Another account's edit is not folded into: each keeps its own author.
        if (it->state == MarkupOpState::Pending && it->attempts == 0 && !isAnotherUsers(*it))
            return *it;
        return std::nullopt;
    }
    return std::nullopt;
}

void MarkupOutbox::recordUpdate(qint64 sheet, const QString &uuid, const JsonObject &edited)
{
    const std::optional<LocalMarkup> local = m_store->markup(sheet, uuid);
    JsonObject object = MarkupOutboxRules::clean(edited, uuid);
    if (!object.contains(pendingCommentKey) && local && local->object.contains(pendingCommentKey))
        object.insert(pendingCommentKey, local->object.value(pendingCommentKey));

    const std::optional<qint64> serverVersion = local ? local->serverVersion : std::nullopt;
    m_store->putMarkups({LocalMarkup{sheet, uuid, object, serverVersion,
                                     local ? local->serverObject : std::nullopt}});

    if (std::optional<MarkupOp> tail = unsentTail(sheet, uuid);
        tail && (tail->kind == MarkupOpKind::Create || tail->kind == MarkupOpKind::Update)) {
        tail->object = object;
        m_store->putOps({*tail});
        return;
    }
    newOp(sheet, uuid, MarkupOpKind::Update, object, serverVersion);
}

void MarkupOutbox::recordDelete(qint64 sheet, const QString &uuid)
{
    const std::optional<LocalMarkup> local = m_store->markup(sheet, uuid);
    QList<MarkupOp> mine = ops(sheet);
    mine.removeIf([&](const MarkupOp &op) { return op.uuid != uuid; });

    QList<qint64> unsent;
    bool unsentCreate = false;
    for (auto it = mine.crbegin(); it != mine.crend(); ++it) {
        if (it->state != MarkupOpState::Pending || it->attempts > 0 || isAnotherUsers(*it))
            break;
        unsent.append(it->seq);
        unsentCreate = unsentCreate || it->kind == MarkupOpKind::Create;
    }
    m_store->deleteOps(unsent);
    m_store->deleteMarkups(sheet, {uuid});

    // Never reached the server: no trace is left.
    if (unsentCreate && unsent.size() == mine.size())
        return;
    newOp(sheet, uuid, MarkupOpKind::Delete, local ? local->serverObject : std::nullopt,
          local ? local->serverVersion : std::nullopt);
}

// ---- Push

QCoro::Task<MarkupPushReport> MarkupOutbox::pushAll()
{
    const std::shared_ptr<bool> alive = m_alive;
    QList<qint64> sheets;
    for (const MarkupOp &op : m_store->allOps())
        sheets.append(op.sheetRevisionId);
    std::sort(sheets.begin(), sheets.end());
    sheets.erase(std::unique(sheets.begin(), sheets.end()), sheets.end());

    MarkupPushReport total;
    for (const qint64 sheet : sheets) {
        const MarkupPushReport report = co_await push(sheet);
        if (!*alive)
            throw OutboxClosedError();
        total += report;
        if (report.unauthorized)
            break;
    }
    co_return total;
}

QCoro::Task<MarkupPushReport> MarkupOutbox::push(qint64 sheet)
{
    // Kept here so that the store and transport outlive a request even when the outbox
    // is dropped meanwhile.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<MarkupOutboxStore> store = m_store;
    const std::shared_ptr<MarkupTransport> transport = m_transport;

    MarkupPushReport report;
    for (int requests = 0;; ++requests) {
        const qint64 max = m_singleMode.contains(sheet) ? 1 : batchLimit;
        // Another account's ops stand in the queue as held ones: they are not sent, and
        // the later ops of their markups wait behind them.
        QList<MarkupOp> queued = store->allOps();
        for (MarkupOp &op : queued) {
            if (isAnotherUsers(op) && !isHeld(op.state))
                op.state = MarkupOpState::Rejected;
        }
        const QList<MarkupOp> due = MarkupOutboxRules::selectBatch(queued, sheet, now(), max);
        if (due.isEmpty())
            co_return report;

        Batch batch;
        for (MarkupOp op : due) {
            op.state = MarkupOpState::Inflight;
            op.attempts += 1;
            batch.ops.append(op);
            batch.ours.append(true);
        }
        store->putOps(batch.ops);
        report.sent += batch.ops.size();
        const QList<MarkupOp> sent = batch.ops;

        bool goOn = false;
        try {
            JsonArray wired;
            for (const MarkupOp &op : sent)
                wired.append(MarkupOutboxRules::wire(op));
            const JsonValue body(JsonObject{{QStringLiteral("ops"), wired},
                                            {QStringLiteral("client_id"), m_clientId},
                                            {QStringLiteral("device_id"), m_deviceId}});
            const MarkupHttpResult answer = co_await transport->push(sheet, body);
            if (!*alive)
                throw OutboxClosedError();

            // Other calls ran while the request was under way: answer only for the ops
            // the queue still holds as this push sent them.
            const QHash<qint64, MarkupOp> stored = bySeq(store->allOps());
            for (qsizetype i = 0; i < batch.ops.size(); ++i) {
                const auto it = stored.constFind(batch.ops[i].seq);
                batch.ours[i] = it != stored.constEnd() && it->state == MarkupOpState::Inflight &&
                                it->attempts == batch.ops[i].attempts;
                if (batch.ours[i])
                    batch.ops[i] = *it;
            }
            goOn = applyResponse(sheet, batch, answer, report);
        } catch (...) {
            restoreBatchAfterFailure(*store, sent);
            throw;
        }
        if (!goOn || requests + 1 >= requestsPerPush)
            co_return report;
    }
}

bool MarkupOutbox::applyResponse(qint64 sheet, Batch &batch, const MarkupHttpResult &answer,
                                 MarkupPushReport &report)
{
    const JsonObject *body = answer.body ? answer.body->object() : nullptr;
    const QString message = (body ? stringAt(*body, QStringLiteral("message")) : std::nullopt)
                                .value_or(QStringLiteral("Request failed (%1)").arg(answer.status));

    QList<MarkupOp> ours;
    for (qsizetype i = 0; i < batch.ops.size(); ++i) {
        if (batch.ours[i])
            ours.append(batch.ops[i]);
    }
    const auto putAll = [&](const std::function<void(MarkupOp &)> &change) {
        for (MarkupOp &op : ours)
            change(op);
        m_store->putOps(ours);
    };

    const qint64 status = answer.status;
    if (status == 0) {
        backOff(ours, QStringLiteral("No connection"));
        report.deferred = true;
        return false;
    }
    if (status == 408 || status == 429 || status >= 500) {
        backOff(ours, message);
        report.deferred = true;
        return false;
    }
    if (status == 401) {
        // The attempt does not count: nothing was looked at.
        putAll([&](MarkupOp &op) {
            op.state = MarkupOpState::Pending;
            op.attempts -= 1;
            op.lastError = message;
        });
        report.unauthorized = true;
        return false;
    }
    if (status == 404) {
        putAll([&](MarkupOp &op) {
            op.state = MarkupOpState::Rejected;
            op.server = MarkupServerInfo{};
            op.server->status = QStringLiteral("not_found");
            op.server->message = message;
        });
        report.rejected += ours.size();
        return false;
    }
    if (status != 200) {
        if (batch.ops.size() >= 2) {
            // Send them one by one, so that only the op the server refuses is held.
            m_singleMode.insert(sheet);
            putAll([&](MarkupOp &op) {
                op.state = MarkupOpState::Pending;
                op.attempts -= 1;
            });
        } else {
            putAll([&](MarkupOp &op) {
                op.state = MarkupOpState::Rejected;
                op.server = MarkupServerInfo{};
                op.server->status = QStringLiteral("error");
                op.server->message = message;
            });
            report.rejected += ours.size();
        }
        return true;
    }

    const JsonArray results = body ? arrayAt(*body, QStringLiteral("results")) : JsonArray();
    for (qsizetype i = 0; i < batch.ops.size(); ++i) {
        if (!batch.ours[i])
            continue;
        const MarkupOp &op = batch.ops[i];
        const JsonObject *result = i < results.size() ? results[i].object() : nullptr;
        const std::optional<QString> uuid =
            result ? stringAt(*result, QStringLiteral("uuid")) : std::nullopt;
        if (!result || (uuid && !uuid->isEmpty() && *uuid != op.uuid)) {
            backOff({op}, QStringLiteral("The server's answer did not match the changes sent."));
            report.deferred = true;
            continue;
        }
        m_store->transaction([&] { applyResult(batch, i, *result, report); });
    }
    return true;
}

void MarkupOutbox::applyResult(Batch &batch, qsizetype index, const JsonObject &result,
                               MarkupPushReport &report)
{
    MarkupOp op = batch.ops[index];
    const QString status =
        stringAt(result, QStringLiteral("status")).value_or(QStringLiteral("error"));
    const std::optional<JsonObject> markup = objectAt(result, QStringLiteral("markup"));
    const std::optional<qint64> writeVersion = integerAt(result, QStringLiteral("write_version"));
    const std::optional<QString> message = stringAt(result, QStringLiteral("message"));

    if (status == QStringLiteral("ok")) {
        ++report.applied;
        settle(batch, op, writeVersion, markup);
        return;
    }
    if (status == QStringLiteral("gone") && op.kind == MarkupOpKind::Delete) {
        ++report.applied;
        settle(batch, op, std::nullopt, std::nullopt);
        return;
    }
    if (status == QStringLiteral("conflict")) {
        if (op.kind == MarkupOpKind::Update && op.object && markup &&
            MarkupOutboxRules::same(JsonValue(*op.object), JsonValue(*markup))) {
            ++report.applied;
            settle(batch, op, writeVersion, markup);
            return;
        }
        ++report.conflicts;
        if (std::optional<LocalMarkup> local = m_store->markup(op.sheetRevisionId, op.uuid)) {
            local->serverVersion = writeVersion;
            local->serverObject = markup;
            m_store->putMarkups({*local});
        }
        op.state = MarkupOpState::Conflict;
        op.server = MarkupServerInfo{};
        op.server->markup = markup;
        op.server->writeVersion = writeVersion;
        op.server->message = message;
        m_store->putOps({op});
        return;
    }
    if (status == QStringLiteral("superseded")) {
        ++report.superseded;
        op.state = MarkupOpState::Superseded;
        op.server = MarkupServerInfo{};
        op.server->currentSheetRevisionId =
            integerAt(result, QStringLiteral("current_sheet_revision_id"));
        op.server->reason = stringAt(result, QStringLiteral("reason"));
        op.server->message = message;
        if (const std::optional<JsonObject> carried =
                objectAt(result, QStringLiteral("carried_to"))) {
            if (const std::optional<QString> carriedUuid =
                    stringAt(*carried, QStringLiteral("uuid"))) {
                op.server->carriedTo = CarriedTo{
                    *carriedUuid, integerAt(*carried, QStringLiteral("write_version")).value_or(1),
                    objectAt(*carried, QStringLiteral("markup"))};
            }
        }
        m_store->putOps({op});
        return;
    }
    if (status == QStringLiteral("gone"))
        forgetServerCopy(op);
    ++report.rejected;
    op.state = MarkupOpState::Rejected;
    op.server = MarkupServerInfo{};
    op.server->status = status;
    op.server->message = message;
    m_store->putOps({op});
}

void MarkupOutbox::forgetServerCopy(const MarkupOp &op)
{
    // Pulls skip the deletion of a markup while ops on it are queued, so without this
    // the row would outlive the markup: restored by a dismissed edit, or kept for good
    // after a refused comment.
    const bool edited = std::ranges::any_of(ops(op.sheetRevisionId), [&](const MarkupOp &other) {
        return other.uuid == op.uuid && other.kind != MarkupOpKind::Comment;
    });
    if (!edited) {
        // Nothing of the user's is in the row; the comment stays held in its op.
        m_store->deleteMarkups(op.sheetRevisionId, {op.uuid});
        return;
    }
    // The user's object stays for the decision; giving it up now drops the row.
    std::optional<LocalMarkup> local = m_store->markup(op.sheetRevisionId, op.uuid);
    if (!local || (!local->serverVersion && !local->serverObject))
        return;
    local->serverVersion = std::nullopt;
    local->serverObject = std::nullopt;
    m_store->putMarkups({*local});
}

void MarkupOutbox::settle(Batch &batch, const MarkupOp &op, std::optional<qint64> writeVersion,
                          const std::optional<JsonObject> &markup)
{
    m_store->deleteOps({op.seq});
    QList<MarkupOp> later = ops(op.sheetRevisionId);
    later.removeIf(
        [&](const MarkupOp &other) { return other.uuid != op.uuid || other.seq <= op.seq; });

    if (op.kind == MarkupOpKind::Delete) {
        if (later.isEmpty())
            m_store->deleteMarkups(op.sheetRevisionId, {op.uuid});
        return;
    }

    if (writeVersion && !later.isEmpty()) {
        // Later edits build on the version the server just confirmed.
        for (MarkupOp &next : later)
            next.baseVersion = writeVersion;
        m_store->putOps(later);
        for (qsizetype i = 0; i < batch.ops.size(); ++i) {
            if (batch.ops[i].uuid == op.uuid && batch.ops[i].seq > op.seq)
                batch.ops[i].baseVersion = writeVersion;
        }
    }

    const std::optional<LocalMarkup> local = m_store->markup(op.sheetRevisionId, op.uuid);
    const std::optional<JsonObject> localObject =
        local ? std::optional<JsonObject>(local->object) : std::nullopt;
    std::optional<JsonObject> object =
        later.isEmpty() ? (markup ? markup : localObject) : (localObject ? localObject : markup);
    if (!object)
        return;
    object->remove(pendingCommentKey);
    m_store->putMarkups(
        {LocalMarkup{op.sheetRevisionId, op.uuid, *object,
                     writeVersion ? writeVersion : (local ? local->serverVersion : std::nullopt),
                     markup ? markup : (local ? local->serverObject : std::nullopt)}});
}

void MarkupOutbox::backOff(QList<MarkupOp> ops, const QString &message)
{
    const double start = now();
    for (MarkupOp &op : ops) {
        op.state = MarkupOpState::Pending;
        op.nextAttemptAt = start + MarkupOutboxRules::backOffDelay(op.attempts, m_random());
        op.lastError = message;
    }
    m_store->putOps(ops);
}

// ---- Pull

QCoro::Task<bool> MarkupOutbox::pull(qint64 sheet)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<MarkupTransport> transport = m_transport;

    const std::optional<QString> cursor = m_store->cursor(sheet);
    MarkupHttpResult answer;
    if (cursor) {
        answer = co_await transport->pull(sheet, cursor);
    } else {
        const qint64 firstOffset = 0;
        answer = co_await transport->pullPage(sheet, firstOffset);
    }
    if (!*alive)
        throw OutboxClosedError();
    if (answer.status != 200 || !answer.body || !answer.body->object())
        co_return false;

    JsonObject merged = *answer.body->object();
    if (!cursor) {
        // A first pull fetches every page before anything is written: partial pages are
        // never merged, and the cursor stays absent so the next pull starts over.
        JsonArray markups = arrayAt(merged, QStringLiteral("markups"));
        const std::optional<qint64> total = integerAt(merged, QStringLiteral("total"));
        while (total && markups.size() < *total) {
            const qint64 offset = markups.size();
            const MarkupHttpResult page = co_await transport->pullPage(sheet, offset);
            if (!*alive)
                throw OutboxClosedError();
            const JsonObject *pageBody = page.body ? page.body->object() : nullptr;
            const JsonArray more =
                pageBody ? arrayAt(*pageBody, QStringLiteral("markups")) : JsonArray();
            if (page.status != 200 || more.isEmpty())
                co_return false;
            markups.append(more);
        }
        merged.insert(QStringLiteral("markups"), markups);
    }

    m_store->transaction([&] { mergePull(sheet, merged); });
    co_return true;
}

void MarkupOutbox::mergePull(qint64 sheet, const JsonObject &answer)
{
    // The queue is read only now, after the answer: edits recorded during the request
    // are protected too.
    QSet<QString> pending;
    for (const MarkupOp &op : ops(sheet))
        pending.insert(op.uuid);

    QList<LocalMarkup> rows;
    QSet<QString> serverIds;
    for (const JsonValue &entry : arrayAt(answer, QStringLiteral("markups"))) {
        const JsonObject *server = entry.object();
        if (!server)
            continue;
        const std::optional<QString> uuid = stringAt(*server, QStringLiteral("id"));
        if (!uuid || uuid->isEmpty())
            continue;
        serverIds.insert(*uuid);
        const std::optional<qint64> version = integerAt(*server, QStringLiteral("write_version"));
        if (!pending.contains(*uuid)) {
            rows.append(LocalMarkup{sheet, *uuid, *server, version, *server});
            continue;
        }
        // Queued work keeps the user's object and the version it builds on.
        if (const std::optional<LocalMarkup> local = m_store->markup(sheet, *uuid)) {
            rows.append(LocalMarkup{local->sheetRevisionId, *uuid, local->object,
                                    local->serverVersion ? local->serverVersion : version,
                                    *server});
        }
    }
    m_store->putMarkups(rows);

    QStringList remove;
    for (const JsonValue &entry : arrayAt(answer, QStringLiteral("deleted"))) {
        if (const QString *uuid = entry.string(); uuid && !pending.contains(*uuid))
            remove.append(*uuid);
    }
    if (answer.value(QStringLiteral("reset")).boolValue() == true) {
        for (const LocalMarkup &local : m_store->markups(sheet)) {
            if (!serverIds.contains(local.uuid) && !pending.contains(local.uuid))
                remove.append(local.uuid);
        }
    }
    remove.removeDuplicates();
    m_store->deleteMarkups(sheet, remove);

    if (const std::optional<QString> serverTime = stringAt(answer, QStringLiteral("server_time"));
        serverTime && !serverTime->isEmpty())
        m_store->setCursor(sheet, serverTime);
}

QCoro::Task<MarkupPushReport> MarkupOutbox::sync(const QList<qint64> &alsoPull)
{
    const std::shared_ptr<bool> alive = m_alive;
    QList<qint64> sheets = alsoPull;
    for (const MarkupOp &op : m_store->allOps())
        sheets.append(op.sheetRevisionId);

    const MarkupPushReport report = co_await pushAll();
    if (!*alive)
        throw OutboxClosedError();
    if (report.unauthorized)
        co_return report;

    // Sheets that got ops while the push ran are pulled too.
    for (const MarkupOp &op : m_store->allOps())
        sheets.append(op.sheetRevisionId);
    std::sort(sheets.begin(), sheets.end());
    sheets.erase(std::unique(sheets.begin(), sheets.end()), sheets.end());
    for (const qint64 sheet : sheets) {
        co_await pull(sheet);
        if (!*alive)
            throw OutboxClosedError();
    }
    co_return report;
}

// ---- Decisions

std::optional<QString> MarkupOutbox::decide(qint64 seq, MarkupDecision decision)
{
    // A decision takes effect whole or not at all.
    std::optional<QString> carrier;
    m_store->transaction([&] { carrier = decideNow(seq, decision); });
    return carrier;
}

std::optional<QString> MarkupOutbox::decideNow(qint64 seq, MarkupDecision decision)
{
    const QList<MarkupOp> queue = ops();
    const auto found =
        std::find_if(queue.begin(), queue.end(), [&](const MarkupOp &op) { return op.seq == seq; });
    if (found == queue.end())
        return std::nullopt;
    const MarkupOp op = *found;
    const qint64 sheet = op.sheetRevisionId;

    if (!isHeld(op.state) && isAnotherUsers(op)) {
        if (decision == MarkupDecision::KeepMine) {
            // The signed-in account takes the change over; its markup's later ops of
            // the same account go with it.
            QList<MarkupOp> takenOver;
            for (MarkupOp other : queue) {
                const bool sameChange =
                    other.seq == op.seq ||
                    (op.kind != MarkupOpKind::Comment && other.kind != MarkupOpKind::Comment &&
                     other.sheetRevisionId == sheet && other.uuid == op.uuid &&
                     other.seq > op.seq && other.user == op.user);
                if (!sameChange)
                    continue;
                other.user = currentUser();
                takenOver.append(other);
            }
            m_store->putOps(takenOver);
            return op.uuid;
        }
        if (decision != MarkupDecision::Dismiss)
            return std::nullopt;
    }

    if (op.kind == MarkupOpKind::Comment) {
        m_store->deleteOps({seq});
        return op.uuid;
    }

    QList<MarkupOp> chain;
    for (const MarkupOp &other : queue) {
        if (other.sheetRevisionId == sheet && other.uuid == op.uuid && other.seq >= op.seq &&
            other.kind != MarkupOpKind::Comment)
            chain.append(other);
    }
    const std::optional<LocalMarkup> local = m_store->markup(sheet, op.uuid);
    const std::optional<JsonObject> mine =
        local ? std::optional<JsonObject>(local->object) : op.object;
    // The revision that replaced op's one, when the server named it.
    const bool replaced = op.server && op.server->currentSheetRevisionId;
    const qint64 current = replaced ? *op.server->currentSheetRevisionId : 0;

    const auto removeChain = [&] {
        QList<qint64> seqs;
        for (const MarkupOp &each : chain)
            seqs.append(each.seq);
        m_store->deleteOps(seqs);
    };
    const auto restore = [&](const std::optional<JsonObject> &object,
                             std::optional<qint64> serverVersion) {
        if (!object)
            m_store->deleteMarkups(sheet, {op.uuid});
        else
            m_store->putMarkups({LocalMarkup{sheet, op.uuid, *object, serverVersion, *object}});
    };
    const auto keepServer = [&] {
        removeChain();
        std::optional<JsonObject> server = op.server ? op.server->markup : std::nullopt;
        if (!server && local)
            server = local->serverObject;
        std::optional<qint64> version = op.server ? op.server->writeVersion : std::nullopt;
        if (!version && local)
            version = local->serverVersion;
        restore(server, version);
    };
    const auto dismiss = [&] {
        removeChain();
        std::optional<JsonObject> known = local ? local->serverObject : std::nullopt;
        if (!known && op.kind == MarkupOpKind::Delete)
            known = op.object;
        std::optional<qint64> version = local ? local->serverVersion : std::nullopt;
        if (!version)
            version = op.baseVersion;
        restore(known, version);
    };

    switch (decision) {
    case MarkupDecision::KeepMine:
        if (op.state == MarkupOpState::Conflict) {
            MarkupOp again = op;
            again.baseVersion =
                op.server && op.server->writeVersion ? op.server->writeVersion : op.baseVersion;
            again.state = MarkupOpState::Pending;
            again.attempts = 0;
            again.nextAttemptAt = 0;
            again.lastError.reset();
            again.server.reset();
            m_store->putOps({again});
        }
        return op.uuid;

    case MarkupDecision::KeepServer:
        keepServer();
        return op.uuid;

    case MarkupDecision::Dismiss:
        dismiss();
        return op.uuid;

    case MarkupDecision::KeepBoth:
    case MarkupDecision::SaveAsCopy: {
        // Without the replacing revision a copy has nowhere to go; the op stays held so
        // that the user's object is not lost.
        if (op.state == MarkupOpState::Superseded && !replaced)
            return std::nullopt;
        if (op.state == MarkupOpState::Conflict)
            keepServer();
        else
            dismiss();
        if (op.kind == MarkupOpKind::Delete || !mine)
            return op.uuid;
        const qint64 target = op.state == MarkupOpState::Superseded ? current : sheet;
        const QString copy = newMarkupUuid();
        const JsonObject object = MarkupOutboxRules::clean(*mine, copy);
        m_store->putMarkups({LocalMarkup{target, copy, object, std::nullopt, std::nullopt}});
        newOp(target, copy, MarkupOpKind::Create, object, std::nullopt, op.uuid,
              target != sheet ? std::optional(sheet) : std::nullopt);
        return copy;
    }

    case MarkupDecision::Retarget: {
        if (op.state != MarkupOpState::Superseded)
            return op.uuid;
        if (!replaced)
            return std::nullopt;
        const std::optional<CarriedTo> carried = op.server->carriedTo;
        removeChain();
        m_store->deleteMarkups(sheet, {op.uuid});

        if (chain.last().kind == MarkupOpKind::Delete) {
            if (!carried)
                return std::nullopt;
            newOp(current, carried->uuid, MarkupOpKind::Delete, std::nullopt,
                  carried->writeVersion);
            m_store->deleteMarkups(current, {carried->uuid});
            return carried->uuid;
        }
        if (!mine)
            return std::nullopt;
        if (carried && op.kind != MarkupOpKind::Create) {
            const JsonObject object = MarkupOutboxRules::clean(*mine, carried->uuid);
            m_store->putMarkups({LocalMarkup{current, carried->uuid, object, carried->writeVersion,
                                             carried->markup}});
            newOp(current, carried->uuid, MarkupOpKind::Update, object, carried->writeVersion,
                  std::nullopt, sheet);
            return carried->uuid;
        }
        const QString copy = newMarkupUuid();
        const JsonObject object = MarkupOutboxRules::clean(*mine, copy);
        m_store->putMarkups({LocalMarkup{current, copy, object, std::nullopt, std::nullopt}});
        newOp(current, copy, MarkupOpKind::Create, object, std::nullopt, op.uuid, sheet);
        return copy;
    }
    }
    return std::nullopt;
}

int MarkupOutbox::retargetAll()
{
    int count = 0;
    for (;;) {
        const QList<MarkupOp> queue = ops();
        const auto next = std::find_if(queue.begin(), queue.end(), [](const MarkupOp &op) {
            return op.state == MarkupOpState::Superseded && op.server &&
                   op.server->currentSheetRevisionId;
        });
        if (next == queue.end())
            return count;
        decide(next->seq, MarkupDecision::Retarget);
        ++count;
    }
}
