// Capture from the sound server, built as the sound capture module (PulseModule.h); the
// application's own makePulseAudioCapture opens it when a recording first asks for sound.

#include "platform/PulseAudioCapture.h"

#include "platform/AudioTimeline.h"
#include "platform/PulseModule.h"

#include <algorithm>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <utility>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAudioCapture, "com.orvelo.capture.AudioCapture")

namespace {

using std::chrono::nanoseconds;

constexpr int sampleRate = 44100;
constexpr int channelCount = 2;
constexpr qsizetype bytesPerFrame = channelCount * qsizetype(sizeof(float));
constexpr qsizetype framesPerBuffer = 1024;
constexpr qsizetype bytesPerBuffer = framesPerBuffer * bytesPerFrame;
constexpr pa_usec_t connectTimeout = 10 * PA_USEC_PER_SEC;

nanoseconds durationOfBytes(qsizetype bytes)
{
    return nanoseconds(bytes / bytesPerFrame * 1'000'000'000LL / sampleRate);
}

nanoseconds monotonicNow()
{
    return std::chrono::duration_cast<nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

class PulseAudioStream;

// Which stream's handler the current thread is inside: such a handler already holds the
// stream's lock, and stop() from there cannot wait for the thread it runs on.
thread_local const PulseAudioStream *t_insideHandlerOf = nullptr;

class HandlerScope
{
public:
    explicit HandlerScope(const PulseAudioStream *stream) : m_previous(t_insideHandlerOf)
    {
        t_insideHandlerOf = stream;
    }
    ~HandlerScope() { t_insideHandlerOf = m_previous; }
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

private:
    const PulseAudioStream *m_previous;
};

class PulseAudioStream final : public AudioStream
{
public:
    enum class Kind { SystemAudio, Microphone };

    PulseAudioStream(Kind kind, std::optional<QString> sourceName)
        : m_kind(kind), m_sourceName(normalised(sourceName))
    {
    }
    ~PulseAudioStream() override
    {
        Q_ASSERT(!insideHandler());
        stop();
    }

    void start(SampleHandler samples, ErrorHandler errors) override;
    void stop() override;
    void switchSource(const std::optional<QString> &sourceName) override;

private:
    static std::optional<QString> normalised(const std::optional<QString> &name)
    {
        return name && !name->isEmpty() ? name : std::nullopt;
    }
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onReadable(pa_stream *stream, size_t bytes, void *self);
    static void onTimingUpdated(pa_stream *stream, int success, void *self);
    static void onConnectTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                                 void *self);

    bool insideHandler() const { return t_insideHandlerOf == this; }
    // The functions below the first run with m_control held, the others with the loop
    // locked (on the loop's thread or under pa_threaded_mainloop_lock).
    void teardown();
    bool openStream();
    void closeStream();
    void reopen(const std::optional<QString> &sourceName);
    void readAvailable(pa_stream *stream);
    void fail(const QString &message);
    QString failureMessage(int error) const;
    QString sourceDescription() const;
    QByteArray deviceName() const;

    const Kind m_kind;
    std::optional<QString> m_sourceName;
    std::mutex m_control; // start, stop and switches from different threads

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_operation *m_timingUpdate = nullptr;
    bool m_connectTimedOut = false;
    SampleHandler m_samples;
    ErrorHandler m_errors;
    bool m_delivering = false;
    // Read from the server, not yet a whole buffer; cleared with the stream it came from.
    QByteArray m_pending;
    quint64 m_streamGeneration = 0;
    AudioTimeline m_timeline;
};

void PulseAudioStream::start(SampleHandler samples, ErrorHandler errors)
{
    Q_ASSERT(!insideHandler());
    std::lock_guard control(m_control);
    teardown();

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        throw AudioCaptureError(QStringLiteral("Sound recording could not be prepared."));
    pa_threaded_mainloop_set_name(m_loop, "orv-audio");
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Orvelo Capture");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.orvelo.capture");
    m_context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), nullptr, properties);
    pa_proplist_free(properties);
    if (!m_context) {
        teardown();
        throw AudioCaptureError(QStringLiteral("Sound recording could not be prepared."));
    }
    pa_context_set_state_callback(m_context, &PulseAudioStream::onContextState, this);
    // A desktop runs its own sound server; a recording never starts another one.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(m_loop) < 0) {
        const int error = pa_context_errno(m_context);
        teardown();
        throw AudioCaptureError(QStringLiteral("Could not connect to the sound server: %1.")
                                    .arg(QString::fromUtf8(pa_strerror(error))));
    }

    pa_threaded_mainloop_lock(m_loop);
    m_connectTimedOut = false;
    pa_time_event *timeout = pa_context_rttime_new(m_context, pa_rtclock_now() + connectTimeout,
                                                   &PulseAudioStream::onConnectTimeout, this);
    pa_context_state_t state = pa_context_get_state(m_context);
    while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !m_connectTimedOut) {
        pa_threaded_mainloop_wait(m_loop);
        state = pa_context_get_state(m_context);
    }
    if (timeout)
        pa_threaded_mainloop_get_api(m_loop)->time_free(timeout);
    if (state != PA_CONTEXT_READY) {
        const QString reason = m_connectTimedOut
                                   ? QStringLiteral("it does not answer")
                                   : QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        pa_threaded_mainloop_unlock(m_loop);
        teardown();
        throw AudioCaptureError(
            QStringLiteral("Could not connect to the sound server: %1.").arg(reason));
    }

    m_samples = std::move(samples);
    m_errors = std::move(errors);
    m_timeline.reset();
    m_delivering = true;
    if (!openStream()) {
        const QString message = failureMessage(pa_context_errno(m_context));
        m_delivering = false;
        pa_threaded_mainloop_unlock(m_loop);
        teardown();
        throw AudioCaptureError(message);
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseAudioStream::stop()
{
    if (insideHandler()) {
        // The teardown waits for the loop's thread; the next stop() or the destructor
        // from another thread does it.
        m_delivering = false;
        closeStream();
        return;
    }
    std::lock_guard control(m_control);
    teardown();
}

void PulseAudioStream::switchSource(const std::optional<QString> &sourceName)
{
    if (insideHandler()) {
        reopen(sourceName);
        return;
    }
    std::lock_guard control(m_control);
    if (!m_loop) {
        m_sourceName = normalised(sourceName);
        return;
    }
    pa_threaded_mainloop_lock(m_loop);
    {
        // A failure to reopen reaches the error handler on this thread, with the lock held.
        HandlerScope scope(this);
        reopen(sourceName);
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseAudioStream::teardown()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_delivering = false;
    closeStream();
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Joins the loop's thread: no handler runs after this.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_samples = nullptr;
    m_errors = nullptr;
}

bool PulseAudioStream::openStream()
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sampleRate, channelCount};
    m_stream = pa_stream_new(m_context, m_kind == Kind::SystemAudio ? "System audio" : "Microphone",
                             &spec, nullptr);
    if (!m_stream)
        return false;
    pa_stream_set_state_callback(m_stream, &PulseAudioStream::onStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseAudioStream::onReadable, this);

    // The server hands over about one buffer at a time, so a buffer's samples are at most
    // a buffer's length old when they arrive.
    pa_buffer_attr attributes;
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(bytesPerBuffer);
    int flags = PA_STREAM_ADJUST_LATENCY;
    // A microphone the user chose is not silently replaced by another when it goes away:
    // the server ends the stream and the recording hears of it.
    if (m_kind == Kind::Microphone && m_sourceName)
        flags |= PA_STREAM_DONT_MOVE;
    const QByteArray device = deviceName();
    if (pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(),
                                 &attributes, pa_stream_flags_t(flags)) < 0) {
        closeStream();
        return false;
    }
    qCDebug(lcAudioCapture) << "Recording" << sourceDescription();
    return true;
}

void PulseAudioStream::closeStream()
{
    m_pending.clear();
    ++m_streamGeneration;
    if (m_timingUpdate) {
        pa_operation_cancel(m_timingUpdate);
        pa_operation_unref(m_timingUpdate);
        m_timingUpdate = nullptr;
    }
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseAudioStream::reopen(const std::optional<QString> &sourceName)
{
    m_sourceName = normalised(sourceName);
    // A stream that failed or was stopped stays so; the next start() uses the new source.
    if (!m_delivering)
        return;
    closeStream();
    m_timeline.breakContinuity();
    if (!openStream())
        fail(failureMessage(pa_context_errno(m_context)));
}

void PulseAudioStream::onContextState(pa_context *context, void *self)
{
    auto *stream = static_cast<PulseAudioStream *>(self);
    HandlerScope scope(stream);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_signal(stream->m_loop, 0);
    if (!PA_CONTEXT_IS_GOOD(state))
        stream->fail(stream->failureMessage(PA_ERR_CONNECTIONTERMINATED));
}

void PulseAudioStream::onStreamState(pa_stream *stream, void *self)
{
    auto *owner = static_cast<PulseAudioStream *>(self);
    HandlerScope scope(owner);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        return;
    // Our own disconnects clear this callback first: whatever ends the stream here came
    // from the server.
    owner->fail(owner->failureMessage(pa_context_errno(owner->m_context)));
}

void PulseAudioStream::onReadable(pa_stream *stream, size_t, void *self)
{
    // The latency is read from timing taken after the data arrived: the server's own
    // updates come too rarely to place each buffer, and interpolating between them
    // settles only after seconds. Data that arrives meanwhile is read with it.
    auto *owner = static_cast<PulseAudioStream *>(self);
    if (owner->m_timingUpdate)
        return;
    owner->m_timingUpdate =
        pa_stream_update_timing_info(stream, &PulseAudioStream::onTimingUpdated, owner);
    if (!owner->m_timingUpdate) {
        HandlerScope scope(owner);
        owner->readAvailable(stream);
    }
}

void PulseAudioStream::onTimingUpdated(pa_stream *stream, int, void *self)
{
    auto *owner = static_cast<PulseAudioStream *>(self);
    HandlerScope scope(owner);
    if (owner->m_timingUpdate) {
        pa_operation_unref(owner->m_timingUpdate);
        owner->m_timingUpdate = nullptr;
    }
    owner->readAvailable(stream);
}

void PulseAudioStream::onConnectTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                                        void *self)
{
    auto *stream = static_cast<PulseAudioStream *>(self);
    stream->m_connectTimedOut = true;
    pa_threaded_mainloop_signal(stream->m_loop, 0);
}

void PulseAudioStream::readAvailable(pa_stream *stream)
{
    // The first unread sample was heard `latency` ago. Without timing, and whenever the
    // latency says less, the newest readable sample is taken as heard just now.
    const nanoseconds now = monotonicNow();
    const nanoseconds readable = durationOfBytes(qsizetype(pa_stream_readable_size(stream)));
    nanoseconds age = readable;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) == 0 && !negative)
        age = std::max(age, nanoseconds(std::chrono::microseconds(latency)));
    const nanoseconds pendingStart = now - age - durationOfBytes(m_pending.size());

    for (;;) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            fail(failureMessage(pa_context_errno(m_context)));
            return;
        }
        if (bytes == 0)
            break;
        if (m_delivering) {
            // A hole (samples the server lost) stays in the timeline as silence.
            if (data)
                m_pending.append(static_cast<const char *>(data), qsizetype(bytes));
            else
                m_pending.append(qsizetype(bytes), '\0');
        }
        pa_stream_drop(stream);
    }

    // The handler may stop or switch this stream, which clears m_pending.
    const quint64 generation = m_streamGeneration;
    const QByteArray pending = std::exchange(m_pending, QByteArray());
    qsizetype offset = 0;
    while (m_delivering && generation == m_streamGeneration &&
           pending.size() - offset >= bytesPerBuffer) {
        AudioBuffer buffer;
        buffer.data = pending.mid(offset, bytesPerBuffer);
        buffer.format = AudioSampleFormat::Float32;
        buffer.channels = channelCount;
        buffer.sampleRate = sampleRate;
        buffer.time = m_timeline.stamp(pendingStart + durationOfBytes(offset),
                                       durationOfBytes(bytesPerBuffer));
        offset += bytesPerBuffer;
        m_samples(std::move(buffer));
    }
    if (m_delivering && generation == m_streamGeneration)
        m_pending = pending.mid(offset);
}

void PulseAudioStream::fail(const QString &message)
{
    // Once: after a failure or a stop nothing more reaches the handlers.
    if (!m_delivering)
        return;
    m_delivering = false;
    qCWarning(lcAudioCapture) << message;
    if (m_errors)
        m_errors(message);
}

QString PulseAudioStream::failureMessage(int error) const
{
    const QString source = sourceDescription();
    switch (error) {
    case PA_ERR_NOENTITY:
        return QStringLiteral("%1 is not available.").arg(source);
    case PA_ERR_KILLED:
        return QStringLiteral("%1 was disconnected.").arg(source);
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_CONNECTIONREFUSED:
        return QStringLiteral("%1 can no longer be recorded: the sound server stopped.")
            .arg(source);
    default:
        return QStringLiteral("%1 could not be recorded: %2.")
            .arg(source, QString::fromUtf8(pa_strerror(error)));
    }
}

QString PulseAudioStream::sourceDescription() const
{
    if (m_kind == Kind::SystemAudio)
        return QStringLiteral("System audio");
    if (m_sourceName)
        return QStringLiteral("The microphone \"%1\"").arg(*m_sourceName);
    return QStringLiteral("The microphone");
}

QByteArray PulseAudioStream::deviceName() const
{
    if (m_sourceName)
        return m_sourceName->toUtf8();
    // The server's name for what the default output plays; empty: the default input.
    return m_kind == Kind::SystemAudio ? QByteArrayLiteral("@DEFAULT_MONITOR@") : QByteArray();
}

class PulseAudioCapture final : public AudioCapture
{
public:
    std::unique_ptr<AudioStream> systemAudio() override
    {
        return std::make_unique<PulseAudioStream>(PulseAudioStream::Kind::SystemAudio,
                                                  std::nullopt);
    }
    std::unique_ptr<AudioStream> microphone(const std::optional<QString> &sourceName) override
    {
        return std::make_unique<PulseAudioStream>(PulseAudioStream::Kind::Microphone, sourceName);
    }
};

std::unique_ptr<AudioCapture> makeCapture()
{
    return std::make_unique<PulseAudioCapture>();
}

const PulseModule table{PulseModule::identity.version, &makeCapture};

} // namespace

ORVELO_MODULE_TABLE(orveloPulseModule, table)
