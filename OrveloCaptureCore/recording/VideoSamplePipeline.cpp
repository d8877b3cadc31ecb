#include "recording/VideoSamplePipeline.h"

#include <cmath>
#include <cstring>

using std::chrono::nanoseconds;

namespace {

// What a sample without a usable duration counts for in the pause gap.
constexpr nanoseconds kFallbackDuration{1'000'000'000LL / 60};

} // namespace

float rmsLevel(const AudioBuffer &buffer)
{
    double sum = 0;
    qsizetype count = 0;
    const char *data = buffer.data.constData();
    switch (buffer.format) {
    case AudioSampleFormat::Float32:
        count = buffer.data.size() / 4;
        for (qsizetype i = 0; i < count; ++i) {
            float sample;
            std::memcpy(&sample, data + i * 4, 4);
            sum += double(sample) * sample;
        }
        break;
    case AudioSampleFormat::Int16:
        count = buffer.data.size() / 2;
        for (qsizetype i = 0; i < count; ++i) {
            qint16 sample;
            std::memcpy(&sample, data + i * 2, 2);
            const double scaled = sample / 32768.0;
            sum += scaled * scaled;
        }
        break;
    case AudioSampleFormat::Int24:
    case AudioSampleFormat::Unknown:
        break;
    }
    return count > 0 ? float(std::sqrt(sum / double(count))) : 0.0f;
}

void VideoSamplePipeline::resume()
{
    m_paused = false;
    m_resumePending = true;
}

void VideoSamplePipeline::attachCamera(CameraProvider provider, const QRectF &normRect)
{
    m_cameraProvider = std::move(provider);
    m_cameraRect = normRect;
    m_cameraEnabled = true;
}

void VideoSamplePipeline::detachCamera()
{
    m_cameraEnabled = false;
    m_cameraProvider = nullptr;
}

nanoseconds VideoSamplePipeline::accept(nanoseconds time, nanoseconds duration)
{
    if (m_resumePending) {
        if (m_lastAccepted) {
            const nanoseconds d = duration > nanoseconds(0) ? duration : kFallbackDuration;
            const nanoseconds gap = time - *m_lastAccepted - d;
            if (gap > nanoseconds(0))
                m_pausedOffset += gap;
        }
        m_resumePending = false;
    }
    if (!m_lastAccepted || time > *m_lastAccepted)
        m_lastAccepted = time;
    const nanoseconds shifted = time - m_pausedOffset;
    if (!m_sessionStart) {
        m_sessionStart = shifted;
        m_writer->beginSession(shifted);
    }
    return shifted;
}

void VideoSamplePipeline::handleScreen(const ScreenFrame &frame)
{
    if (!m_accepting || m_paused || !m_writer)
        return;
    const nanoseconds shifted = accept(frame.time, frame.duration);
    if (frame.image.isNull())
        return;
    if (!m_writer->isReadyForMore(MediaTrack::Video)) {
        ++m_framesDroppedByWriter;
        return;
    }
    if (m_cameraEnabled && !m_cameraRect.isNull() && m_cameraProvider) {
        const QImage camera = m_cameraProvider();
        if (!camera.isNull()) {
            if (const QImage *stamped = m_compositor.composite(frame.image, camera, m_cameraRect)) {
                m_writer->appendVideo(*stamped, shifted);
                return;
            }
        }
    }
    m_writer->appendVideo(frame.image, shifted);
}

void VideoSamplePipeline::handleAudio(MediaTrack track, const AudioBuffer &buffer)
{
    if (!m_accepting || m_paused || !m_writer || track == MediaTrack::Video)
        return;
    const nanoseconds shifted = accept(buffer.time, buffer.duration());

    const bool microphone = track == MediaTrack::Microphone;
    if (microphone && m_levelHandler && ++m_micLevelCounter % 4 == 0)
        m_levelHandler(m_micMuted ? 0.0f : rmsLevel(buffer));

    if (microphone ? m_micMuted : m_systemAudioMuted)
        return;
    if (!m_writer->isReadyForMore(track))
        return;
    // Time going backwards in a track would make the muxer give up on the whole file.
    std::optional<nanoseconds> &last = microphone ? m_lastMicTime : m_lastSystemAudioTime;
    if (last && shifted <= *last)
        return;
    m_writer->appendAudio(track, buffer, shifted);
    last = shifted;
}
