// The application's side of the multimedia module: devices, cameras, the dictation
// microphone and the trim editor's player come from the module, opened on first use.
// Without it there are no devices, nothing opens, and the player's place says why.

#include "platform/MultimediaModule.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMultimedia, "com.orvelo.capture.Multimedia")

namespace {

const MultimediaModule *module()
{
    return FeatureModule::table<MultimediaModule>();
}

class UnavailableCamera final : public CameraSource
{
public:
    bool open(const QString &) override
    {
        qCWarning(lcMultimedia).noquote()
            << FeatureModule::unavailableMessage(QStringLiteral("Camera"));
        return false;
    }
    void start(FrameHandler) override {}
    void stop() override {}
};

class UnavailableAudioInput final : public AudioInput
{
public:
    StartResult start() override
    {
        qCWarning(lcMultimedia).noquote()
            << FeatureModule::unavailableMessage(QStringLiteral("Microphone"));
        return StartResult::failed;
    }
    void stop() override {}
};

} // namespace

std::unique_ptr<CameraSource> makeCameraSource()
{
    if (const MultimediaModule *found = module())
        return found->makeCameraSource();
    return std::make_unique<UnavailableCamera>();
}

std::unique_ptr<AudioInput> makeDefaultAudioInput()
{
    if (const MultimediaModule *found = module())
        return found->makeAudioInput();
    return std::make_unique<UnavailableAudioInput>();
}

std::unique_ptr<MediaPlayer> makeMediaPlayer(QWidget *parent)
{
    if (const MultimediaModule *found = module())
        return found->makeMediaPlayer(parent);
    return nullptr;
}

QString playbackUnavailableMessage()
{
    return FeatureModule::unavailableMessage(QStringLiteral("Playback"));
}

namespace MediaDeviceCatalog {

QList<MediaDevice> cameras()
{
    const MultimediaModule *found = module();
    return found ? found->cameras() : QList<MediaDevice>();
}

QList<MediaDevice> microphones()
{
    const MultimediaModule *found = module();
    return found ? found->microphones() : QList<MediaDevice>();
}

std::optional<MediaDevice> resolveCamera(const QString &savedID)
{
    const MultimediaModule *found = module();
    if (!found)
        return std::nullopt;
    return resolveCamera(savedID, found->cameras(), found->defaultCamera());
}

} // namespace MediaDeviceCatalog
