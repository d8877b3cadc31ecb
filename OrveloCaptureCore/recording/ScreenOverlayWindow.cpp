#include "recording/ScreenOverlayWindow.h"

#include "foundation/Clock.h"
#include "platform/X11DesktopWindows.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace {

Q_LOGGING_CATEGORY(lcScreenOverlay, "com.orvelo.capture.ScreenOverlayWindow")

using namespace std::chrono_literals;

// The desktop's yellow.
QColor yellow(qreal alpha)
{
    QColor color(255, 204, 0);
    color.setAlphaF(float(alpha));
    return color;
}

constexpr qreal pointerAlpha = 0.85;
constexpr qreal ringStartAlpha = 0.7;

// The ring a circle's stroke covers, widened by `margin` on both sides.
QRegion annulus(QPointF center, qreal radius, qreal stroke, qreal margin)
{
    const auto disc = [center](qreal r) {
        return QRegion(QRectF(center - QPointF(r, r), QSizeF(2 * r, 2 * r)).toAlignedRect(),
                       QRegion::Ellipse);
    };
    const qreal outer = radius + stroke / 2 + margin;
    const qreal inner = radius - stroke / 2 - margin;
    QRegion region = disc(outer);
    if (inner >= 1)
        region -= disc(inner);
    return region;
}

} // namespace

ScreenOverlayWindow::ScreenOverlayWindow(InputEventSource &input, Clock &clock, QWidget *parent)
    : ClickThroughWindow(parent), m_input(input), m_clock(clock)
{
    setObjectName(QStringLiteral("mouseHighlight"));
    if (QScreen *screen = mainScreen())
        setGeometry(screen->geometry());
}

ScreenOverlayWindow::~ScreenOverlayWindow()
{
    m_pointerLoop.request_stop();
    m_ringLoop.request_stop();
    m_input.unsubscribe(this);
}

void ScreenOverlayWindow::start()
{
    if (m_tracking)
        return;
    m_tracking = true;
    if (!m_input.isRunning() && !m_input.start())
        qCWarning(lcScreenOverlay) << "No input events: clicks will not be shown";
    m_input.subscribe(this);
    followPointer();
    // Also when the pointer has not moved from where the circle was last: the window
    // may never have shown it.
    refresh();
    show();
    raise();
    m_pointerLoop = std::stop_source();
    auto loop = runTicks(Loop::Pointer, m_pointerLoop.get_token());
    Q_UNUSED(loop);
}

void ScreenOverlayWindow::stop()
{
    if (!m_tracking)
        return;
    m_tracking = false;
    m_pointerLoop.request_stop();
    // The source keeps listening for its other subscribers.
    m_input.unsubscribe(this);
    hide();
}

void ScreenOverlayWindow::inputEvent(const InputEvent &event)
{
    const bool leftOrRight = event.detail == 1 || event.detail == 3;
    if (!m_tracking || event.kind != InputEvent::Kind::ButtonPress || !leftOrRight)
        return;
    // Raw events report clicks in this application's windows too; those make no ring.
    QPoint at;
    if (pointerIsOverOwnWindow(&at))
        return;
    addClickRing(QPointF(at - geometry().topLeft()));
}

bool ScreenOverlayWindow::pointerIsOverOwnWindow(QPoint *position)
{
    if (!m_desktop)
        m_desktop = std::make_unique<X11DesktopWindows>();
    const std::optional<PointerLocation> location = m_desktop->pointer();
    if (!location) {
        // Without the desktop to ask, the click is taken as another application's.
        *position = QCursor::pos();
        return false;
    }
    *position = location->position;
    if (!location->window)
        return false;
    const QWindow *self = windowHandle();
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [&](QWindow *window) {
        // handle() first: winId() would create a window that has none yet.
        return window != self && window->handle() && window->winId() == location->window->id;
    });
}

void ScreenOverlayWindow::addClickRing(QPointF at)
{
    m_rings.push_back(Ring{at, 0});
    refresh();
    if (m_animating)
        return;
    m_animating = true;
    m_ringLoop = std::stop_source();
    auto loop = runTicks(Loop::Rings, m_ringLoop.get_token());
    Q_UNUSED(loop);
}

QCoro::Task<> ScreenOverlayWindow::runTicks(Loop loop, std::stop_token stop)
{
    using std::chrono::milliseconds;
    QPointer<ScreenOverlayWindow> self(this);
    Clock &clock = m_clock;
    const auto start = clock.monotonicNow();
    for (qint64 tick = 1;; ++tick) {
        // Ticks lie on a grid of 1/60 s from the start, so sleeps in whole milliseconds
        // keep the rate; ticks missed while the process was held up are skipped.
        const qint64 behind =
            std::chrono::duration_cast<milliseconds>(clock.monotonicNow() - start).count();
        tick = std::max(tick, behind * ticksPerSecond / 1000 + 1);
        const auto due = start + milliseconds((tick * 1000 + ticksPerSecond - 1) / ticksPerSecond);
        const milliseconds wait = std::chrono::ceil<milliseconds>(due - clock.monotonicNow());
        const bool elapsed = co_await clock.sleep(std::max(wait, 0ms), stop);
        // A stop that came while the wake-up was on its way still wins; the window may
        // be gone by then.
        if (!elapsed || stop.stop_requested() || !self)
            co_return;
        if (loop == Loop::Pointer) {
            self->followPointer();
        } else if (!self->stepRings()) {
            self->m_animating = false;
            co_return;
        }
    }
}

void ScreenOverlayWindow::followPointer()
{
    const QPointF at = QPointF(QCursor::pos() - geometry().topLeft());
    if (at == m_pointer)
        return;
    m_pointer = at;
    refresh();
}

bool ScreenOverlayWindow::stepRings()
{
    for (Ring &ring : m_rings)
        ++ring.ticks;
    std::erase_if(m_rings, [](const Ring &ring) { return ring.ticks >= ringLifeTicks; });
    refresh();
    return !m_rings.empty();
}

QRegion ScreenOverlayWindow::coveredRegion() const
{
    // Painted solid, the window shows exactly this; translucent, it is where strokes
    // may touch, anti-aliased edges included.
    const qreal margin = isTranslucent() ? 1.5 : 0;
    QRegion region = annulus(m_pointer, pointerRadius, pointerStroke, margin);
    for (const Ring &ring : m_rings)
        region += annulus(ring.center, ring.progress() * ringMaxRadius, ringStroke, margin);
    return region;
}

void ScreenOverlayWindow::refresh()
{
    const QRegion covered = coveredRegion();
    update(m_covered + covered);
    m_covered = covered;
    setDrawnRegion(covered);
}

void ScreenOverlayWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isTranslucent()) {
        // The shape mask is what the strokes cover; without blending they show solid.
        painter.fillRect(rect(), yellow(1));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(yellow(pointerAlpha), pointerStroke));
    painter.drawEllipse(m_pointer, pointerRadius, pointerRadius);
    for (const Ring &ring : m_rings) {
        const qreal progress = ring.progress();
        painter.setPen(QPen(yellow((1 - progress) * ringStartAlpha), ringStroke));
        painter.drawEllipse(ring.center, progress * ringMaxRadius, progress * ringMaxRadius);
    }
}
