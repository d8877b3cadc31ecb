#include "LibavMedia.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QTransform>

extern "C" {
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace LibavMedia {

namespace {

struct ScalerDeleter
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};

} // namespace

Input openInput(const QString &path)
{
    AVFormatContext *context = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&context, name.constData(), nullptr, nullptr) < 0)
        return nullptr;
    return Input(context);
}

Codec openDecoder(const AVStream &stream, int threads)
{
    const AVCodec *decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder)
        return nullptr;
    Codec codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0)
        return nullptr;
    codec->thread_count = threads;
    codec->pkt_timebase = stream.time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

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

QImage uprightImage(const AVFrame &frame, const AVStream &stream, QSize bound)
{
    if (frame.width <= 0 || frame.height <= 0)
        return {};
    // Shown size: non-square pixels widened, then the turn the file asks for.
    double shownWidth = frame.width;
    const AVRational aspect = frame.sample_aspect_ratio.num > 0
                                  ? frame.sample_aspect_ratio
                                  : stream.codecpar->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0)
        shownWidth *= av_q2d(aspect);
    const int turn = uprightTurn(stream);
    const bool sideways = turn == 90 || turn == 270;
    const double uprightWidth = sideways ? frame.height : shownWidth;
    const double uprightHeight = sideways ? shownWidth : frame.height;
    const double scale =
        std::min({1.0, bound.width() / uprightWidth, bound.height() / uprightHeight});
    const int width = std::max(1, int(std::lround(shownWidth * scale)));
    const int height = std::max(1, int(std::lround(frame.height * scale)));

    std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), width, height,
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
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) <= 0)
        return {};
    QImage image = padded.copy(0, 0, width, height);
    if (turn != 0)
        image = image.transformed(QTransform().rotate(turn));
    return image;
}

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace LibavMedia
