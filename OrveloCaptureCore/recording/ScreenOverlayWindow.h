#pragma once

#include "platform/InputEventSource.h"
#include "recording/ClickThroughWindow.h"
#include "recording/RecordingOverlays.h"

#include <chrono>
#include <memory>
#include <stop_token>
#include <vector>

#include <QPointF>
#include <qcoro/qcorotask.h>

class Clock;
class X11DesktopWindows;

// The mouse highlight: a yellow circle that follows the pointer over the main screen
// and a ring that grows and fades from every left or right click made in another
// application. It only watches: the clicks go where they were going.
class ScreenOverlayWindow final : public ClickThroughWindow,
                                  public TrackingOverlay,
                                  private InputEventSubscriber
{
    Q_OBJECT
public:
    static constexpr qreal pointerRadius = 22;
    static constexpr qreal pointerStroke = 2.5;
    static constexpr qreal ringMaxRadius = 50;
    static constexpr qreal ringStroke = 2;
    // A ring grows by 1/25 a tick, so it lives 25 ticks.
    static constexpr int ringLifeTicks = 25;
    static constexpr int ticksPerSecond = 60;

    struct Ring
    {
        QPointF center;
        int ticks = 0;
        qreal progress() const { return qreal(ticks) / ringLifeTicks; }
    };

    // Clicks come from `input`, which it starts if needed and never stops (it serves
    // others too); the pointer and the rings move on ticks of `clock`. Both outlive
    // the window. Covers the whole main screen; hidden until started.
    ScreenOverlayWindow(InputEventSource &input, Clock &clock, QWidget *parent = nullptr);
    ~ScreenOverlayWindow() override;

    // Shows the window, follows the pointer and adds a ring for each click; a second
    // start while tracking changes nothing.
    void start() override;
    // Hides the window and stops following; running rings finish, no new ones start.
    void stop() override;
    bool isTracking() const { return m_tracking; }

    // In window coordinates.
    QPointF pointerPosition() const { return m_pointer; }
    const std::vector<Ring> &rings() const { return m_rings; }
    // Starts a ring at a point in window coordinates.
    void addClickRing(QPointF at);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Loop { Pointer, Rings };

    void inputEvent(const InputEvent &event) override;
    // Whether the pointer is over a window of this process other than this one.
    bool pointerIsOverOwnWindow(QPoint *position);
    // Runs `loop`'s tick 60 times a second until stopped or the tick says it is done.
    QCoro::Task<> runTicks(Loop loop, std::stop_token stop);
    void followPointer();
    // Advances every ring by one tick; false when none is left.
    bool stepRings();
    // The part of the window that the pointer circle and the rings cover.
    QRegion coveredRegion() const;
    void refresh();

    InputEventSource &m_input;
    Clock &m_clock;
    std::unique_ptr<X11DesktopWindows> m_desktop;
    bool m_tracking = false;
    bool m_animating = false;
    QPointF m_pointer;
    std::vector<Ring> m_rings;
    QRegion m_covered;
    std::stop_source m_pointerLoop;
    std::stop_source m_ringLoop;
};
