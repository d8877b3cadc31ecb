#include "support/PrivateKeyring.h"

#include "support/Utf8.h"

#include <csignal>
#include <sys/prctl.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

namespace {

const QString connectionName = s("orvelo-private-keyring");

void dieWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

PrivateKeyring::PrivateKeyring()
{
    for (const char *sub : {"run", "data", "config", "home"})
        QDir(m_dir.path()).mkpath(s(sub));
    // The daemon wants its runtime folder private.
    QFile::setPermissions(m_dir.filePath(s("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

PrivateKeyring::~PrivateKeyring()
{
    m_connection = QDBusConnection(s("unconnected"));
    QDBusConnection::disconnectFromBus(connectionName);
    for (QProcess *process : {&m_keyring, &m_bus}) {
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
    }
}

QString PrivateKeyring::start()
{
    dieWithParent(m_bus);
    m_bus.start(s("dbus-daemon"), {s("--session"), s("--nofork"), s("--print-address=1")});
    const QDeadlineTimer deadline(15000);
    while (!m_bus.canReadLine() && !deadline.hasExpired())
        m_bus.waitForReadyRead(int(deadline.remainingTime()));
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_address.isEmpty())
        return s("dbus-daemon gave no address");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(s("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(s("XDG_RUNTIME_DIR"), m_dir.filePath(s("run")));
    env.insert(s("XDG_DATA_HOME"), m_dir.filePath(s("data")));
    env.insert(s("XDG_CONFIG_HOME"), m_dir.filePath(s("config")));
    env.insert(s("HOME"), m_dir.filePath(s("home")));
    m_keyring.setProcessEnvironment(env);
    m_keyring.setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(m_keyring);
    m_keyring.start(s("gnome-keyring-daemon"),
                    {s("--foreground"), s("--unlock"), s("--components=secrets")});
    if (!m_keyring.waitForStarted())
        return s("gnome-keyring-daemon did not start");
    // It creates and unlocks its login keyring with the password read to the end.
    m_keyring.write(password);
    m_keyring.waitForBytesWritten();
    m_keyring.closeWriteChannel();

    m_connection = QDBusConnection::connectToBus(m_address, connectionName);
    while (!m_connection.interface()->isServiceRegistered(s("org.freedesktop.secrets")) &&
           !deadline.hasExpired())
        QThread::msleep(50);
    while (collection().isEmpty() && !deadline.hasExpired())
        QThread::msleep(50);
    if (collection().isEmpty())
        return s("the private keyring did not come up: ") +
               QString::fromLocal8Bit(m_keyring.readAll());
    return {};
}

QString PrivateKeyring::collection() const
{
    QDBusMessage call = secrets(s("org.freedesktop.Secret.Service"), s("ReadAlias"));
    call << s("default");
    const QDBusMessage reply = m_connection.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QString path = qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    return path == u"/" ? QString() : path;
}

QString PrivateKeyring::storeAndLock(const QString &service, const QString &account,
                                     const QByteArray &secret)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(s("DBUS_SESSION_BUS_ADDRESS"), m_address);
    tool.setProcessEnvironment(env);
    tool.start(s("secret-tool"), {s("store"), s("--label=Orvelo test"), s("service"), service,
                                  s("account"), account});
    tool.write(secret);
    tool.waitForBytesWritten();
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return s("secret-tool store failed: ") +
               QString::fromLocal8Bit(tool.readAllStandardError());
    QDBusMessage lock = secrets(s("org.freedesktop.Secret.Service"), s("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection())});
    const QDBusMessage reply = m_connection.call(lock);
    return reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
}

QString PrivateKeyring::unlock()
{
    QDBusMessage open = secrets(s("org.freedesktop.Secret.Service"), s("OpenSession"));
    open << s("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = m_connection.call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return s("no session: ") + opened.errorMessage();
    const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1));

    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << QByteArray(password) << s("text/plain");
    secret.endStructure();
    QDBusMessage unlock = secrets(s("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                  s("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(collection())) << QVariant::fromValue(secret);
    const QDBusMessage reply = m_connection.call(unlock);
    return reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
}

QDBusMessage PrivateKeyring::secrets(const QString &interface, const QString &method)
{
    return QDBusMessage::createMethodCall(s("org.freedesktop.secrets"),
                                          s("/org/freedesktop/secrets"), interface, method);
}
