#include "recording/MediaProbe.h"

#include "LibavMedia.h"

#include <QImageReader>

namespace {

using namespace LibavMedia;

const QString gifExtension = QStringLiteral("gif");

QImage decodeFirstFrame(AVFormatContext &context, QSize bound)
{
    const int index = av_find_best_stream(&context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return {};
    const AVStream &stream = *context.streams[index];
    // One frame is wanted: frame threads would only add start-up delay.
    Codec codec = openDecoder(stream, 1);
    if (!codec)
        return {};
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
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
    if (!decoded)
        return {};
    return uprightImage(*frame, stream, bound);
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
