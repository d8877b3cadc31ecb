#pragma once

#include "recording/CameraCompositor.h"
#include "recording/MediaSampleWriter.h"

#include <chrono>
#include <functional>
#include <optional>

#include <QImage>
#include <QRectF>

// Linear full-scale RMS of a buffer's samples (float or 16-bit); 0 for any other format
// or an empty buffer.
float rmsLevel(const AudioBuffer &buffer);

// What the recorder does with every sample, apart from threads: pause accounting, mutes,
// ordering, the microphone level and the webcam stamp. Runs on one thread (the
// recorder's queue); every call takes effect between two samples.
//
// Paused samples are dropped. The first sample accepted after a resume removes the
// stretch from the latest sample accepted before the pause (of any type) to itself, less
// its own duration, from every later time; so a still screen cannot push resumed audio
// before audio already written.
class VideoSamplePipeline
{
public:
    using LevelHandler = std::function<void(float)>;
    using CameraProvider = std::function<QImage()>;

    explicit VideoSamplePipeline(MediaSampleWriter *writer = nullptr) : m_writer(writer) {}

    // Where accepted samples go; none: every sample is dropped.
    void setWriter(MediaSampleWriter *writer) { m_writer = writer; }

    // Samples count only while accepting (between start and stop).
    void setAccepting(bool accepting) { m_accepting = accepting; }
    void pause() { m_paused = true; }
    void resume();
    void setMicMuted(bool muted) { m_micMuted = muted; }
    void setSystemAudioMuted(bool muted) { m_systemAudioMuted = muted; }
    // Called with every fourth microphone buffer's level, 0 while muted.
    void setMicLevelHandler(LevelHandler handler) { m_levelHandler = std::move(handler); }
    void attachCamera(CameraProvider provider, const QRectF &normRect);
    void setCameraTargetRect(const QRectF &normRect) { m_cameraRect = normRect; }
    void detachCamera();

    void handleScreen(const ScreenFrame &frame);
    void handleAudio(MediaTrack track, const AudioBuffer &buffer);

    bool sessionStarted() const { return m_sessionStart.has_value(); }
    // Frames the writer was not ready for.
    qint64 framesDroppedByWriter() const { return m_framesDroppedByWriter; }

private:
    // Pause accounting and the session start for an accepted sample; its shifted time.
    std::chrono::nanoseconds accept(std::chrono::nanoseconds time,
                                    std::chrono::nanoseconds duration);

    MediaSampleWriter *m_writer;
    CameraCompositor m_compositor;

    bool m_accepting = false;
    bool m_paused = false;
    bool m_resumePending = false;
    bool m_micMuted = false;
    bool m_systemAudioMuted = false;

    LevelHandler m_levelHandler;
    int m_micLevelCounter = 0;

    bool m_cameraEnabled = false;
    CameraProvider m_cameraProvider;
    QRectF m_cameraRect;

    std::optional<std::chrono::nanoseconds> m_sessionStart;
    std::chrono::nanoseconds m_pausedOffset{0};
    // Unshifted time of the latest accepted sample of any type.
    std::optional<std::chrono::nanoseconds> m_lastAccepted;
    // Shifted times of the last buffer written per audio track.
    std::optional<std::chrono::nanoseconds> m_lastMicTime;
    std::optional<std::chrono::nanoseconds> m_lastSystemAudioTime;
    qint64 m_framesDroppedByWriter = 0;
};
