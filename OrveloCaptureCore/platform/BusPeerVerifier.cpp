#include "platform/BusPeerVerifier.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QLoggingCategory>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcBusPeers, "com.orvelo.capture.BusPeers")

namespace {

std::optional<struct stat> statPath(const QByteArray &path)
{
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

bool runsThisExecutable(uint pid)
{
    // Compared by file identity, not path: a path can be a symlink, a bind mount or
    // a copy elsewhere; dev+inode cannot.
    static const std::optional<struct stat> self = statPath(QByteArrayLiteral("/proc/self/exe"));
    const auto other = statPath("/proc/" + QByteArray::number(pid) + "/exe");
    return self && other && self->st_dev == other->st_dev && self->st_ino == other->st_ino;
}

} // namespace

BusPeerVerifier::BusPeerVerifier(QDBusConnection connection) : m_connection(std::move(connection))
{
}

bool BusPeerVerifier::isTrusted(const QString &uniqueName)
{
    if (uniqueName == m_connection.baseService())
        return true;
    if (const auto known = m_decisions.constFind(uniqueName); known != m_decisions.cend())
        return *known;

    bool trusted = false;
    QDBusConnectionInterface *bus = m_connection.interface();
    if (bus && uniqueName.startsWith(u':')) {
        // The bus answers for a connection only while it is still on the bus; a peer
        // that has already gone is refused along with everyone we cannot vouch for.
        const QDBusReply<uint> uid = bus->serviceUid(uniqueName);
        if (uid.isValid() && uid.value() == ::getuid()) {
            const QDBusReply<uint> pid = bus->servicePid(uniqueName);
            trusted = pid.isValid() && runsThisExecutable(pid.value());
        }
    }
    if (!trusted)
        qCDebug(lcBusPeers) << "Refusing" << uniqueName << "- not this application of this user";
    m_decisions.insert(uniqueName, trusted);
    return trusted;
}
