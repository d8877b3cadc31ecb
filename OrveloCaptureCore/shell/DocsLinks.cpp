#include "shell/DocsLinks.h"

#include "BuildSettings.h"
#include "api/OdooAPIClient.h"

#include <QDesktopServices>
#include <QLoggingCategory>

#include <qcoro/qcorotask.h>

Q_LOGGING_CATEGORY(lcDocs, "com.orvelo.capture.Docs")

DocsLinks::DocsLinks(Dependencies dependencies) : m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.openUrl)
        m_dependencies.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

QUrl DocsLinks::plainPageURL(const QString &docsPath)
{
    return QUrl(QStringLiteral("https://") + QString::fromLatin1(BuildSettings::documentationHost) +
                docsPath);
}

bool DocsLinks::isTrustedEntryURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != u"https")
        return false;
    const QString host = url.host().toLower();
    const QString docsHost = QString::fromLatin1(BuildSettings::documentationHost).toLower();
    const QString docsDomain = QString::fromLatin1(BuildSettings::documentationDomain).toLower();
    if (host.isEmpty() || (host != docsHost && !host.endsWith(u'.' + docsDomain)))
        return false;
    if (url.path() != u"/enter")
        return false;
    return url.userName().isEmpty() && url.password().isEmpty();
}

void DocsLinks::open(const QString &docsPath)
{
    const QUrl plain = plainPageURL(docsPath);
    if (!m_dependencies.isLoggedIn || !m_dependencies.isLoggedIn()) {
        m_dependencies.openUrl(plain);
        return;
    }
    auto task = [](std::unique_ptr<OdooAPIClient> client, QString path, QUrl plain,
                   std::function<void(const QUrl &)> openUrl) -> QCoro::Task<> {
        QUrl target = plain;
        try {
            const QUrl entry = co_await client->createDocsLink(path);
            if (isTrustedEntryURL(entry))
                target = entry;
            else
                qCCritical(lcDocs) << "Ignoring a docs link that does not point at the docs site";
        } catch (const std::exception &error) {
            qCInfo(lcDocs).noquote() << QStringLiteral("No docs link (%1); opening the plain page")
                                            .arg(QString::fromUtf8(error.what()));
        }
        openUrl(target);
    };
    std::unique_ptr<OdooAPIClient> client = m_dependencies.makeClient();
    task(std::move(client), docsPath, plain, m_dependencies.openUrl);
}
