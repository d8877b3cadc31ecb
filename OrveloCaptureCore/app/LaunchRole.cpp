#include "app/LaunchRole.h"

LaunchRole launchRoleFor(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(u"chrome-extension://") || argument.startsWith(u"moz-extension://") ||
            argument.startsWith(u"--parent-window"))
            return LaunchRole::NativeMessagingHost;
    }
    return LaunchRole::Gui;
}
