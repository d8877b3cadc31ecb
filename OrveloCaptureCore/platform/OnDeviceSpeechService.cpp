#include "platform/OnDeviceSpeechService.h"

#include "foundation/Clock.h"
#include "platform/AudioInput.h"

#include <QLoggingCategory>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

Q_LOGGING_CATEGORY(lcSpeech, "com.orvelo.capture.SpeechTranscription")

namespace {

// Levels are taken per 1024 samples (64 ms), whatever size the audio arrives in.
constexpr qsizetype levelChunkBytes = 1024 * 2;

std::chrono::nanoseconds steadyUptime()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// `keepAlive` holds the service's own clock, if any, for as long as the sleep runs.
QCoro::Task<> afterDelay(Clock &clock, std::shared_ptr<Clock> keepAlive, std::chrono::milliseconds delay,
                         std::function<void()> then)
{
    co_await clock.sleep(delay);
    keepAlive.reset();
    then();
}

} // namespace

OnDeviceSpeechService::OnDeviceSpeechService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.clock) {
        m_ownClock = std::make_shared<SystemClock>();
        m_deps.clock = m_ownClock.get();
    }
    if (!m_deps.uptime)
        m_deps.uptime = steadyUptime;
    QPointer<OnDeviceSpeechService> self(this);
    m_deps.audio->onAudio = [self](const QByteArray &samples) {
        if (self)
            self->handleAudio(samples);
    };
    m_deps.audio->onConfigurationChanged = [self] {
        if (self)
            self->handleConfigurationChange();
    };
}

OnDeviceSpeechService::~OnDeviceSpeechService()
{
    ++m_session;
    m_active = false;
    m_starting = false;
    tearDownAudio();
    if (m_recognizer)
        m_recognizer->onEvent = nullptr;
}

void OnDeviceSpeechService::start(const QString &lang)
{
    if (m_active || m_starting) {
        qCDebug(lcSpeech) << "start() called while already active/starting — ignoring duplicate request";
        return;
    }
    m_starting = true;
    const qint64 session = ++m_session;
    QPointer<OnDeviceSpeechService> self(this);
    // The model loads off the GUI thread. A stop() meanwhile changes the session, and
    // then the answer is dropped before the microphone is touched.
    m_deps.models->load(lang, [self, session](std::shared_ptr<SpeechRecognizer> recognizer) {
        if (!self || self->m_session != session || !self->m_starting)
            return;
        self->beginRecognition(std::move(recognizer));
    });
}

void OnDeviceSpeechService::stop()
{
    m_active = false;
    m_starting = false;
    ++m_session;
    tearDownAudio();
    qCInfo(lcSpeech) << "SpeechTranscriptionService stopped";
}

void OnDeviceSpeechService::beginRecognition(std::shared_ptr<SpeechRecognizer> recognizer)
{
    if (!recognizer) {
        qCWarning(lcSpeech) << "No speech model could be loaded for the requested language";
        m_starting = false;
        if (onError)
            onError(QStringLiteral("recognizer_unavailable"));
        return;
    }
    if (m_recognizer && m_recognizer != recognizer)
        m_recognizer->onEvent = nullptr;
    m_recognizer = std::move(recognizer);
    m_active = true;
    m_starting = false;
    m_lastPartial.clear();
    m_observingConfiguration = true;
    installAudioIfNeeded();
    startSegment();
    qCInfo(lcSpeech) << "SpeechTranscriptionService started";
}

void OnDeviceSpeechService::installAudioIfNeeded()
{
    if (m_audioRunning)
        return;
    switch (m_deps.audio->start()) {
    case AudioInput::StartResult::started:
        m_audioRunning = true;
        return;
    case AudioInput::StartResult::noUsableFormat:
        qCWarning(lcSpeech) << "The default audio input gives no usable format (16 kHz mono 16-bit)";
        if (onError)
            onError(QStringLiteral("audio_capture_failed"));
        return;
    case AudioInput::StartResult::failed:
        qCWarning(lcSpeech) << "The default audio input could not be opened";
        tearDownAudio();
        if (onError)
            onError(QStringLiteral("audio_capture_failed"));
        return;
    }
}

void OnDeviceSpeechService::startSegment()
{
    if (!m_active || !m_recognizer)
        return;
    const qint64 token = ++m_segmentToken;
    const qint64 session = m_session;
    QPointer<OnDeviceSpeechService> self(this);
    m_recognizer->onEvent = [self, session](const SpeechRecognizer::Event &event) {
        if (self)
            self->handleEvent(session, event);
    };
    m_segmentOpen = true;
    m_recognizer->startSegment(token);
}

void OnDeviceSpeechService::handleEvent(qint64 session, const SpeechRecognizer::Event &event)
{
    // Late answers of an earlier segment or an earlier dictation change nothing.
    if (!m_active || session != m_session || event.segment != m_segmentToken)
        return;
    const QString text = trimmed(event.text);
    switch (event.kind) {
    case SpeechRecognizer::Event::Kind::partial:
        if (text.isEmpty())
            return;
        m_lastPartial = text;
        if (onPartial)
            onPartial(text);
        return;
    case SpeechRecognizer::Event::Kind::final:
        if (!text.isEmpty()) {
            m_lastPartial.clear();
            if (onFinal)
                onFinal(text);
        }
        rotateSegment(std::chrono::milliseconds(0));
        return;
    case SpeechRecognizer::Event::Kind::endedWithoutText:
        rotateSegment(std::chrono::milliseconds(0));
        return;
    case SpeechRecognizer::Event::Kind::failed:
        qCWarning(lcSpeech) << "Recognition error in segment" << event.segment << ":" << event.text;
        if (onError)
            onError(QStringLiteral("recognition_failed"));
        // The error callback may have stopped or restarted the dictation.
        if (session == m_session)
            rotateSegment(retryDelay);
        return;
    }
}

void OnDeviceSpeechService::rotateSegment(std::chrono::milliseconds delay)
{
    if (!m_lastPartial.isEmpty()) {
        const QString pending = std::exchange(m_lastPartial, QString());
        if (onFinal)
            onFinal(pending);
    }
    m_segmentOpen = false;
    if (!m_active)
        return;
    if (delay.count() == 0) {
        startSegment();
        return;
    }
    QPointer<OnDeviceSpeechService> self(this);
    const qint64 session = m_session;
    std::function<void()> next = [self, session] {
        if (self && self->m_active && self->m_session == session && !self->m_segmentOpen)
            self->startSegment();
    };
    afterDelay(*m_deps.clock, m_ownClock, delay, next);
}

void OnDeviceSpeechService::tearDownAudio()
{
    if (m_segmentOpen && m_recognizer)
        m_recognizer->cancelSegment();
    m_segmentOpen = false;
    m_lastPartial.clear();
    m_observingConfiguration = false;
    if (m_audioRunning) {
        m_deps.audio->stop();
        m_audioRunning = false;
    }
}

void OnDeviceSpeechService::handleAudio(const QByteArray &samples)
{
    if (m_segmentOpen && m_recognizer)
        m_recognizer->appendAudio(samples);
    for (qsizetype at = 0; at < samples.size(); at += levelChunkBytes)
        handleLevel(levelOf(samples.mid(at, levelChunkBytes)));
}

void OnDeviceSpeechService::handleLevel(double level)
{
    if (!m_active)
        return;
    const std::chrono::nanoseconds now = m_deps.uptime();
    // At most one level per interval; the ones in between are dropped, not averaged.
    if (m_lastLevelAt && now - *m_lastLevelAt < levelInterval)
        return;
    m_lastLevelAt = now;
    if (onLevel)
        onLevel(level);
}

double OnDeviceSpeechService::levelOf(const QByteArray &samples)
{
    const qsizetype count = samples.size() / 2;
    if (count == 0)
        return 0.0;
    double sumOfSquares = 0.0;
    for (qsizetype i = 0; i < count; ++i) {
        qint16 sample;
        std::memcpy(&sample, samples.constData() + 2 * i, sizeof sample);
        const double value = sample / 32768.0;
        sumOfSquares += value * value;
    }
    return std::min(1.0, std::sqrt(sumOfSquares / double(count)) * 6.0);
}

void OnDeviceSpeechService::handleConfigurationChange()
{
    if (!m_active || !m_observingConfiguration)
        return;
    qCInfo(lcSpeech) << "Audio input configuration changed — reopening the microphone";
    if (m_audioRunning) {
        m_deps.audio->stop();
        m_audioRunning = false;
    }
    installAudioIfNeeded();
}
