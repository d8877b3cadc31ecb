#pragma once

#include "drawings/EditorMarkupOp.h"
#include "drawings/JsonValue.h"
#include "drawings/LocalMarkup.h"
#include "drawings/MarkupDecision.h"
#include "drawings/MarkupOp.h"

#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// Between the markup outbox's records and the JSON the markup editor page sends and
// receives. Pure: reads only its arguments, never fails; input of another shape is
// skipped or replaced by a default.
namespace DrawingEditorBridge {

// A file of the page's folder and the type it is served as.
struct PageFile
{
    QString path;
    QByteArray mime;
    friend bool operator==(const PageFile &, const PageFile &) = default;
};

struct SaveResults
{
    JsonArray results;
    QList<std::pair<qint64, MarkupDecision>> decisions;
};

struct CommentResult
{
    JsonObject result;
    QList<qint64> dismiss;
};

struct Change
{
    JsonObject payload;   // {"changed": [...], "deleted": [...]}
    QSet<QString> ids;    // the next call's `previous`
};

// A change item's "uuid", else its object's "id", else "".
QString uuidOf(const JsonValue &item);

// The outbox changes of the page's change items; items without a uuid, with an
// unknown "op" or without the object their op needs are skipped.
QList<EditorMarkupOp> editorOps(const JsonArray &items);

// `markup` with "pending_comments" when comments of `uuid` wait in `ops`.
JsonObject withPendingComments(JsonObject markup, const QString &uuid, const QList<MarkupOp> &ops);

// Every row as the page shows it.
JsonArray shown(const QList<LocalMarkup> &rows, const QList<MarkupOp> &ops,
                std::optional<qint64> userId, const QString &userName);

// One result per change item, and the decisions held changes call for.
SaveResults results(const JsonArray &items, const QList<LocalMarkup> &rows,
                    const QList<MarkupOp> &ops, std::optional<qint64> userId,
                    const QString &userName);

CommentResult commentResult(const QString &uuid, const QList<LocalMarkup> &rows,
                            const QList<MarkupOp> &ops, std::optional<qint64> userId,
                            const QString &userName);

// The "markups" event for `marks`, given the uuids the page was last given.
Change change(const JsonArray &marks, const QSet<QString> &previous);

// The file of `folder` a request path names, with its type; none for hidden files,
// "." and "..", the bare "/" and types other than html, js, mjs, css and json. Does
// not look at the disk. `folder` may be a Qt resource folder (":/…").
std::optional<PageFile> pageFile(const QString &requestPath, const QString &folder);

} // namespace DrawingEditorBridge
