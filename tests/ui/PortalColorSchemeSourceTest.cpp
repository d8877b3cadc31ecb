#include "ui/PortalColorSchemeSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

namespace {

// A settings portal on its own connection to the test session's bus, under a name of
// its own so that parallel tests do not see it.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(uint scheme)
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName())),
          service(
              QStringLiteral("org.orvelo.test.Portal%1").arg(QCoreApplication::applicationPid())),
          m_scheme(scheme)
    {
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        registered = bus.registerService(service);
    }
    ~FakePortal() override
    {
        bus.unregisterService(service);
        QDBusConnection::disconnectFromBus(connectionName());
    }

    void change(uint scheme)
    {
        m_scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        bus.send(signal);
    }

    QDBusConnection bus;
    QString service;
    bool registered = false;

public Q_SLOTS:
    // Like the real portal, Read answers the value wrapped in a second variant.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QStringLiteral("org.freedesktop.appearance") ||
            key != QStringLiteral("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
    }

private:
    static QString connectionName() { return QStringLiteral("fake-portal"); }
    uint m_scheme;
};

} // namespace

TEST(PortalColorSchemeSourceTest, ReadsAndFollowsTheDesktopsScheme)
{
    FakePortal portal(1);
    ASSERT_TRUE(portal.registered) << portal.bus.lastError().message().toStdString();
    PortalColorSchemeSource source(QDBusConnection::sessionBus(), portal.service);
    QSignalSpy changed(&source, &ColorSchemeSource::changed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return source.prefersDark(); }));

    portal.change(2); // prefer light
    EXPECT_TRUE(QTest::qWaitFor([&] { return !source.prefersDark(); }));
    portal.change(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return source.prefersDark(); }));
    EXPECT_EQ(changed.count(), 3);
}

TEST(PortalColorSchemeSourceTest, WithoutAPortalTheDesktopIsLight)
{
    PortalColorSchemeSource source(QDBusConnection::sessionBus(),
                                   QStringLiteral("org.orvelo.test.NoPortalHere"));
    QSignalSpy changed(&source, &ColorSchemeSource::changed);
    QTest::qWait(300);
    EXPECT_FALSE(source.prefersDark());
    EXPECT_EQ(changed.count(), 0);
}

TEST(PortalColorSchemeSourceTest, OnlyTheNumberOneMeansDark)
{
    EXPECT_TRUE(PortalColorSchemeSource::meansDark(QVariant::fromValue(1u)));
    EXPECT_TRUE(PortalColorSchemeSource::meansDark(
        QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))));
    EXPECT_FALSE(PortalColorSchemeSource::meansDark(QVariant::fromValue(0u)));
    EXPECT_FALSE(PortalColorSchemeSource::meansDark(QVariant::fromValue(2u)));
    EXPECT_FALSE(PortalColorSchemeSource::meansDark(QVariant()));
}

#include "PortalColorSchemeSourceTest.moc"
