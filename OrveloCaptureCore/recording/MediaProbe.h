#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// What the recordings store and the trim editor read of a recording file: its length
// and a picture of its first frame. Blocking; call it off the GUI thread. Any thread
// may call it, several at once.
class MediaProbe
{
public:
    // Video frames are scaled down (never up) to fit this box, keeping their shape.
    static constexpr QSize frameBound{320, 320};

    struct FirstFrameAndDuration
    {
        QImage firstFrame;   // null when no frame could be decoded
        double duration = 0; // seconds; 0 when unreadable
    };

    // A GIF (by its lower-case extension `ext`): frame 0 at full size and duration 0.
    // Anything else is opened as a video: the container's duration and the first frame,
    // turned as the file asks and scaled to fit `bound`.
    static FirstFrameAndDuration firstFrameAndDuration(const QString &path, const QString &ext,
                                                       QSize bound = frameBound);

    // The duration alone, read from the container's header without decoding a frame;
    // 0 for a GIF and when unreadable.
    static double duration(const QString &path, const QString &ext);
};
