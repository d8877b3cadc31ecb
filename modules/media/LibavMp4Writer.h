#pragma once

#include "recording/MediaSampleWriter.h"
#include "recording/VideoRecorder.h"

#include <memory>

#include <QSize>

// The media module's MP4 writer behind Mp4FileWriter, which describes what it writes and
// how; the settings are Mp4FileWriter's own (VideoWriterSettings).
class LibavMp4Writer final : public MediaSampleWriter
{
public:
    // Creates the file and opens the encoders; throws VideoRecorderError.
    explicit LibavMp4Writer(const VideoWriterSettings &settings);
    ~LibavMp4Writer() override;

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
    struct State;
    std::unique_ptr<State> d;
};
