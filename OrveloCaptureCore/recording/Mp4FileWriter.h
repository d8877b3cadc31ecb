#pragma once

#include "recording/MediaSampleWriter.h"
#include "recording/VideoRecorder.h"

#include <memory>

#include <QSize>

struct MediaModule;

// Writes an MP4 file with FFmpeg (in the media module, see MediaModule.h): H.264 (libx264, High profile, 8 Mb/s, preset veryfast)
// from BGRA frames, then an AAC track (44.1 kHz stereo, 128 kb/s) for system audio and
// one for the microphone, as the settings ask. Times are kept in microseconds from the
// session start; in the file they lie the sound encoder's priming (23 ms) later, so no
// packet falls before the file's zero, and every track starts at that zero.
//
// Frames are converted to YUV on the calling thread; encoding and muxing run on the
// writer's own thread behind a short queue per track, so a track that falls behind
// drops samples instead of holding up the caller. An audio track continues without a
// gap where buffers follow each other, and starts anew at a buffer's own time after a
// stretch without buffers (a muted microphone), so nothing fills that stretch.
//
// While recording the file is a fragmented MP4 that is playable up to its last second or
// two whatever happens to the process; finish() remuxes it, packets copied, to an
// ordinary MP4 with its index first. After a failed write (a full disk) the writer stops
// taking samples and finish() keeps the fragments already on disk.
class Mp4FileWriter final : public MediaSampleWriter
{
public:
    // Creates the file and opens the encoders; throws VideoRecorderError, also when the
    // media module cannot be loaded.
    explicit Mp4FileWriter(const VideoWriterSettings &settings);
    ~Mp4FileWriter() override;

    // The size frames are encoded at: the configured one, made even.
    QSize encodedSize() const;

    void beginSession(std::chrono::nanoseconds start) override;
    bool isReadyForMore(MediaTrack track) const override;
    void appendVideo(const QImage &frame, std::chrono::nanoseconds time) override;
    void appendAudio(MediaTrack track, const AudioBuffer &buffer,
                     std::chrono::nanoseconds time) override;
    bool finish() override;
    void discard() override;

    // What stopped the writing, once something did.
    std::optional<VideoRecorderError> failure() const;

private:
    // The media module's writer, which does the work.
    const MediaModule &m_module;
    std::unique_ptr<MediaSampleWriter> m_writer;
};
