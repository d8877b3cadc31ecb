#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

// The default microphone as 16 kHz mono signed 16-bit little-endian samples.
// Used on the GUI thread; audio arrives there too.
class AudioInput
{
public:
    enum class StartResult {
        started,
        noUsableFormat, // no default input, or it cannot give the format above
        failed,         // the input exists but could not be opened
    };

    virtual ~AudioInput() = default;

    virtual StartResult start() = 0;
    virtual void stop() = 0;

    std::function<void(const QByteArray &samples)> onAudio;
    // The set of inputs or the default one changed.
    std::function<void()> onConfigurationChanged;
};

// The default microphone through the multimedia module; without the module one whose
// start() fails.
std::unique_ptr<AudioInput> makeDefaultAudioInput();
