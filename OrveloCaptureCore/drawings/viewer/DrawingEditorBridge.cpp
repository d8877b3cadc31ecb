#include "drawings/viewer/DrawingEditorBridge.h"

#include <algorithm>

#include <QHash>
#include <QStringList>

namespace DrawingEditorBridge {

namespace {

const QString idKey = QStringLiteral("id");
const QString uuidKey = QStringLiteral("uuid");
const QString opKey = QStringLiteral("op");
const QString objectKey = QStringLiteral("object");
const QString statusKey = QStringLiteral("status");
const QString markupKey = QStringLiteral("markup");
const QString messageKey = QStringLiteral("message");
const QString writeVersionKey = QStringLiteral("write_version");
const QString pendingKey = QStringLiteral("pending");
const QString pendingCommentsKey = QStringLiteral("pending_comments");

const JsonObject *objectAt(const JsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() ? nullptr : it->object();
}

const QString *stringAt(const JsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() ? nullptr : it->string();
}

// The uuids whose markups have a change waiting in the outbox; comments alone
// leave a markup as it was.
QSet<QString> pendingUuids(const QList<MarkupOp> &ops)
{
    QSet<QString> uuids;
    for (const MarkupOp &op : ops) {
        if (op.kind != MarkupOpKind::Comment)
            uuids.insert(op.uuid);
    }
    return uuids;
}

bool isPending(const QString &uuid, const QList<MarkupOp> &ops)
{
    return std::any_of(ops.begin(), ops.end(), [&](const MarkupOp &op) {
        return op.kind != MarkupOpKind::Comment && op.uuid == uuid;
    });
}

// A row as the page draws it. Its author, status and version come from the
// server's copy while a change waits (the local object's are the page's own
// edits) and when the row never had them, as for a markup made here and stored
// without its meta keys.
JsonObject pageForm(const LocalMarkup &row, bool pending, std::optional<qint64> userId,
                    const QString &userName)
{
    JsonObject markup = row.object;
    markup.insert(idKey, row.uuid);
    markup.remove(QStringLiteral("pending_conflict"));
    // A flag the page sent back with an earlier copy must not outlive the change.
    markup.remove(pendingKey);
    const QString authorIdKey = QStringLiteral("author_id");
    if (!pending && markup.contains(authorIdKey))
        return markup;

    const JsonObject server = row.serverObject.value_or(JsonObject());
    const auto fromServer = [&](const QString &key, JsonValue fallback) {
        const auto it = server.constFind(key);
        markup.insert(key, it == server.constEnd() ? std::move(fallback) : *it);
    };
    fromServer(authorIdKey, userId ? JsonValue(*userId) : JsonValue());
    fromServer(QStringLiteral("author_name"), userName);
    fromServer(statusKey, QStringLiteral("open"));
    markup.insert(writeVersionKey, row.serverVersion.value_or(0));
    if (pending)
        markup.insert(pendingKey, true);
    return markup;
}

const LocalMarkup *rowOf(const QString &uuid, const QList<LocalMarkup> &rows)
{
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const LocalMarkup &row) { return row.uuid == uuid; });
    return it == rows.end() ? nullptr : &*it;
}

const MarkupOp *firstIn(const QList<const MarkupOp *> &ops, MarkupOpState state)
{
    const auto it = std::find_if(ops.begin(), ops.end(),
                                 [&](const MarkupOp *op) { return op->state == state; });
    return it == ops.end() ? nullptr : *it;
}

std::optional<QString> serverMessage(const MarkupOp &op)
{
    return op.server ? op.server->message : std::nullopt;
}

// What a refused op tells the user: the server's sentence, else the last error.
QString refusal(const MarkupOp &op, const QString &fallback)
{
    return serverMessage(op).value_or(op.lastError.value_or(fallback));
}

// The type a page file is served as, by its extension in any letter case; none for
// every other file, so the scheme serves nothing the page does not need.
std::optional<QByteArray> mimeOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString extension = fileName.sliced(dot + 1).toLower();
    if (extension == u"html")
        return QByteArrayLiteral("text/html; charset=utf-8");
    if (extension == u"js" || extension == u"mjs")
        return QByteArrayLiteral("text/javascript; charset=utf-8");
    if (extension == u"css")
        return QByteArrayLiteral("text/css; charset=utf-8");
    if (extension == u"json")
        return QByteArrayLiteral("application/json");
    return std::nullopt;
}

// A piece of a request path that may name a file or folder of the page's folder.
bool isServablePiece(QStringView piece)
{
    // "..", "." and hidden names all begin with a dot.
    if (piece.startsWith(u'.'))
        return false;
    // The file is opened through a C string: a NUL would cut the name short, after
    // its type was judged by the part behind it.
    return !piece.contains(QChar(u'\0'));
}

} // namespace

QString uuidOf(const JsonValue &item)
{
    const JsonObject *object = item.object();
    if (!object)
        return {};
    if (const QString *uuid = stringAt(*object, uuidKey))
        return *uuid;
    if (const JsonObject *markup = objectAt(*object, objectKey)) {
        if (const QString *id = stringAt(*markup, idKey))
            return *id;
    }
    return {};
}

QList<EditorMarkupOp> editorOps(const JsonArray &items)
{
    QList<EditorMarkupOp> changes;
    for (const JsonValue &item : items) {
        const QString uuid = uuidOf(item);
        if (uuid.isEmpty())
            continue;
        const JsonObject &fields = *item.object();
        const QString *op = stringAt(fields, opKey);
        if (!op)
            continue;
        const JsonObject *markup = objectAt(fields, objectKey);
        if (*op == u"create" && markup) {
            JsonObject created = *markup;
            // The first comment travels with the new markup until the server has it;
            // it is kept as typed, but a blank one is no comment.
            const QString *comment = stringAt(fields, QStringLiteral("comment"));
            if (comment && !comment->trimmed().isEmpty())
                created.insert(QStringLiteral("pending_comment"), *comment);
            changes.append(EditorMarkupOp::create(uuid, std::move(created)));
        } else if (*op == u"update" && markup) {
            changes.append(EditorMarkupOp::update(uuid, *markup));
        } else if (*op == u"delete") {
            changes.append(EditorMarkupOp::remove(uuid));
        }
    }
    return changes;
}

JsonObject withPendingComments(JsonObject markup, const QString &uuid, const QList<MarkupOp> &ops)
{
    JsonArray bodies;
    for (const MarkupOp &op : ops) {
        if (op.kind != MarkupOpKind::Comment || op.uuid != uuid)
            continue;
        const auto body =
            op.object ? op.object->constFind(QStringLiteral("body")) : JsonObject::const_iterator();
        bodies.append(op.object && body != op.object->constEnd() ? *body : JsonValue(QString()));
    }
    // Comments the page sent back with an earlier copy are not waiting any more.
    markup.remove(pendingCommentsKey);
    if (!bodies.isEmpty())
        markup.insert(pendingCommentsKey, std::move(bodies));
    return markup;
}

JsonArray shown(const QList<LocalMarkup> &rows, const QList<MarkupOp> &ops,
                std::optional<qint64> userId, const QString &userName)
{
    const QSet<QString> pending = pendingUuids(ops);
    JsonArray markups;
    markups.reserve(rows.size());
    for (const LocalMarkup &row : rows) {
        markups.append(withPendingComments(
            pageForm(row, pending.contains(row.uuid), userId, userName), row.uuid, ops));
    }
    return markups;
}

SaveResults results(const JsonArray &items, const QList<LocalMarkup> &rows,
                    const QList<MarkupOp> &ops, std::optional<qint64> userId,
                    const QString &userName)
{
    QHash<QString, const LocalMarkup *> rowByUuid;
    for (const LocalMarkup &row : rows) {
        if (!rowByUuid.contains(row.uuid))
            rowByUuid.insert(row.uuid, &row);
    }

    SaveResults saved;
    for (const JsonValue &item : items) {
        const QString uuid = uuidOf(item);
        const QString *opText = item.object() ? stringAt(*item.object(), opKey) : nullptr;
        const QString op = opText ? *opText : QString();
        JsonObject result{{uuidKey, uuid}, {opKey, op}};

        QList<const MarkupOp *> mine;
        for (const MarkupOp &queued : ops) {
            if (queued.kind != MarkupOpKind::Comment && queued.uuid == uuid)
                mine.append(&queued);
        }
        const LocalMarkup *row = op == u"delete" ? nullptr : rowByUuid.value(uuid);

        if (const MarkupOp *conflict = firstIn(mine, MarkupOpState::Conflict)) {
            result.insert(statusKey, QStringLiteral("conflict"));
            if (conflict->server && conflict->server->markup) {
                JsonObject theirs = *conflict->server->markup;
                theirs.insert(idKey, uuid);
                result.insert(markupKey, std::move(theirs));
            }
            if (conflict->server && conflict->server->writeVersion)
                result.insert(writeVersionKey, *conflict->server->writeVersion);
            result.insert(messageKey, serverMessage(*conflict).value_or(QStringLiteral(
                                          "Someone else changed this markup meanwhile.")));
            saved.decisions.append({conflict->seq, MarkupDecision::KeepServer});
        } else if (const MarkupOp *rejected = firstIn(mine, MarkupOpState::Rejected)) {
            result.insert(statusKey, QStringLiteral("error"));
            result.insert(messageKey,
                          refusal(*rejected, QStringLiteral("The server refused this change.")));
            saved.decisions.append({rejected->seq, MarkupDecision::Dismiss});
        } else if (!mine.isEmpty()) {
            result.insert(statusKey, QStringLiteral("queued"));
            if (row)
                result.insert(markupKey, pageForm(*row, true, userId, userName));
            if (const MarkupOp *superseded = firstIn(mine, MarkupOpState::Superseded)) {
                result.insert(messageKey,
                              serverMessage(*superseded)
                                  .value_or(QStringLiteral("This sheet has a newer revision.")));
            }
        } else {
            result.insert(statusKey, QStringLiteral("ok"));
            if (row) {
                result.insert(markupKey, pageForm(*row, false, userId, userName));
                if (row->serverVersion)
                    result.insert(writeVersionKey, *row->serverVersion);
            }
        }
        saved.results.append(std::move(result));
    }
    return saved;
}

CommentResult commentResult(const QString &uuid, const QList<LocalMarkup> &rows,
                            const QList<MarkupOp> &ops, std::optional<qint64> userId,
                            const QString &userName)
{
    CommentResult comment;
    bool waiting = false;
    const MarkupOp *firstRejected = nullptr;
    for (const MarkupOp &op : ops) {
        if (op.kind != MarkupOpKind::Comment || op.uuid != uuid)
            continue;
        waiting = true;
        if (op.state == MarkupOpState::Rejected) {
            if (!firstRejected)
                firstRejected = &op;
            comment.dismiss.append(op.seq);
        }
    }
    if (firstRejected) {
        comment.result = JsonObject{
            {statusKey, QStringLiteral("error")},
            {messageKey,
             refusal(*firstRejected, QStringLiteral("The comment could not be added."))},
        };
        return comment;
    }
    comment.result.insert(statusKey, waiting ? QStringLiteral("queued") : QStringLiteral("ok"));
    if (const LocalMarkup *row = rowOf(uuid, rows)) {
        comment.result.insert(
            markupKey,
            withPendingComments(pageForm(*row, isPending(uuid, ops), userId, userName), uuid, ops));
    }
    return comment;
}

Change change(const JsonArray &marks, const QSet<QString> &previous)
{
    Change next;
    for (const JsonValue &mark : marks) {
        if (const JsonObject *markup = mark.object()) {
            if (const QString *id = stringAt(*markup, idKey))
                next.ids.insert(*id);
        }
    }
    QStringList deleted;
    for (const QString &uuid : previous) {
        if (!next.ids.contains(uuid))
            deleted.append(uuid);
    }
    // Sorted, so the same change gives the same event whatever the set's order.
    std::sort(deleted.begin(), deleted.end(), codePointLess);
    JsonArray deletedUuids;
    for (QString &uuid : deleted)
        deletedUuids.append(std::move(uuid));
    next.payload = JsonObject{
        {QStringLiteral("changed"), marks},
        {QStringLiteral("deleted"), std::move(deletedUuids)},
    };
    return next;
}

std::optional<PageFile> pageFile(const QString &requestPath, const QString &folder)
{
    // An empty folder would turn the joined path into one from the disk's root.
    if (folder.isEmpty())
        return std::nullopt;
    const QStringList pieces = requestPath.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    for (const QString &piece : pieces) {
        if (!isServablePiece(piece))
            return std::nullopt;
    }
    std::optional<QByteArray> mime = mimeOf(pieces.last());
    if (!mime)
        return std::nullopt;
    QString path = folder;
    if (!path.endsWith(u'/'))
        path += u'/';
    path += pieces.join(u'/');
    return PageFile{std::move(path), std::move(*mime)};
}

} // namespace DrawingEditorBridge
