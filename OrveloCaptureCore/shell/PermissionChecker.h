#pragma once

#include <qcoro/qcorotask.h>

class PermissionProbe;

// Asks for the access the application needs: nothing happens when it is granted;
// otherwise the desktop's matching settings are opened where they exist, so the
// user can grant it there. Callers read the states themselves from the probe.
class PermissionChecker
{
public:
    explicit PermissionChecker(PermissionProbe &probe);

    void requestScreenRecording();
    // Once per launch: a no-op when access exists (there is no prompt to trigger).
    void triggerScreenRecordingPromptIfNeeded();
    void requestAccessibility();
    // Whether the device can be used; opens the settings and answers false when not.
    QCoro::Task<bool> requestCamera();
    QCoro::Task<bool> requestMicrophone();

private:
    PermissionProbe &m_probe;
};
