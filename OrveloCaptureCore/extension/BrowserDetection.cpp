#include "extension/BrowserDetection.h"

#include "platform/DesktopApplications.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBrowserDetection, "com.orvelo.capture.BrowserDetection")

namespace {

std::optional<BrowserDetection::Browser> browserFor(const QString &desktopId, const QString &file,
                                                    const QString &page)
{
    const std::optional<DesktopApplications::Entry> entry =
        DesktopApplications::readEntry(desktopId, file);
    if (!entry)
        return std::nullopt;
    return BrowserDetection::Browser{entry->file, entry->name, page};
}

} // namespace

namespace BrowserDetection {

const QList<KnownBrowser> &knownBrowsers()
{
    static const QList<KnownBrowser> table = [] {
        const auto chrome = QStringLiteral("chrome://extensions");
        const auto brave = QStringLiteral("brave://extensions");
        const auto edge = QStringLiteral("edge://extensions");
        const auto vivaldi = QStringLiteral("vivaldi://extensions");
        const auto opera = QStringLiteral("opera://extensions");
        const auto row = [](const char *id, const QString &page, const char *folder) {
            return KnownBrowser{QString::fromLatin1(id) + QStringLiteral(".desktop"), page,
                                QString::fromLatin1(folder)};
        };
        return QList<KnownBrowser>{
            row("google-chrome", chrome, "google-chrome"),
            row("google-chrome-beta", chrome, "google-chrome-beta"),
            row("google-chrome-unstable", chrome, "google-chrome-unstable"),
            row("google-chrome-canary", chrome, "google-chrome-canary"),
            row("brave-browser", brave, "BraveSoftware/Brave-Browser"),
            row("brave-browser-beta", brave, "BraveSoftware/Brave-Browser-Beta"),
            row("brave-browser-nightly", brave, "BraveSoftware/Brave-Browser-Nightly"),
            row("microsoft-edge", edge, "microsoft-edge"),
            row("microsoft-edge-beta", edge, "microsoft-edge-beta"),
            row("microsoft-edge-dev", edge, "microsoft-edge-dev"),
            row("chromium", chrome, "chromium"),
            // Debian and older Ubuntu name the entry so; the browser is the same.
            row("chromium-browser", chrome, "chromium"),
            row("vivaldi-stable", vivaldi, "vivaldi"),
            row("vivaldi-snapshot", vivaldi, "vivaldi-snapshot"),
            row("opera", opera, "opera"),
            row("opera-beta", opera, "opera-beta"),
            row("opera-developer", opera, "opera-developer"),
        };
    }();
    return table;
}

std::optional<KnownBrowser> knownBrowser(const QString &desktopId)
{
    for (const KnownBrowser &known : knownBrowsers()) {
        if (known.desktopId == desktopId)
            return known;
    }
    return std::nullopt;
}

std::optional<QString> extensionsPageFor(const QString &desktopId)
{
    if (const std::optional<KnownBrowser> known = knownBrowser(desktopId))
        return known->extensionsPage;
    return std::nullopt;
}

std::optional<Browser> preferredChromium()
{
    const QMap<QString, QString> files = DesktopApplications::applicationFiles();

    if (const std::optional<QString> defaultId = DesktopApplications::defaultWebBrowserId()) {
        const std::optional<QString> page = extensionsPageFor(*defaultId);
        if (page && files.contains(*defaultId)) {
            if (std::optional<Browser> browser =
                    browserFor(*defaultId, files.value(*defaultId), *page))
                return browser;
        }
    }

    for (const KnownBrowser &known : knownBrowsers()) {
        if (!files.contains(known.desktopId))
            continue;
        if (std::optional<Browser> browser =
                browserFor(known.desktopId, files.value(known.desktopId), known.extensionsPage))
            return browser;
    }
    return std::nullopt;
}

void open(const QUrl &address, const Browser &browser)
{
    const QString text = address.toString(QUrl::FullyEncoded);
    if (!DesktopApplications::launch(browser.desktopEntry, text))
        qCWarning(lcBrowserDetection) << "Could not open a page with" << browser.desktopEntry;
}

} // namespace BrowserDetection
