#include "screenrecording/RecordingCoordinator.h"

#include "api/UserFacingMessage.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/OffThread.h"
#include "platform/MediaDeviceCatalog.h"
#include "platform/PermissionProbe.h"
#include "recording/CameraBubbleWindow.h"
#include "recording/CameraCaptureController.h"
#include "recording/RecordingBorderWindow.h"
#include "recording/RecordingHistory.h"
#include "recording/VideoRecorderError.h"
#include "screenrecording/LeftOverRecordings.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotimer.h>

Q_LOGGING_CATEGORY(lcRecordingCoordinator, "com.orvelo.capture.RecordingCoordinator")

namespace {

constexpr std::chrono::milliseconds oneSecond{1000};
// How long the destructor waits for a stop already under way on the thread pool.
constexpr std::chrono::seconds stopWaitAtExit{20};

bool isRunningState(RecordingState state)
{
    return state == RecordingState::recording || state == RecordingState::paused;
}

// The recording's own folder under the system's temporary folder: a fresh name made
// exclusively, readable by this user alone, so no other user can know or plant the
// file's path.
std::optional<QString> makePrivateFolder()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvelo-recording-XXXXXX"));
    if (!dir.isValid())
        return std::nullopt;
    dir.setAutoRemove(false);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir.path();
}

QString temporaryFileName(const QDateTime &moment, RecordMode mode)
{
    QString stamp = formatInternetDateTime(moment);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("recording-") + stamp +
           (mode == RecordMode::gif ? QStringLiteral(".gif") : QStringLiteral(".mp4"));
}

// Files `path` in the recordings folder at once, for when no event loop is left to run
// the store's own filing, and removes its folder when that is left empty.
void fileAtOnce(const SettingsStore &settings, const QDateTime &moment, const QString &path)
{
    if (LeftOverRecordings::fileAs(path, RecordingHistory::currentDirectory(settings), moment))
        QDir().rmdir(QFileInfo(path).absolutePath());
}

} // namespace

// A stop on the thread pool: what it gave, once it has ended, so that a coordinator
// that goes first still files it.
struct RecordingCoordinator::PendingStop
{
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    // The coordinator took the result over; nobody else may move the file.
    bool claimed = false;
    // A cancelled recording's stop: its file is thrown away, never filed.
    bool cancelled = false;
    std::optional<QString> path;
};

// The recording under way, from the recorder's start to the end of its stop.
struct RecordingCoordinator::Running
{
    quint64 serial = 0;
    RecordMode mode = RecordMode::video;
    QString folder;
    QString outputPath;
    // None while it starts, and for a recording that runs without one.
    std::shared_ptr<ScreenRecorder> recorder;
    // What the recorder reported when it could go on no longer.
    std::optional<QString> failure;
    // Held while the recording runs, so that no recovery takes the folder for a
    // left-over.
    std::unique_ptr<QLockFile> lock;

    // Lets go of the folder and removes it when empty.
    void removeFolder()
    {
        lock.reset();
        QDir().rmdir(folder);
    }
};

RecordingCoordinator::RecordingCoordinator(Dependencies dependencies, QObject *parent)
    : RecordingControls(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.resolveMicrophoneID) {
        m_deps.resolveMicrophoneID = [](const QString &savedID) {
            return MediaDeviceCatalog::resolveMicrophoneID(savedID);
        };
    }
    if (!m_deps.screenScale) {
        m_deps.screenScale = [] {
            const QScreen *screen = QGuiApplication::primaryScreen();
            return screen ? screen->devicePixelRatio() : 2.0;
        };
    }
    if (m_deps.history) {
        m_history = m_deps.history;
    } else {
        m_ownHistory =
            std::make_unique<RecordingHistory>(m_deps.settings, m_deps.notifications, m_deps.clock);
        m_history = m_ownHistory.get();
    }
    readRecordingSettings();
    m_capturesMicrophone = m_deps.settings.recordingMicEnabled();
    m_cameraBubbleEnabled = m_deps.settings.recordingShowCameraBubble();
    // The settings window changes them while the application runs; the next start and
    // the views go by the change at once.
    connect(&m_deps.settings, &SettingsStore::settingChanged, this, [this](const QString &key) {
        if (key == SettingsKeys::recordingDefaultFormat)
            m_chosenRecordMode.reset();
        if (m_state == RecordingState::idle && !m_running) {
            readRecordingSettings();
            publish();
        }
    });
    m_published = status();
}

RecordingCoordinator::~RecordingCoordinator()
{
    stopTimer();
    m_countdownStop.request_stop();
    // Nothing is left at the temporary path: a recording still running is stopped here,
    // and a stop under way is waited for, and each is filed in the recordings folder.
    std::vector<QString> toFile;
    std::vector<QString> toRemove;
    if (m_running)
        m_running->lock.reset();
    for (const auto &[serial, ending] : m_ending)
        ending->lock.reset();
    if (m_running && m_running->recorder) {
        const std::shared_ptr<ScreenRecorder> recorder = std::move(m_running->recorder);
        try {
            toFile.push_back(recorder->stop());
        } catch (const std::exception &error) {
            qCWarning(lcRecordingCoordinator)
                << "The recording did not finish at exit:" << error.what();
        }
    }
    for (const std::shared_ptr<PendingStop> &pending : m_pendingStops) {
        std::unique_lock lock(pending->mutex);
        if (!pending->ended.wait_for(lock, stopWaitAtExit, [&] { return pending->finished; })) {
            qCWarning(lcRecordingCoordinator) << "A recording's stop did not end before exit";
            continue;
        }
        if (!pending->claimed && pending->path) {
            pending->claimed = true;
            (pending->cancelled ? toRemove : toFile).push_back(*pending->path);
        }
    }
    for (const QString &path : toFile) {
        if (QFileInfo::exists(path))
            fileAtOnce(m_deps.settings, m_deps.clock.now(), path);
    }
    for (const QString &path : toRemove) {
        QFile::remove(path);
        QDir().rmdir(QFileInfo(path).absolutePath());
    }
}

RecordMode RecordingCoordinator::currentRecordMode() const
{
    if (m_chosenRecordMode)
        return *m_chosenRecordMode;
    return m_deps.settings.recordingDefaultFormat() == QStringLiteral("gif") ? RecordMode::gif
                                                                             : RecordMode::video;
}

void RecordingCoordinator::readRecordingSettings()
{
    m_recordMode = currentRecordMode();
    m_capturesSystemAudio = m_deps.settings.recordingSystemAudioEnabled();
}

std::function<std::unique_ptr<QWidget>(const QRect &)> RecordingCoordinator::standardBorder()
{
    return [](const QRect &region) { return std::make_unique<RecordingBorderWindow>(region); };
}

std::function<std::unique_ptr<CameraBubbleWindow>(CameraCaptureController &, const QRect &)>
RecordingCoordinator::standardCameraBubble()
{
    return [](CameraCaptureController &controller, const QRect &content) {
        return std::make_unique<CameraBubbleWindow>(&controller, content);
    };
}

RecordingStatus RecordingCoordinator::status() const
{
    RecordingStatus status;
    status.state = m_state;
    status.countdown = m_state == RecordingState::countdown ? m_countdown : 0;
    status.recordMode = m_recordMode;
    status.capturesMicrophone = m_capturesMicrophone;
    status.capturesSystemAudio = m_capturesSystemAudio;
    status.cameraAvailableThisRecording = m_cameraAvailableThisRecording;
    status.cameraBubbleEnabled = m_cameraBubbleEnabled;
    status.isMicMuted = m_isMicMuted;
    status.isSystemAudioMuted = m_isSystemAudioMuted;
    status.micLevel = m_micLevel;
    status.elapsedSeconds = m_elapsedSeconds;
    status.errorMessage = m_errorMessage;
    return status;
}

void RecordingCoordinator::publish()
{
    const RecordingStatus now = status();
    if (now == m_published)
        return;
    m_published = now;
    Q_EMIT statusChanged();
}

bool RecordingCoordinator::isIdle() const
{
    return m_state == RecordingState::idle && !m_starting;
}

bool RecordingCoordinator::isRunningVideo() const
{
    return m_running && m_running->recorder && m_running->mode == RecordMode::video;
}

bool RecordingCoordinator::cameraGranted() const
{
    return m_deps.permissions && m_deps.permissions->isGranted(PermissionProbe::Permission::Camera);
}

void RecordingCoordinator::setError(const QString &message)
{
    m_errorMessage = message;
    publish();
}

void RecordingCoordinator::clearErrorMessage()
{
    m_errorMessage.reset();
    publish();
}

void RecordingCoordinator::setRecordMode(RecordMode mode)
{
    m_chosenRecordMode = mode;
    // A recording under way keeps the kind it started with.
    if (m_state == RecordingState::idle && !m_running)
        m_recordMode = mode;
    publish();
}

// ---- starts ----------------------------------------------------------------------

QCoro::Task<> RecordingCoordinator::pickAndRecordScreen()
{
    return startFrom(m_deps.pickDisplay);
}

QCoro::Task<> RecordingCoordinator::startFullDisplayRecording()
{
    return startFrom(m_deps.displayUnderPointer);
}

QCoro::Task<> RecordingCoordinator::startRegionRecording()
{
    return startFrom(m_deps.region);
}

QCoro::Task<> RecordingCoordinator::pickAndRecordWindow()
{
    return startFrom(m_deps.pickWindow);
}

QCoro::Task<> RecordingCoordinator::pickAndRecordApplication()
{
    return startFrom(m_deps.pickApplication);
}

QCoro::Task<> RecordingCoordinator::startFrom(RecordingTargetSource source)
{
    // A second start while one runs would orphan the first one's recorder and windows.
    if (!source || !isIdle())
        co_return;
    const QPointer<RecordingCoordinator> self(this);
    m_starting = true;
    std::optional<RecordingTarget> target;
    std::optional<QString> failure;
    try {
        QCoro::Task<std::optional<RecordingTarget>> finding = source();
        target = co_await std::move(finding);
    } catch (...) {
        failure = userFacingMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_starting = false;
    if (failure) {
        setError(*failure);
        co_return;
    }
    if (!target || m_quitting)
        co_return;

    readRecordingSettings();
    const RecordingStreamConfig config = buildStreamConfig(target->frameRect);
    const std::optional<QRect> border =
        target->isRegion ? target->contentRect : std::optional<QRect>();
    co_await beginRecording(*target, config);
    if (!self)
        co_return;
    if (border && isRunningState(m_state))
        showRecordingBorder(*border);
}

QCoro::Task<> RecordingCoordinator::beginRecording(RecordingTarget target,
                                                   RecordingStreamConfig config)
{
    if (!isIdle() || m_quitting)
        co_return;
    const QPointer<RecordingCoordinator> self(this);
    m_starting = true;
    m_cameraContentRect = target.contentRect;
    readRecordingSettings();

    // The user cannot stop the countdown: every second is waited out. A quit ends it
    // and starts nothing.
    const int seconds = m_deps.settings.recordingCountdownDuration();
    if (seconds > 0) {
        std::unique_ptr<CountdownOverlay> overlay =
            m_deps.makeCountdownOverlay ? m_deps.makeCountdownOverlay() : nullptr;
        if (overlay)
            overlay->orderFront();
        m_countdownStop = std::stop_source();
        const std::stop_token stop = m_countdownStop.get_token();
        for (int n = seconds; n >= 1 && !m_quitting; --n) {
            m_state = RecordingState::countdown;
            m_countdown = n;
            publish();
            if (overlay)
                overlay->setCount(n);
            co_await m_deps.clock.sleep(oneSecond, stop);
            if (!self)
                co_return;
        }
        if (overlay)
            overlay->orderOut();
    }
    if (m_quitting) {
        m_starting = false;
        m_state = RecordingState::idle;
        m_countdown = 0;
        m_cameraContentRect.reset();
        publish();
        co_return;
    }

    const auto startFailed = [this](const QString &message) {
        m_running.reset();
        m_starting = false;
        m_state = RecordingState::idle;
        m_countdown = 0;
        // No recording holds the rectangle, so no bubble can be shown for it.
        m_cameraContentRect.reset();
        setError(message);
        publish();
    };

    const std::optional<QString> folder = makePrivateFolder();
    if (!folder) {
        qCWarning(lcRecordingCoordinator) << "Could not create a private temporary folder";
        startFailed(QStringLiteral("Could not create the recording's temporary folder."));
        co_return;
    }

    auto running = std::make_unique<Running>();
    running->serial = ++m_recordingSerial;
    running->mode = m_recordMode;
    running->folder = *folder;
    running->lock =
        std::make_unique<QLockFile>(QDir(*folder).filePath(LeftOverRecordings::lockFileName));
    // The folder is new and this user's alone: only a failing disk keeps the lock away.
    if (!running->lock->tryLock(0))
        qCWarning(lcRecordingCoordinator) << "Could not lock the recording's folder" << *folder;
    running->outputPath =
        QDir(*folder).filePath(temporaryFileName(m_deps.clock.now(), running->mode));

    ScreenRecorderRequest request;
    request.mode = running->mode;
    request.outputPath = running->outputPath;
    request.target = target.stream;
    request.configuration = config.stream;
    request.frameSize = config.frameSize;
    if (running->mode == RecordMode::video) {
        // The microphone is recorded whenever it may be; the setting only decides
        // whether it starts muted.
        m_capturesMicrophone = m_deps.permissions && m_deps.permissions->isGranted(
                                                         PermissionProbe::Permission::Microphone);
        request.capturesMicrophone = m_capturesMicrophone;
        request.capturesSystemAudio = m_capturesSystemAudio;
        if (m_capturesMicrophone)
            request.microphone = m_deps.resolveMicrophoneID(m_deps.settings.recordingMicDeviceID());
    }
    const quint64 serial = running->serial;
    request.onLevel = [self, serial](float level) {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [self, serial, level] {
                    if (self)
                        self->setMicLevel(serial, level);
                },
                Qt::QueuedConnection);
        }
    };
    request.onError = [self, serial](const QString &message) {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [self, serial, message] {
                    if (self)
                        self->recorderFailed(serial, message);
                },
                Qt::QueuedConnection);
        }
    };
    m_running = std::move(running);
    publish();

    const auto starting = [make = m_deps.makeRecorder,
                           request]() -> std::shared_ptr<ScreenRecorder> {
        if (!make)
            return nullptr;
        return make(request);
    };
    std::shared_ptr<ScreenRecorder> recorder;
    std::optional<QString> failure;
    try {
        recorder = co_await runOffThread(starting);
    } catch (...) {
        failure = userFacingMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        qCWarning(lcRecordingCoordinator) << "The recording did not start:" << *failure;
        // Whatever the recorder left stays; an empty folder does not.
        m_running->removeFolder();
        startFailed(*failure);
        co_return;
    }

    m_starting = false;
    m_running->recorder = std::move(recorder);
    if (m_running->mode == RecordMode::video) {
        m_cameraAvailableThisRecording = target.contentRect.has_value() && cameraGranted();
        if (m_deps.settings.recordingShowCameraBubble() && target.contentRect)
            showCameraBubble(*target.contentRect);
    }
    didStart();
    if (m_running && m_running->failure) {
        // It failed while it started: end it as any failed recording ends.
        QCoro::Task<> ending = finish(false);
        Q_UNUSED(ending);
    }
}

void RecordingCoordinator::didStart()
{
    m_state = RecordingState::recording;
    m_countdown = 0;
    m_isMicMuted = m_capturesMicrophone ? !m_deps.settings.recordingMicEnabled() : false;
    if (isRunningVideo())
        m_running->recorder->setMicMuted(m_isMicMuted);
    m_isSystemAudioMuted = false;
    startTimer(true);
    if (m_deps.makeControlBar) {
        m_controlsWindow = m_deps.makeControlBar(*this);
        if (m_controlsWindow) {
            m_controlsWindow->show();
            m_controlsWindow->raise();
        }
    }
    if (m_deps.settings.recordingShowKeystrokes() && m_deps.makeKeystrokeDisplay) {
        m_keystrokeDisplay = m_deps.makeKeystrokeDisplay();
        if (m_keystrokeDisplay)
            m_keystrokeDisplay->start();
    }
    if (m_deps.settings.recordingHighlightClicks() && m_deps.makeMouseHighlight) {
        m_highlightOverlay = m_deps.makeMouseHighlight();
        if (m_highlightOverlay)
            m_highlightOverlay->start();
    }
    publish();
}

void RecordingCoordinator::setMicLevel(quint64 recording, float level)
{
    // A level posted just before its recording ended must not light the meter again.
    if (!m_running || m_running->serial != recording || !isRunningState(m_state))
        return;
    m_micLevel = level;
    publish();
}

void RecordingCoordinator::recorderFailed(quint64 recording, const QString &message)
{
    if (const auto ending = m_ending.find(recording); ending != m_ending.end()) {
        // It failed while it stopped: the stop's outcome is shown with this cause.
        if (!ending->second->failure)
            ending->second->failure = message;
        return;
    }
    if (!m_running || m_running->serial != recording || m_running->failure)
        return;
    m_running->failure = message;
    if (isRunningState(m_state)) {
        QCoro::Task<> ending = finish(false);
        Q_UNUSED(ending);
    }
    // While it starts, the start ends it once the recorder is in hand.
}

// ---- stream configuration and placement -------------------------------------------

RecordingStreamConfig RecordingCoordinator::buildStreamConfig(const QRect &logicalRect) const
{
    const SettingsStore &settings = m_deps.settings;
    const qreal scale = settings.recordingRetina1x() ? 1.0 : m_deps.screenScale();
    return buildStreamConfig(logicalRect.size(), scale, settings.recordingMaxResolution(),
                             settings.recordingFPS(), m_capturesSystemAudio);
}

RecordingStreamConfig RecordingCoordinator::buildStreamConfig(QSize logicalSize, qreal scale,
                                                              const QString &maxResolution, int fps,
                                                              bool capturesSystemAudio)
{
    qint64 width = qint64(double(logicalSize.width()) * scale);
    qint64 height = qint64(double(logicalSize.height()) * scale);
    // The cap limits the height, keeps the aspect ratio and never enlarges.
    if (maxResolution == QStringLiteral("480") || maxResolution == QStringLiteral("720") ||
        maxResolution == QStringLiteral("1080")) {
        const double cap = maxResolution.toDouble();
        const double factor = height > 0 ? std::min(cap / double(height), 1.0) : 1.0;
        width = qint64(double(width) * factor);
        height = qint64(factor * double(height));
    }
    RecordingStreamConfig config;
    config.frameSize = QSize(int(std::max<qint64>(width, 2)), int(std::max<qint64>(height, 2)));
    config.stream.framesPerSecond = fps;
    config.stream.queueDepth = streamQueueDepth;
    if (capturesSystemAudio) {
        config.capturesAudio = true;
        config.sampleRate = systemAudioSampleRate;
        config.channelCount = systemAudioChannels;
    }
    return config;
}

QRectF RecordingCoordinator::normalizedTarget(const QRectF &bubbleFrame, const QRectF &content)
{
    if (!(content.width() > 0) || !(content.height() > 0))
        return QRectF(0, 0, 0, 0);
    const auto unit = [](double value) { return std::clamp(value, 0.0, 1.0); };
    const double x = unit((bubbleFrame.left() - content.left()) / content.width());
    const double y = unit((bubbleFrame.top() - content.top()) / content.height());
    const double width = std::min(bubbleFrame.width() / content.width(), 1.0);
    const double height = std::min(bubbleFrame.height() / content.height(), 1.0);
    return QRectF(x, y, width, height);
}

// ---- controls ----------------------------------------------------------------------

void RecordingCoordinator::pauseRecording()
{
    if (m_state != RecordingState::recording)
        return;
    m_state = RecordingState::paused;
    stopTimer();
    if (m_running && m_running->recorder)
        m_running->recorder->pause();
    publish();
}

void RecordingCoordinator::resumeRecording()
{
    if (m_state != RecordingState::paused)
        return;
    m_state = RecordingState::recording;
    startTimer(false);
    if (m_running && m_running->recorder)
        m_running->recorder->resume();
    publish();
}

void RecordingCoordinator::toggleMicMute()
{
    m_isMicMuted = !m_isMicMuted;
    if (isRunningVideo())
        m_running->recorder->setMicMuted(m_isMicMuted);
    publish();
}

void RecordingCoordinator::toggleSystemAudioMute()
{
    m_isSystemAudioMuted = !m_isSystemAudioMuted;
    if (isRunningVideo())
        m_running->recorder->setSystemAudioMuted(m_isSystemAudioMuted);
    publish();
}

void RecordingCoordinator::selectCamera(const QString &id)
{
    m_deps.settings.setRecordingCameraDeviceID(id);
    if (m_cameraController)
        m_cameraController->switchDevice(id);
}

void RecordingCoordinator::selectMicrophone(const QString &id)
{
    m_deps.settings.setRecordingMicDeviceID(id);
    if (isRunningVideo())
        m_running->recorder->switchMicrophone(m_deps.resolveMicrophoneID(id));
}

QString RecordingCoordinator::selectedCameraID() const
{
    return m_deps.settings.recordingCameraDeviceID();
}

QString RecordingCoordinator::selectedMicrophoneID() const
{
    return m_deps.settings.recordingMicDeviceID();
}

// ---- webcam bubble -----------------------------------------------------------------

void RecordingCoordinator::toggleCameraBubble()
{
    if (m_cameraBubble || m_cameraController) {
        hideCameraBubble();
        return;
    }
    if (!m_cameraContentRect || !isRunningState(m_state))
        return;
    if (cameraGranted())
        showCameraBubble(*m_cameraContentRect);
    else if (m_deps.permissions)
        m_deps.permissions->openSettings(PermissionProbe::Permission::Camera);
}

void RecordingCoordinator::showCameraBubble(const QRect &contentRect)
{
    if (!cameraGranted() || !m_deps.makeCameraController || m_cameraController)
        return;
    std::unique_ptr<CameraCaptureController> controller = m_deps.makeCameraController();
    if (!controller)
        return;
    try {
        controller->start(m_deps.settings.recordingCameraDeviceID());
    } catch (...) {
        setError(userFacingMessage(std::current_exception()));
        return;
    }
    m_cameraController = std::move(controller);

    QRect bubbleFrame = CameraBubbleWindow::startingFrame(contentRect);
    if (m_deps.makeCameraBubble) {
        m_cameraBubble = m_deps.makeCameraBubble(*m_cameraController, contentRect);
        if (m_cameraBubble) {
            m_cameraBubble->onMove = [this](const QRect &frame) {
                if (m_cameraContentRect && isRunningVideo())
                    m_running->recorder->setCameraTargetRect(
                        normalizedTarget(frame, *m_cameraContentRect));
            };
            m_cameraBubble->show();
            m_cameraBubble->raise();
            bubbleFrame = m_cameraBubble->geometry();
        }
    }
    m_cameraBubbleEnabled = true;
    if (isRunningVideo())
        m_running->recorder->attachCamera(m_cameraController->frameProvider(),
                                          normalizedTarget(bubbleFrame, contentRect));
    publish();
}

void RecordingCoordinator::hideCameraBubble()
{
    if (isRunningVideo())
        m_running->recorder->detachCamera();
    if (m_cameraController) {
        m_cameraController->stop();
        m_cameraController.reset();
    }
    if (m_cameraBubble) {
        m_cameraBubble->hide();
        m_cameraBubble.reset();
    }
    m_cameraBubbleEnabled = false;
    publish();
}

// ---- windows -----------------------------------------------------------------------

void RecordingCoordinator::showRecordingBorder(const QRect &region)
{
    if (m_borderWindow) {
        m_borderWindow->close();
        m_borderWindow.reset();
    }
    if (!m_deps.makeBorder)
        return;
    m_borderWindow = m_deps.makeBorder(region);
    if (m_borderWindow)
        m_borderWindow->show();
}

void RecordingCoordinator::stopRecordingAccessories()
{
    if (m_keystrokeDisplay) {
        m_keystrokeDisplay->stop();
        m_keystrokeDisplay.reset();
    }
    if (m_highlightOverlay) {
        m_highlightOverlay->stop();
        m_highlightOverlay.reset();
    }
    if (m_borderWindow) {
        m_borderWindow->close();
        m_borderWindow.reset();
    }
}

void RecordingCoordinator::dismissControls()
{
    if (m_controlsWindow) {
        m_controlsWindow->hide();
        m_controlsWindow.reset();
    }
    m_micLevel = 0;
    publish();
}

// ---- elapsed time ------------------------------------------------------------------

std::chrono::milliseconds RecordingCoordinator::recordedTime() const
{
    std::chrono::milliseconds recorded = m_recordedBefore;
    if (m_segmentStart)
        recorded += std::chrono::duration_cast<std::chrono::milliseconds>(
            m_deps.clock.monotonicNow() - *m_segmentStart);
    return recorded;
}

void RecordingCoordinator::startTimer(bool resetCount)
{
    stopTimer();
    if (resetCount) {
        m_recordedBefore = std::chrono::milliseconds(0);
        m_elapsedSeconds = 0;
    }
    m_segmentStart = m_deps.clock.monotonicNow();
    m_timerStop = std::stop_source();
    const QPointer<RecordingCoordinator> self(this);
    const std::stop_token stop = m_timerStop.get_token();
    QCoro::Task<> ticking = runTimer(self, m_deps.clock, m_timerGeneration, stop);
    Q_UNUSED(ticking);
}

void RecordingCoordinator::stopTimer()
{
    // The part of a second recorded before a pause counts on after the resume.
    if (m_segmentStart) {
        m_recordedBefore = recordedTime();
        m_segmentStart.reset();
        m_elapsedSeconds = m_recordedBefore / oneSecond;
    }
    ++m_timerGeneration;
    m_timerStop.request_stop();
}

QCoro::Task<> RecordingCoordinator::runTimer(QPointer<RecordingCoordinator> self, Clock &clock,
                                             quint64 generation, std::stop_token stop)
{
    // Each wait ends at the next whole second of recorded time, so the display follows
    // the recording's own timeline however often it is paused.
    for (;;) {
        if (!self || self->m_timerGeneration != generation)
            co_return;
        const std::chrono::milliseconds toNextSecond = oneSecond - self->recordedTime() % oneSecond;
        const bool elapsed = co_await clock.sleep(toNextSecond, stop);
        if (!elapsed || !self || self->m_timerGeneration != generation)
            co_return;
        self->m_elapsedSeconds = self->recordedTime() / oneSecond;
        self->publish();
    }
}

// ---- stop and cancel ---------------------------------------------------------------

QCoro::Task<> RecordingCoordinator::stopRecording()
{
    return finish(false);
}

QCoro::Task<> RecordingCoordinator::cancelRecording()
{
    return finish(true);
}

QCoro::Task<> RecordingCoordinator::finish(bool cancel)
{
    if (!isRunningState(m_state))
        co_return;
    const QPointer<RecordingCoordinator> self(this);
    // Counted until the file is filed, so a quit waits for it.
    ++m_finishing;
    const auto done = qScopeGuard([self] {
        if (self)
            --self->m_finishing;
    });
    m_state = RecordingState::stopping;
    stopTimer();
    stopRecordingAccessories();
    hideCameraBubble();
    m_cameraContentRect.reset();
    m_cameraAvailableThisRecording = false;
    publish();

    const std::unique_ptr<Running> running = std::move(m_running);
    std::shared_ptr<ScreenRecorder> recorder = running ? std::move(running->recorder) : nullptr;
    if (running)
        m_ending[running->serial] = running.get();
    const auto forget = qScopeGuard([self, serial = running ? running->serial : 0] {
        if (self)
            self->m_ending.erase(serial);
    });
    const auto ended = [this] {
        m_state = RecordingState::idle;
        m_isMicMuted = false;
        m_isSystemAudioMuted = false;
        // What changed in the settings while it recorded shows now.
        readRecordingSettings();
        dismissControls();
        publish();
    };
    if (!recorder) {
        if (running)
            running->removeFolder();
        if (cancel)
            m_lastOutputPath.reset();
        else
            m_errorMessage = VideoRecorderError::notRecording().userFacingMessage();
        ended();
        co_return;
    }

    const auto pending = std::make_shared<PendingStop>();
    pending->cancelled = cancel;
    m_pendingStops.push_back(pending);
    const auto stopping = [recorder, pending]() -> QString {
        const auto settle = [&pending](std::optional<QString> path) {
            {
                const std::lock_guard lock(pending->mutex);
                pending->path = std::move(path);
                pending->finished = true;
            }
            pending->ended.notify_all();
        };
        try {
            const QString path = recorder->stop();
            settle(path);
            return path;
        } catch (...) {
            settle(std::nullopt);
            throw;
        }
    };
    recorder.reset();
    std::optional<QString> path;
    std::optional<QString> failure;
    try {
        path = co_await runOffThread(stopping);
    } catch (...) {
        failure = userFacingMessage(std::current_exception());
    }
    if (!self)
        co_return;
    {
        const std::lock_guard lock(pending->mutex);
        pending->claimed = true;
    }
    std::erase(m_pendingStops, pending);

    if (cancel) {
        // Thrown away; a stop that failed leaves its file where it was.
        if (path) {
            QFile::remove(*path);
            running->removeFolder();
        }
        m_lastOutputPath.reset();
        ended();
        co_return;
    }
    if (!path) {
        // The temporary file stays, for whatever it still holds.
        qCWarning(lcRecordingCoordinator) << "The recording did not finish:" << *failure;
        m_errorMessage = running->failure.value_or(*failure);
        ended();
        co_return;
    }
    ended();

    const std::optional<QString> filed = co_await m_history->append(*path, false, true);
    if (!self)
        co_return;
    // A recording that could not be filed is kept, and opened, where it was written.
    const QString finalPath = filed.value_or(*path);
    if (filed)
        running->removeFolder();
    m_lastOutputPath = finalPath;
    if (running->failure)
        m_errorMessage = running->failure;
    publish();
    // Quitting, the file is filed but no player is started for it.
    if (m_deps.openFile && !m_quitting)
        m_deps.openFile(finalPath);
}

QCoro::Task<> RecordingCoordinator::finishBeforeQuit()
{
    const QPointer<RecordingCoordinator> self(this);
    m_quitting = true;
    m_countdownStop.request_stop();
    for (;;) {
        if (!self)
            co_return;
        if (isRunningState(m_state)) {
            co_await finish(false);
            continue;
        }
        // A picker still open holds no recorder: nothing to wait for.
        const bool underWay = m_state != RecordingState::idle || m_running || m_finishing > 0;
        if (!underWay)
            co_return;
        QTimer tick;
        tick.start(std::chrono::milliseconds(20));
        co_await tick;
    }
}

QCoro::Task<int> RecordingCoordinator::recoverLeftOverRecordings()
{
    const QPointer<RecordingCoordinator> self(this);
    const QString recordings = RecordingHistory::currentDirectory(m_deps.settings);
    const auto recovering = [recordings] {
        const LeftOverRecordings::Outcome outcome =
            LeftOverRecordings::recover(QDir::tempPath(), recordings);
        const int trims = LeftOverRecordings::removeStaleTrims(recordings);
        if (outcome.removed > 0 || trims > 0)
            qCInfo(lcRecordingCoordinator)
                << "Removed" << outcome.removed << "unreadable left-over recording(s) and" << trims
                << "interrupted trim(s)";
        return int(outcome.filed.size());
    };
    const int filed = co_await runOffThread(recovering);
    if (!self)
        co_return filed;
    if (filed > 0)
        co_await m_history->loadEntries();
    co_return filed;
}
