#pragma once

#include "foundation/OrveloError.h"
#include "platform/MediaStreams.h"

#include <memory>

// A sound stream could not start: the sound server cannot be reached.
class AudioCaptureError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// The sound server's (PulseAudio's, or anything speaking its protocol) system audio and
// microphones. Each stream has its own connection and delivery thread; start() waits
// until the server answers and throws AudioCaptureError when it does not. A source that
// cannot be opened, is removed or whose server goes away is reported through the error
// handler. Handlers run with the stream's lock held: they may call stop() or
// switchSource() of their own stream, but the stream is destroyed from another thread.
std::unique_ptr<AudioCapture> makePulseAudioCapture();
