#include "shell/PermissionChecker.h"

#include "platform/PermissionProbe.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPermissions, "com.orvelo.capture.Permissions")

using Permission = PermissionProbe::Permission;

PermissionChecker::PermissionChecker(PermissionProbe &probe) : m_probe(probe) {}

void PermissionChecker::requestScreenRecording()
{
    if (m_probe.isGranted(Permission::ScreenRecording)) {
        qCInfo(lcPermissions) << "Screen recording permission already granted";
        return;
    }
    m_probe.openSettings(Permission::ScreenRecording);
    qCInfo(lcPermissions) << "Opened system settings for screen recording: no X11 display";
}

void PermissionChecker::triggerScreenRecordingPromptIfNeeded()
{
    // The desktop shows no prompt of its own; without access there is nothing to
    // trigger, and the capture paths report the missing access when used.
}

void PermissionChecker::requestAccessibility()
{
    const bool granted = m_probe.isGranted(Permission::Accessibility);
    if (!granted)
        m_probe.openSettings(Permission::Accessibility);
    qCInfo(lcPermissions).nospace() << "Requested accessibility permission (already granted: "
                                    << granted << ")";
}

QCoro::Task<bool> PermissionChecker::requestCamera()
{
    if (m_probe.isGranted(Permission::Camera))
        co_return true;
    m_probe.openSettings(Permission::Camera);
    qCInfo(lcPermissions) << "Camera permission denied; opened system settings";
    co_return false;
}

QCoro::Task<bool> PermissionChecker::requestMicrophone()
{
    if (m_probe.isGranted(Permission::Microphone))
        co_return true;
    m_probe.openSettings(Permission::Microphone);
    qCInfo(lcPermissions) << "Microphone permission denied; opened system settings";
    co_return false;
}
