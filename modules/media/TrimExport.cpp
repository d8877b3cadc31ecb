#include "recording/TrimExport.h"

#include "LibavMedia.h"
#include "recording/MediaProbe.h"
#include "recording/TrimExportError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <QLoggingCategory>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

Q_LOGGING_CATEGORY(lcTrimExport, "com.orvelo.capture.TrimExport")

using namespace LibavMedia;

namespace {

constexpr int kSampleRate = 44100;
constexpr int64_t kVideoBitRate = 8'000'000;
constexpr int64_t kAudioBitRate = 128'000;
// Frame times are sums of rounded ticks: a frame this close to a boundary is on it.
constexpr double kTimeSlack = 0.0005;
// Sound this close to where its track has got to continues it; further off, it is placed
// at its own time (silence before it, or what overlaps cut off) so it stays with the
// picture. Resampling shifts chunks by a few samples; this only absorbs that.
constexpr int64_t kAudioToleranceSamples = kSampleRate / 1000;
// A file whose frames stop this long before the length its index promises was cut short.
constexpr double kTruncationSlack = 0.5;

void quietLibav()
{
    // The encoders' statistics would otherwise fill standard error at every export.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

// Where time 0 of the recording lies on its streams' clocks.
double originOf(const AVFormatContext &input)
{
    return input.start_time != AV_NOPTS_VALUE ? double(input.start_time) / AV_TIME_BASE : 0;
}

double frameTime(const AVFrame &frame, const AVStream &stream, double origin)
{
    int64_t ts = frame.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = frame.pts;
    if (ts == AV_NOPTS_VALUE)
        return std::numeric_limits<double>::quiet_NaN();
    return double(ts) * av_q2d(stream.time_base) - origin;
}

int64_t streamTicks(double seconds, const AVStream &stream)
{
    return llround(seconds / av_q2d(stream.time_base));
}

// The rate an export of `stream` is encoded at, which also gives each written frame its
// length: the recording's mean rate, which frames dropped under load bring below the
// rate it was recorded at.
AVRational exportRate(const AVStream &stream)
{
    AVRational rate = stream.avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream.r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{30, 1};
    return rate;
}

// Decodes one stream of an opened input, frame after frame, from wherever it was last
// sought to.
class FrameReader
{
public:
    FrameReader(AVFormatContext &input, int index, Codec codec)
        : m_input(input), m_index(index), m_codec(std::move(codec)), m_packet(av_packet_alloc())
    {
    }

    // The next frame into `into`; false at the stream's end or on a read error.
    bool next(AVFrame &into)
    {
        for (;;) {
            const int received = avcodec_receive_frame(m_codec.get(), &into);
            if (received >= 0)
                return true;
            if (received != AVERROR(EAGAIN) || m_drained)
                return false;
            feed();
        }
    }

    // Back to the keyframe at or before `seconds`.
    void seek(double seconds, double origin)
    {
        const AVStream &stream = *m_input.streams[m_index];
        av_seek_frame(&m_input, m_index, streamTicks(std::max(seconds, 0.0) + origin, stream),
                      AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(m_codec.get());
        m_drained = false;
    }

private:
    void feed()
    {
        for (;;) {
            const int read = av_read_frame(&m_input, m_packet.get());
            if (read < 0) {
                avcodec_send_packet(m_codec.get(), nullptr);
                m_drained = true;
                return;
            }
            const bool ours = m_packet->stream_index == m_index;
            if (ours)
                avcodec_send_packet(m_codec.get(), m_packet.get());
            av_packet_unref(m_packet.get());
            if (ours)
                return;
        }
    }

    AVFormatContext &m_input;
    int m_index;
    Codec m_codec;
    Packet m_packet;
    bool m_drained = false;
};

// The file the export writes, created exclusively and written through libav's I/O.
class OutputFile
{
public:
    explicit OutputFile(const QString &path) : m_file(path) {}
    ~OutputFile()
    {
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }

    // Creates the file; false when it exists or cannot be made.
    bool create()
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            qCWarning(lcTrimExport) << "Cannot create" << m_file.fileName() << m_file.errorString();
            return false;
        }
        m_created = true;
        constexpr int kBufferSize = 1 << 16;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
        m_io = buffer ? avio_alloc_context(buffer, kBufferSize, 1, this, nullptr,
                                           &OutputFile::write, &OutputFile::seek)
                      : nullptr;
        if (!m_io)
            av_free(buffer);
        return m_io != nullptr;
    }

    AVIOContext *io() const { return m_io; }

    // Flushes what libav holds and the file to the disk; false when any write failed.
    bool finish()
    {
        avio_flush(m_io);
        const bool written =
            m_io->error == 0 && !m_failed && m_file.flush() && ::fsync(m_file.handle()) == 0;
        m_file.close();
        return written;
    }

    // Removes the file again, if this created it.
    void discard()
    {
        if (!m_created)
            return;
        m_file.close();
        m_file.remove();
        m_created = false;
    }

private:
    static int write(void *opaque, uint8_t *data, int size)
    {
        auto *self = static_cast<OutputFile *>(opaque);
        if (self->m_file.write(reinterpret_cast<const char *>(data), size) != size) {
            self->m_failed = true;
            return AVERROR(EIO);
        }
        return size;
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<OutputFile *>(opaque);
        QFile &file = self->m_file;
        if (whence & AVSEEK_SIZE)
            return file.size();
        int64_t target = offset;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            target += file.pos();
            break;
        case SEEK_END:
            target += file.size();
            break;
        default:
            return AVERROR(EINVAL);
        }
        return target >= 0 && file.seek(target) ? target : AVERROR(EIO);
    }

    QFile m_file;
    AVIOContext *m_io = nullptr;
    bool m_created = false;
    bool m_failed = false;
};

struct SwrDeleter
{
    void operator()(SwrContext *context) const
    {
        SwrContext *owned = context;
        swr_free(&owned);
    }
};
struct FifoDeleter
{
    void operator()(AVAudioFifo *fifo) const { av_audio_fifo_free(fifo); }
};
struct ScalerDeleter
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
struct OutputDeleter
{
    void operator()(AVFormatContext *context) const { avformat_free_context(context); }
};

class RangeExporter
{
public:
    RangeExporter(const QString &source, const QString &destination, double start, double end,
                  std::stop_token stop)
        : m_source(source), m_file(destination), m_start(start), m_end(end), m_stop(stop)
    {
    }

    void run()
    {
        openInput();
        openOutput();
        if (!m_file.create())
            throw TrimExportError::writeFailed();
        m_output->pb = m_file.io();
        m_output->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (const int header = avformat_write_header(m_output.get(), nullptr); header < 0) {
            qCWarning(lcTrimExport) << "Cannot write the header:" << errorText(header);
            throw TrimExportError::writeFailed();
        }
        transcode();
        finishTracks();
        if (const int trailer = av_write_trailer(m_output.get()); trailer < 0) {
            qCWarning(lcTrimExport) << "Cannot complete the file:" << errorText(trailer);
            throw TrimExportError::writeFailed();
        }
        if (!m_file.finish())
            throw TrimExportError::writeFailed();
    }

    // Takes away a file that a failed run left.
    void discard() { m_file.discard(); }

private:
    struct AudioTrack
    {
        int inIndex = -1;
        Codec decoder;
        Codec encoder;
        AVStream *out = nullptr;
        std::unique_ptr<SwrContext, SwrDeleter> resampler;
        std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
        // Samples of the output timeline placed in the fifo or encoded so far.
        int64_t placed = 0;
        int64_t encoded = 0;
        bool passedEnd = false;
        double lastTime = 0;
    };

    void openInput()
    {
        m_input = LibavMedia::openInput(m_source);
        if (!m_input || avformat_find_stream_info(m_input.get(), nullptr) < 0)
            throw TrimExportError::setupFailed();
        m_origin = originOf(*m_input);
        m_videoIndex = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_videoIndex < 0)
            throw TrimExportError::setupFailed();
        m_videoIn = m_input->streams[m_videoIndex];
        m_videoDecoder = openDecoder(*m_videoIn, 0);
        if (!m_videoDecoder)
            throw TrimExportError::setupFailed();
        for (unsigned i = 0; i < m_input->nb_streams; ++i) {
            AVStream *stream = m_input->streams[i];
            if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            auto track = std::make_unique<AudioTrack>();
            track->inIndex = int(i);
            track->decoder = openDecoder(*stream, 1);
            if (!track->decoder)
                throw TrimExportError::setupFailed();
            m_audio.push_back(std::move(track));
        }
        for (unsigned i = 0; i < m_input->nb_streams; ++i) {
            if (int(i) != m_videoIndex &&
                !std::any_of(m_audio.begin(), m_audio.end(),
                             [i](const auto &track) { return track->inIndex == int(i); }))
                m_input->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    void openOutput()
    {
        AVFormatContext *output = nullptr;
        if (avformat_alloc_output_context2(&output, nullptr, "mp4", nullptr) < 0 || !output)
            throw TrimExportError::setupFailed();
        m_output.reset(output);
        addVideoStream();
        for (auto &track : m_audio)
            addAudioStream(*track);
        m_packet.reset(av_packet_alloc());
        m_converted.reset(av_frame_alloc());
        m_decoded.reset(av_frame_alloc());
        if (!m_packet || !m_converted || !m_decoded)
            throw TrimExportError::setupFailed();
    }

    void addVideoStream()
    {
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        AVStream *stream = codec ? avformat_new_stream(m_output.get(), nullptr) : nullptr;
        m_videoEncoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!stream || !m_videoEncoder)
            throw TrimExportError::setupFailed();
        AVCodecContext *in = m_videoDecoder.get();
        AVCodecContext *c = m_videoEncoder.get();
        // 4:2:0 wants even sides.
        c->width = std::max(in->width & ~1, 2);
        c->height = std::max(in->height & ~1, 2);
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->sample_aspect_ratio = in->sample_aspect_ratio;
        c->color_range = in->color_range;
        c->color_primaries = in->color_primaries;
        c->color_trc = in->color_trc;
        c->colorspace = in->colorspace;
        c->time_base = m_videoIn->time_base;
        const AVRational rate = exportRate(*m_videoIn);
        // The nominal rate guides the rate control; the timestamps are the frames' own.
        c->framerate = rate;
        m_frameTicks = std::max<int64_t>(av_rescale_q(1, av_inv_q(rate), c->time_base), 1);
        c->bit_rate = kVideoBitRate;
        c->profile = FF_PROFILE_H264_HIGH;
        av_opt_set(c->priv_data, "preset", "medium", 0);
        av_opt_set(c->priv_data, "profile", "high", 0);
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int opened = avcodec_open2(c, codec, nullptr); opened < 0) {
            qCWarning(lcTrimExport) << "Cannot open the H.264 encoder:" << errorText(opened);
            throw TrimExportError::setupFailed();
        }
        avcodec_parameters_from_context(stream->codecpar, c);
        stream->time_base = c->time_base;
        // Keep the turn the recording asks players for.
        size_t size = 0;
        if (const uint8_t *matrix =
                av_stream_get_side_data(m_videoIn, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
            if (uint8_t *copy = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, size))
                std::memcpy(copy, matrix, size);
        }
        m_videoOut = stream;
    }

    void addAudioStream(AudioTrack &track)
    {
        const AVCodec *codec = avcodec_find_encoder_by_name("aac");
        track.out = codec ? avformat_new_stream(m_output.get(), nullptr) : nullptr;
        track.encoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!track.out || !track.encoder)
            throw TrimExportError::setupFailed();
        AVCodecContext *c = track.encoder.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = kSampleRate;
        av_channel_layout_default(&c->ch_layout, 2);
        c->bit_rate = kAudioBitRate;
        c->time_base = AVRational{1, kSampleRate};
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int opened = avcodec_open2(c, codec, nullptr); opened < 0) {
            qCWarning(lcTrimExport) << "Cannot open the AAC encoder:" << errorText(opened);
            throw TrimExportError::setupFailed();
        }
        avcodec_parameters_from_context(track.out->codecpar, c);
        track.out->time_base = c->time_base;
        track.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, c->frame_size * 4));
        if (!track.fifo)
            throw TrimExportError::setupFailed();
    }

    void transcode()
    {
        // From the keyframe at or before the start: every stream is sought to that time.
        av_seek_frame(m_input.get(), m_videoIndex,
                      streamTicks(std::max(m_start, 0.0) + m_origin, *m_videoIn),
                      AVSEEK_FLAG_BACKWARD);
        for (;;) {
            if (m_stop.stop_requested())
                throw TrimExportError::cancelled();
            if (m_videoDone && std::all_of(m_audio.begin(), m_audio.end(),
                                           [](const auto &track) { return track->passedEnd; }))
                return;
            const int read = av_read_frame(m_input.get(), m_packet.get());
            if (read == AVERROR_EOF)
                break;
            if (read < 0) {
                qCWarning(lcTrimExport) << "Reading the recording failed:" << errorText(read);
                throw TrimExportError::readFailed();
            }
            const int index = m_packet->stream_index;
            if (index == m_videoIndex) {
                if (!m_videoDone)
                    decodeVideo(m_packet.get());
            } else if (AudioTrack *track = audioTrack(index); track && !track->passedEnd) {
                decodeAudio(*track, m_packet.get());
            }
            av_packet_unref(m_packet.get());
        }
        // The end of the file: what the decoders still hold.
        if (!m_videoDone)
            decodeVideo(nullptr);
        for (auto &track : m_audio) {
            if (!track->passedEnd)
                decodeAudio(*track, nullptr);
        }
        // A file cut short still has the index of its whole length.
        const double length = m_videoIn->duration != AV_NOPTS_VALUE && m_videoIn->duration > 0
                                  ? double(m_videoIn->duration) * av_q2d(m_videoIn->time_base)
                                  : durationOf(*m_input);
        const double reachable = std::min(m_end, length);
        const double frame = double(m_frameTicks) * av_q2d(m_videoEncoder->time_base);
        if (m_lastVideoTime + frame < reachable - kTruncationSlack) {
            qCWarning(lcTrimExport)
                << "The recording ends at" << m_lastVideoTime << "s, before" << reachable << "s";
            throw TrimExportError::readFailed();
        }
    }

    AudioTrack *audioTrack(int index)
    {
        for (auto &track : m_audio) {
            if (track->inIndex == index)
                return track.get();
        }
        return nullptr;
    }

    void decodeVideo(const AVPacket *packet)
    {
        const int sent = avcodec_send_packet(m_videoDecoder.get(), packet);
        if (sent < 0 && sent != AVERROR_EOF)
            qCDebug(lcTrimExport) << "A video packet did not decode:" << errorText(sent);
        while (!m_videoDone && avcodec_receive_frame(m_videoDecoder.get(), m_decoded.get()) >= 0) {
            takeVideoFrame(m_decoded.get());
            av_frame_unref(m_decoded.get());
        }
    }

    // Keeps the frames of [start, end); the last one before the start is held, since it
    // is what shows at the start when no frame falls exactly there.
    void takeVideoFrame(AVFrame *frame)
    {
        const double time = frameTime(*frame, *m_videoIn, m_origin);
        if (std::isnan(time))
            return;
        m_lastVideoTime = std::max(m_lastVideoTime, time);
        if (time < m_start - kTimeSlack) {
            m_held.reset(av_frame_clone(frame));
            return;
        }
        if (time >= m_end - kTimeSlack) {
            m_videoDone = true;
            return;
        }
        if (m_held) {
            if (time > m_start + kTimeSlack)
                encodeVideo(m_held.get(), 0);
            m_held.reset();
        }
        const int64_t startTicks = streamTicks(m_start + m_origin, *m_videoIn);
        int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                    : frame->pts;
        encodeVideo(frame, std::max<int64_t>(ts - startTicks, 0));
    }

    void encodeVideo(AVFrame *frame, int64_t pts)
    {
        if (pts <= m_lastVideoPts)
            return;
        m_lastVideoPts = pts;
        AVCodecContext *c = m_videoEncoder.get();
        AVFrame *input = frame;
        if (frame->format != c->pix_fmt || frame->width != c->width || frame->height != c->height) {
            m_scaler.reset(sws_getCachedContext(
                m_scaler.release(), frame->width, frame->height, AVPixelFormat(frame->format),
                c->width, c->height, c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
            av_frame_unref(m_converted.get());
            m_converted->format = c->pix_fmt;
            m_converted->width = c->width;
            m_converted->height = c->height;
            if (!m_scaler || av_frame_get_buffer(m_converted.get(), 0) < 0)
                throw TrimExportError::setupFailed();
            sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, frame->height,
                      m_converted->data, m_converted->linesize);
            input = m_converted.get();
        }
        const int64_t original = input->pts;
        const AVPictureType type = input->pict_type;
        input->pts = pts;
        // Let the encoder choose its own frame types.
        input->pict_type = AV_PICTURE_TYPE_NONE;
        const int sent = avcodec_send_frame(c, input);
        input->pts = original;
        input->pict_type = type;
        if (sent < 0) {
            qCWarning(lcTrimExport) << "Encoding a frame failed:" << errorText(sent);
            throw TrimExportError::writeFailed();
        }
        writePackets(c, m_videoOut, m_frameTicks);
    }

    void writePackets(AVCodecContext *codec, AVStream *stream, int64_t duration)
    {
        for (;;) {
            const int received = avcodec_receive_packet(codec, m_packetOut.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0) {
                qCWarning(lcTrimExport) << "Encoding failed:" << errorText(received);
                throw TrimExportError::writeFailed();
            }
            if (duration > 0)
                m_packetOut->duration = duration;
            av_packet_rescale_ts(m_packetOut.get(), codec->time_base, stream->time_base);
            m_packetOut->stream_index = stream->index;
            if (const int written = av_interleaved_write_frame(m_output.get(), m_packetOut.get());
                written < 0) {
                qCWarning(lcTrimExport) << "Writing the file failed:" << errorText(written);
                throw TrimExportError::writeFailed();
            }
        }
    }

    void decodeAudio(AudioTrack &track, const AVPacket *packet)
    {
        const int sent = avcodec_send_packet(track.decoder.get(), packet);
        if (sent < 0 && sent != AVERROR_EOF)
            qCDebug(lcTrimExport) << "A sound packet did not decode:" << errorText(sent);
        while (!track.passedEnd &&
               avcodec_receive_frame(track.decoder.get(), m_decoded.get()) >= 0) {
            takeAudioFrame(track, m_decoded.get());
            av_frame_unref(m_decoded.get());
        }
    }

    int64_t limitSamples() const { return llround((m_end - m_start) * kSampleRate); }

    void takeAudioFrame(AudioTrack &track, AVFrame *frame)
    {
        const AVStream &in = *m_input->streams[track.inIndex];
        const double time = frameTime(*frame, in, m_origin);
        if (std::isnan(time) || frame->nb_samples <= 0 || frame->sample_rate <= 0)
            return;
        if (time >= m_end - kTimeSlack) {
            track.passedEnd = true;
            return;
        }
        // Frames that end before the start are not needed at all.
        if (time + double(frame->nb_samples) / frame->sample_rate < m_start - kTimeSlack)
            return;
        if (!track.resampler) {
            SwrContext *made = nullptr;
            if (swr_alloc_set_opts2(&made, &track.encoder->ch_layout, AV_SAMPLE_FMT_FLTP,
                                    kSampleRate, &frame->ch_layout, AVSampleFormat(frame->format),
                                    frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(made) < 0) {
                swr_free(&made);
                throw TrimExportError::setupFailed();
            }
            track.resampler.reset(made);
        }
        const int capacity = swr_get_out_samples(track.resampler.get(), frame->nb_samples);
        std::vector<float> left(size_t(std::max(capacity, 1)));
        std::vector<float> right(left.size());
        uint8_t *planes[2] = {reinterpret_cast<uint8_t *>(left.data()),
                              reinterpret_cast<uint8_t *>(right.data())};
        const int converted =
            swr_convert(track.resampler.get(), planes, capacity,
                        const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        if (converted < 0)
            throw TrimExportError::readFailed();
        const int64_t position = llround((time - m_start) * kSampleRate);
        place(track, planes, converted, position);
    }

    // Puts `count` converted samples that belong at `position` of the output timeline
    // into the track, within [0, limit).
    void place(AudioTrack &track, uint8_t **planes, int count, int64_t position)
    {
        if (count <= 0)
            return;
        if (std::llabs(position - track.placed) <= kAudioToleranceSamples)
            position = track.placed;
        if (position > track.placed)
            appendSilence(track, std::min(position, limitSamples()) - track.placed);
        const int64_t from = std::max(track.placed - position, int64_t(0));
        const int64_t to = std::min<int64_t>(count, limitSamples() - position);
        if (to > from) {
            void *kept[2] = {planes[0] + from * int64_t(sizeof(float)),
                             planes[1] + from * int64_t(sizeof(float))};
            if (av_audio_fifo_write(track.fifo.get(), kept, int(to - from)) < 0)
                throw TrimExportError::writeFailed();
            track.placed = position + to;
        }
        encodeAudio(track, false);
    }

    void appendSilence(AudioTrack &track, int64_t count)
    {
        if (count <= 0)
            return;
        std::vector<float> quiet(size_t(count), 0.0f);
        void *planes[2] = {quiet.data(), quiet.data()};
        if (av_audio_fifo_write(track.fifo.get(), planes, int(count)) < 0)
            throw TrimExportError::writeFailed();
        track.placed += count;
    }

    // Encodes the fifo's whole frames; with `all`, also the rest as a last, shorter frame.
    void encodeAudio(AudioTrack &track, bool all)
    {
        AVCodecContext *c = track.encoder.get();
        for (;;) {
            const int available = av_audio_fifo_size(track.fifo.get());
            if (available == 0 || (!all && available < c->frame_size))
                return;
            const int taken = std::min(available, c->frame_size);
            Frame frame(av_frame_alloc());
            if (!frame)
                throw TrimExportError::writeFailed();
            frame->nb_samples = taken;
            frame->format = c->sample_fmt;
            frame->sample_rate = c->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0)
                throw TrimExportError::writeFailed();
            av_audio_fifo_read(track.fifo.get(), reinterpret_cast<void **>(frame->data), taken);
            frame->pts = track.encoded;
            track.encoded += taken;
            if (const int sent = avcodec_send_frame(c, frame.get()); sent < 0) {
                qCWarning(lcTrimExport) << "Encoding sound failed:" << errorText(sent);
                throw TrimExportError::writeFailed();
            }
            writePackets(c, track.out, 0);
        }
    }

    void finishTracks()
    {
        // A stretch with no frame (a recording shorter than the range) still starts with
        // the frame that shows there.
        if (m_lastVideoPts < 0 && m_held)
            encodeVideo(m_held.get(), 0);
        m_held.reset();
        if (avcodec_send_frame(m_videoEncoder.get(), nullptr) < 0)
            throw TrimExportError::writeFailed();
        writePackets(m_videoEncoder.get(), m_videoOut, m_frameTicks);
        for (auto &track : m_audio) {
            // What the resampler still holds follows on directly.
            if (track->resampler) {
                float left[256];
                float right[256];
                uint8_t *planes[2] = {reinterpret_cast<uint8_t *>(left),
                                      reinterpret_cast<uint8_t *>(right)};
                int flushed = 0;
                while ((flushed = swr_convert(track->resampler.get(), planes, 256, nullptr, 0)) > 0)
                    place(*track, planes, flushed, track->placed);
            }
            // A track with no sound in the range would be left out of the file, moving
            // the tracks after it: a frame of silence keeps the layout.
            if (track->placed == 0)
                appendSilence(*track, track->encoder->frame_size);
            encodeAudio(*track, true);
            if (avcodec_send_frame(track->encoder.get(), nullptr) < 0)
                throw TrimExportError::writeFailed();
            writePackets(track->encoder.get(), track->out, 0);
        }
    }

    QString m_source;
    OutputFile m_file;
    double m_start;
    double m_end;
    std::stop_token m_stop;

    Input m_input;
    double m_origin = 0;
    int m_videoIndex = -1;
    AVStream *m_videoIn = nullptr;
    Codec m_videoDecoder;
    std::vector<std::unique_ptr<AudioTrack>> m_audio;

    std::unique_ptr<AVFormatContext, OutputDeleter> m_output;
    AVStream *m_videoOut = nullptr;
    Codec m_videoEncoder;
    int64_t m_frameTicks = 1;
    std::unique_ptr<SwsContext, ScalerDeleter> m_scaler;
    Packet m_packet;
    Packet m_packetOut{av_packet_alloc()};
    Frame m_decoded;
    Frame m_converted;
    Frame m_held;
    int64_t m_lastVideoPts = -1;
    double m_lastVideoTime = -std::numeric_limits<double>::infinity();
    bool m_videoDone = false;
};

// The times of the video frames on either side of `time` (seconds on the recording's
// timeline): the last one before it and the first at or after it, as the export divides
// frames at a cut; NaN where there is none.
struct FramesAround
{
    double before = std::numeric_limits<double>::quiet_NaN();
    double after = std::numeric_limits<double>::quiet_NaN();
};

// Reads from the keyframe at or before `from` until no packet can still show before the
// first frame found at or after `time`.
FramesAround scanFrom(AVFormatContext &input, const AVStream &stream, double origin, double from,
                      double time, AVPacket &packet)
{
    FramesAround found;
    const double boundary = time - kTimeSlack;
    if (av_seek_frame(&input, stream.index, streamTicks(std::max(from, 0.0) + origin, stream),
                      AVSEEK_FLAG_BACKWARD) < 0)
        return found;
    while (av_read_frame(&input, &packet) >= 0) {
        if (packet.stream_index != stream.index) {
            av_packet_unref(&packet);
            continue;
        }
        const int64_t shown = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        const int64_t decoded = packet.dts != AV_NOPTS_VALUE ? packet.dts : shown;
        av_packet_unref(&packet);
        if (shown == AV_NOPTS_VALUE)
            continue;
        const double seconds = double(shown) * av_q2d(stream.time_base) - origin;
        if (seconds < boundary)
            found.before = std::isnan(found.before) ? seconds : std::max(found.before, seconds);
        else
            found.after = std::isnan(found.after) ? seconds : std::min(found.after, seconds);
        // Packets come in decoding order and no frame shows before it is decoded: once
        // one is decoded at or after the first frame seen past the cut, no later packet
        // can show before that frame, nor before the cut.
        if (!std::isnan(found.after) &&
            double(decoded) * av_q2d(stream.time_base) - origin >= found.after)
            break;
    }
    return found;
}

FramesAround framesAround(AVFormatContext &input, const AVStream &stream, double origin,
                          double time)
{
    Packet packet(av_packet_alloc());
    if (!packet)
        return {};
    // Seeking goes by decoding times, which reordered frames put well before the times
    // they show: a keyframe sought for may show after the cut. Further back until the
    // frame before the cut is among those read, or the file's start is.
    for (double back = 1.0;; back *= 2) {
        const FramesAround found = scanFrom(input, stream, origin, time - back, time, *packet);
        if (!std::isnan(found.before) || time - back <= 0)
            return found;
    }
}

} // namespace

double TrimExport::lengthTolerance(const QString &path, double start, double end)
{
    constexpr double recordedFrame = 1.0 / 30;
    quietLibav();
    Input input = openInput(path);
    if (!input || avformat_find_stream_info(input.get(), nullptr) < 0)
        return recordedFrame;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return recordedFrame;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (int(i) != index)
            input->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream &stream = *input->streams[index];
    const double origin = originOf(*input);
    // The last frame written lasts the mean frame interval.
    double tolerance = av_q2d(av_inv_q(exportRate(stream)));
    // It is the last frame before the end, which in the recording showed until the next
    // one: the export ends up to that interval early.
    const FramesAround atEnd = framesAround(*input, stream, origin, end);
    if (!std::isnan(atEnd.before))
        tolerance =
            std::max(tolerance, (std::isnan(atEnd.after) ? end : atEnd.after) - atEnd.before);
    // A start before the first frame: the file begins with that frame.
    const FramesAround atStart = framesAround(*input, stream, origin, start);
    if (std::isnan(atStart.before) && !std::isnan(atStart.after))
        tolerance = std::max(tolerance, atStart.after - start);
    return std::isfinite(tolerance) ? tolerance : recordedFrame;
}

double TrimExport::videoEnd(const QString &path, double length)
{
    LibavMedia::Input input = LibavMedia::openInput(path);
    if (!input || avformat_find_stream_info(input.get(), nullptr) < 0)
        return length;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return length;
    const AVStream &stream = *input->streams[index];
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0)
        return length;
    const double origin =
        input->start_time != AV_NOPTS_VALUE ? double(input->start_time) / AV_TIME_BASE : 0;
    const double start = stream.start_time != AV_NOPTS_VALUE
                             ? double(stream.start_time) * av_q2d(stream.time_base)
                             : origin;
    const double end = start - origin + double(stream.duration) * av_q2d(stream.time_base);
    return std::isfinite(end) && end > 0 ? std::min(end, length) : length;
}

double TrimExport::usableDuration(const QString &path)
{
    return usableDuration(MediaProbe::duration(path, QStringLiteral("mp4")));
}

QList<QImage> TrimExport::thumbnails(const QString &path, double duration)
{
    quietLibav();
    Input input = openInput(path);
    if (!input || avformat_find_stream_info(input.get(), nullptr) < 0)
        return {};
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return {};
    AVStream &stream = *input->streams[index];
    Codec codec = openDecoder(stream, 0);
    if (!codec)
        return {};
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (int(i) != index)
            input->streams[i]->discard = AVDISCARD_ALL;
    }
    const double origin = originOf(*input);
    FrameReader reader(*input, index, std::move(codec));

    // The two frames around the reading position, so that a time between them needs no
    // seek; `later` is the last one decoded.
    struct Decoded
    {
        Frame frame{av_frame_alloc()};
        double time = 0;
        bool valid = false;
    };
    Decoded earlier;
    Decoded later;
    Decoded spare;
    const auto advance = [&] {
        av_frame_unref(spare.frame.get());
        if (!reader.next(*spare.frame))
            return false;
        spare.time = frameTime(*spare.frame, stream, origin);
        spare.valid = !std::isnan(spare.time);
        std::swap(earlier, later);
        std::swap(later, spare);
        return true;
    };

    QList<QImage> pictures;
    for (const double time : thumbnailTimes(duration)) {
        const AVIndexEntry *key = avformat_index_get_entry_from_timestamp(
            &stream, streamTicks(time + origin, stream), AVSEEK_FLAG_BACKWARD);
        const double keyTime = key ? double(key->timestamp) * av_q2d(stream.time_base) - origin : 0;
        // Decoding on from where the reader is beats a seek unless a keyframe lies between.
        bool decodeOn = false;
        if (later.valid && later.time <= time)
            decodeOn = keyTime <= later.time + kTimeSlack;
        else if (later.valid && earlier.valid)
            decodeOn = earlier.time <= time;
        if (!decodeOn) {
            reader.seek(time, origin);
            earlier.valid = later.valid = false;
        }
        bool ended = false;
        while (!ended && (!later.valid || later.time < time))
            ended = !advance();
        // The nearest of the frames on either side of the time, within the tolerance.
        const Decoded *nearest = nullptr;
        for (const Decoded *candidate : {&earlier, &later}) {
            if (!candidate->valid || std::abs(candidate->time - time) > thumbnailTolerance)
                continue;
            if (!nearest || std::abs(candidate->time - time) < std::abs(nearest->time - time))
                nearest = candidate;
        }
        if (!nearest)
            continue;
        const QImage picture = uprightImage(*nearest->frame, stream, thumbnailBound);
        if (!picture.isNull())
            pictures.append(picture);
    }
    return pictures;
}

void TrimExport::exportRange(const QString &source, const QString &destination, double start,
                             double end, std::stop_token stop)
{
    quietLibav();
    if (!std::isfinite(start) || !std::isfinite(end) || end <= start)
        throw TrimExportError::setupFailed();
    RangeExporter exporter(source, destination, std::max(start, 0.0), end, stop);
    try {
        exporter.run();
    } catch (...) {
        exporter.discard();
        throw;
    }
}
