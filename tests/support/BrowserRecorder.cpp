#include "support/BrowserRecorder.h"

#include "support/MimeAppsList.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

void writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(content);
        file.close();
        file.setPermissions(permissions);
    }
}

} // namespace

QStringList BrowserRecorder::webLinks()
{
    return {QStringLiteral("x-scheme-handler/http"), QStringLiteral("x-scheme-handler/https")};
}

BrowserRecorder::BrowserRecorder(const QStringList &mimeTypes)
{
    m_logPath = m_dir.filePath(QStringLiteral("opened.txt"));
    m_script = m_dir.filePath(QStringLiteral("record-url"));
    const QString &script = m_script;
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_logPath.toUtf8() + "'\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const bool browser = mimeTypes == webLinks();
    const QString desktopId =
        browser ? QStringLiteral("orvelo-test-browser.desktop") : QStringLiteral("orvelo-test-opener.desktop");
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty()) {
        writeFile(dataHome + QStringLiteral("/applications/") + desktopId,
                  "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + script.toUtf8() +
                      " %u\nMimeType=" + mimeTypes.join(u';').toUtf8() + ";\n",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    setDefaultApplication(desktopId, mimeTypes);
    if (!browser)
        return;
    if (qEnvironmentVariableIsSet("BROWSER"))
        m_savedBrowser = qgetenv("BROWSER");
    qputenv("BROWSER", script.toUtf8());
    m_setBrowser = true;
}

BrowserRecorder::~BrowserRecorder()
{
    if (!m_setBrowser)
        return;
    if (m_savedBrowser)
        qputenv("BROWSER", *m_savedBrowser);
    else
        qunsetenv("BROWSER");
}

QList<QUrl> BrowserRecorder::urls() const
{
    QList<QUrl> urls;
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return urls;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.isEmpty())
            urls.append(QUrl::fromEncoded(line, QUrl::StrictMode));
    }
    return urls;
}

QStringList BrowserRecorder::files() const
{
    QStringList paths;
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return paths;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        paths << (line.startsWith(QStringLiteral("file:")) ? QUrl(line).toLocalFile() : line);
    return paths;
}

std::optional<QUrl> BrowserRecorder::waitForURL(int count, int timeoutMs) const
{
    if (!QTest::qWaitFor([&] { return urls().size() >= count; }, timeoutMs))
        return std::nullopt;
    return urls().last();
}
