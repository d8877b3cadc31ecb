#include "drawings/MarkupOutboxRules.h"

#include "api/CanonicalText.h"

#include <algorithm>
#include <cmath>

namespace MarkupOutboxRules {

namespace {

const QString idKey = QStringLiteral("id");
const QString pendingCommentKey = QStringLiteral("pending_comment");

bool comparedKey(const QString &key)
{
    return key != idKey && key != pendingCommentKey && !metaKeys().contains(key);
}

} // namespace

const QSet<QString> &metaKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("author_id"),
        QStringLiteral("author_name"),
        QStringLiteral("status"),
        QStringLiteral("write_version"),
        QStringLiteral("record_id"),
        QStringLiteral("carried"),
        QStringLiteral("comment_count"),
        QStringLiteral("modified"),
        QStringLiteral("source"),
        QStringLiteral("locked"),
        QStringLiteral("stamped_at"),
        QStringLiteral("stamp_label"),
        QStringLiteral("value"),
        QStringLiteral("label"),
        QStringLiteral("pending_conflict"),
    };
    return keys;
}

JsonObject clean(const JsonObject &object, const QString &uuid)
{
    JsonObject cleaned;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!metaKeys().contains(it.key()))
            cleaned.insert(it.key(), it.value());
    }
    cleaned.insert(idKey, uuid);
    return cleaned;
}

bool same(const JsonValue &local, const JsonValue &server)
{
    if (local.type() != server.type())
        return false;
    switch (local.type()) {
    case JsonValue::Type::Null:
        return true;
    case JsonValue::Type::Bool:
        return *local.boolValue() == *server.boolValue();
    case JsonValue::Type::Number: {
        const double a = *local.numberValue();
        const double b = *server.numberValue();
        return std::fabs(a - b) <= 0.000001 * std::max(1.0, std::fabs(a));
    }
    case JsonValue::Type::String:
        return canonicallyEqual(*local.string(), *server.string());
    case JsonValue::Type::Array: {
        const JsonArray &a = *local.array();
        const JsonArray &b = *server.array();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i]))
                return false;
        }
        return true;
    }
    case JsonValue::Type::Object: {
        const JsonObject &a = *local.object();
        const JsonObject &b = *server.object();
        qsizetype compared = 0;
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!comparedKey(it.key()))
                continue;
            ++compared;
            const auto other = b.constFind(it.key());
            if (other == b.constEnd() || !same(it.value(), *other))
                return false;
        }
        const auto serverCompared = std::count_if(b.keyBegin(), b.keyEnd(), comparedKey);
        return compared == serverCompared;
    }
    }
    return false;
}

JsonValue wire(const MarkupOp &op)
{
    if (op.kind == MarkupOpKind::Comment) {
        const JsonObject object = op.object.value_or(JsonObject());
        return JsonObject{
            {QStringLiteral("op"), QStringLiteral("comment")},
            {QStringLiteral("uuid"), op.uuid},
            {QStringLiteral("comment_uuid"),
             object.value(QStringLiteral("comment_uuid"), JsonValue())},
            {QStringLiteral("body"), object.value(QStringLiteral("body"), JsonValue(QString()))},
        };
    }

    JsonObject sent = clean(op.object.value_or(JsonObject()), op.uuid);
    const JsonValue pendingComment = sent.take(pendingCommentKey);

    JsonObject result{{QStringLiteral("op"), rawValue(op.kind)}};
    switch (op.kind) {
    case MarkupOpKind::Create:
        result.insert(QStringLiteral("object"), sent);
        if (op.carriedFromUuid)
            result.insert(QStringLiteral("carried_from_uuid"), *op.carriedFromUuid);
        if (const QString *comment = pendingComment.string(); comment && !comment->isEmpty())
            result.insert(QStringLiteral("comment"), *comment);
        break;
    case MarkupOpKind::Update:
        result.insert(QStringLiteral("uuid"), op.uuid);
        result.insert(QStringLiteral("write_version"), op.baseVersion.value_or(0));
        result.insert(QStringLiteral("object"), sent);
        break;
    case MarkupOpKind::Delete:
        result.insert(QStringLiteral("uuid"), op.uuid);
        result.insert(QStringLiteral("write_version"), op.baseVersion.value_or(0));
        break;
    case MarkupOpKind::Comment:
        break;
    }
    if (op.retargetFrom)
        result.insert(QStringLiteral("retarget_from_sheet_revision_id"), *op.retargetFrom);
    return result;
}

QList<MarkupOp> selectBatch(const QList<MarkupOp> &ops, qint64 sheet, double now, qint64 max)
{
    QList<MarkupOp> ofSheet;
    for (const MarkupOp &op : ops) {
        if (op.sheetRevisionId == sheet)
            ofSheet.append(op);
    }
    std::stable_sort(ofSheet.begin(), ofSheet.end(),
                     [](const MarkupOp &a, const MarkupOp &b) { return a.seq < b.seq; });

    QList<MarkupOp> batch;
    QSet<QString> blocked;
    for (const MarkupOp &op : ofSheet) {
        if (batch.size() >= max)
            break;
        if (blocked.contains(op.uuid))
            continue;
        // Without a base version the op needs the write version the earlier op's
        // answer brings, so it waits for the next batch.
        const bool waitsForEarlier =
            op.kind != MarkupOpKind::Create && !op.baseVersion &&
            std::any_of(batch.begin(), batch.end(),
                        [&](const MarkupOp &chosen) { return chosen.uuid == op.uuid; });
        if (waitsForEarlier) {
            blocked.insert(op.uuid);
            continue;
        }
        if (op.state == MarkupOpState::Pending && now >= op.nextAttemptAt)
            batch.append(op);
        else
            blocked.insert(op.uuid);
    }
    return batch;
}

double backOffDelay(qint64 attempts, double random)
{
    const qint64 exponent = std::max<qint64>(attempts - 1, 0);
    // 2 * 2^9 already passes the cap; a larger exponent must not overflow.
    const double delay = exponent >= 10 ? 900.0 : std::min(2.0 * double(1 << exponent), 900.0);
    return delay * (0.8 + 0.4 * random);
}

} // namespace MarkupOutboxRules
