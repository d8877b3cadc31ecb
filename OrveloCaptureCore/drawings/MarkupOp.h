#pragma once

#include "drawings/JsonValue.h"
#include "drawings/MarkupServerInfo.h"

#include <optional>

#include <QString>

enum class MarkupOpKind { Create, Update, Delete, Comment };

// The stored words of the states. The last three are held: they wait for the user's
// MarkupDecision and are never pushed.
enum class MarkupOpState { Pending, Inflight, Conflict, Superseded, Rejected };

QString rawValue(MarkupOpKind kind);
QString rawValue(MarkupOpState state);
// The case whose word is exactly `raw` (letter case counts), or none.
std::optional<MarkupOpKind> markupOpKindFromRaw(const QString &raw);
std::optional<MarkupOpState> markupOpStateFromRaw(const QString &raw);
bool isHeld(MarkupOpState state);

// One queued markup change of the outbox, stored as JSON with lower camel case keys.
// Times are seconds since 1970-01-01 UTC.
struct MarkupOp
{
    qint64 seq = 0;
    qint64 sheetRevisionId = 0;
    // The markup the op is about; for a comment, the markup commented on.
    QString uuid;
    MarkupOpKind kind = MarkupOpKind::Create;
    // Create and update: the content to send ("id" = uuid, no server-only keys).
    // Comment: {"comment_uuid", "body"}. Delete: the last content known from the server.
    std::optional<JsonObject> object;
    // The server write version the change builds on.
    std::optional<qint64> baseVersion;
    MarkupOpState state = MarkupOpState::Pending;
    qint64 attempts = 0;
    double nextAttemptAt = 0;
    std::optional<QString> lastError;
    std::optional<MarkupServerInfo> server;
    std::optional<QString> carriedFromUuid;
    std::optional<qint64> retargetFrom;
    double createdAt = 0;
    // The signed-in account the change was made under; absent when that was not known.
    // The queue belongs to the server, so another account's changes are never sent with
    // the current key unless its user says so.
    std::optional<QString> user;

    JsonObject toJson() const;
    // Throws DecodingError: a missing required key, a value of the wrong type, or a
    // kind or state that is not one of the stored words.
    static MarkupOp fromJson(const JsonValue &value);
    friend bool operator==(const MarkupOp &a, const MarkupOp &b);
};
