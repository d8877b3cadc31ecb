#pragma once

// The client's private call path, shared by its own source and the drawing calls that
// the drawings data defines. Nothing else includes it.

#include "api/OdooAPIClient.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QVariantMap>

struct OdooAPIClient::Call
{
    QByteArray method;
    // Under the configured server, optionally with its own query.
    QString path;
    // No body, a JSON record, or raw bytes.
    std::variant<std::monostate, QVariantMap, QByteArray> body;
    std::optional<QByteArray> contentType;
    // Further request headers, such as "If-None-Match".
    QList<std::pair<QByteArray, QByteArray>> headers = {};
    // In place of the client's own limit.
    std::optional<std::chrono::milliseconds> timeout = {};
    // A GET built elsewhere, sent instead of `path` as it is: no database item, no key
    // added, no configured server required. Its redirects are all followed (at most
    // `maxRedirects`), and a hop off `origin` goes out afresh without "Authorization".
    // Calls on `path` refuse redirects off the server instead.
    std::optional<QNetworkRequest> prepared = {};
    QUrl origin = {};
    // Receives the body of a 200 answer as it arrives, instead of HttpAnswer::body.
    std::shared_ptr<QIODevice> sink = {};
};

struct OdooAPIClient::HttpAnswer
{
    int status = 0;
    QByteArray body;
    std::optional<qint64> retryAfterSeconds;
    std::optional<QByteArray> etag = {};
    // The answer's Content-Disposition, empty when it has none.
    QByteArray contentDisposition = {};
};

namespace OdooAPICall {
inline constexpr int maxRedirects = 10;
} // namespace OdooAPICall
