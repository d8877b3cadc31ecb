#include "platform/ApplicationInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInstance, "com.orvelo.capture.AppDelegate")

namespace {
const QString interfaceName = QStringLiteral("com.orvelo.capture.Application");
constexpr int maxForwardedItems = 256;
} // namespace

ApplicationInstance::ApplicationInstance(QDBusConnection connection, QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_peers(m_connection)
{
}

ApplicationInstance::~ApplicationInstance()
{
    if (m_primary) {
        m_connection.unregisterObject(objectPath);
        m_connection.unregisterService(serviceName);
    }
}

bool ApplicationInstance::claim()
{
    if (m_primary)
        return true;
    if (!m_connection.isConnected() || !m_connection.interface())
        return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_connection.interface()->registerService(serviceName,
                                                  QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    if (!m_connection.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) {
        m_connection.unregisterService(serviceName);
        return false;
    }
    m_primary = true;
    return true;
}

bool ApplicationInstance::forwardToPrimary(const QStringList &items)
{
    QDBusMessage call = items.isEmpty()
        ? QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Reopen"))
        : QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Open"));
    if (!items.isEmpty())
        call << items;
    const QDBusMessage answer = m_connection.call(call, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcInstance) << "The running instance did not take the request:"
                              << answer.errorMessage();
        return false;
    }
    return true;
}

bool ApplicationInstance::callerIsTrusted()
{
    if (!calledFromDBus())
        return true;
    if (m_peers.isTrusted(message().service()))
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Not this application"));
    return false;
}

void ApplicationInstance::Open(const QStringList &items)
{
    if (!callerIsTrusted())
        return;
    if (items.size() > maxForwardedItems) {
        sendErrorReply(QDBusError::LimitsExceeded, QStringLiteral("Too many items"));
        return;
    }
    qCInfo(lcInstance) << "Another launch handed over" << items.size() << "item(s)";
    // Answered before the items are opened: opening may put up an alert with an event
    // loop of its own, and a launch left waiting for its answer would take itself for
    // the only instance.
    QMetaObject::invokeMethod(this, [this, items] { Q_EMIT openRequested(items); }, Qt::QueuedConnection);
}

void ApplicationInstance::Reopen()
{
    if (!callerIsTrusted())
        return;
    qCInfo(lcInstance) << "Another launch asked to reopen";
    QMetaObject::invokeMethod(this, [this] { Q_EMIT reopenRequested(); }, Qt::QueuedConnection);
}
