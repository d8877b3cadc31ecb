#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

struct xcb_connection_t;

// Real top-level windows on the test session's X display, for pixel tests of the
// screen capture. Each window's background is a pixmap holding its picture, so the
// X server itself paints it whenever any part is exposed: nothing depends on a test
// process answering expose events.
class X11TestDesktop
{
public:
    struct Window
    {
        quint32 id = 0;
        QImage picture;
        // The client area in root coordinates, once the window manager has placed it.
        QRect frame;
    };

    // Throws std::runtime_error when no X display can be opened.
    X11TestDesktop();
    ~X11TestDesktop();
    X11TestDesktop(const X11TestDesktop &) = delete;
    X11TestDesktop &operator=(const X11TestDesktop &) = delete;

    // Maps a window showing `picture` at `position`, kept above ordinary windows,
    // owned by process `pid` with WM_CLASS `appClass`, and waits until the window
    // manager shows it there. Windows opened later stack above earlier ones. An empty
    // `appClass` leaves WM_CLASS out, as some X11 programs do.
    Window open(const QImage &picture, QPoint position, const QString &title, qint64 pid,
                const QString &appClass);
    // Unmaps and destroys the window.
    void close(const Window &window);

    // Makes this process the compositing manager: every top-level window keeps its
    // contents off screen and the manager's selection is owned. Undone by stopCompositing.
    void startCompositing();
    void stopCompositing();

    void warpPointer(QPoint position);
    // A round trip, so everything sent so far has been handled by the server.
    void sync();

    // A picture no solid fill or shifted copy matches: four coloured quadrants with a
    // diagonal gradient and a one-pixel grid.
    static QImage pattern(QSize size, int seed);

    xcb_connection_t *connection() const { return m_connection; }

private:
    bool waitUntilShown(quint32 window, QRect *frame);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    bool m_compositing = false;
    quint32 m_selectionOwner = 0;
};
