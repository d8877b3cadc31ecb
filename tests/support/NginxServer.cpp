#include "support/NginxServer.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include <sys/prctl.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Generous: a loaded machine running tests in parallel starts processes slowly.
constexpr int startTimeoutMs = 30000;
constexpr int stopTimeoutMs = 10000;
constexpr int logWaitMs = 5000;
// Another process may take the free port between our probe and nginx's bind.
constexpr int startAttempts = 5;

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error("nginx server: " + what.toStdString());
}

QString nginxProgram()
{
    // Debian installs it in /usr/sbin, which is on no ordinary user's PATH.
    QString program = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                                 {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (program.isEmpty())
        fail(QStringLiteral("nginx is not installed (Debian package nginx-light; scripts/setup installs it)"));
    return program;
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fail(QStringLiteral("no free port: ") + probe.errorString());
    return probe.serverPort();
}

// A path as a quoted string of nginx's configuration.
QString quoted(const QString &path)
{
    QString escaped = path;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The access log's default escaping writes '"', '\' and bytes outside printable ASCII
// (the tab among them) as \xHH, so a tab only ever separates fields.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size() && field.at(i + 1) == 'x') {
            bool ok = false;
            const int value = field.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(field.at(i));
    }
    return bytes;
}

std::optional<QByteArray> headerField(const QByteArray &field)
{
    if (field == "-")
        return std::nullopt;
    return unescaped(field);
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

NginxServer::NginxServer(const QString &serverDirectives)
    : m_prefix(QDir::tempPath() + QStringLiteral("/orvelo-nginx-XXXXXX")),
      m_serverDirectives(serverDirectives)
{
    if (!m_prefix.isValid())
        fail(QStringLiteral("no temporary prefix: ") + m_prefix.errorString());
    for (const char *folder : {"html", "logs", "temp"}) {
        if (!QDir().mkpath(path(QString::fromLatin1(folder))))
            fail(QStringLiteral("cannot make ") + path(QString::fromLatin1(folder)));
    }
    for (int attempt = 1;; ++attempt) {
        QString failure;
        if (start(&failure))
            return;
        const bool portTaken = errorLog().contains("Address already in use");
        if (!portTaken || attempt == startAttempts)
            fail(failure + QStringLiteral("\nerror log:\n") + QString::fromUtf8(errorLog()));
    }
}

NginxServer::~NginxServer()
{
    stop();
}

QUrl NginxServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl NginxServer::url(const QString &path) const
{
    return QUrl(baseUrl().toString() + path);
}

QString NginxServer::documentRoot() const
{
    return path(QStringLiteral("html"));
}

void NginxServer::putFile(const QString &relativePath, const QByteArray &bytes)
{
    // A leading slash is read as the URL path it usually is.
    QString clean = QDir::cleanPath(relativePath);
    while (clean.startsWith(QLatin1Char('/')))
        clean.remove(0, 1);
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..") ||
        clean.startsWith(QLatin1String("../")))
        fail(QStringLiteral("not a path inside the document root: ") + relativePath);
    const QString target = documentRoot() + QLatin1Char('/') + clean;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        fail(QStringLiteral("cannot make the folder of ") + target);

    const QFileInfo before(target);
    const std::optional<QDateTime> previous =
        before.exists() ? std::optional(before.lastModified()) : std::nullopt;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        fail(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString());
    if (previous) {
        // At least a second past the old time, so the ETag's seconds differ.
        const QDateTime modified = std::max(QDateTime::currentDateTime(), previous->addSecs(1));
        if (!file.setFileTime(modified, QFileDevice::FileModificationTime))
            fail(QStringLiteral("cannot set the time of ") + target);
    }
    file.close();
}

QList<NginxServer::Request> NginxServer::accessLog(qsizetype atLeast) const
{
    const QDeadlineTimer deadline(logWaitMs);
    QList<Request> requests;
    for (;;) {
        requests.clear();
        const QList<QByteArray> lines = readWhole(path(QStringLiteral("logs/access.log"))).split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 5)
                continue; // the empty rest after the last line break
            Request request;
            request.method = unescaped(fields.at(0));
            request.uri = unescaped(fields.at(1));
            request.status = fields.at(2).toInt();
            request.ifNoneMatch = headerField(fields.at(3));
            request.authorization = headerField(fields.at(4));
            requests.append(request);
        }
        if (requests.size() >= atLeast || deadline.hasExpired())
            return requests;
        QThread::msleep(20);
    }
}

QByteArray NginxServer::errorLog() const
{
    return readWhole(path(QStringLiteral("logs/error.log")));
}

QString NginxServer::path(const QString &relative) const
{
    return m_prefix.filePath(relative);
}

// One process that neither forks workers nor leaves the foreground, so it runs as this
// test's user (also root) and reads the private prefix. Every path nginx would otherwise
// take from its build (pid, lock, logs, temporary files) is set into the prefix.
bool NginxServer::start(QString *failure)
{
    m_port = freeLoopbackPort();
    const QString config = QStringLiteral(R"(daemon off;
master_process off;
pid %1;
lock_file %2;
error_log %3;
events {
    worker_connections 256;
}
http {
    types {
        application/json json;
        text/plain txt;
        text/html html;
        image/png png;
        image/jpeg jpg jpeg;
        application/pdf pdf;
    }
    default_type application/octet-stream;
    log_format requests "$request_method\t$request_uri\t$status\t$http_if_none_match\t$http_authorization";
    access_log %4 requests;
    client_body_temp_path %5;
    proxy_temp_path %6;
    fastcgi_temp_path %7;
    uwsgi_temp_path %8;
    scgi_temp_path %9;
    server {
        listen 127.0.0.1:%10;
        server_name localhost;
        root %11;
%12
    }
}
)")
                               .arg(quoted(path(QStringLiteral("nginx.pid"))),
                                    quoted(path(QStringLiteral("nginx.lock"))),
                                    quoted(path(QStringLiteral("logs/error.log"))),
                                    quoted(path(QStringLiteral("logs/access.log"))),
                                    quoted(path(QStringLiteral("temp/body"))),
                                    quoted(path(QStringLiteral("temp/proxy"))),
                                    quoted(path(QStringLiteral("temp/fastcgi"))),
                                    quoted(path(QStringLiteral("temp/uwsgi"))),
                                    quoted(path(QStringLiteral("temp/scgi"))))
                               .arg(m_port)
                               .arg(quoted(documentRoot()), m_serverDirectives);
    QFile file(path(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        *failure = QStringLiteral("cannot write the configuration: ") + file.errorString();
        return false;
    }
    file.close();
    // A start that failed on a taken port is judged by this attempt's log alone.
    QFile::remove(path(QStringLiteral("logs/error.log")));

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Gone with the test executable, also when that is killed.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(nginxProgram(),
                     {QStringLiteral("-p"), m_prefix.path() + QLatin1Char('/'), QStringLiteral("-c"),
                      path(QStringLiteral("nginx.conf")), QStringLiteral("-e"),
                      path(QStringLiteral("logs/error.log"))});
    if (!m_process->waitForStarted(startTimeoutMs)) {
        *failure = QStringLiteral("cannot run nginx: ") + m_process->errorString();
        m_process.reset();
        return false;
    }

    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            *failure = QStringLiteral("nginx ended with code %1 before listening; it wrote: %2")
                           .arg(m_process->exitCode())
                           .arg(QString::fromUtf8(m_process->readAll()));
            m_process.reset();
            return false;
        }
        // The port was free a moment ago and nginx binds without sharing it: once it
        // accepts and nginx still runs, it is nginx that accepted.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            if (m_process->state() == QProcess::Running)
                return true;
            continue;
        }
        // Also notices nginx's end while waiting.
        m_process->waitForFinished(20);
    }
    *failure = QStringLiteral("nginx did not listen on port %1 in time").arg(m_port);
    stop();
    return false;
}

void NginxServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(stopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }
    m_process.reset();
}
