#include "ui/ApplicationStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace {

// Two chevrons pointing along the bar's overflow, in the text colour of the bar.
QPixmap extensionArrow(int side, bool horizontal, const QColor &colour)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, side / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const qreal s = side;
    for (const qreal start : {0.25, 0.5}) {
        QPainterPath chevron;
        chevron.moveTo(start * s, 0.3 * s);
        chevron.lineTo((start + 0.2) * s, 0.5 * s);
        chevron.lineTo(start * s, 0.7 * s);
        if (!horizontal)
            chevron = QTransform(0, 1, 1, 0, 0, 0).map(chevron);
        painter.drawPath(chevron);
    }
    return pixmap;
}

} // namespace

ApplicationStyle::ApplicationStyle(const QString &baseStyle) : QProxyStyle(baseStyle) {}

QIcon ApplicationStyle::standardIcon(StandardPixmap pixmap, const QStyleOption *option,
                                     const QWidget *widget) const
{
    if (pixmap != SP_ToolBarHorizontalExtensionButton && pixmap != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(pixmap, option, widget);
    const QColor colour = (widget ? widget->palette() : standardPalette()).color(QPalette::ButtonText);
    const bool horizontal = pixmap == SP_ToolBarHorizontalExtensionButton;
    QIcon icon;
    for (const int side : {16, 32})
        icon.addPixmap(extensionArrow(side, horizontal, colour));
    return icon;
}
