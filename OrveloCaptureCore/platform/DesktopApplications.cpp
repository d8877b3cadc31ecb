#include "platform/DesktopApplications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

Q_LOGGING_CATEGORY(lcDesktopApplications, "com.orvelo.capture.DesktopApplications")

namespace {

constexpr int toolTimeoutMs = 5000;
constexpr qint64 maxEntryBytes = 256 * 1024;

// Desktop-entry escapes in string values: \s \n \t \r \\.
QString unescaped(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out.append(value[i]);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's': out.append(u' '); break;
        case u'n': out.append(u'\n'); break;
        case u't': out.append(u'\t'); break;
        case u'r': out.append(u'\r'); break;
        case u'\\': out.append(u'\\'); break;
        default: out.append(u'\\').append(next); break;
        }
    }
    return out;
}

} // namespace

namespace DesktopApplications {

std::optional<QString> defaultWebBrowserId()
{
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/https")});
    if (!query.waitForFinished(toolTimeoutMs)) {
        qCWarning(lcDesktopApplications) << "xdg-mime did not answer:" << query.errorString();
        query.kill();
        query.waitForFinished(1000);
        return std::nullopt;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return std::nullopt;
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    // One id; anything else (several lines, a path) is not an answer we can use.
    if (id.isEmpty() || id.contains(u'\n') || id.contains(u'/') || !id.endsWith(QStringLiteral(".desktop")))
        return std::nullopt;
    return id;
}

QMap<QString, QString> applicationFiles()
{
    return applicationFiles(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
}

QMap<QString, QString> applicationFiles(const QStringList &folders)
{
    QMap<QString, QString> files;
    for (const QString &folder : folders) {
        const QDir root(folder);
        // Regular files only (a FIFO would block the read); linked folders are not
        // followed, so a link cycle cannot keep the walk going.
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QString id = root.relativeFilePath(file);
            id.replace(u'/', u'-');
            if (!files.contains(id))
                files.insert(id, QFileInfo(file).absoluteFilePath());
        }
    }
    return files;
}

std::optional<QHash<QString, QString>> readMainGroup(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(in.read(maxEntryBytes));
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (inMainGroup)
                break;
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        if (!keys.contains(key))
            keys.insert(key, unescaped(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

std::optional<Entry> readEntry(const QString &desktopId, const QString &file)
{
    const std::optional<QHash<QString, QString>> keys = readMainGroup(file);
    if (!keys || keys->value(QStringLiteral("Type")) != QStringLiteral("Application") ||
        keys->value(QStringLiteral("Hidden")) == QStringLiteral("true"))
        return std::nullopt;
    const QString name = keys->value(QStringLiteral("Name"));
    return Entry{desktopId, file, name.isEmpty() ? desktopId : name};
}

bool launch(const QString &file, const QString &address)
{
    // gio reads its own options from the arguments: neither may look like one.
    const QUrl url(address, QUrl::StrictMode);
    if (!QFileInfo(file).isAbsolute() || !url.isValid() || url.scheme().isEmpty()) {
        qCWarning(lcDesktopApplications) << "Refused to launch" << file << "with an unusable address";
        return false;
    }
    if (!QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("launch"), file, address})) {
        qCWarning(lcDesktopApplications) << "Could not start gio to launch" << file;
        return false;
    }
    return true;
}

} // namespace DesktopApplications
