#include "RecordedMedia.h"

#include "ToolRun.h"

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
        probeMedia(path, QStringLiteral("packet=stream_index,pts_time,dts_time"))[u"packets"].toArray();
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
