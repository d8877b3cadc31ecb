#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QPoint>
#include <QString>

struct xcb_connection_t;

// An application window of the desktop, as the window manager manages it.
struct DesktopWindow
{
    quint32 id = 0;
    // The class part of WM_CLASS; empty when the window names none.
    QString windowClass;
    // The desktop entry's name for the class, else the class itself.
    QString applicationName;
    // _NET_WM_NAME, else WM_NAME; empty when the window has neither.
    QString title;
    // _NET_WM_PID, else the process of the X client that made the window (X-Resource).
    std::optional<qint64> processId;
};

struct PointerLocation
{
    // In root coordinates: Qt's global logical coordinates on X11.
    QPoint position;
    // The application window under the pointer; nothing over the bare desktop.
    std::optional<DesktopWindow> window;
};

// Reads the desktop's windows over a connection of its own to $DISPLAY: which one is
// active and which one the pointer is over. Each call asks the X server anew.
// Main thread only.
class X11DesktopWindows
{
public:
    X11DesktopWindows();
    ~X11DesktopWindows();
    X11DesktopWindows(const X11DesktopWindows &) = delete;
    X11DesktopWindows &operator=(const X11DesktopWindows &) = delete;

    // The window of _NET_ACTIVE_WINDOW; nothing when none is active or the window
    // manager does not say.
    std::optional<DesktopWindow> activeWindow();
    // Where the pointer is now, and the top-level application window under it;
    // nothing without a display.
    std::optional<PointerLocation> pointer();

    // Whether this very process made the window.
    static bool belongsToThisProcess(const DesktopWindow &window);

private:
    bool connect();
    DesktopWindow describe(quint32 window);
    // The window of a top-level frame that carries WM_STATE: the client the window
    // manager reparented into it, or the top-level itself.
    quint32 clientWindow(quint32 topLevel);
    std::optional<QByteArray> property(quint32 window, quint32 atom, quint32 type, quint32 longs);
    std::optional<qint64> clientProcess(quint32 window);
    quint32 atom(const char *name);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    QHash<QByteArray, quint32> m_atoms;
    QHash<QString, QString> m_applicationNames;
    bool m_resourceExtension = false;
};
