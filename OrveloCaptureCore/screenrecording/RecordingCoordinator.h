#pragma once

#include "platform/ScreenCapture.h"
#include "recording/RecordingOverlays.h"
#include "screenrecording/RecordingControls.h"
#include "screenrecording/ScreenRecorders.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

class CameraBubbleWindow;
class CameraCaptureController;
class Clock;
class NotificationCenter;
class PermissionProbe;
class RecordingHistory;
class SettingsStore;

// What a start records, as a target source found it. Rectangles are Qt logical
// coordinates, origin at the top left of the primary screen.
struct RecordingTarget
{
    FrameStreamTarget stream;
    // Sizes the frames.
    QRect frameRect;
    // Where the webcam bubble is kept and placed; none: no webcam.
    std::optional<QRect> contentRect;
    // A dragged region: framed by a border around `contentRect` while it records.
    bool isRegion = false;
};

// Finds a start's target: nothing when the user cancelled; throws OrveloError with the
// sentence to show when it cannot.
using RecordingTargetSource = std::function<QCoro::Task<std::optional<RecordingTarget>>()>;

// The stream a recording asks for, and the size of the frames it writes.
struct RecordingStreamConfig
{
    FrameStreamConfiguration stream;
    QSize frameSize;
    // System audio at 44.1 kHz in two channels.
    bool capturesAudio = false;
    int sampleRate = 0;
    int channelCount = 0;

    bool operator==(const RecordingStreamConfig &other) const
    {
        return stream.framesPerSecond == other.stream.framesPerSecond &&
               stream.showsCursor == other.stream.showsCursor &&
               stream.queueDepth == other.stream.queueDepth && frameSize == other.frameSize &&
               capturesAudio == other.capturesAudio && sampleRate == other.sampleRate &&
               channelCount == other.channelCount;
    }
};

// The one controller of screen recording: at most one recording at a time, from its
// start (a target source, the countdown, the recorder) through pauses, mutes, device
// choice and the webcam bubble to its stop, which files the file in the recordings
// store and opens it, or its cancel, which throws it away. GUI thread only; the
// recorder starts and stops on the thread pool, and what a recorder reports from its
// own thread reaches the coordinator through the event loop.
class RecordingCoordinator final : public RecordingControls
{
    Q_OBJECT
public:
    struct Dependencies
    {
        Dependencies(SettingsStore &settings, Clock &clock, NotificationCenter &notifications)
            : settings(settings), clock(clock), notifications(notifications)
        {
        }

        SettingsStore &settings;
        // Countdown and elapsed time run on it; it dates the temporary files.
        Clock &clock;
        NotificationCenter &notifications;
        // The recordings store; none: the coordinator makes its own.
        RecordingHistory *history = nullptr;
        // Camera and microphone access; none: neither is granted.
        PermissionProbe *permissions = nullptr;
        // The microphone a saved id comes to (nothing: the default one); empty:
        // MediaDeviceCatalog::resolveMicrophoneID.
        std::function<std::optional<QString>(const QString &savedID)> resolveMicrophoneID;
        // The primary screen's device pixel ratio; empty: read from the application.
        std::function<qreal()> screenScale;

        // Called on the thread pool. Without a factory, or when it gives no recorder, the
        // recording runs without one and its stop reports "No active recording.".
        ScreenRecorderFactory makeRecorder;

        // Windows around a recording; an empty factory shows nothing there.
        std::function<std::unique_ptr<CountdownOverlay>()> makeCountdownOverlay;
        std::function<std::unique_ptr<TrackingOverlay>()> makeMouseHighlight;
        std::function<std::unique_ptr<TrackingOverlay>()> makeKeystrokeDisplay;
        std::function<std::unique_ptr<QWidget>(const QRect &region)> makeBorder;
        std::function<std::unique_ptr<CameraCaptureController>()> makeCameraController;
        std::function<std::unique_ptr<CameraBubbleWindow>(CameraCaptureController &controller,
                                                          const QRect &content)>
            makeCameraBubble;
        std::function<std::unique_ptr<QWidget>(RecordingControls &controls)> makeControlBar;

        // Opens a finished recording in the desktop's player.
        std::function<void(const QString &path)> openFile;

        // The starts' targets; an empty one makes its start do nothing.
        RecordingTargetSource displayUnderPointer;
        RecordingTargetSource region;
        RecordingTargetSource pickDisplay;
        RecordingTargetSource pickWindow;
        RecordingTargetSource pickApplication;
    };

    static constexpr int systemAudioSampleRate = 44100;
    static constexpr int systemAudioChannels = 2;
    static constexpr int streamQueueDepth = 6;

    explicit RecordingCoordinator(Dependencies dependencies, QObject *parent = nullptr);
    ~RecordingCoordinator() override;

    // The real windows: the region border and the webcam bubble.
    static std::function<std::unique_ptr<QWidget>(const QRect &)> standardBorder();
    static std::function<std::unique_ptr<CameraBubbleWindow>(CameraCaptureController &,
                                                             const QRect &)>
    standardCameraBubble();

    RecordingStatus status() const override;

    // Each start waits for its target, then goes as beginRecording(). The pickers'
    // tasks end once the recording has started or the pick was cancelled.
    QCoro::Task<> pickAndRecordScreen() override;
    QCoro::Task<> startFullDisplayRecording() override;
    QCoro::Task<> startRegionRecording() override;
    QCoro::Task<> pickAndRecordWindow() override;
    QCoro::Task<> pickAndRecordApplication() override;

    QCoro::Task<> stopRecording() override;
    QCoro::Task<> cancelRecording() override;
    void pauseRecording() override;
    void resumeRecording() override;

    void toggleMicMute() override;
    void toggleSystemAudioMute() override;
    void toggleCameraBubble() override;
    void selectCamera(const QString &id) override;
    void selectMicrophone(const QString &id) override;
    QString selectedCameraID() const override;
    QString selectedMicrophoneID() const override;

    void setRecordMode(RecordMode mode) override;
    void clearErrorMessage() override;

    // Runs the countdown and starts the recorder for `target`, configured by `config`;
    // failures end in the error message. Does nothing unless idle with no start under way.
    QCoro::Task<> beginRecording(RecordingTarget target, RecordingStreamConfig config);

    // The stream for frames sized by `logicalRect`: the screen scale (1 with
    // "recording_retina_1x"), the height cap of "recording_max_resolution", at least
    // 2 x 2, at "recording_fps" frames a second.
    RecordingStreamConfig buildStreamConfig(const QRect &logicalRect) const;
    static RecordingStreamConfig buildStreamConfig(QSize logicalSize, qreal scale,
                                                   const QString &maxResolution, int fps,
                                                   bool capturesSystemAudio);

    // The bubble's place as fractions of the recorded content, origin top left, each
    // edge within the content; (0, 0, 0, 0) for empty content.
    static QRectF normalizedTarget(const QRectF &bubbleFrame, const QRectF &content);

    void showCameraBubble(const QRect &contentRect);
    void hideCameraBubble();
    void showRecordingBorder(const QRect &region);
    void stopRecordingAccessories();
    void dismissControls();

    // Quitting: a recording under way (or just past its countdown) is stopped and filed
    // in the recordings store without being opened; ends once nothing of it is left
    // to finish. No recording starts after it was called.
    QCoro::Task<> finishBeforeQuit();

    // Files in "Recordings" what earlier runs left of their recordings (a crash, a kill,
    // a quit that did not finish in time) under the names of their starts, removes what
    // cannot be read and interrupted trims' files, and lists the recordings again when
    // one was filed. Folders of recordings running now, here or in another instance,
    // are left alone. Returns how many were filed.
    QCoro::Task<int> recoverLeftOverRecordings();

    // The file of the last finished recording.
    std::optional<QString> lastOutputPath() const { return m_lastOutputPath; }
    RecordingHistory &history() { return *m_history; }

private:
    struct Running;

    QCoro::Task<> startFrom(RecordingTargetSource source);
    QCoro::Task<> finish(bool cancel);
    void didStart();
    void startTimer(bool resetCount);
    void stopTimer();
    static QCoro::Task<> runTimer(QPointer<RecordingCoordinator> self, Clock &clock,
                                  quint64 generation, std::stop_token stop);
    void setError(const QString &message);
    void setMicLevel(quint64 recording, float level);
    void recorderFailed(quint64 recording, const QString &message);
    bool isIdle() const;
    bool isRunningVideo() const;
    // The output kind a start would use now: the view's choice, else the setting.
    RecordMode currentRecordMode() const;
    // Reads the kind of recording and whether it takes system audio from the settings,
    // while none runs.
    void readRecordingSettings();
    // Seconds recorded so far on the monotonic clock, paused time left out.
    std::chrono::milliseconds recordedTime() const;
    bool cameraGranted() const;
    // Emits statusChanged when the snapshot differs from the one last announced.
    void publish();

    Dependencies m_deps;
    std::unique_ptr<RecordingHistory> m_ownHistory;
    RecordingHistory *m_history = nullptr;

    RecordingState m_state = RecordingState::idle;
    int m_countdown = 0;
    RecordMode m_recordMode = RecordMode::video;
    // A view's switch of the mode, until the setting changes.
    std::optional<RecordMode> m_chosenRecordMode;
    bool m_capturesMicrophone = false;
    bool m_capturesSystemAudio = false;
    bool m_cameraBubbleEnabled = false;
    bool m_isMicMuted = false;
    bool m_isSystemAudioMuted = false;
    double m_micLevel = 0;
    bool m_cameraAvailableThisRecording = false;
    qint64 m_elapsedSeconds = 0;
    std::optional<QString> m_lastOutputPath;
    std::optional<QString> m_errorMessage;
    RecordingStatus m_published;

    // A start is waiting for its target or its recorder.
    bool m_starting = false;
    // Counts recordings, so that a late report of an ended one is ignored.
    quint64 m_recordingSerial = 0;
    std::unique_ptr<Running> m_running;

    std::optional<QRect> m_cameraContentRect;
    std::unique_ptr<CameraCaptureController> m_cameraController;
    std::unique_ptr<CameraBubbleWindow> m_cameraBubble;
    std::unique_ptr<QWidget> m_controlsWindow;
    std::unique_ptr<QWidget> m_borderWindow;
    std::unique_ptr<TrackingOverlay> m_keystrokeDisplay;
    std::unique_ptr<TrackingOverlay> m_highlightOverlay;

    quint64 m_timerGeneration = 0;
    std::stop_source m_timerStop;
    // The recorded time of the segments before the current one, and where the current
    // one began; none while paused or idle.
    std::chrono::milliseconds m_recordedBefore{0};
    std::optional<std::chrono::steady_clock::time_point> m_segmentStart;
    // Cuts the countdown short when the application quits.
    std::stop_source m_countdownStop;
    bool m_quitting = false;
    // Stops and filings under way; their files are still at the temporary path.
    int m_finishing = 0;
    // The recordings being stopped, by serial: a failure their recorder reports while it
    // stops still names the cause.
    std::map<quint64, Running *> m_ending;
    // Stops running on the thread pool, which the destructor waits for and files.
    struct PendingStop;
    std::vector<std::shared_ptr<PendingStop>> m_pendingStops;
};
