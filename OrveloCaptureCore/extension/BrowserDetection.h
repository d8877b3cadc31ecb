#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The Chromium-family browser in which pages about the companion extension open (its
// store page, the browser's own extensions page), whatever the default browser is:
// the extension runs in no other kind. Keeps no state; call it on the main thread.
namespace BrowserDetection {

struct Browser
{
    QString desktopEntry;   // the browser's desktop entry file
    QString name;           // its Name, for messages to the user
    QString extensionsPage; // "brave://extensions"

    bool operator==(const Browser &) const = default;
};

struct KnownBrowser
{
    QString desktopIdPrefix;
    QString extensionsPage;
};

// In order of preference when the default browser is not one of them.
const QList<KnownBrowser> &knownBrowsers();

// The extensions page of the first known browser whose prefix begins `desktopId` (the
// prefix alone or followed by "-", so "google-chrome-beta.desktop" is Chrome's); nothing
// for any other browser.
std::optional<QString> extensionsPageFor(const QString &desktopId);

// The default browser when it is a known one; otherwise the first known browser that
// is installed; otherwise nothing.
std::optional<Browser> preferredChromium();

// Opens `address` in `browser`. A failure is logged only.
void open(const QUrl &address, const Browser &browser);

} // namespace BrowserDetection
