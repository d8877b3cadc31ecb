#pragma once

#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/ScreenCapture.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/FakeSecretStore.h"
#include "support/TempHome.h"

#include <memory>

// The capture coordinator over the real X11 screen capture, in a home of its own, on the
// real clock and with every permission granted: for tests that read what reaches the
// screen and the captures. Fixtures derive from it, so its parts read as their own.
class X11CaptureStack
{
protected:
    class GrantedProbe final : public PermissionProbe
    {
    public:
        bool isGranted(Permission) const override { return true; }
        bool openSettings(Permission) override { return true; }
    };

    // Makes the engine and the coordinator; a test without an X display skips before.
    void makeCoordinator()
    {
        engine = std::make_unique<CaptureEngine>(makeX11ScreenCapture());
        coordinator = std::make_unique<CaptureCoordinator>(CaptureCoordinator::Services{
            settings, *engine, history, clock, permissions, center, nullptr, nullptr, nullptr});
    }

    // Captures without the flash and the clipboard, saved in this home.
    void quietCaptures()
    {
        defaults.set(SettingsKeys::captureFlashEnabled, false);
        defaults.set(SettingsKeys::captureAutoClipboard, false);
        settings.setCaptureSaveLocation(home.path() + QStringLiteral("/Captures"));
    }

    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist")};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    SettingsStore settings{defaults, keychain, center};
    SystemClock clock;
    GrantedProbe permissions;
    CaptureHistory history{settings, center, nullptr, false};
    std::unique_ptr<CaptureEngine> engine;
    std::unique_ptr<CaptureCoordinator> coordinator;
};
