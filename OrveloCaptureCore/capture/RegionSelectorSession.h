#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <qcoro/qcorotask.h>

class RegionSelectorWindow;

// One region selection from start to finish: covers every screen with a dimmed
// panel, lets the user drag, move and resize a rectangle on one of them and returns
// it, in global coordinates, once Return confirms it; nothing when the user presses
// Esc or right-clicks. At most one screen holds a selection at a time. A session
// serves one selection; create a new one for the next.
class RegionSelectorSession : public QObject
{
    Q_OBJECT
public:
    // Frames of visible windows to snap to, in global coordinates.
    using SnapFrameSource = std::function<QCoro::Task<QList<QRect>>()>;
    // The still image of a screen area (global coordinates) the panels draw over where
    // no compositing manager runs.
    using StillImageSource = std::function<QCoro::Task<QImage>(QRect)>;

    explicit RegionSelectorSession(QObject *parent = nullptr);
    ~RegionSelectorSession() override;

    // The screens to cover, in the system's order; by default every screen.
    void setScreenFrames(QList<QRect> frames) { m_screenFrames = std::move(frames); }
    // Where the snap frames come from; without one nothing snaps.
    void setSnapFrameSource(SnapFrameSource source) { m_snapSource = std::move(source); }
    // Where the panels' still images come from; without one each panel grabs its screen
    // itself as it is made.
    void setStillImageSource(StillImageSource source) { m_stillSource = std::move(source); }
    // How long select() waits after the panels are gone before it returns, so that
    // the desktop has repainted what they covered when the caller reads the screen.
    void setSettleDelay(std::chrono::milliseconds delay) { m_settleDelay = delay; }

    // Every selection is larger than 4 × 4 points. With no screen at all, returns
    // nothing at once.
    QCoro::Task<std::optional<QRectF>> select();

    const QList<RegionSelectorWindow *> &windows() const { return m_windows; }
    bool isFinished() const { return m_finished; }

    // The frames of the windows that can be snapped to: those larger than 50 points
    // both ways, in the given order.
    static QList<QRect> snapTargets(const QList<QRect> &windowFrames);

Q_SIGNALS:
    void finishedSelecting();
    // Every panel is on screen and the keyboard is asked for.
    void shown();

private:
    void finish(std::optional<QRectF> result);
    void clearOthers(RegionSelectorWindow *keep);
    bool monitorKey(int key, Qt::KeyboardModifiers modifiers);
    QCoro::Task<> loadSnapFrames();

    QList<QRect> m_screenFrames;
    SnapFrameSource m_snapSource;
    StillImageSource m_stillSource;
    std::chrono::milliseconds m_settleDelay{150};
    QList<RegionSelectorWindow *> m_windows;
    bool m_started = false;
    bool m_finished = false;
    std::optional<QRectF> m_result;
};
