#pragma once

#include "platform/MediaDeviceCatalog.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class Clock;
class ExtensionConnectionMonitor;
class NotificationCenter;
class PermissionChecker;
class PermissionProbe;
class QWidget;
class SettingsStore;
class UserDefaults;

// What the settings forms read and call besides the settings store. The application
// fills it once from its own services; tests replace what they need (the clock, the
// probe, the device lists) and `withSystemDefaults` completes the rest.
struct SettingsServices
{
    SettingsStore *settings = nullptr;
    NotificationCenter *notifications = nullptr;
    UserDefaults *defaults = nullptr;
    Clock *clock = nullptr;
    PermissionProbe *probe = nullptr;
    PermissionChecker *permissions = nullptr;
    // Null where the GUI runs without the extension's heartbeats; the section then
    // reads "not connected".
    ExtensionConnectionMonitor *extensionMonitor = nullptr;

    std::function<QList<MediaDevice>()> cameras;
    std::function<QList<MediaDevice>()> microphones;
    // Whether text recognition can run on this machine.
    std::function<bool()> textRecognitionAvailable;
    // Asks the user for a folder, starting at `start`; nothing when cancelled.
    std::function<std::optional<QString>(QWidget *parent, const QString &start)> chooseFolder;
    // Shows a folder in the file manager.
    std::function<void(const QString &folder)> openFolder;
    // The Chromium-family browser extension pages open in: its name for messages and
    // how to open an address there.
    struct ExtensionBrowser
    {
        QString name;
        std::function<void(const QUrl &)> open;
    };
    // Finds that browser; nothing when none is installed. Runs on a worker thread, as
    // asking the desktop for its default browser can take seconds.
    std::function<std::optional<ExtensionBrowser>()> findExtensionBrowser;
    // Opens an address in the desktop's default browser.
    std::function<void(const QUrl &)> openUrl;
    // Writes the browsers' native-messaging manifests for the current extension ids.
    std::function<void()> installHostManifests;
    // The folder of an unpacked build of the extension, when one is at hand.
    std::function<std::optional<QString>()> unpackedExtensionFolder;
};

// `services` with every empty hook filled by this machine's own: the device catalog,
// text recognition, a folder dialog, the file manager, the browsers, the manifests.
SettingsServices withSystemDefaults(SettingsServices services);

// The unpacked extension a developer loads into the browser: the "chrome-extension"
// folder installed with the application (<prefix>/share/OrveloCapture, beside the
// executable's bin folder), else the one in the source checkout the build came from;
// nothing when neither exists.
std::optional<QString> findUnpackedExtensionFolder();
