#include "support/NativeMessagingPort.h"

#include "support/ChildProcess.h"

#include "extension/NativeMessage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>

NativeMessagingPort::NativeMessagingPort(const QString &program, const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program, arguments);
    m_process.waitForStarted();
}

NativeMessagingPort::NativeMessagingPort(const Child &child, const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    startChild(m_process, child.name, arguments);
    m_process.waitForStarted();
}

NativeMessagingPort::~NativeMessagingPort()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QByteArray NativeMessagingPort::frame(const QByteArray &body)
{
    return NativeMessage::lengthPrefix(quint32(body.size())) + body;
}

void NativeMessagingPort::send(const QJsonObject &message)
{
    sendRaw(frame(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void NativeMessagingPort::sendRaw(const QByteArray &bytes)
{
    m_process.write(bytes);
    m_process.waitForBytesWritten(5000);
}

std::optional<QByteArray> NativeMessagingPort::takeFrame()
{
    if (m_buffer.size() < 4)
        return std::nullopt;
    const quint32 length = NativeMessage::lengthFromPrefix(m_buffer.constData());
    if (quint64(m_buffer.size()) < 4 + quint64(length))
        return std::nullopt;
    QByteArray body = m_buffer.mid(4, length);
    m_buffer.remove(0, 4 + qsizetype(length));
    return body;
}

std::optional<QByteArray> NativeMessagingPort::nextFrame(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (std::optional<QByteArray> body = takeFrame())
            return body;
        m_buffer += m_process.readAllStandardOutput();
        if (std::optional<QByteArray> body = takeFrame())
            return body;
        if (deadline.hasExpired())
            return std::nullopt;
        if (m_process.state() == QProcess::NotRunning) {
            m_buffer += m_process.readAllStandardOutput();
            return takeFrame();
        }
        m_process.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(deadline.remainingTime(), 100))));
        QCoreApplication::processEvents();
    }
}

std::optional<QJsonObject> NativeMessagingPort::next(int timeoutMs)
{
    const std::optional<QByteArray> body = nextFrame(timeoutMs);
    if (!body)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonObject> NativeMessagingPort::nextOfType(const QString &type, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        std::optional<QJsonObject> message = next(int(std::max<qint64>(1, deadline.remainingTime())));
        if (!message)
            return std::nullopt;
        if (message->value(QStringLiteral("type")).toString() == type)
            return message;
        skipped.append(*message);
    }
    return std::nullopt;
}

QList<QJsonObject> NativeMessagingPort::drain(int quietMs)
{
    QList<QJsonObject> messages;
    while (std::optional<QByteArray> body = nextFrame(quietMs))
        messages.append(QJsonDocument::fromJson(*body).object());
    return messages;
}

void NativeMessagingPort::closeInput()
{
    m_process.closeWriteChannel();
}

void NativeMessagingPort::closeOutputReader()
{
    m_process.closeReadChannel(QProcess::StandardOutput);
}

bool NativeMessagingPort::waitForExit(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    const bool ended = m_process.waitForFinished(timeoutMs);
    m_buffer += m_process.readAllStandardOutput();
    return ended;
}

QByteArray NativeMessagingPort::standardError()
{
    m_error += m_process.readAllStandardError();
    return m_error;
}
