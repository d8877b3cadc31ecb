#include "updates/UpdateInstaller.h"

#include "foundation/SafePath.h"
#include "updates/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 copyChunk = 1 << 20;

void copyInto(QFile &source, QIODevice &target, const QString &what)
{
    QByteArray chunk;
    while (!source.atEnd()) {
        chunk = source.read(copyChunk);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            throw UpdateInstaller::InstallError(QStringLiteral("Could not read the update: %1").arg(source.errorString()));
        if (target.write(chunk) != chunk.size())
            throw UpdateInstaller::InstallError(QStringLiteral("Could not write %1: %2").arg(what, target.errorString()));
    }
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QString numberedName(const QString &name, int number)
{
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    const QString numbered = QStringLiteral("%1 (%2)").arg(base).arg(number);
    return suffix.isEmpty() ? numbered : numbered + u'.' + suffix;
}

} // namespace

namespace UpdateInstaller {

std::optional<QString> replaceableAppImage(const QString &appImageVariable)
{
    if (appImageVariable.isEmpty())
        return std::nullopt;
    const QFileInfo file(appImageVariable);
    if (!file.isAbsolute() || !file.exists() || !file.isFile() || file.isSymLink())
        return std::nullopt;
    const QString folder = file.absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return std::nullopt;
    return file.absoluteFilePath();
}

void replaceFile(const QString &verifiedFile, const QString &target, const QByteArray &signature,
                 const QByteArray &publicKey, const std::function<void()> &beforeRename)
{
    QFile source(verifiedFile);
    if (!source.open(QIODevice::ReadOnly))
        throw InstallError(QStringLiteral("Could not read the update: %1").arg(source.errorString()));
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();

    QTemporaryFile copy(folder + QStringLiteral("/.") + targetInfo.fileName() + QStringLiteral(".update-XXXXXX"));
    copy.setAutoRemove(true);
    if (!copy.open())
        throw InstallError(QStringLiteral("Could not write beside %1: %2").arg(target, copy.errorString()));
    copyInto(source, copy, copy.fileName());
    if (!copy.flush() || ::fsync(copy.handle()) != 0)
        throw InstallError(QStringLiteral("Could not write %1 to disk.").arg(copy.fileName()));
    copy.setPermissions(targetInfo.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner |
                        QFileDevice::WriteOwner);
    // What takes the place of the running program is the very file that was checked.
    if (!UpdateSignature::verifyFile(copy.fileName(), signature, publicKey))
        throw InstallError(QStringLiteral("The copy of the update beside %1 does not match its signature.").arg(target));
    if (beforeRename)
        beforeRename();

    if (::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw InstallError(QStringLiteral("Could not replace %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    // Renamed away: nothing is left for the temporary file to remove.
    copy.setAutoRemove(false);
    syncFolder(folder);
}

QString saveCopy(const QString &verifiedFile, const QString &folder, const QString &preferredName,
                 const QString &fallbackName)
{
    const bool usable = isSafePathComponent(preferredName) && !preferredName.startsWith(u'.');
    const QString name = usable ? preferredName : fallbackName;
    if (!QDir().mkpath(folder))
        throw InstallError(QStringLiteral("Could not create the folder %1.").arg(folder));
    QString path = QDir(folder).filePath(name);
    for (int number = 2; QFileInfo::exists(path); ++number)
        path = QDir(folder).filePath(numberedName(name, number));

    QFile source(verifiedFile);
    if (!source.open(QIODevice::ReadOnly))
        throw InstallError(QStringLiteral("Could not read the update: %1").arg(source.errorString()));
    QSaveFile saved(path);
    if (!saved.open(QIODevice::WriteOnly))
        throw InstallError(QStringLiteral("Could not write %1: %2").arg(path, saved.errorString()));
    copyInto(source, saved, path);
    if (!saved.commit())
        throw InstallError(QStringLiteral("Could not write %1: %2").arg(path, saved.errorString()));
    return path;
}

} // namespace UpdateInstaller
