#include "drawings/DrawingsServerFolder.h"

#include "foundation/Sha256.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QStandardPaths>

namespace DrawingsServerFolder {

QString serverKey(const QString &url, const QString &database)
{
    qsizetype begin = 0;
    qsizetype end = url.size();
    const auto trimmed = [](QChar c) { return c == u'/' || c == u' '; };
    while (begin < end && trimmed(url[begin]))
        ++begin;
    while (end > begin && trimmed(url[end - 1]))
        --end;
    const QString identity = url.mid(begin, end - begin).toLower() + u'|' + database;
    return sha256Hex(identity.toUtf8()).left(16);
}

QString path(const QString &url, const QString &database)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        throw DrawingsFolderError(QStringLiteral("The user's data folder could not be found."));
    return dataHome + QStringLiteral("/OrveloCapture/Drawings/") + serverKey(url, database);
}

QString pathForConnectedServer(const UserDefaults &defaults)
{
    return path(defaults.string(SettingsKeys::odooUrl).value_or(QString()),
                defaults.string(SettingsKeys::odooDb).value_or(QString()));
}

void create(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw DrawingsFolderError(
            QStringLiteral("The drawings folder \"%1\" could not be created.").arg(folder));
}

} // namespace DrawingsServerFolder
