// The application's side of the sound capture module: streams come from the module,
// opened when a recording first asks for one. Without it a stream fails its start with
// the feature's message, and only that recording's sound is lost.

#include "platform/PulseAudioCapture.h"

#include "platform/PulseModule.h"

#include <mutex>

namespace {

class UnavailableStream final : public AudioStream
{
public:
    explicit UnavailableStream(QString feature) : m_feature(std::move(feature)) {}

    void start(SampleHandler, ErrorHandler) override
    {
        throw AudioCaptureError(FeatureModule::unavailableMessage(m_feature));
    }
    void stop() override {}
    void switchSource(const std::optional<QString> &) override {}

private:
    QString m_feature;
};

class ModuleAudioCapture final : public AudioCapture
{
public:
    std::unique_ptr<AudioStream> systemAudio() override
    {
        if (AudioCapture *capture = moduleCapture())
            return capture->systemAudio();
        return std::make_unique<UnavailableStream>(QStringLiteral("System audio capture"));
    }
    std::unique_ptr<AudioStream> microphone(const std::optional<QString> &sourceName) override
    {
        if (AudioCapture *capture = moduleCapture())
            return capture->microphone(sourceName);
        return std::make_unique<UnavailableStream>(QStringLiteral("Microphone capture"));
    }

private:
    AudioCapture *moduleCapture()
    {
        std::call_once(m_opened, [this] {
            if (const PulseModule *module = FeatureModule::table<PulseModule>())
                m_capture = module->makeCapture();
        });
        return m_capture.get();
    }

    std::once_flag m_opened;
    std::unique_ptr<AudioCapture> m_capture;
};

} // namespace

std::unique_ptr<AudioCapture> makePulseAudioCapture()
{
    return std::make_unique<ModuleAudioCapture>();
}
