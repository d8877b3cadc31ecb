#pragma once

#include "foundation/OrveloError.h"
#include "platform/MediaStreams.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The desktop's screen pixels and windows, shared by screenshots, recording and
// tracking. Geometry is in the desktop's global coordinates: origin at the top-left
// corner of the whole screen area, y growing downwards, one unit per device pixel
// (X11 does not scale).

struct ScreenDisplay
{
    quint32 displayID = 0;
    QString name;
    QRect frame;
    bool isPrimary = false;

    int width() const { return frame.width(); }
    int height() const { return frame.height(); }
    bool operator==(const ScreenDisplay &) const = default;
};

struct ScreenApplication
{
    // The owning process; for a window that names none (no _NET_WM_PID, as many X11
    // programs leave it) a negative stand-in shared by the windows of its WM_CLASS
    // class, so they still group and capture as one application.
    qint64 processID = 0;
    QString applicationName;
    // The application's identifier: the class part of the window's WM_CLASS.
    QString bundleIdentifier;
    bool operator==(const ScreenApplication &) const = default;
};

enum class ScreenWindowType { Normal, Dialog, Utility, Toolbar, Splash, Desktop, Dock, Notification, Menu };

struct ScreenWindow
{
    quint32 windowID = 0;
    // The client area, without the window manager's decorations.
    QRect frame;
    std::optional<QString> title;
    std::optional<ScreenApplication> owningApplication;
    // 0 for ordinary application windows; panels, docks, the desktop and
    // notifications sit on layers of their own.
    int windowLayer = 0;
    bool isOnScreen = true;
    ScreenWindowType type = ScreenWindowType::Normal;
    // The top-level window that holds the client (the decorated frame when a window
    // manager reparents it) and its rectangle; what hides windows behind it.
    quint32 topLevelID = 0;
    QRect outerFrame;
    bool operator==(const ScreenWindow &) const = default;
};

struct ShareableContent
{
    QList<ScreenDisplay> displays;  // the primary display first
    QList<ScreenWindow> windows;    // front to back
    QList<ScreenApplication> applications;
};

class ScreenCaptureError : public OrveloError
{
public:
    enum class Kind { Unavailable, AccessDenied, Failed };
    ScreenCaptureError(Kind kind, QString message) : OrveloError(std::move(message)), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// What a frame stream records: a display, a rectangle of the desktop (global
// coordinates), one window, or the windows of one application on a display with
// everything else black.
struct FrameStreamTarget
{
    enum class Kind { Display, Region, Window, Application };
    Kind kind = Kind::Display;
    ScreenDisplay display;
    QRect region;
    ScreenWindow window;
    qint64 processID = 0;
};

struct FrameStreamConfiguration
{
    // At most this many frames a second.
    int framesPerSecond = 30;
    bool showsCursor = true;
    // Frames grabbed and not yet taken by the recorder; one that does not fit is dropped.
    int queueDepth = 6;
    // The size frames are delivered at, scaled from the target's; empty: the target's own.
    QSize frameSize;
};

// Blocking calls, safe from any thread; callers run them off the GUI thread. Failures
// throw ScreenCaptureError.
class ScreenCapture
{
public:
    virtual ~ScreenCapture() = default;

    virtual ShareableContent shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly) = 0;

    // The displays of shareableContent, without reading the windows.
    virtual QList<ScreenDisplay> displays() { return shareableContent(false, true).displays; }

    // The display's pixels, with the pointer drawn when asked.
    virtual QImage captureDisplay(const ScreenDisplay &display, bool showsCursor) = 0;

    // Chooses a part of the display's image from the size that image has.
    using DisplayPart = std::function<std::optional<QRect>(QSize)>;
    // The part of captureDisplay(display, showsCursor) that `part` chooses: the same
    // pixels and format as cropping that image, with only the part read where the
    // service can. A null image when `part` chooses nothing.
    virtual QImage captureDisplayPart(const ScreenDisplay &display, const DisplayPart &part, bool showsCursor)
    {
        const QImage whole = captureDisplay(display, showsCursor);
        const std::optional<QRect> rect = part(whole.size());
        return rect ? whole.copy(*rect) : QImage();
    }

    // The window's own pixels at the size of its frame. Where a compositing manager
    // keeps window contents, hidden parts are included; otherwise what the screen
    // shows at the window's place, with parts off the screen left transparent.
    virtual QImage captureWindow(const ScreenWindow &window) = 0;

    // An image of `display` holding only the windows of process `processID`, composed
    // in stacking order over transparency, without the pointer.
    virtual QImage captureApplication(const ScreenDisplay &display, qint64 processID) = 0;

    // The pointer in global coordinates, when it is on a screen of this desktop.
    virtual std::optional<QPoint> pointerPosition() = 0;

    // Whether window contents hidden behind other windows can be read.
    virtual bool keepsHiddenWindowContents() = 0;
    // A stream of frames of `target`, not started. Throws ScreenCaptureError
    // (Unavailable) where frames cannot be streamed.
    virtual std::unique_ptr<ScreenFrameStream> frameStream(const FrameStreamTarget &target,
                                                           const FrameStreamConfiguration &configuration)
    {
        Q_UNUSED(target);
        Q_UNUSED(configuration);
        throw ScreenCaptureError(ScreenCaptureError::Kind::Unavailable,
                                 QStringLiteral("This screen cannot be recorded."));
    }
};

// The X11 implementation over its own connection to $DISPLAY. Throws
// ScreenCaptureError(Unavailable) when no X display can be opened.
std::shared_ptr<ScreenCapture> makeX11ScreenCapture();
