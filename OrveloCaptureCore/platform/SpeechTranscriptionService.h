#pragma once

#include <QString>

#include <functional>

// On-device dictation for the browser extension's composer: text as it is heard and
// as it is settled, the microphone level, and short error codes. The callbacks may be
// replaced at any time and are called on the GUI thread.
class SpeechTranscriptionService
{
public:
    virtual ~SpeechTranscriptionService() = default;

    // `lang` is a locale identifier such as "en-US".
    virtual void start(const QString &lang) = 0;
    virtual void stop() = 0;

    std::function<void(const QString &text)> onPartial;
    std::function<void(const QString &text)> onFinal;
    std::function<void(double level)> onLevel;
    std::function<void(const QString &code)> onError;
};
