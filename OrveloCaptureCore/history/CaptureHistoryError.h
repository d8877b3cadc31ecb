#pragma once

#include "foundation/OrveloError.h"

// Why a screenshot could not be kept. The text is what the capture menu or the
// editor shows.
class CaptureHistoryError : public OrveloError
{
public:
    enum class Kind { ImageWriteFailed, DocumentWriteFailed };

    static CaptureHistoryError imageWriteFailed()
    {
        return {Kind::ImageWriteFailed, QStringLiteral("Failed to write capture image to disk.")};
    }
    static CaptureHistoryError documentWriteFailed(const QString &reason)
    {
        return {Kind::DocumentWriteFailed, QStringLiteral("The screenshot could not be saved: %1").arg(reason)};
    }

    Kind kind() const { return m_kind; }

private:
    CaptureHistoryError(Kind kind, QString message) : OrveloError(std::move(message)), m_kind(kind) {}

    Kind m_kind;
};
