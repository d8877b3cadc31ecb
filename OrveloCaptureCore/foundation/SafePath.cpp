#include "SafePath.h"

#include <QDir>
#include <QFileInfo>

bool isSafePathComponent(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    if (name.contains(u'/') || name.contains(QChar(u'\0')))
        return false;
    return name.toUtf8().size() <= 255;
}

static bool isStrictlyInside(const QString &base, const QString &path)
{
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

std::optional<QString> resolveInside(const QString &folder, const QString &relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.contains(QChar(u'\0')))
        return std::nullopt;
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString candidate = QDir::cleanPath(base + u'/' + relative);
    if (!isStrictlyInside(base, candidate))
        return std::nullopt;

    // Follow symbolic links of whatever part exists already.
    const QString realBase = QFileInfo(base).canonicalFilePath();
    if (!realBase.isEmpty()) {
        QString existing = candidate;
        while (!QFileInfo::exists(existing) && existing != base)
            existing = QFileInfo(existing).absolutePath();
        if (existing != base) {
            const QString realExisting = QFileInfo(existing).canonicalFilePath();
            if (!isStrictlyInside(realBase, realExisting))
                return std::nullopt;
        }
    }
    return candidate;
}
