#include "support/CompositingManager.h"

#include "platform/DesktopCompositing.h"

#include <QProcess>
#include <QTest>

CompositingManager::CompositingManager() = default;

CompositingManager::~CompositingManager()
{
    if (!stop())
        qWarning("A compositing manager still runs after xcompmgr was stopped");
}

bool CompositingManager::start(int timeoutMs)
{
    if (m_process)
        return true;
    if (isCompositingManagerRunning()) {
        m_error = QStringLiteral("another compositing manager runs");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // No shadows or fades: the tests compare pixels next to the windows.
    m_process->start(QStringLiteral("xcompmgr"), {QStringLiteral("-n")});
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("xcompmgr did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    if (!QTest::qWaitFor(
            [this] {
                return isCompositingManagerRunning() || m_process->state() == QProcess::NotRunning;
            },
            timeoutMs) ||
        !isCompositingManagerRunning()) {
        m_error = QStringLiteral("xcompmgr took no selection: ") +
                  QString::fromLocal8Bit(m_process->readAll());
        (void)stop();
        return false;
    }
    return true;
}

bool CompositingManager::stop()
{
    if (!m_process)
        return !isCompositingManagerRunning();
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished();
    }
    m_process.reset();
    // The selection goes with the process's connection; the server may take a moment.
    return QTest::qWaitFor([] { return !isCompositingManagerRunning(); }, 5000);
}
