#pragma once

#include <QString>

// The file others should start to run this application again (browsers for the host,
// the desktop's launcher and autostart entries): $APPIMAGE when it names a regular file
// by an absolute path, since the running executable of an AppImage sits in a mount that
// goes away when it exits; else the running executable; else where the build installs it.
namespace LaunchableExecutable {

QString path();
// The same rule for given values, for tests and callers that read them elsewhere.
QString resolve(const QString &appImageVariable, const QString &runningExecutable);

} // namespace LaunchableExecutable
