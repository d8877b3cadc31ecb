#include "ui/PortalColorSchemeSource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAppearance, "com.orvelo.capture.Appearance")

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

PortalColorSchemeSource::PortalColorSchemeSource(QDBusConnection bus, QString service,
                                                 QObject *parent)
    : ColorSchemeSource(parent), m_bus(std::move(bus)), m_service(std::move(service))
{
    const bool subscribed =
        m_bus.connect(m_service, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                      this, SLOT(settingChanged(QDBusMessage)));
    if (!subscribed)
        qCDebug(lcAppearance) << "Cannot follow the portal's colour scheme:"
                              << m_bus.lastError().message();

    QDBusMessage read = QDBusMessage::createMethodCall(m_service, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (reply.isError()) {
                    qCDebug(lcAppearance)
                        << "No colour scheme from the portal:" << reply.error().message();
                    return;
                }
                apply(meansDark(QVariant::fromValue(reply.value())));
            });
}

bool PortalColorSchemeSource::meansDark(const QVariant &value)
{
    QVariant v = value;
    // The portal's Read answers a variant inside a variant.
    while (v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    return ok && scheme == 1;
}

void PortalColorSchemeSource::settingChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3 && arguments.at(0).toString() == appearanceGroup &&
        arguments.at(1).toString() == colorSchemeKey)
        apply(meansDark(arguments.at(2)));
}

void PortalColorSchemeSource::apply(bool prefersDark)
{
    if (prefersDark == m_prefersDark)
        return;
    m_prefersDark = prefersDark;
    Q_EMIT changed();
}
