#include "ui/OVSwitch.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/PaintHelpers.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

OVSwitch::OVSwitch(const QString &label, bool on, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(on);
    setText(label);
    setFont(OrveloType::face(OrveloFace::PoppinsSemiBold, 12));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clickableCursor(this);
    connect(this, &QAbstractButton::toggled, this, &OVSwitch::refreshPalette);
    refreshPalette();
}

QRectF OVSwitch::trackRect() const
{
    return {width() - trackWidth, (height() - trackHeight) / 2, trackWidth, trackHeight};
}

QSize OVSwitch::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal label = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + spacing;
    const qreal height = std::max(trackHeight, metrics.height());
    return QSize(int(std::ceil(label + trackWidth)), int(std::ceil(height)));
}

bool OVSwitch::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refreshPalette();
    return QAbstractButton::event(event);
}

void OVSwitch::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        refreshPalette();
    QAbstractButton::changeEvent(event);
}

void OVSwitch::refreshPalette()
{
    const qreal opacity = isEnabled() ? 1.0 : disabledOpacity;
    QPalette p;
    p.setColor(QPalette::Button,
               withOpacity((isChecked() ? OV::green : OV::lineSoft).resolved(this), opacity));
    p.setColor(QPalette::Base, withOpacity(QColor(Qt::white), isEnabled() ? 1.0 : 0.8));
    p.setColor(QPalette::WindowText, withOpacity(OV::ink.resolved(this), opacity));
    setPalette(p);
    update();
}

void OVSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &p = palette();

    const QRectF track = trackRect();
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, track.height() / 2, track.height() / 2);
    painter.fillPath(trackPath, p.color(QPalette::Button));

    const qreal knobSize = trackHeight - 2 * knobInset;
    const qreal knobX = isChecked() ? track.right() - knobInset - knobSize : track.left() + knobInset;
    const QRectF knob(knobX, track.top() + knobInset, knobSize, knobSize);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(p.color(QPalette::Base));
    painter.drawEllipse(knob);

    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(OV::sky.resolved(this), 2));
        painter.drawPath(trackPath);
    }

    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(p.color(QPalette::WindowText));
        const QRectF label(0, 0, track.left() - spacing, height());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}
