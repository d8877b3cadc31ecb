#include "extension/BrowserDetection.h"

#include "platform/DesktopApplications.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBrowserDetection, "com.orvelo.capture.BrowserDetection")

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

bool hasPrefix(const QString &desktopId, const QString &prefix)
{
    if (!desktopId.endsWith(desktopSuffix))
        return false;
    const QStringView base = QStringView(desktopId).chopped(desktopSuffix.size());
    return base == prefix || base.startsWith(prefix + u'-');
}

std::optional<BrowserDetection::Browser> browserFor(const QString &desktopId, const QString &file,
                                                    const QString &page)
{
    const std::optional<DesktopApplications::Entry> entry = DesktopApplications::readEntry(desktopId, file);
    if (!entry)
        return std::nullopt;
    return BrowserDetection::Browser{entry->file, entry->name, page};
}

} // namespace

namespace BrowserDetection {

const QList<KnownBrowser> &knownBrowsers()
{
    static const QList<KnownBrowser> table{
        {QStringLiteral("google-chrome"), QStringLiteral("chrome://extensions")},
        {QStringLiteral("brave-browser"), QStringLiteral("brave://extensions")},
        {QStringLiteral("microsoft-edge"), QStringLiteral("edge://extensions")},
        {QStringLiteral("chromium"), QStringLiteral("chrome://extensions")},
        {QStringLiteral("vivaldi"), QStringLiteral("vivaldi://extensions")},
        {QStringLiteral("opera"), QStringLiteral("opera://extensions")},
    };
    return table;
}

std::optional<QString> extensionsPageFor(const QString &desktopId)
{
    for (const KnownBrowser &known : knownBrowsers()) {
        if (hasPrefix(desktopId, known.desktopIdPrefix))
            return known.extensionsPage;
    }
    return std::nullopt;
}

std::optional<Browser> preferredChromium()
{
    const QMap<QString, QString> files = DesktopApplications::applicationFiles();

    if (const std::optional<QString> defaultId = DesktopApplications::defaultWebBrowserId()) {
        const std::optional<QString> page = extensionsPageFor(*defaultId);
        if (page && files.contains(*defaultId)) {
            if (std::optional<Browser> browser = browserFor(*defaultId, files.value(*defaultId), *page))
                return browser;
        }
    }

    for (const KnownBrowser &known : knownBrowsers()) {
        // The plain edition first, then the others by id.
        const QString plainId = known.desktopIdPrefix + desktopSuffix;
        QStringList ids;
        if (files.contains(plainId))
            ids.append(plainId);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it.key() != plainId && hasPrefix(it.key(), known.desktopIdPrefix))
                ids.append(it.key());
        }
        for (const QString &id : ids) {
            if (std::optional<Browser> browser = browserFor(id, files.value(id), known.extensionsPage))
                return browser;
        }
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
