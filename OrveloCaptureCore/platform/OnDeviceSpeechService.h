#pragma once

#include "platform/SpeechRecognizer.h"
#include "platform/SpeechTranscriptionService.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AudioInput;
class Clock;

// Dictation on this machine: the default microphone feeds a local recogniser segment
// after segment until stop(). Error codes: "recognizer_unavailable" (no model; the
// service goes idle), "audio_capture_failed" (the microphone cannot be opened; still
// active), "recognition_failed" (the decoder failed; a new segment follows after
// 0.5 s). Lives on the GUI thread.
class OnDeviceSpeechService final : public QObject, public SpeechTranscriptionService
{
    Q_OBJECT
public:
    struct Dependencies
    {
        std::unique_ptr<AudioInput> audio;
        std::unique_ptr<SpeechModelLoader> models;
        // Waits before a segment that follows a decoder failure; null: the system's.
        Clock *clock = nullptr;
        // Monotonic time, for spacing the levels; empty: the steady clock.
        std::function<std::chrono::nanoseconds()> uptime;
    };

    explicit OnDeviceSpeechService(Dependencies dependencies, QObject *parent = nullptr);
    ~OnDeviceSpeechService() override;

    void start(const QString &lang) override;
    void stop() override;

    bool isActive() const { return m_active; }
    bool isStarting() const { return m_starting; }

    // The meter's level of one buffer: RMS of the samples (full scale 1.0) times 6,
    // capped at 1.
    static double levelOf(const QByteArray &samples);

    static constexpr std::chrono::milliseconds levelInterval{80};
    static constexpr std::chrono::milliseconds retryDelay{500};

private:
    void beginRecognition(std::shared_ptr<SpeechRecognizer> recognizer);
    void installAudioIfNeeded();
    void startSegment();
    void handleEvent(qint64 session, const SpeechRecognizer::Event &event);
    void rotateSegment(std::chrono::milliseconds delay);
    void tearDownAudio();
    void handleAudio(const QByteArray &samples);
    void handleLevel(double level);
    void handleConfigurationChange();

    Dependencies m_deps;
    std::shared_ptr<Clock> m_ownClock;
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    bool m_audioRunning = false;
    bool m_observingConfiguration = false;
    bool m_segmentOpen = false;
    bool m_active = false;
    bool m_starting = false;
    QString m_lastPartial;
    qint64 m_segmentToken = 0;
    // Grows with every start and stop, so an answer or a timer of an earlier
    // dictation finds it changed and does nothing.
    qint64 m_session = 0;
    std::optional<std::chrono::nanoseconds> m_lastLevelAt;
};
