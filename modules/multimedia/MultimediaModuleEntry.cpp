// Cameras, the dictation microphone and the trim editor's player through Qt Multimedia,
// built as the multimedia module (MultimediaModule.h).

#include "QtAudioInput.h"
#include "QtCameraSource.h"
#include "QtMediaPlayer.h"
#include "platform/MultimediaModule.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

namespace {

template <typename Device> MediaDevice describe(const Device &device)
{
    return {QString::fromUtf8(device.id()), device.description()};
}

QList<MediaDevice> cameras()
{
    QList<MediaDevice> devices;
    for (const QCameraDevice &camera : QMediaDevices::videoInputs())
        devices.append(describe(camera));
    return devices;
}

QList<MediaDevice> microphones()
{
    QList<MediaDevice> devices;
    for (const QAudioDevice &input : QMediaDevices::audioInputs())
        devices.append(describe(input));
    return devices;
}

std::optional<MediaDevice> defaultCamera()
{
    const QCameraDevice camera = QMediaDevices::defaultVideoInput();
    if (camera.isNull())
        return std::nullopt;
    return describe(camera);
}

std::unique_ptr<CameraSource> makeCameraSource()
{
    return std::make_unique<QtCameraSource>();
}

std::unique_ptr<AudioInput> makeAudioInput()
{
    return std::make_unique<QtAudioInput>();
}

std::unique_ptr<MediaPlayer> makeMediaPlayer(QWidget *parent)
{
    return std::make_unique<QtMediaPlayer>(parent);
}

const MultimediaModule table{MultimediaModule::identity.version,
                             &cameras,
                             &microphones,
                             &defaultCamera,
                             &makeCameraSource,
                             &makeAudioInput,
                             &makeMediaPlayer};

} // namespace

ORVELO_MODULE_TABLE(orveloMultimediaModule, table)
