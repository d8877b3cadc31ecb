#include "api/NetworkMonitor.h"

#include "support/ChildProcess.h"

#include <functional>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString monitorInterface = QStringLiteral("org.freedesktop.portal.NetworkMonitor");

// The desktop portal's network monitor, as GLib's reachability backend reads it when
// told to use portals: a status with "connectivity" (1 local only ... 4 full) and a
// "changed" signal. SetConnectivity is the test's own control.
class FakeNetworkPortal : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.NetworkMonitor")
    Q_PROPERTY(uint version READ version)
public:
    explicit FakeNetworkPortal(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    uint version() const { return 3; }

public Q_SLOTS:
    QVariantMap GetStatus()
    {
        return {{QStringLiteral("available"), m_connectivity > 1},
                {QStringLiteral("metered"), false},
                {QStringLiteral("connectivity"), m_connectivity}};
    }
    bool GetAvailable() { return m_connectivity > 1; }
    bool GetMetered() { return false; }
    uint GetConnectivity() { return m_connectivity; }
    void SetConnectivity(uint connectivity)
    {
        m_connectivity = connectivity;
        QDBusConnection::sessionBus().send(
            QDBusMessage::createSignal(portalPath, monitorInterface, QStringLiteral("changed")));
    }

private:
    uint m_connectivity = 4;
};

ORVELO_TEST_CHILD(fakeNetworkPortal)
{
    QObject root;
    new FakeNetworkPortal(&root);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(portalPath, &root) || !bus.registerService(portalService))
        return 1;
    reportToParent("ready", QStringLiteral("1"));
    return QCoreApplication::exec();
}

// A bus of the test's own, so the fake portal can take its well-known name even
// while other tests of the session run their own desktop portal fakes.
class PrivateSessionBus
{
public:
    PrivateSessionBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(5000))
            m_address = m_daemon.readLine().trimmed();
    }
    ~PrivateSessionBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    QByteArray address() const { return m_address; }

private:
    QProcess m_daemon;
    QByteArray m_address;
};

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

void setConnectivity(uint connectivity)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, monitorInterface,
                                                       QStringLiteral("SetConnectivity"));
    call << connectivity;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
}

} // namespace

// Drives Qt's GLib reachability backend through a fake desktop portal, so the
// monitor hears what a real network change would tell it.
TEST(NetworkMonitor, FollowsTheSystemsReachability)
{
    if (QNetworkInformation::instance())
        GTEST_SKIP() << "a reachability backend was already loaded in this process";
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    // Read by Qt and GLib on their first connection, and inherited by the portal.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address());

    QProcess portal;
    portal.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--orvelo-child"), QStringLiteral("fakeNetworkPortal")});
    ASSERT_TRUE(waitUntil([&] {
        portal.waitForReadyRead(10);
        return portal.state() == QProcess::NotRunning || portal.peek(64).contains("ready=1");
    }));
    ASSERT_EQ(portal.state(), QProcess::Running) << portal.readAll().toStdString();

    qputenv("GTK_USE_PORTAL", "1");
    qputenv("GIO_USE_NETWORK_MONITOR", "portal");
    if (!QNetworkInformation::loadBackendByName(u"glib"))
        GTEST_SKIP() << "Qt's GLib reachability backend is not installed";

    NetworkMonitor monitor;
    EXPECT_TRUE(monitor.isConnected()); // before any report
    QSignalSpy reports(&monitor, &NetworkMonitor::pathReported);
    const auto lastReport = [&](bool connected) {
        return !reports.isEmpty() && reports.last().at(0).toBool() == connected &&
               monitor.isConnected() == connected;
    };

    EXPECT_TRUE(waitUntil([&] { return lastReport(true); }));
    setConnectivity(1); // local only: no usable path
    EXPECT_TRUE(waitUntil([&] { return lastReport(false); }));
    setConnectivity(4);
    EXPECT_TRUE(waitUntil([&] { return lastReport(true); }));

    portal.kill();
    portal.waitForFinished();
}

TEST(NetworkMonitor, ReachabilityLevels)
{
    using R = QNetworkInformation::Reachability;
    EXPECT_EQ(NetworkMonitor::isUsable(R::Unknown), std::nullopt);
    EXPECT_EQ(NetworkMonitor::isUsable(R::Disconnected), false);
    EXPECT_EQ(NetworkMonitor::isUsable(R::Local), true);
    EXPECT_EQ(NetworkMonitor::isUsable(R::Site), true);
    EXPECT_EQ(NetworkMonitor::isUsable(R::Online), true);
}

#include "NetworkMonitorTest.moc"
