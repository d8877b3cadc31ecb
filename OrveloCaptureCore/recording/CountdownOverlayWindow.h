#pragma once

#include "recording/ClickThroughWindow.h"
#include "recording/RecordingOverlays.h"

#include <optional>

class QPainter;

// The number of a countdown, large in the middle of the main screen, on a dark disc.
// It keeps no time: its owner sets each number and orders it out at the end.
class CountdownOverlayWindow final : public ClickThroughWindow, public CountdownOverlay
{
    Q_OBJECT
public:
    static constexpr int discDiameter = 260;

    // Covers the whole main screen; not shown until ordered front.
    explicit CountdownOverlayWindow(QWidget *parent = nullptr);

    void orderFront() override;
    // The same count again changes nothing and does not repaint.
    void setCount(std::optional<int> count) override;
    void orderOut() override;

    std::optional<int> count() const { return m_count; }
    // Where the disc lies, in window coordinates.
    QRect discRect() const;

    // Draws what the window shows for `count` into a window-sized `painter`: solid
    // where it cannot be translucent.
    static void paintCount(QPainter &painter, QSize windowSize, std::optional<int> count,
                           bool translucent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<int> m_count;
};
