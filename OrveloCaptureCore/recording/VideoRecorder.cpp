#include "recording/VideoRecorder.h"

#include "recording/Mp4FileWriter.h"
#include "recording/VideoSamplePipeline.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcVideoRecorder, "com.orvelo.capture.VideoRecorder")

namespace {

// Frames handed to the queue and not yet handled; beyond this a frame is dropped, so a
// slow queue never holds on to the capture's buffers.
constexpr int kMaxFramesWaiting = 3;

} // namespace

// One worker thread running posted tasks in order; runs what is posted until destroyed.
class VideoRecorder::SerialQueue
{
public:
    SerialQueue()
        : m_thread([this] {
              pthread_setname_np(pthread_self(), "VideoRecorder");
              run();
          })
    {
    }
    ~SerialQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_ending || !m_tasks.empty(); });
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_ending = false;
    std::thread m_thread;
};

struct VideoRecorder::Queued
{
    VideoSamplePipeline pipeline;
    std::unique_ptr<MediaSampleWriter> writer;
};

VideoRecorder::VideoRecorder(QString outputPath, int frameRate, bool capturesMicrophone,
                             bool capturesSystemAudio, WriterFactory makeWriter)
    : m_outputPath(std::move(outputPath)), m_frameRate(frameRate),
      m_capturesMicrophone(capturesMicrophone), m_capturesSystemAudio(capturesSystemAudio),
      m_makeWriter(std::move(makeWriter)), m_queued(std::make_unique<Queued>()),
      m_queue(std::make_unique<SerialQueue>())
{
}

VideoRecorder::~VideoRecorder()
{
    if (m_running) {
        try {
            stop();
        } catch (const std::exception &error) {
            qCWarning(lcVideoRecorder) << "Recording ended with the recorder:" << error.what();
        }
    }
    // Runs whatever is still posted before the pipeline goes.
    m_queue.reset();
}

VideoRecorder::WriterFactory VideoRecorder::mp4Writer()
{
    return [](const VideoWriterSettings &settings) -> std::unique_ptr<MediaSampleWriter> {
        return std::make_unique<Mp4FileWriter>(settings);
    };
}

void VideoRecorder::post(std::function<void()> task)
{
    m_queue->post(std::move(task));
}

void VideoRecorder::reportError(const QString &message)
{
    if (m_errorReported.exchange(true))
        return;
    qCWarning(lcVideoRecorder) << "Recording failed:" << message;
    post([this, message] {
        if (m_errorHandler)
            m_errorHandler(message);
    });
}

void VideoRecorder::setMicLevelHandler(LevelHandler handler)
{
    post([this, handler = std::move(handler)] { m_queued->pipeline.setMicLevelHandler(handler); });
}

void VideoRecorder::start(std::unique_ptr<ScreenFrameStream> screen,
                          std::unique_ptr<AudioStream> systemAudio,
                          std::unique_ptr<AudioStream> microphone, QSize frameSize)
{
    std::lock_guard lock(m_control);
    if (m_running)
        throw VideoRecorderError::alreadyRecording();
    if (!screen)
        throw VideoRecorderError::writerNotReady();

    VideoWriterSettings settings;
    settings.path = m_outputPath;
    settings.frameSize = frameSize;
    settings.frameRate = m_frameRate;
    settings.systemAudio = m_capturesSystemAudio;
    settings.microphone = m_capturesMicrophone;
    settings.onError = [this](const VideoRecorderError &cause) {
        {
            std::lock_guard lock(m_failureMutex);
            if (!m_failure)
                m_failure = cause;
        }
        reportError(cause.userFacingMessage());
    };
    m_errorReported = false;
    m_droppedStream = 0;
    m_droppedWaiting = 0;
    m_droppedWriter = 0;
    {
        std::lock_guard lock(m_failureMutex);
        m_failure.reset();
    }
    std::unique_ptr<MediaSampleWriter> writer = m_makeWriter(settings);

    m_screen = std::move(screen);
    m_systemAudio = m_capturesSystemAudio ? std::move(systemAudio) : nullptr;
    m_microphone = m_capturesMicrophone ? std::move(microphone) : nullptr;
    m_microphoneSource.reset();
    const auto errors = [this](const QString &message) { reportError(message); };
    const auto audioHandler = [this](MediaTrack track) {
        return [this, track](AudioBuffer buffer) {
            post([this, track, buffer = std::move(buffer)] {
                m_queued->pipeline.handleAudio(track, buffer);
            });
        };
    };
    try {
        m_screen->start(
            [this](ScreenFrame frame) {
                if (m_framesWaiting.fetch_add(1) >= kMaxFramesWaiting) {
                    --m_framesWaiting;
                    ++m_droppedWaiting;
                    return;
                }
                post([this, frame = std::move(frame)] {
                    --m_framesWaiting;
                    m_queued->pipeline.handleScreen(frame);
                });
            },
            errors);
        if (m_systemAudio)
            m_systemAudio->start(audioHandler(MediaTrack::SystemAudio), errors);
        if (m_microphone)
            m_microphone->start(audioHandler(MediaTrack::Microphone), errors);
    } catch (...) {
        stopSources();
        writer->discard();
        throw;
    }

    post([this, w = writer.release()] {
        m_queued->writer.reset(w);
        m_queued->pipeline.setWriter(w);
        m_queued->pipeline.setAccepting(true);
    });
    m_running = true;
    qCInfo(lcVideoRecorder) << "VideoRecorder started →" << QFileInfo(m_outputPath).fileName();
}

void VideoRecorder::stopSources()
{
    // After each stop() returns nothing more is delivered.
    if (m_screen) {
        m_screen->stop();
        m_droppedStream = m_screen->droppedSamples();
    }
    if (m_systemAudio)
        m_systemAudio->stop();
    if (m_microphone)
        m_microphone->stop();
    m_screen.reset();
    m_systemAudio.reset();
    m_microphone.reset();
}

QString VideoRecorder::stop()
{
    std::lock_guard lock(m_control);
    if (!m_running)
        throw VideoRecorderError::notRecording();
    m_running = false;
    stopSources();

    // Finished on the queue behind every sample already posted, so none reaches a
    // finished track.
    enum class Outcome { Finished, Failed, Empty };
    std::promise<Outcome> done;
    post([this, &done] {
        Queued &q = *m_queued;
        q.pipeline.setAccepting(false);
        q.pipeline.setWriter(nullptr);
        m_droppedWriter = q.pipeline.framesDroppedByWriter();
        Outcome outcome = Outcome::Empty;
        if (!q.pipeline.sessionStarted())
            q.writer->discard();
        else
            outcome = q.writer->finish() ? Outcome::Finished : Outcome::Failed;
        q.writer.reset();
        done.set_value(outcome);
    });
    const Outcome outcome = done.get_future().get();
    const DroppedFrames dropped = droppedFrames();
    qCInfo(lcVideoRecorder).nospace()
        << "Frames dropped: " << dropped.total() << " (stream queue " << dropped.stream
        << ", waiting " << dropped.waiting << ", writer queue " << dropped.writer << ")";
    switch (outcome) {
    case Outcome::Finished:
        if (const auto cause = failure())
            qCWarning(lcVideoRecorder)
                << "VideoRecorder kept what was written before:" << cause->userFacingMessage();
        else
            qCInfo(lcVideoRecorder)
                << "VideoRecorder finished" << QFileInfo(m_outputPath).fileName();
        return m_outputPath;
    case Outcome::Empty:
        qCWarning(lcVideoRecorder) << "Stopped before any sample; nothing recorded";
        break;
    case Outcome::Failed:
        qCWarning(lcVideoRecorder) << "The video file could not be completed";
        break;
    }
    throw VideoRecorderError::writeFailed();
}

DroppedFrames VideoRecorder::droppedFrames() const
{
    return {m_droppedStream.load(), m_droppedWaiting.load(), m_droppedWriter.load()};
}

void VideoRecorder::pause()
{
    post([this] { m_queued->pipeline.pause(); });
}

void VideoRecorder::resume()
{
    post([this] { m_queued->pipeline.resume(); });
}

void VideoRecorder::setMicMuted(bool muted)
{
    post([this, muted] { m_queued->pipeline.setMicMuted(muted); });
}

void VideoRecorder::setSystemAudioMuted(bool muted)
{
    post([this, muted] { m_queued->pipeline.setSystemAudioMuted(muted); });
}

void VideoRecorder::switchMicrophone(const std::optional<QString> &sourceName)
{
    std::unique_lock lock(m_control, std::try_to_lock);
    if (!lock.owns_lock() || !m_capturesMicrophone || !m_running || !m_microphone)
        return;
    if (m_microphoneSource && *m_microphoneSource == sourceName)
        return;
    m_microphoneSource = sourceName;
    m_microphone->switchSource(sourceName);
}

void VideoRecorder::attachCamera(CameraProvider provider, const QRectF &normRect)
{
    post([this, provider = std::move(provider), normRect] {
        m_queued->pipeline.attachCamera(provider, normRect);
    });
}

void VideoRecorder::setCameraTargetRect(const QRectF &normRect)
{
    post([this, normRect] { m_queued->pipeline.setCameraTargetRect(normRect); });
}

void VideoRecorder::detachCamera()
{
    post([this] { m_queued->pipeline.detachCamera(); });
}
