#include "RecordedMedia.h"

#include "ToolRun.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

QJsonObject probeMedia(const QString &path, const QString &entries)
{
    const ToolRun run =
        runTool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 entries, QStringLiteral("-of"), QStringLiteral("json"), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QJsonDocument::fromJson(run.output).object();
}

std::map<int, std::vector<std::pair<double, double>>> packetTimes(const QString &path)
{
    std::map<int, std::vector<std::pair<double, double>>> times;
    const QJsonArray packets =
        probeMedia(path, QStringLiteral("packet=stream_index,pts_time,dts_time"))[u"packets"]
            .toArray();
    for (const QJsonValue &packet : packets) {
        const QJsonObject p = packet.toObject();
        times[p[u"stream_index"].toInt()].emplace_back(p[u"pts_time"].toString().toDouble(),
                                                       p[u"dts_time"].toString().toDouble());
    }
    return times;
}

double mediaDuration(const QString &path)
{
    return probeMedia(path, QStringLiteral("format=duration"))[u"format"][u"duration"]
        .toString()
        .toDouble();
}

QString extractAudioStream(const QString &path, int stream, const QString &dir)
{
    const QString wav = dir + QStringLiteral("/stream-%1.wav").arg(stream);
    const ToolRun extract = runTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
         QStringLiteral("-map"), QStringLiteral("0:%1").arg(stream), QStringLiteral("-y"), wav});
    EXPECT_EQ(extract.exitCode, 0) << extract.errors.toStdString();
    return wav;
}

double roughFrequency(const QString &path, int stream, const QString &dir)
{
    const QString wav = extractAudioStream(path, stream, dir);
    const ToolRun stat =
        runTool(QStringLiteral("sox"), {wav, QStringLiteral("-n"), QStringLiteral("remix"),
                                        QStringLiteral("1"), QStringLiteral("stat")});
    for (const QByteArray &line : stat.errors.split('\n')) {
        if (line.startsWith("Rough   frequency:"))
            return line.mid(18).trimmed().toDouble();
    }
    ADD_FAILURE() << "no frequency from sox: " << stat.errors.toStdString();
    return 0;
}

QImage frameAt(const QString &path, double seconds, const QString &dir)
{
    const QString png = dir + QStringLiteral("/frame-%1.png").arg(seconds);
    const ToolRun run =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
                 QString::number(seconds), QStringLiteral("-i"), path, QStringLiteral("-frames:v"),
                 QStringLiteral("1"), QStringLiteral("-y"), png});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QImage(png);
}

std::vector<DecodedFrame> decodedFrames(const QString &path, QSize cells)
{
    std::vector<DecodedFrame> frames;
    QJsonArray probed;
    for (const QJsonValue &frame :
         probeMedia(path, QStringLiteral("frame=media_type,pts_time"))[u"frames"].toArray()) {
        if (frame[u"media_type"].toString() == u"video")
            probed.append(frame);
    }
    const ToolRun decode =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                 QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-fps_mode"),
                 QStringLiteral("passthrough"), QStringLiteral("-vf"),
                 QStringLiteral("scale=%1:%2:flags=area").arg(cells.width()).arg(cells.height()),
                 QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                 QStringLiteral("rgb24"), QStringLiteral("-")});
    EXPECT_EQ(decode.exitCode, 0) << decode.errors.toStdString();
    const qsizetype frameBytes = qsizetype(cells.width()) * cells.height() * 3;
    const qsizetype count = std::min<qsizetype>(probed.size(), decode.output.size() / frameBytes);
    EXPECT_EQ(probed.size(), decode.output.size() / frameBytes) << "ffprobe and ffmpeg disagree";
    for (qsizetype i = 0; i < count; ++i) {
        QImage cellsImage(reinterpret_cast<const uchar *>(decode.output.constData()) +
                              i * frameBytes,
                          cells.width(), cells.height(), cells.width() * 3, QImage::Format_RGB888);
        frames.push_back({probed.at(i)[u"pts_time"].toString().toDouble(), cellsImage.copy()});
    }
    std::sort(frames.begin(), frames.end(),
              [](const DecodedFrame &a, const DecodedFrame &b) { return a.seconds < b.seconds; });
    return frames;
}

PillowGif readGifWithPillow(const QString &path, int frame, const QString &picture)
{
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "import sys, math, json\n"
                     "from PIL import Image, ImageSequence, ImageChops, ImageStat\n"
                     "im = Image.open(sys.argv[1])\n"
                     "loop = im.info.get('loop', -1)\n"
                     "durations = [f.info.get('duration') for f in ImageSequence.Iterator(im)]\n"
                     "psnr = -1\n"
                     "if sys.argv[3]:\n"
                     "    im.seek(int(sys.argv[2]))\n"
                     "    diff = ImageChops.difference(im.convert('RGB'), "
                     "Image.open(sys.argv[3]).convert('RGB'))\n"
                     "    mse = sum(r * r for r in ImageStat.Stat(diff).rms) / 3\n"
                     "    psnr = 10 * math.log10(255 * 255 / mse) if mse else 99\n"
                     "print(json.dumps({'loop': loop, 'durations': durations, 'psnr': psnr}))\n"),
                 path, QString::number(frame), picture});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    PillowGif gif;
    const QJsonObject facts = QJsonDocument::fromJson(run.output).object();
    if (run.exitCode != 0 || facts.isEmpty())
        return gif;
    gif.readable = true;
    gif.loop = facts[u"loop"].toInt();
    for (const QJsonValue &duration : facts[u"durations"].toArray())
        gif.durationsMs.push_back(duration.toInt());
    gif.psnr = facts[u"psnr"].toDouble();
    return gif;
}
