#include "tours/PushDirLocation.h"

#include "tours/TourLocalStore.h"

#include <QFile>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<QString> resolved(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    char buffer[PATH_MAX];
    if (!::realpath(encoded.constData(), buffer))
        return std::nullopt;
    return QFile::decodeName(buffer);
}

std::optional<QString> refuse(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

namespace PushDirLocation {

QString incomingDirectory()
{
    return TourLocalStore::toursRoot() + QStringLiteral("/incoming");
}

std::optional<QString> verified(const QString &path, QString *why)
{
    if (path.isEmpty() || !path.startsWith(u'/'))
        return refuse(why, QStringLiteral("not an absolute path"));
    struct stat link {};
    if (::lstat(QFile::encodeName(path).constData(), &link) != 0)
        return refuse(why, QStringLiteral("does not exist"));
    if (S_ISLNK(link.st_mode))
        return refuse(why, QStringLiteral("is a symbolic link"));
    const std::optional<QString> target = resolved(path);
    const std::optional<QString> incoming = resolved(incomingDirectory());
    if (!target || !incoming)
        return refuse(why, QStringLiteral("cannot be resolved"));
    const qsizetype slash = target->lastIndexOf(u'/');
    if (target->left(slash) != *incoming || slash + 1 >= target->size())
        return refuse(why, QStringLiteral("is not a folder directly inside ") + *incoming);
    struct stat folder {};
    if (::stat(QFile::encodeName(*target).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return refuse(why, QStringLiteral("is not a folder"));
    if (folder.st_uid != ::getuid())
        return refuse(why, QStringLiteral("is owned by another user"));
    return target;
}

} // namespace PushDirLocation
