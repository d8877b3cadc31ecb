#include "history/ViewAllButton.h"

#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <QFontMetricsF>
#include <QPainter>

ViewAllButton::ViewAllButton(int total, QWidget *parent) : QAbstractButton(parent), m_total(total)
{
    setFont(OrveloType::face(OrveloFace::PoppinsSemiBold, 12));
    setText(label(total));
    setToolTip(linuxWording(QStringLiteral("Open the folder in Finder")));
    setFocusPolicy(Qt::TabFocus);
    clickableCursor(this);
}

QString ViewAllButton::label(int total)
{
    return QStringLiteral("View all (%1)").arg(total);
}

void ViewAllButton::setTotal(int total)
{
    if (total == m_total)
        return;
    m_total = total;
    setText(label(total));
    updateGeometry();
    update();
}

QSize ViewAllButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSizeF(metrics.horizontalAdvance(text()) + 2, metrics.height()).toSize();
}

bool ViewAllButton::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QAbstractButton::event(event);
}

void ViewAllButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor color = OV::sky.resolved(this);
    if (isDown())
        color = color.darker(130);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}
