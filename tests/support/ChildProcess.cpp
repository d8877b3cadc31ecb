#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>

static QHash<QString, ChildMain> &registry()
{
    static QHash<QString, ChildMain> children;
    return children;
}

ChildRegistration::ChildRegistration(const char *name, ChildMain body)
{
    registry().insert(QString::fromLatin1(name), std::move(body));
}

int runRegisteredChild(const QString &name, const QStringList &args)
{
    const auto it = registry().constFind(name);
    if (it == registry().constEnd()) {
        std::fprintf(stderr, "no test child named %s\n", qPrintable(name));
        return 127;
    }
    return (*it)(args);
}

void startChild(QProcess &process, const QString &name, const QStringList &args)
{
    process.start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("--orvelo-child"), name} + args);
}

ChildResult runChild(const QString &name, const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    startChild(process, name, args);
    ChildResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

ControlledChild::ControlledChild(const QString &name, const QStringList &args)
    : m_process(std::make_unique<QProcess>())
{
    startChild(*m_process, name, args);
    m_process->waitForStarted();
}

ControlledChild::~ControlledChild()
{
    if (isRunning())
        kill9();
}

bool ControlledChild::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

void ControlledChild::readOutput()
{
    m_output += m_process->readAllStandardOutput();
    m_errors += m_process->readAllStandardError();
}

std::optional<QString> ControlledChild::waitForLine(const QString &prefix, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readOutput();
        qsizetype end;
        while ((end = m_output.indexOf('\n', m_consumed)) >= 0) {
            const QString line = QString::fromUtf8(m_output.mid(m_consumed, end - m_consumed));
            m_consumed = end + 1;
            if (line.startsWith(prefix))
                return line;
        }
        if (!isRunning() || deadline.hasExpired())
            return std::nullopt;
        // The event loop keeps running: the child may be talking to this process.
        QTest::qWait(5);
    }
}

void ControlledChild::kill9()
{
    m_process->kill(); // SIGKILL
    m_process->waitForFinished(10000);
    readOutput();
}

int ControlledChild::waitForExit(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (isRunning() && !deadline.hasExpired()) {
        readOutput();
        QTest::qWait(5);
    }
    readOutput();
    if (isRunning())
        return -1;
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

void reportToParent(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, qUtf8Printable(value));
    std::fflush(stdout);
}

QMap<QString, QString> reportedFields(const QByteArray &output)
{
    QMap<QString, QString> fields;
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            fields.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return fields;
}

void reportPostedAndStayOnBus()
{
    // The bus handles one connection's messages in order, so once it has answered this
    // call it has routed everything posted before it.
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    std::fputs("posted\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
}
