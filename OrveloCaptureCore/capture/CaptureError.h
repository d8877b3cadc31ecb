#pragma once

#include "foundation/OrveloError.h"

// The capture engine's own failures; the text is what the capture menu shows.
class CaptureError : public OrveloError
{
public:
    enum class Kind { NoDisplayFound, CropFailed };

    static CaptureError noDisplayFound();
    static CaptureError cropFailed();

    Kind kind() const { return m_kind; }
    bool operator==(const CaptureError &other) const { return m_kind == other.m_kind; }

private:
    CaptureError(Kind kind, QString message) : OrveloError(std::move(message)), m_kind(kind) {}

    Kind m_kind;
};
