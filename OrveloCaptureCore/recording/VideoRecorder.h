#pragma once

#include "platform/MediaStreams.h"
#include "recording/MediaSampleWriter.h"
#include "recording/VideoRecorderError.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

// Frames of one recording dropped at each bounded queue on their way to the file: the
// screen stream's own, the recorder's waiting frames and the writer's.
struct DroppedFrames
{
    qint64 stream = 0;
    qint64 waiting = 0;
    qint64 writer = 0;
    qint64 total() const { return stream + waiting + writer; }
};

// What the writer of one recording is made with.
struct VideoWriterSettings
{
    QString path;
    QSize frameSize;
    int frameRate = 30;
    bool systemAudio = false;
    bool microphone = false;
    // What stopped the writing (a full disk, another write error, the encoder); called
    // once, from the writer's own thread or the recorder's queue.
    std::function<void(const VideoRecorderError &cause)> onError;
};

// Records one MP4 file from a screen stream and up to two audio streams: video, then
// system audio, then the microphone, each on a track of its own. Pauses without a gap,
// mutes each audio source, switches the microphone while recording and stamps the webcam
// into the frames.
//
// Every sample and every setter's change is handled on the recorder's own serial queue,
// one worker thread, in the order of the calls; the setters return at once. The level
// handler, the camera provider and the error handler are called on that queue.
class VideoRecorder
{
public:
    using LevelHandler = std::function<void(float level)>;
    using ErrorHandler = std::function<void(const QString &message)>;
    using CameraProvider = std::function<QImage()>;
    // Creates and opens the file's writer; throws VideoRecorderError.
    using WriterFactory =
        std::function<std::unique_ptr<MediaSampleWriter>(const VideoWriterSettings &)>;

    VideoRecorder(QString outputPath, int frameRate, bool capturesMicrophone,
                  bool capturesSystemAudio, WriterFactory makeWriter = mp4Writer());
    // Stops a recording still running and keeps what it wrote.
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder &) = delete;
    VideoRecorder &operator=(const VideoRecorder &) = delete;

    // The FFmpeg MP4 writer.
    static WriterFactory mp4Writer();

    // Every fourth microphone buffer's level (linear RMS), 0 while the microphone is muted.
    void setMicLevelHandler(LevelHandler handler);
    // A source that ended or a writer that failed, once per recording; the owner stops
    // the recording with it. Set before start().
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }

    // Creates the output file (never replacing one there), opens the writer and starts the sources;
    // samples count from when it returns. The audio streams are used only when their
    // source is recorded. Throws VideoRecorderError or the sources' OrveloError, and then
    // holds nothing open.
    void start(std::unique_ptr<ScreenFrameStream> screen, std::unique_ptr<AudioStream> systemAudio,
               std::unique_ptr<AudioStream> microphone, QSize frameSize);
    // Stops the sources, writes every sample already taken and completes the file; its
    // path. Blocks until the file is complete, so call it off the GUI thread, and never
    // from a handler the recorder calls (they run on its queue, which it waits for). Throws
    // VideoRecorderError: notRecording without a running recording, writeFailed when no
    // sample was ever taken (the empty file is deleted) or nothing playable could be kept.
    // After a failed write it returns the path of what was written up to the failure;
    // failure() says why it ended early.
    QString stop();

    void pause();
    void resume();
    void setMicMuted(bool muted);
    void setSystemAudioMuted(bool muted);
    // Goes on recording from another microphone (nothing: the default one). Ignored
    // without a microphone track, when that microphone is already the one in use, and
    // while a start or a stop is under way on another thread.
    void switchMicrophone(const std::optional<QString> &sourceName);
    // The provider is called once per frame for the newest camera picture (null: none);
    // the rectangle places the disc as fractions of the frame, origin top left.
    void attachCamera(CameraProvider provider, const QRectF &normRect);
    void setCameraTargetRect(const QRectF &normRect);
    void detachCamera();

    // What stopped the writer during the latest recording, if anything did.
    std::optional<VideoRecorderError> failure() const
    {
        std::lock_guard lock(m_failureMutex);
        return m_failure;
    }

    QString outputPath() const { return m_outputPath; }
    bool isRecording() const { return m_running; }
    // Frames of the latest recording dropped so far (final once stop() has returned);
    // logged at the stop.
    DroppedFrames droppedFrames() const;

private:
    class SerialQueue;
    struct Queued;

    void post(std::function<void()> task);
    void reportError(const QString &message);
    void stopSources();

    const QString m_outputPath;
    const int m_frameRate;
    const bool m_capturesMicrophone;
    const bool m_capturesSystemAudio;
    WriterFactory m_makeWriter;
    ErrorHandler m_errorHandler;

    std::unique_ptr<ScreenFrameStream> m_screen;
    std::unique_ptr<AudioStream> m_systemAudio;
    std::unique_ptr<AudioStream> m_microphone;
    // The microphone asked for last, once one was asked for.
    std::optional<std::optional<QString>> m_microphoneSource;
    // Guards the sources and the microphone choice: stop() may run off the GUI thread
    // while the GUI switches the microphone.
    std::mutex m_control;
    std::atomic<bool> m_running{false};

    // Owned by the queue.
    std::unique_ptr<Queued> m_queued;
    std::atomic<int> m_framesWaiting{0};
    std::atomic<qint64> m_droppedStream{0};
    std::atomic<qint64> m_droppedWaiting{0};
    std::atomic<qint64> m_droppedWriter{0};
    std::atomic<bool> m_errorReported{false};
    mutable std::mutex m_failureMutex;
    std::optional<VideoRecorderError> m_failure;
    std::unique_ptr<SerialQueue> m_queue;
};
