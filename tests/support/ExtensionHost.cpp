#include "support/ExtensionHost.h"

#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QTest>

namespace {

constexpr int timeoutMs = 15000;
const QString inboxConnection = QStringLiteral("extension-host-inbox");

} // namespace

ORVELO_TEST_CHILD(extensionHostPosts)
{
    DistributedNotificationCenter center;
    QString verb;
    QVariantMap userInfo;
    auto flush = [&] {
        if (!verb.isEmpty() && !center.post(DistributedNotificationCenter::namePrefix + verb, userInfo))
            return false;
        verb.clear();
        userInfo.clear();
        return true;
    };
    for (const QString &arg : args) {
        if (arg == u";") {
            if (!flush())
                return 1;
        } else if (verb.isEmpty()) {
            verb = arg;
        } else {
            const qsizetype equals = arg.indexOf(u'=');
            const QString key = arg.left(equals);
            const QChar type = arg.at(equals + 1);
            const QString value = arg.mid(equals + 3);
            if (type == u'i')
                userInfo.insert(key, value.toLongLong());
            else if (type == u'b')
                userInfo.insert(key, value == u"true");
            else
                userInfo.insert(key, value);
        }
    }
    if (!flush())
        return 1;
    reportPostedAndStayOnBus();
    return 0;
}

ExtensionHost::ExtensionHost(const QStringList &notifications)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--orvelo-child"), QStringLiteral("extensionHostPosts")} +
                        notifications);
}

ExtensionHost::~ExtensionHost()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(timeoutMs))
        m_process.kill();
}

bool ExtensionHost::waitPosted()
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_output.contains("posted\n")) {
        // The application runs in this process: its events go on meanwhile.
        QTest::qWait(10);
        m_output += m_process.readAll();
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return m_output.contains("posted\n");
    }
    return true;
}

QByteArray ExtensionHost::output()
{
    return m_output += m_process.readAll();
}

ExtensionHostInbox::ExtensionHostInbox()
    : m_center(QDBusConnection::connectToBus(QDBusConnection::SessionBus, inboxConnection))
{
    connect(&m_center, &DistributedNotificationCenter::received, this,
            [this](const QString &name, const QVariantMap &userInfo) {
                received.append({name.mid(DistributedNotificationCenter::namePrefix.size()), userInfo});
            });
}

ExtensionHostInbox::~ExtensionHostInbox()
{
    QDBusConnection::disconnectFromBus(inboxConnection);
}

std::optional<QVariantMap> ExtensionHostInbox::waitFor(const QString &verb)
{
    (void)QTest::qWaitFor([&] { return find(verb).has_value(); }, timeoutMs);
    return find(verb);
}

std::optional<QVariantMap> ExtensionHostInbox::find(const QString &verb) const
{
    for (const auto &[name, info] : received) {
        if (name == verb)
            return info;
    }
    return std::nullopt;
}

int ExtensionHostInbox::count(const QString &verb) const
{
    int n = 0;
    for (const auto &entry : received)
        n += entry.first == verb;
    return n;
}
