#include "tourrecording/TourRecordingBar.h"

#include "platform/WorkspaceHints.h"
#include "recording/RecordingBarKit.h"
#include "ui/OrveloType.h"

#include <optional>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QScreen>
#include <QWindow>

void TourRecordingBarController::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged(paused);
}

namespace {

using Action = TourRecordingBarController::Action;

// The row: grip, status, and the three actions. Buttons look the action up in the
// controller when pressed, so actions a later show replaces take effect at once.
class TourRecordingBarView : public RecordingBarChrome
{
public:
    explicit TourRecordingBarView(TourRecordingBarController &controller)
    {
        QPointer<TourRecordingBarController> owner(&controller);
        const auto current = [owner](Action TourRecordingBarController::*action) {
            return [owner, action] {
                if (!owner)
                    return;
                // A copy: the action may replace itself (a new show) while it runs.
                const Action run = owner.data()->*action;
                if (run)
                    run();
            };
        };
        const QColor white(Qt::white);
        QColor stopFill = RecordingBarColor::red;
        stopFill.setAlphaF(0.9f);

        QHBoxLayout *row = this->row();
        row->setSpacing(6);
        row->addWidget(new DragGrip(this));
        row->addWidget(new RecordingBarDivider(this));
        m_dot = new RecordingBarStatusDot(RecordingBarColor::orange, controller.isPaused(), this);
        row->addWidget(m_dot);
        m_label = new QLabel(this);
        QFont font = OrveloType::system(12);
        font.setWeight(QFont::Medium);
        m_label->setFont(font);
        m_label->setTextFormat(Qt::PlainText);
        // Never elided or wrapped: the label always takes its whole text's width.
        m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        QPalette labelPalette = m_label->palette();
        labelPalette.setColor(QPalette::WindowText, white);
        m_label->setPalette(labelPalette);
        row->addWidget(m_label);
        row->addWidget(new RecordingBarDivider(this));
        m_toggle =
            new RecordingBarButton(SystemSymbol::pauseFill, white, std::nullopt, QString(),
                                   current(&TourRecordingBarController::onTogglePause), this);
        row->addWidget(m_toggle);
        row->addWidget(new RecordingBarButton(SystemSymbol::stopFill, white, stopFill,
                                              QStringLiteral("Stop & save SOP"),
                                              current(&TourRecordingBarController::onStop), this));
        row->addWidget(new RecordingBarButton(
            SystemSymbol::xmark, white, std::nullopt, QStringLiteral("Cancel recording"),
            current(&TourRecordingBarController::onDiscard), this));

        connect(&controller, &TourRecordingBarController::pausedChanged, this,
                [this](bool paused) { refresh(paused); });
        refresh(controller.isPaused());
    }

private:
    void refresh(bool paused)
    {
        m_dot->setPaused(paused);
        m_label->setText(paused ? QStringLiteral("SOP paused") : QStringLiteral("Recording SOP"));
        m_toggle->setSymbol(paused ? SystemSymbol::playFill : SystemSymbol::pauseFill);
        m_toggle->setHelp(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    }

    RecordingBarStatusDot *m_dot;
    QLabel *m_label;
    RecordingBarButton *m_toggle;
};

// The bar's own window: above other windows, never focused, moved by its background
// through the window manager.
class TourRecordingBarWindow : public QWidget
{
public:
    explicit TourRecordingBarWindow(TourRecordingBarController &controller)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus)
    {
        // Cut to the plate's shape where it cannot be translucent.
        m_translucent = setUpFloatingBarWindow(this, QStringLiteral("tourRecordingBar"),
                                               QStringLiteral("SOP recording"));

        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new TourRecordingBarView(controller);
        layout->addWidget(m_view, 0, Qt::AlignCenter);
        m_view->installEventFilter(this);
    }

    // Puts the window at `frame` and keeps it there until it is first on screen.
    void place(const QRect &frame)
    {
        m_placement = frame.topLeft();
        setGeometry(frame);
    }

protected:
    void moveEvent(QMoveEvent *event) override
    {
        QWidget::moveEvent(event);
        // The window manager may report where it first put its frame before it places the
        // bar; Qt then keeps that place while the bar shows elsewhere, and tool tips and
        // clicks land wrong. Asking for the place again brings Qt's idea in step.
        if (m_placement && pos() != *m_placement && windowHandle() && !windowHandle()->isExposed())
            QMetaObject::invokeMethod(
                this, [this] { move(*m_placement); }, Qt::QueuedConnection);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_translucent && watched == m_view &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            setMask(
                QRegion(m_view->platePath().translated(m_view->pos()).toFillPolygon().toPolygon()));
        return QWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // The buttons take their own presses; anything else that reaches here, the grip
        // included, is the background.
        if (event->button() == Qt::LeftButton && windowHandle() &&
            windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
    TourRecordingBarView *m_view;
    bool m_translucent = false;
    std::optional<QPoint> m_placement;
};

} // namespace

TourRecordingBarPanel::TourRecordingBarPanel(QObject *parent) : QObject(parent) {}

TourRecordingBarPanel::~TourRecordingBarPanel()
{
    delete m_window.data();
}

QRect TourRecordingBarPanel::frameFor(QSize fitting, const QRect &available)
{
    const QSize size = fitting.expandedTo(QSize(minimumWidth, minimumHeight));
    // Y grows downwards here: 24 px above the bottom means the top sits at
    // bottom − 24 − height.
    return {QPoint(available.x() + (available.width() - size.width()) / 2,
                   available.y() + available.height() - bottomMargin - size.height()),
            size};
}

void TourRecordingBarPanel::show(TourRecordingBarController::Action onTogglePause,
                                 TourRecordingBarController::Action onStop,
                                 TourRecordingBarController::Action onDiscard)
{
    hide();
    m_controller.onTogglePause = std::move(onTogglePause);
    m_controller.onStop = std::move(onStop);
    m_controller.onDiscard = std::move(onDiscard);
    m_controller.setPaused(false);

    auto *window = new TourRecordingBarWindow(m_controller);
    const QSize fitting = window->sizeHint();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->place(frameFor(fitting, screen->availableGeometry()));
    else
        window->resize(fitting.expandedTo(QSize(minimumWidth, minimumHeight)));
    window->winId();
    keepOnAllWorkspaces(window->windowHandle());
    window->show();
    m_window = window;
}

void TourRecordingBarPanel::hide()
{
    QWidget *window = m_window.data();
    m_window = nullptr;
    if (!window)
        return;
    window->hide();
    // Later: hide() may run inside one of the bar's own button clicks.
    window->deleteLater();
}
