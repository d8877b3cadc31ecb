#pragma once

// Recordings for the trim tests, made by ffmpeg, and what ffmpeg, ffprobe and Python
// say of the files the trim writes.

#include <QImage>
#include <QString>
#include <QStringList>

// An MP4 like the recorder's: testsrc H.264 640×360 at 30 fps with a keyframe every
// 2 s, its hue turned by 84° a frame so that neighbouring frames tell apart, then two
// AAC tracks, a 440 Hz tone at 48 kHz and a 1000 Hz tone at 44.1 kHz.
// With `faststart` its index comes first, so a copy cut short still opens.
QString makeTrimRecording(const QString &path, double seconds, bool faststart = false);

// Six seconds of testsrc H.264 320×240 recorded at 30 fps that lost frames, each kept
// frame at its own time and no sound: every frame up to 1.967 s, none until 5.033 s,
// then two of every three. Its mean frame interval is 179/2400 s (about 0.075 s).
QString makeRecordingWithDroppedFrames(const QString &path);

// "codec_type:codec_name" of every stream, in order, e.g. "video:h264".
QStringList streamLayout(const QString &path);

// The video stream's H.264 profile ("High"), frame rate and frame count.
struct VideoFacts
{
    QString profile;
    double frameRate = 0;
    int frames = 0;
};
VideoFacts videoFacts(const QString &path);

// Frame `index` (counted in decoding order from the first) of the video, as ffmpeg
// decodes it, saved as `png`.
QImage decodedFrame(const QString &path, int index, const QString &png);

// ffmpeg's PSNR of two pictures of one size, in dB (1000 when they are equal).
double psnrOf(const QString &firstPng, const QString &secondPng);

// The file's SHA-256 in hexadecimal by Python's hashlib; empty when it is unreadable.
QString sha256Hex(const QString &path);

// Keeps the first half of the file's bytes.
void truncateToHalf(const QString &path);

// Names in `folder` that are not `except`.
QStringList otherEntries(const QString &folder, const QStringList &except);
