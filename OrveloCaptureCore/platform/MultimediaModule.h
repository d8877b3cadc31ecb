#pragma once

#include "platform/AudioInput.h"
#include "platform/CameraSource.h"
#include "platform/FeatureModule.h"
#include "platform/MediaDeviceCatalog.h"
#include "platform/MediaPlayer.h"

#include <memory>
#include <optional>

// The table of the camera, microphone and playback module (libOrveloMultimedia.so: Qt
// Multimedia and the sound server's client with its codecs under it). The objects it
// makes are deleted through their interfaces here; the module stays loaded, so their
// code stays valid.
struct MultimediaModule
{
    static constexpr FeatureModule::Identity identity{"OrveloMultimedia", "orveloMultimediaModule",
                                                      1};

    int version;
    QList<MediaDevice> (*cameras)();
    QList<MediaDevice> (*microphones)();
    std::optional<MediaDevice> (*defaultCamera)();
    std::unique_ptr<CameraSource> (*makeCameraSource)();
    std::unique_ptr<AudioInput> (*makeAudioInput)();
    std::unique_ptr<MediaPlayer> (*makeMediaPlayer)(QWidget *parent);
};
