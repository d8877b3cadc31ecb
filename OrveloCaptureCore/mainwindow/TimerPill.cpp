#include "mainwindow/TimerPill.h"

#include "ui/Appearance.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr qreal horizontalPadding = 10;
constexpr qreal verticalPadding = 4;
constexpr qreal itemSpacing = 6;
constexpr qreal dotSize = 8;
constexpr qreal glyphSize = 10;
constexpr qreal textSize = 13;
constexpr qreal pillCornerRadius = 8;
constexpr int popoverGap = 6;

QColor withPillOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// Closes like any popup on a click elsewhere, and is gone once closed. A click on the pill that opened it
// only closes it: replaying that click would open it again at once.
class TimerPopover : public QFrame
{
public:
    explicit TimerPopover(QWidget *anchor) : QFrame(anchor, Qt::Popup), m_anchor(anchor)
    {
        setObjectName(QStringLiteral("timerPopover"));
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        setFixedWidth(TimerPill::popoverWidth);
        // A separate window: it takes the appearance of the window it opens from.
        setAppearanceOverride(this, appearanceOf(anchor));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (m_anchor && !rect().contains(event->position().toPoint()) &&
            m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint())))
            setAttribute(Qt::WA_NoMouseReplay);
        QFrame::mousePressEvent(event);
    }

private:
    QPointer<QWidget> m_anchor;
};

} // namespace

TimerPill::TimerPill(MainWindowTracking tracking, QWidget *parent)
    : QAbstractButton(parent), m_hooks(std::move(tracking))
{
    setObjectName(QStringLiteral("timerPill"));
    setFont(OrveloType::face(OrveloFace::PoppinsRegular, textSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clickableCursor(this);
    m_tracking = m_hooks.isTracking.value();
    setToolTip(m_tracking ? trackingTooltip : idleTooltip);
    setAccessibleName(text());
    m_hooks.isTracking.observeFrom(this, [this] { trackingChanged(); });
    connect(this, &QAbstractButton::clicked, this, &TimerPill::togglePopover);
}

bool TimerPill::isPopoverShown() const
{
    return m_popover && m_popover->isVisible();
}

QFrame *TimerPill::popover() const
{
    return m_popover.data();
}

QString TimerPill::text() const
{
    return m_tracking ? QStringLiteral("Tracking") : QStringLiteral("Start timer");
}

QSize TimerPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal lead = m_tracking ? dotSize : RXIcon::glyphSize(RX(RX::play).rawValue(), glyphSize).width();
    const qreal width = horizontalPadding * 2 + lead + itemSpacing + metrics.horizontalAdvance(text());
    const qreal height = verticalPadding * 2 + std::max(metrics.height(), qreal(dotSize));
    return QSizeF(width, height).toSize() + QSize(1, 0);
}

void TimerPill::trackingChanged()
{
    const bool tracking = m_hooks.isTracking.value();
    if (tracking == m_tracking)
        return;
    m_tracking = tracking;
    setToolTip(m_tracking ? trackingTooltip : idleTooltip);
    setAccessibleName(text());
    updateGeometry();
    update();
    if (isPopoverShown())
        fillPopover();
}

void TimerPill::togglePopover()
{
    if (isPopoverShown()) {
        m_popover->close();
        return;
    }
    showPopover();
}

void TimerPill::showPopover()
{
    m_popover = new TimerPopover(this);
    fillPopover();
    m_popover->adjustSize();

    // Below the pill, centred on it, kept on the pill's screen.
    const QPoint below = mapToGlobal(QPoint(width() / 2, height() + popoverGap));
    QRect frame(QPoint(below.x() - popoverWidth / 2, below.y()), m_popover->sizeHint());
    if (const QScreen *where = screen()) {
        const QRect available = where->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width())));
    }
    m_popover->move(frame.topLeft());
    m_popover->show();
    // One reconcile per opening; what it finds shows through the tracking state.
    if (m_hooks.reconcile)
        m_hooks.reconcile();
}

void TimerPill::fillPopover()
{
    // Starting or stopping from the panel swaps it; it goes once its own work is done.
    if (m_panel) {
        m_panel->hide();
        m_popover->layout()->removeWidget(m_panel);
        m_panel->deleteLater();
    }
    m_panelTracking = m_tracking;
    if (!m_hooks.makePanel)
        return;
    m_panel = m_hooks.makePanel(m_tracking, m_popover);
    if (m_panel)
        m_popover->layout()->addWidget(m_panel);
    m_popover->adjustSize();
}

void TimerPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QColor orange = OV::orange.resolved(this);

    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(shape, pillCornerRadius, pillCornerRadius);
    painter.fillPath(outline,
                     m_tracking ? withPillOpacity(orange, 0.18) : QColor(255, 255, 255, 26));
    if (m_tracking)
        painter.strokePath(outline, QPen(withPillOpacity(orange, 0.45), 1));

    qreal x = horizontalPadding;
    const qreal middle = height() / 2.0;
    if (m_tracking) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(orange);
        painter.drawEllipse(QRectF(x, middle - dotSize / 2, dotSize, dotSize));
        x += dotSize;
    } else {
        const QString glyph = RX(RX::play).rawValue();
        const QSizeF size = RXIcon::glyphSize(glyph, glyphSize);
        RXIcon::paintGlyph(painter, QRectF(QPointF(x, middle - size.height() / 2), size), glyph,
                           glyphSize, Qt::white);
        x += size.width();
    }
    x += itemSpacing;
    painter.setFont(font());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
