#include "support/SyncFileService.h"

#include <stdexcept>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>

namespace {

// Generous: a loaded two-core machine starts Python slowly.
constexpr int startTimeoutMs = 30000;
constexpr int callTimeoutMs = 30000;

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error("sync file service: " + what.toStdString());
}

} // namespace

SyncFileService::SyncFileService(const QString &folder) : m_folder(folder)
{
    if (m_folder.isEmpty()) {
        m_ownFolder = std::make_unique<QTemporaryDir>();
        m_folder = m_ownFolder->path();
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("python3"), {scriptPath(), m_folder});
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || !m_process->waitForReadyRead(int(deadline.remainingTime())))
            fail(QStringLiteral("no port announced (%1)").arg(m_process->errorString()));
    }
    const QByteArray line = m_process->readLine().trimmed();
    bool ok = false;
    if (line.startsWith("port "))
        m_port = line.mid(5).toUShort(&ok);
    if (!ok)
        fail(QStringLiteral("unexpected first line: ") + QString::fromUtf8(line));
}

SyncFileService::~SyncFileService()
{
    m_process->terminate();
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

QString SyncFileService::scriptPath()
{
    return QStringLiteral(ORVELO_SOURCE_DIR "/tests/support/sync_file_service.py");
}

QUrl SyncFileService::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void SyncFileService::control(const QJsonObject &settings)
{
    call("POST", "/_control", QJsonDocument(settings).toJson(QJsonDocument::Compact));
}

QList<SyncFileService::Request> SyncFileService::log() const
{
    QList<Request> requests;
    const QJsonArray entries = QJsonDocument::fromJson(call("GET", "/_log", {})).array();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        Request request;
        request.method = entry.value(QStringLiteral("method")).toString().toLatin1();
        request.path = entry.value(QStringLiteral("path")).toString();
        if (entry.value(QStringLiteral("offset")).isDouble())
            request.offset = entry.value(QStringLiteral("offset")).toInteger();
        request.length = entry.value(QStringLiteral("length")).toInteger();
        request.status = entry.value(QStringLiteral("status")).toInt();
        requests.append(request);
    }
    return requests;
}

QString SyncFileService::storedFile(const QString &sha256) const
{
    return m_folder + QStringLiteral("/files/") + sha256;
}

// One HTTP/1.0 exchange on a blocking socket: the service closes the connection after
// the answer, so the answer is everything read until then.
QByteArray SyncFileService::call(const QByteArray &method, const QByteArray &path,
                                 const QByteArray &body) const
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(callTimeoutMs))
        fail(QStringLiteral("cannot connect: ") + socket.errorString());
    socket.write(method + ' ' + path + " HTTP/1.0\r\nContent-Type: application/json\r\n" +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    const QDeadlineTimer deadline(callTimeoutMs);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        answer += socket.readAll();
    }
    answer += socket.readAll();
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.") || headerEnd < 0)
        fail(QStringLiteral("no answer to ") + QString::fromLatin1(path));
    if (answer.mid(9, 3) != "200")
        fail(QStringLiteral("%1 answered %2")
                 .arg(QString::fromLatin1(path),
                      QString::fromLatin1(answer.left(answer.indexOf('\r')))));
    return answer.mid(headerEnd + 4);
}
