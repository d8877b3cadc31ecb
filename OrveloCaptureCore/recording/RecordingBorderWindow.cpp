#include "recording/RecordingBorderWindow.h"

#include <QPainter>

namespace {

// The desktop's red.
const QColor borderRed(255, 59, 48);

} // namespace

RecordingBorderWindow::RecordingBorderWindow(const QRect &region, QWidget *parent)
    : ClickThroughWindow(parent)
{
    setObjectName(QStringLiteral("recordingBorder"));
    setGeometry(region.adjusted(-borderWidth, -borderWidth, borderWidth, borderWidth));
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setDrawnRegion(QRegion(outline.toFillPolygon().toPolygon()) - QRegion(innerRect()));
}

QRect RecordingBorderWindow::innerRect() const
{
    return rect().adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
}

QPainterPath RecordingBorderWindow::bandPath() const
{
    QPainterPath band;
    band.setFillRule(Qt::OddEvenFill);
    band.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Only the outer corners are rounded: inside, the band meets the region square.
    band.addRect(QRectF(innerRect()));
    return band;
}

void RecordingBorderWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isTranslucent()) {
        // The shape mask is the band: fill all of it, so no pixel it keeps is left unpainted.
        painter.fillRect(rect(), borderRed);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(bandPath(), borderRed);
}
