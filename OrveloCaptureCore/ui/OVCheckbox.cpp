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
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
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

QSize OVCheckbox::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const QString &word : text().split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return QSize(int(std::ceil(boxSize + spacing + widest)), sizeHint().height());
}

QRectF OVCheckbox::labelRect(int width) const
{
    return QRectF(boxSize + spacing, 0, std::max<qreal>(1, width - boxSize - spacing), QWIDGETSIZE_MAX);
}

int OVCheckbox::heightForWidth(int width) const
{
    const QFontMetricsF metrics(font());
    const QRectF used = metrics.boundingRect(labelRect(width), Qt::TextWordWrap, text());
    return std::max(sizeHint().height(), int(std::ceil(used.height())));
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
    // One line is centred beside the box; a wrapped label starts at the box's line.
    const qreal lineHeight = sizeHint().height();
    const bool wrapped = heightForWidth(width()) > lineHeight + 1;
    const qreal boxTop = wrapped ? (lineHeight - boxSize) / 2 : (height() - boxSize) / 2;
    const qreal labelTop = wrapped ? 0 : (height() - lineHeight) / 2;
    const QRectF box(0.9, boxTop + 0.9, boxSize - 1.8, boxSize - 1.8);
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
    const QRectF label(boxSize + spacing, labelTop, width() - boxSize - spacing, height() - labelTop);
    if (wrapped) {
        const qreal leading = (lineHeight - QFontMetricsF(font()).height()) / 2;
        painter.drawText(label.adjusted(0, leading, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         text());
    } else {
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}
