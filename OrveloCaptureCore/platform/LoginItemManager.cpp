#include "platform/LoginItemManager.h"

#include "platform/DesktopEntry.h"
#include "platform/LaunchableExecutable.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLoginItem, "com.orvelo.capture.LoginItem")

namespace LoginItemManager {

bool isEnabled()
{
    return DesktopEntry::isAutostartEnabled();
}

void enable()
{
    if (DesktopEntry::enableAutostart(LaunchableExecutable::path()))
        qCInfo(lcLoginItem) << "Login item registered";
    else
        qCCritical(lcLoginItem) << "Failed to register login item:" << DesktopEntry::autostartPath()
                                << "could not be written";
}

void disable()
{
    if (DesktopEntry::disableAutostart())
        qCInfo(lcLoginItem) << "Login item unregistered";
    else
        qCCritical(lcLoginItem) << "Failed to unregister login item:" << DesktopEntry::autostartPath()
                                << "could not be removed";
}

} // namespace LoginItemManager
