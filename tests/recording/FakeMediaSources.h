#pragma once

// Screen and sound sources that deliver what a test hands them, from the test's thread,
// keeping to the sources' contract: nothing is delivered once stop() has returned.

#include "foundation/OrveloError.h"
#include "platform/MediaStreams.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What a fake source saw and can do; shared with the test after the recorder owns the
// source.
template <typename Sample> struct SourceProbe
{
    std::mutex mutex; // held while delivering, so stop() waits for a delivery to end
    typename MediaStream<Sample>::SampleHandler samples;
    typename MediaStream<Sample>::ErrorHandler errors;
    bool running = false;
    bool refuseStart = false;
    std::vector<std::optional<QString>> switches;

    // Hands a sample over as the source's thread would; false once stopped.
    bool deliver(Sample sample)
    {
        std::lock_guard lock(mutex);
        if (!running)
            return false;
        samples(std::move(sample));
        return true;
    }
    void failWith(const QString &message)
    {
        std::lock_guard lock(mutex);
        if (running)
            errors(message);
    }
};

template <typename Base, typename Sample> class FakeSource : public Base
{
public:
    explicit FakeSource(std::shared_ptr<SourceProbe<Sample>> probe) : m_probe(std::move(probe)) {}
    ~FakeSource() override { stop(); }
    void start(typename Base::SampleHandler samples, typename Base::ErrorHandler errors) override
    {
        std::lock_guard lock(m_probe->mutex);
        if (m_probe->refuseStart)
            throw OrveloError(QStringLiteral("The source cannot start."));
        m_probe->samples = std::move(samples);
        m_probe->errors = std::move(errors);
        m_probe->running = true;
    }
    void stop() override
    {
        std::lock_guard lock(m_probe->mutex);
        m_probe->running = false;
    }

protected:
    std::shared_ptr<SourceProbe<Sample>> m_probe;
};

using ScreenProbe = SourceProbe<ScreenFrame>;
using AudioProbe = SourceProbe<AudioBuffer>;

class FakeScreen : public FakeSource<ScreenFrameStream, ScreenFrame>
{
    using FakeSource::FakeSource;
};

class FakeAudio : public FakeSource<AudioStream, AudioBuffer>
{
public:
    using FakeSource::FakeSource;
    void switchSource(const std::optional<QString> &name) override
    {
        std::lock_guard lock(m_probe->mutex);
        m_probe->switches.push_back(name);
    }
};
