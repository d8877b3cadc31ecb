#pragma once

// Reading recorded media back with ffprobe, ffmpeg and sox, for tests that check files
// the recorders wrote.

#include <map>
#include <utility>
#include <vector>

#include <QImage>
#include <QJsonObject>
#include <QString>

// ffprobe's JSON for `-show_entries entries`.
QJsonObject probeMedia(const QString &path, const QString &entries);

// (pts, dts) of every packet per stream index, in file order.
std::map<int, std::vector<std::pair<double, double>>> packetTimes(const QString &path);

// The container's duration in seconds.
double mediaDuration(const QString &path);

// Decodes one audio stream into `dir` as WAV and returns its path.
QString extractAudioStream(const QString &path, int stream, const QString &dir);

// sox's estimate of the main frequency of one audio stream.
double roughFrequency(const QString &path, int stream, const QString &dir);

// The decoded video frame at `seconds`, written through `dir`.
QImage frameAt(const QString &path, double seconds, const QString &dir);

// Every video frame as decoded, in presentation order: its time and the picture shrunk
// to `cells` (area-averaged), for tests that follow what the screen showed over time.
struct DecodedFrame
{
    double seconds = 0;
    QImage cells;
};
std::vector<DecodedFrame> decodedFrames(const QString &path, QSize cells);

// What Pillow reads of a GIF: its loop count (-1: none), every frame's duration in
// milliseconds and, given a picture, the PSNR in dB of frame `frame` against it (99 when
// equal, -1 without a picture).
struct PillowGif
{
    bool readable = false;
    int loop = -1;
    std::vector<int> durationsMs;
    double psnr = -1;
};
PillowGif readGifWithPillow(const QString &path, int frame = 0, const QString &picture = {});
