#include "ui/OVCheckbox.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"
#include "ui/SystemSymbol.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

OVCheckbox::OVCheckbox(const QString &label, bool on, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(on);
    setText(label);
    setFont(OrveloType::face(OrveloFace::PoppinsRegular, 14));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clickableCursor(this);
    connect(this, &QAbstractButton::toggled, this, &OVCheckbox::refreshPalette);
    refreshPalette();
}

QSize OVCheckbox::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal width = boxSize + spacing + metrics.horizontalAdvance(text());
    const qreal height = std::max(boxSize, metrics.height());
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

bool OVCheckbox::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refreshPalette();
    return QAbstractButton::event(event);
}

void OVCheckbox::refreshPalette()
{
    QPalette p;
    p.setColor(QPalette::Button, (isChecked() ? OV::accent : OV::surface).resolved(this));
    p.setColor(QPalette::Mid, OV::line.resolved(this));
    p.setColor(QPalette::ButtonText, OV::onAccent.resolved(this));
    p.setColor(QPalette::WindowText, OV::ink.resolved(this));
    setPalette(p);
    update();
}

void OVCheckbox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0.9, (height() - boxSize) / 2 + 0.9, boxSize - 1.8, boxSize - 1.8);
    // The 1.8 pt outline is not clipped, so it shows whole; inset it to stay inside.
    const QPainterPath outline = SketchRect(8).path(box);
    painter.fillPath(outline, (isChecked() ? OV::accent : OV::surface).resolved(this));
    QPen pen(OV::line.resolved(this), 1.8);
    pen.setMiterLimit(10);
    painter.strokePath(outline, pen);
    if (isChecked()) {
        RXIcon::paintGlyph(painter, box, systemSymbolText(SystemSymbol::checkmark), 13,
                           OV::onAccent.resolved(this));
    }
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange))
        painter.strokePath(outline, QPen(OV::sky.resolved(this), 2.5));

    painter.setFont(font());
    painter.setPen(OV::ink.resolved(this));
    const QRectF labelRect(boxSize + spacing, 0, width() - boxSize - spacing, height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}
