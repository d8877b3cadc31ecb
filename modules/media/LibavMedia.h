#pragma once

// What the readers of recordings share of libav (MediaProbe, TrimExport): owners for its
// objects, opening a file, its length, and turning a decoded video frame into an upright
// picture. It names libav's types: include it from .cpp files only.

#include <memory>

#include <QImage>
#include <QSize>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace LibavMedia {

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
using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// The opened container, or null when the file cannot be opened as media.
Input openInput(const QString &path);

// A decoder opened for `stream`, or null; `threads` 0 lets libav choose.
Codec openDecoder(const AVStream &stream, int threads);

// The container's duration, or failing that the longest stream's; 0 when neither is
// known.
double durationOf(const AVFormatContext &context);

// Clockwise turn in whole quarter turns (0, 90, 180, 270) that shows the stream
// upright, from its display matrix.
int uprightTurn(const AVStream &stream);

// The frame as the viewer sees it (non-square pixels widened, turned upright), scaled
// down (never up) to fit `bound`; null when it cannot be converted.
QImage uprightImage(const AVFrame &frame, const AVStream &stream, QSize bound);

// libav's text for an error code, for logs.
QString errorText(int code);

} // namespace LibavMedia
