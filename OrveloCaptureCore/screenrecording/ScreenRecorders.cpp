#include "screenrecording/ScreenRecorders.h"

#include "recording/GIFRecorder.h"
#include "recording/VideoRecorder.h"

#include <algorithm>
#include <chrono>

namespace {

// The MP4 file is written at a fixed rate; the stream's own rate only limits how many
// frames it delivers.
constexpr int videoFrameRate = 30;
constexpr std::chrono::milliseconds gifFrameInterval{100};
constexpr int gifStreamRate = 15;

class VideoScreenRecorder final : public ScreenRecorder
{
public:
    VideoScreenRecorder(ScreenCapture &screen, AudioCapture &audio,
                        const ScreenRecorderRequest &request)
        : m_recorder(request.outputPath, videoFrameRate, request.capturesMicrophone,
                     request.capturesSystemAudio)
    {
        if (request.onLevel)
            m_recorder.setMicLevelHandler(request.onLevel);
        if (request.onError)
            m_recorder.setErrorHandler(request.onError);
        std::unique_ptr<ScreenFrameStream> frames =
            screen.frameStream(request.target, request.configuration);
        std::unique_ptr<AudioStream> system =
            request.capturesSystemAudio ? audio.systemAudio() : nullptr;
        std::unique_ptr<AudioStream> microphone =
            request.capturesMicrophone ? audio.microphone(request.microphone) : nullptr;
        m_recorder.start(std::move(frames), std::move(system), std::move(microphone),
                         request.frameSize);
    }

    void pause() override { m_recorder.pause(); }
    void resume() override { m_recorder.resume(); }
    void setMicMuted(bool muted) override { m_recorder.setMicMuted(muted); }
    void setSystemAudioMuted(bool muted) override { m_recorder.setSystemAudioMuted(muted); }
    void switchMicrophone(const std::optional<QString> &sourceName) override
    {
        m_recorder.switchMicrophone(sourceName);
    }
    void attachCamera(CameraProvider provider, const QRectF &normRect) override
    {
        m_recorder.attachCamera(std::move(provider), normRect);
    }
    void setCameraTargetRect(const QRectF &normRect) override
    {
        m_recorder.setCameraTargetRect(normRect);
    }
    void detachCamera() override { m_recorder.detachCamera(); }
    QString stop() override { return m_recorder.stop(); }

private:
    VideoRecorder m_recorder;
};

class GifScreenRecorder final : public ScreenRecorder
{
public:
    GifScreenRecorder(ScreenCapture &screen, const Clock &clock,
                      const ScreenRecorderRequest &request)
        : m_recorder(request.outputPath, gifFrameInterval, clock)
    {
        if (request.onError)
            m_recorder.setErrorHandler(request.onError);
        // Frames keep the configured size ("Max resolution", "Scale to 1x"). A GIF keeps
        // ten a second: a stream of more than 15 only costs grabbing and scaling.
        FrameStreamConfiguration configuration = request.configuration;
        configuration.frameSize = request.frameSize;
        configuration.framesPerSecond = std::min(configuration.framesPerSecond, gifStreamRate);
        m_recorder.start(screen.frameStream(request.target, configuration));
    }

    void pause() override { m_recorder.pause(); }
    void resume() override { m_recorder.resume(); }
    // A GIF has no sound and no webcam.
    void setMicMuted(bool) override {}
    void setSystemAudioMuted(bool) override {}
    void switchMicrophone(const std::optional<QString> &) override {}
    void attachCamera(CameraProvider, const QRectF &) override {}
    void setCameraTargetRect(const QRectF &) override {}
    void detachCamera() override {}
    QString stop() override { return m_recorder.stop(); }

private:
    GIFRecorder m_recorder;
};

} // namespace

ScreenRecorderFactory makeScreenRecorderFactory(std::shared_ptr<ScreenCapture> screen,
                                                std::shared_ptr<AudioCapture> audio,
                                                const Clock &clock)
{
    return [screen = std::move(screen), audio = std::move(audio),
            &clock](const ScreenRecorderRequest &request) -> std::unique_ptr<ScreenRecorder> {
        if (request.mode == RecordMode::gif)
            return std::make_unique<GifScreenRecorder>(*screen, clock, request);
        return std::make_unique<VideoScreenRecorder>(*screen, *audio, request);
    };
}
