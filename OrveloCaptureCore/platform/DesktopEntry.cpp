#include "platform/DesktopEntry.h"

#include "foundation/AtomicFile.h"

#include <algorithm>

#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcDesktop, "com.orvelo.capture.DesktopIntegration")

namespace DesktopEntry {

namespace {

// Exec= quoting. A path without reserved characters is written as it is: launchers
// that run the line without parsing quotes (xdg-open on a desktop it does not know)
// would take the quotes as part of the program's name. Any other path goes in double
// quotes with ", `, $ and \ escaped and % doubled.
QString quotedExec(const QString &executable)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    if (std::none_of(executable.cbegin(), executable.cend(),
                     [](QChar c) { return reserved.contains(c); }))
        return executable;
    QString escaped;
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        else if (c == u'%') // a field code otherwise
            escaped += u'%';
        escaped += c;
    }
    return u'"' + escaped + u'"';
}

QByteArray currentContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeIfChanged(const QString &path, const QString &content)
{
    const QByteArray bytes = content.toUtf8();
    if (currentContent(path) == bytes)
        return true;
    try {
        writeFileAtomically(path, bytes,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                QFileDevice::ReadOther);
        return true;
    } catch (const FileWriteError &error) {
        qCWarning(lcDesktop) << error.what();
        return false;
    }
}

void runIfPresent(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return;
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(10000))
        process.kill();
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

QString launcherEntry(const QString &executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orvelo Desktop\n"
                          "Comment=Screenshots, recordings, SOPs and time tracking for your Orvelo server\n"
                          "Exec=%1 %U\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "Categories=Office;Utility;\n"
                          "MimeType=x-scheme-handler/%3;%4;%5;\n"
                          "StartupNotify=false\n")
        .arg(quotedExec(executable), applicationId, linkScheme, captureMimeType, tourMimeType);
}

QString mimePackage()
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"%1\">\n"
               "    <comment>Orvelo annotated capture</comment>\n"
               "    <glob pattern=\"*.orvcap\"/>\n"
               "  </mime-type>\n"
               "  <mime-type type=\"%2\">\n"
               "    <comment>Orvelo SOP</comment>\n"
               "    <glob pattern=\"*.orvtour\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n")
        .arg(captureMimeType, tourMimeType);
}

QString launcherPath()
{
    return dataHome() + QStringLiteral("/applications/") + applicationId + QStringLiteral(".desktop");
}

QString mimePackagePath()
{
    return dataHome() + QStringLiteral("/mime/packages/") + applicationId + QStringLiteral(".xml");
}

QString autostartPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + applicationId + QStringLiteral(".desktop");
}

bool installForCurrentUser(const QString &executable)
{
    const bool launcherChanged = currentContent(launcherPath()) != launcherEntry(executable).toUtf8();
    const bool mimeChanged = currentContent(mimePackagePath()) != mimePackage().toUtf8();
    if (!writeIfChanged(launcherPath(), launcherEntry(executable)) ||
        !writeIfChanged(mimePackagePath(), mimePackage()))
        return false;
    if (mimeChanged)
        runIfPresent(QStringLiteral("update-mime-database"), {dataHome() + QStringLiteral("/mime")});
    if (launcherChanged) {
        runIfPresent(QStringLiteral("update-desktop-database"),
                     {dataHome() + QStringLiteral("/applications")});
        runIfPresent(QStringLiteral("xdg-mime"),
                     {QStringLiteral("default"), applicationId + QStringLiteral(".desktop"),
                      QStringLiteral("x-scheme-handler/") + linkScheme});
        qCInfo(lcDesktop) << "Installed the desktop entry for this user";
    }
    return true;
}

bool isAutostartEnabled()
{
    const QString content = QString::fromUtf8(currentContent(autostartPath()));
    if (content.isEmpty())
        return false;
    const QStringList lines = content.split(u'\n');
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.compare(QStringLiteral("Hidden=true"), Qt::CaseInsensitive) == 0 ||
            trimmed.compare(QStringLiteral("X-GNOME-Autostart-enabled=false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

bool enableAutostart(const QString &executable)
{
    QString entry = launcherEntry(executable);
    entry.replace(QStringLiteral(" %U\n"), QStringLiteral("\n"));
    entry += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return writeIfChanged(autostartPath(), entry);
}

bool disableAutostart()
{
    return !QFile::exists(autostartPath()) || QFile::remove(autostartPath());
}

} // namespace DesktopEntry
