#pragma once

#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "support/FakeSecretStore.h"
#include "support/TempHome.h"

// The settings store as the application builds it, over a temporary home, a fake
// keyring and a notification center of its own. Fixtures derive from it to use the
// members by name.
struct SettingsHome
{
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist")};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    SettingsStore settings{defaults, keychain, center};
};
