#pragma once

#include "drawings/MarkupTransport.h"

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class SettingsStore;

// The markup outbox's and the markup editor page's way to the server's drawings API
// ("/api/v1/doc_control"), over the application's shared network manager.
//
// The address, database and API key are read afresh for every request, but a transport
// belongs to the server that was configured when it was made: while the settings name
// another server (or database) it answers status 0 "Not signed in" and sends nothing,
// so a window left open across a switch never pushes one server's queue to another.
//
// Every outcome is a result, never an exception: status 0 with {"message": why} when
// no HTTP answer was obtained. Requests never use cached answers, carry the key only to
// the configured server (a redirect elsewhere is not followed) and log nothing.
//
// Copyable. Calls copy what they need before they return, so a call in flight may
// outlive the transport. GUI thread.
class MarkupHttpTransport : public MarkupTransport
{
public:
    using Setting = std::function<QString()>;

    static constexpr std::chrono::milliseconds defaultTimeout{30'000};

    // `baseUrl`, `apiKey` and `database` are called for every request; `network` is
    // not owned (a call made after it is gone ends in status 0).
    MarkupHttpTransport(Setting baseUrl, Setting apiKey, Setting database,
                        QNetworkAccessManager *network);

    // The transport of the server the settings name now: "odoo_url" trimmed of "/",
    // "odoo_db" and the settings store's API key.
    static MarkupHttpTransport connected(const SettingsStore &settings,
                                         QNetworkAccessManager *network);

    QCoro::Task<MarkupHttpResult> push(qint64 sheet, JsonValue body) override;
    QCoro::Task<MarkupHttpResult> pullPage(qint64 sheet, qint64 offset) override;
    QCoro::Task<MarkupHttpResult> pull(qint64 sheet, std::optional<QString> since) override;

    // One call of the markup editor page: `method` ("GET" or "POST") on `path` below
    // "/api/v1/doc_control", with `query` (sorted by key) and an optional JSON body.
    // A path that could leave the drawings API, or another method, is answered with
    // 400 "Not a drawing API path." and nothing is sent.
    QCoro::Task<MarkupHttpResult> api(const QString &method, const QString &path,
                                      const QMap<QString, QString> &query,
                                      const std::optional<JsonValue> &body);

    // Whether `path` is one the editor page may call: it begins with "/", and once
    // percent-encoding is undone (repeatedly) no segment is "." and nothing holds "..",
    // "?", "#", "\" or a control character.
    static bool isDrawingApiPath(const QString &path);

    // The server key this transport is bound to.
    QString serverKey() const { return m_serverKey; }

    // How long a request may go without data moving; tests shorten it.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Every character but an ASCII letter or digit percent-encoded (UTF-8).
    static QString encodedQueryValue(const QString &text);

private:
    struct Prepared;
    // The request for `pathAndQuery` below the server, or the guard's answer.
    std::optional<MarkupHttpResult> prepare(Prepared &prepared, const QString &pathAndQuery) const;
    static QCoro::Task<MarkupHttpResult> send(Prepared prepared);
    static QCoro::Task<MarkupHttpResult> answered(std::optional<MarkupHttpResult> result);

    Setting m_baseUrl;
    Setting m_apiKey;
    Setting m_database;
    QPointer<QNetworkAccessManager> m_network;
    QString m_serverKey;
    std::chrono::milliseconds m_timeout = defaultTimeout;
};
