#pragma once

#include <functional>
#include <optional>

#include <QScrollArea>
#include <QString>
#include <QUrl>

class DocsLinks;
class UserDefaults;

// The About page: brand mark, product name, version and copyright; links to the
// release notes, documentation, legal pages and referral page; the connected server's
// issue-report page; the manual update check and the update-channel row. It scrolls
// vertically and the page, margins included, is never wider than `maxPageWidth`.
class AboutView : public QScrollArea
{
    Q_OBJECT
public:
    // Work that belongs to other parts of the application. An empty `openUrl` opens
    // pages in the desktop's browser. Without `checkForUpdates` the "Check for Updates…"
    // button is disabled; without `makeUpdateChannelRow` the page has no channel row.
    struct Hooks
    {
        std::function<void(const QUrl &)> openUrl;
        std::function<void()> checkForUpdates;
        // Builds the update-channel row, parented to the given form section.
        std::function<QWidget *(QWidget *parent)> makeUpdateChannelRow;
    };

    static constexpr int maxPageWidth = 640;
    inline static const QString copyrightLine =
        QStringLiteral("© 2026 Orvelo. All rights reserved.");
    inline static const QString reportIssuePath = QStringLiteral("/support/report?platform=macos");

    AboutView(DocsLinks &docsLinks, const UserDefaults &defaults, Hooks hooks = {},
              QWidget *parent = nullptr);

    // "Version " and the application's version, or "0.0.0" when it has none.
    static QString versionString();
    static QString versionString(const QString &shortVersion);

    // A page of the vendor's web application ("/downloads", "/refer"); nothing when
    // the configured base is not an http or https address with a host.
    static std::optional<QUrl> vendorPageURL(const QString &path);

    // The issue-report page of the server at `serverAddress` (spaces and "/" trimmed
    // from both ends). Nothing for an empty address, one that is not http or https with
    // a host, and one carrying a query or fragment the page path would be glued into.
    static std::optional<QUrl> reportIssueURL(const QString &serverAddress);

    // The page inside the scroll area, margins included.
    QWidget *page() const { return m_page; }

private:
    void open(const std::optional<QUrl> &url);
    void reportIssue();

    DocsLinks &m_docsLinks;
    const UserDefaults &m_defaults;
    Hooks m_hooks;
    QWidget *m_page;
};
