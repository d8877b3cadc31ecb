#include "support/FileManagerStandIn.h"

#include <atomic>
#include <utility>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

const QString FileManagerStandIn::serviceName = QStringLiteral("org.freedesktop.FileManager1");
const QString FileManagerStandIn::objectPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString FileManagerStandIn::interfaceName = QStringLiteral("org.freedesktop.FileManager1");

struct FileManagerStandIn::Log
{
    mutable QMutex mutex;
    QList<Call> calls;
};

// Handles the calls in the stand-in's thread. Shares the log with the test's thread.
class FileManagerStandIn::Service : public QDBusVirtualObject
{
public:
    explicit Service(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        static const QStringList methods{QStringLiteral("ShowItems"), QStringLiteral("ShowFolders"),
                                         QStringLiteral("ShowItemProperties")};
        if (!message.interface().isEmpty() && message.interface() != interfaceName)
            return false;
        if (!methods.contains(message.member()))
            return false;
        if (message.signature() != u"ass") {
            connection.send(message.createErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("Expected (as, s), got (%1)").arg(message.signature())));
            return true;
        }
        // Answer before recording: once a test sees the call, the answer is on its way.
        connection.send(message.createReply());
        const QList<QVariant> args = message.arguments();
        QMutexLocker locker(&m_log->mutex);
        m_log->calls.append({message.member(), args.at(0).toStringList(), args.at(1).toString()});
        return true;
    }

    QString introspect(const QString &) const override
    {
        static const QString method =
            QStringLiteral("<method name=\"%1\"><arg name=\"URIs\" type=\"as\" direction=\"in\"/>"
                           "<arg name=\"StartupId\" type=\"s\" direction=\"in\"/></method>");
        return QStringLiteral("<interface name=\"%1\">").arg(interfaceName) +
               method.arg(QStringLiteral("ShowItems")) + method.arg(QStringLiteral("ShowFolders")) +
               method.arg(QStringLiteral("ShowItemProperties")) + QStringLiteral("</interface>");
    }

private:
    std::shared_ptr<Log> m_log;
};

FileManagerStandIn::FileManagerStandIn() : m_log(std::make_shared<Log>())
{
    m_thread.setObjectName(QStringLiteral("FileManagerStandIn"));
}

FileManagerStandIn::~FileManagerStandIn()
{
    stop();
}

bool FileManagerStandIn::start()
{
    if (isRunning())
        return true;
    m_error.clear();
    static std::atomic<int> next{0};
    m_connectionName = QStringLiteral("file-manager-stand-in-%1").arg(++next);
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected()) {
        fail(QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
        return false;
    }
    m_uniqueName = bus.baseService();

    m_thread.start();
    m_service = new Service(m_log);
    m_service->moveToThread(&m_thread);
    // The object goes up before the name, so no call finds the name without it.
    if (!bus.registerVirtualObject(objectPath, m_service)) {
        fail(QStringLiteral("could not register %1").arg(objectPath));
        return false;
    }
    if (!bus.registerService(serviceName)) {
        const QString owner = bus.interface()->serviceOwner(serviceName).value();
        fail(owner.isEmpty() ? QStringLiteral("could not claim %1: %2")
                                   .arg(serviceName, bus.lastError().message())
                             : QStringLiteral("%1 is held by %2").arg(serviceName, owner));
        return false;
    }
    return true;
}

void FileManagerStandIn::stop()
{
    if (!m_connectionName.isEmpty()) {
        QDBusConnection bus(m_connectionName);
        // Synchronous: once it returns, callers get "no such service" again.
        if (bus.isConnected() && m_service)
            bus.unregisterService(serviceName);
        bus.unregisterObject(objectPath);
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
        m_uniqueName.clear();
    }
    if (m_service) {
        // Deleted in its own thread, after the calls already queued for it.
        Service *service = std::exchange(m_service, nullptr);
        QMetaObject::invokeMethod(
            service, [service] { delete service; }, Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
}

void FileManagerStandIn::fail(const QString &error)
{
    stop();
    m_error = error;
}

QList<FileManagerStandIn::Call> FileManagerStandIn::calls() const
{
    QMutexLocker locker(&m_log->mutex);
    return m_log->calls;
}

QStringList FileManagerStandIn::uris() const
{
    QStringList uris;
    for (const Call &call : calls()) {
        if (call.method == u"ShowItems")
            uris += call.uris;
    }
    return uris;
}

bool FileManagerStandIn::waitForCalls(qsizetype count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return calls().size() >= count; }, timeoutMs);
}

bool FileManagerStandIn::waitUntilAnswersDelivered() const
{
    if (m_uniqueName.isEmpty())
        return false;
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        m_uniqueName, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
        QStringLiteral("Ping"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ping, QDBus::Block, 15000);
    QCoreApplication::processEvents();
    return reply.type() == QDBusMessage::ReplyMessage;
}
