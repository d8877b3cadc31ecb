#pragma once

#include <QString>

// In-process requests and announcements around the global shortcuts, posted on the
// application's NotificationCenter without user info unless noted.
struct HotkeyNotifications
{
    // A binding was stored; whoever shows or grabs shortcuts re-reads them.
    static inline const QString hotkeyBindingsChanged =
        QStringLiteral("com.orvelo.hotkeyBindingsChanged");
    // The open SOP composer should take a screenshot and add it.
    static inline const QString composerAddScreenshotRequested =
        QStringLiteral("com.orvelo.composerAddScreenshotRequested");
    // A capture shortcut pressed while the SOP composer drives capture; the user info
    // names the kind of capture the composer should run.
    static inline const QString composerCaptureRequested =
        QStringLiteral("com.orvelo.composerCaptureRequested");
    static inline const QString recordScreenRequested =
        QStringLiteral("com.orvelo.recordScreenRequested");
    static inline const QString recordRegionRequested =
        QStringLiteral("com.orvelo.recordRegionRequested");
    static inline const QString recordApplicationRequested =
        QStringLiteral("com.orvelo.recordApplicationRequested");
    static inline const QString stopRecordingRequested =
        QStringLiteral("com.orvelo.stopRecordingRequested");
    static inline const QString showQuickToolbarRequested =
        QStringLiteral("com.orvelo.showQuickToolbarRequested");
    static inline const QString toggleDesktopIconsRequested =
        QStringLiteral("com.orvelo.toggleDesktopIconsRequested");

    // The requests a global shortcut posts for another part to carry out.
    static bool isShortcutRequest(const QString &name)
    {
        return name == composerAddScreenshotRequested || name == recordScreenRequested ||
               name == recordRegionRequested || name == recordApplicationRequested ||
               name == stopRecordingRequested || name == showQuickToolbarRequested ||
               name == toggleDesktopIconsRequested;
    }
};
