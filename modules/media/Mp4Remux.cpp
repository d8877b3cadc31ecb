#include "recording/Mp4Remux.h"

#include "LibavMedia.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

extern "C" {
#include <libavutil/dict.h>
}

Q_LOGGING_CATEGORY(lcMp4Remux, "com.orvelo.capture.Mp4Remux")

namespace {

// End of the last whole fragment or other top-level box: where a file cut off mid-write
// stops making sense. Equal to the size for a complete file. A fragment's index (moof)
// whose media (mdat) was cut off is left out with it.
qint64 endOfWholeBoxes(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 at = 0;
    qint64 lastMoof = -1;
    bool lastWasMoof = false;
    while (at + 8 <= size) {
        file.seek(at);
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            break;
        const auto byte = [&head](int i) { return quint64(quint8(head[i])); };
        quint64 length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (length == 1) {
            if (head.size() < 16)
                break;
            length = 0;
            for (int i = 8; i < 16; ++i)
                length = length << 8 | byte(i);
        } else if (length == 0) {
            length = quint64(size - at); // runs to the end of the file
        }
        if (length < 8 || at + qint64(length) > size)
            break;
        lastWasMoof = head.mid(4, 4) == "moof";
        if (lastWasMoof)
            lastMoof = at;
        at += qint64(length);
    }
    if (at < size && lastWasMoof)
        return lastMoof;
    return at;
}

int errnoOf(int code)
{
    return code < 0 && code > -4096 ? -code : 0;
}

struct OutputDeleter
{
    void operator()(AVFormatContext *context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

} // namespace

qint64 endOfWholeMp4Boxes(const QString &path)
{
    return endOfWholeBoxes(path, QFileInfo(path).size());
}

bool mp4HasVideo(const QString &path)
{
    LibavMedia::Input input = LibavMedia::openInput(path);
    if (!input)
        return false;
    LibavMedia::Packet packet(av_packet_alloc());
    while (packet && av_read_frame(input.get(), packet.get()) >= 0) {
        const bool video =
            input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        av_packet_unref(packet.get());
        if (video)
            return true;
    }
    return false;
}

Mp4RemuxResult remuxToFaststartMp4(const QString &source, const QString &destination)
{
    Mp4RemuxResult result;
    const auto fail = [&](const QString &problem, int code = 0) {
        result.ok = false;
        result.problem = problem;
        result.writeErrno = errnoOf(code);
        qCWarning(lcMp4Remux) << "Remux of" << QFileInfo(source).fileName() << "failed:" << problem;
        return result;
    };

    const qint64 size = QFileInfo(source).size();
    LibavMedia::Input input = LibavMedia::openInput(source);
    if (!input)
        return fail(QStringLiteral("not readable as MP4"));
    // Bytes past this were cut off while being written: a packet reaching them is
    // incomplete, and its track ends before it.
    const bool cut = endOfWholeBoxes(source, size) < size;

    const QByteArray path = QFile::encodeName(destination);
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail(QStringLiteral("cannot create the destination"), AVERROR(errno));
    ::close(fd);

    AVFormatContext *made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "mp4", path.constData()) < 0 || !made) {
        QFile::remove(destination);
        return fail(QStringLiteral("no MP4 muxer"));
    }
    std::unique_ptr<AVFormatContext, OutputDeleter> output(made);

    std::vector<int> mapping(input->nb_streams, -1);
    std::vector<bool> ended(input->nb_streams, false);
    int videoIndex = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *in = input->streams[i];
        const AVMediaType type = in->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream *out = avformat_new_stream(output.get(), nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
            QFile::remove(destination);
            return fail(QStringLiteral("cannot add a track"));
        }
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        mapping[i] = out->index;
        if (type == AVMEDIA_TYPE_VIDEO && videoIndex < 0)
            videoIndex = int(i);
    }
    if (videoIndex < 0) {
        QFile::remove(destination);
        return fail(QStringLiteral("no video track"));
    }

    const auto removeAndFail = [&](const QString &problem, int code) {
        output.reset();
        QFile::remove(destination);
        return fail(problem, code);
    };
    int code = avio_open(&output->pb, path.constData(), AVIO_FLAG_WRITE);
    if (code < 0)
        return removeAndFail(QStringLiteral("cannot open the destination"), code);
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "faststart", 0);
    code = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (code < 0)
        return removeAndFail(QStringLiteral("cannot write the header"), code);

    LibavMedia::Packet packet(av_packet_alloc());
    if (!packet)
        return removeAndFail(QStringLiteral("no memory"), 0);
    for (;;) {
        // A read error in a cut-off file is where its readable part ends.
        if (av_read_frame(input.get(), packet.get()) < 0)
            break;
        const int index = packet->stream_index;
        if (index < 0 || unsigned(index) >= mapping.size() || mapping[index] < 0 || ended[index]) {
            av_packet_unref(packet.get());
            continue;
        }
        if ((cut && packet->pos >= 0 && packet->pos + packet->size >= size) ||
            (packet->flags & AV_PKT_FLAG_CORRUPT)) {
            ended[index] = true;
            av_packet_unref(packet.get());
            continue;
        }
        AVStream *out = output->streams[mapping[index]];
        av_packet_rescale_ts(packet.get(), input->streams[index]->time_base, out->time_base);
        packet->stream_index = out->index;
        packet->pos = -1;
        if (index == videoIndex)
            ++result.videoPackets;
        code = av_interleaved_write_frame(output.get(), packet.get());
        if (code < 0)
            return removeAndFail(
                QStringLiteral("writing failed: %1").arg(LibavMedia::errorText(code)), code);
    }
    if (result.videoPackets == 0)
        return removeAndFail(QStringLiteral("no readable video"), 0);
    code = av_write_trailer(output.get());
    if (code < 0)
        return removeAndFail(
            QStringLiteral("cannot complete the file: %1").arg(LibavMedia::errorText(code)), code);
    if (output->pb->error < 0)
        return removeAndFail(QStringLiteral("writing failed"), output->pb->error);
    code = avio_closep(&output->pb);
    if (code < 0)
        return removeAndFail(QStringLiteral("cannot close the file"), code);
    result.ok = true;
    return result;
}
