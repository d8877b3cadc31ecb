#pragma once

#include "drawings/JsonValue.h"

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

// The outcome of one call to the server's drawings API. Status 0 means no HTTP answer was
// obtained (not signed in, no valid address, a transport failure); the body then holds
// {"message": why}. A body that is not JSON (empty, an HTML page) is none.
struct MarkupHttpResult
{
    qint64 status = 0;
    std::optional<JsonValue> body;

    // {"message": text} with status 0, or the given status.
    static MarkupHttpResult failure(const QString &message, qint64 status = 0)
    {
        return {status, JsonValue(JsonObject{{QStringLiteral("message"), JsonValue(message)}})};
    }
};

// How the markup outbox reaches a server's sheet markups. Calls never throw: every
// outcome, the offline case included, is a result. Several calls may be under way at
// once. GUI thread.
class MarkupTransport
{
public:
    // Markups per page of a full pull.
    static constexpr qint64 pageSize = 5000;
    static constexpr int contractVersion = 2;

    virtual ~MarkupTransport() = default;

    // POST .../sheet/<sheet>/markups with `body` as JSON.
    virtual QCoro::Task<MarkupHttpResult> push(qint64 sheet, JsonValue body) = 0;
    // GET .../sheet/<sheet>/markups?offset=<offset>&limit=5000&contract_version=2.
    virtual QCoro::Task<MarkupHttpResult> pullPage(qint64 sheet, qint64 offset) = 0;
    // GET .../sheet/<sheet>/markups?contract_version=2[&since=<cursor>].
    virtual QCoro::Task<MarkupHttpResult> pull(qint64 sheet, std::optional<QString> since) = 0;
};
