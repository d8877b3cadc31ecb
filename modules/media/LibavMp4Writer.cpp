#include "LibavMp4Writer.h"

#include "recording/Mp4Remux.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

Q_LOGGING_CATEGORY(lcMp4Writer, "com.orvelo.capture.Mp4FileWriter")

using std::chrono::nanoseconds;

namespace {

constexpr int kSampleRate = 44100;
constexpr int kAudioFrameSamples = 1024;
// Samples waiting per track before the track reports it takes no more: about a quarter
// of a second of video, and several seconds of sound (a few MB): one worker encodes
// both, so sound waits behind a slow frame, and a gap in speech is what users notice.
constexpr int kVideoQueueDepth = 8;
constexpr int kAudioQueueDepth = 512;
// A buffer this much later than where its track has got to starts a new stretch there,
// leaving a gap in the track (a muted microphone).
constexpr int64_t kAudioResyncSamples = kSampleRate / 10;
// Sound within this of where its track has got to continues it; a buffer further off
// (after a pause, a source switch or lost samples) is moved to its own time, with
// silence before it or what overlaps the track cut off, so the sound stays with the
// picture. The sources stamp consecutive buffers exactly; this only absorbs rounding.
constexpr int64_t kAudioToleranceSamples = kSampleRate / 1000;
// While recording the file is a fragmented MP4, each fragment readable once written: a
// crash or a full disk loses at most the last fragment. A keyframe at least this often
// and a fragment at least every half second keep that short.
constexpr int64_t kKeyframeIntervalMicros = 2'000'000;
constexpr int64_t kFragmentMicros = 500'000;

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

struct CodecContextDeleter
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

} // namespace

struct LibavMp4Writer::State
{
    struct AudioTrack
    {
        MediaTrack track;
        AVStream *stream = nullptr;
        CodecContextPtr codec;
        SwrContext *resampler = nullptr;
        // What the resampler was made for.
        AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
        int inChannels = 0;
        int inRate = 0;
        AVAudioFifo *fifo = nullptr;
        // Position, in samples from the session start, of the fifo's first sample.
        int64_t fifoStart = 0;
        bool started = false;
        int64_t framesEncoded = 0;

        ~AudioTrack()
        {
            swr_free(&resampler);
            if (fifo)
                av_audio_fifo_free(fifo);
        }
    };

    struct Job
    {
        MediaTrack track;
        FramePtr video;
        AudioBuffer audio;
        int64_t time = 0; // microseconds from the session start
    };

    VideoWriterSettings settings;
    QSize size;
    bool created = false;
    AVFormatContext *format = nullptr;
    bool headerWritten = false;
    AVStream *videoStream = nullptr;
    CodecContextPtr videoCodec;
    int64_t videoFramesEncoded = 0;
    int64_t lastKeyframeRequest = -1;
    std::vector<std::unique_ptr<AudioTrack>> audioTracks;
    AVPacket *packet = nullptr;
    // The file's timeline is the session's moved later by the sound encoder's priming,
    // so that no packet of any track falls before the file's zero, whichever track's
    // packets reach the muxer first. Per stream, in its time base.
    std::vector<int64_t> streamLead;
    std::vector<bool> streamStarted;

    // The caller's side.
    std::optional<nanoseconds> sessionStart;
    int64_t lastVideoTime = -1;
    SwsContext *scaler = nullptr;

    std::mutex mutex; // guards the jobs, the counts, the spare frames and `ending`
    std::condition_variable wake;
    std::deque<Job> jobs;
    int waiting[3] = {0, 0, 0};
    std::vector<FramePtr> spareFrames;
    bool ending = false;
    std::thread worker;
    std::atomic<bool> failed{false};
    std::optional<VideoRecorderError> failure; // set once, before `failed`

    ~State()
    {
        sws_freeContext(scaler);
        audioTracks.clear();
        videoCodec.reset();
        av_packet_free(&packet);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    AudioTrack *audioTrack(MediaTrack track)
    {
        for (auto &audio : audioTracks) {
            if (audio->track == track)
                return audio.get();
        }
        return nullptr;
    }

    void fail(const QString &what, const VideoRecorderError &cause)
    {
        qCWarning(lcMp4Writer) << what;
        {
            std::lock_guard lock(mutex);
            if (failure)
                return;
            failure = cause;
        }
        failed = true;
        if (settings.onError)
            settings.onError(cause);
    }
    void failEncoding(const QString &what) { fail(what, VideoRecorderError::encoderFailed()); }
    void failWriting(const QString &what, int code)
    {
        const int error = code < 0 && code > -4096 ? -code : 0;
        fail(what, VideoRecorderError::forWriteErrno(error));
    }

    void open();
    void addVideoStream();
    void addAudioStream(MediaTrack track);

    void run();
    bool writePackets(AVCodecContext *codec, AVStream *stream);
    bool encode(AVCodecContext *codec, AVStream *stream, AVFrame *frame);
    void encodeVideo(FramePtr frame, int64_t time);
    void encodeAudio(AudioTrack &audio, const AudioBuffer &buffer, int64_t time);
    bool drainFifo(AudioTrack &audio, bool all);
    bool completeFile();
    bool finalise();

    FramePtr takeVideoFrame();
    void recycle(FramePtr frame);
};

void LibavMp4Writer::State::open()
{
    const QByteArray path = QFile::encodeName(settings.path);
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.constData()) < 0 || !format)
        throw VideoRecorderError::cannotCreateFile();
    packet = av_packet_alloc();
    if (!packet)
        throw VideoRecorderError::cannotCreateFile();
    // Tracks in the order players and the store expect: video, system audio, microphone.
    addVideoStream();
    if (settings.systemAudio)
        addAudioStream(MediaTrack::SystemAudio);
    if (settings.microphone)
        addAudioStream(MediaTrack::Microphone);
    // The sound encoder stamps its first packet this much before its first sample.
    int64_t leadMicros = 0;
    for (const auto &audio : audioTracks)
        leadMicros = std::max(leadMicros, av_rescale_q_rnd(audio->codec->initial_padding,
                                                           audio->codec->time_base,
                                                           AVRational{1, 1'000'000}, AV_ROUND_UP));
    for (unsigned i = 0; i < format->nb_streams; ++i)
        streamLead.push_back(
            av_rescale_q(leadMicros, AVRational{1, 1'000'000}, format->streams[i]->time_base));
    streamStarted.assign(format->nb_streams, false);

    // Made here, exclusively: whatever is at the path already is never replaced.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        qCWarning(lcMp4Writer) << "Cannot create the video file:" << strerror(errno);
        throw VideoRecorderError::cannotCreateFile();
    }
    ::close(fd);
    created = true;
    const int opened = avio_open(&format->pb, path.constData(), AVIO_FLAG_WRITE);
    if (opened < 0) {
        qCWarning(lcMp4Writer) << "Cannot create the video file:" << avError(opened);
        throw VideoRecorderError::cannotCreateFile();
    }
    // Packets of a quiet track (a muted microphone) are not waited for longer than this.
    format->max_interleave_delta = kFragmentMicros;
    // The muxer's own shift takes its zero from the first packet it writes, which under
    // load can be a frame while sound stamped before it is still being encoded; that
    // sound then lands before the zero, and libavformat aborts on it. The timeline is
    // set here instead (see writePackets()).
    format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    // The moov is written before any sample, so an edit list there could say nothing.
    av_dict_set(&options, "use_editlist", "0", 0);
    av_dict_set_int(&options, "frag_duration", kFragmentMicros, 0);
    // Each fragment reaches the file as soon as it is complete, not when the buffer fills.
    format->flush_packets = 1;
    const int header = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (header >= 0)
        avio_flush(format->pb);
    if (header < 0) {
        qCWarning(lcMp4Writer) << "Cannot write the file's header:" << avError(header);
        throw VideoRecorderError::cannotCreateFile();
    }
    headerWritten = true;
}

void LibavMp4Writer::State::addVideoStream()
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        qCWarning(lcMp4Writer) << "No H.264 encoder";
        throw VideoRecorderError::cannotCreateFile();
    }
    videoStream = avformat_new_stream(format, nullptr);
    videoCodec.reset(avcodec_alloc_context3(codec));
    if (!videoStream || !videoCodec)
        throw VideoRecorderError::cannotCreateFile();
    AVCodecContext *c = videoCodec.get();
    c->width = size.width();
    c->height = size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 1'000'000};
    // The nominal rate guides the rate control; the timestamps are the frames' own.
    c->framerate = AVRational{std::max(settings.frameRate, 1), 1};
    c->bit_rate = 8'000'000;
    c->profile = FF_PROFILE_H264_HIGH;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "profile", "high", 0);
    av_opt_set(c->priv_data, "forced-idr", "1", 0);
    // Frames in the order they were grabbed: reordered B-frames gave the fragments of a
    // capture with uneven frame times composition offsets that players read back
    // before the keyframe.
    c->max_b_frames = 0;
    c->gop_size = int(std::max(settings.frameRate, 1) * kKeyframeIntervalMicros / 1'000'000);
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
        qCWarning(lcMp4Writer) << "Cannot open the H.264 encoder:" << avError(opened);
        throw VideoRecorderError::cannotCreateFile();
    }
    avcodec_parameters_from_context(videoStream->codecpar, c);
    videoStream->time_base = c->time_base;
}

void LibavMp4Writer::State::addAudioStream(MediaTrack track)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    auto audio = std::make_unique<AudioTrack>();
    audio->track = track;
    audio->stream = codec ? avformat_new_stream(format, nullptr) : nullptr;
    audio->codec.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!audio->stream || !audio->codec) {
        qCWarning(lcMp4Writer) << "No AAC encoder";
        throw VideoRecorderError::cannotCreateFile();
    }
    AVCodecContext *c = audio->codec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kSampleRate;
    av_channel_layout_default(&c->ch_layout, 2);
    c->bit_rate = 128'000;
    c->time_base = AVRational{1, kSampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
        qCWarning(lcMp4Writer) << "Cannot open the AAC encoder:" << avError(opened);
        throw VideoRecorderError::cannotCreateFile();
    }
    avcodec_parameters_from_context(audio->stream->codecpar, c);
    audio->stream->time_base = c->time_base;
    audio->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, kAudioFrameSamples * 4);
    if (!audio->fifo)
        throw VideoRecorderError::cannotCreateFile();
    audioTracks.push_back(std::move(audio));
}

LibavMp4Writer::LibavMp4Writer(const VideoWriterSettings &settings) : d(std::make_unique<State>())
{
    // The encoders' statistics would otherwise fill standard error at every file's end.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    d->settings = settings;
    d->size = QSize(std::max(settings.frameSize.width() & ~1, 2),
                    std::max(settings.frameSize.height() & ~1, 2));
    try {
        d->open();
    } catch (...) {
        const bool created = d->created;
        d.reset();
        if (created)
            QFile::remove(settings.path);
        throw;
    }
    d->worker = std::thread([state = d.get()] {
        pthread_setname_np(pthread_self(), "Mp4FileWriter");
        state->run();
    });
}

LibavMp4Writer::~LibavMp4Writer()
{
    if (d && d->worker.joinable())
        discard();
}

QSize LibavMp4Writer::encodedSize() const
{
    return d->size;
}

void LibavMp4Writer::beginSession(nanoseconds start)
{
    d->sessionStart = start;
}

bool LibavMp4Writer::isReadyForMore(MediaTrack track) const
{
    if (d->failed)
        return false;
    std::lock_guard lock(d->mutex);
    return d->waiting[int(track)] <
           (track == MediaTrack::Video ? kVideoQueueDepth : kAudioQueueDepth);
}

FramePtr LibavMp4Writer::State::takeVideoFrame()
{
    {
        std::lock_guard lock(mutex);
        if (!spareFrames.empty()) {
            FramePtr frame = std::move(spareFrames.back());
            spareFrames.pop_back();
            return frame;
        }
    }
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

void LibavMp4Writer::State::recycle(FramePtr frame)
{
    std::lock_guard lock(mutex);
    spareFrames.push_back(std::move(frame));
}

void LibavMp4Writer::appendVideo(const QImage &image, nanoseconds time)
{
    if (!d->sessionStart || time < *d->sessionStart || image.isNull() || d->failed)
        return;
    const int64_t micros = (time - *d->sessionStart).count() / 1000;
    // The encoder takes only rising times.
    if (micros <= d->lastVideoTime)
        return;

    QImage converted;
    const QImage *source = &image;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied) {
        converted = image.convertToFormat(QImage::Format_RGB32);
        source = &converted;
    }
    FramePtr frame = d->takeVideoFrame();
    if (!frame || av_frame_make_writable(frame.get()) < 0) {
        d->failEncoding(QStringLiteral("No memory for a video frame"));
        return;
    }
    d->scaler = sws_getCachedContext(d->scaler, source->width(), source->height(), AV_PIX_FMT_BGRA,
                                     d->size.width(), d->size.height(), AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->scaler) {
        d->failEncoding(QStringLiteral("Cannot convert frames of this size"));
        return;
    }
    const uint8_t *sourcePlanes[1] = {source->constBits()};
    const int sourceStrides[1] = {int(source->bytesPerLine())};
    sws_scale(d->scaler, sourcePlanes, sourceStrides, 0, source->height(), frame->data,
              frame->linesize);
    frame->pts = micros;
    d->lastVideoTime = micros;
    {
        std::lock_guard lock(d->mutex);
        d->jobs.push_back({MediaTrack::Video, std::move(frame), {}, micros});
        ++d->waiting[int(MediaTrack::Video)];
    }
    d->wake.notify_one();
}

void LibavMp4Writer::appendAudio(MediaTrack track, const AudioBuffer &buffer, nanoseconds time)
{
    if (!d->sessionStart || time < *d->sessionStart || d->failed || !d->audioTrack(track))
        return;
    const int64_t micros = (time - *d->sessionStart).count() / 1000;
    {
        std::lock_guard lock(d->mutex);
        d->jobs.push_back({track, nullptr, buffer, micros});
        ++d->waiting[int(track)];
    }
    d->wake.notify_one();
}

void LibavMp4Writer::State::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return ending || !jobs.empty(); });
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
            --waiting[int(job.track)];
        }
        if (failed)
            continue;
        if (job.track == MediaTrack::Video)
            encodeVideo(std::move(job.video), job.time);
        else if (AudioTrack *audio = audioTrack(job.track))
            encodeAudio(*audio, job.audio, job.time);
    }
}

bool LibavMp4Writer::State::writePackets(AVCodecContext *codec, AVStream *stream)
{
    for (;;) {
        const int received = avcodec_receive_packet(codec, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            failEncoding(QStringLiteral("Encoding failed: %1").arg(avError(received)));
            return false;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int64_t lead = streamLead[size_t(stream->index)];
        packet->pts += lead;
        packet->dts += lead;
        if (!streamStarted[size_t(stream->index)]) {
            // A track starts at the file's zero: without an edit list the fragments
            // cannot say it starts later, so its first packet lasts until its second
            // (the first frame is shown a moment longer) and the rest keep their times.
            packet->duration += packet->dts;
            packet->pts -= packet->dts;
            packet->dts = 0;
            streamStarted[size_t(stream->index)] = true;
        }
        const int written = av_interleaved_write_frame(format, packet);
        if (written < 0) {
            failWriting(QStringLiteral("Writing the file failed: %1").arg(avError(written)),
                        written);
            return false;
        }
    }
}

bool LibavMp4Writer::State::encode(AVCodecContext *codec, AVStream *stream, AVFrame *frame)
{
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0 && sent != AVERROR_EOF) {
        failEncoding(QStringLiteral("Encoding failed: %1").arg(avError(sent)));
        return false;
    }
    return writePackets(codec, stream);
}

void LibavMp4Writer::State::encodeVideo(FramePtr frame, int64_t time)
{
    frame->pts = time;
    if (lastKeyframeRequest < 0 || time - lastKeyframeRequest >= kKeyframeIntervalMicros) {
        frame->pict_type = AV_PICTURE_TYPE_I;
        lastKeyframeRequest = time;
    } else {
        frame->pict_type = AV_PICTURE_TYPE_NONE;
    }
    if (encode(videoCodec.get(), videoStream, frame.get()))
        ++videoFramesEncoded;
    recycle(std::move(frame));
}

namespace {

AVSampleFormat sampleFormat(AudioSampleFormat format)
{
    switch (format) {
    case AudioSampleFormat::Float32:
        return AV_SAMPLE_FMT_FLT;
    case AudioSampleFormat::Int16:
        return AV_SAMPLE_FMT_S16;
    // Packed 24-bit samples are widened to 32 bits first.
    case AudioSampleFormat::Int24:
        return AV_SAMPLE_FMT_S32;
    case AudioSampleFormat::Unknown:
        break;
    }
    return AV_SAMPLE_FMT_NONE;
}

QByteArray widen24(const QByteArray &data)
{
    const qsizetype count = data.size() / 3;
    QByteArray wide(count * 4, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uint8_t *>(data.constData());
    auto *out = reinterpret_cast<int32_t *>(wide.data());
    for (qsizetype i = 0; i < count; ++i) {
        const uint32_t value = uint32_t(in[3 * i]) << 8 | uint32_t(in[3 * i + 1]) << 16 |
                               uint32_t(in[3 * i + 2]) << 24;
        out[i] = int32_t(value);
    }
    return wide;
}

} // namespace

void LibavMp4Writer::State::encodeAudio(AudioTrack &audio, const AudioBuffer &buffer, int64_t time)
{
    const AVSampleFormat inFormat = sampleFormat(buffer.format);
    if (inFormat == AV_SAMPLE_FMT_NONE || buffer.channels <= 0 || buffer.sampleRate <= 0)
        return;
    const QByteArray data =
        buffer.format == AudioSampleFormat::Int24 ? widen24(buffer.data) : buffer.data;
    const int inSamples = int(data.size() / (av_get_bytes_per_sample(inFormat) * buffer.channels));
    if (inSamples <= 0)
        return;

    if (!audio.resampler || audio.inFormat != inFormat || audio.inChannels != buffer.channels ||
        audio.inRate != buffer.sampleRate) {
        swr_free(&audio.resampler);
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, buffer.channels);
        const int made =
            swr_alloc_set_opts2(&audio.resampler, &audio.codec->ch_layout, AV_SAMPLE_FMT_FLTP,
                                kSampleRate, &inLayout, inFormat, buffer.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (made < 0 || swr_init(audio.resampler) < 0) {
            swr_free(&audio.resampler);
            failEncoding(QStringLiteral("Cannot convert this sound format"));
            return;
        }
        audio.inFormat = inFormat;
        audio.inChannels = buffer.channels;
        audio.inRate = buffer.sampleRate;
    }

    const int64_t position = av_rescale(time, kSampleRate, 1'000'000);
    // Samples at the buffer's start that fall where the track already has sound.
    int64_t overlap = 0;
    int64_t silence = 0;
    if (!audio.started) {
        audio.fifoStart = position;
        audio.started = true;
    } else {
        const int64_t reached = audio.fifoStart + av_audio_fifo_size(audio.fifo);
        const int64_t drift = position - reached;
        if (drift > kAudioResyncSamples) {
            // A stretch without buffers: end what is pending and go on at this buffer's time.
            if (!drainFifo(audio, true))
                return;
            // The last frame was padded to its end, which may lie past this buffer's time.
            overlap = std::max<int64_t>(audio.fifoStart - position, 0);
            audio.fifoStart = std::max(position, audio.fifoStart);
        } else if (drift > kAudioToleranceSamples) {
            silence = drift;
        } else if (drift < -kAudioToleranceSamples) {
            overlap = -drift;
        }
    }
    if (silence > 0) {
        uint8_t **quiet = nullptr;
        if (av_samples_alloc_array_and_samples(&quiet, nullptr, 2, int(silence), AV_SAMPLE_FMT_FLTP,
                                               0) < 0) {
            failEncoding(QStringLiteral("No memory for sound"));
            return;
        }
        av_samples_set_silence(quiet, 0, int(silence), 2, AV_SAMPLE_FMT_FLTP);
        av_audio_fifo_write(audio.fifo, reinterpret_cast<void **>(quiet), int(silence));
        av_freep(&quiet[0]);
        av_freep(&quiet);
    }

    const int outCapacity = swr_get_out_samples(audio.resampler, inSamples);
    uint8_t **converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, 2, std::max(outCapacity, 1),
                                           AV_SAMPLE_FMT_FLTP, 0) < 0) {
        failEncoding(QStringLiteral("No memory for sound"));
        return;
    }
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(data.constData())};
    const int outSamples = swr_convert(audio.resampler, converted, outCapacity, in, inSamples);
    if (outSamples > overlap) {
        void *kept[2] = {converted[0] + overlap * int64_t(sizeof(float)),
                         converted[1] + overlap * int64_t(sizeof(float))};
        av_audio_fifo_write(audio.fifo, kept, outSamples - int(overlap));
    }
    av_freep(&converted[0]);
    av_freep(&converted);
    if (outSamples < 0) {
        failEncoding(QStringLiteral("Sound conversion failed"));
        return;
    }
    drainFifo(audio, false);
}

// Encodes the fifo's whole frames; with `all`, also what is left, padded with silence to
// a whole frame (the encoder takes a short frame only as the very last).
bool LibavMp4Writer::State::drainFifo(AudioTrack &audio, bool all)
{
    AVCodecContext *c = audio.codec.get();
    for (;;) {
        const int available = av_audio_fifo_size(audio.fifo);
        if (available == 0 || (!all && available < kAudioFrameSamples))
            return true;
        FramePtr frame(av_frame_alloc());
        if (!frame) {
            failEncoding(QStringLiteral("No memory for sound"));
            return false;
        }
        frame->nb_samples = kAudioFrameSamples;
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            failEncoding(QStringLiteral("No memory for sound"));
            return false;
        }
        const int taken = std::min(available, kAudioFrameSamples);
        av_audio_fifo_read(audio.fifo, reinterpret_cast<void **>(frame->data), taken);
        if (taken < kAudioFrameSamples)
            av_samples_set_silence(frame->data, taken, kAudioFrameSamples - taken, 2,
                                   c->sample_fmt);
        frame->pts = audio.fifoStart;
        audio.fifoStart += kAudioFrameSamples;
        if (!encode(c, audio.stream, frame.get()))
            return false;
        ++audio.framesEncoded;
    }
}

bool LibavMp4Writer::State::completeFile()
{
    // A track that never got a sample would be left out of the file, moving the tracks
    // after it; one frame of black or silence keeps the layout.
    if (videoFramesEncoded == 0) {
        FramePtr frame = takeVideoFrame();
        if (!frame)
            return false;
        av_frame_make_writable(frame.get());
        const ptrdiff_t linesizes[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2],
                                        frame->linesize[3]};
        av_image_fill_black(frame->data, linesizes, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG,
                            frame->width, frame->height);
        encodeVideo(std::move(frame), 0);
    }
    if (!encode(videoCodec.get(), videoStream, nullptr))
        return false;
    for (auto &audio : audioTracks) {
        if (!audio->started) {
            audio->started = true;
            audio->fifoStart = 0;
            FramePtr silence(av_frame_alloc());
            silence->nb_samples = kAudioFrameSamples;
            silence->format = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_copy(&silence->ch_layout, &audio->codec->ch_layout);
            if (av_frame_get_buffer(silence.get(), 0) < 0)
                return false;
            av_samples_set_silence(silence->data, 0, kAudioFrameSamples, 2, AV_SAMPLE_FMT_FLTP);
            av_audio_fifo_write(audio->fifo, reinterpret_cast<void **>(silence->data),
                                kAudioFrameSamples);
        }
        if (!drainFifo(*audio, true) || !encode(audio->codec.get(), audio->stream, nullptr))
            return false;
    }
    const int trailer = av_write_trailer(format);
    if (trailer < 0) {
        failWriting(QStringLiteral("Cannot complete the file: %1").arg(avError(trailer)), trailer);
        return false;
    }
    const int closed = avio_closep(&format->pb);
    if (closed < 0) {
        failWriting(QStringLiteral("Cannot close the file: %1").arg(avError(closed)), closed);
        return false;
    }
    return !failed;
}

bool LibavMp4Writer::finish()
{
    if (!d->worker.joinable())
        return false;
    {
        std::lock_guard lock(d->mutex);
        d->ending = true;
    }
    d->wake.notify_one();
    d->worker.join();
    if (!d->failed)
        d->completeFile();
    return d->finalise();
}

// Turns the fragments on disk into an ordinary MP4 with its index first, as players and
// the trim editor expect. A file that cannot be remuxed (no room for the copy) stays
// fragmented, which plays as well; one cut off by a failed write loses only its last,
// partly written fragment. False when no video could be kept.
bool LibavMp4Writer::State::finalise()
{
    if (format && format->pb)
        avio_closep(&format->pb);
    const QFileInfo info(settings.path);
    const QString remuxed =
        info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".remux"));
    const Mp4RemuxResult remux = remuxToFaststartMp4(settings.path, remuxed);
    if (remux.ok) {
        if (::rename(QFile::encodeName(remuxed).constData(),
                     QFile::encodeName(settings.path).constData()) == 0)
            return true;
        QFile::remove(remuxed);
    }
    qCWarning(lcMp4Writer) << "The recording stays fragmented:" << remux.problem;
    const qint64 whole = endOfWholeMp4Boxes(settings.path);
    if (whole < info.size() && ::truncate(QFile::encodeName(settings.path).constData(), whole) != 0)
        qCWarning(lcMp4Writer) << "Cannot cut off the partly written fragment:" << strerror(errno);
    return mp4HasVideo(settings.path);
}

std::optional<VideoRecorderError> LibavMp4Writer::failure() const
{
    std::lock_guard lock(d->mutex);
    return d->failure;
}

void LibavMp4Writer::discard()
{
    if (d->worker.joinable()) {
        {
            std::lock_guard lock(d->mutex);
            d->ending = true;
            d->jobs.clear();
        }
        d->wake.notify_one();
        d->worker.join();
    }
    if (d->format && d->format->pb)
        avio_closep(&d->format->pb);
    QFile::remove(d->settings.path);
}
