#include "capture/QuickAccessToolbar.h"

#include "capture/CaptureCoordinator.h"
#include "platform/UserDefaults.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

namespace {

// Icon-font glyphs beyond the application's named set.
constexpr char16_t screenshotGlyph = 0xF0C5;     // screenshot-2-line
constexpr char16_t previousAreaGlyph = 0xEE17;   // history-line
constexpr char16_t stopCircleGlyph = 0xF19E;     // stop-circle-fill
constexpr char16_t recordScreenGlyph = 0xF51C;   // video-on-fill
constexpr char16_t recordRegionGlyph = 0xF27B;   // video-add-fill
constexpr char16_t cursorActiveGlyph = 0xEC09;   // cursor-fill
constexpr char16_t dropperGlyph = 0xF531;        // dropper-line

constexpr int rightInset = 56;

QColor accent(const QWidget *widget)
{
    return OV::accent.resolved(widget);
}

class Divider final : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedSize(36, 5); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawLine(QPointF(4, 2.5), QPointF(width() - 4, 2.5));
    }
};

} // namespace

QuickToolbarButton::QuickToolbarButton(char16_t glyph, const QString &help, QColor tint, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_tint(tint)
{
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    clickableCursor(this);
}

void QuickToolbarButton::setGlyph(char16_t glyph)
{
    m_glyph = glyph;
    update();
}

void QuickToolbarButton::setActive(bool active)
{
    m_active = active;
    update();
}

void QuickToolbarButton::setTint(QColor tint)
{
    m_tint = tint;
    update();
}

void QuickToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.35);
    if (m_active) {
        QColor tile = accent(this);
        tile.setAlphaF(0.15f);
        painter.fillPath(SketchRect(6).path(QRectF(rect())), tile);
    }
    const QColor color = m_active ? accent(this) : (m_tint.isValid() ? m_tint : palette().color(QPalette::WindowText));
    const qreal size = height() < 32 ? 9 : 14;
    RXIcon::paintGlyph(painter, QRectF(rect()), QString(QChar(m_glyph)), size, color);
}

QuickAccessToolbarWindow::QuickAccessToolbarWindow(CaptureCoordinator &capture, UserDefaults &defaults,
                                                   QuickToolbarActions actions, QuickToolbarRecording recording,
                                                   QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_capture(&capture), m_defaults(defaults), m_actions(std::move(actions)), m_recording(std::move(recording))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("quickAccessToolbar"));
    setWindowTitle(QStringLiteral("Quick Access"));
    setFixedSize(panelSize);

    QScreen *screen = nullptr;
    if (QWindow *focused = QGuiApplication::focusWindow())
        screen = focused->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(savedOrigin(m_defaults, screen->geometry(), screen->availableGeometry()));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 6, 4, 6);
    column->setSpacing(2);
    column->setAlignment(Qt::AlignHCenter);

    auto *close = new QuickToolbarButton(RX::closeFill, QString(), {}, this);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setFixedSize(36, 20);
    close->setTint(palette().color(QPalette::PlaceholderText));
    connect(close, &QAbstractButton::clicked, this, &QWidget::hide);
    column->addWidget(close, 0, Qt::AlignHCenter);
    m_tools.append(close);
    column->addWidget(new Divider(this), 0, Qt::AlignHCenter);

    QPointer<CaptureCoordinator> coordinator(&capture);
    addTool(column, screenshotGlyph, QStringLiteral("Capture Screen"), [coordinator] {
        if (coordinator)
            coordinator->captureFullScreen();
    });
    addTool(column, RX::crop, QStringLiteral("Capture Region"), m_actions.captureRegion);
    addTool(column, RX::window, QStringLiteral("Capture Window"), m_actions.captureWindow);
    addTool(column, previousAreaGlyph, QStringLiteral("Capture Previous Area"), [coordinator] {
        if (coordinator)
            coordinator->capturePreviousRegion();
    });
    column->addWidget(new Divider(this), 0, Qt::AlignHCenter);

    m_stop = addTool(column, stopCircleGlyph, QStringLiteral("Stop Recording"), m_recording.stopRecording,
                     OV::red.resolved(this));
    m_recordScreen = addTool(column, recordScreenGlyph, QStringLiteral("Record Screen"),
                             m_recording.startFullDisplayRecording);
    m_recordRegion = addTool(column, recordRegionGlyph, QStringLiteral("Record Region"),
                             m_recording.startRegionRecording);
    column->addWidget(new Divider(this), 0, Qt::AlignHCenter);

    m_mouseHighlight = addTool(column, RX::cursor, QStringLiteral("Enable Mouse Highlight"), [coordinator] {
        if (coordinator)
            coordinator->toggleMouseHighlight();
    });
    m_keystrokes = addTool(column, RX::keyboard, QStringLiteral("Show Keystroke Display"), [coordinator] {
        if (coordinator)
            coordinator->toggleKeystrokeDisplay();
    });
    m_mouseHighlight->setEnabled(capture.offersMouseHighlight());
    m_keystrokes->setEnabled(capture.offersKeystrokeDisplay());
    addTool(column, dropperGlyph, QStringLiteral("Sample Color"), m_actions.sampleColor);
    column->addStretch();

    connect(&capture, &CaptureCoordinator::mouseHighlightEnabledChanged, this, &QuickAccessToolbarWindow::refreshToggles);
    connect(&capture, &CaptureCoordinator::keystrokeDisplayEnabledChanged, this,
            &QuickAccessToolbarWindow::refreshToggles);
    refreshToggles();
    recordingStateChanged();
}

QuickAccessToolbarWindow::~QuickAccessToolbarWindow() = default;

QuickToolbarButton *QuickAccessToolbarWindow::addTool(QVBoxLayout *column, char16_t glyph, const QString &help,
                                                      std::function<void()> action, QColor tint)
{
    auto *button = new QuickToolbarButton(glyph, help, tint, this);
    if (action)
        connect(button, &QAbstractButton::clicked, this, [action] { action(); });
    else
        button->setEnabled(false);
    column->addWidget(button, 0, Qt::AlignHCenter);
    m_tools.append(button);
    return button;
}

QuickToolbarButton *QuickAccessToolbarWindow::tool(const QString &help) const
{
    for (QuickToolbarButton *button : m_tools) {
        const QString name = button->toolTip().isEmpty() ? button->accessibleName() : button->toolTip();
        if (name == help && !button->isHidden())
            return button;
    }
    return nullptr;
}

void QuickAccessToolbarWindow::recordingStateChanged()
{
    const QuickToolbarRecordingState state =
        m_recording.state ? m_recording.state() : QuickToolbarRecordingState::idle;
    const bool running = state == QuickToolbarRecordingState::recording || state == QuickToolbarRecordingState::paused;
    m_stop->setVisible(running);
    m_recordScreen->setVisible(!running);
    m_recordRegion->setVisible(!running);
}

void QuickAccessToolbarWindow::refreshToggles()
{
    if (!m_capture)
        return;
    const bool highlight = m_capture->mouseHighlightEnabled();
    m_mouseHighlight->setActive(highlight);
    m_mouseHighlight->setGlyph(highlight ? cursorActiveGlyph : char16_t(RX::cursor));
    m_mouseHighlight->setToolTip(highlight ? QStringLiteral("Disable Mouse Highlight")
                                           : QStringLiteral("Enable Mouse Highlight"));
    const bool keystrokes = m_capture->keystrokeDisplayEnabled();
    m_keystrokes->setActive(keystrokes);
    m_keystrokes->setToolTip(keystrokes ? QStringLiteral("Hide Keystroke Display")
                                        : QStringLiteral("Show Keystroke Display"));
}

QPoint QuickAccessToolbarWindow::savedOrigin(const UserDefaults &defaults, const QRect &screenFrame,
                                             const QRect &availableGeometry)
{
    if (const std::optional<QString> stored = defaults.string(originDefaultsKey)) {
        const QPoint point = pointFromString(*stored);
        if (screenFrame.contains(point))
            return point;
    }
    return {availableGeometry.x() + availableGeometry.width() - rightInset,
            availableGeometry.y() + availableGeometry.height() / 2 - panelSize.height() / 2};
}

QString QuickAccessToolbarWindow::pointString(const QPoint &point)
{
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

QPoint QuickAccessToolbarWindow::pointFromString(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    double values[2] = {0, 0};
    int found = 0;
    for (auto it = number.globalMatch(text); it.hasNext() && found < 2;) {
        bool ok = false;
        const double value = it.next().captured().toDouble(&ok);
        values[found++] = ok && std::isfinite(value) ? std::clamp(value, -1e6, 1e6) : 0;
    }
    return {int(std::lround(values[0])), int(std::lround(values[1]))};
}

void QuickAccessToolbarWindow::setFrameOrigin(const QPoint &origin)
{
    move(origin);
    m_defaults.set(originDefaultsKey, pointString(origin));
}

void QuickAccessToolbarWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opaque: without a compositing manager nothing behind the panel would show.
    painter.fillPath(SketchRect(12).path(QRectF(rect())), palette().color(QPalette::Window));
}

void QuickAccessToolbarWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setMask(QRegion(SketchRect(12).path(QRectF(rect())).toFillPolygon().toPolygon()));
}

void QuickAccessToolbarWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - pos();
    QWidget::mousePressEvent(event);
}

void QuickAccessToolbarWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging goes through setFrameOrigin, so the panel comes back where it was left.
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        setFrameOrigin(event->globalPosition().toPoint() - *m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void QuickAccessToolbarWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}
