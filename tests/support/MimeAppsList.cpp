#include "support/MimeAppsList.h"

#include <QDir>
#include <QFile>

void setDefaultApplication(const QString &desktopId, const QStringList &mimeTypes)
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        return;
    const QString path = configHome + QStringLiteral("/mimeapps.list");
    QStringList lines;
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);

    const QString section = QStringLiteral("[Default Applications]");
    qsizetype at = lines.indexOf(section);
    if (at < 0) {
        lines.append(section);
        at = lines.size() - 1;
    }
    // Drop this section's earlier entries for the same types.
    for (qsizetype i = at + 1; i < lines.size() && !lines.at(i).startsWith(u'[');) {
        if (mimeTypes.contains(lines.at(i).section(u'=', 0, 0)))
            lines.removeAt(i);
        else
            ++i;
    }
    for (const QString &type : mimeTypes)
        lines.insert(++at, type + u'=' + desktopId);

    QDir().mkpath(configHome);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((lines.join(u'\n') + u'\n').toUtf8());
}
