#include "screenrecording/RecordingControlsWindow.h"

#include "platform/MediaDeviceCatalog.h"
#include "platform/WorkspaceHints.h"
#include "recording/RecordingBarKit.h"
#include "screenrecording/MicLevelMeter.h"
#include "screenrecording/RecordingControls.h"
#include "ui/OrveloType.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>


namespace {

constexpr qreal elapsedFontSize = 12;

QColor white(qreal opacity = 1)
{
    QColor colour(Qt::white);
    colour.setAlphaF(float(opacity));
    return colour;
}

QScreen *barScreen()
{
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

} // namespace

RecordingControlsWindow::RecordingControlsWindow(RecordingControls &controls, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      m_controls(&controls)
{
    // Cut to the plate's shape where it cannot be translucent.
    m_translucent = setUpFloatingBarWindow(this, QStringLiteral("recordingControlsWindow"),
                                           QStringLiteral("Screen recording"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_chrome = new RecordingBarChrome(this);
    layout->addWidget(m_chrome, 0, Qt::AlignCenter);
    m_chrome->installEventFilter(this);
    QHBoxLayout *row = m_chrome->row();
    row->setSpacing(6);

    // Every action asks the controls at the click; they may be gone while the bar lingers.
    QPointer<RecordingControls> weak = m_controls;
    const auto call = [weak](void (RecordingControls::*operation)()) {
        return [weak, operation] {
            if (weak)
                (weak.data()->*operation)();
        };
    };
    // Stop and cancel run once the click has returned: the end of the recording takes the
    // bar down, and a button deleted inside its own click would crash.
    const auto runAfterClick = [weak](QCoro::Task<> (RecordingControls::*operation)()) {
        return [weak, operation] {
            if (!weak)
                return;
            QMetaObject::invokeMethod(
                weak.data(),
                [weak, operation] {
                    if (weak)
                        runDetached((weak.data()->*operation)());
                },
                Qt::QueuedConnection);
        };
    };

    m_dot = new RecordingBarStatusDot(RecordingBarColor::red, false, m_chrome);
    row->addWidget(m_dot);

    m_elapsed = new QLabel(m_chrome);
    QFont font = OrveloType::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), elapsedFontSize);
    font.setWeight(QFont::Medium);
    m_elapsed->setFont(font);
    m_elapsed->setTextFormat(Qt::PlainText);
    m_elapsed->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_elapsed->setMinimumWidth(elapsedMinimumWidth);
    m_elapsed->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    QPalette palette = m_elapsed->palette();
    palette.setColor(QPalette::WindowText, white());
    m_elapsed->setPalette(palette);
    row->addWidget(m_elapsed);

    m_meter = new MicLevelMeter(4, m_chrome);
    row->addWidget(m_meter);

    m_camera = new RecordingBarButton(SystemSymbol::videoFill, white(), std::nullopt, QString(),
                                      call(&RecordingControls::toggleCameraBubble), m_chrome);
    row->addWidget(m_camera);
    m_cameraChooser = new RecordingBarDeviceChevron(
        QStringLiteral("Choose Camera"), [] { return MediaDeviceCatalog::cameras(); }, defaultCameraLabel,
        [weak] { return weak ? weak->selectedCameraID() : QString(); },
        [weak](const QString &id) {
            if (weak)
                weak->selectCamera(id);
        },
        m_chrome);
    row->addWidget(m_cameraChooser);

    m_microphone = new RecordingBarButton(SystemSymbol::micFill, white(), std::nullopt, QString(),
                                          call(&RecordingControls::toggleMicMute), m_chrome);
    row->addWidget(m_microphone);
    m_microphoneChooser = new RecordingBarDeviceChevron(
        QStringLiteral("Choose Microphone"), [] { return MediaDeviceCatalog::microphones(); },
        defaultMicrophoneLabel, [weak] { return weak ? weak->selectedMicrophoneID() : QString(); },
        [weak](const QString &id) {
            if (weak)
                weak->selectMicrophone(id);
        },
        m_chrome);
    row->addWidget(m_microphoneChooser);

    m_systemAudio = new RecordingBarButton(SystemSymbol::speakerWave2Fill, white(), std::nullopt, QString(),
                                           call(&RecordingControls::toggleSystemAudioMute), m_chrome);
    row->addWidget(m_systemAudio);

    // Pause or resume as the recording stands at the click, not as the bar last drew it.
    m_pause = new RecordingBarButton(
        SystemSymbol::pauseFill, white(), std::nullopt, QString(),
        [weak] {
            if (!weak)
                return;
            if (weak->status().state == RecordingState::paused)
                weak->resumeRecording();
            else
                weak->pauseRecording();
        },
        m_chrome);
    row->addWidget(m_pause);
    QColor stopFill = RecordingBarColor::red;
    stopFill.setAlphaF(0.9f);
    m_stop = new RecordingBarButton(SystemSymbol::stopFill, white(), stopFill, QStringLiteral("Stop Recording"),
                                    runAfterClick(&RecordingControls::stopRecording), m_chrome);
    row->addWidget(m_stop);
    m_cancel = new RecordingBarButton(SystemSymbol::xmark, white(0.8), std::nullopt,
                                      QStringLiteral("Cancel (discard recording)"),
                                      runAfterClick(&RecordingControls::cancelRecording), m_chrome);
    row->addWidget(m_cancel);

    connect(&controls, &RecordingControls::statusChanged, this, &RecordingControlsWindow::refresh);
    refresh();

    if (QScreen *screen = barScreen()) {
        const QRect frame = frameFor(sizeHint(), screen->availableGeometry());
        m_placement = frame.topLeft();
        setGeometry(frame);
    } else {
        resize(sizeHint().expandedTo(QSize(minimumWidth, minimumHeight)));
    }
    winId();
    keepOnAllWorkspaces(windowHandle());
}

QRect RecordingControlsWindow::frameFor(QSize fitting, const QRect &available)
{
    const QSize size = fitting.expandedTo(QSize(minimumWidth, minimumHeight));
    return {QPoint(available.x() + (available.width() - size.width()) / 2, available.y() + topMargin), size};
}

void RecordingControlsWindow::refresh()
{
    if (!m_controls)
        return;
    const RecordingStatus status = m_controls->status();
    const bool paused = status.state == RecordingState::paused;
    const bool video = status.recordMode == RecordMode::video;
    const bool microphone = video && status.capturesMicrophone;
    const bool camera = video && status.cameraAvailableThisRecording;
    const bool systemAudio = video && status.capturesSystemAudio;

    m_dot->setPaused(paused);
    m_elapsed->setText(elapsedText(status.elapsedSeconds));

    m_meter->setVisible(microphone);
    m_meter->setLevel(status.isMicMuted ? 0 : status.micLevel);

    m_camera->setVisible(camera);
    m_cameraChooser->setVisible(camera);
    m_camera->setSymbol(status.cameraBubbleEnabled ? SystemSymbol::videoFill : SystemSymbol::videoSlashFill);
    m_camera->setTint(status.cameraBubbleEnabled ? white() : RecordingBarColor::red);
    m_camera->setHelp(status.cameraBubbleEnabled ? QStringLiteral("Hide Camera") : QStringLiteral("Show Camera"));

    m_microphone->setVisible(microphone);
    m_microphoneChooser->setVisible(microphone);
    m_microphone->setSymbol(status.isMicMuted ? SystemSymbol::micSlashFill : SystemSymbol::micFill);
    m_microphone->setTint(status.isMicMuted ? RecordingBarColor::red : white());
    m_microphone->setHelp(status.isMicMuted ? QStringLiteral("Unmute Mic") : QStringLiteral("Mute Mic"));

    m_systemAudio->setVisible(systemAudio);
    m_systemAudio->setSymbol(status.isSystemAudioMuted ? SystemSymbol::speakerSlashFill
                                                       : SystemSymbol::speakerWave2Fill);
    m_systemAudio->setTint(status.isSystemAudioMuted ? RecordingBarColor::red : white());
    m_systemAudio->setHelp(status.isSystemAudioMuted ? QStringLiteral("Unmute System Audio")
                                                     : QStringLiteral("Mute System Audio"));

    m_pause->setSymbol(paused ? SystemSymbol::playFill : SystemSymbol::pauseFill);
    m_pause->setHelp(paused ? QStringLiteral("Resume Recording") : QStringLiteral("Pause Recording"));
}

void RecordingControlsWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The window manager may report where it first put its frame before it places the
    // bar; Qt then keeps that place while the bar shows elsewhere, and tool tips and
    // clicks land wrong. Asking for the place again brings Qt's idea in step.
    if (m_placement && pos() != *m_placement && windowHandle() && !windowHandle()->isExposed())
        QMetaObject::invokeMethod(
            this, [this] { move(*m_placement); }, Qt::QueuedConnection);
}

bool RecordingControlsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_translucent && watched == m_chrome &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        setMask(QRegion(m_chrome->platePath().translated(m_chrome->pos()).toFillPolygon().toPolygon()));
    return QWidget::eventFilter(watched, event);
}

void RecordingControlsWindow::mousePressEvent(QMouseEvent *event)
{
    // The buttons take their own presses; anything that reaches here is the background.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
