#pragma once

#include "platform/MediaStreams.h"

#include <chrono>

#include <QImage>

// The tracks of a recording, in the order the file holds them.
enum class MediaTrack { Video, SystemAudio, Microphone };

// Where the recorder's samples go: one file being written. Times are the recorder's
// shifted times on the monotonic clock; the writer counts them from the session start.
// Called from the recorder's queue only.
class MediaSampleWriter
{
public:
    virtual ~MediaSampleWriter() = default;

    // The first accepted sample's time; nothing is appended before it.
    virtual void beginSession(std::chrono::nanoseconds start) = 0;
    // Whether the track takes another sample now; a sample it cannot take is dropped,
    // never waited for.
    virtual bool isReadyForMore(MediaTrack track) const = 0;
    virtual void appendVideo(const QImage &frame, std::chrono::nanoseconds time) = 0;
    virtual void appendAudio(MediaTrack track, const AudioBuffer &buffer,
                             std::chrono::nanoseconds time) = 0;
    // Ends every track and completes the file; false when it could not be completed.
    virtual bool finish() = 0;
    // Closes a file that never got a sample and deletes it.
    virtual void discard() = 0;
};
