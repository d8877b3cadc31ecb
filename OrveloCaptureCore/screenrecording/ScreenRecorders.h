#pragma once

#include "platform/ScreenCapture.h"
#include "screenrecording/RecordingControls.h"

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

class AudioCapture;
class Clock;

// What one recording is started with.
struct ScreenRecorderRequest
{
    RecordMode mode = RecordMode::video;
    // Written only there; the recorder makes the file.
    QString outputPath;
    FrameStreamTarget target;
    FrameStreamConfiguration configuration;
    // Pixels of the written frames (the video's size; a GIF keeps the stream's own).
    QSize frameSize;
    bool capturesMicrophone = false;
    bool capturesSystemAudio = false;
    // The microphone's source name; nothing: the default one.
    std::optional<QString> microphone;
    // The microphone's level, from the recorder's own thread.
    std::function<void(float level)> onLevel;
    // Once, from the recorder's own thread, when the recording can go on no longer.
    std::function<void(const QString &message)> onError;
};

// One running recording. The controls return at once; stop() blocks until the file is
// complete, so it is called off the GUI thread and never from the request's handlers.
// Controls that a kind of recording has no use for (audio and camera for a GIF) do
// nothing.
class ScreenRecorder
{
public:
    using CameraProvider = std::function<QImage()>;

    virtual ~ScreenRecorder() = default;

    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void setMicMuted(bool muted) = 0;
    virtual void setSystemAudioMuted(bool muted) = 0;
    // Nothing: the default microphone.
    virtual void switchMicrophone(const std::optional<QString> &sourceName) = 0;
    // `normRect` places the webcam as fractions of the frame, origin top left.
    virtual void attachCamera(CameraProvider provider, const QRectF &normRect) = 0;
    virtual void setCameraTargetRect(const QRectF &normRect) = 0;
    virtual void detachCamera() = 0;
    // The finished file's path; throws OrveloError when there is none.
    virtual QString stop() = 0;
};

// Starts a recording for `request` and returns it running; blocks, so it is called off
// the GUI thread. Throws OrveloError when it cannot start.
using ScreenRecorderFactory =
    std::function<std::unique_ptr<ScreenRecorder>(const ScreenRecorderRequest &request)>;

// The real recorders: MP4 through VideoRecorder at 30 frames a second with the screen
// from `screen` and the sound from `audio`, GIF through GIFRecorder keeping a frame
// every 0.1 s on `clock`'s time. `screen`, `audio` and `clock` outlive every recording.
ScreenRecorderFactory makeScreenRecorderFactory(std::shared_ptr<ScreenCapture> screen,
                                                std::shared_ptr<AudioCapture> audio,
                                                const Clock &clock);
