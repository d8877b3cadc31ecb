#include "platform/LocalDictation.h"

#include "platform/AudioInput.h"
#include "platform/OnDeviceSpeechService.h"
#include "platform/PocketSphinxRecognizer.h"

std::unique_ptr<SpeechTranscriptionService> makeLocalDictation(const QString &modelFolder)
{
    OnDeviceSpeechService::Dependencies dependencies;
    dependencies.audio = makeDefaultAudioInput();
    dependencies.models = std::make_unique<PocketSphinxModelLoader>(modelFolder);
    return std::make_unique<OnDeviceSpeechService>(std::move(dependencies));
}
