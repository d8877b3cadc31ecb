#include "recording/RecordingBarKit.h"

#include "platform/DesktopCompositing.h"
#include "ui/Appearance.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <QCursor>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

namespace {

QColor white(qreal opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

// The usual ease-in-out timing, the cubic Bézier (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

constexpr int gripColumns = 2;
constexpr int gripRows = 3;
constexpr int gripDot = 3;
constexpr int gripGap = 3;

// The rounded plate every bar button stands on, with its faint rim.
void paintButtonPlate(QPainter &painter, const QRect &rect, const QColor &fill, qreal radius)
{
    painter.fillPath(SketchRect(radius).path(QRectF(rect)), fill);
    // Stroked half a pixel inside, so the whole line stays on the plate.
    const QRectF rim = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.strokePath(SketchRect(radius).path(rim), QPen(white(0.18), 1));
}

// A plate without a fill of its own brightens under the pointer.
QColor hoverPlate(bool hovering)
{
    return white(hovering ? 0.22 : 0.10);
}

} // namespace

RecordingBarChrome::RecordingBarChrome(QWidget *parent) : QWidget(parent)
{
    setAppearanceOverride(this, Appearance::Dark);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(outerPadding + horizontalPadding, outerPadding + verticalPadding,
                              outerPadding + horizontalPadding, outerPadding + verticalPadding);
    m_row->setSizeConstraint(QLayout::SetFixedSize);
}

QPainterPath RecordingBarChrome::platePath() const
{
    const QRectF plate =
        QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
    return SketchRect(cornerRadius).path(plate);
}

void RecordingBarChrome::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath plate = platePath();
    painter.fillPath(plate, QColor(0, 0, 0, int(0.9 * 255)));
    // Stroked half a pixel inside, so the whole line stays on the plate.
    const QRectF rim = plate.boundingRect().adjusted(0.5, 0.5, -0.5, -0.5);
    painter.strokePath(SketchRect(cornerRadius).path(rim), QPen(white(0.16), 1));
}

DragGrip::DragGrip(QWidget *parent) : QWidget(parent)
{
    setToolTip(QStringLiteral("Drag to move"));
    setAccessibleName(QStringLiteral("Drag to move"));
    setFixedSize(gripColumns * gripDot + (gripColumns - 1) * gripGap,
                 gripRows * gripDot + (gripRows - 1) * gripGap);
}

void DragGrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.4));
    for (int row = 0; row < gripRows; ++row) {
        for (int column = 0; column < gripColumns; ++column)
            painter.drawEllipse(
                QRectF(column * (gripDot + gripGap), row * (gripDot + gripGap), gripDot, gripDot));
    }
}

RecordingBarDivider::RecordingBarDivider(QWidget *parent) : QWidget(parent)
{
    setFixedSize(1, 20);
}

void RecordingBarDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.18));
    painter.drawRoundedRect(QRectF(rect()), 0.5, 0.5);
}

RecordingBarStatusDot::RecordingBarStatusDot(QColor color, bool paused, QWidget *parent)
    : QWidget(parent), m_color(color), m_paused(paused),
      m_pulse(new QSequentialAnimationGroup(this))
{
    setFixedSize(diameter, diameter);
    for (const auto &[from, to] :
         {std::pair{1.0, dimmestOpacity}, std::pair{dimmestOpacity, 1.0}}) {
        auto *leg = new QVariantAnimation(m_pulse);
        leg->setStartValue(from);
        leg->setEndValue(to);
        leg->setDuration(pulseMilliseconds);
        leg->setEasingCurve(easeInOut());
        connect(leg, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_opacity = value.toReal();
            update();
        });
        m_pulse->addAnimation(leg);
    }
    m_pulse->setLoopCount(-1);
    refreshPulse();
}

void RecordingBarStatusDot::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    refreshPulse();
}

bool RecordingBarStatusDot::isPulsing() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

void RecordingBarStatusDot::refreshPulse()
{
    if (m_paused || !isVisible()) {
        m_pulse->stop();
        m_opacity = m_paused ? pausedOpacity : 1.0;
    } else if (!isPulsing()) {
        m_pulse->start();
    }
    update();
}

void RecordingBarStatusDot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshPulse();
}

void RecordingBarStatusDot::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    refreshPulse();
}

void RecordingBarStatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}

RecordingBarButton::RecordingBarButton(SystemSymbol symbol, QColor tint, std::optional<QColor> fill,
                                       const QString &help, std::function<void()> action,
                                       QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_tint(tint), m_fill(fill),
      m_action(std::move(action))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(frameSize);
    setHelp(help);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void RecordingBarButton::setSymbol(SystemSymbol symbol)
{
    m_symbol = symbol;
    update();
}

void RecordingBarButton::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

void RecordingBarButton::setHelp(const QString &help)
{
    setToolTip(help);
    setAccessibleName(help);
}

QColor RecordingBarButton::plateColor() const
{
    if (m_fill)
        return *m_fill;
    return hoverPlate(underMouse());
}

bool RecordingBarButton::event(QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        update();
    return QAbstractButton::event(event);
}

void RecordingBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintButtonPlate(painter, rect(), plateColor(), cornerRadius);
    RXIcon::paintGlyph(painter, QRectF(rect()), systemSymbolText(m_symbol), symbolSize, m_tint);
}

QList<DeviceMenuItem> deviceMenuItems(const QList<MediaDevice> &devices,
                                      const QString &defaultLabel, const QString &activeID)
{
    QList<DeviceMenuItem> items;
    items.reserve(devices.size() + 1);
    items.append({QString(), defaultLabel, activeID.isEmpty()});
    for (const MediaDevice &device : devices)
        items.append({device.id, device.name, device.id == activeID});
    return items;
}

RecordingBarDeviceChevron::RecordingBarDeviceChevron(
    const QString &help, std::function<QList<MediaDevice>()> devices, const QString &defaultLabel,
    std::function<QString()> activeID, std::function<void(const QString &)> onSelect,
    QWidget *parent)
    : QAbstractButton(parent), m_devices(std::move(devices)), m_defaultLabel(defaultLabel),
      m_activeID(std::move(activeID)), m_onSelect(std::move(onSelect))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(frameSize);
    setToolTip(help);
    setAccessibleName(help);
    connect(this, &QAbstractButton::clicked, this, &RecordingBarDeviceChevron::present);
}

RecordingBarDeviceChevron::~RecordingBarDeviceChevron()
{
    // The menu has no parent (a choice may end the bar while the menu still runs); it
    // goes with the chevron all the same.
    if (m_menu)
        m_menu->close();
}

QColor RecordingBarDeviceChevron::plateColor() const
{
    return hoverPlate(underMouse());
}

void RecordingBarDeviceChevron::present()
{
    if (m_menu)
        m_menu->close();
    const QString active = m_activeID ? m_activeID() : QString();
    const QList<MediaDevice> devices = m_devices ? m_devices() : QList<MediaDevice>();

    auto *menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const DeviceMenuItem &item : deviceMenuItems(devices, m_defaultLabel, active)) {
        // A device's name is shown as it is: "&" would otherwise mark a shortcut letter.
        QString title = item.title;
        QAction *action = menu->addAction(title.replace(u'&', QStringLiteral("&&")));
        // Only the row in use is checkable: the style draws an empty box beside every
        // checkable row that is off, where a menu of choices shows just the one mark.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        action->setData(item.id);
        connect(action, &QAction::triggered, this, [this, id = item.id] {
            // A copy: the choice may replace the bar, and this chevron with it.
            const auto select = m_onSelect;
            if (select)
                select(id);
        });
    }
    m_menu = menu;
    // Placed by its corner at the pointer, with no row under it.
    menu->popup(QCursor::pos());
}

bool RecordingBarDeviceChevron::event(QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        update();
    return QAbstractButton::event(event);
}

void RecordingBarDeviceChevron::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintButtonPlate(painter, rect(), plateColor(), RecordingBarButton::cornerRadius);
    // The icon font has one weight; the chevron is emboldened so it reads at its small size.
    QFont font = OrveloType::face(OrveloFace::RemixIcon, symbolSize);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(white(0.85));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, systemSymbolText(SystemSymbol::chevronDown));
}

bool setUpFloatingBarWindow(QWidget *window, const QString &objectName, const QString &title)
{
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // Qt shows tool tips only in the active window, which a bar never is.
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    window->setFocusPolicy(Qt::NoFocus);
    setAppearanceOverride(window, Appearance::Dark);
    // Without a compositing manager a translucent window shows black where it should be
    // clear.
    const bool translucent = isCompositingManagerRunning();
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    return translucent;
}
