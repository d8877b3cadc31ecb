#include "ui/OVButton.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

namespace {

constexpr qreal iconTextSpacing = 6;

} // namespace

OVButton::OVButton(const QString &text, OVButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_style(style)
{
    setText(text);
    setFont(m_style.labelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clickableCursor(this);
    connect(this, &QAbstractButton::pressed, this, &OVButton::refreshPalette);
    connect(this, &QAbstractButton::released, this, &OVButton::refreshPalette);
    refreshPalette();
}

OVButton::OVButton(RX icon, OVButtonStyle style, QWidget *parent)
    : OVButton(QString(), style, parent)
{
    setLabelIcon(icon);
}

OVButton *OVButton::small(const QString &text, OVButtonKind kind, const QString &toolTip,
                          QWidget *parent)
{
    OVButtonStyle style;
    style.kind = kind;
    style.small = true;
    auto *button = new OVButton(text, style, parent);
    button->setToolTip(toolTip);
    return button;
}

void OVButton::setButtonStyle(OVButtonStyle style)
{
    m_style = style;
    setFont(m_style.labelFont());
    updateGeometry();
    refreshPalette();
}

void OVButton::setLabelIcon(std::optional<RX> icon, qreal size, std::optional<OVDynamicColor> color)
{
    m_icon = icon;
    m_iconSize = size;
    m_iconColor = color;
    updateGeometry();
    update();
}

void OVButton::setTrailingHint(const QString &hint, const QFont &font,
                               std::optional<OVDynamicColor> color)
{
    m_hint = hint;
    m_hintFont = font;
    m_hintColor = color;
    updateGeometry();
    update();
}

void OVButton::setBusy(bool busy)
{
    if (busy == isBusy())
        return;
    if (busy) {
        m_busyTimer = new QTimer(this);
        m_busyTimer->setInterval(50);
        connect(m_busyTimer, &QTimer::timeout, this, [this] {
            m_busyAngle = (m_busyAngle + 30) % 360;
            update();
        });
        m_busyTimer->start();
    } else {
        delete m_busyTimer;
        m_busyTimer = nullptr;
    }
    update();
}

QSizeF OVButton::labelSize() const
{
    const QFontMetricsF metrics(font());
    qreal width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    qreal height = metrics.height();
    if (!m_hint.isEmpty()) {
        const QFontMetricsF hintMetrics(m_hintFont);
        width += (width > 0 ? iconTextSpacing : 0) + hintMetrics.horizontalAdvance(m_hint);
        height = std::max(height, hintMetrics.height());
    }
    if (m_icon) {
        const bool alone = text().isEmpty() && m_hint.isEmpty();
        const QSizeF glyph = RXIcon::glyphSize(m_icon->rawValue(), m_iconSize);
        width += glyph.width() + (alone ? 0 : iconTextSpacing);
        height = std::max(height, glyph.height());
    }
    return {width, height};
}

QSize OVButton::sizeHint() const
{
    const QSizeF label = labelSize();
    const QMarginsF padding = m_style.padding();
    return QSize(int(std::ceil(label.width() + padding.left() + padding.right())),
                 int(std::ceil(label.height() + padding.top() + padding.bottom())));
}

bool OVButton::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refreshPalette();
    return QAbstractButton::event(event);
}

void OVButton::refreshPalette()
{
    QPalette p;
    p.setColor(QPalette::Button,
               (isDown() ? m_style.pressedFill() : m_style.fill()).resolved(this));
    p.setColor(QPalette::ButtonText, m_style.labelColor().resolved(this));
    p.setColor(QPalette::Mid, m_style.border().resolved(this));
    setPalette(p);
    update();
}

void OVButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath outline = SketchRect(OVButtonStyle::cornerRadius).path(bounds);

    painter.fillPath(outline, (isDown() ? m_style.pressedFill() : m_style.fill()).resolved(this));
    // The stroke is centred on the clip's own outline, so only its inner half shows.
    painter.setClipPath(outline);
    const QColor border = m_style.border().resolved(this);
    if (border.alpha() > 0) {
        QPen pen(border, OVButtonStyle::borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.strokePath(outline, pen);
    }
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        const QPainterPath ring = SketchRect(OVButtonStyle::cornerRadius).path(bounds);
        painter.strokePath(ring, QPen(OV::sky.resolved(this), 3));
    }

    const QSizeF label = labelSize();
    QRectF area(QPointF(0, 0), label);
    area.moveCenter(bounds.center());
    qreal x = area.left();
    if (m_icon) {
        const QSizeF glyph = RXIcon::glyphSize(m_icon->rawValue(), m_iconSize);
        const QRectF glyphRect(x, area.center().y() - glyph.height() / 2, glyph.width(),
                               glyph.height());
        const QColor iconColor = m_iconColor.value_or(OV::ink).resolved(this);
        if (isBusy()) {
            const qreal side = std::min(glyph.width(), glyph.height()) - 2;
            QRectF ring(0, 0, side, side);
            ring.moveCenter(glyphRect.center());
            QColor track = iconColor;
            track.setAlphaF(0.3);
            painter.setPen(QPen(track, 1.5));
            painter.drawEllipse(ring);
            painter.setPen(QPen(iconColor, 1.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawArc(ring, -m_busyAngle * 16, 90 * 16);
        } else {
            RXIcon::paintGlyph(painter, glyphRect, m_icon->rawValue(), m_iconSize, iconColor);
        }
        x += glyph.width() + iconTextSpacing;
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(m_style.labelColor().resolved(this));
        painter.drawText(QRectF(x, area.top(), area.right() - x, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        x += QFontMetricsF(font()).horizontalAdvance(text()) + iconTextSpacing;
    }
    if (!m_hint.isEmpty()) {
        painter.setFont(m_hintFont);
        painter.setPen(m_hintColor.value_or(m_style.labelColor()).resolved(this));
        painter.drawText(QRectF(x, area.top(), area.right() - x, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, m_hint);
    }
}
