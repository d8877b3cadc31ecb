#include "recording/CameraBubbleWindow.h"

#include "platform/DesktopCompositing.h"
#include "platform/WorkspaceHints.h"
#include "recording/CameraCaptureController.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

constexpr qreal circleBorder = 3;
constexpr qreal gripSymbolSize = 10;
constexpr int gripSymbolInset = 5;
constexpr int startMargin = 8; // kept free beside the bubble in content barely larger than it

QColor white(qreal alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

QColor black(qreal alpha)
{
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

// The part of `frame` that fills a square when scaled: its centred square.
QRectF centredSquare(const QSize &frame)
{
    const qreal side = std::min(frame.width(), frame.height());
    return {(frame.width() - side) / 2, (frame.height() - side) / 2, side, side};
}

} // namespace

CameraBubbleWindow::CameraBubbleWindow(CameraCaptureController *controller,
                                       const QRect &containingRect, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_controller(controller), m_content(containingRect),
      m_translucent(isCompositingManagerRunning())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    if (m_translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    else
        setAttribute(Qt::WA_NoSystemBackground);
    m_frame = startingFrame(m_content);
    setGeometry(m_frame);
    updateShape();
    winId();
    keepOnAllWorkspaces(windowHandle());
    if (m_controller)
        connect(m_controller, &CameraCaptureController::frameUpdated, this,
                qOverload<>(&QWidget::update));
}

int CameraBubbleWindow::startingSide(const QSize &content)
{
    const int limit =
        std::min(std::min(content.width(), content.height()) - startMargin, maximumSide);
    return std::max(std::min(preferredSide, limit), minimumSide);
}

QRect CameraBubbleWindow::startingFrame(const QRect &content)
{
    const int side = startingSide(content.size());
    const int right = content.x() + content.width();
    const int bottom = content.y() + content.height();
    return {right - startInset - side, bottom - startInset - side, side, side};
}

QPoint CameraBubbleWindow::clampedOrigin(QPoint origin, QSize size, const QRect &content)
{
    const int left = content.x();
    const int right = content.x() + content.width();
    const int top = content.y();
    const int bottom = content.y() + content.height();
    const int x = std::min(std::max(origin.x(), left), std::max(left, right - size.width()));
    // Too tall a bubble keeps its bottom on the content's bottom and overhangs the top,
    // as too wide a one keeps its left on the content's left.
    const int y = std::max(std::min(origin.y(), bottom - size.height()),
                           std::min(top, bottom - size.height()));
    return {x, y};
}

int CameraBubbleWindow::resizedSide(int startSide, QPoint drag, const QSize &content)
{
    const int largest = std::min(std::min(content.width(), content.height()), maximumSide);
    const int side = int(std::lround(startSide + (drag.x() + drag.y()) / 2.0));
    return std::max(std::min(side, largest), minimumSide);
}

QRect CameraBubbleWindow::gripRect() const
{
    return {width() - gripSide, height() - gripSide, gripSide, gripSide};
}

void CameraBubbleWindow::place(const QRect &requested)
{
    const QRect frame(clampedOrigin(requested.topLeft(), requested.size(), m_content),
                      requested.size());
    m_frame = frame;
    if (geometry() != frame)
        setGeometry(frame);
    if (frame == m_reported)
        return;
    m_reported = frame;
    if (onMove)
        onMove(frame);
}

void CameraBubbleWindow::holdFrame(QEvent *event)
{
    // The bubble goes only where its own mouse handling puts it. A window manager's
    // placement, or a position read while the manager reparents the window (seen as the
    // top-left corner of the screen), would otherwise move it.
    if (event->spontaneous() && isVisible() && geometry() != m_frame)
        setGeometry(m_frame);
}

void CameraBubbleWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The starting frame is kept inside the content from the moment the bubble shows, and
    // the first report tells where it is.
    place(m_frame);
}

void CameraBubbleWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    holdFrame(event);
}

void CameraBubbleWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateShape();
    holdFrame(event);
}

void CameraBubbleWindow::updateShape()
{
    // Without a compositing manager the corners cannot be see-through: cut the window to
    // the circle and the grip instead, so they never show black.
    if (m_translucent)
        return;
    setMask(QRegion(rect(), QRegion::Ellipse) + QRegion(gripRect(), QRegion::Ellipse));
}

void CameraBubbleWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint local = event->position().toPoint();
    m_pressGlobal = event->globalPosition().toPoint();
    if (gripRect().contains(local)) {
        m_drag = Drag::Resizing;
        m_startSide = m_frame.width();
    } else if (QRegion(rect(), QRegion::Ellipse).contains(local)) {
        m_drag = Drag::Moving;
        m_startOrigin = m_frame.topLeft();
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void CameraBubbleWindow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint drag = event->globalPosition().toPoint() - m_pressGlobal;
    switch (m_drag) {
    case Drag::None:
        setGripHovered(gripRect().contains(event->position().toPoint()));
        break;
    case Drag::Moving:
        place(QRect(m_startOrigin + drag, m_frame.size()));
        break;
    case Drag::Resizing: {
        // The top-left corner stays; the bubble grows towards the bottom right.
        const int side = resizedSide(m_startSide, drag, m_content.size());
        place(QRect(m_frame.topLeft(), QSize(side, side)));
        break;
    }
    }
    event->accept();
}

void CameraBubbleWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_drag = Drag::None;
    setGripHovered(gripRect().contains(event->position().toPoint()));
    event->accept();
}

void CameraBubbleWindow::leaveEvent(QEvent *event)
{
    if (m_drag == Drag::None)
        setGripHovered(false);
    QWidget::leaveEvent(event);
}

void CameraBubbleWindow::setGripHovered(bool hovered)
{
    if (hovered == m_gripHovered)
        return;
    m_gripHovered = hovered;
    setCursor(hovered ? Qt::CrossCursor : Qt::ArrowCursor);
    update(gripRect().adjusted(-2, -2, 2, 2));
}

void CameraBubbleWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect());
    if (!m_translucent) {
        // Only the shape shows; white under the border leaves no dark fringe at its edge.
        painter.fillRect(rect(), Qt::white);
    }

    QPainterPath circle;
    circle.addEllipse(
        bounds.adjusted(circleBorder / 2, circleBorder / 2, -circleBorder / 2, -circleBorder / 2));
    const QImage frame = m_controller ? m_controller->latest() : QImage();
    painter.save();
    painter.setClipPath(circle);
    if (frame.isNull())
        painter.fillRect(bounds, m_translucent ? black(0.8) : QColor(30, 30, 30));
    else
        painter.drawImage(bounds, frame, centredSquare(frame.size())); // not mirrored
    painter.restore();
    painter.setPen(QPen(m_translucent ? white(0.9) : QColor(Qt::white), circleBorder));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(circle);

    paintGrip(painter);
}

void CameraBubbleWindow::paintGrip(QPainter &painter) const
{
    const QRectF grip = QRectF(gripRect());
    if (m_translucent) {
        QRadialGradient shadow(grip.center(), grip.width() / 2 + 2);
        shadow.setColorAt(0.8, black(0.35));
        shadow.setColorAt(1, black(0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawEllipse(grip.adjusted(-2, -2, 2, 2));
    }
    QColor plate = black(m_gripHovered ? 0.85 : 0.6);
    if (!m_translucent)
        plate = m_gripHovered ? QColor(24, 24, 24) : QColor(60, 60, 60);
    painter.setBrush(plate);
    painter.setPen(QPen(m_translucent ? white(0.85) : QColor(Qt::white), 1));
    painter.drawEllipse(grip.adjusted(0.5, 0.5, -0.5, -0.5));
    RXIcon::paintGlyph(
        painter,
        grip.adjusted(gripSymbolInset, gripSymbolInset, -gripSymbolInset, -gripSymbolInset),
        systemSymbolText(SystemSymbol::arrowUpLeftAndArrowDownRight), gripSymbolSize, Qt::white);
}
