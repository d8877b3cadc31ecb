#pragma once

#include "ui/ColorSchemeSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

// The desktop's colour scheme as the freedesktop settings portal reports it
// ("org.freedesktop.appearance" / "color-scheme", where 1 means prefer dark), read once
// and then followed through the portal's SettingChanged signal. Without a portal on the
// bus the desktop counts as light.
class PortalColorSchemeSource : public ColorSchemeSource
{
    Q_OBJECT
public:
    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

    explicit PortalColorSchemeSource(QDBusConnection bus = QDBusConnection::sessionBus(),
                                     QString service = portalService, QObject *parent = nullptr);

    bool prefersDark() const override { return m_prefersDark; }

    // The preference carried by a portal value: the number 1, however deeply wrapped in
    // D-Bus variants.
    static bool meansDark(const QVariant &value);

private Q_SLOTS:
    void settingChanged(const QDBusMessage &message);

private:
    void apply(bool prefersDark);

    QDBusConnection m_bus;
    QString m_service;
    bool m_prefersDark = false;
};
