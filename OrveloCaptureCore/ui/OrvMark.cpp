#include "ui/OrvMark.h"

#include "ui/FontRegistrar.h"
#include "ui/OV.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace {

// The paw print fills a square: four toes above a pad.
QPainterPath pawPrint(const QRectF &square)
{
    const qreal s = square.width();
    const auto at = [&](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(square.left() + x * s, square.top() + y * s, w * s, h * s);
    };
    QPainterPath path;
    path.addEllipse(at(0.05, 0.34, 0.19, 0.25));
    path.addEllipse(at(0.23, 0.10, 0.20, 0.27));
    path.addEllipse(at(0.57, 0.10, 0.20, 0.27));
    path.addEllipse(at(0.76, 0.34, 0.19, 0.25));
    QPainterPath pad;
    pad.addRoundedRect(at(0.24, 0.50, 0.52, 0.42), 0.20 * s, 0.20 * s);
    return path.united(pad);
}

QSize imageSize(const QString &path)
{
    QImageReader reader(path);
    return reader.canRead() ? reader.size() : QSize();
}

} // namespace

OrvMark::OrvMark(QWidget *parent) : OrvMark(defaultImagePath(), parent) {}

OrvMark::OrvMark(const QString &imagePath, QWidget *parent)
    : QWidget(parent), m_imagePath(imagePath)
{
    setAccessibleName(QStringLiteral("Orvelo"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString OrvMark::defaultImagePath()
{
    return FontRegistrar::resourceRoot() + QStringLiteral("/OrvHead.png");
}

bool OrvMark::showsImage() const
{
    return imageSize(m_imagePath).isValid();
}

QRectF OrvMark::contentRect() const
{
    QSizeF natural = imageSize(m_imagePath);
    if (natural.isEmpty())
        natural = QSizeF(1, 1);
    const QSizeF fitted = natural.scaled(size(), Qt::KeepAspectRatio);
    QRectF area(QPointF(0, 0), fitted);
    area.moveCenter(QRectF(rect()).center());
    return area;
}

bool OrvMark::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void OrvMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Read each time it is drawn: the file is small and the mark is drawn rarely.
    const QRectF area = contentRect();
    QImageReader reader(m_imagePath);
    const qreal ratio = devicePixelRatioF();
    reader.setScaledSize((area.size() * ratio).toSize());
    const QImage image = reader.read();
    if (!image.isNull()) {
        painter.drawImage(area, image);
        return;
    }
    painter.fillPath(pawPrint(area), OV::accent.resolved(this));
}
