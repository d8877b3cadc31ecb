#pragma once

#include "ui/OVDynamicColor.h"

#include <QWidget>

class SketchOutline;

// A rounded surface with an outline over whatever is laid into it: fields and cards.
// The children are clipped to the rounded shape and the outline stays on top of them.
class SketchFrame : public QWidget
{
    Q_OBJECT
public:
    SketchFrame(qreal radius, qreal outlineWidth, OVDynamicColor fill, OVDynamicColor outline,
                QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    OVDynamicColor m_fill;
    SketchOutline *m_outline = nullptr;
};
