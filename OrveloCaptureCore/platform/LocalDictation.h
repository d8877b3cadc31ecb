#pragma once

#include <QString>

#include <memory>

class SpeechTranscriptionService;

// The dictation service of this desktop: the default microphone (Qt Multimedia) and
// the shipped pocketsphinx model. `modelFolder` empty: the configured one.
std::unique_ptr<SpeechTranscriptionService> makeLocalDictation(const QString &modelFolder = {});
