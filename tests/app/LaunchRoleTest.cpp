#include "app/LaunchRole.h"
#include "platform/LoginItemManager.h"
#include "shell/PermissionChecker.h"
#include "platform/PermissionProbe.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(LaunchRole, HostOnlyForExtensionOriginsAndParentWindow)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        LaunchRole role;
    };
    const QString exe = QStringLiteral("/opt/orvelo/OrveloCapture");
    const Case cases[] = {
        {"no arguments", {exe}, LaunchRole::Gui},
        {"a file", {exe, QStringLiteral("/tmp/a.orvcap")}, LaunchRole::Gui},
        {"own link", {exe, QStringLiteral("orvelo-desktop://settings")}, LaunchRole::Gui},
        {"chromium origin", {exe, QStringLiteral("chrome-extension://abcdef/")},
         LaunchRole::NativeMessagingHost},
        {"firefox origin", {exe, QStringLiteral("moz-extension://1234/")},
         LaunchRole::NativeMessagingHost},
        {"parent window with value", {exe, QStringLiteral("--parent-window=0"), QStringLiteral("x")},
         LaunchRole::NativeMessagingHost},
        {"parent window prefix only", {exe, QStringLiteral("--parent-windowed")},
         LaunchRole::NativeMessagingHost},
        {"origin as the executable path", {QStringLiteral("chrome-extension://x")},
         LaunchRole::NativeMessagingHost},
        {"other letter case", {exe, QStringLiteral("Chrome-Extension://abcdef/")}, LaunchRole::Gui},
        {"origin inside an argument", {exe, QStringLiteral("x chrome-extension://a")},
         LaunchRole::Gui},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launchRoleFor(c.arguments), c.role);
    }
}

namespace {
class ScriptedProbe final : public PermissionProbe
{
public:
    bool isGranted(Permission permission) const override { return granted.contains(permission); }
    bool openSettings(Permission permission) override
    {
        opened.append(permission);
        return true;
    }
    QList<Permission> granted;
    QList<Permission> opened;
};
} // namespace

TEST(PermissionChecker, OpensSettingsOnlyWhenAccessIsMissing)
{
    using Permission = PermissionProbe::Permission;
    ScriptedProbe probe;
    PermissionChecker checker(probe);
    LogCapture logs;

    probe.granted = {Permission::ScreenRecording, Permission::Accessibility, Permission::Camera};
    checker.requestScreenRecording();
    checker.requestAccessibility();
    EXPECT_TRUE(awaitTask(checker.requestCamera()));
    EXPECT_TRUE(probe.opened.isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("Screen recording permission already granted")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Requested accessibility permission (already granted: true)")));

    probe.granted.clear();
    checker.requestAccessibility();
    EXPECT_FALSE(awaitTask(checker.requestMicrophone()));
    EXPECT_EQ(probe.opened, (QList<Permission>{Permission::Accessibility, Permission::Microphone}));
    EXPECT_TRUE(logs.contains(QStringLiteral("Requested accessibility permission (already granted: false)")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Microphone permission denied; opened system settings")));
}

TEST(LoginItemManager, FollowsTheAutostartEntryEvenWhenChangedOutside)
{
    TempHome home;
    EXPECT_FALSE(LoginItemManager::isEnabled());
    LoginItemManager::enable();
    EXPECT_TRUE(LoginItemManager::isEnabled());

    // The desktop's own settings switch an entry off by adding Hidden=true.
    const QString path = home.configHome() + QStringLiteral("/autostart/com.orvelo.capture.desktop");
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("Hidden=true\n");
    entry.close();
    EXPECT_FALSE(LoginItemManager::isEnabled());

    LoginItemManager::enable();
    EXPECT_TRUE(LoginItemManager::isEnabled());
    LoginItemManager::disable();
    EXPECT_FALSE(LoginItemManager::isEnabled());
    EXPECT_FALSE(QFile::exists(path));
}
