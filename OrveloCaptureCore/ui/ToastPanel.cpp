#include "ui/ToastPanel.h"

#include "foundation/Clock.h"
#include "ui/OrveloType.h"
#include "ui/SketchRect.h"

#include <chrono>
#include <limits>

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 10;
// Space kept free on each side when a long message has to wrap.
constexpr int screenSideMargin = 24;

// The toast's look: white text on a rounded, nearly black plate with a faint rim.
class ToastView : public QWidget
{
public:
    explicit ToastView(const QString &message)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::NoFocus);

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding,
                                   verticalPadding);
        m_label = new QLabel(message, this);
        m_label->setFont(OrveloType::body());
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setTextFormat(Qt::PlainText);
        QPalette p;
        p.setColor(QPalette::WindowText, Qt::white);
        m_label->setPalette(p);
        layout->addWidget(m_label);
    }

    // Sizes the toast to its text, wrapping lines that would not fit `maxWidth`.
    void fitWithin(int maxWidth)
    {
        const int maxText = std::max(1, maxWidth - 2 * horizontalPadding);
        if (m_label->sizeHint().width() > maxText) {
            m_label->setWordWrap(true);
            m_label->setFixedWidth(maxText);
        }
        adjustSize();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath plate =
            SketchRect(10).path(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.fillPath(plate, QColor(0, 0, 0, int(0.9 * 255)));
        painter.strokePath(plate, QPen(QColor(255, 255, 255, int(0.16 * 255)), 1));
    }

private:
    QLabel *m_label;
};

QScreen *toastScreen()
{
    if (QWindow *focused = QGuiApplication::focusWindow())
        return focused->screen();
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

// `keepAlive` holds the panel's own clock, if any, for as long as the sleep runs.
QCoro::Task<> dismissLater(Clock &clock, std::shared_ptr<Clock> keepAlive,
                           std::chrono::milliseconds delay, std::stop_token stop,
                           QPointer<ToastPanel> owner)
{
    const bool elapsed = co_await clock.sleep(delay, stop);
    keepAlive.reset();
    // A stop requested while the wake-up was already on its way still wins: a newer
    // toast must not be closed by an older toast's timer.
    if (elapsed && !stop.stop_requested() && owner)
        owner->close();
}

} // namespace

ToastPanel::ToastPanel(Clock *clock, QObject *parent) : QObject(parent)
{
    if (!clock) {
        m_ownClock = std::make_shared<SystemClock>();
        clock = m_ownClock.get();
    }
    m_clock = clock;
}

ToastPanel::~ToastPanel()
{
    close();
}

void ToastPanel::show(const QString &message, double durationSeconds)
{
    close();
    auto *view = new ToastView(message);
    QScreen *screen = toastScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    view->fitWithin(available.isValid() ? available.width() - 2 * screenSideMargin
                                        : std::numeric_limits<int>::max() / 2);
    QSize size = view->size();
    if (size.width() < 2 || size.height() < 2)
        size = QSize(240, 40);
    view->resize(size);
    if (screen) {
        view->setScreen(screen);
        view->move(available.x() + (available.width() - size.width()) / 2,
                   available.y() + available.height() - bottomMargin - size.height());
    }
    view->show();
    m_panel = view;

    m_dismissal = std::stop_source();
    const auto delay = std::chrono::milliseconds(qint64(std::max(0.0, durationSeconds) * 1000));
    dismissLater(*m_clock, m_ownClock, delay, m_dismissal.get_token(), this);
}

void ToastPanel::close()
{
    m_dismissal.request_stop();
    if (m_panel) {
        m_panel->close();
        m_panel = nullptr;
    }
}
