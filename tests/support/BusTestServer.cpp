#include "support/BusTestServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTest>

BusTestServer::BusTestServer()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Debian's node modules, with no npm step.
    environment.insert(QStringLiteral("NODE_PATH"),
                       QStringLiteral("/usr/share/nodejs:/usr/lib/nodejs"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("node"),
                    {QStringLiteral(ORVELO_SOURCE_DIR "/tests/support/bus_test_server.js")});
    if (const std::optional<QJsonObject> listening = waitFor(QStringLiteral("listening"))) {
        m_port = listening->value(QStringLiteral("port")).toInt();
        m_cookie = listening->value(QStringLiteral("cookie")).toString();
    }
}

BusTestServer::~BusTestServer()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QUrl BusTestServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void BusTestServer::command(const QJsonObject &command, const QString &acknowledgement)
{
    const int before = int(reportsOf(acknowledgement).size());
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    waitFor(acknowledgement, before + 1);
}

void BusTestServer::push(const QJsonArray &notifications)
{
    command({{QStringLiteral("push"), notifications}}, QStringLiteral("pushed"));
}

void BusTestServer::pushRaw(const QString &text)
{
    command({{QStringLiteral("push_raw"), text}}, QStringLiteral("pushed"));
}

void BusTestServer::refuseHandshakes(int status)
{
    command({{QStringLiteral("refuse"), status}}, QStringLiteral("refusing"));
}

void BusTestServer::answerPings(bool answer)
{
    command({{QStringLiteral("answer_pings"), answer}}, QStringLiteral("answering_pings"));
}

void BusTestServer::holdHandshakes(bool hold)
{
    command({{QStringLiteral("hold"), hold}}, QStringLiteral("holding"));
}

void BusTestServer::dropConnections()
{
    command({{QStringLiteral("drop"), true}}, QStringLiteral("dropped"));
}

void BusTestServer::readReports()
{
    m_buffer += m_process.readAllStandardOutput();
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            m_reports.append(document.object());
    }
}

QList<QJsonObject> BusTestServer::reports()
{
    QCoreApplication::processEvents();
    readReports();
    return m_reports;
}

QList<QJsonObject> BusTestServer::reportsOf(const QString &event)
{
    QList<QJsonObject> matching;
    for (const QJsonObject &report : reports()) {
        if (report.value(QStringLiteral("event")).toString() == event)
            matching.append(report);
    }
    return matching;
}

std::optional<QJsonObject> BusTestServer::waitFor(const QString &event, int count, int timeoutMs)
{
    QList<QJsonObject> matching;
    const bool arrived = QTest::qWaitFor(
        [&] {
            m_process.waitForReadyRead(5);
            matching = reportsOf(event);
            return matching.size() >= count;
        },
        timeoutMs);
    if (!arrived)
        return std::nullopt;
    return matching.at(count - 1);
}

QList<QJsonObject> BusTestServer::frames()
{
    QList<QJsonObject> parsed;
    for (const QJsonObject &report : reportsOf(QStringLiteral("frame")))
        parsed.append(
            QJsonDocument::fromJson(report.value(QStringLiteral("text")).toString().toUtf8())
                .object());
    return parsed;
}

void BusTestServer::clearReports()
{
    reports();
    m_reports.clear();
}
