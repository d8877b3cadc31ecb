#pragma once

#include <optional>

#include <QPixmap>
#include <QPoint>
#include <QString>

class QDropEvent;
class QMimeData;
class QMouseEvent;
class QPainter;
class QRectF;
class QWidget;

// What the outline's rows share about dragging: the chip that follows the pointer, the
// line that shows where a drop lands, and when a press turns into a drag.
namespace OutlineDrag {

// The drag preview: the text on the surface colour in a rounded frame of the sky colour,
// in the appearance and at the pixel ratio of the row it leaves.
QPixmap chip(const QString &text, const QWidget *source);

// The insertion line: a glowing sky capsule across `rowRect` less 2 px on each side,
// centred on `edgeY`.
void paintDropLine(QPainter &painter, const QWidget *on, const QRectF &rowRect, qreal edgeY);

// The text a drag or drop carries; none when it carries no text.
std::optional<QString> payload(const QMimeData *mime);

// Tells a row when a press with the left button has moved far enough to start a drag.
class Starter
{
public:
    void press(QMouseEvent *event);
    // True once, when the held button has travelled the platform's drag distance.
    bool shouldStart(QMouseEvent *event);
    // Whether a press is held that has not turned into a drag.
    bool isPressed() const { return m_pressed; }
    void reset() { m_pressed = false; }

private:
    bool m_pressed = false;
    QPoint m_origin;
};

} // namespace OutlineDrag
