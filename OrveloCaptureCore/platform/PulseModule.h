#pragma once

#include "platform/FeatureModule.h"
#include "platform/MediaStreams.h"

#include <memory>

// The table of the sound capture module (libOrveloPulse.so: the sound server's client
// library and the codecs it drags in). Its streams throw AudioCaptureError from start();
// the module stays loaded, so what they throw is safe to catch here.
struct PulseModule
{
    static constexpr FeatureModule::Identity identity{"OrveloPulse", "orveloPulseModule", 1};

    int version;
    std::unique_ptr<AudioCapture> (*makeCapture)();
};
