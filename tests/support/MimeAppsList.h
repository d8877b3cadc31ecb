#pragma once

#include <QString>
#include <QStringList>

// Makes the application `desktopId` the default for `mimeTypes` in the mimeapps.list
// under $XDG_CONFIG_HOME, where xdg-open looks first. Defaults set there for other types
// stay, so recorders for links and for folders can be alive together.
void setDefaultApplication(const QString &desktopId, const QStringList &mimeTypes);
