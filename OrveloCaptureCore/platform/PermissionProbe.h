#pragma once

#include <memory>

// What the desktop lets this application do. On an X11 session any client may read
// the screen and watch input, so those two are granted whenever an X11 display is
// in use; camera and microphone are usable when such a device exists.
class PermissionProbe
{
public:
    enum class Permission { ScreenRecording, Accessibility, Camera, Microphone };

    virtual ~PermissionProbe() = default;

    virtual bool isGranted(Permission permission) const = 0;

    // Opens the desktop's settings where the user could change `permission`, when the
    // desktop has such a place. Returns whether something was opened.
    virtual bool openSettings(Permission permission) = 0;

    // Opens the desktop's keyboard settings (where dictation and input sources live),
    // when it has them. Returns whether something was opened.
    virtual bool openKeyboardSettings() { return false; }
};

std::unique_ptr<PermissionProbe> makeSystemPermissionProbe();
