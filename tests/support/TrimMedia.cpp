#include "support/TrimMedia.h"

#include "support/RecordedMedia.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

QString makeTrimRecording(const QString &path, double seconds, bool faststart)
{
    const QString length = QString::number(seconds);
    QStringList arguments{s("-v"),
                          s("error"),
                          s("-y"),
                          s("-f"),
                          s("lavfi"),
                          s("-i"),
                          s("testsrc=size=640x360:rate=30:duration=") + length + s(",hue=h=t*2520"),
                          s("-f"),
                          s("lavfi"),
                          s("-i"),
                          s("sine=frequency=440:sample_rate=48000:duration=") + length,
                          s("-f"),
                          s("lavfi"),
                          s("-i"),
                          s("sine=frequency=1000:sample_rate=44100:duration=") + length,
                          s("-map"),
                          s("0:v"),
                          s("-map"),
                          s("1:a"),
                          s("-map"),
                          s("2:a"),
                          s("-c:v"),
                          s("libx264"),
                          s("-pix_fmt"),
                          s("yuv420p"),
                          s("-g"),
                          s("60"),
                          s("-c:a"),
                          s("aac"),
                          s("-b:a"),
                          s("128k")};
    if (faststart)
        arguments << s("-movflags") << s("+faststart");
    arguments << path;
    const ToolRun run = runTool(s("ffmpeg"), arguments, {}, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return path;
}

QString makeRecordingWithDroppedFrames(const QString &path)
{
    const ToolRun run = runTool(s("ffmpeg"),
                                {s("-v"), s("error"), s("-y"), s("-f"), s("lavfi"), s("-i"),
                                 s("testsrc=size=320x240:rate=30:duration=6"), s("-vf"),
                                 s("select='lt(n\\,60)+gte(n\\,150)*gt(mod(n\\,3)\\,0)'"),
                                 s("-fps_mode"), s("passthrough"), s("-c:v"), s("libx264"),
                                 s("-pix_fmt"), s("yuv420p"), s("-g"), s("30"), path},
                                {}, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return path;
}

QStringList streamLayout(const QString &path)
{
    QStringList layout;
    const QJsonArray streams =
        probeMedia(path, s("stream=codec_type,codec_name"))[u"streams"].toArray();
    for (const QJsonValue &stream : streams) {
        const QJsonObject facts = stream.toObject();
        layout << facts[u"codec_type"].toString() + u':' + facts[u"codec_name"].toString();
    }
    return layout;
}

VideoFacts videoFacts(const QString &path)
{
    const ToolRun run = runTool(s("ffprobe"), {s("-v"), s("error"), s("-select_streams"), s("v:0"),
                                               s("-count_frames"), s("-show_entries"),
                                               s("stream=profile,avg_frame_rate,nb_read_frames"),
                                               s("-of"), s("json"), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject stream =
        QJsonDocument::fromJson(run.output).object()[u"streams"].toArray().first().toObject();
    VideoFacts facts;
    facts.profile = stream[u"profile"].toString();
    const QStringList rate = stream[u"avg_frame_rate"].toString().split(u'/');
    if (rate.size() == 2 && rate[1].toDouble() > 0)
        facts.frameRate = rate[0].toDouble() / rate[1].toDouble();
    facts.frames = stream[u"nb_read_frames"].toString().toInt();
    return facts;
}

QImage decodedFrame(const QString &path, int index, const QString &png)
{
    const ToolRun run = runTool(s("ffmpeg"), {s("-v"), s("error"), s("-y"), s("-i"), path, s("-vf"),
                                              s("select=eq(n\\,%1)").arg(index), s("-vsync"),
                                              s("0"), s("-frames:v"), s("1"), png});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QImage(png);
}

double psnrOf(const QString &firstPng, const QString &secondPng)
{
    const ToolRun run =
        runTool(s("ffmpeg"), {s("-v"), s("info"), s("-i"), firstPng, s("-i"), secondPng,
                              s("-lavfi"), s("psnr"), s("-f"), s("null"), s("-")});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QRegularExpressionMatch match =
        QRegularExpression(s("PSNR .*average:(\\S+)")).match(QString::fromUtf8(run.errors));
    if (!match.hasMatch()) {
        ADD_FAILURE() << "no PSNR from ffmpeg: " << run.errors.toStdString();
        return 0;
    }
    const QString value = match.captured(1);
    return value == s("inf") ? 1000 : value.toDouble();
}

QString sha256Hex(const QString &path)
{
    const ToolRun run =
        runTool(s("/usr/bin/python3"),
                {s("-c"),
                 s("import hashlib, sys\n"
                   "print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())"),
                 path});
    return run.exitCode == 0 ? QString::fromUtf8(run.output).trimmed() : QString();
}

void truncateToHalf(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() / 2)) << path.toStdString();
}

QStringList otherEntries(const QString &folder, const QStringList &except)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : except)
        names.removeAll(name);
    return names;
}
