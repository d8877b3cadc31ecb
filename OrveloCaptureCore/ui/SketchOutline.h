#pragma once

#include "ui/OVDynamicColor.h"

#include <QRegion>
#include <QWidget>

// The stroked outline of a SketchRect as large as the widget, drawn by a child of its
// own so that it stays over the content of the card or field it frames; it takes no
// clicks. The owner keeps it on top and sized to itself.
class SketchOutline : public QWidget
{
public:
    SketchOutline(qreal radius, qreal width, OVDynamicColor color, QWidget *parent);

    // The region a rounded shape of `size` clips to. It reaches a pixel past the shape so
    // that the antialiased edge of the outline along the corners is not cut off.
    static QRegion clipRegion(const QSize &size, qreal radius);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    qreal m_width;
    OVDynamicColor m_color;
};
