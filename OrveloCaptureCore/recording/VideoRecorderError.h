#pragma once

#include "foundation/OrveloError.h"

#include <cerrno>

// Why an MP4 recording could not start, go on or be finished; the text is what the user
// is shown.
class VideoRecorderError : public OrveloError
{
public:
    enum class Kind {
        NotRecording,
        AlreadyRecording,
        WriterNotReady,
        WriteFailed,
        CannotCreateFile,
        // Why writing stopped mid-recording; what was written up to then is kept.
        DiskFull,
        WriteError,
        EncoderFailed,
        // The media module (FFmpeg) could not be loaded.
        Unavailable
    };

    static VideoRecorderError notRecording()
    {
        return {Kind::NotRecording, QStringLiteral("No active recording.")};
    }
    static VideoRecorderError alreadyRecording()
    {
        return {Kind::AlreadyRecording, QStringLiteral("A recording is already running.")};
    }
    static VideoRecorderError writerNotReady()
    {
        return {Kind::WriterNotReady, QStringLiteral("Asset writer not initialized.")};
    }
    static VideoRecorderError writeFailed()
    {
        return {Kind::WriteFailed, QStringLiteral("Failed to finalize video file.")};
    }
    static VideoRecorderError cannotCreateFile()
    {
        return {Kind::CannotCreateFile, QStringLiteral("Could not create the video file.")};
    }
    static VideoRecorderError diskFull()
    {
        return {Kind::DiskFull,
                QStringLiteral(
                    "The disk is full. The recording was stopped and what was recorded is kept.")};
    }
    static VideoRecorderError writeError()
    {
        return {Kind::WriteError,
                QStringLiteral("The video file could not be written. The recording was "
                               "stopped and what was recorded is kept.")};
    }
    static VideoRecorderError encoderFailed()
    {
        return {Kind::EncoderFailed,
                QStringLiteral("The video could not be encoded. The recording was stopped "
                               "and what was recorded is kept.")};
    }
    // The media module (FFmpeg) could not be loaded.
    static VideoRecorderError unavailable(QString message)
    {
        return {Kind::Unavailable, std::move(message)};
    }
    // The cause of a failed write from its errno.
    static VideoRecorderError forWriteErrno(int error)
    {
        return error == ENOSPC || error == EDQUOT ? diskFull() : writeError();
    }

    Kind kind() const { return m_kind; }
    bool operator==(const VideoRecorderError &other) const { return m_kind == other.m_kind; }

private:
    VideoRecorderError(Kind kind, QString message) : OrveloError(std::move(message)), m_kind(kind)
    {
    }

    Kind m_kind;
};
