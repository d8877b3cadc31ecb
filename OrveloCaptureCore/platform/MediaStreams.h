#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>

// The samples a recording is made of and the running sources that deliver them. Every
// time is on CLOCK_MONOTONIC (std::chrono::steady_clock on Linux), so the screen and the
// sound sources share one clock.

struct ScreenFrame
{
    // 32-bit BGRA in memory (QImage::Format_ARGB32 / Format_RGB32); null for a sample that
    // carries no picture.
    QImage image;
    // When the frame was grabbed.
    std::chrono::nanoseconds time{};
    // How long it stands for; zero or less when unknown.
    std::chrono::nanoseconds duration{};
};

enum class AudioSampleFormat { Unknown, Float32, Int16, Int24 };

struct AudioBuffer
{
    // Interleaved samples.
    QByteArray data;
    AudioSampleFormat format = AudioSampleFormat::Float32;
    int channels = 2;
    int sampleRate = 44100;
    // When its first sample was heard.
    std::chrono::nanoseconds time{};

    int bytesPerSample() const
    {
        switch (format) {
        case AudioSampleFormat::Float32:
            return 4;
        case AudioSampleFormat::Int16:
            return 2;
        case AudioSampleFormat::Int24:
            return 3;
        case AudioSampleFormat::Unknown:
            break;
        }
        return 0;
    }
    // Samples per channel.
    qsizetype frameCount() const
    {
        const int bytes = bytesPerSample() * channels;
        return bytes > 0 ? data.size() / bytes : 0;
    }
    std::chrono::nanoseconds duration() const
    {
        return sampleRate > 0
                   ? std::chrono::nanoseconds(frameCount() * 1'000'000'000LL / sampleRate)
                   : std::chrono::nanoseconds(0);
    }
};

// A running source of samples of one kind. Samples arrive on the source's own thread,
// one at a time. A source that ends by itself (the display or the sound server gone)
// calls the error handler once with a message for the user and delivers nothing more.
// After stop() returns, no handler call is running and none will come.
template <typename Sample> class MediaStream
{
public:
    using SampleHandler = std::function<void(Sample)>;
    using ErrorHandler = std::function<void(const QString &message)>;

    virtual ~MediaStream() = default;
    // Throws OrveloError when the source cannot start.
    virtual void start(SampleHandler samples, ErrorHandler errors) = 0;
    virtual void stop() = 0;
    // Samples dropped since start() because the ones before had not been taken yet.
    virtual qint64 droppedSamples() const { return 0; }
};

using ScreenFrameStream = MediaStream<ScreenFrame>;

class AudioStream : public MediaStream<AudioBuffer>
{
public:
    // Goes on from another source of the same kind (a microphone switch while
    // recording); nothing: the default source. Never fails the caller: a source that
    // cannot be opened is reported through the error handler.
    virtual void switchSource(const std::optional<QString> &sourceName) = 0;
};

// The sound server's sources as recordings need them: 44.1 kHz stereo float buffers of
// about 1,024 frames.
class AudioCapture
{
public:
    virtual ~AudioCapture() = default;
    // What the default output plays (its monitor).
    virtual std::unique_ptr<AudioStream> systemAudio() = 0;
    // The microphone `sourceName` names; nothing: the default input.
    virtual std::unique_ptr<AudioStream> microphone(const std::optional<QString> &sourceName) = 0;
};
