#pragma once

#include "foundation/OrveloError.h"

// Why a trimmed copy of a recording could not be made; the text is what the editor shows.
class TrimExportError : public OrveloError
{
public:
    enum class Kind { SetupFailed, ReadFailed, WriteFailed, Cancelled };

    // The recording could not be opened as a video, or the encoders could not start.
    static TrimExportError setupFailed()
    {
        return {Kind::SetupFailed, QStringLiteral("Could not set up export session.")};
    }
    // The media module (FFmpeg) could not be loaded.
    static TrimExportError unavailable(QString message)
    {
        return {Kind::SetupFailed, std::move(message)};
    }
    static TrimExportError readFailed()
    {
        return {Kind::ReadFailed,
                QStringLiteral("The recording could not be read to the end of the selection.")};
    }
    static TrimExportError writeFailed()
    {
        return {Kind::WriteFailed, QStringLiteral("The trimmed video could not be written.")};
    }
    static TrimExportError cancelled()
    {
        return {Kind::Cancelled, QStringLiteral("The export was cancelled.")};
    }

    Kind kind() const { return m_kind; }

private:
    TrimExportError(Kind kind, QString message) : OrveloError(std::move(message)), m_kind(kind) {}

    Kind m_kind;
};
