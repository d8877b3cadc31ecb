#include "platform/LaunchableExecutable.h"

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace LaunchableExecutable {

QString resolve(const QString &appImageVariable, const QString &runningExecutable)
{
    if (!appImageVariable.isEmpty()) {
        const QFileInfo appImage(appImageVariable);
        if (appImage.isAbsolute() && appImage.isFile())
            return appImage.absoluteFilePath();
    }
    if (!runningExecutable.isEmpty())
        return runningExecutable;
    return QString::fromUtf8(BuildSettings::installedExecutable);
}

QString path()
{
    const QString running =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return resolve(qEnvironmentVariable("APPIMAGE"), running);
}

} // namespace LaunchableExecutable
