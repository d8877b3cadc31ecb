#pragma once

#include "platform/FeatureModule.h"
#include "platform/SpeechRecognizer.h"

#include <memory>

// The table of the dictation module (libOrveloSpeech.so: the pocketsphinx decoder and
// the numeric libraries under it): a model loader over the model folder it is given,
// used on the GUI thread like any SpeechModelLoader.
struct SpeechModule
{
    static constexpr FeatureModule::Identity identity{"OrveloSpeech", "orveloSpeechModule", 1};

    int version;
    std::unique_ptr<SpeechModelLoader> (*makeModelLoader)(const QString &modelFolder);
};
