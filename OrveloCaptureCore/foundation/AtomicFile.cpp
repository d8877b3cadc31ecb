#include "AtomicFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

void writeFileAtomically(const QString &path, const QByteArray &data,
                         QFileDevice::Permissions permissions)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileWriteError(QStringLiteral("Could not create the folder %1.").arg(folder));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileWriteError(
            QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    file.setPermissions(permissions);
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        throw FileWriteError(
            QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
    if (!file.commit())
        throw FileWriteError(
            QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

void writeNewFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString message = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        // A dangling link is taken too: O_EXCL does not follow it.
        const QFileInfo taken(path);
        if (taken.exists() || taken.isSymLink())
            throw FileExistsError(message);
        throw FileWriteError(message);
    }
    if (file.write(data) != data.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        file.remove();
        throw FileWriteError(QStringLiteral("Could not write %1: %2").arg(path, reason));
    }
}
