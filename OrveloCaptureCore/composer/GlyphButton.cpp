#include "composer/GlyphButton.h"

#include "ui/HoverCursor.h"
#include "ui/PaintHelpers.h"
#include "ui/RXIcon.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

GlyphButton::GlyphButton(RX glyph, qreal size, OVDynamicColor color, qreal opacity, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_size(size), m_color(color), m_opacity(opacity)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    clickableCursor(this);
}

void GlyphButton::setGlyph(RX glyph)
{
    m_glyph = glyph;
    update();
}

void GlyphButton::setOpacity(qreal opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

void GlyphButton::setFrameWidth(int width)
{
    m_frameWidth = width;
    updateGeometry();
}

QSize GlyphButton::sizeHint() const
{
    const QSizeF glyph = RXIcon::glyphSize(m_glyph.rawValue(), m_size);
    return QSize(std::max(m_frameWidth, int(std::ceil(glyph.width()))),
                 int(std::ceil(glyph.height())));
}

bool GlyphButton::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QAbstractButton::event(event);
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RXIcon::paintGlyph(painter, rect(), m_glyph.rawValue(), m_size, withOpacity(m_color.resolved(this), m_opacity));
}
