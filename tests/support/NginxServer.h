#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class QProcess;

// A real nginx on the loopback, for tests that need an HTTP server's own answers rather
// than a scripted one: static files with the server's ETags and its 304s to
// If-None-Match, plus whatever fixed answers the test configures (redirects, statuses).
//
// Each object runs its own nginx, in one process (no workers, no daemon) under a
// temporary prefix that holds everything it writes: configuration, document root, logs,
// pid and temporary files. It stops when the object goes.
//
// Uses no event loop: starting, stopping and reading the log block, so it is safe in
// the middle of a test's awaited task.
class NginxServer
{
public:
    // One request as the access log has it, in the order nginx finished them.
    struct Request
    {
        QByteArray method;
        QByteArray uri; // as the client sent it, with the query
        int status = 0;
        // The headers' values; none when the request did not carry them.
        std::optional<QByteArray> ifNoneMatch;
        std::optional<QByteArray> authorization;
    };

    // Starts nginx on a free port. `serverDirectives` go into the server block before
    // the static files, typically `location` blocks with fixed answers:
    //   location = /old { return 302 http://127.0.0.1:$server_port/new; }
    //   location /gone { return 410; }
    // Everything else is served from the document root (putFile). Throws
    // std::runtime_error, with nginx's error log, when it does not start.
    explicit NginxServer(const QString &serverDirectives = {});
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    // The base address with `path` ("/a/b.json?x=1").
    QUrl url(const QString &path) const;

    // Puts `bytes` at `relativePath` under the document root (a leading "/" is allowed,
    // as in the URL's path), making its folders.
    // Replacing a file always changes its ETag: nginx derives it from the modification
    // time in seconds and the size, so a rewrite of the same size within one second
    // would otherwise keep the old one. Throws std::runtime_error for a path that leaves
    // the root or a file that cannot be written.
    void putFile(const QString &relativePath, const QByteArray &bytes);
    QString documentRoot() const;

    // The requests logged so far. nginx logs a request only after answering it, so a
    // client may see the answer first: with `atLeast`, waits up to five seconds for that
    // many entries and returns what there is then.
    QList<Request> accessLog(qsizetype atLeast = 0) const;
    QByteArray errorLog() const;

private:
    bool start(QString *failure);
    void stop();
    QString path(const QString &relative) const;

    QTemporaryDir m_prefix;
    std::unique_ptr<QProcess> m_process;
    QString m_serverDirectives;
    quint16 m_port = 0;
};
