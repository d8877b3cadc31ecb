#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

// Where the one recording at a time stands.
enum class RecordingState { idle, countdown, recording, paused, stopping };

// What the next recording writes: an MP4 video or an animated GIF.
enum class RecordMode { video, gif };

// Everything the recording views show, read from the coordinator at one moment.
struct RecordingStatus
{
    RecordingState state = RecordingState::idle;
    // The second the countdown shows, while `state` is countdown.
    int countdown = 0;
    RecordMode recordMode = RecordMode::video;
    bool capturesMicrophone = false;
    bool capturesSystemAudio = false;
    bool cameraAvailableThisRecording = false;
    bool cameraBubbleEnabled = false;
    bool isMicMuted = false;
    bool isSystemAudioMuted = false;
    // The microphone's latest level (linear RMS), 0 when silent, muted or idle.
    double micLevel = 0;
    // Seconds recorded, paused time left out.
    qint64 elapsedSeconds = 0;
    std::optional<QString> errorMessage;

    bool operator==(const RecordingStatus &) const = default;
};

// Runs a view's call of a suspending operation on while the click returns; a failure
// shows through the status and is only logged here.
void runDetached(QCoro::Task<> task);

// "m:ss": whole minutes, never folded into hours, then two-digit seconds.
QString elapsedText(qint64 seconds);

// What the record section, the floating control bar and the application's menus see of
// screen recording: its status and its operations. The application has one, the
// recording coordinator; view tests use a stand-in. GUI thread only.
class RecordingControls : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual RecordingStatus status() const = 0;

    // Starts: each does nothing unless idle. A task ends once the recording has started,
    // failed, or the pick was cancelled; views start it and do not wait for it.
    virtual QCoro::Task<> pickAndRecordScreen() = 0;
    virtual QCoro::Task<> startFullDisplayRecording() = 0;
    virtual QCoro::Task<> startRegionRecording() = 0;
    virtual QCoro::Task<> pickAndRecordWindow() = 0;
    virtual QCoro::Task<> pickAndRecordApplication() = 0;

    // Only while recording or paused.
    virtual QCoro::Task<> stopRecording() = 0;
    virtual QCoro::Task<> cancelRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;

    virtual void toggleMicMute() = 0;
    virtual void toggleSystemAudioMute() = 0;
    virtual void toggleCameraBubble() = 0;
    // A device's id; empty for the system's default.
    virtual void selectCamera(const QString &id) = 0;
    virtual void selectMicrophone(const QString &id) = 0;
    // The chosen devices' ids as stored; empty for the default.
    virtual QString selectedCameraID() const = 0;
    virtual QString selectedMicrophoneID() const = 0;

    virtual void setRecordMode(RecordMode mode) = 0;
    // Views may dismiss the error line; only the coordinator sets it.
    virtual void clearErrorMessage() = 0;

Q_SIGNALS:
    // After any change of `status()`; a change to an equal value notifies nothing.
    void statusChanged();
};
