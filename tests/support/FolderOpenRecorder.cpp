#include "support/FolderOpenRecorder.h"

#include "support/MimeAppsList.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>

namespace {

const QString desktopId = QStringLiteral("orvelo-test-folders.desktop");

bool writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

} // namespace

FolderOpenRecorder::FolderOpenRecorder()
{
    m_logPath = m_dir.filePath(QStringLiteral("opened.txt"));
    // xdg-open splits Exec at spaces; QTemporaryDir paths have none.
    const QString script = m_dir.filePath(QStringLiteral("record-folder"));
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_logPath.toUtf8() + "'\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty()) {
        writeFile(dataHome + QStringLiteral("/applications/") + desktopId,
                  "[Desktop Entry]\nType=Application\nName=Test folder opener\nExec=" +
                      script.toUtf8() + " %u\nMimeType=inode/directory;\n",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    setDefaultApplication(desktopId, {QStringLiteral("inode/directory")});
}

QStringList FolderOpenRecorder::folders() const
{
    QStringList folders;
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return folders;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        // xdg-open hands over a path; a handler reached some other way may get a URL.
        folders.append(line.startsWith("file:") ? QUrl::fromEncoded(line).toLocalFile()
                                                : QFile::decodeName(line));
    }
    return folders;
}

bool FolderOpenRecorder::waitForFolders(qsizetype count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return folders().size() >= count; }, timeoutMs);
}
