#include "support/BusMonitor.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

BusMonitor::BusMonitor()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("dbus-monitor"),
                    {QStringLiteral("--session"), QStringLiteral("type='signal',interface='com.orvelo.capture'")});
    m_process.waitForStarted();
    // It prints its own name's signal once it is connected and listening.
    m_process.waitForReadyRead(10000);
    QTest::qWait(100);
    read();
}

BusMonitor::~BusMonitor()
{
    m_process.kill();
    m_process.waitForFinished();
}

void BusMonitor::read()
{
    m_pending += m_process.readAllStandardOutput();
    static const QRegularExpression member(QStringLiteral("^signal .*interface=com\\.orvelo\\.capture; member=(\\w+)"));
    static const QRegularExpression string(QStringLiteral("^\\s+(?:variant\\s+)?string \"(.*)\"$"));
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        if (line.startsWith(QStringLiteral("signal "))) {
            const QRegularExpressionMatch match = member.match(line);
            m_signals.append({match.hasMatch() ? match.captured(1) : QString(), {}});
        } else if (!m_signals.isEmpty()) {
            const QRegularExpressionMatch match = string.match(line);
            if (match.hasMatch())
                m_signals.last().strings.append(match.captured(1));
        }
    }
}

QList<BusMonitor::Signal> BusMonitor::signals_()
{
    read();
    return m_signals;
}

int BusMonitor::count(const QString &member, const QString &text)
{
    int found = 0;
    for (const Signal &signal : signals_())
        found += signal.member == member && signal.strings.contains(text);
    return found;
}

bool BusMonitor::waitFor(const QString &member, const QString &text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (count(member, text) == 0) {
        if (deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(50);
        QTest::qWait(10);
    }
    return true;
}
