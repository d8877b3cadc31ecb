#include "history/GalleryDateHeader.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal topPadding = 4;
}

GalleryDateHeader::GalleryDateHeader(const QString &title, QWidget *parent)
    : QWidget(parent), m_title(title), m_font(OrveloType::face(OrveloFace::CutiveMono, 10))
{
    setAccessibleName(m_title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize GalleryDateHeader::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSizeF(metrics.horizontalAdvance(shownText()), topPadding + metrics.height()).toSize() +
           QSize(1, 1);
}

QSize GalleryDateHeader::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

bool GalleryDateHeader::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void GalleryDateHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(OV::inkFaint.resolved(this));
    const QFontMetricsF metrics(m_font);
    painter.drawText(QPointF(0, topPadding + metrics.ascent()),
                     metrics.elidedText(shownText(), Qt::ElideRight, width()));
}
