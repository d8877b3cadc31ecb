#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class OdooAPIClient;

// Opens pages of the documentation site. Signed in, the page is reached through an
// entry link the connected server issues for the account, and only when that link
// really points at the site's entry address; otherwise, and on any failure, the plain
// page opens. The user never sees an error.
class DocsLinks
{
public:
    inline static const QString desktopDocsPath = QStringLiteral("/docs/desktop");
    inline static const QString privacyPolicyPath = QStringLiteral("/docs/legal/privacy-policy");
    inline static const QString termsPath = QStringLiteral("/docs/legal/terms-and-conditions");

    struct Dependencies
    {
        std::function<bool()> isLoggedIn;
        std::function<std::unique_ptr<OdooAPIClient>()> makeClient;
        std::function<void(const QUrl &)> openUrl; // the desktop's browser by default
    };

    explicit DocsLinks(Dependencies dependencies);

    // Returns at once; the page opens now or after the server has answered.
    void open(const QString &docsPath);

    // "https", on the documentation host or a host under the documentation domain,
    // path exactly "/enter", and no user name or password.
    static bool isTrustedEntryURL(const QUrl &url);
    static QUrl plainPageURL(const QString &docsPath);

private:
    Dependencies m_dependencies;
};
