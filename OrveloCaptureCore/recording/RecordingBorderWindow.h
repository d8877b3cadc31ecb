#pragma once

#include "recording/ClickThroughWindow.h"

#include <QPainterPath>

// A thin red frame around a recorded region, lying wholly outside it: the window is the
// region grown by the band's width on every side and draws only the band. Shown by its
// owner, closed with close(); it never moves after it is made.
class RecordingBorderWindow final : public ClickThroughWindow
{
    Q_OBJECT
public:
    static constexpr int borderWidth = 4;
    static constexpr qreal cornerRadius = 2;

    // `region` in global logical coordinates, origin top left.
    explicit RecordingBorderWindow(const QRect &region, QWidget *parent = nullptr);

    // The band in window coordinates: the rounded outline of the window less the region.
    QPainterPath bandPath() const;
    // The recorded region in window coordinates.
    QRect innerRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
