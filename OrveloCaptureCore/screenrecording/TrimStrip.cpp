#include "screenrecording/TrimStrip.h"

#include "ui/OV.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kCornerRadius = 8;
constexpr double kFrameLineWidth = 3;
constexpr double kPlayheadWidth = 2;
constexpr double kHandleRadius = 3;
constexpr QSizeF kGripSize{2, 18};
const QColor veil(0, 0, 0, 128);

} // namespace

double TrimStripGeometry::span() const
{
    return std::max(0.001, duration);
}

double TrimStripGeometry::xFor(double seconds) const
{
    return seconds / span() * width;
}

double TrimStripGeometry::headX(double currentTime) const
{
    return xFor(std::min(duration, std::max(currentTime, 0.0)));
}

double TrimStripGeometry::playheadLeft(double currentTime) const
{
    return std::min(width - kPlayheadWidth, std::max(headX(currentTime) - 1, 0.0));
}

double TrimStripGeometry::handleLeft(double x) const
{
    return std::min(width - handleWidth, std::max(x - handleWidth / 2, 0.0));
}

double TrimStripGeometry::scrubTime(double x) const
{
    return width > 0 ? x / width * span() : 0;
}

double TrimStripGeometry::handleTime(double x) const
{
    return width > 0 ? x / width * (duration <= 0.001 ? 0.001 : duration) : 0;
}

std::pair<double, double> TrimStripGeometry::thumbnailCell(int index, int count) const
{
    const double cell = count > 0 ? width / count : width;
    return {index * cell, cell};
}

double TrimStripGeometry::draggedStart(double time, double trimEnd, double minGap)
{
    return std::min(std::max(time, 0.0), trimEnd - minGap);
}

double TrimStripGeometry::draggedEnd(double time, double duration, double trimStart, double minGap)
{
    return std::max(std::min(time, duration), trimStart + minGap);
}

TrimStrip::TrimStrip(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

void TrimStrip::setDuration(double seconds)
{
    m_duration = seconds;
    update();
}

void TrimStrip::setRange(double trimStart, double trimEnd)
{
    m_trimStart = trimStart;
    m_trimEnd = trimEnd;
    update();
}

void TrimStrip::setCurrentTime(double seconds)
{
    if (seconds == m_currentTime)
        return;
    m_currentTime = seconds;
    update();
}

void TrimStrip::setThumbnails(const QList<QImage> &thumbnails)
{
    m_thumbnails = thumbnails;
    update();
}

void TrimStrip::setHandleWidth(double width)
{
    m_handleWidth = width;
    update();
}

void TrimStrip::setMinGap(double seconds)
{
    m_minGap = seconds;
}

TrimStripGeometry TrimStrip::geometryNow() const
{
    return {double(width()), m_duration, m_handleWidth};
}

QRectF TrimStrip::startHandleRect() const
{
    const TrimStripGeometry g = geometryNow();
    return {g.handleLeft(g.xFor(m_trimStart)), 0, m_handleWidth, double(height())};
}

QRectF TrimStrip::endHandleRect() const
{
    const TrimStripGeometry g = geometryNow();
    return {g.handleLeft(g.xFor(m_trimEnd)), 0, m_handleWidth, double(height())};
}

QSize TrimStrip::sizeHint() const
{
    return {400, stripHeight};
}

QSize TrimStrip::minimumSizeHint() const
{
    return {int(2 * m_handleWidth), stripHeight};
}

void TrimStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const TrimStripGeometry g = geometryNow();
    const double w = g.width;
    const double h = height();

    // Thumbnails, each filling its cell and cut to it, inside the strip's rounded shape.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w, h), kCornerRadius, kCornerRadius);
    painter.save();
    painter.setClipPath(shape);
    if (m_thumbnails.isEmpty()) {
        painter.fillRect(QRectF(0, 0, w, h), OV::surface2.resolved(this));
    } else {
        const int count = int(m_thumbnails.size());
        for (int i = 0; i < count; ++i) {
            const QImage &image = m_thumbnails[i];
            const auto [left, cellWidth] = g.thumbnailCell(i, count);
            const QRectF cell(left, 0, cellWidth, h);
            if (image.isNull() || cellWidth <= 0)
                continue;
            const double scale = std::max(cellWidth / image.width(), h / image.height());
            QRectF source(0, 0, cellWidth / scale, h / scale);
            source.moveCenter(QRectF(image.rect()).center());
            painter.drawImage(cell, image, source);
        }
    }
    painter.restore();

    const double startX = g.xFor(m_trimStart);
    const double endX = g.xFor(m_trimEnd);
    painter.fillRect(QRectF(0, 0, std::max(startX, 0.0), h), veil);
    painter.fillRect(QRectF(endX, 0, std::max(w - endX, 0.0), h), veil);

    painter.setPen(QPen(OV::orange.resolved(this), kFrameLineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(startX, 0, std::max(endX - startX, 0.0), h), kCornerRadius,
                            kCornerRadius);

    // The playhead, on a faint shadow so it shows over light pictures too.
    const QRectF head(g.playheadLeft(m_currentTime), 0, kPlayheadWidth, h);
    painter.fillRect(head.adjusted(-1, 0, 1, 0), QColor(0, 0, 0, 64));
    painter.fillRect(head, Qt::white);

    paintHandle(painter, startHandleRect());
    paintHandle(painter, endHandleRect());
}

void TrimStrip::paintHandle(QPainter &painter, const QRectF &rect) const
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(OV::orange.resolved(this));
    painter.drawRoundedRect(rect, kHandleRadius, kHandleRadius);
    QRectF grip(QPointF(), kGripSize);
    grip.moveCenter(rect.center());
    painter.setBrush(QColor(255, 255, 255, 217));
    painter.drawRoundedRect(grip, kGripSize.width() / 2, kGripSize.width() / 2);
}

void TrimStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The end handle lies above the start handle; where they overlap the nearer one wins.
    const QPointF at = event->position();
    const QRectF start = startHandleRect();
    const QRectF end = endHandleRect();
    const bool onStart = start.contains(at);
    const bool onEnd = end.contains(at);
    if (onStart && onEnd)
        m_drag = std::abs(at.x() - start.center().x()) < std::abs(at.x() - end.center().x())
                     ? Drag::StartHandle
                     : Drag::EndHandle;
    else if (onEnd)
        m_drag = Drag::EndHandle;
    else if (onStart)
        m_drag = Drag::StartHandle;
    else
        m_drag = Drag::Scrub;
    dragTo(at.x());
    event->accept();
}

void TrimStrip::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (m_drag) {
        dragTo(at.x());
        event->accept();
        return;
    }
    if (startHandleRect().contains(at) || endHandleRect().contains(at))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void TrimStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_drag.reset();
    event->accept();
}

void TrimStrip::dragTo(double x)
{
    const TrimStripGeometry g = geometryNow();
    switch (*m_drag) {
    case Drag::Scrub:
        if (onSeek)
            onSeek(g.scrubTime(x));
        break;
    case Drag::StartHandle:
        m_trimStart = TrimStripGeometry::draggedStart(g.handleTime(x), m_trimEnd, m_minGap);
        update();
        if (onTrimStart)
            onTrimStart();
        break;
    case Drag::EndHandle:
        m_trimEnd =
            TrimStripGeometry::draggedEnd(g.handleTime(x), m_duration, m_trimStart, m_minGap);
        update();
        if (onTrimEnd)
            onTrimEnd();
        break;
    }
}
