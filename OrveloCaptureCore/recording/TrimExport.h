#pragma once

#include <stop_token>

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// What the trim editor does with a recording's file through libav: its usable length,
// the pictures of its thumbnail strip, and a re-encoded copy of a stretch of it. Every
// operation blocks; call them off the GUI thread. Any thread may call them, several at
// once.
class TrimExport
{
public:
    static constexpr int thumbnailCount = 14;
    static constexpr QSize thumbnailBound{240, 140};
    // A strip picture may come from a frame this many seconds before or after its time.
    static constexpr double thumbnailTolerance = 0.3;
    // The shortest length the editor works with.
    static constexpr double shortestDuration = 0.1;

    // `seconds`, or shortestDuration when it is shorter or not a finite number.
    static double usableDuration(double seconds);
    // The recording's length through usableDuration: an unreadable file gives 0.1.
    static double usableDuration(const QString &path);

    // The strip's times: thumbnailCount of them from 0 to `duration` (made usable)
    // inclusive, evenly spaced.
    static QList<double> thumbnailTimes(double duration);

    // Where the video's last frame ends, on the timeline the strip and the export share
    // (seconds from the container's start); `length` when it cannot be told. A sound
    // track that runs on after the last frame makes the container longer than any
    // stretch an export can write, so the editor's handles stop here.
    static double videoEnd(const QString &path, double length);

    // A picture, upright and scaled down to fit thumbnailBound, for every time of
    // thumbnailTimes(duration) that has a frame within thumbnailTolerance; the others are
    // left out. Empty when the file has no readable video.
    static QList<QImage> thumbnails(const QString &path, double duration);

    // Writes [start, end) of the MP4 at `source` to a new file at `destination`: H.264
    // High at 8 Mb/s and one AAC track (44.1 kHz stereo, 128 kb/s) per audio track of
    // the source, in their order. Its first frame is the one the source shows at
    // `start`. The file is created there and must not exist yet; nothing else is
    // written or removed, and a failed export leaves no file behind. Throws
    // TrimExportError; `stop` abandons it (cancelled).
    static void exportRange(const QString &source, const QString &destination, double start,
                            double end, std::stop_token stop = {});

    // How far the length of exportRange's file for [start, end) of `source` may lie from
    // end - start, in seconds. The frames keep their own times, so the cut falls between
    // two of them, and the last one written lasts the recording's mean frame interval: the
    // longer of that interval and the one between the frames around `end` (and, for a
    // start before the first frame, the wait for it). Frames dropped while recording make
    // both longer than the recorded rate's. 1/30 s when the file cannot be read.
    static double lengthTolerance(const QString &source, double start, double end);
};
