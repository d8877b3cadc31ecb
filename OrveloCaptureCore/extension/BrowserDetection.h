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

// One channel of a browser as its native package installs it. The same table decides
// what is offered and where the host manifests go, so that no browser is offered whose
// manifest folder is never written.
struct KnownBrowser
{
    QString desktopId;      // "google-chrome-beta.desktop"
    QString extensionsPage; // "chrome://extensions"
    // Its user-data folder relative to $XDG_CONFIG_HOME; the browser looks for host
    // manifests in "NativeMessagingHosts" there.
    QString configFolder;
};

// In order of preference when the default browser is not one of them. Flatpak and Snap
// builds are absent on purpose: their sandbox cannot start a host outside of it.
const QList<KnownBrowser> &knownBrowsers();

// The row of exactly `desktopId`; nothing for any other browser.
std::optional<KnownBrowser> knownBrowser(const QString &desktopId);

// The extensions page of the known browser `desktopId`; nothing for any other browser.
std::optional<QString> extensionsPageFor(const QString &desktopId);

// The default browser when it is a known one; otherwise the first known browser that
// is installed; otherwise nothing.
std::optional<Browser> preferredChromium();

// Opens `address` in `browser`. A failure is logged only.
void open(const QUrl &address, const Browser &browser);

} // namespace BrowserDetection
