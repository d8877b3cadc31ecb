#include "recording/MediaProbe.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QFile>
#include <QImageReader>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace {

const QString gifExtension = QStringLiteral("gif");

struct InputDeleter
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecDeleter
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct ScalerDeleter
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
using Input = std::unique_ptr<AVFormatContext, InputDeleter>;

Input openInput(const QString &path)
{
    AVFormatContext *context = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&context, name.constData(), nullptr, nullptr) < 0)
        return nullptr;
    return Input(context);
}

// The container's duration, or failing that the longest stream's; 0 when neither is
// known.
double durationOf(const AVFormatContext &context)
{
    if (context.duration != AV_NOPTS_VALUE && context.duration > 0)
        return double(context.duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream *stream = context.streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
    }
    return std::isfinite(longest) ? longest : 0;
}

// Clockwise turn in whole quarter turns (0, 90, 180, 270) that shows the stream
// upright, from its display matrix.
int uprightTurn(const AVStream &stream)
{
    const uint8_t *matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (!std::isfinite(angle))
        return 0;
    const int quarter = int(std::lround(angle / 90.0)) % 4;
    return (quarter + 4) % 4 * 90;
}

QImage decodeFirstFrame(AVFormatContext &context, QSize bound)
{
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(&context, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return {};
    const AVStream &stream = *context.streams[index];
    std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0)
        return {};
    // One frame is wanted: frame threads would only add start-up delay.
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return {};
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame)
        return {};
    bool decoded = false;
    while (!decoded && av_read_frame(&context, packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            decoded = avcodec_receive_frame(codec.get(), frame.get()) >= 0;
        av_packet_unref(packet.get());
    }
    if (!decoded && avcodec_send_packet(codec.get(), nullptr) >= 0)
        decoded = avcodec_receive_frame(codec.get(), frame.get()) >= 0;
    if (!decoded || frame->width <= 0 || frame->height <= 0)
        return {};

    // Shown size: non-square pixels widened, then the turn the file asks for.
    double shownWidth = frame->width;
    const AVRational aspect = frame->sample_aspect_ratio.num > 0
                                  ? frame->sample_aspect_ratio
                                  : stream.codecpar->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0)
        shownWidth *= av_q2d(aspect);
    const int turn = uprightTurn(stream);
    const bool sideways = turn == 90 || turn == 270;
    const double uprightWidth = sideways ? frame->height : shownWidth;
    const double uprightHeight = sideways ? shownWidth : frame->height;
    const double scale =
        std::min({1.0, bound.width() / uprightWidth, bound.height() / uprightHeight});
    const int width = std::max(1, int(std::lround(shownWidth * scale)));
    const int height = std::max(1, int(std::lround(frame->height * scale)));

    std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                       AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    // The converter writes whole groups of pixels, past the end of a row whose width is
    // not a multiple of the group and so past the end of an exact-size image: it gets
    // rows padded to 16 pixels and a spare row, and the picture is cut out afterwards.
    const int paddedWidth = (width + 15) / 16 * 16;
    QImage padded(paddedWidth, height + 1, QImage::Format_RGB32);
    if (padded.isNull())
        return {};
    uint8_t *planes[4] = {padded.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(padded.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <=
        0)
        return {};
    QImage image = padded.copy(0, 0, width, height);
    if (turn != 0)
        image = image.transformed(QTransform().rotate(turn));
    return image;
}

} // namespace

MediaProbe::FirstFrameAndDuration MediaProbe::firstFrameAndDuration(const QString &path,
                                                                    const QString &ext, QSize bound)
{
    FirstFrameAndDuration result;
    if (ext == gifExtension) {
        QImageReader reader(path);
        result.firstFrame = reader.read();
        return result;
    }
    Input input = openInput(path);
    if (!input)
        return result;
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return result;
    result.duration = durationOf(*input);
    result.firstFrame = decodeFirstFrame(*input, bound);
    return result;
}

double MediaProbe::duration(const QString &path, const QString &ext)
{
    if (ext == gifExtension)
        return 0;
    Input input = openInput(path);
    if (!input)
        return 0;
    const double fromHeader = durationOf(*input);
    if (fromHeader > 0)
        return fromHeader;
    // Containers that keep no length in their header need their packets looked at.
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return 0;
    return durationOf(*input);
}
